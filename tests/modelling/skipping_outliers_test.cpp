// The skipping-approach driver on the series of tests/data/outlier_airline.txt with a missing
// observation at 120, which the square-root filter passes over: with an outlier fixed by the
// user and no search (IATIP = 0) the outlier stays in the model, its effect is estimated and
// it is listed; with the search (IATIP = 1, which the rules only let through to this driver
// when set after them) the three injected outliers are found. The pass is prepared as the
// series loop leaves it for this driver.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "e2e/run_virex.h"
#include "model/model_fixture.h"
#include "model/report_capture.h"
#include "modelling/skipping_driver.h"
#include "series/run_parameters.h"

namespace {

using namespace virex;

// The pass of the airline model on the series with its gap at 120.
std::unique_ptr<Pass> skipping_pass(int iatip) {
  const std::vector<double> y = virex::testing::outlier_airline_series();
  auto pass = std::make_unique<Pass>();
  pass->reset();
  set_parameter_defaults(pass->params, 180);
  RunParameters& p = pass->params;
  p.IMEAN = 0;
  p.INTERP = 1;
  p.IATIP = iatip;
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
  // Airline model.
  ArimaSpec& a = pass->arima;
  a.MQ = 12;
  a.D = a.BD = a.Q = a.BQ = 1;
  recompute_degrees(a, p.IFILT);
  return pass;
}

TEST(SkippingDriverOutliers, FixedOutlierIsEstimatedAndListedWithoutSearch) {
  auto pass = skipping_pass(0);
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

TEST(SkippingDriverOutliers, SearchPassesOverTheGap) {
  auto pass = skipping_pass(1);
  RunContext ctx;
  auto work = std::make_unique<ModellingWork>();
  virex::testing::ReportCapture report("skipping_search");
  EXPECT_EQ(model_with_skipped_missing(ctx, *pass, *work), 0);
  const auto lines = e2e::split_lines(report.text());
  const OutlierList& list = pass->outliers;
  ASSERT_EQ(list.count, 3);
  std::set<std::pair<int, OutlierType>> found;
  for (int k = 1; k <= list.count; ++k) found.insert({list.position[k], list.type[k]});
  const std::set<std::pair<int, OutlierType>> injected = {
      {45, OutlierType::AO}, {95, OutlierType::LS}, {140, OutlierType::TC}};
  EXPECT_EQ(found, injected);
  EXPECT_NE(e2e::find_line_containing(lines, " OUT 3 ("), -1);
  EXPECT_NE(e2e::find_line(lines, "INTERPOLATED VALUES "), -1);
}

}  // namespace
