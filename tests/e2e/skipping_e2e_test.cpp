// The airline series with observations 30, 75 and 110 missing through the built binary: the
// skipping approach with interpolation (INTERP = 1) against R's estimates and smoother, and
// the additive-outlier treatment (INTERP = 2) giving the same interpolations; the full
// residuals of a model with a concentrated mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/air_miss_reference.h"
#include "e2e/run_virex.h"
#include "model/model_fixture.h"

namespace virex::e2e {
namespace {

// The reference input with its namelist replaced.
std::string airline_input(const std::string& namelist) {
  const std::string text = read_file(std::string(VIREX_SOURCE_DIR) + "/tests/data/air_miss_skip_serie");
  const auto at = text.find(" $INPUT");
  return text.substr(0, at) + namelist + "\n";
}

struct AirlineRun {
  RunResult result;
  std::vector<std::string> report;
};

AirlineRun run_airline(const std::string& namelist) {
  Workspace ws;
  fs::create_directories(ws.work() / "output");
  fs::create_directories(ws.work() / "graph");
  ws.write("serie", airline_input(namelist));
  AirlineRun r;
  r.result = ws.run();
  r.report = split_lines(read_file(ws.work() / "output" / "airline.out"));
  return r;
}

// Estimate of the line that starts with `label` in the parameter table.
double estimate(const std::vector<std::string>& lines, const std::string& label) {
  const int i = find_line_containing(lines, label);
  if (i < 0) return NAN;
  std::istringstream ss(lines[i].substr(lines[i].find(label) + label.size()));
  double v = NAN;
  ss >> v;
  return v;
}

// Rows of the interpolated values table: position -> (value on the model scale, std error).
std::map<int, std::vector<double>> interpolated_rows(const std::vector<std::string>& lines,
                                                     int header_lines) {
  std::map<int, std::vector<double>> rows;
  const int at = find_line(lines, "INTERPOLATED VALUES ");
  if (at < 0) return rows;
  for (int i = at + 2 + header_lines; i < static_cast<int>(lines.size()); ++i) {
    std::istringstream ss(lines[i]);
    int t = 0;
    if (!(ss >> t)) break;
    std::vector<double> v;
    double d;
    while (ss >> d) v.push_back(d);
    rows[t] = v;
  }
  return rows;
}

TEST(SkippingApproach, AirlineWithMissingValuesMatchesTheReference) {
  const auto ref = testing::air_miss_reference();
  // TOL = 1e-7: the default 1e-4 stops the relative-step rule about 3e-3 short of the optimum.
  const AirlineRun skip = run_airline(
      " $INPUT LAM=0, IMEAN=0, P=0, D=1, Q=1, BP=0, BD=1, BQ=1, INTERP=1, TOL=1.0E-7 $END");
  ASSERT_TRUE(skip.result.exited);
  EXPECT_EQ(skip.result.exit_code, 0);
  EXPECT_NEAR(estimate(skip.report, "MA1  1"), ref.at("ma1")[0], 1e-3);
  EXPECT_NEAR(estimate(skip.report, "MA2  1"), ref.at("sma1")[0], 1e-3);
  // Header: the column titles and the scale line.
  const auto rows = interpolated_rows(skip.report, 2);
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<int> gaps = {30, 75, 110};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(gaps[k]);
    ASSERT_EQ(rows.count(gaps[k]), 1u);
    const std::vector<double>& v = rows.at(gaps[k]);
    ASSERT_EQ(v.size(), 3u);
    // G15.4 prints four significant digits: half a unit of the last digit is 5e-4.
    EXPECT_NEAR(v[0], ref.at("smooth_model_scale")[k], 1e-3);
    // The reference file itself: its smoother started from the end-of-sample state (up to
    // 2.2e-3, tests/data/air_miss_skip_smooth.R), plus the rounding of the print.
    EXPECT_NEAR(v[0], ref.at("interp_model_scale")[k], 3e-3);
    EXPECT_NEAR(v[1], ref.at("interp_se")[k], 0.02 * ref.at("interp_se")[k]);
    EXPECT_NEAR(v[2], std::exp(ref.at("smooth_model_scale")[k]), 0.3);
  }

