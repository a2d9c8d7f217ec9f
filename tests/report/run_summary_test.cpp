// The run summary: the critical values of the Q tests against R, the pass tests of a series,
// the count lines of a run without processed series, the Q row without a critical value, and
// the tables of a small set of crafted series counted by hand.
#include "report/run_summary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/unit_capture.h"

namespace {

using namespace virex;
using virex::testing::UnitCapture;

// qchisq(0.99, k) from tests/data/chi2_1pct.R.
std::vector<std::pair<int, double>> r_quantiles() {
  std::ifstream in(std::string(VIREX_SOURCE_DIR) + "/tests/data/chi2_1pct.txt");
  std::vector<std::pair<int, double>> out;
  int k = 0;
  double q = 0.0;
  while (in >> k >> q) out.emplace_back(k, q);
  return out;
}

TEST(CriticalValues, TableAndItsExtension) {
  EXPECT_EQ(CHI2_1PCT(0), 0.0);
  EXPECT_EQ(CHI2_1PCT(21), static_cast<double>(38.9f));
  EXPECT_EQ(CHI2_1PCT(31), 53.9786);
  EXPECT_EQ(CHI2_1PCT(50), 78.4989);
  const auto r = r_quantiles();
  ASSERT_EQ(r.size(), 55u);
  for (const auto& [k, q] : r) {
    SCOPED_TRACE(k);
    if (k <= 30) {
      EXPECT_NEAR(CHI2_1PCT(k), q, 0.06);  // the table's one decimal
    } else if (k > 50) {
      EXPECT_NEAR(CHI2_1PCT(k), q, 0.05);  // above the table: Wilson-Hilferty
    }
  }
}

SeriesSummary airline(double q = 10.0) {
  SeriesSummary s;
  s.D = 1;
  s.BD = 1;
  s.Q = 1;
  s.BQ = 1;
  s.NZ = 120;
  s.IQM = 24;
  s.Q_value = q;
  return s;
}

TEST(SeriesPassTests, LimitsAtOnePercent) {
  // IQM 24 with P = 1, Q = 1, BQ = 1: 21 degrees of freedom, 38.9.
  SeriesSummary s = airline(38.9);
  s.P = 1;
  EXPECT_TRUE(test_series(s).Q);
  s.Q_value = 38.95;
  EXPECT_FALSE(test_series(s).Q);
  // QS of -99.99 was not computed and passes; a computed one must stay within 9.21.
  s.QS = -99.99;
  EXPECT_TRUE(test_series(s).QS);
  s.QS = 9.3;
  EXPECT_FALSE(test_series(s).QS);
  // Q2 against the IQM degrees of freedom: 24 gives 43.0.
  s.Q2 = 42.9;
  EXPECT_TRUE(test_series(s).Q2);
  s.Q2 = 43.1;
  EXPECT_FALSE(test_series(s).Q2);
  s.SK_t = -2.59;
  s.KUR_t = 2.58;
  s.RUNS_t = 2.6;
  s.N_test = 9.22;
  const SeriesTests t = test_series(s);
  EXPECT_FALSE(t.SK);
  EXPECT_TRUE(t.KUR);
  EXPECT_FALSE(t.RUNS);
  EXPECT_FALSE(t.N);
  EXPECT_EQ(q_test_degrees(24, 3), 21);
}

TEST(SeriesPassTests, NoDegreeOfFreedomLeftForQ) {
  // IQM 8 with 8 ARMA parameters (or 9) leaves none: the critical value is entry 0, and only a
  // Q of 0 passes.
  SeriesSummary s = airline(0.5);
  s.IQM = 8;
  s.P = s.Q = s.BP = s.BQ = 2;
  EXPECT_FALSE(test_series(s).Q);
  s.P = 3;
  EXPECT_FALSE(test_series(s).Q);
  s.Q_value = 0.0;
  EXPECT_TRUE(test_series(s).Q);
  // One left: 6.63.
  s.P = 1;
  s.Q_value = 6.6;
  EXPECT_TRUE(test_series(s).Q);
  s.Q_value = 6.7;
  EXPECT_FALSE(test_series(s).Q);
}

std::vector<std::string> tables(int in_file, int processed, const std::vector<SeriesSummary>& r,
                                const std::string& name) {
  UnitCapture out(94, name);
  write_summary_tables(94, in_file, processed, r);
  return out.lines();
}

TEST(SummaryTables, NoSeriesProcessedWritesTheCountsOnly) {
  EXPECT_EQ(tables(3, 0, {}, "none"),
            (std::vector<std::string>{"  SERIES IN FILE :    3", "  SERIES PROCESSED :    0"}));
}

// The blank-separated fields of the first line that starts with `prefix`, after it.
std::vector<std::string> fields(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& l : lines) {
    if (l.rfind(prefix, 0) != 0) continue;
    std::istringstream in(l.substr(prefix.size()));
    std::vector<std::string> out;
    for (std::string f; in >> f;) out.push_back(f);
    return out;
  }
  ADD_FAILURE() << "no line " << prefix;
  return {};
}

