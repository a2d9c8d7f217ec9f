// The skipping-approach driver with an outlier fixed by the user and no search (IATIP = 0):
// the outlier stays in the model, its effect is estimated by the square-root filter that
// passes over the missing observation, and it is listed. The pass is prepared as the series
// loop leaves it for this driver.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "e2e/run_virex.h"
#include "model/model_fixture.h"
#include "model/report_capture.h"
#include "modelling/skipping_driver.h"
#include "run/run_parameters.h"

namespace {

using namespace virex;

TEST(SkippingDriverOutliers, FixedOutlierIsEstimatedAndListedWithoutSearch) {
  const std::vector<double> y = virex::testing::outlier_airline_series();
  ASSERT_EQ(y.size(), 180u);
  auto pass = std::make_unique<Pass>();
  pass->reset();
  int status = 0;
  read_run_parameters(pass->params, 180, 0, status);
  RunParameters& p = pass->params;
  p.IMEAN = 0;
  p.INTERP = 1;
  p.IATIP = 0;
  p.PG = 1;
  p.INIC = 0;
  p.ICONCE = 1;
  p.IFILT = 1;
  SeriesRecord& s = pass->series;
  s.NZ = 180;
  s.start_year = 2005;
  s.start_period = 1;
  s.frequency = 12;
  for (int t = 1; t <= 180; ++t) s.values[t] = y[t - 1];
  s.values[120] = MISSING_CODE;
  s.missing_count = 1;
  pass->rules.internal_out = 1;
  pass->rules.noninitial_missing = 1;
  pass->rules.noninitial_missing_pos[1] = 120;
  // Airline model, and the additive outlier at 45 given by the user.
  ArimaSpec& a = pass->arima;
  a.MQ = 12;
  a.D = a.BD = a.Q = a.BQ = 1;
  recompute_degrees(a, p.IFILT);
  RegressionSet& reg = pass->regression;
  reg.n_outlier = 1;
  reg.update_count();
  for (int t = 1; t <= kRegRows; ++t) reg.at(t, 1) = t == 45 ? 1.0 : 0.0;
  pass->outliers.append(45, OutlierType::AO);
  pass->outliers.fixed_count = 1;

  RunContext ctx;
  auto work = std::make_unique<ModellingWork>();
  virex::testing::ReportCapture report("skipping_fixed");
  const int outcome = model_with_skipped_missing(ctx, *pass, *work);
  const auto lines = e2e::split_lines(report.text());
  EXPECT_EQ(outcome, 0);
  EXPECT_NE(e2e::find_block(lines, {" OUTLIERS ", "", "  45 AO    ( 9 2008)"}), -1);
  EXPECT_EQ(e2e::find_line(lines, " NO OUTLIERS DETECTED"), -1);
  // The regression estimate of the outlier: an injected +5.5 (R estimates 5.74 with the other
  // two outliers in the model), clearly significant.
  const int i = e2e::find_line_containing(lines, " OUT 1 ( 45)");
  ASSERT_NE(i, -1);
  std::istringstream ss(lines[i].substr(lines[i].find(')') + 1));
  double estimate = 0.0;
  ss >> estimate;
  EXPECT_GT(estimate, 4.0);
  EXPECT_LT(estimate, 7.5);
  EXPECT_NE(lines[i].find("AO    ( 9 2008)"), std::string::npos);
  EXPECT_EQ(pass->outliers.count, 1);
}

}  // namespace
