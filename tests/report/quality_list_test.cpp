// The quality-control list on crafted test records: the thresholds chosen by SENS, the least
// difference MINABS, the two header variants, the exception and memory lists and the summary.
#include "report/quality_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixed_text.h"
#include "report/modelling_results.h"
#include "report/unit_capture.h"

namespace {

using namespace virex;
using virex::testing::UnitCapture;

// The test value is stored as given and not derived from the other numbers, so a case can pair any
// t with any difference. The date code holds the month before a four-digit year: 122005 is listed
// as 12-2005.
SeriesListEntry release(const std::string& title, double t, double observed = 110.0,
                        double forecast = 100.0, double se = 0.02) {
  SeriesListEntry e;
  e.title = title;
  e.title.resize(kTitleLen, ' ');
  e.result = t;
  e.end_date_code = 122005;
  e.observed = observed;
  e.forecast = forecast;
  e.standard_error = se;
  return e;
}

// K1 and K2 only count when SENS has no preset, so most callers can leave the defaults alone.
RunParameters params(int sens, double minabs = 0.0, double k1 = 4.0, double k2 = 5.0) {
  RunParameters p;
  p.SENS = sens;
  p.MINABS = minabs;
  p.K1 = k1;
  p.K2 = k2;
  return p;
}

// Each row goes through quality_thresholds and judge_release without writing a list. The rows lie
// on both sides of each limit, and negative t values show that only the size counts: with SENS 0,
// 2.9 passes, 3.0 and 4.0 are possible errors, and -4.5 is a likely one.
TEST(QualityList, VerdictsBySensitivityAndLeastDifference) {
  struct Case {
    int sens;
    double minabs, k1, k2, t, diff;
    ReleaseVerdict verdict;
  };
  const Case cases[] = {
      {0, 0, 4, 5, 3.5, 10, ReleaseVerdict::Possible},
      {0, 0, 4, 5, -4.5, 10, ReleaseVerdict::Likely},
      {0, 0, 4, 5, 2.9, 10, ReleaseVerdict::Passed},
      {0, 0, 4, 5, 3.0, 10, ReleaseVerdict::Possible},  // from T1 on
      {0, 0, 4, 5, 4.0, 10, ReleaseVerdict::Possible},  // above T2 only is very suspicious
      {1, 0, 9, 9, 4.5, 10, ReleaseVerdict::Possible},  // presets replace K1, K2
      {1, 0, 9, 9, 5.5, 10, ReleaseVerdict::Likely},
      {2, 0, 1, 1, 5.5, 10, ReleaseVerdict::Possible},
      {2, 0, 1, 1, -6.5, 10, ReleaseVerdict::Likely},
      {3, 0, 2.0, 2.5, 2.2, 10, ReleaseVerdict::Possible},  // other SENS: K1 and K2
      {3, 0, 2.0, 2.5, -2.6, 10, ReleaseVerdict::Likely},
      {1, 10, 4, 5, 8.0, 5, ReleaseVerdict::Passed},    // |d| below MINABS
      {1, 10, 4, 5, 8.0, -10, ReleaseVerdict::Likely},  // |d| reaches MINABS
      // The marks, up to 1e-8 above them and anywhere below; a value a thousandth above a
      // mark (the same single-precision number) is not that mark: above the exception mark it
      // is still below the memory mark, above the memory mark it is a test value.
      {1, 0, 4, 5, LIST_FAILED, 10, ReleaseVerdict::Exception},
      {1, 0, 4, 5, LIST_FAILED + 5e-9, 10, ReleaseVerdict::Exception},
      {1, 0, 4, 5, -1e6, 10, ReleaseVerdict::Exception},
      {1, 0, 4, 5, LIST_FAILED + 1e-3, 10, ReleaseVerdict::Memory},
      {1, 0, 4, 5, LIST_SKIPPED, 10, ReleaseVerdict::Memory},
      {1, 0, 4, 5, LIST_SKIPPED + 5e-9, 10, ReleaseVerdict::Memory},
      {1, 0, 4, 5, LIST_SKIPPED + 1e-3, 10, ReleaseVerdict::Likely},
      {1, 0, 4, 5, -88888.8, 10, ReleaseVerdict::Likely},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "SENS " << c.sens << " t " << c.t);
    const RunParameters p = params(c.sens, c.minabs, c.k1, c.k2);
    // With the forecast fixed at 100, the observed value carries the difference: diff -10 gives 90
    // against 100, which reaches a MINABS of 10 although it is negative.
    const SeriesListEntry e = release("S", c.t, 100.0 + c.diff, 100.0);
    EXPECT_EQ(judge_release(e, quality_thresholds(p.SENS, p.K1, p.K2), p.MINABS), c.verdict);
  }
}

