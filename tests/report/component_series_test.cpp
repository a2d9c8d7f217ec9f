// Component series: the group effects and the interpolated, linearised and corrected series
// of a small design (by hand), and what the writers put in the graph files, the per-series
// files of batch runs, the comparison table and the report. The writer tests run in a fresh
// empty directory.
#include "report/component_series.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io/fio.h"
#include "report/component_design.h"

namespace fs = std::filesystem;

namespace {

using namespace virex;

using Design = virex::testing::ComponentDesign;

// The parts of y (1-based, with element 0) under the design; `interpolated` is what the
// skipping approach gave.
SeriesComponents decompose(const std::vector<double>& y, const Design& d, int lam, int interp,
                           const std::vector<double>& interpolated = {}) {
  ComponentInput in = d.input(y, 8, lam, interp);
  in.interpolated = interpolated;
  SeriesComponents c;
  decompose_series(in, c);
  return c;
}

// Every group of the design: mean 5, user variables (codes 5 and 0), trading day, Easter, an
// AO and an LS, and the impulse of a missing observation at t = 3 (provisional value 30).
TEST(DecomposeSeries, GroupEffectsByHand) {
  Design d;
  d.add(d.reg->n_mean, 5.0, {1, 1, 1});
  d.add(d.reg->n_user, 1.0, {1, 0, 0});
  d.add(d.reg->n_user, 2.0, {0, 1, 0});
  d.codes = {0, 5, 0};
  d.add(d.reg->n_trading, 0.5, {1, 1, 1, 1});
  d.add(d.reg->n_easter, 3.0, {0, 0, 1});
  d.add(d.reg->n_outlier, 4.0, {1, 0, 0});
  d.add(d.reg->n_outlier, 6.0, {0, 1, 1, 1});
  d.outliers.append(1, OutlierType::AO);
  d.outliers.append(2, OutlierType::LS);
  d.add(d.reg->n_missing, -1.0, {0, 0, 1});
  const SeriesComponents c = decompose({0, 10, 20, 30}, d, 1, 2);
  EXPECT_TRUE(c.has_effects());
  EXPECT_TRUE(c.interpolated_present);
  EXPECT_EQ(c.rows, 11);
  const struct {
    const char* what;
    const ComponentArray& values;
    std::vector<double> expected;  // t = 1, 2, 3, 4
  } rows[] = {
      {"user", c.user_effect, {1, 2, 0, 0}},
      {"code 5", c.code_effect[5], {1, 0, 0, 0}},
      {"code 0", c.code_effect[0], {0, 2, 0, 0}},
      {"trading day", c.trading_effect, {0.5, 0.5, 0.5, 0.5}},
      {"Easter", c.easter_effect, {0, 0, 3, 0}},
      {"outliers", c.outlier_effect, {4, 6, 6, 6}},
      {"level shifts", c.level_shift_effect, {0, 6, 6, 6}},
      {"AO and TC", c.additive_effect, {4, 0, 0, 0}},
      {"missing", c.missing_effect, {0, 0, -1, 0}},
      // 30 - (-1) at the missing observation.
      {"interpolated", c.interpolated, {10, 20, 31, 0}},
      // interpolated - user - trading day - Easter - outliers; the mean stays.
      {"linearised", c.linearised, {4.5, 11.5, 21.5, 0}},
  };
  for (const auto& r : rows)
    for (int t = 1; t <= 4; ++t) EXPECT_DOUBLE_EQ(r.values[t], r.expected[t - 1]) << r.what << t;
  EXPECT_EQ(c.code_present, (std::array<int, kComponentCodes>{1, 0, 0, 0, 0, 1, 0}));
  // Impulses without INTERP = 2 (initial missing observations carried as parameters by the
  // skipping approach) interpolate nothing.
  EXPECT_FALSE(decompose({0, 10, 20, 30}, d, 1, 0).interpolated_present);
}

// The skipping approach fills a gap with its interpolation; without one the gap stays
// missing in every series formed from it. Nothing but the mean: no effects, no regression.
TEST(DecomposeSeries, GapsAndTheMeanAlone) {
  Design d;
  d.add(d.reg->n_mean, 5.0, {1, 1, 1});
  const std::vector<double> y = {0, 10, MISSING_CODE, 30};
  SeriesComponents c = decompose(y, d, 1, 1, {0, 10, 25, 30});
  EXPECT_FALSE(c.has_regression());
  EXPECT_TRUE(c.interpolated_present);
  EXPECT_EQ(c.interpolated[2], 25.0);
  EXPECT_EQ(c.linearised[2], 25.0);
  c = decompose(y, d, 1, 0);
  EXPECT_FALSE(c.interpolated_present);
  EXPECT_EQ(c.linearised[2], MISSING_CODE);
  EXPECT_EQ(on_original_scale(MISSING_CODE, 0), MISSING_CODE);
  EXPECT_DOUBLE_EQ(on_original_scale(std::log(4.0), 0), 4.0);
}

// ---- writers ----------------------------------------------------------------------------

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string title80(const std::string& text) {
  std::string t = text;
  t.resize(kTitleLen, ' ');
  return t;
}

class ComponentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           (std::string("virex_comp_") + info->name() + "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    // The report, the list file of a batch run and the comparison table.
    fio::open(7, "report.txt");
    fio::open(kSeriesListUnit, "list.txt");
    fio::open(kComparisonUnit, "compare.txt");
    table_.title = title80("SER1");
    options_.files = &table_;
    options_.title = table_.title;
    options_.short_name = "SER1    ";
    options_.MQ = 4;
    options_.start_year = 1990;
    options_.PG = 0;
  }
  void TearDown() override {
    for (int unit : {7, 8, 9, kSeriesListUnit, kComparisonUnit}) fio::close(unit);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // Writes everything for `c`, closes the streams and returns the graph files written.
  std::set<std::string> write(const SeriesComponents& c) {
    write_effect_graph_files(options_, c);
    write_component_series(options_, c);
    for (int unit : {7, kSeriesListUnit, kComparisonUnit}) fio::close(unit);
    std::set<std::string> found;
    if (fs::exists("graph"))
      for (const auto& e : fs::recursive_directory_iterator("graph"))
        if (e.is_regular_file()) found.insert(e.path().string());
    return found;
  }
  std::vector<std::string> report() { return lines_of(slurp("report.txt")); }

  OutputFileTable table_;
  ComponentFileOptions options_;
  std::vector<double> as_read_;

 private:
  fs::path old_, dir_;
};

// Eight quarters of a series without regression columns: only the original series is
// written, also as <title>.SER in a batch run, and the report gets no table.
TEST_F(ComponentFiles, WithoutRegressionOnlyTheOriginalSeries) {
  Design d;
  const std::vector<double> y = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(write(decompose(y, d, 1, 0)), std::set<std::string>{"graph/series/xorigv.t"});
  EXPECT_EQ(slurp("graph/series/xorigv.t"),
            "   8\n 1\n        .000    \n" + title80("SER1") +
                "\nORIGINAL SERIES\n  4\n        1.00000000\n        2.00000000\n"
                "        3.00000000\n        4.00000000\n        5.00000000\n        6.00000000\n"
                "        7.00000000\n        8.00000000\n");
  EXPECT_TRUE(report().empty());
}

TEST_F(ComponentFiles, BatchRunWritesTheSeriesFileAndItsListLine) {
  Design d;
  options_.ITER = 3;
  options_.PG = 1;
  const std::vector<double> y = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(write(decompose(y, d, 1, 0)), std::set<std::string>{"graph/series/ser1.ser"});
  // The list names the file as it is written.
  EXPECT_EQ(slurp("list.txt"), "ser1.ser\n");
  EXPECT_EQ(lines_of(slurp("graph/series/ser1.ser"))[4], "ORIGINAL SERIES");
}

// In logs with a level shift: the report shows percent factors around 100, OUTSUM.T the
// effect on the log scale, XCOUT.T the corrected series on the original scale.
TEST_F(ComponentFiles, LogsWithLevelShift) {
  Design d;
  d.add(d.reg->n_outlier, std::log(0.8), {0, 0, 0, 0, 1, 1, 1, 1, 1});
  d.outliers.append(5, OutlierType::LS);
  std::vector<double> y = {0};
  for (int t = 1; t <= 8; ++t) y.push_back(std::log(t <= 4 ? 100.0 : 80.0));
  const std::set<std::string> files = write(decompose(y, d, 0, 0));
  EXPECT_EQ(files, (std::set<std::string>{"graph/series/xorigv.t", "graph/series/xlin.t",
                                          "graph/regoutse/outsum.t", "graph/regoutse/totrose.t",
                                          "graph/series/xcout.t"}));
  const std::vector<std::string> r = report();
  // The linear series first (100 throughout), then the factors of the level shift.
  const std::vector<std::string> expected = {"",
                                             "",
                                             " LINEAR SERIES",
                                             "",
                                             "",
                                             " YEAR        1ST       2ND       3RD       4TH ",
                                             " 1990     100.000   100.000   100.000   100.000",
                                             " 1991     100.000   100.000   100.000   100.000",
                                             "",
                                             "",
                                             "TOTAL OUTLIER EFFECT FACTORS",
                                             "",
                                             "",
                                             " YEAR        1ST       2ND       3RD       4TH ",
                                             " 1990     100.000   100.000   100.000   100.000",
                                             " 1991      80.000    80.000    80.000    80.000"};
  EXPECT_EQ(r, expected);
  const std::vector<std::string> outsum = lines_of(slurp("graph/regoutse/outsum.t"));
  ASSERT_EQ(outsum.size(), 6u + 8u);
  EXPECT_EQ(outsum[4], "TOTAL OUTLIER REGRESSORS");
  EXPECT_EQ(outsum[6], "     .00000000E+00");
  EXPECT_NEAR(std::stod(outsum[13]), std::log(0.8), 1e-8);
  const std::vector<std::string> xcout = lines_of(slurp("graph/series/xcout.t"));
  EXPECT_NEAR(std::stod(xcout[13]), 100.0, 1e-6);
}

// The series as read in units of 10^(3k): k = -2 divides it by 10^6.
TEST_F(ComponentFiles, UnitScaleOfTheOriginalSeries) {
  Design d;
  as_read_ = {0, 2.5e7, 3.0e7, 3.5e7, 4.0e7, MISSING_CODE};
  options_.as_read = as_read_;
  options_.scale_exponent = -2;
  const std::vector<double> y = {0, 25, 30, 35, 40, MISSING_CODE};
  write(decompose(y, d, 1, 0));
  const std::vector<std::string> lines = lines_of(slurp("graph/series/xorigv.t"));
  ASSERT_EQ(lines.size(), 6u + 5u);
  EXPECT_EQ(lines[6], "       25.00000000");
  EXPECT_EQ(lines[9], "       40.00000000");
  EXPECT_EQ(lines[10], "   -99999.00000000");
}

// Missing observations by the skipping approach: the interpolated series comes first; with
// fixed-lag smoothing it is the last item, the linear series and the effects do not follow.
class InterpolatedSeriesTable : public ComponentFiles,
                                public ::testing::WithParamInterface<int> {};

TEST_P(InterpolatedSeriesTable, FixedLagSmoothingEndsAfterIt) {
  const int nlag = GetParam();
  Design d;
  d.add(d.reg->n_trading, 1.0, std::vector<double>(12, 1.0));
  options_.NLAG = nlag;
  options_.missing_observations = true;
  const std::vector<double> y = {0, 10, MISSING_CODE, 30, 40};
  write(decompose(y, d, 1, 1, {0, 10, 20, 30, 40}));
  const std::vector<std::string> r = report();
  ASSERT_GE(r.size(), 7u);
  EXPECT_EQ(r[2], " INTERPOLATED SERIES");
  EXPECT_EQ(r[6], " 1990      10.000    20.000    30.000    40.000");
  EXPECT_EQ(r.size() == 7u, nlag > 0);
  if (nlag == 0) {
    ASSERT_GE(r.size(), 10u);
    EXPECT_EQ(r[9], " LINEAR SERIES");
  }
}

INSTANTIATE_TEST_SUITE_P(Lags, InterpolatedSeriesTable, ::testing::Values(0, 2));

// A shared report of a batch run: the original and the linear series side by side, then the
// forecasts on the original scale.
TEST_F(ComponentFiles, ComparisonTableOfASharedReport) {
  Design d;
  d.add(d.reg->n_trading, 1.0, std::vector<double>(12, 1.0));
  options_.ITER = 2;
  options_.single_report = 1;
  options_.PG = 1;
  const std::vector<double> y = {0, 10, 20, 30, 40};
  std::vector<double> f = {0}, F = {0};
  for (int k = 1; k <= 8; ++k) {
    f.push_back(40.0 + k);
    F.push_back(40.0 + k);
  }
  ComponentInput in = d.input(y, 8, 1);
  in.forecasts = f;
  in.forecasts_original = F;
  SeriesComponents c;
  decompose_series(in, c);
  EXPECT_TRUE(write(c).empty());
  const std::vector<std::string> lines = lines_of(slurp("compare.txt"));
  ASSERT_EQ(lines.size(), 6u + 1u + 4u + 8u);
  EXPECT_EQ(lines[2], "  SER1    ");
  EXPECT_EQ(lines[5], "   ORIG. SERIES + FORECAST        LINEAR SERIES");
  EXPECT_EQ(lines[7], "    10.0000        9.00000    ");
  EXPECT_EQ(lines[11], "    41.0000    ");
  EXPECT_EQ(lines[18], "    48.0000    ");
}

}  // namespace
