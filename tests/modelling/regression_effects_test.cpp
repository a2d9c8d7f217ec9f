// Regression effects joining and leaving the design: the columns, estimates and counts that move,
// the concentrated count, and the coefficients in the parameter vector when nothing is
// concentrated.
#include "modelling/regression_effects.h"

#include <gtest/gtest.h>

#include <memory>

namespace virex {
namespace {

// A pass with the airline model (N = 2) and the regression mean | 2 user | 3 trading day |
// Easter | 1 outlier; column j holds the value 100 j + row in every row, coefficient j has the
// value j, and x carries the two MA parameters then the coefficients 1..8.
std::unique_ptr<Pass> design(int nconc) {
  auto pass = std::make_unique<Pass>();
  pass->reset();
  pass->params.IMEAN = 1;
  pass->params.ITRAD = 6;
  pass->params.IEAST = 1;
  pass->series.NZ = 40;
  ArimaSpec& m = pass->arima;
  m.MQ = 4;
  recompute_degrees(m, kFilterDifferenced);
  build_differencing(m);
  RegressionSet& reg = pass->regression;
  reg.n_mean = 1;
  reg.n_user = 2;
  reg.n_trading = 3;
  reg.n_easter = 1;
  reg.n_outlier = 1;
  reg.update_count();
  reg.NCONC = nconc;
  reg.io_start[8] = 17;
  for (int j = 1; j <= reg.NREG; ++j) {
    for (int row = 1; row <= kRegRows; ++row) reg.at(row, j) = 100.0 * j + row;
    reg.coef[j] = reg.t[j] = j;
    m.x[m.N + j] = j;
  }
  m.x[1] = -0.4;
  m.x[2] = -0.6;
  return pass;
}

// Column j of the design holds the values built for original column `was`.
void expect_column(const RegressionSet& reg, int j, int was) {
  for (int row = 1; row <= kRegRows; ++row) ASSERT_EQ(reg.at(row, j), 100.0 * was + row) << j;
}

TEST(RegressionEffects, CalendarBlocksLeaveAndLaterColumnsMoveDown) {
  auto pass = design(8);
  RegressionSet& reg = pass->regression;
  drop_trading_day_columns(*pass);
  EXPECT_EQ(reg.NREG, 5);
  EXPECT_EQ(reg.NCONC, 5);
  EXPECT_EQ(pass->params.ITRAD, 0);
  expect_column(reg, 3, 3);  // the user columns stay
  expect_column(reg, 4, 7);  // Easter
  expect_column(reg, 5, 8);  // the outlier, with its IO mark and estimates
  EXPECT_EQ(reg.io_start[5], 17);
  EXPECT_EQ(reg.io_start[8], 0);
  EXPECT_EQ(reg.coef[5], 8.0);
  EXPECT_EQ(reg.t[4], 7.0);
  for (int row = 1; row <= kRegRows; ++row) ASSERT_EQ(reg.at(row, 6), 0.0);
  drop_easter_column(*pass);
  drop_mean_column(*pass);
  EXPECT_EQ(reg.NREG, 3);
  EXPECT_EQ(reg.NCONC, 3);
  EXPECT_EQ(pass->params.IEAST, 0);
  EXPECT_EQ(pass->params.IMEAN, 0);
  EXPECT_EQ(pass->arima.IMEAN, 0);
  expect_column(reg, 1, 2);
  expect_column(reg, 3, 8);
}

// Nothing concentrated: the coefficients in x follow their columns; a concentrated count never
// falls below 1 while a column is left.
TEST(RegressionEffects, ParameterVectorFollowsWhenNothingIsConcentrated) {
  auto pass = design(0);
  const ArimaSpec& m = pass->arima;
  drop_trading_day_columns(*pass);
  EXPECT_EQ(pass->regression.NCONC, 0);
  const double after[] = {-0.4, -0.6, 1, 2, 3, 7, 8, 0};
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(m.x[i], after[i - 1]) << i;
  drop_mean_column(*pass);
  add_mean_column(*pass);
  const double again[] = {-0.4, -0.6, 0, 2, 3, 7, 8};
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(m.x[i], again[i - 1]) << i;
  // The new mean column is that of the differencing (1 - B)(1 - B^4): 0 in the first five rows.
  for (int row = 1; row <= 5; ++row) EXPECT_EQ(pass->regression.at(row, 1), 0.0);
  EXPECT_EQ(pass->regression.at(6, 1), 1.0);
  expect_column(pass->regression, 2, 2);

  auto one = design(1);
  drop_trading_day_columns(*one);
  drop_mean_column(*one);
  EXPECT_EQ(one->regression.NCONC, 1);
  EXPECT_EQ(one->regression.NREG, 4);
}

}  // namespace
}  // namespace virex
