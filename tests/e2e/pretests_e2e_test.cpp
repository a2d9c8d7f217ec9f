// The pretests end to end: a monthly series built with known trading-day and Easter effects
// and the same series without them (tests/data/calendar_pretest.R, fixed seed), the log/level
// decision on series whose range decides it and on an additive series, and the RSA presets
// that ask for the tests on the airline totals and on a quarterly series (R's UKgas). The
// verdicts expected are those of R's numbers in tests/data/calendar_pretest.txt and
// tests/data/log_level_pretest.txt.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/keyed_numbers.h"
#include "e2e/run_virex.h"

namespace {

using namespace virex::e2e;

std::string data_file(const std::string& name) {
  return read_file(fs::path(VIREX_SOURCE_DIR) / "tests" / "data" / name);
}

// The numbers after `key` on its line of tests/data/calendar_pretest.txt.
std::vector<double> numbers_of(const std::string& key) {
  const auto numbers = virex::testing::keyed_numbers("calendar_pretest.txt");
  const auto it = numbers.find(key);
  if (it != numbers.end()) return it->second;
  ADD_FAILURE() << "no line " << key;
  return {};
}

// The observations of one case of tests/data/log_level_pretest.txt.
std::vector<double> case_values(const std::string& name) {
  std::istringstream in(data_file("log_level_pretest.txt"));
  bool in_case = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream ss(line);
    std::string key, value;
    ss >> key;
    if (key == "case") {
      ss >> value;
      in_case = value == name;
    } else if (key == "values" && in_case) {
      std::vector<double> v;
      for (double d; ss >> d;) v.push_back(d);
      return v;
    }
  }
  ADD_FAILURE() << "no case " << name;
  return {};
}

// The estimate of the first report line that starts with `prefix`.
double estimate_of(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) return std::stod(l.substr(prefix.size()));
  ADD_FAILURE() << "no line starting with '" << prefix << "'";
  return std::nan("");
}

// Index of `line` at or after `from`, -1 when absent.
int find_line_from(const std::vector<std::string>& lines, const std::string& line, int from) {
  for (std::size_t i = std::max(from, 0); i < lines.size(); ++i)
    if (lines[i] == line) return static_cast<int>(i);
  return -1;
}

const std::string kTradingKept = " TRADING DAY CORRECTION IS SIGNIFICANT. ";
const std::string kTradingRemoved = " TRADING DAY CORRECTION IS NOT SIGNIFICANT: ";
const std::string kEasterKept = " EASTER CORRECTION IS SIGNIFICANT. ";
const std::string kEasterRemoved = " EASTER CORRECTION IS NOT SIGNIFICANT: ";
const std::string kLogs = "Log-Level pretest : LOGS are Selected";
const std::string kLevels = "Log-Level pretest : LEVELS are Selected";
const std::string kTransformed = "TRANSFORMED SERIES (LOGARITHMS OF THE DATA) ";

