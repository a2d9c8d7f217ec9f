// The regression part of the model: the design columns in their fixed order
//
//   mean | user regressors | trading day | Easter | outliers | missing-observation impulses,
//
// each column holding the rows of the series followed by the forecast horizon (689 rows), the
// counts per block, how many leading columns are concentrated out of the likelihood, and the
// coefficient estimates of the last fit. Rows and columns count from 1 (index 0 unused).
#pragma once

#include <array>

#include "capacity.h"

namespace virex {

inline constexpr int kRegRows = kMaxObsPred;    // rows per column
inline constexpr int kRegLd = kRegRows + 1;     // leading dimension: row 0 unused

struct RegressionSet {
  // Column j (1-based) occupies cols[j*kRegLd + 1 .. j*kRegLd + kRegRows]; column 0 unused.
  std::array<double, kRegLd*(kMaxRegCols + 1)> cols{};

  // Columns per block, in the order of the design.
  int n_mean = 0;      // 1 when IMEAN = 1
  int n_user = 0;      // IREG user regressors
  int n_trading = 0;   // ITRAD columns
  int n_easter = 0;    // 1 when IEAST is on
  int n_outlier = 0;   // one per entry of the outlier list
  int n_missing = 0;   // impulse columns of missing observations estimated as parameters

  int NREG = 0;   // columns in use: the sum of the block counts
  int NCONC = 0;  // leading columns concentrated out of the likelihood (0 .. NREG)

  // Innovational outliers: io_start[j] > 0 marks column j as an IO column starting at that
  // row; such a column depends on the ARMA parameters and is rebuilt at every evaluation.
  std::array<int, kMaxRegCols + 1> io_start{};

  // Estimates of the last fit: coefficients, standard errors and t values (1-based).
  std::array<double, kMaxRegCols + 1> coef{};
  std::array<double, kMaxRegCols + 1> se{};
  std::array<double, kMaxRegCols + 1> t{};

  double& at(int row, int col) { return cols[col * kRegLd + row]; }
  double at(int row, int col) const { return cols[col * kRegLd + row]; }
  double* column(int col) { return cols.data() + col * kRegLd; }
  const double* column(int col) const { return cols.data() + col * kRegLd; }

  // First column of the outlier block (valid when n_outlier > 0).
  int first_outlier_column() const { return n_mean + n_user + n_trading + n_easter + 1; }
  // First column of the missing-observation block (valid when n_missing > 0).
  int first_missing_column() const {
    return n_mean + n_user + n_trading + n_easter + n_outlier + 1;
  }
  // Recomputes NREG from the block counts.
  void update_count() { NREG = n_mean + n_user + n_trading + n_easter + n_outlier + n_missing; }
};

}  // namespace virex
