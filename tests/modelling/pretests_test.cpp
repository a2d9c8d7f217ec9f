// The log/level, calendar and mean pretests against independent numbers: R's exact maximum
// likelihood of the default model on four series (tests/data/log_level_pretest.R) and R's
// generalised least squares of the calendar refit on a series with known trading-day and Easter
// effects (tests/data/calendar_pretest.R); the decision rules on crafted t values.
#include "modelling/pretests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/keyed_numbers.h"
#include "model/calendar.h"
#include "model/regression_columns.h"
#include "model/report_capture.h"
#include "modelling/regression_effects.h"

namespace virex {
namespace {

std::string data_path(const std::string& name) {
  return std::string(VIREX_SOURCE_DIR) + "/tests/data/" + name;
}

// A series of tests/data/log_level_pretest.txt with R's numbers.
struct LogLevelCase {
  std::string name;
  int mq = 12, year = 0, period = 1;
  double F_levels = 0, F_logs = 0, geometric_mean = 0, threshold = 0;
  std::vector<double> values;
};

std::map<std::string, LogLevelCase> log_level_cases() {
  std::ifstream in(data_path("log_level_pretest.txt"));
  std::map<std::string, LogLevelCase> cases;
  LogLevelCase* c = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string key;
    ss >> key;
    if (key == "case") {
      std::string name;
      int n = 0;
      ss >> name;
      c = &cases[name];
      c->name = name;
      ss >> c->mq >> c->year >> c->period >> n;
    } else if (c == nullptr) {
      continue;
    } else if (key == "F_levels") {
      ss >> c->F_levels;
    } else if (key == "F_logs") {
      ss >> c->F_logs;
    } else if (key == "geometric_mean") {
      ss >> c->geometric_mean;
    } else if (key == "threshold") {
      ss >> c->threshold;
    } else if (key == "values") {
      for (double v; ss >> v;) c->values.push_back(v);
    }
  }
  return cases;
}

// R's numbers of tests/data/calendar_pretest.txt by their key.
std::map<std::string, std::vector<double>> calendar_numbers() {
  return testing::keyed_numbers("calendar_pretest.txt");
}

// The observations of a VIREX input file of one series (title, header, values, namelist).
std::vector<double> series_file_values(const std::string& name) {
  std::ifstream in(data_path(name));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  std::vector<double> v;
  while (std::getline(in, line) && line.find("$INPUT") == std::string::npos) {
    std::istringstream ss(line);
    for (double d; ss >> d;) v.push_back(d);
  }
  return v;
}

// A pass as the main driver hands it to the pretests: the series, the airline model of the
// default parameters ((0,1,1) for MQ = 1) with a mean, LAM = -1, the likelihood data loaded.
struct PretestSetup {
  std::unique_ptr<Pass> pass = std::make_unique<Pass>();
  std::unique_ptr<ModellingWork> work = std::make_unique<ModellingWork>();

  PretestSetup(const std::vector<double>& y, int mq, int year, int period) {
    Pass& p = *pass;
    p.reset();
    p.params = RunParameters{};
    p.params.MQ = mq;
    p.params.LAM = -1;
    if (mq == 1) p.params.BD = p.params.BQ = 0;
    SeriesRecord& s = p.series;
    s.NZ = s.as_read_nz = static_cast<int>(y.size());
    s.start_year = year;
    s.start_period = period;
    s.frequency = mq;
    for (int t = 1; t <= s.NZ; ++t) s.values[t] = s.as_read[t] = y[t - 1];
    ArimaSpec& m = p.arima;
    m.MQ = mq;
    m.P = p.params.P;
    m.BP = p.params.BP;
    m.Q = p.params.Q;
    m.BQ = p.params.BQ;
    m.D = p.params.D;
    m.BD = p.params.BD;
    m.IMEAN = p.params.IMEAN;
    m.LAM = p.params.LAM;
    p.regression.n_mean = 1;
    p.regression.update_count();
    load();
  }

