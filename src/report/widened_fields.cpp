// Integer fields widened for the values that outgrow them.
#include "report/widened_fields.h"

#include <algorithm>
#include <cctype>

namespace virex {

namespace {

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Characters of `value` as an integer field with at least `min_digits` digits writes it: its
// digits and a minus sign.
int characters_of(long long value, int min_digits) {
  const std::string digits = std::to_string(value);
  const bool negative = value < 0;
  const int count = static_cast<int>(digits.size()) - (negative ? 1 : 0);
  return std::max(count, min_digits) + (negative ? 1 : 0);
}

// The number written from position `i` of `format` on, and the position after it.
int read_number(std::string_view format, std::size_t& i) {
  int n = 0;
  while (i < format.size() && is_digit(format[i])) n = n * 10 + (format[i++] - '0');
  return n;
}

// Start of an edit descriptor: after the opening parenthesis, a comma or a slash.
bool starts_descriptor(std::string_view format, std::size_t i) {
  std::size_t j = i;
  while (j > 0 && format[j - 1] == ' ') --j;
  return j > 0 && (format[j - 1] == '(' || format[j - 1] == ',' || format[j - 1] == '/');
}

}  // namespace

std::string widen_integer_fields(std::string_view format, std::initializer_list<long long> values) {
  std::string out;
  out.reserve(format.size() + 4);
  const long long* next = values.begin();
  bool in_literal = false;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    // Quoted literals are copied as they stand; a doubled quote is a quote inside one.
    if (c == '\'') in_literal = !in_literal;
    const bool integer_descriptor = !in_literal && (c == 'I' || c == 'i') &&
                                    i + 1 < format.size() && is_digit(format[i + 1]) &&
                                    starts_descriptor(format, i);
    if (!integer_descriptor || next == values.end()) {
      out += c;
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    const int width = read_number(format, end);
    int min_digits = 0;
    if (end + 1 < format.size() && format[end] == '.' && is_digit(format[end + 1])) {
      std::size_t m = end + 1;
      min_digits = read_number(format, m);
    }
    out += c;
    out += std::to_string(std::max(width, characters_of(*next++, min_digits)));
    i = end;
  }
  return out;
}

}  // namespace virex
