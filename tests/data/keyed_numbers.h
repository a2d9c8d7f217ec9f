// Reader of the reference-number files of tests/data that hold one quantity a line: its key,
// then its values, blank-separated; empty lines and lines starting with '#' are passed over.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace virex::testing {

// Adds the values of every key of tests/data/`file` to `numbers` (after any it holds already).
inline void read_keyed_numbers(const std::string& file,
                               std::map<std::string, std::vector<double>>& numbers) {
  std::ifstream in(std::string(VIREX_SOURCE_DIR) + "/tests/data/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    std::string key;
    ss >> key;
    double v;
    while (ss >> v) numbers[key].push_back(v);
  }
}

inline std::map<std::string, std::vector<double>> keyed_numbers(const std::string& file) {
  std::map<std::string, std::vector<double>> numbers;
  read_keyed_numbers(file, numbers);
  return numbers;
}

}  // namespace virex::testing