// Captures what the writer puts on unit 93; the unit given to UnitCapture and to
// write_quality_list must be the same. Each test passes its own capture name.
std::vector<std::string> list_lines(const std::vector<SeriesListEntry>& entries,
                                    const RunParameters& p, const std::string& name) {
  UnitCapture out(93, name);
  write_quality_list(entries, p, 93);
  return out.lines();
}

// Builds the closing block, with its leading blank line, from the four counts. Series that passed
// are not counted but left over: 5 tested with one in each of the other groups leaves 5 - 1 - 1 -
// 1 - 1 = 1.
std::vector<std::string> summary_block(int n, int possible, int likely, int exc, int mem) {
  const auto line = [](int v, const std::string& text) {
    return "  " + fio::format("(I4)", v) + " " + text;
  };
  return {"",
          "  Summary Statistics",
          line(n, "Series were tested."),
          line(possible, "Releases were suspicious (possibly wrong)."),
          line(likely, "Releases were very suspicious (likely wrong)."),
          line(exc, "Series produced a Run-Time EXCEPTION."),
          line(mem, "Series did not match PROBEX memory constraints."),
          line(n - possible - likely - exc - mem, "Series passed the plausibility tests.")};
}

// One entry of each verdict, so every section appears once and in its fixed order. The passing
// series shows up in the summary count only.
TEST(QualityList, ListedReleasesUnderOneHeader) {
  const std::vector<SeriesListEntry> entries = {
      release("PASSES", 1.0),
      release("SERIES A", 4.5, 1234.5, 1200.0),
      release("SERIES B", 6.0),
      release("BROKE DOWN", LIST_FAILED),
      release("TOO MANY MISSING", LIST_SKIPPED),
  };
  const auto lines = list_lines(entries, params(1), "listed");
  // Titles are listed with 32 characters: "SERIES A" has 8 and needs 24 blanks, "BROKE DOWN" has
  // 10 and needs 22. The numbers trade decimals for size, as in 1234.500 and 34.50000, and
  // .0200000 has no leading zero. Only the exception heading is followed by a blank line.
  const std::string pad(24, ' ');
  std::vector<std::string> expected = {
      "",
      "      SERIES TITLE                 date   New Value  Forecast   Diff.    StdDev    T-Value"
      "   Results",
      "SERIES A" + pad + "  12-2005  1234.500  1200.000  34.50000  .0200000  4.500000  Possible",
      "SERIES B" + pad + "  12-2005  110.0000  100.0000  10.00000  .0200000  6.000000  Likely",
      "",
      "  Series produced a Run-Time EXCEPTION :",
      "",
      "      SERIES TITLE",
      "BROKE DOWN" + std::string(22, ' '),
      "",
      "  Series did not match PROBEX memory constraints (Too Many M.O.):",
      "      SERIES TITLE",
      "TOO MANY MISSING" + std::string(16, ' '),
  };
  const auto summary = summary_block(5, 1, 1, 1, 1);
  expected.insert(expected.end(), summary.begin(), summary.end());
  EXPECT_EQ(lines, expected);
}

// The first listed release picks the header. Here 7.0 is a likely error and gives "Date", where a
// possible one first gives "date"; the second release, of the other kind, must not bring a header
// of its own.
TEST(QualityList, HeaderReadsDateWhenTheFirstListedIsVerySuspicious) {
  const auto lines = list_lines({release("A", 7.0), release("B", 4.2)}, params(1), "header_date");
  // Stops the test before lines[1] to lines[3] are read from a list that is too short.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_NE(lines[1].find("SERIES TITLE                 Date"), std::string::npos);
  EXPECT_EQ(lines[2].substr(lines[2].size() - 6), "Likely");
  EXPECT_EQ(lines[3].substr(lines[3].size() - 8), "Possible");
  int headers = 0;
  for (const std::string& l : lines) headers += l.find("SERIES TITLE ") != std::string::npos;
  EXPECT_EQ(headers, 1);
}

TEST(QualityList, NothingSuspiciousWritesOnlyTheSummary) {
  // -3.9 lies close below the lower limit of SENS 1 in size and still passes, so neither the
  // column header nor the two other headings may appear.
  const auto lines = list_lines({release("A", 0.5), release("B", -3.9)}, params(1), "none");
  EXPECT_EQ(lines, summary_block(2, 0, 0, 0, 0));
}

