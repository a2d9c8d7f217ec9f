// The automatic procedure end to end and the unit-root restart of both drivers.
//
// The series of tests/data/outlier_airline.txt (an airline-type series of 180 months with an
// additive outlier at 45, a level shift at 95 and a transitory change at 140) with IDIF = 3,
// INIC = 3, IATIP = 1: an outlier search on the given model, the identification with the
// outliers in the model, a second search and estimation, the review that sends the procedure
// back once (IFAL = 0) or not (IFAL = 1), and the final model with its outliers. A random walk
// given the model (1,0,0) turns the AR root into a difference and estimates again, in the
// main driver and in the skipping driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/run_virex.h"
#include "model/model_fixture.h"

namespace {

using namespace virex::e2e;

std::vector<double> outlier_series() {
  const std::vector<std::vector<double>> blocks = virex::testing::outlier_airline_blocks();
  if (blocks.size() != 4 || blocks[3].size() != 180) {
    ADD_FAILURE() << "unexpected layout of outlier_airline.txt";
    return {};
  }
  return blocks[3];
}

std::vector<std::string> run_series(const std::string& title, const std::string& header,
                                    const std::vector<double>& values, const std::string& items,
                                    const std::string& report) {
  Workspace ws;
  ws.write("serie", series_text(title, header, values) + " $INPUT " + items + " $END\n");
  const RunResult r = ws.run();
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return ws.lines("output/" + report);
}

using Listed = std::set<std::pair<int, std::string>>;

// The outlier listing that begins at the first " OUTLIERS " line after line `from`.
Listed listing_after(const std::vector<std::string>& lines, int from) {
  Listed out;
  int i = from;
  while (i < static_cast<int>(lines.size()) && lines[i] != " OUTLIERS ") ++i;
  for (i += 2; i < static_cast<int>(lines.size()) && lines[i].size() >= 7; ++i)
    out.insert({std::stoi(lines[i].substr(0, 4)), lines[i].substr(5, 2)});
  return out;
}

// Index of the first line at or after `from` that contains `part`, -1 when there is none.
int find_from(const std::vector<std::string>& lines, int from, const std::string& part) {
  for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
    if (lines[i].find(part) != std::string::npos) return i;
  return -1;
}

bool contains_all(const Listed& listed, const Listed& wanted) {
  for (const auto& entry : wanted)
    if (listed.count(entry) == 0) return false;
  return true;
}

TEST(AutomaticProcedure, SearchIdentifySearchEstimateReviewAndReport) {
  const std::vector<double> y = outlier_series();
  // OUT = -1: the report keeps the detail of every stage.
  const std::string items = "OUT=-1, LAM=-1, IDIF=3, INIC=3, IATIP=1, NPRED=12";
  const auto once = run_series("AUTO TEST", "180 2005 1 12", y, items + ", IFAL=1", "auto.out");
  const auto twice = run_series("AUTO TEST", "180 2005 1 12", y, items, "auto.out");
  const Listed injected = {{45, "AO"}, {95, "LS"}, {140, "TC"}};

  // The order of the stages: an outlier search on the model of the run parameters, its
  // estimation, the identification of the differencing and ARMA orders with those outliers in
  // the model (the review sends the procedure back once), a second search, the estimation of
  // the identified model, and the final model with its outliers.
  const int first_search = find_line(twice, " OUTLIERS ");
  ASSERT_NE(first_search, -1);
  EXPECT_TRUE(contains_all(listing_after(twice, first_search), injected));
  const int first_fit = find_from(twice, first_search, "ARIMA MODEL ESTIMATION BEGINS");
  const int differencing = find_from(twice, first_fit, " DIFFERENCE ORDERS ARE ");
  const int second_search = find_from(twice, differencing, " OUTLIERS ");
  const int second_fit = find_from(twice, second_search, "ARIMA MODEL ESTIMATION BEGINS");
  const int final_model = find_from(twice, second_fit, " MODEL FINALLY CHOSEN:");
  EXPECT_NE(first_fit, -1);
  EXPECT_NE(differencing, -1);
  EXPECT_NE(second_search, -1);
  EXPECT_NE(second_fit, -1);
  ASSERT_NE(final_model, -1);
  EXPECT_EQ(count_lines_containing(twice, " DIFFERENCE ORDERS ARE "), 1);
  EXPECT_TRUE(contains_all(listing_after(twice, second_search), injected));
  EXPECT_TRUE(contains_all(listing_after(twice, final_model), injected));

  // IFAL = 1: the model of the run parameters with its outliers is accepted at the first
  // review, without identification.
  EXPECT_EQ(find_line_containing(once, " DIFFERENCE ORDERS ARE "), -1);
  EXPECT_EQ(count_lines_containing(once, "ARIMA MODEL ESTIMATION BEGINS"), 1);
  const int chosen = find_line(once, " MODEL FINALLY CHOSEN:");
  ASSERT_NE(chosen, -1);
  EXPECT_EQ(once[chosen + 2], "  (0,1,1)(0,1,1)");
  EXPECT_EQ(listing_after(once, chosen), injected);
  for (const auto* lines : {&once, &twice}) {
    const int origin = find_line_containing(*lines, " ORIGIN: ");
    ASSERT_NE(origin, -1);
    EXPECT_NE((*lines)[origin].find("NUMBER:  12"), std::string::npos);
  }
}

// With the full report of OUT = 0 the identification, the outlier searches, the estimations
// and the checks run without detailed output: after the banner the report holds only the lines
// of every report level until the final model, its outlier list, the final estimation report,
// the diagnostics and the forecasts. The same run with OUT = -1 shows the stages.
TEST(AutomaticProcedure, IdentificationLeavesNoDetailUntilTheFinalModel) {
  const std::vector<double> y = outlier_series();
  const std::string items = "LAM=-1, IDIF=3, INIC=3, IATIP=1, NPRED=12";
  const auto quiet = run_series("AUTO TEST", "180 2005 1 12", y, items, "auto.out");
  const auto detailed = run_series("AUTO TEST", "180 2005 1 12", y, "OUT=-1, " + items, "auto.out");
  const int banner = find_line(quiet, "  AUTOMATIC MODEL IDENTIFICATION BEGINS");
  const int chosen = find_line(quiet, " MODEL FINALLY CHOSEN:");
  ASSERT_NE(banner, -1);
  ASSERT_NE(chosen, -1);
  const std::vector<std::string> between(quiet.begin() + banner + 1, quiet.begin() + chosen);
  for (const char* detail :
       {" DIFFERENCE ORDERS ARE ", "ARIMA MODEL ESTIMATION BEGINS", " OUTLIERS ",
        "ESTIMATES OF REGRESSION PARAMETERS", "WHITE NOISE RESIDUALS", "DIFFERENCED SERIES",
        "  --- MODEL NUMBER ", "ITERATION, LAMBDA"}) {
    SCOPED_TRACE(detail);
    EXPECT_EQ(find_line_containing(between, detail), -1);
    EXPECT_NE(find_line_containing(detailed, detail), -1);
  }
  EXPECT_EQ(count_lines_containing(between, "VA CHANGED TO:"),
            count_lines_containing(detailed, "VA CHANGED TO:"));
  // After the final model: its outliers, one final estimation report, the forecasts.
  EXPECT_EQ(listing_after(quiet, chosen),
            listing_after(detailed, find_line(detailed, " MODEL FINALLY CHOSEN:")));
  EXPECT_EQ(count_lines_containing(quiet, "METHOD OF ESTIMATION:"), 1);
  EXPECT_NE(find_from(quiet, chosen, " ORIGIN: "), -1);
}

// A model without any regression column (no outlier above VA = 10, the mean dropped by the
// pretest): its residual lines have no concentrated columns, and in the quiet report they
// leave no heading without its table before the final model. The detailed report of OUT = -1
// keeps the heading with the residual table under it.
TEST(AutomaticProcedure, QuietReportWithoutRegressionLeavesNoResidualHeading) {
  const std::vector<double> y = virex::testing::airline_passengers();
  const std::string items = "LAM=0, IDIF=3, INIC=3, IATIP=1, VA=10, NPRED=0";
  const auto quiet = run_series("AIRLINE PASSENGERS", "144 1949 1 12", y, items, "airline.out");
  const auto detailed =
      run_series("AIRLINE PASSENGERS", "144 1949 1 12", y, "OUT=-1, " + items, "airline.out");
  const int banner = find_line(quiet, "  AUTOMATIC MODEL IDENTIFICATION BEGINS");
  const int chosen = find_line(quiet, " MODEL FINALLY CHOSEN:");
  ASSERT_NE(banner, -1);
  ASSERT_GT(chosen, banner);
  EXPECT_NE(find_from(quiet, chosen, " NO OUTLIERS DETECTED"), -1);
  for (int i = banner + 1; i < chosen; ++i) EXPECT_EQ(quiet[i], "") << "line " << i;
  const int heading = find_line(detailed, " WHITE NOISE RESIDUALS");
  ASSERT_NE(heading, -1);
  EXPECT_NE(find_line_containing(detailed, " NUMBER OF WHITE NOISE RESIDUALS  131"), -1);
  EXPECT_NE(find_from(detailed, heading, " YEAR        JAN"), -1);
}

// The pass counter of the model lines counts the passes through the differencing search: it
// starts at 0 when the procedure begins with an outlier search, and the review that sends the
// procedure back grows it only on its way to the differencing search (IDIF = 3), not on its way
// to the ARMA order search with given differences (IDIF = 2).
TEST(AutomaticProcedure, PassCounterCountsTheDifferencingSearches) {
  const std::vector<double> y = outlier_series();
  const struct {
    const char* items;
    const char* ipass;
  } cases[] = {
      {"IDIF=3", "IPASS=  1"},
      {"IDIF=2, D=1, BD=1", "IPASS=  0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    const auto lines =
        run_series("AUTO TEST", "180 2005 1 12", y,
                   std::string("OUT=-1, LAM=-1, INIC=3, IATIP=1, ") + c.items, "auto test.out");
    const int at = find_line_containing(lines, " IPASS=");
    ASSERT_NE(at, -1);
    EXPECT_NE(lines[at].find(c.ipass), std::string::npos) << lines[at];
  }
}

// A real monthly series, R's Seatbelts[, "kms"] (1969-1982) with March 1975 lowered by 10 %
// (13245.3), modelled automatically with VA = 2 (tests/data/seatbelts_review_cycle_serie). In
// state 1 the review brings back the saved airline model; its estimation prunes the seasonal MA
// (|t| 0.95, below TSIG), and the review brings it back again, which once went on for ever.
// The second time the saved model is kept: the two lines of the stop, one more estimation and
// the final model (0,1,1)(0,1,1) with its forecasts. Five estimations in all: the given model,
// the identified (0,1,1)(0,1,0), the saved model after the first revert, its pruned form, and
// the kept model. Each run is killed when it outlives its timeout or writes a file of 20 MB,
// so that a cycle fails this test alone.
TEST(AutomaticProcedure, ReviewThatWouldRevertForEverKeepsTheSavedModel) {
  const std::string serie =
      read_file(fs::path(VIREX_SOURCE_DIR) / "tests/data/seatbelts_review_cycle_serie");
  const std::vector<std::string> stop = {" MODEL REVIEW STOPPED: ", " SAVED MODEL KEPT."};
  for (const bool detailed : {false, true}) {
    SCOPED_TRACE(detailed ? "OUT=-1" : "default report");
    std::string input = serie;
    if (detailed) input.replace(input.find(" $INPUT "), 8, " $INPUT OUT=-1, ");
    Workspace ws;
    ws.limit_file_size(20u << 20);
    ws.write("serie", input);
    const RunResult r = ws.run({}, 30);
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto lines = ws.lines("output/seatbelt.out");
    const int stopped = find_block(lines, stop);
    ASSERT_NE(stopped, -1);
    EXPECT_EQ(count_lines_containing(lines, stop[0]), 1);
    const int chosen = find_from(lines, stopped, " MODEL FINALLY CHOSEN:");
    ASSERT_NE(chosen, -1);
    EXPECT_EQ(lines[chosen + 2], "  (0,1,1)(0,1,1)");
    EXPECT_EQ(count_lines_containing(lines, "METHOD OF ESTIMATION:"), detailed ? 5 : 1);
    const int origin = find_from(lines, chosen, " ORIGIN: ");
    ASSERT_NE(origin, -1);
    EXPECT_NE(lines[origin].find("NUMBER:  24"), std::string::npos) << lines[origin];
    if (!detailed) continue;
    const std::vector<std::string> before(lines.begin(), lines.begin() + stopped);
    const std::vector<std::string> after(lines.begin() + stopped, lines.begin() + chosen);
    EXPECT_EQ(count_lines_containing(before, "ARIMA MODEL ESTIMATION BEGINS"), 4);
    EXPECT_EQ(count_lines_containing(before, "PROB. > LJUNG-BOX STATISTIC: "), 2);
    EXPECT_EQ(count_lines_containing(after, "ARIMA MODEL ESTIMATION BEGINS"), 1);
    EXPECT_EQ(count_lines_containing(after, " MODEL CHANGED TO: "), 0);
  }
}

// y(t) = 0.999 y(t-1) + e(t) around 100, from a fixed generator.
std::vector<double> near_random_walk(int n) {
  unsigned s = 17;
  auto uniform = [&] {
    s = s * 1664525u + 1013904223u;
    return (static_cast<double>(s >> 8) + 0.5) / 16777216.0;
  };
  std::vector<double> y(n);
  double level = 0.0;
  for (int t = 0; t < n; ++t) {
    level = 0.999 * level +
            std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    y[t] = 100.0 + level;
  }
  return y;
}

// The model (1,0,0) with a mean on a near random walk: the AR coefficient runs to the unit
// circle, the root becomes a difference and the fit starts again on (0,1,0) with the 118
// residuals of the differenced series (one observation less, and one for the mean; 117 with a
// skipped observation; 119 without the mean). The report of the estimation that the change
// interrupted lists no parameter, since the changed model has none. With IROOT = 1 the root
// stays.
TEST(UnitRootDuringEstimation, BothDriversRestartOnTheDifferencedModel) {
  std::vector<double> y = near_random_walk(120);
  const std::string model = "P=1, D=0, Q=0, BP=0, BD=0, BQ=0, IDIF=0, INIC=0";
  std::vector<double> with_gap = y;
  with_gap[59] = -99999.0;
  struct Case {
    const std::vector<double>* values;
    const char* items;
    const char* residuals;
  };
  for (const Case& c :
       {Case{&y, ", IMEAN=1", " NUMBER OF WHITE NOISE RESIDUALS  118"},
        Case{&with_gap, ", IMEAN=1, INTERP=1", " NUMBER OF WHITE NOISE RESIDUALS  117"},
        Case{&y, ", IMEAN=0", " NUMBER OF WHITE NOISE RESIDUALS  119"}}) {
    SCOPED_TRACE(c.items);
    const auto lines = run_series("WALK", "120 2000 1 12", *c.values, model + c.items, "walk.out");
    const int change = find_line(lines, " UNIT ROOT IN REGULAR AR PART: ");
    ASSERT_NE(change, -1);
    ASSERT_LT(change + 5, static_cast<int>(lines.size()));
    EXPECT_EQ(lines[change + 1], " D CHANGED TO     1");
    EXPECT_EQ(lines[change + 2], " P CHANGED TO     0");
    // The interrupted estimation: its method, the table heading and no parameter line (nor a
    // correlation matrix) before the criteria.
    EXPECT_EQ(lines[change + 3].rfind(" METHOD OF ESTIMATION:", 0), 0u) << lines[change + 3];
    EXPECT_EQ(lines[change + 4].rfind(" PARAMETER", 0), 0u) << lines[change + 4];
    EXPECT_EQ(lines[change + 5].rfind("AIC", 0), 0u) << lines[change + 5];
    // The model after the change has no ARMA parameter: the regression is fitted on the
    // differenced series and reported, and no AR parameter appears again.
    const std::vector<std::string> after(lines.begin() + change, lines.end());
    EXPECT_EQ(find_line_containing(after, " AR1  1"), -1);
    EXPECT_EQ(find_line_containing(after, "CORRELATIONS OF THE ESTIMATES"), -1);
    EXPECT_NE(find_line_containing(after, c.residuals), -1);
  }
  const auto kept = run_series("WALK", "120 2000 1 12", y, model + ", IROOT=1", "walk.out");
  EXPECT_EQ(find_line(kept, " UNIT ROOT IN REGULAR AR PART: "), -1);
  EXPECT_NE(find_line_containing(kept, " AR1  1"), -1);
}

// A short monthly series whose ARMA search chooses (1,1,1)(0,1,1) without outlier detection:
// the comparison with the default model drops the insignificant theta_1, and the calendar and
// mean pretest on (1,1,0)(0,1,1) then reads phi_1 and THETA_1 of the identified model. The
// mean's t is 1.965 there (R's figure in tests/data/second_pretest_mean.txt; 0.655 when theta_1
// is read as THETA_1), so the mean joins the model and the final model keeps it.
TEST(AutomaticProcedure, PretestAfterADroppedCoefficientReadsTheShortenedModel) {
  Workspace ws;
  ws.write("serie", read_file(std::string(VIREX_SOURCE_DIR) + "/tests/data/second_pretest_serie"));
  const RunResult r = ws.run();
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = ws.lines("output/simq.out");
  const int changed = find_block(lines, {" MODEL CHANGED TO: ", " ( 1, 1, 0)", " ( 0, 1, 1)"});
  ASSERT_NE(changed, -1);
  EXPECT_NE(find_block(lines, {" MEAN IS SIGNIFICANT: ", " IMEAN CHANGED TO 1 "}), -1);
  const int chosen = find_line(lines, " MODEL FINALLY CHOSEN:");
  ASSERT_GT(chosen, changed);
  EXPECT_EQ(lines[chosen + 2], "  (1,1,0)(0,1,1)");
  EXPECT_EQ(lines[chosen + 4], " WITH MEAN");
}

}  // namespace

namespace batch {

// A series of tests/data/batch_real.txt (made by batch_real.R) as the lines of the input file.
struct RealSeries {
  std::string title;
  int n = 0, mq = 1;
  std::vector<std::string> lines;  // title, header and the observation lines
};

std::vector<RealSeries> real_series() {
  const std::vector<std::string> lines =
      split_lines(read_file(std::string(VIREX_SOURCE_DIR) + "/tests/data/batch_real.txt"));
  std::vector<RealSeries> out;
  for (std::size_t i = 0; i + 1 < lines.size();) {
    RealSeries s;
    s.title = lines[i].substr(0, lines[i].find(' '));
    std::istringstream header(lines[i + 1]);
    int year = 0, period = 0;
    header >> s.n >> year >> period >> s.mq;
    s.lines = {lines[i], lines[i + 1]};
    i += 2;
    for (int read = 0; read < s.n && i < lines.size(); ++i) {
      std::istringstream values(lines[i]);
      std::string v;
      while (values >> v) ++read;
      s.lines.push_back(lines[i]);
    }
    out.push_back(s);
  }
  return out;
}

// The report file of a title: its first eight characters, lower case.
std::string report_name(const std::string& title) {
  std::string name = title.substr(0, 8);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "output/" + name + ".out";
}

}  // namespace batch

// The 24 real series of the batch fixture in one run, every series with the parameters of the
// first: logs or levels, differencing, ARMA orders, outliers, trading day and Easter chosen
// automatically, 12 forecasts. Every series ends with a final model and its 12 forecasts.
TEST(AutomaticProcedure, BatchOfRealSeriesGetsFinalModelsAndForecasts) {
  const std::vector<batch::RealSeries> series = batch::real_series();
  ASSERT_GE(series.size(), 20u);
  std::string input;
  for (std::size_t k = 0; k < series.size(); ++k) {
    for (const std::string& l : series[k].lines) input += l + "\n";
    if (k == 0)
      input +=
          " $INPUT ITER=2, LAM=-1, IDIF=3, INIC=3, IATIP=1, ITRAD=-6, IEAST=-1, NPRED=12"
          " $END\n";
  }
  Workspace ws;
  ws.write("serie", input);
  const RunResult r = ws.run();
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const batch::RealSeries& s : series) {
    SCOPED_TRACE(s.title);
    const std::string report = batch::report_name(s.title);
    ASSERT_TRUE(ws.exists(report));
    const auto lines = ws.lines(report);
    const int chosen = find_line(lines, " MODEL FINALLY CHOSEN:");
    ASSERT_NE(chosen, -1);
    const std::string orders = lines[chosen + (s.mq > 1 ? 2 : 1)];
    EXPECT_EQ(orders.rfind("  (", 0), 0u) << orders;
    EXPECT_EQ(orders.size(), s.mq > 1 ? 16u : 9u) << orders;
    const int origin = find_line_containing(lines, " ORIGIN: ");
    ASSERT_NE(origin, -1);
    EXPECT_NE(lines[origin].find("NUMBER:  12"), std::string::npos) << lines[origin];
    // The origin is the last observation (a trailing zero is dropped from the series); rows
    // origin+1 .. origin+12 of the forecast table, each with its standard error.
    const int n = std::stoi(lines[origin].substr(lines[origin].find(':') + 1));
    EXPECT_GE(n, s.n - 1);
    for (int h = 1; h <= 12; ++h) {
      const std::string row = std::to_string(n + h);
      const int i = find_line_containing(lines, " " + row + "  ");
      ASSERT_NE(i, -1) << row;
      std::istringstream fields(lines[i]);
      double obs = 0, forecast = 0, se = 0;
      fields >> obs >> forecast >> se;
      EXPECT_TRUE(std::isfinite(forecast)) << lines[i];
      EXPECT_GT(se, 0.0) << lines[i];
    }
  }
}
