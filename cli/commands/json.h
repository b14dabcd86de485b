// One JSON object on one line, for programs that read the tool's output: `info --json` and
// `--progress=json`. Fields keep the order they were added in.
#pragma once

#include <cstdint>
#include <string>

namespace vintrels::cli {

class JsonObject {
 public:
  JsonObject& Text(const char* name, const std::string& value);
  JsonObject& Number(const char* name, std::uint64_t value);
  JsonObject& Integer(const char* name, std::int64_t value);
  // Not a number or infinite: null, which is all JSON has for them.
  JsonObject& Real(const char* name, double value);
  JsonObject& Boolean(const char* name, bool value);
  JsonObject& Null(const char* name);
  JsonObject& Object(const char* name, const JsonObject& value);
  // "{...}", no line end.
  std::string Finish() const;

 private:
  JsonObject& Raw(const char* name, const std::string& json);
  std::string body_;
};

// `text` as a JSON string, quotes included. Bytes that are not UTF-8 (a file name can hold
// any) become U+FFFD, so that the output stays valid JSON.
std::string JsonString(const std::string& text);

}  // namespace vintrels::cli
