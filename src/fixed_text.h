// Fixed-length character values, as the formatted records of the program carry them: names and
// titles are blank-padded to their length, and their text ends at the last non-blank.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace virex {

// Position (1-based) of the last non-blank character, 0 for an all-blank text.
inline int last_nonblank(std::string_view text) {
  const auto pos = text.find_last_not_of(' ');
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

// `text` cut or blank-padded to `width` characters.
inline std::string fixed_width(std::string_view text, int width) {
  std::string out(text.substr(0, std::min<std::size_t>(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

// True when every byte of `text` is 7-bit ASCII. The list-directed and namelist readers look
// each byte up in a table of 128 entries: nothing else may reach them.
inline bool is_ascii_text(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > 127) return false;
  return true;
}

}  // namespace virex