// A count beyond four digits widens its field; the counts that fit keep it.
TEST(QualityList, CountsOfALargeBatchAreWrittenWhole) {
  std::vector<SeriesListEntry> entries(10002, release("PASSES", 0.5));
  entries[9000] = release("BROKE DOWN", LIST_FAILED);
  const auto lines = list_lines(entries, params(1), "large");
  ASSERT_GE(lines.size(), 6u);
  const std::vector<std::string> summary(lines.end() - 6, lines.end());
  EXPECT_EQ(summary, (std::vector<std::string>{
                         "  10002 Series were tested.",
                         "     0 Releases were suspicious (possibly wrong).",
                         "     0 Releases were very suspicious (likely wrong).",
                         "     1 Series produced a Run-Time EXCEPTION.",
                         "     0 Series did not match PROBEX memory constraints.",
                         "  10001 Series passed the plausibility tests.",
                     }));
}

TEST(QualityList, AnExceptionIsListedOnlyUnderItsHeading) {
  // Observed and forecast differ by a million, yet the mark in the result decides: no release line
  // is written and neither suspicious count rises.
  const auto lines = list_lines({release("A", LIST_FAILED, 1e6, 0.0)}, params(0), "exception");
  std::vector<std::string> expected = {"", "  Series produced a Run-Time EXCEPTION :", "",
                                       "      SERIES TITLE", "A" + std::string(31, ' ')};
  const auto summary = summary_block(1, 0, 0, 1, 0);
  expected.insert(expected.end(), summary.begin(), summary.end());
  EXPECT_EQ(lines, expected);
}

}  // namespace

namespace {

using namespace virex;
using virex::testing::UnitCapture;

// Four observations from November 1990 with a mean, one user regressor and an additive outlier
// at the second observation, all concentrated.
struct ComponentFixture {
  std::unique_ptr<Pass> pass = std::make_unique<Pass>();
  std::shared_ptr<ModellingResults> work = std::make_shared<ModellingResults>();

  explicit ComponentFixture(bool logs) {
    Pass& p = *pass;
    p.series.title = fixed_width("COMPONENTS", kTitleLen);
    p.series.NZ = 4;
    p.series.start_year = 1990;
    p.series.start_period = 11;
    p.params.MQ = 12;
    p.params.LAM = logs ? 0 : 1;
    const double y[] = {10, 20, 30, 40};
    // The series is stored as the model sees it, so for LAM 0 the logs are taken here and the
    // table has to undo them. Series and regressors are indexed from 1.
    for (int t = 1; t <= 4; ++t) p.series.values[t] = logs ? std::log(y[t - 1]) : y[t - 1];
    RegressionSet& reg = p.regression;
    reg.n_mean = 1;
    reg.n_user = 1;
    reg.n_outlier = 1;
    // NREG has to take in the three counts before NCONC copies it, otherwise the regressors would
    // not all be concentrated.
    reg.update_count();
    reg.NCONC = reg.NREG;
    for (int t = 1; t <= 4; ++t) {
      // The columns follow the order mean, user regressor, outlier, and the coefficients below use
      // the same numbers. Column 2 is t itself, so its effect grows with each row; column 3 is 1
      // at t = 2 only and must match the position given to outliers.append.
      reg.at(t, 1) = 1.0;
      reg.at(t, 2) = t;
      reg.at(t, 3) = t == 2 ? 1.0 : 0.0;
    }
    reg.coef[1] = logs ? 0.1 : 2.0;
    reg.coef[2] = logs ? 0.01 : 0.5;
    reg.coef[3] = logs ? 0.2 : 5.0;
    p.outliers.append(2, OutlierType::AO);
  }

  // Adds a trading-day and an Easter column before the outlier, and a second user regressor,
  // so that every effect column of the table is in the model.
  void add_calendar_and_second_regressor(bool logs) {
    RegressionSet& reg = pass->regression;
    reg.n_user = 2;
    reg.n_trading = 1;
    reg.n_easter = 1;
    reg.update_count();
    reg.NCONC = reg.NREG;
    const double scale = logs ? 0.01 : 1.0;
    for (int t = 1; t <= 4; ++t) {
      reg.at(t, 1) = 1.0;
      reg.at(t, 2) = t;
      reg.at(t, 3) = t % 2 == 0 ? 1.0 : -1.0;  // second user regressor
      reg.at(t, 4) = t - 2.5;                  // trading day
      reg.at(t, 5) = t == 3 ? 0.6 : 0.0;       // Easter
      reg.at(t, 6) = t == 2 ? 1.0 : 0.0;       // AO at t = 2
    }
    const double b[] = {0.0, 10.0, 0.5, -1.5, 0.8, 4.0, 5.0};
    for (int j = 1; j <= 6; ++j) reg.coef[j] = b[j] * scale;
  }

