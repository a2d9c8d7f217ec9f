// Reader of tests/data/air_miss_skip_reference.txt (the reference fit and interpolations of the
// airline series with three missing observations: R stats::arima and KalmanSmooth on the fitted
// model) and tests/data/air_miss_skip_smooth.txt (KalmanSmooth on a freshly initialised model
// at the same estimates; see air_miss_skip_smooth.R for why both exist).
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace virex::testing {

inline std::map<std::string, std::vector<double>> air_miss_reference() {
  std::map<std::string, std::vector<double>> ref;
  for (const char* file : {"air_miss_skip_reference.txt", "air_miss_skip_smooth.txt"}) {
    std::ifstream in(std::string(VIREX_SOURCE_DIR) + "/tests/data/" + file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream ss(line);
      std::string key;
      ss >> key;
      double v;
      while (ss >> v) ref[key].push_back(v);
    }
  }
  return ref;
}

}  // namespace virex::testing