using Fields = std::vector<std::string>;

bool find_exact(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

// Counts beyond four digits widen their fields; counts that fit keep theirs, so that the lines
// of smaller batches stay as they are.
TEST(SummaryTables, CountsOfALargeBatchAreWrittenWhole) {
  std::vector<SeriesSummary> r(12345, airline());
  for (int i = 0; i < 345; ++i) r[i].LAM = 0;
  for (int i = 0; i < 45; ++i) r[i].BD = 0;
  const auto lines = tables(12346, 12345, r, "large");
  EXPECT_EQ(lines[0], "  SERIES IN FILE : 12346");
  EXPECT_EQ(lines[1], "  SERIES PROCESSED : 12345");
  EXPECT_TRUE(find_exact(lines, "  Levels                  12000        97.21"));
  EXPECT_TRUE(find_exact(lines, "  Logs                     345         2.79"));
  EXPECT_TRUE(
      find_exact(lines, "  BD = 0" + std::string(11, ' ') + "0        45         0        45"));
  EXPECT_TRUE(
      find_exact(lines, "  BD = 1" + std::string(11, ' ') + "0      12300         0      12300"));
  EXPECT_TRUE(
      find_exact(lines, "  Total" + std::string(12, ' ') + "0      12345         0      12345"));
  EXPECT_TRUE(find_exact(lines, "  Airline Model (Default) 12300        99.64"));
}

TEST(SummaryTables, QRowWithoutCriticalValue) {
  // An average IQM of 8 and an average of 8 ARMA parameters leave no degree of freedom.
  std::vector<SeriesSummary> r(2, airline(5.0));
  for (SeriesSummary& s : r) {
    s.IQM = 8;
    s.P = s.Q = s.BP = s.BQ = 2;
  }
  const auto lines = tables(2, 2, r, "dash");
  // No degree of freedom left: no critical value, and every Q above 0 is beyond it.
  EXPECT_TRUE(find_exact(lines, "  Q                    5.0     .0         5.0     "
                                "5.0         -      100.0            .0"));
}

// Four series counted by hand: a levels airline model (96 observations); a logs (3,1,0)(0,1,1)
// with 2 AO and trading day (120); a logs stationary (1,0,0) with 2 LS and Easter (60); a
// levels (0,2,1) with 2 missing observations (48).
std::vector<SeriesSummary> four_series() {
  SeriesSummary a = airline(21.0);
  a.NZ = 96;
  a.N_test = 2.0;
  SeriesSummary b = airline(45.0);
  b.LAM = 0;
  b.P = 3;
  b.Q = 0;
  b.NZ = 120;
  b.AO = 2;
  b.ITRAD = 6;
  b.N_test = 12.0;
  b.SK_t = 3.0;
  SeriesSummary c;
  c.LAM = 0;
  c.P = 1;
  c.NZ = 60;
  c.IQM = 24;
  c.LS = 2;
  c.IEAST = 1;
  c.Q_value = 30.0;
  c.QS = 12.0;
  c.SK_t = -1.0;
  SeriesSummary d;
  d.D = 2;
  d.Q = 1;
  d.NZ = 48;
  d.IQM = 24;
  d.MO = 2;
  d.Q_value = 10.0;
  d.Q2 = 50.0;
  return {a, b, c, d};
}

TEST(SummaryTables, TablesOfFourSeriesCountedByHand) {
  const auto lines = tables(5, 4, four_series(), "four");
  EXPECT_EQ(lines[0], "  SERIES IN FILE :    5");
  EXPECT_EQ(lines[1], "  SERIES PROCESSED :    4");
  const std::vector<std::pair<std::string, Fields>> expected = {
      {"  Levels", {"2", "50.00"}},
      {"  Logs", {"2", "50.00"}},
      {"  Regular Diff.", {"3", "75.00"}},
      {"  Seasonal Diff.", {"2", "50.00"}},
      {"  Stationary", {"1", "25.00"}},
      {"  Non Stationary", {"3", "75.00"}},
      {"  Purely Regular", {"2", "50.00"}},
      {"  Nz Too Small", {"0", ".00"}},
      {"  Airline Model (Default)", {"1", "25.00"}},
      {"  BD = 0", {"1", "0", "1", "2"}},
      {"  BD = 1", {"0", "2", "0", "2"}},
      {"  Total ", {"1", "2", "1", "4"}},
      {"  0 ", {"50.0", "50.0", "100.0", "50.0"}},
      {"  1 ", {"25.0", "50.0", ".0", "50.0"}},
      {"  2 ", {".0", ".0", ".0", ".0"}},
      {"  3 ", {"25.0", ".0", ".0", ".0"}},
      {"  Total > 0", {"50.0", "50.0", ".0", "50.0"}},
      {"  Average", {"1.0", ".5", ".0", ".5", "2.0"}},
      {"  % of series with", {"25.0", "25.0", ".0", "25.0", "50.0", "25.0", "25.0", "50.0"}},
      {"  average # per series", {".5", ".5", ".0", ".5", "1.0"}},
      {"  maximum # per series", {"2", "2", "0", "2", "2"}},
      {"  minimum # per series", {"0", "0", "0", "0", "0"}},
      {"  Length", {"81.0", "28.6", "120", "48"}},
      {"  # of ARMA", {"2.0", "1.2", "4", "1"}},
      {"  # of outliers", {"1.0", "1.0", "2", "0"}},
      // 24 less 2 parameters on average: 22 degrees of freedom. b fails its own 20-degree test.
      {"  Q ", {"26.5", "12.8", "45.0", "10.0", "40.30", "25.0", "75.0"}},
      {"  N ", {"3.5", "5.0", "12.00", ".0", "9.21", "25.0", "75.0"}},
      {"  SK ", {".5", "1.5", "3.0", "-1.0", "2.58", "25.0", "75.0"}},
      {"  Kur ", {".0", ".0", ".0", ".0", "2.58", ".0", "100.0"}},
      {"  QS ", {"9.21", "25.0", "75.0"}},
      {"  Q2 ", {"12.5", "21.7", "50.0", ".0", "43.00", "25.0", "75.0"}},
      {"  Runs ", {".0", ".0", ".0", ".0", "2.58", ".0", "100.0"}},
  };
  for (const auto& [prefix, values] : expected) {
    SCOPED_TRACE(prefix);
    EXPECT_EQ(fields(lines, prefix), values);
  }
}

}  // namespace