  std::vector<std::string> table(const std::string& name) {
    UnitCapture out(95, name);
    write_component_table(*pass, *work, 95);
    return out.lines();
  }
};

// The 7-character date is cut off first, because "11-1990" would be read as the two numbers 11 and
// -1990. Reading stops at the first field that is not a number, so callers check the count before
// using the values.
std::vector<double> values_of(const std::string& row) {
  std::istringstream in(row.substr(7));
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

TEST(ComponentTable, LevelsHeaderDatesAndEffects) {
  ComponentFixture f(false);
  const auto lines = f.table("levels");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "COMPONENTS");
  const std::string s20(20, ' '), s22(22, ' ');
  EXPECT_EQ(lines[1], "  DATE" + s20 + "Xorig" + s20 + "Xint" + s20 + "Xlin" + s20 + "Mean" + s22 +
                          "TD" + s22 + "EE" + s22 + "AO" + s20 + "Reg1");
  // Every name ends where its 24-character value field ends.
  EXPECT_EQ(lines[1].size(), 7u + 8u * 24u);
  const std::vector<std::string> dates = {"11-1990", "12-1990", " 1-1991", " 2-1991"};
  // Xorig, Xint, Xlin, Mean, TD, EE, AO, Reg1: the linearised series loses every regression
  // effect, the mean of 2 among them, 0.5 t and 5 at t = 2.
  const std::vector<std::vector<double>> expected = {{10, 10, 7.5, 2, 0, 0, 0, 0.5},
                                                     {20, 20, 12, 2, 0, 0, 5, 1},
                                                     {30, 30, 26.5, 2, 0, 0, 0, 1.5},
                                                     {40, 40, 36, 2, 0, 0, 0, 2}};
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(lines[2 + t].substr(0, 7), dates[t]);
    EXPECT_EQ(lines[2 + t].size(), 7u + 8u * 24u);
    const auto v = values_of(lines[2 + t]);
    ASSERT_EQ(v.size(), 8u);
    for (int c = 0; c < 8; ++c) EXPECT_NEAR(v[c], expected[t][c], 1e-9);
  }
}

TEST(ComponentTable, LogsAreWrittenAsFactorsAndRescalingIsNamed) {
  ComponentFixture f(true);
  f.pass->series.scale_exponent = 1;
  const auto lines = f.table("logs");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "COMPONENTS  (Series in input file has been multiplied by 10**  3)");
  const double y[] = {10, 20, 30, 40};
  for (int t = 1; t <= 4; ++t) {
    SCOPED_TRACE(t);
    const auto v = values_of(lines[1 + t]);
    ASSERT_EQ(v.size(), 8u);
    const double effects = 0.1 + 0.01 * t + (t == 2 ? 0.2 : 0.0);
    EXPECT_NEAR(v[0], y[t - 1], 1e-7);
    EXPECT_NEAR(v[2], y[t - 1] * std::exp(-effects), 1e-7);
    EXPECT_NEAR(v[3], std::exp(0.1), 1e-8);
    // Trading day and Easter are not in the model: 100 for a model in logs.
    EXPECT_EQ(v[4], 100.0);
    EXPECT_EQ(v[5], 100.0);
    EXPECT_NEAR(v[6], t == 2 ? std::exp(0.2) : 1.0, 1e-8);
    EXPECT_NEAR(v[7], std::exp(0.01 * t), 1e-8);
  }
}

// Xlin is the series less all its regression effects: the effect columns add back to the
// interpolated series (here the series itself), as a sum in levels and as a product of factors
// in logs.
TEST(ComponentTable, EffectColumnsAddBackToTheSeries) {
  for (const bool logs : {false, true}) {
    SCOPED_TRACE(logs ? "logs" : "levels");
    ComponentFixture f(logs);
    f.add_calendar_and_second_regressor(logs);
    const auto lines = f.table(logs ? "add_logs" : "add_levels");
    ASSERT_EQ(lines.size(), 6u);
    const double y[] = {10, 20, 30, 40};
    for (int t = 1; t <= 4; ++t) {
      SCOPED_TRACE(t);
      // Xorig, Xint, Xlin, Mean, TD, EE, AO, Reg1, Reg2.
      const auto v = values_of(lines[1 + t]);
      ASSERT_EQ(v.size(), 9u);
      EXPECT_NEAR(v[0], y[t - 1], 1e-6);
      EXPECT_NEAR(v[1], v[0], 1e-6);
      double together = v[2];
      for (std::size_t c = 3; c < v.size(); ++c)
        together = logs ? together * v[c] : together + v[c];
      EXPECT_NEAR(together, v[1], 1e-6);
    }
  }
}

}  // namespace