  // Trading-day columns (ITRAD given as -itrad) and the Easter column (IEAST given as -1).
  void add_calendar(int itrad, bool easter) {
    Pass& p = *pass;
    if (itrad > 0) {
      p.params.ITRAD = itrad;
      p.rules.trading_day_test = itrad;
      build_calendar_regressors(p);
    }
    if (easter) {
      p.params.IEAST = 1;
      p.rules.easter_test = 1;
      build_easter_regressor(p);
    }
    load();
  }

  // The model, the mean column and the series of the likelihood for the current orders.
  void load() {
    Pass& p = *pass;
    recompute_degrees(p.arima, p.params.IFILT);
    build_differencing(p.arima);
    rebuild_mean_column(p.arima, p.series.NZ, p.regression);
    p.regression.NCONC = p.regression.NREG;
    SeriesData& d = work->data;
    d = SeriesData{};
    d.NZ = p.series.NZ;
    for (int t = 1; t <= d.NZ; ++t) d.y[t] = p.series.values[t];
    d.NW = d.NZ - p.arima.DFULL;
    work->options = LikelihoodOptions{};
    work->options.out = p.rules.internal_out;
  }

  PretestOutcome run(PretestCall call = PretestCall::BeforeIdentification) {
    return pretest_calendar_and_log(*pass, *work, call);
  }
};

bool has_line(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

// ---- log/level --------------------------------------------------------------------------

// The decision on the four series of R at the default FCT, with both objectives against R's:
// the airline totals (multiplicative seasonality) and UKgas take logs, the additive series and
// the annual Nile flows levels. The Nile fit is the (0,1,1) model with a mean, which only a
// comparison model without seasonal terms matches. The UKgas levels fit of R ends on the
// invertibility boundary (theta = -1), where no admissible parameter reaches its likelihood.
TEST(LogLevelPretest, DecisionAndLikelihoodsAgreeWithR) {
  const auto cases = log_level_cases();
  ASSERT_EQ(cases.size(), 4u);
  for (const auto& [name, c] : cases) {
    PretestSetup setup(c.values, c.mq, c.year, c.period);
    const ArimaSpec model_on_entry = setup.pass->arima;
    testing::ReportCapture report("loglevel_" + name);
    const PretestOutcome out = setup.run();
    const LogLevelComparison& ll = out.log_level;
    ASSERT_TRUE(ll.compared) << name;
    EXPECT_NEAR(ll.geometric_mean, c.geometric_mean, 1e-9 * c.geometric_mean) << name;
    // R's F is the minimum; the fits stop at the tolerance 0.001 of the pretest.
    EXPECT_GE(ll.F_levels / c.F_levels, 1.0 - 1e-4) << name;
    EXPECT_GE(ll.F_logs / c.F_logs, 1.0 - 1e-4) << name;
    if (name != "ukgas") {
      EXPECT_LE(ll.F_levels / c.F_levels, 1.01) << name;
    }
    EXPECT_LE(ll.F_logs / c.F_logs, 1.01) << name;
    const int lam = setup.pass->params.FCT <= c.threshold ? 0 : 1;
    EXPECT_EQ(setup.pass->params.LAM, lam) << name;
    EXPECT_EQ(setup.pass->arima.LAM, lam) << name;
    const double first = lam == 0 ? std::log(c.values[0]) : c.values[0];
    EXPECT_DOUBLE_EQ(setup.pass->series.values[1], first) << name;
    EXPECT_DOUBLE_EQ(setup.work->data.y[1], first) << name;
    // The model of the pass is the one it had: only the scale changed.
    const ArimaSpec& m = setup.pass->arima;
    EXPECT_EQ(m.BD, model_on_entry.BD);
    EXPECT_EQ(m.DFULL, model_on_entry.DFULL);
    EXPECT_EQ(setup.work->data.NW, setup.pass->series.NZ - m.DFULL);
    EXPECT_EQ(setup.pass->regression.NREG, 1);
    EXPECT_EQ(report.text(), "") << name;
  }
}

// FCT weights the comparison towards levels: the airline totals take logs below R's
// threshold (1.4904) and levels above it.
TEST(LogLevelPretest, GrowingFctShiftsTheDecisionToLevels) {
  const LogLevelCase c = log_level_cases().at("airline");
  const struct {
    double fct;
    int lam;
  } cases[] = {{1.0, 0}, {1.2, 0}, {1.45, 0}, {1.53, 1}, {1.8, 1}, {3.0, 1}};
  for (const auto& k : cases) {
    PretestSetup setup(c.values, c.mq, c.year, c.period);
    setup.pass->params.FCT = k.fct;
    testing::ReportCapture report("loglevel_fct");
    setup.run();
    EXPECT_EQ(setup.pass->params.LAM, k.lam) << k.fct;
  }
}

// Values that settle the question by themselves, without any fit, each with its line; a value
// of 99999 or more is seen first by the prescreen, which takes logs unless a value is near
// zero.
TEST(LogLevelPretest, ValueRangeDecidesWithoutFit) {
  const LogLevelCase base = log_level_cases().at("airline");
  const struct {
    const char* what;
    int position;
    double value;
    bool prescreen;
    int lam;
    std::vector<std::string> lines;
  } cases[] = {
      {"large, scan",
       30,
       123456.0,
       false,
       0,
       {"    LAM SET TO 0: SERIES HAS VALUES GREATER THAT 99999."}},
      {"near zero", 40, 0.15, false, 1, {"    LAM CHANGED TO 1: SERIES HAS VALUES CLOSE TO 0"}},
      {"negative",
       50,
       -3.0,
       false,
       1,
       {"    LAM CHANGED TO 1: SERIES HAS NEGATIVE OR ZERO VALUES"}},
      {"large, prescreen",
       30,
       123456.0,
       true,
       0,
       {"Log-Level pretest : LOGS are Selected", "TRANSFORMED SERIES (LOGARITHMS OF THE DATA) "}},
  };
  for (const auto& k : cases) {
    std::vector<double> y = base.values;
    y[k.position - 1] = k.value;
    PretestSetup setup(y, 12, 1949, 1);
    testing::ReportCapture report("loglevel_range");
    if (k.prescreen) prescreen_log_level(*setup.pass, setup.work->data);
    const PretestOutcome out = setup.run();
    const std::string text = report.text();
    EXPECT_FALSE(out.log_level.compared) << k.what;
    EXPECT_EQ(setup.work->fit.evaluations, 0) << k.what;  // no estimation ran
    EXPECT_EQ(setup.pass->params.LAM, k.lam) << k.what;
    for (const std::string& line : k.lines) EXPECT_TRUE(has_line(text, line)) << k.what << line;
    const double v = k.lam == 0 ? std::log(k.value) : k.value;
    EXPECT_DOUBLE_EQ(setup.pass->series.values[k.position], v) << k.what;
    EXPECT_DOUBLE_EQ(setup.work->data.y[k.position], v) << k.what;
  }
}

// The prescreen: a large value with one near zero ends in levels (two lines); without a large
// value nothing happens; the held-back observations are transformed with the others.
TEST(LogLevelPrescreen, NearZeroValueOverridesLargeOne) {
  std::vector<double> y = log_level_cases().at("airline").values;
  y[9] = 150000.0;
  y[19] = 0.1;
  {
    PretestSetup setup(y, 12, 1949, 1);
    testing::ReportCapture report("prescreen_zero");
    prescreen_log_level(*setup.pass, setup.work->data);
    EXPECT_EQ(setup.pass->params.LAM, 1);
    EXPECT_EQ(
        report.text(),
        "\nLog-Level pretest : LOGS are Selected\n\nLog-Level pretest : LEVELS are Selected\n");
    EXPECT_EQ(setup.pass->series.values[10], 150000.0);
  }
  {
    PretestSetup setup(log_level_cases().at("airline").values, 12, 1949, 1);
    testing::ReportCapture report("prescreen_none");
    prescreen_log_level(*setup.pass, setup.work->data);
    EXPECT_EQ(setup.pass->params.LAM, -1);
    EXPECT_EQ(report.text(), "");
  }
  {
    y[19] = 5.0;
    PretestSetup setup(y, 12, 1949, 1);
    setup.pass->series.NZ = 132;  // the last 12 held back by NBACK = -12
    setup.pass->params.NBACK = -12;
    setup.load();
    testing::ReportCapture report("prescreen_held");
    prescreen_log_level(*setup.pass, setup.work->data);
    EXPECT_EQ(setup.pass->params.LAM, 0);
    EXPECT_DOUBLE_EQ(setup.pass->series.values[144], std::log(y[143]));
    EXPECT_DOUBLE_EQ(setup.work->data.y[132], std::log(y[131]));
  }
}

// A comparison whose fits fail ends in levels: a series too short for the airline model stops
// the estimation (status 1: two lines, LAM CHANGED TO 1); a series whose differences are all
// zero leaves the parameters without effect on the likelihood (status 3 four times: one line,
// no decision).
TEST(LogLevelPretest, FailedComparisonEndsInLevels) {
  const std::vector<double> airline = log_level_cases().at("airline").values;
  std::vector<double> deterministic(60);
  for (int t = 0; t < 60; ++t) deterministic[t] = 100.0 + t + 10.0 * (t % 12);
  const struct {
    const char* what;
    std::vector<double> values;
    std::string report;
  } cases[] = {
      {"too short", std::vector<double>(airline.begin(), airline.begin() + 13),
       "FAILURE IN LOG-LEVEL SPECIFICATION.\nLAM CHANGED TO 1\n"},
      {"no irregular part", deterministic, "FAILURE IN LOG-LEVEL SPECIFICATION\n"},
  };
  for (const auto& k : cases) {
    PretestSetup setup(k.values, 12, 1990, 1);
    testing::ReportCapture report("loglevel_failed");
    const PretestOutcome out = setup.run();
    const std::string text = report.text();
    EXPECT_FALSE(out.log_level.compared) << k.what;
    EXPECT_EQ(setup.pass->params.LAM, 1) << k.what;
    EXPECT_DOUBLE_EQ(setup.pass->series.values[2], k.values[1]) << k.what;
    EXPECT_NE(text.find(k.report), std::string::npos) << k.what << "\n" << text;
  }
}

// ---- calendar and mean ------------------------------------------------------------------

// Before the identification, on the series with trading-day and Easter effects: logs, then the
// default model with a mean fitted to the logs and the regression refitted with its MA
// parameters held. The t values agree with R's generalised least squares at R's estimates;
// both effects stay, with their lines. On the same series without the effects both leave.
TEST(CalendarPretest, KnownEffectsStayAndAbsentOnesLeave) {
  const auto r = calendar_numbers();
  const struct {
    const char* file;
    const char* t_key;
    bool kept;
  } cases[] = {{"calendar_effects_serie", "pretest_t_with", true},
               {"calendar_none_serie", "pretest_t_without", false}};
  for (const auto& k : cases) {
    PretestSetup setup(series_file_values(k.file), 12, 1995, 1);
    setup.pass->params.IMEAN = 0;
    setup.pass->regression.n_mean = 0;
    setup.pass->regression.update_count();
    setup.add_calendar(6, true);
    testing::ReportCapture report(std::string("calendar_") + k.file);
    const PretestOutcome out = setup.run();
    const std::string text = report.text();
    EXPECT_EQ(setup.pass->params.LAM, 0) << k.file;
    const CalendarTest& c = out.calendar;
    ASSERT_TRUE(c.ran);
    ASSERT_FALSE(c.refit_failed);
    ASSERT_EQ(c.n_mean + c.n_trading + c.n_easter, 8);
    const std::vector<double>& t = r.at(k.t_key);
    // The MA parameters come from a fit stopped at the tolerance 0.001 of the pretest.
    for (int j = 1; j <= 8; ++j)
      EXPECT_NEAR(c.t[j], t[j - 1], 0.02 + 0.01 * std::fabs(t[j - 1])) << k.file << " column " << j;
    EXPECT_EQ(c.trading_day_kept, k.kept) << k.file;
    EXPECT_EQ(c.easter_kept, k.kept) << k.file;
    const RegressionSet& reg = setup.pass->regression;
    EXPECT_EQ(reg.n_mean, 0);  // the test column went again
    EXPECT_EQ(reg.n_trading, k.kept ? 6 : 0);
    EXPECT_EQ(reg.n_easter, k.kept ? 1 : 0);
    EXPECT_EQ(setup.pass->params.ITRAD, k.kept ? 6 : 0);
    EXPECT_EQ(setup.pass->params.IEAST, k.kept ? 1 : 0);
    const std::vector<std::string> lines =
        k.kept ? std::vector<std::string>{" TRADING DAY CORRECTION IS SIGNIFICANT. ",
                                          " EASTER CORRECTION IS SIGNIFICANT. "}
               : std::vector<std::string>{
                     " TRADING DAY CORRECTION IS NOT SIGNIFICANT: ", " ITRAD CHANGED TO 0 ",
                     " EASTER CORRECTION IS NOT SIGNIFICANT: ", " IEAST CHANGED TO 0 "};
    for (const std::string& line : lines) EXPECT_TRUE(has_line(text, line)) << k.file << line;
  }
}

// On the identified model (the second call) the regression is refitted with the parameters as
// they stand: at R's MA estimates the t values are R's to rounding. The mean (|t| < 0.5 in both
// series) leaves the model with its two lines.
TEST(CalendarPretest, IdentifiedModelRefitsAtItsOwnParameters) {
  const auto r = calendar_numbers();
  const struct {
    const char* file;
    const char* ma_key;
    const char* t_key;
  } cases[] = {{"calendar_effects_serie", "pretest_ma_with", "pretest_t_with"},
               {"calendar_none_serie", "pretest_ma_without", "pretest_t_without"}};
  for (const auto& k : cases) {
    std::vector<double> y = series_file_values(k.file);
    for (double& v : y) v = std::log(v);
    PretestSetup setup(y, 12, 1995, 1);
    setup.pass->params.LAM = 0;
    setup.pass->params.IDIF = 3;
    setup.add_calendar(6, true);
    setup.pass->arima.x[1] = r.at(k.ma_key)[0];
    setup.pass->arima.x[2] = r.at(k.ma_key)[1];
    testing::ReportCapture report(std::string("identified_") + k.file);
    const PretestOutcome out = setup.run(PretestCall::IdentifiedModel);
    const std::string text = report.text();
    const CalendarTest& c = out.calendar;
    ASSERT_TRUE(c.ran && !c.refit_failed);
    EXPECT_EQ(c.critical, 1.6);
    const std::vector<double>& t = r.at(k.t_key);
    for (int j = 1; j <= 8; ++j) EXPECT_NEAR(c.t[j], t[j - 1], 1e-5) << k.file << " column " << j;
    EXPECT_EQ(c.mean, MeanVerdict::Leaves);
    EXPECT_EQ(setup.pass->regression.n_mean, 0);
    EXPECT_EQ(setup.pass->params.IMEAN, 0);
    EXPECT_TRUE(has_line(text, " MEAN IS NOT SIGNIFICANT: "));
    EXPECT_TRUE(has_line(text, " IMEAN CHANGED TO 0 "));
    // The parameters of the identified model are untouched.
    EXPECT_EQ(setup.pass->arima.x[1], r.at(k.ma_key)[0]);
  }
}

// The mean test of the second pretest on the identified model (1,1,0)(0,1,1) of
// tests/data/second_pretest_serie, the model the comparison with the default model left of
// (1,1,1)(0,1,1): the mean's t of the refit at phi_1 and THETA_1 of the search agrees with R's
// generalised least squares (tests/data/second_pretest_mean.R), 1.965, and the mean joins. Read
// in the layout of the longer model (theta_1 as THETA_1) the same refit gives R's 0.655.
TEST(CalendarPretest, MeanOfTheIdentifiedModelAgainstR) {
  const auto r = testing::keyed_numbers("second_pretest_mean.txt");
  const std::vector<double>& search = r.at("search_estimates");
  const struct {
    double seasonal_ma;
    const char* t_key;
    MeanVerdict verdict;
  } cases[] = {{search[2], "mean_t_shortened_layout", MeanVerdict::Joins},
               {search[1], "mean_t_old_layout", MeanVerdict::EntryState}};
  for (const auto& k : cases) {
    PretestSetup setup(series_file_values("second_pretest_serie"), 12, 1990, 1);
    Pass& pass = *setup.pass;
    pass.params.LAM = pass.arima.LAM = 1;
    pass.params.IDIF = 3;
    pass.params.IMEAN = 0;
    pass.regression.n_mean = 0;
    pass.regression.update_count();
    pass.arima.P = 1;
    pass.arima.Q = 0;
    setup.load();
    pass.arima.x[1] = search[0];
    pass.arima.x[2] = k.seasonal_ma;
    testing::ReportCapture report(std::string("second_pretest_") + k.t_key);
    const CalendarTest c = setup.run(PretestCall::IdentifiedModel).calendar;
    ASSERT_TRUE(c.ran && !c.refit_failed) << k.t_key;
    EXPECT_NEAR(c.t[1], r.at(k.t_key)[0], 5e-6) << k.t_key;
    EXPECT_EQ(c.mean, k.verdict) << k.t_key;
    EXPECT_EQ(pass.regression.n_mean, k.verdict == MeanVerdict::Joins ? 1 : 0) << k.t_key;
  }
}

// Without calendar columns and IDIF < 3 the section does not run: no fit, no line, the mean
// stays. With IDIF = 3 it runs for the mean alone.
TEST(CalendarPretest, NoCalendarColumnsAndIdifBelowThreeSkipsTheSection) {
  const LogLevelCase c = log_level_cases().at("airline");
  for (const int idif : {0, 2, 3}) {
    std::vector<double> y = c.values;
    for (double& v : y) v = std::log(v);
    PretestSetup setup(y, 12, 1949, 1);
    setup.pass->params.LAM = 0;
    setup.pass->params.IDIF = idif;
    testing::ReportCapture report("calendar_skip");
    const PretestOutcome out = setup.run();
    EXPECT_EQ(out.calendar.ran, idif == 3) << idif;
    EXPECT_EQ(setup.work->fit.evaluations > 0, idif == 3) << idif;
    if (idif < 3) {
      EXPECT_EQ(report.text(), "");
      EXPECT_EQ(setup.pass->regression.n_mean, 1);
    }
  }
}

// A refit that cannot be done (a trading-day column that is zero) removes both calendar
// effects with the three-line message.
TEST(CalendarPretest, FailedRefitRemovesBothEffects) {
  std::vector<double> y = series_file_values("calendar_effects_serie");
  PretestSetup setup(y, 12, 1995, 1);
  setup.pass->params.LAM = 0;
  setup.add_calendar(6, true);
  RegressionSet& reg = setup.pass->regression;
  for (int t = 1; t <= kRegRows; ++t) reg.at(t, 3) = 0.0;  // trading-day column 2
  testing::ReportCapture report("calendar_failed");
  const PretestOutcome out = setup.run();
  EXPECT_TRUE(out.calendar.refit_failed);
  // The triangularisation names the zero column first.
  EXPECT_EQ(report.text(),
            " SCALE IN HOUSHOLDER:  0.\nFAILURE IN TRADING DAY-EASTER EFFECT TEST.\nITRAD SET TO "
            "0\nIEAST SET TO 0\n");
  EXPECT_EQ(reg.n_trading, 0);
  EXPECT_EQ(reg.n_easter, 0);
  EXPECT_EQ(reg.NREG, 1);
  EXPECT_EQ(setup.pass->params.ITRAD, 0);
  EXPECT_EQ(setup.pass->params.IEAST, 0);
}

// The trading-day rule on crafted t values in column order.
TEST(CalendarPretest, TradingDayRuleOnCraftedTValues) {
  const struct {
    PretestCall call;
    int rsa, itrad;
    std::vector<double> t;
    bool kept;
  } cases[] = {
      // RSA >= 1, six variables: two significant, the next-to-last of them must reach 2.0.
      {PretestCall::BeforeIdentification, 1, 6, {0.3, 2.6, -0.5, 1.99, 0.1, 0.2}, true},
      {PretestCall::BeforeIdentification, 1, 6, {0.3, 1.99, -0.5, 2.6, 0.1, 0.2}, false},
      {PretestCall::BeforeIdentification, 1, 6, {0.3, 2.6, -0.5, 0.4, 0.1, 0.2}, false},
      {PretestCall::BeforeIdentification, 6, 6, {-2.1, 0.0, 3.0, 0.0, 0.0, 0.0}, true},
      // ITRAD 7 (with the leap-year column) asks 2.25 of the next-to-last.
      {PretestCall::BeforeIdentification, 7, 7, {2.2, 0, 0, 0, 0, 0, 3.0}, false},
      {PretestCall::BeforeIdentification, 7, 7, {2.3, 0, 0, 0, 0, 0, 3.0}, true},
      // Without RSA one significant coefficient keeps the effect.
      {PretestCall::BeforeIdentification, 0, 6, {0.3, 1.99, -0.5, 0.4, 0.1, 0.2}, true},
      {PretestCall::BeforeIdentification, 0, 6, {0.3, 1.95, -0.5, 0.4, 0.1, 0.2}, false},
      {PretestCall::BeforeIdentification, 1, 1, {-2.0}, true},
      // On the identified model the critical value is 1.6 and the next-to-last rule is off.
      {PretestCall::IdentifiedModel, 1, 6, {0.3, 1.7, -0.5, 0.4, 0.1, 0.2}, true},
      {PretestCall::IdentifiedModel, 1, 6, {0.3, 1.5, -0.5, 0.4, 0.1, 0.2}, false},
  };
  for (const auto& k : cases) {
    const TradingDayRule rule = trading_day_rule(k.call, k.rsa, k.itrad);
    EXPECT_EQ(trading_day_kept(k.t, rule), k.kept)
        << "RSA " << k.rsa << " ITRAD " << k.itrad << " t[1] " << k.t[0];
  }
}

// The verdict on the mean by call, mean on entry, IDIF, IATIP and |t|.
TEST(CalendarPretest, MeanVerdictByCall) {
  using C = PretestCall;
  using V = MeanVerdict;
  const struct {
    C call;
    int m0, idif, iatip;
    double t;
    V verdict;
  } cases[] = {
      {C::IdentifiedModel, 1, 3, 1, 0.4, V::Leaves},
      {C::IdentifiedModel, 1, 3, 1, -1.2, V::EntryState},
      {C::IdentifiedModel, 0, 3, 1, 1.2, V::EntryState},
      {C::IdentifiedModel, 0, 3, 0, -2.5, V::Joins},
      {C::IdentifiedModel, 1, 2, 1, 0.4, V::EntryState},
      {C::IdentifiedModel, 0, 2, 1, 3.0, V::EntryState},
      {C::BeforeIdentification, 1, 3, 1, 1.5, V::Leaves},
      {C::BeforeIdentification, 1, 3, 0, 1.5, V::EntryState},
      {C::BeforeIdentification, 1, 0, 1, 0.1, V::EntryState},
      {C::BeforeIdentification, 1, 3, 1, 2.0, V::EntryState},
      {C::BeforeIdentification, 0, 3, 1, 5.0, V::EntryState},
  };
  for (const auto& k : cases)
    EXPECT_EQ(pretest_mean_verdict(k.call, k.m0, k.idif, k.iatip, k.t), k.verdict)
        << static_cast<int>(k.call) << " m0 " << k.m0 << " IDIF " << k.idif << " t " << k.t;
}

// ---- after a full estimation ------------------------------------------------------------

// drop_insignificant_effects on crafted t values of a regression mean | 6 trading day | Easter:
// what leaves, the count, the columns that move down and the lines.
TEST(DropInsignificantEffects, RemovesWhatItsTValuesDoNotSupport) {
  const struct {
    const char* what;
    std::vector<double> t;  // mean, six trading day, Easter
    bool use_tsig, dropped_before;
    int idif;
    int removed;
    bool trading, easter, mean;  // what stays
  } cases[] = {
      {"all significant", {3, 0, 2.5, 0, 0, 0, 0, 2.0}, false, false, 0, 0, true, true, true},
      {"none significant",
       {1.9, 1, 1, 1, 1, 1, 1.95, 1.95},
       false,
       false,
       0,
       3,
       false,
       false,
       false},
      {"TSIG limit keeps the mean",
       {1.2, 2, 0, 0, 0, 0, 0, 0.1},
       true,
       false,
       0,
       1,
       true,
       false,
       true},
      {"TSIG limit drops the mean",
       {0.8, 2, 0, 0, 0, 0, 0, 2.1},
       true,
       false,
       0,
       1,
       true,
       true,
       false},
      {"mean dropped before", {0.8, 2, 0, 0, 0, 0, 0, 2.1}, true, true, 0, 0, true, true, true},
      {"IDIF = 2 keeps the mean",
       {0.1, 2, 0, 0, 0, 0, 0, 2.1},
       false,
       false,
       2,
       0,
       true,
       true,
       true},
  };
  for (const auto& k : cases) {
    PretestSetup setup(series_file_values("calendar_effects_serie"), 12, 1995, 1);
    setup.add_calendar(6, true);
    Pass& pass = *setup.pass;
    pass.params.IDIF = k.idif;
    RegressionSet& reg = pass.regression;
    ASSERT_EQ(reg.NREG, 8);
    std::vector<double> easter(reg.column(8), reg.column(8) + kRegLd);
    std::vector<double> t(k.t);
    t.insert(t.begin(), 0.0);
    bool mean_dropped = k.dropped_before;
    testing::ReportCapture report("drop_effects");
    ResultHistory history;
    EXPECT_EQ(drop_insignificant_effects(pass, t, k.use_tsig, mean_dropped, history), k.removed)
        << k.what;
    const std::string text = report.text();
    // Each removal is a note of the record in the words of the report.
    std::vector<std::string> notes;
    if (!k.trading) notes.push_back("TRADING DAY EFFECT IS NOT SIGNIFICANT: ITRAD CHANGED TO 0");
    if (!k.easter) notes.push_back("EASTER EFFECT IS NOT SIGNIFICANT: IEAST CHANGED TO 0");
    if (!k.mean) notes.push_back("MEAN IS NOT SIGNIFICANT: IMEAN CHANGED TO 0");
    EXPECT_EQ(history.notes, notes) << k.what;
    EXPECT_EQ(reg.n_trading, k.trading ? 6 : 0) << k.what;
    EXPECT_EQ(reg.n_easter, k.easter ? 1 : 0) << k.what;
    EXPECT_EQ(reg.n_mean, k.mean ? 1 : 0) << k.what;
    EXPECT_EQ(reg.NREG, reg.NCONC) << k.what;
    EXPECT_EQ(pass.params.ITRAD, k.trading ? 6 : 0) << k.what;
    EXPECT_EQ(pass.params.IEAST, k.easter ? 1 : 0) << k.what;
    EXPECT_EQ(pass.params.IMEAN, k.mean ? 1 : 0) << k.what;
    EXPECT_EQ(mean_dropped, k.dropped_before || (k.use_tsig && !k.mean)) << k.what;
    EXPECT_EQ(has_line(text, " TRADING DAY EFFECT IS NOT SIGNIFICANT: "), !k.trading) << k.what;
    EXPECT_EQ(has_line(text, " EASTER EFFECT IS NOT SIGNIFICANT: "), !k.easter) << k.what;
    EXPECT_EQ(has_line(text, " MEAN IS NOT SIGNIFICANT: "), !k.mean) << k.what;
    if (k.easter) {
      // The Easter column, wherever it now stands, holds the values it had.
      const int col = reg.n_mean + reg.n_user + reg.n_trading + 1;
      for (int row = 1; row <= pass.series.NZ; ++row)
        ASSERT_EQ(reg.at(row, col), easter[row]) << k.what << " row " << row;
    }
  }
}

}  // namespace
}  // namespace virex