namespace {

using namespace virex;

// The histogram files of four monthly series, written below a temporary graph root.
class HistogramFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Output paths are lower-cased: the root has no capitals.
    root_ = std::filesystem::temp_directory_path() / ("virex_hist_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    set_output_roots(files_, (root_ / "output").string(), (root_ / "graph").string());
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::vector<std::string> file(const std::string& name) {
    std::ifstream in(root_ / "graph" / "hist" / name);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // The bin lines (percentage, position) after the `skip` lines of the head.
  static std::vector<std::pair<double, double>> bins(const std::vector<std::string>& lines,
                                                     std::size_t skip) {
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = skip; i < lines.size(); ++i) {
      std::istringstream in(lines[i]);
      double a = 0, b = 0;
      in >> a >> b;
      out.emplace_back(a, b);
    }
    return out;
  }

  std::filesystem::path root_;
  OutputFileTable files_;
};

TEST_F(HistogramFiles, BinsTailsAndScales) {
  std::vector<SeriesSummary> r(4, airline());
  const double q[] = {0.0, 1.5, 59.9, 60.0};
  const double sk[] = {-5.0, -4.1, 0.0, 4.1};
  const int nz[] = {30, 36, 479, 480};
  for (int i = 0; i < 4; ++i) {
    r[i].Q_value = q[i];
    r[i].SK_t = sk[i];
    r[i].NZ = nz[i];
  }
  write_histograms(files_, r);
  // Q: 24 - 2 degrees of freedom choose U = 60 and w = 1.5.
  const auto qv = file("qvalue.h");
  ASSERT_EQ(qv.size(), 8u + 41u);
  EXPECT_EQ(fields(qv, "")[0], "41");
  EXPECT_EQ(qv[3], "Residual Autocorrelation");
  EXPECT_EQ(qv[5], "Q-Stat.");
  EXPECT_EQ(qv[6], ">     60.000");
  EXPECT_EQ(qv[7], " 22");
  const auto qb = bins(qv, 8);
  const double share = 25.0 / 1.5;
  for (int k : {1, 2, 40, 41}) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(qb[k - 1].first, share, 1e-6);
    EXPECT_NEAR(qb[k - 1].second, 1.5 * k - 0.75, 1e-6);
  }
  EXPECT_EQ(qb[2].first, 0.0);
  // Skewness: below -4.1, the first bin from -4.1, the bin of 0 and 4.1 and above.
  const auto sv = file("skewn.h");
  ASSERT_EQ(sv.size(), 9u + 43u);
  EXPECT_EQ(sv[6], "% with SK > 4.1");
  EXPECT_EQ(sv[7], "% with SK < -4.1");
  const auto sb = bins(sv, 9);
  for (int k : {0, 1, 21, 42}) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(sb[k].first, 25.0 / 0.2, 1e-6);
    EXPECT_NEAR(sb[k].second, (k - 1) * 0.2 - 4.1, 1e-6);
  }
  // Lengths by years: 30 and 36 in the first bin, 39 years in bin 37, 40 years and more last.
  const auto lv = file("serlen.h");
  ASSERT_EQ(lv.size(), 8u + 39u);
  EXPECT_EQ(lv[6], ">   40 Years");
  const auto lb = bins(lv, 8);
  EXPECT_NEAR(lb[0].first, 50.0, 1e-6);
  EXPECT_NEAR(lb[36].first, 25.0, 1e-6);
  EXPECT_NEAR(lb[38].first, 25.0, 1e-6);
  EXPECT_EQ(lb[0].second, 3.0);
}

}  // namespace
