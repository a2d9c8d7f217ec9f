// Support of the libFuzzer targets: a scratch directory of the process, the fuzz input written
// there as a file and opened on a numbered stream, and the closing of every stream that a
// reader or a run left open, so that one input never sees the streams of the previous one.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "io/fio.h"

namespace virex::fuzz {

// libf2c keeps units 0 to 99; 0 and 6 are the preconnected stderr and stdout.
inline constexpr int kMaxUnit = 100;

// Per-process scratch directory below the temporary directory (the workers of a parallel
// fuzzing session are separate processes and never share it). It is made empty when created and
// removed at a normal exit; a crash leaves it in place for inspection.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& target)
      : path_(std::filesystem::temp_directory_path() /
              (target + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A property every input must keep: its failure is reported to libFuzzer as a crash.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

// Writes the input bytes as the file `path`, replacing what was there.
inline void write_file(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  require(static_cast<bool>(out), "cannot write the input file");
}

// Writes the input bytes to `path` and opens that file on `unit` as a text input, as a run opens
// its input file (in place of what the unit held, stdin for stream 5).
inline void open_input(int unit, const std::filesystem::path& path, const uint8_t* data,
                       size_t size) {
  write_file(path, data, size);
  require(fio::open_text_input(unit, path.string()) == 0, "cannot open the input file");
}

// Flushes and closes every stream left open except the console streams 0 and 6. Scratch
// streams are deleted by their close.
inline void close_all_streams() {
  fio::flush_all();
  for (int unit = 1; unit < kMaxUnit; ++unit)
    if (unit != fio::kConsole && fio::is_open(unit)) fio::close(unit);
}

}  // namespace virex::fuzz
