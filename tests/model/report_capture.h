// Captures what a routine writes to the series report (stream 7): the stream is opened on a
// temporary file for the lifetime of the object, and text() closes it and returns the lines.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "io/fio.h"

namespace virex::testing {

class ReportCapture {
 public:
  explicit ReportCapture(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / ("virex_report_" + name + "_" + std::to_string(::getpid()) + ".txt")) {
    std::filesystem::remove(path_);
    fio::open(7, path_.string(), "UNKNOWN");
  }
  ~ReportCapture() {
    fio::close(7);
    std::filesystem::remove(path_);
  }
  std::string text() {
    fio::close(7);
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace virex::testing
