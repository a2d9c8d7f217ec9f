// Reader of tests/data/air_miss_skip_reference.txt (the reference fit and interpolations of the
// airline series with three missing observations: R stats::arima and KalmanSmooth on the fitted
// model) and tests/data/air_miss_skip_smooth.txt (KalmanSmooth on a freshly initialised model
// at the same estimates; see air_miss_skip_smooth.R for why both exist).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "data/keyed_numbers.h"

namespace virex::testing {

inline std::map<std::string, std::vector<double>> air_miss_reference() {
  std::map<std::string, std::vector<double>> ref;
  for (const char* file : {"air_miss_skip_reference.txt", "air_miss_skip_smooth.txt"})
    read_keyed_numbers(file, ref);
  return ref;
}

}  // namespace virex::testing
