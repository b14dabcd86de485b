/*
 * Parses JSON text by recursive descent into a tree of JsonValue nodes and looks fields up in that
 * tree by dotted path. ParseJson clears the result and hands it to a Reader, whose Document
 * accepts one value with white space around it and refuses further text. The parsing methods share
 * one cursor: each construct is entered at its first byte and, on success, left just past its
 * last. On failure a message is stored and false is passed straight up, so the cursor still marks
 * where parsing stopped when Document adds the byte position.
 */
#include "cli/support/json_reader.h"

#include <cstdlib>

namespace vintrels::cli::testing {
namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  bool Document(JsonValue& value, std::string& error) {
    Space();
    if (!Value(value, 0)) {
      // The position is where reading stopped: "[1 2]" fails with "expected , or ]" at byte 3, the
      // 2, because the white space has been skipped by then.
      error = error_ + " at byte " + std::to_string(at_);
      return false;
    }
    Space();
    if (at_ != text_.size()) {
      error = "text after the value at byte " + std::to_string(at_);
      return false;
    }
    return true;
  }

 private:
  // Returns false so that a caller can record the reason and give up in one statement.
  bool Fail(const char* why) {
    error_ = why;
    return false;
  }

  void Space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool Word(const char* word) {
    const std::string w = word;
    // The comparison is cut off at the end of the text, so "tru" simply differs. Extra letters, as
    // in "truex", pass here and are refused by the caller, which finds no separator or end after
    // the word.
    if (text_.compare(at_, w.size(), w) != 0) return Fail("unknown word");
    at_ += w.size();
    return true;
  }

  bool Value(JsonValue& value, int depth) {
    // Bounds the recursion, and with it the stack. The outermost value has depth 0, so a value
    // nested at depth 65 is refused.
    if (depth > 64) return Fail("too deep");
    if (at_ >= text_.size()) return Fail("value missing");
    const char c = text_[at_];
    if (c == '{') return ObjectValue(value, depth);
    if (c == '[') return ArrayValue(value, depth);
    if (c == '"') {
      value.kind = JsonValue::String;
      return StringValue(value.text);
    }
    if (c == 't' || c == 'f') {
      value.kind = JsonValue::Boolean;
      value.boolean = c == 't';
      return Word(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      value.kind = JsonValue::Null;
      return Word("null");
    }
    // Whatever starts none of the other kinds lands here too, and is refused there as "not a
    // value".
    return NumberValue(value);
  }

  bool Digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }

  bool NumberValue(JsonValue& value) {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    // A leading zero ends the integer part. "012" thus reads as 0, and Document then complains of
    // text after the value at byte 1.
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (!Digits()) {
      return Fail("not a value");
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!Digits()) return Fail("digits missing after the point");
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!Digits()) return Fail("digits missing in the exponent");
    }
    value.kind = JsonValue::Number;
    // Only the slice already checked reaches strtod, which by itself would also take hexadecimal,
    // "inf" and "nan". Integers above 2^53 may be rounded, so compare such values as text.
    value.number = std::strtod(text_.substr(start, at_ - start).c_str(), nullptr);
    return true;
  }

  bool StringValue(std::string& out) {
    ++at_;  // the quote
    while (at_ < text_.size() && text_[at_] != '"') {
      // Where char is signed, bytes from 0x80 up would be negative and be mistaken for control
      // characters; the cast prevents that. Such bytes are copied as they are, with no check of
      // the UTF-8.
      const unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        ++at_;
        continue;
      }
      if (++at_ >= text_.size()) return Fail("string ends in an escape");
      const char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (at_ + 4 > text_.size()) return Fail("short \\u escape");
          const std::string hex = text_.substr(at_, 4);
          // strtoul would accept a sign, leading blanks or a "0x" prefix, so the four characters
          // are checked first.
          if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            return Fail("bad \\u escape");
          }
          at_ += 4;
          const unsigned code = static_cast<unsigned>(std::strtoul(hex.c_str(), nullptr, 16));
          // The tests only meet escapes below U+0080.
          if (code >= 0x80) return Fail("\\u escape past ASCII");
          out += static_cast<char>(code);
          break;
        }
        default: return Fail("unknown escape");
      }
    }
    if (at_ >= text_.size()) return Fail("string not closed");
    ++at_;
    return true;
  }

  bool ArrayValue(JsonValue& value, int depth) {
    value.kind = JsonValue::Array;
    ++at_;
    Space();
    // The empty array is settled before the loop. Inside it a comma must be followed by a value,
    // which is how "[1,]" gets refused.
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    while (true) {
      JsonValue item;
      Space();
      if (!Value(item, depth + 1)) return false;
      value.items.push_back(item);
      Space();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        return true;
      }
      return Fail("expected , or ]");
    }
  }

  bool ObjectValue(JsonValue& value, int depth) {
    value.kind = JsonValue::Object;
    ++at_;
    Space();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    while (true) {
      Space();
      if (at_ >= text_.size() || text_[at_] != '"') return Fail("expected a field name");
      std::string name;
      if (!StringValue(name)) return false;
      // The map would silently keep one value while the order list held the name twice, so a
      // repeated name is an error.
      if (value.fields.count(name)) return Fail("a field twice");
      Space();
      if (at_ >= text_.size() || text_[at_] != ':') return Fail("expected :");
      ++at_;
      Space();
      JsonValue field;
      if (!Value(field, depth + 1)) return false;
      value.fields[name] = field;
      value.order.push_back(name);
      Space();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        return true;
      }
      return Fail("expected , or }");
    }
  }

  const std::string& text_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

const JsonValue* JsonValue::At(const std::string& path) const {
  const JsonValue* here = this;
  std::size_t start = 0;
  // For "a.b" the first turn takes "a" and moves the start to 2; the second finds no dot, and
  // substr clips the oversized count to the end of the path. A step into anything but an object,
  // arrays included, gives null. Names that contain a dot cannot be reached.
  while (here != nullptr) {
    const std::size_t dot = path.find('.', start);
    const std::string name = path.substr(start, dot - start);
    if (here->kind != Object) return nullptr;
    auto it = here->fields.find(name);
    here = it == here->fields.end() ? nullptr : &it->second;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return here;
}

bool ParseJson(const std::string& text, JsonValue& value, std::string& error) {
  // Parsing appends to strings, items and fields, so leftovers of an earlier parse would mix with
  // the new ones. After a failure the value holds the part read so far.
  value = JsonValue{};
  return Reader(text).Document(value, error);
}

}  // namespace vintrels::cli::testing
