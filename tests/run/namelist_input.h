// Test support for the run parameters: the input stream (5) opened on a temporary file holding
// a namelist text, the modes of read_run_parameters called by name, and the value of one element
// of a namelist item. File names carry the test name and the process id, so that tests running
// in parallel never share a file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "io/fio.h"
#include "run/run_parameters.h"

namespace virex::testing {

inline std::filesystem::path temp_path(const std::string& what) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::filesystem::temp_directory_path() /
         ("virex_run_parameters_" + std::string(info->name()) + "_" + what + "_" +
          std::to_string(getpid()));
}

// The input stream (5) opened on a file holding `text` for the lifetime of the object.
class InputStream {
 public:
  explicit InputStream(const std::string& text) : path_(temp_path("input")) {
    std::ofstream(path_, std::ios::binary) << text;
    EXPECT_EQ(fio::open_text_input(fio::kInputUnit, path_.string()), 0);
  }
  ~InputStream() {
    fio::close(fio::kInputUnit);
    std::filesystem::remove(path_);
  }

 private:
  std::filesystem::path path_;
};

inline int read_mode(RunParameters& p, int nz, ParameterMode mode) {
  int status = -1;
  read_run_parameters(p, nz, static_cast<int>(mode), status);
  return status;
}

// Element i (0-based) of a namelist item.
inline double item_value(const fio::NamelistVar& v, int i) {
  return v.is_double ? static_cast<double*>(v.addr)[i] : static_cast<int*>(v.addr)[i];
}

}  // namespace virex::testing
