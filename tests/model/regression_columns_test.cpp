// Mean and intervention columns, standard errors of concentrated coefficients and the
// regression report: the mean column differenced by hand, outlier shapes, the IO column
// against the psi weights of an airline model, (R'R)^-1 of a hand-inverted factor and of a
// two-column design, and the report lines byte for byte.
#include "model/regression_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/report_capture.h"

namespace virex {
namespace {

std::span<double> col(RegressionSet& reg, int j) { return {reg.column(j), kRegLd}; }

TEST(MeanColumn, DifferencesToOneAfterTheInitialRows) {
  struct Case {
    int D, BD, MQ;
  } cases[] = {{1, 1, 12}, {0, 1, 12}, {2, 0, 12}, {0, 0, 12}, {1, 2, 4}, {2, 1, 4}, {3, 0, 1}};
  for (const Case& c : cases) {
    const int n = 80, dfull = c.D + c.MQ * c.BD;
    std::vector<double> y(n + 1, 9.0);
    ASSERT_EQ(build_mean_column(c.D, c.BD, c.MQ, n, y), ColumnStatus::Ok);
    // delta(B) by hand: (1 - B) D times and (1 - B^MQ) BD times, zero before row 1.
    std::vector<double> z(y.begin() + 1, y.end());  // z[t - 1] = y(t)
    for (int k = 0; k < c.D; ++k) {
      for (int t = n - 1; t >= 0; --t) z[t] -= t >= 1 ? z[t - 1] : 0.0;
    }
    for (int k = 0; k < c.BD; ++k) {
      for (int t = n - 1; t >= 0; --t) z[t] -= t >= c.MQ ? z[t - c.MQ] : 0.0;
    }
    for (int t = 1; t <= n; ++t) {
      ASSERT_EQ(z[t - 1], t <= dfull ? 0.0 : 1.0) << c.D << c.BD << c.MQ << " row " << t;
      if (t <= dfull) {
        EXPECT_EQ(y[t], 0.0);
      }
    }
    EXPECT_EQ(y[0], 9.0);
  }
  // D = 1, BD = 1, MQ = 12: the rising ramp t - 13 plus its value a year earlier.
  std::vector<double> y(40);
  ASSERT_EQ(build_mean_column(1, 1, 12, 39, y), ColumnStatus::Ok);
  EXPECT_EQ(y[14], 1.0);
  EXPECT_EQ(y[25], 12.0);
  EXPECT_EQ(y[26], 14.0);
  EXPECT_EQ(y[39], 26.0 + 14.0 + 2.0);

  // Bad input.
  EXPECT_EQ(build_mean_column(-1, 1, 12, 39, y), ColumnStatus::BadSpan);
  EXPECT_EQ(build_mean_column(1, 1, 0, 39, y), ColumnStatus::BadSpan);
  EXPECT_EQ(build_mean_column(1, 1, 12, 690, y), ColumnStatus::BadSpan);
  EXPECT_EQ(build_mean_column(1, 1, 12, 40, y), ColumnStatus::BadTarget);
}

TEST(MeanColumn, RebuiltForNewOrdersOnlyWhenPresent) {
  ArimaSpec arima;
  arima.MQ = 4;
  arima.D = 1;
  arima.BD = 0;
  RegressionSet reg;
  reg.at(5, 1) = 7.0;
  ASSERT_EQ(rebuild_mean_column(arima, 10, reg), ColumnStatus::Ok);
  EXPECT_EQ(reg.at(5, 1), 7.0);  // no mean column: untouched
  reg.n_mean = 1;
  ASSERT_EQ(rebuild_mean_column(arima, 10, reg), ColumnStatus::Ok);
  EXPECT_EQ(reg.at(1, 1), 0.0);
  EXPECT_EQ(reg.at(5, 1), 4.0);
  EXPECT_EQ(reg.at(10, 1), 9.0);
  EXPECT_EQ(reg.at(11, 1), 0.0);
}

TEST(OutlierColumns, AdditiveTransitoryAndLevelShift) {
  RegressionSet reg;
  reg.cols.fill(5.0);
  // TC at the last observation (10) with three forecast rows.
  ASSERT_EQ(build_outlier_column("TC", 10, 13, kTcFloorFixed, col(reg, 1)), ColumnStatus::Ok);
  const double tc[4] = {1.0, 0.7, 0.49, 0.343};
  for (int t = 1; t <= 9; ++t) EXPECT_EQ(reg.at(t, 1), 0.0);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(reg.at(10 + k, 1), tc[k], 1e-15);
  EXPECT_EQ(reg.at(14, 1), 5.0);

  ASSERT_EQ(build_outlier_column("AO", 3, 6, kTcFloorFixed, col(reg, 2)), ColumnStatus::Ok);
  ASSERT_EQ(build_outlier_column("LS", 3, 6, kTcFloorFixed, col(reg, 3)), ColumnStatus::Ok);
  const double ao[6] = {0, 0, 1, 0, 0, 0}, ls[6] = {0, 0, 1, 1, 1, 1};
  for (int t = 1; t <= 6; ++t) {
    EXPECT_EQ(reg.at(t, 2), ao[t - 1]);
    EXPECT_EQ(reg.at(t, 3), ls[t - 1]);
  }

  // Far from the outlier the two floors hold the decay: 0.7 * 1e-20 and 1e-30.
  ASSERT_EQ(build_outlier_column("TC", 1, 689, kTcFloorFixed, col(reg, 4)), ColumnStatus::Ok);
  ASSERT_EQ(build_outlier_column("TC", 1, 689, kTcFloorSearch, col(reg, 5)), ColumnStatus::Ok);
  EXPECT_NEAR(reg.at(100, 4), std::pow(0.7, 99), 1e-25);
  EXPECT_EQ(reg.at(689, 4), 0.7 * 1e-20);
  EXPECT_EQ(reg.at(689, 5), 1e-30);
  EXPECT_GT(reg.at(150, 5), reg.at(151, 5));  // 0.7^150 is still above 1e-30

  // Bad input writes nothing.
  EXPECT_EQ(build_outlier_column("IO", 3, 6, kTcFloorFixed, col(reg, 6)), ColumnStatus::BadType);
  EXPECT_EQ(build_outlier_column("ao", 3, 6, kTcFloorFixed, col(reg, 6)), ColumnStatus::BadType);
  EXPECT_EQ(build_outlier_column("AO", 0, 6, kTcFloorFixed, col(reg, 6)), ColumnStatus::BadSpan);
  EXPECT_EQ(build_outlier_column("AO", 7, 6, kTcFloorFixed, col(reg, 6)), ColumnStatus::BadSpan);
  EXPECT_EQ(build_outlier_column("LS", 1, 690, kTcFloorFixed, col(reg, 6)), ColumnStatus::BadSpan);
  std::array<double, 6> short_col{};
  EXPECT_EQ(build_outlier_column("LS", 1, 6, kTcFloorFixed, short_col), ColumnStatus::BadTarget);
  for (int t = 1; t <= kRegRows; ++t) ASSERT_EQ(reg.at(t, 6), 5.0);
}

TEST(OutlierColumns, InnovationalOutlierFollowsAirlinePsiWeights) {
  // (0,1,1)(0,1,1)12 with theta = -0.4, THETA = -0.6:
  // psi(B) = (1 - 0.4B)/(1 - B) * (1 - 0.6B^12)/(1 - B^12)
  //        = (1 + 0.6(B + B^2 + ...)) (1 + 0.4(B^12 + B^24 + ...)).
  ArimaSpec arima;
  arima.MQ = 12;
  arima.D = 1;
  arima.BD = 1;
  arima.Q = 1;
  arima.BQ = 1;
  recompute_degrees(arima, kFilterDifferenced);
  ParameterVector x{};
  x[1] = -0.4;
  x[2] = -0.6;
  ASSERT_EQ(build_polynomials(arima, x), 0);
  ASSERT_EQ(build_differencing(arima), 0);

  RegressionSet reg;
  reg.cols.fill(3.0);
  const int t0 = 20, n = 120;
  ASSERT_EQ(build_io_column(arima, t0, n, col(reg, 2)), ColumnStatus::Ok);
  for (int t = 1; t < t0; ++t) EXPECT_EQ(reg.at(t, 2), 0.0);
  EXPECT_NEAR(reg.at(t0, 2), 1.0, 1e-14);
  EXPECT_NEAR(reg.at(t0 + 1, 2), 0.6, 1e-14);
  EXPECT_NEAR(reg.at(t0 + 11, 2), 0.6, 1e-14);
  EXPECT_NEAR(reg.at(t0 + 12, 2), 1.0, 1e-14);
  EXPECT_NEAR(reg.at(t0 + 13, 2), 0.84, 1e-14);
  EXPECT_EQ(reg.at(n + 1, 2), 3.0);
  std::array<double, kMaxPolyLen> psi{};
  ASSERT_EQ(psi_weights(arima, true, n - t0, psi), 0);
  for (int j = 0; j <= n - t0; ++j) ASSERT_EQ(reg.at(t0 + j, 2), psi[j]) << j;

  // Rebuilt after the parameters move, only where io_start marks an IO column.
  x[1] = 0.2;
  ASSERT_EQ(build_polynomials(arima, x), 0);
  reg.NREG = 3;
  reg.io_start[2] = t0;
  ASSERT_EQ(rebuild_io_columns(arima, n, reg), ColumnStatus::Ok);
  EXPECT_NEAR(reg.at(t0 + 1, 2), 1.2, 1e-14);  // (1 + 0.2B)/(1 - B): 1 + 1.2B + ...
  EXPECT_EQ(reg.at(5, 1), 3.0);
  EXPECT_EQ(reg.at(5, 3), 3.0);

  EXPECT_EQ(build_io_column(arima, 0, n, col(reg, 3)), ColumnStatus::BadSpan);
  EXPECT_EQ(build_io_column(arima, 5, 690, col(reg, 3)), ColumnStatus::BadSpan);
}

// Spans filtered by 1/(1 - DELTA B), 1/(1 - DELTAS B^MQ) and the regular and seasonal sums of
// ID1DS, checked by hand.
TEST(InterventionColumn, SpansAndFilters) {
  std::vector<double> x(kRegLd, 9.0);
  // The span (10, 3) with DELTA 0.5: 1, 1.5, 1.75, then halving.
  const InterventionSpan span[] = {{10, 3}};
  ASSERT_EQ(build_intervention_column(span, 0.5, 0.0, 0, 12, 20, x), ColumnStatus::Ok);
  const double want[] = {1.0, 1.5, 1.75, 0.875, 0.4375, 0.21875};
  for (int t = 1; t <= 9; ++t) EXPECT_EQ(x[t], 0.0) << t;
  for (int k = 0; k < 6; ++k) EXPECT_EQ(x[10 + k], want[k]) << 10 + k;
  EXPECT_EQ(x[21], 9.0);
  // Two spans, one cut by the last row, with the seasonal filter of period 4.
  const InterventionSpan two[] = {{2, 1}, {9, 5}};
  ASSERT_EQ(build_intervention_column(two, 0.0, 0.5, 0, 4, 10, x), ColumnStatus::Ok);
  const double seasonal[] = {0, 1, 0, 0, 0, 0.5, 0, 0, 1, 1.25};
  for (int t = 1; t <= 10; ++t) EXPECT_EQ(x[t], seasonal[t - 1]) << t;
  // ID1DS: an impulse at 3 summed regularly (a step) and then seasonally (period 2).
  const InterventionSpan impulse[] = {{3, 1}};
  ASSERT_EQ(build_intervention_column(impulse, 0.0, 0.0, 1, 2, 8, x), ColumnStatus::Ok);
  const double cumulated[] = {0, 0, 1, 1, 2, 2, 3, 3};
  for (int t = 1; t <= 8; ++t) EXPECT_EQ(x[t], cumulated[t - 1]) << t;
  EXPECT_EQ(build_intervention_column(impulse, 0.0, 0.0, 0, 12, 690, x), ColumnStatus::BadSpan);
  EXPECT_EQ(build_intervention_column(impulse, 0.0, 0.0, 0, 0, 10, x), ColumnStatus::BadSpan);
  EXPECT_EQ(build_intervention_column(impulse, 0.0, 0.0, 0, 12, 10,
                                      std::span<double>(x).first(10)),
            ColumnStatus::BadTarget);
}

TEST(StandardErrors, FromHandInvertedTriangularFactor) {
  // R = [2 1 -1; 0 1 3; 0 0 2]: R^-1 = [.5 -.5 1; 0 1 -1.5; 0 0 .5] and
  // (R'R)^-1 = R^-1 R^-T = [1.5 -2 .5; -2 3.25 -.75; .5 -.75 .25].
  QrFactor qr;
  qr.n = 3;
  qr.d[1] = 2.0;
  qr.d[2] = 1.0;
  qr.d[3] = 2.0;
  qr.r_packed[0] = 1.0;   // R(1,2)
  qr.r_packed[1] = -1.0;  // R(1,3)
  qr.r_packed[2] = 3.0;   // R(2,3)
  RegressionSet reg;
  reg.NREG = 4;
  reg.coef[1] = 3.0;
  reg.coef[2] = -2.0;
  reg.coef[3] = 0.5;
  SquareMatrix cov{};
  ASSERT_EQ(regression_standard_errors(qr, 3, 4.0, reg, view(cov)), 0);
  const double c[3][3] = {{1.5, -2.0, 0.5}, {-2.0, 3.25, -0.75}, {0.5, -0.75, 0.25}};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(reg.se[i], std::sqrt(4.0 * c[i - 1][i - 1]), 1e-14);
    EXPECT_NEAR(reg.t[i], reg.coef[i] / reg.se[i], 1e-14);
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(view(cov)(i, j), 4.0 * c[i - 1][j - 1], 1e-14);
  }
  EXPECT_EQ(reg.se[4], 0.0);

