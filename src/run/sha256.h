// SHA-256 of a byte string or a file, in lower-case hexadecimal: the fingerprint of the input
// file that the slices of one run carry in their manifests, so that a merge can tell whether
// they were all computed from the same input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace virex {

// Digest of `bytes` as 64 hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// Digest of the file at `path`; empty when the file cannot be read.
std::optional<std::string> sha256_file_hex(const std::string& path);

}  // namespace virex
