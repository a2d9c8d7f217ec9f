// Captures what a writer puts on one numbered stream: the stream is opened on a temporary file
// for the lifetime of the object, and lines() closes it and returns what was written.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/fio.h"

namespace virex::testing {

class UnitCapture {
 public:
  UnitCapture(int unit, const std::string& name)
      : unit_(unit),
        path_(std::filesystem::temp_directory_path() /
              ("virex_unit_" + name + "_" + std::to_string(::getpid()) + ".txt")) {
    std::filesystem::remove(path_);
    fio::open(unit_, path_.string(), "UNKNOWN");
  }
  ~UnitCapture() {
    fio::close(unit_);
    std::filesystem::remove(path_);
  }
  UnitCapture(const UnitCapture&) = delete;
  UnitCapture& operator=(const UnitCapture&) = delete;

  std::vector<std::string> lines() {
    fio::close(unit_);
    std::ifstream in(path_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  int unit_;
  std::filesystem::path path_;
};

}  // namespace virex::testing