// With ITRAD=-6, IEAST=-1 and LAM=-1 the series with clearly significant effects keeps both
// (logs selected after the calendar lines), and the final estimates of the airline model with
// the six trading-day and the Easter coefficients agree with R's arima on the same regressors;
// the same series without the effects loses both, with their lines, and is estimated without
// calendar coefficients.
TEST(Pretests, KnownCalendarEffectsStayAndAbsentOnesLeave) {
  const std::vector<double> coef = numbers_of("final_coef");
  const std::vector<double> se = numbers_of("final_se");
  ASSERT_EQ(coef.size(), 9u);
  {
    Workspace ws;
    ws.write("serie", data_file("calendar_effects_serie"));
    const RunResult r = ws.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = ws.lines("output/calendar.out");
    const int trading = find_line(lines, kTradingKept);
    ASSERT_NE(trading, -1);
    EXPECT_EQ(lines[trading - 1], "");
    EXPECT_EQ(find_line_from(lines, kEasterKept, trading), trading + 2);
    const int logs = find_line_from(lines, kLogs, trading);
    ASSERT_NE(logs, -1);
    EXPECT_EQ(find_line_from(lines, kTransformed, logs), logs + 2);
    EXPECT_EQ(find_line_containing(lines, "NOT SIGNIFICANT"), -1);
    EXPECT_NEAR(estimate_of(lines, " MA1  1"), coef[0], 0.1 * se[0]);
    EXPECT_NEAR(estimate_of(lines, " MA2  1"), coef[1], 0.1 * se[1]);
    for (int k = 1; k <= 6; ++k)
      EXPECT_NEAR(estimate_of(lines, " TRAD " + std::to_string(k)), coef[1 + k], 0.1 * se[1 + k])
          << "TRAD " << k;
    EXPECT_NEAR(estimate_of(lines, " EAST 1"), coef[8], 0.1 * se[8]);
  }
  {
    Workspace ws;
    ws.write("serie", data_file("calendar_none_serie"));
    const RunResult r = ws.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = ws.lines("output/no.out");
    const int trading = find_line(lines, kTradingRemoved);
    ASSERT_NE(trading, -1);
    EXPECT_EQ(lines[trading + 1], " ITRAD CHANGED TO 0 ");
    EXPECT_EQ(lines[trading + 3], kEasterRemoved);
    EXPECT_EQ(lines[trading + 4], " IEAST CHANGED TO 0 ");
    EXPECT_NE(find_line_from(lines, kLogs, trading), -1);
    EXPECT_EQ(find_line_containing(lines, " TRAD "), -1);
    EXPECT_EQ(find_line_containing(lines, " EAST "), -1);
    EXPECT_NE(find_line_containing(lines, " MA1  1"), -1);
  }
}