  // A zero pivot: the inverse does not exist, the errors are not available.
  qr.d[2] = 0.0;
  EXPECT_EQ(regression_standard_errors(qr, 3, 4.0, reg, {}), 1);
  EXPECT_EQ(reg.se[1], 0.0);
  EXPECT_EQ(reg.t[3], 0.0);
  EXPECT_EQ(regression_standard_errors(qr, 5, 4.0, reg, {}), 2);  // more than NREG
  EXPECT_EQ(regression_standard_errors(qr, 3, -1.0, reg, {}), 2);
}

TEST(StandardErrors, FromHouseholderFactorOfADesign) {
  // Constant and trend over 4 rows: X'X = [4 10; 10 30], (X'X)^-1 = [1.5 -0.5; -0.5 0.2].
  RegressionArray a{};
  MatrixView x = view(a);
  for (int t = 1; t <= 4; ++t) {
    x(t, 1) = 1.0;
    x(t, 2) = t;
  }
  QrFactor qr;
  int flag = 4;
  ASSERT_EQ(householder_qr(x, 4, 2, 0, flag, qr), QrStatus::Ok);
  RegressionSet reg;
  reg.NREG = 2;
  reg.coef[1] = 1.0;
  reg.coef[2] = 2.0;
  ASSERT_EQ(regression_standard_errors(qr, 2, 0.5, reg, {}), 0);
  EXPECT_NEAR(reg.se[1], std::sqrt(0.75), 1e-13);
  EXPECT_NEAR(reg.se[2], std::sqrt(0.1), 1e-13);
  EXPECT_NEAR(reg.t[2], 2.0 / std::sqrt(0.1), 1e-12);
}

TEST(RegressionReport, AllLineKinds) {
  // MU, REG, TRAD 1..2, EAST, two outliers, two missing observations; all concentrated.
  // libf2c writes no leading zero before the decimal point of F and E fields.
  RegressionSet reg;
  reg.n_mean = 1;
  reg.n_user = 1;
  reg.n_trading = 2;
  reg.n_easter = 1;
  reg.n_outlier = 2;
  reg.n_missing = 2;
  reg.update_count();
  reg.NCONC = reg.NREG;
  const double coef[10] = {0, 12.5, -3.25, 1.5, 2.0, 2.0, 100.0, 40.0, 7.5, -1.25};
  const double se[10] = {0, 2.5, 0.0, 0.5, 4.0, 1.0, 20.0, 0.0, 0.5, 0.0};
  for (int j = 1; j <= 9; ++j) {
    reg.coef[j] = coef[j];
    reg.se[j] = se[j];
    reg.t[j] = se[j] > 0 ? coef[j] / se[j] : 0.0;
  }
  const ReportOutlier outliers[2] = {{45, "AO", 9, 1998}, {60, "LS", 12, 1999}};
  const InterpolatedValue values[2] = {{17, 2.5, 12.18249}, {30, 3.0, 20.08554}};
  SquareMatrix cov{};
  view(cov)(8, 8) = 0.25;
  view(cov)(8, 9) = view(cov)(9, 8) = 0.01;
  view(cov)(9, 9) = 0.36;

  testing::ReportCapture report("regression_report");
  write_regression_report(reg, {outliers, values, view(cov)});
  const std::string want =
      " ESTIMATES OF REGRESSION PARAMETERS\n"
      " CONCENTRATED OUT OF THE LIKELIHOOD\n"
      "\n"
      " PARAMETER           VALUE          ST. ERROR     T VALUE\n"
      " MU             12.500        (     2.50000)    5.00\n"
      " REG 1         -3.2500    \n"
      " TRAD 1          1.5000        (      .50000)    3.00\n"
      " TRAD 2          2.0000        (     4.00000)     .50\n"
      " EAST             2.0000        (     1.00000)    2.00\n"
      " OUT 1 ( 45)         100.00        (    20.00000)    5.00   AO    ( 9 1998)\n"
      " OUT 2 ( 60)         40.000    \n"
      "\n"
      " INTERPOLATED VALUES\n"
      "\n"
      "PARAMETER           VALUE          ST. ERROR        LEVELS\n"
      " IEV 17         2.5000        (      .50000)   12.182    \n"
      " IEV 30         3.0000                         20.086    \n"
      "\n"
      " COVARIANCE MATRIX OF ESTIMATORS\n"
      "  .250E+00    .100E-01\n"
      "  .100E-01    .360E+00\n";
  EXPECT_EQ(report.text(), want);
}

TEST(RegressionReport, OnlyConcentratedColumnsAndNoInterpolationBlock) {
  RegressionSet reg;
  reg.n_mean = 1;
  reg.n_user = 2;
  reg.n_missing = 1;
  reg.update_count();
  reg.NCONC = 2;
  reg.coef[1] = 1.0;
  reg.se[1] = 0.5;
  reg.t[1] = 2.0;
  reg.coef[2] = -1.0;
  reg.se[2] = -1.0;  // not available
  testing::ReportCapture report("regression_report_short");
  write_regression_report(reg, {});
  EXPECT_EQ(report.text(),
            " ESTIMATES OF REGRESSION PARAMETERS\n"
            " CONCENTRATED OUT OF THE LIKELIHOOD\n"
            "\n"
            " PARAMETER           VALUE          ST. ERROR     T VALUE\n"
            " MU             1.0000        (      .50000)    2.00\n"
            " REG 1         -1.0000    \n");
}

}  // namespace
}  // namespace virex