  const AirlineRun ao = run_airline(
      " $INPUT LAM=0, IMEAN=0, P=0, D=1, Q=1, BP=0, BD=1, BQ=1, INTERP=2, TOL=1.0E-7 $END");
  ASSERT_TRUE(ao.result.exited);
  EXPECT_EQ(ao.result.exit_code, 0);
  const auto ao_rows = interpolated_rows(ao.report, 1);
  ASSERT_EQ(ao_rows.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(gaps[k]);
    ASSERT_EQ(ao_rows.count(gaps[k]), 1u);
    EXPECT_NEAR(ao_rows.at(gaps[k])[0], rows.at(gaps[k])[0], 1e-3);
    EXPECT_NEAR(ao_rows.at(gaps[k])[0], ref.at("smooth_model_scale")[k], 1e-3);
  }
}

// A series whose missing observations cannot be interpolated fails alone: the series after it
// in the same input file is still modelled and the run ends normally. The quarterly model
// (0,0,1)(0,1,0)4 leaves the level of a quarter that is never observed undetermined.
TEST(SkippingApproach, AnUninterpolableSeriesFailsAloneInABatch) {
  std::vector<double> y(40);
  for (int t = 1; t <= 40; ++t)
    y[t - 1] = (t - 1) % 4 == 0 ? -99999.0 : 10.0 + 2.0 * ((t - 1) % 4) + 0.1 * ((t * 7) % 5);
  std::vector<double> z(40);
  for (int t = 1; t <= 40; ++t) z[t - 1] = 10.0 + 2.0 * ((t - 1) % 4) + 0.1 * ((t * 7) % 5);
  Workspace ws;
  ws.write("serie",
           series_text("GAPPY QUARTERS", "40 1990 1 4", y) +
               " $INPUT ITER=3, LAM=1, IMEAN=0, P=0, D=0, Q=1, BP=0, BD=1, BQ=0, INTERP=1 $END\n" +
               series_text("FULL QUARTERS", "40 1990 1 4", z) +
               " $INPUT ITER=3, LAM=1, IMEAN=0, P=0, D=0, Q=1, BP=0, BD=1, BQ=0 $END\n");
  const RunResult r = ws.run();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto gappy = ws.lines("output/gappy.out");
  EXPECT_NE(find_line_containing(gappy, "CANNOT BE INTERPOLATED"), -1);
  const auto full = ws.lines("output/full.out");
  EXPECT_NE(find_line_containing(full, "METHOD OF ESTIMATION:EXACT MAXIMUM LIKELIHOOD"), -1);
  EXPECT_NE(find_line_containing(full, "MA1  1"), -1);
}

// Values of the year-by-period table that follows line `at` (overflowed cells, the missing
// observations, are skipped).
std::vector<double> table_values(const std::vector<std::string>& lines, int at) {
  std::vector<double> v;
  for (int i = at + 1; i < static_cast<int>(lines.size()); ++i) {
    std::string line = lines[i];
    if (line.find("YEAR") != std::string::npos || line.empty()) continue;
    std::replace(line.begin(), line.end(), '*', ' ');
    std::istringstream ss(line);
    int year = 0;
    if (!(ss >> year) || year < 1900) break;
    double d;
    while (ss >> d) v.push_back(d);
  }
  return v;
}

// With a concentrated mean the full residuals come from a pass at the estimates with the mean
// as a fixed regression effect: the generalised least squares residual y - X b, whitened, has
// the sum of squares of the white-noise residuals (whose count is one less) -- the identity of
// the concentrated likelihood. Without FULL = 1 nothing of it is printed.
TEST(SkippingApproach, FullResidualsOfAConcentratedModelCarryTheWhiteNoiseSumOfSquares) {
  const std::string base =
      " $INPUT LAM=0, IMEAN=1, P=0, D=1, Q=1, BP=0, BD=1, BQ=1, INTERP=1, TOL=1.0E-7";
  const AirlineRun run = run_airline(base + ", FULL=1 $END");
  ASSERT_TRUE(run.result.exited);
  EXPECT_EQ(run.result.exit_code, 0);
  const std::vector<std::string>& lines = run.report;
  const int interp = find_line(lines, "INTERPOLATED VALUES ");
  ASSERT_GE(interp, 0);
  int full = -1;
  for (int i = interp; i < static_cast<int>(lines.size()); ++i)
    if (lines[i] == "FULL RESIDUALS ") full = i;
  ASSERT_GT(full, interp);
  EXPECT_EQ(lines[full - 1], "");
  EXPECT_EQ(lines[full + 1], "");
  const std::vector<double> res = table_values(lines, full);
  // 144 - 13 differencing starts - 3 missing.
  ASSERT_EQ(res.size(), 128u);

  const int wn = find_line(lines, " WHITE NOISE RESIDUALS");
  ASSERT_GE(wn, 0);
  std::vector<double> white;
  for (int i = wn + 2; i < static_cast<int>(lines.size()) && !lines[i].empty(); ++i) {
    std::istringstream ss(lines[i]);
    double d;
    while (ss >> d) white.push_back(d);
  }
  ASSERT_EQ(white.size(), 127u);
  double ssq_full = 0.0, ssq_white = 0.0;
  for (double v : res) ssq_full += v * v;
  for (double v : white) ssq_white += v * v;
  // Four decimals per value: the rounding moves each sum by well under 1e-3 relative.
  EXPECT_NEAR(ssq_full, ssq_white, 2e-3 * ssq_white);
  // The mean is in the full residuals: they are not the white-noise ones shifted.
  EXPECT_GT(std::fabs(res[1] - white[0]), 5e-4);

  const AirlineRun brief = run_airline(base + ", FULL=0 $END");
  ASSERT_TRUE(brief.result.exited);
  const int at = find_line(brief.report, "INTERPOLATED VALUES ");
  ASSERT_GE(at, 0);
  for (int i = at; i < static_cast<int>(brief.report.size()); ++i)
    EXPECT_NE(brief.report[i], "FULL RESIDUALS ") << i;
}

// An observation missing inside the initial stretch of the differencing (position 3 of the
// airline logs, 13 starting values) is a free parameter: concentrated as an impulse column
// (ICONCE=1, reported among the regression estimates and the interpolations) or estimated in
// the parameter vector (ICONCE=0, "INITIAL ESTIMATED VALUE I="). Either way its value is the
// one the data determine, close to R's smoother (tests/data/air_miss_initial.R and .txt; the
// estimates differ slightly because R integrates the initial values out).
TEST(SkippingApproach, InitialMissingObservationIsEstimatedWithItsValue) {
  std::vector<double> y = virex::testing::airline_passengers();
  y[2] = -99999.0;
  y[29] = -99999.0;
  const double r_smooth3 = 4.8962627617;
  const double r_smooth30 = 5.2286296181;
  for (int iconce : {1, 0}) {
    SCOPED_TRACE(iconce);
    Workspace ws;
    ws.write("serie", series_text("AIRLINE PASSENGERS", "144 1949 1 12", y) +
                          " $INPUT LAM=0, IMEAN=0, INTERP=1, TOL=1.0E-9, ICONCE=" +
                          std::to_string(iconce) + " $END\n");
    const RunResult r = ws.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = ws.lines("output/airline.out");
    EXPECT_EQ(find_line_containing(lines, "NOT POSITIVE DEFINITE"), -1);
    const auto rows = interpolated_rows(lines, 2);
    ASSERT_EQ(rows.count(30), 1u);
    EXPECT_NEAR(rows.at(30)[0], r_smooth30, 2e-3);
    if (iconce == 1) {
      ASSERT_EQ(rows.count(3), 1u);
      EXPECT_NEAR(rows.at(3)[0], r_smooth3, 2e-3);
      EXPECT_NEAR(rows.at(3)[2], std::exp(r_smooth3), 0.5);
    } else {
      const int at = find_line_containing(lines, "INITIAL ESTIMATED VALUE I=");
      ASSERT_NE(at, -1);
      EXPECT_NE(lines[at].find(" 3"), std::string::npos);
      EXPECT_NEAR(std::stod(lines[at + 1]), std::exp(r_smooth3), 0.5);
    }
  }
}

}  // namespace
}  // namespace virex::e2e