// The log/level decision end to end: the range of the values decides alone for a value above
// 99999 (the prescreen: logs, the transformed table, the model on the logs) and a value of 0.15
// (levels); a value of -3 is met by the parameter rules before the driver, which take levels;
// the additive series of R takes levels after the comparison, without a transformed table.
TEST(Pretests, LogLevelDecisionEndToEnd) {
  const std::vector<double> airline = case_values("airline");
  const struct {
    const char* what;
    std::vector<double> values;
    std::vector<std::string> lines;  // in this order
    bool logs;
  } cases[] = {
      {"above 99999",
       [&] {
         auto y = airline;
         y[59] = 123456.0;
         return y;
       }(),
       {kLogs, kTransformed},
       true},
      {"0.15",
       [&] {
         auto y = airline;
         y[59] = 0.15;
         return y;
       }(),
       {"    LAM CHANGED TO 1: SERIES HAS VALUES CLOSE TO 0", kLevels},
       false},
      {"-3",
       [&] {
         auto y = airline;
         y[59] = -3.0;
         return y;
       }(),
       {kLevels},
       false},
      {"additive", case_values("additive"), {kLevels}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws;
    ws.write("serie",
             series_text("PRETEST SERIES", "144 1990 1 12", c.values) + " $INPUT LAM=-1 $END\n");
    const RunResult r = ws.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = ws.lines("output/pretest.out");
    int at = 0;
    for (const std::string& line : c.lines) {
      at = find_line_from(lines, line, at);
      EXPECT_NE(at, -1) << line;
    }
    EXPECT_EQ(count_lines_containing(lines, "Log-Level pretest"), 1);
    EXPECT_EQ(find_line(lines, kTransformed) != -1, c.logs);
    EXPECT_EQ(find_line_containing(lines, "DIFFERENCED TRANSFORMED SERIES") != -1, c.logs);
  }
}

// The RSA presets that ask for the tests, on the airline totals and on R's quarterly UKgas.
// Each tested effect gets one verdict line before the identification, the one R's t values of
// the pretest call for (tests/data/calendar_pretest.txt: airline, one trading-day variable
// t = -3.54, Easter 1.88, mean -0.21; six variables none above 1.96, Easter 1.93; UKgas, one
// variable -0.12, Easter -1.63, mean 0.59; six variables one above 1.96 (-2.03), Easter -1.17).
// With automatic identification (RSA 4 and 6) the mean that failed is gone and the final model
// names the effects that stayed.
TEST(Pretests, RsaPresetsRunOnMonthlyAndQuarterlySeries) {
  const auto t_of = [](const char* key) { return numbers_of(key); };
  // The verdicts asked of VIREX follow from R's t values: guard them against a changed file.
  ASSERT_GE(std::fabs(t_of("airline_td1_t")[1]), 1.96);
  ASSERT_LT(std::fabs(t_of("airline_td1_t")[2]), 1.96);
  ASSERT_LT(std::fabs(t_of("airline_td6_t")[7]), 1.96);
  ASSERT_LT(std::fabs(t_of("ukgas_td1_t")[1]), 1.96);
  ASSERT_LT(std::fabs(t_of("ukgas_td6_t")[7]), 1.96);
  const std::string airline =
      series_text("AIRLINE PASSENGERS", "144 1949 1 12", case_values("airline"));
  const std::string gas = series_text("UKGAS QUARTERLY", "108 1960 1 4", case_values("ukgas"));
  const struct {
    const char* what;
    std::string input;
    const char* report;
    bool trading, easter;  // verdicts of the pretest
    bool automatic;        // INIC = IDIF = 3: the mean is tested and the final model written
  } cases[] = {
      {"airline RSA=2", airline + " $INPUT RSA=2 $END\n", "output/airline.out", true, false, false},
      {"airline RSA=4", airline + " $INPUT RSA=4 $END\n", "output/airline.out", true, false, true},
      {"airline RSA=6", airline + " $INPUT RSA=6 $END\n", "output/airline.out", false, false, true},
      {"UKgas RSA=4", gas + " $INPUT RSA=4 $END\n", "output/ukgas.out", false, false, true},
      {"UKgas RSA=8", gas + " $INPUT RSA=8 $END\n", "output/ukgas.out", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws;
    ws.write("serie", c.input);
    const RunResult r = ws.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = ws.lines(c.report);
    EXPECT_EQ(count_lines_containing(lines, "TRADING DAY CORRECTION IS"), 1);
    EXPECT_EQ(count_lines_containing(lines, "EASTER CORRECTION IS"), 1);
    const int trading = find_line(lines, c.trading ? kTradingKept : kTradingRemoved);
    const int easter = find_line(lines, c.easter ? kEasterKept : kEasterRemoved);
    ASSERT_NE(trading, -1);
    ASSERT_NE(easter, -1);
    const int logs = find_line_from(lines, kLogs, easter);
    EXPECT_NE(logs, -1);
    if (c.automatic) {
      // IDIF = 3, IATIP = 1: the mean, not significant in R's pretest, leaves before the
      // identification.
      EXPECT_EQ(find_line_from(lines, " MEAN IS NOT SIGNIFICANT: ", easter), easter + 3);
      EXPECT_NE(find_line(lines, " WITHOUT MEAN"), -1);
      EXPECT_NE(find_line(lines, c.trading ? " WITH TRADING DAY CORRECTION"
                                           : " WITHOUT TRADING DAY CORRECTION"),
                -1);
      EXPECT_NE(find_line(lines, " WITHOUT EASTER CORRECTION"), -1);
    }
    if (c.automatic) {
      // The report stays without detail from the identification to the final model: no
      // regression table, the final model names the effects.
      EXPECT_EQ(find_line_containing(lines, "ESTIMATES OF REGRESSION PARAMETERS"), -1);
    } else {
      EXPECT_EQ(find_line_containing(lines, " TRAD ") != -1, c.trading);
      EXPECT_EQ(find_line_containing(lines, " EAST ") != -1, false);
    }
  }
  // The quarterly series asked for RSA=8 is told that it gets RSA=6.
  Workspace ws;
  ws.write("serie", gas + " $INPUT RSA=8 $END\n");
  ASSERT_EQ(ws.run().exit_code, 0);
  EXPECT_NE(find_line(ws.lines("output/ukgas.out"), "  RSA is changed to 6."), -1);
}

}  // namespace
