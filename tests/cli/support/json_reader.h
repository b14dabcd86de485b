// A small strict JSON reader for the tests of the tool's JSON output: it accepts exactly the
// grammar of RFC 8259 and keeps every value, so a test can look fields up by path.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vintrels::cli::testing {

struct JsonValue {
  enum Kind { Null, Boolean, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // of a string, decoded
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> fields;
  std::vector<std::string> order;  // of the fields, as written

  // The field at a path like "tables.builtin_cost.measured_frames", or null.
  const JsonValue* At(const std::string& path) const;
};

// Reads one JSON text (white space around it allowed); false with `error` set when it is not
// valid JSON.
bool ParseJson(const std::string& text, JsonValue& value, std::string& error);

}  // namespace vintrels::cli::testing
