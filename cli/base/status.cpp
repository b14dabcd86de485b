#include "cli/base/status.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace vintrels::cli {
namespace {

std::string FormatList(const char* format, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  std::vector<char> text(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  return std::string(text.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::string CountOf(unsigned long long count, const char* noun) {
  return Format("%llu %s%s", count, noun, count == 1 ? "" : "s");
}

const char* ArticleFor(long long number) {
  if (number < 0) return "a";  // "a minus ..."
  // Read out, a number starts with a vowel sound when it starts with an 8 ("eight",
  // "eighty", "eight hundred"), or is eleven or eighteen (also in the thousands: "eleven
  // thousand").
  long long leading = number;
  while (leading >= 1000) leading /= 1000;
  if (leading == 11 || leading == 18) return "an";
  while (number >= 10) number /= 10;
  return number == 8 ? "an" : "a";
}

std::string Format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = FormatList(format, args);
  va_end(args);
  return text;
}

Status Failf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = FormatList(format, args);
  va_end(args);
  if (text.empty()) text = "failed";
  return Fail(std::move(text));
}

Status UsageErrorf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = FormatList(format, args);
  va_end(args);
  if (text.empty()) text = "bad command line";
  return UsageError(std::move(text));
}

}  // namespace vintrels::cli
