// What the REG groups of a series give beside the regression columns: the holiday counts, the
// DUVAK component codes and the line that names a group whose input failed. The readers of the
// groups are in run/regression_input.h.
#pragma once

#include <array>
#include <string>

#include "capacity.h"
#include "model/regression_set.h"

namespace virex {

// Largest number of holiday columns (one per weekday Monday .. Saturday).
inline constexpr int kMaxHolidayColumns = 6;

// What the REG groups of a series give beside the user columns of the regression design (which
// go straight into the user block of the pass's RegressionSet) and the fixed outliers (the
// leading entries of the pass's OutlierList).
struct RegressionInput {
  int user_variables = 0;     // user variables in the design (its REG columns)
  int holiday_variables = 0;  // holiday variables read (IUSER -2 and -3)
  int holiday_columns = 0;    // columns of `holidays` in use: 0, 1 or 6
  // Holidays per period: column c (1-based), row i at (c - 1) * kRegLd + i.
  std::array<double, kRegLd * kMaxHolidayColumns> holidays{};
  std::array<int, kMaxRegCols + 1> regeff{};  // DUVAK component of each user variable (1-based)
  // True for a user variable built from intervention spans (IUSER 0), false for one of values
  // read (1-based, as regeff).
  std::array<bool, kMaxRegCols + 1> intervention{};
  int holiday_regeff = 0;                     // DUVAK component of the holiday variables
  // The line that names the group (and file) of an input error that abandons the series.
  std::string problem;
};

}  // namespace virex
