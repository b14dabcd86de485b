/*
 * Builds JSON text by appending: each typed method of JsonObject turns its value into JSON and
 * passes it to Raw, which adds the member to body_. Finish puts the braces around what has
 * gathered. Names and string values go through JsonString, which also repairs invalid UTF-8, so
 * file names in any encoding still give valid text.
 */
#include "cli/commands/json.h"

#include <cmath>
#include <cstdio>

namespace vintrels::cli {
namespace {

// The length of the UTF-8 sequence that starts at text[at], or 0 when none does (overlong
// forms, surrogates and code points past U+10FFFF included).
std::size_t Utf8Length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  std::size_t length = 0;
  // Only the second byte has a narrower range, and only after four lead bytes. E0 80 80, an
  // overlong form, fails because 80 is below A0; ED A0 80, a surrogate, fails because A0 is above
  // 9F.
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the continuation bytes are read, since the text may end in the middle of a
  // sequence.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(text, at);
      if (length == 0) {
        // These bytes are U+FFFD, the replacement character. Only one byte is skipped, so reading
        // resumes at the next one and a valid character after a bad byte is kept.
        out += "\xEF\xBF\xBD";
        ++at;
      } else {
        out.append(text, at, length);
        at += length;
      }
      continue;
    }
    ++at;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// The value goes in unchanged, so it must already be valid JSON. A comma is added only when a
// member is there before it, and repeated names are not detected.
JsonObject& JsonObject::Raw(const char* name, const std::string& json) {
  if (!body_.empty()) body_ += ',';
  body_ += JsonString(name);
  body_ += ':';
  body_ += json;
  return *this;
}

JsonObject& JsonObject::Text(const char* name, const std::string& value) {
  return Raw(name, JsonString(value));
}

JsonObject& JsonObject::Number(const char* name, std::uint64_t value) {
  return Raw(name, std::to_string(value));
}

JsonObject& JsonObject::Integer(const char* name, std::int64_t value) {
  return Raw(name, std::to_string(value));
}

JsonObject& JsonObject::Real(const char* name, double value) {
  // JSON has no way to write infinity or NaN, so they become null. Other values keep ten
  // significant digits: 1.0 / 3 is written as 0.3333333333.
  if (!std::isfinite(value)) return Raw(name, "null");
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return Raw(name, text);
}

JsonObject& JsonObject::Boolean(const char* name, bool value) {
  return Raw(name, value ? "true" : "false");
}

JsonObject& JsonObject::Null(const char* name) { return Raw(name, "null"); }

// The nested object is copied as text at this moment; members added to it later do not show up
// here.
JsonObject& JsonObject::Object(const char* name, const JsonObject& value) {
  return Raw(name, value.Finish());
}

// Leaves body_ as it is, so it can be called again after more members are added. With no members
// it gives {}.
std::string JsonObject::Finish() const { return "{" + body_ + "}"; }

}  // namespace vintrels::cli
