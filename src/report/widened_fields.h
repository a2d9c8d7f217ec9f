// Integer fields of the batch files that grow with the batch: series numbers and counts of
// series. Their FORMAT texts give each an Iw field; a value with more characters than w would
// print as asterisks, so the field of such a value is widened to its digits and sign, while a
// value that fits keeps its field and so every byte of its line.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace virex {

// `format` with each integer edit descriptor Iw (or Iw.m) widened to the characters of its
// value where the value outgrows w. The descriptors outside the quoted literals are matched,
// in order, with `values`; a descriptor beyond the last value is left as it stands. The
// descriptors must stand without a repeat count (not "2I4" nor "3(I4)").
std::string widen_integer_fields(std::string_view format, std::initializer_list<long long> values);

}  // namespace virex
