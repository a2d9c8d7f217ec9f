// Log/level, calendar and mean pretests. Every test fit runs on a test model set up in the
// records of the pass (orders, regression, the series of the likelihood, switches) inside a
// scope that puts the model of the pass back when it ends; the decisions are then applied to
// the restored model.
#include "modelling/pretests.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "io/fio.h"
#include "model/estimation.h"
#include "model/initial_estimates.h"
#include "model/regression_columns.h"
#include "modelling/regression_effects.h"
#include "modelling/results_record.h"
#include "report/series_report.h"

namespace virex {

namespace {

constexpr int kReport = 7;
constexpr double kLargeValue = 99999.0;  // values from here on ask for logs
constexpr double kNearZero = 0.2;        // values up to here ask for levels
constexpr double kTestTolerance = 0.001;
constexpr int kNotIdentifiedRetries = 3;  // re-estimations after status 3
constexpr double kSignificant = 1.96;

const char* const kLogsSelected = "Log-Level pretest : LOGS are Selected";
const char* const kLevelsSelected = "Log-Level pretest : LEVELS are Selected";
const char* const kTransformedHeading = "TRANSFORMED SERIES (LOGARITHMS OF THE DATA) ";

// Rows of the columns built while modelling: the observations and the forecast horizon.
int design_rows(const Pass& pass) {
  return std::min(pass.series.NZ + std::max(pass.params.NPRED, 0), kRegRows);
}

// Values of the working series that take part in the transformation: the observations and
// the ones held back by NBACK < 0.
int transformed_count(const Pass& pass) {
  const int held = pass.params.NBACK < 0 ? -pass.params.NBACK : 0;
  return std::min(pass.series.NZ + held, kMaxObs);
}

void set_lam(Pass& pass, int lam) {
  pass.params.LAM = lam;
  pass.arima.LAM = lam;
}

// The series copies on the log scale: the working series (held-back values included) and the
// series of the likelihood.
void select_logs(Pass& pass, SeriesData& data) {
  take_logarithms(pass.series, transformed_count(pass));
  for (int t = 1; t <= data.NZ; ++t) data.y[t] = pass.series.values[t];
  set_lam(pass, 0);
}

// An observation of at most 0.2, as read or as worked on.
bool has_value_near_zero(const Pass& pass) {
  const SeriesRecord& s = pass.series;
  for (int t = 1; t <= std::min(s.as_read_nz, kMaxObs); ++t)
    if (s.as_read[t] != MISSING_CODE && s.as_read[t] <= kNearZero) return true;
  for (int t = 1; t <= transformed_count(pass); ++t)
    if (s.values[t] > 0.0 && s.values[t] <= kNearZero) return true;
  return false;
}

LikelihoodModel likelihood_model(Pass& pass, ModellingWork& w) {
  return LikelihoodModel{pass.arima, pass.regression, w.data, w.options, w.likelihood};
}

}  // namespace

// The switches of every test fit: exact maximum likelihood through the innovations filter on
// the differenced series, without printing and without the unit-root check; the state
// dimension and the differenced count follow the orders in the model.
void use_test_switches(Pass& pass, ModellingWork& w) {
  w.options.IFILT = kFilterDifferenced;
  w.options.INCON = 0;
  w.options.print = 0;
  w.options.UNIT_ROOT_CHECK = 0;
  recompute_degrees(pass.arima, kFilterDifferenced);
  build_differencing(pass.arima);
  w.data.NW = w.data.NZ - pass.arima.DFULL;
}

namespace {

// The default model of the pretests: (0,1,1)(0,1,1) for MQ > 1, (0,1,1) for MQ = 1, every
// parameter free.
void use_default_model(Pass& pass, ModellingWork& w) {
  ArimaSpec& m = pass.arima;
  set_default_orders(m);
  m.mask = FixedMask{};
  use_test_switches(pass, w);
}

}  // namespace

void use_test_regression(Pass& pass, const RegressionSet& entry, bool mean_only) {
  RegressionSet& reg = pass.regression;
  reg = entry;
  reg.NCONC = reg.NREG;
  if (mean_only) {
    remove_regression_columns(pass, reg.n_mean + 1, reg.n_user);
    reg.n_user = 0;
    reg.update_count();
    drop_trading_day_columns(pass);
    drop_easter_column(pass);
  }
  if (reg.n_mean == 1)
    rebuild_mean_column(pass.arima, design_rows(pass), reg);
  else
    add_mean_column(pass);
  reg.NCONC = reg.NREG;
}

TestFit fit_test_model(Pass& pass, ModellingWork& w, double tol, bool default_start) {
  LikelihoodModel model = likelihood_model(pass, w);
  TestFit fit;
  pass.arima.mask = FixedMask{};
  std::span<double> x(pass.arima.x);
  std::fill(x.begin(), x.end(), 0.0);
  initial_regression(model, x, false);
  const ArimaSpec& m = pass.arima;
  if (default_start) {
    for (int i = 1; i <= m.N; ++i) x[i] = i <= m.NAR ? -0.1 : -0.2;
  } else {
    initial_arma(model, x);
  }
  w.options.INCON = 0;
  for (int attempt = 0;; ++attempt) {
    fit.status = estimate_model(model, x, tol, w.fit, w.estimation);
    if (fit.status != EstimationStatus::NotIdentified || attempt == kNotIdentifiedRetries) break;
    tol *= 10.0;
    w.options.INCON = 1;
  }
  fit.x = pass.arima.x;
  fit.F = w.fit.SSQ * w.fit.factor;
  fit.t = w.fit.t;
  if (fit.estimated()) fit.quality = fit_quality(pass, w.fit);
  return fit;
}

namespace {

// A fit of the default model with the regression in place, at the tolerance of the tests.
TestFit fit_default_model(Pass& pass, ModellingWork& w) {
  return fit_test_model(pass, w, kTestTolerance, false);
}

// ---- log/level section ---------------------------------------------------------------------

// The first value of the working series that settles the log/level question by itself.
enum class ExtremeValue { None, Large, NearZero, NonPositive };

ExtremeValue first_extreme_value(const Pass& pass) {
  for (int t = 1; t <= transformed_count(pass); ++t) {
    const double v = pass.series.values[t];
    if (v == MISSING_CODE) continue;
    if (v >= kLargeValue) return ExtremeValue::Large;
    if (v <= 0.0) return ExtremeValue::NonPositive;
    if (v <= kNearZero) return ExtremeValue::NearZero;
  }
  return ExtremeValue::None;
}

// A value range that decides by itself: logs for a value of 99999 or more, levels for a value
// near zero or not positive, each with its line. False when the fits must decide.
bool settled_by_range(Pass& pass, ModellingWork& w) {
  switch (first_extreme_value(pass)) {
    case ExtremeValue::Large:
      fio::write(kReport, "(/4X,'LAM SET TO 0: SERIES HAS VALUES GREATER THAT 99999.',/)");
      select_logs(pass, w.data);
      return true;
    case ExtremeValue::NearZero:
      fio::write(kReport, "(/4X,'LAM CHANGED TO 1: SERIES HAS VALUES CLOSE TO 0',/)");
      set_lam(pass, 1);
      return true;
    case ExtremeValue::NonPositive:
      fio::write(kReport,
                 "(/4X,                                                              'LAM "
                 "CHANGED TO 1: SERIES HAS NEGATIVE OR ZERO VALUES',/)");
      set_lam(pass, 1);
      return true;
    case ExtremeValue::None:
      break;
  }
  return false;
}

double geometric_mean(const SeriesData& data) {
  double s = 0.0;
  for (int t = 1; t <= data.NZ; ++t) s += std::log(data.y[t]);
  return data.NZ > 0 ? std::exp(s / data.NZ) : 1.0;
}

// Fits of the default model to the levels and to the logs and the choice between them; the
// fit of the chosen scale goes to `kept`. LAM is left at 0 (logs, series copies on the log
// scale) or 1.
LogLevelComparison compare_levels_and_logs(Pass& pass, ModellingWork& w, TestFit& kept) {
  LogLevelComparison c;
  c.geometric_mean = geometric_mean(w.data);
  TestFit levels, logs;
  {
    PretestScope scope(pass, w);
    use_default_model(pass, w);
    use_test_regression(pass, scope.regression(), true);
    levels = fit_default_model(pass, w);
    if (levels.estimated() && levels.status != EstimationStatus::Stopped) {
      for (int t = 1; t <= w.data.NZ; ++t) w.data.y[t] = std::log(w.data.y[t]);
      logs = fit_default_model(pass, w);
    }
  }
  const auto failed = [](const TestFit& f) { return f.status == EstimationStatus::Stopped; };
  if (failed(levels) || failed(logs)) {
    if (pass.rules.internal_out == 1) {
      fio::write(kReport, "(A)", "FAILURE IN LOG-LEVEL SPECIFICATION.");
      fio::write(kReport, "(A)", "LAM CHANGED TO 1");
    }
    set_lam(pass, 1);
    if (levels.estimated()) kept = levels;
    return c;
  }
  if (!levels.estimated() || !logs.estimated()) {
    // No decision: the series stays in levels.
    if (pass.rules.internal_out == 1)
      fio::write(kReport, "(A)", "FAILURE IN LOG-LEVEL SPECIFICATION");
    set_lam(pass, 1);
    if (levels.estimated()) kept = levels;
    return c;
  }
  c.compared = true;
  c.F_levels = levels.F;
  c.F_logs = logs.F;
  const double g = c.geometric_mean;
  if (pass.params.FCT * g * g * logs.F <= levels.F) {
    select_logs(pass, w.data);
    kept = logs;
  } else {
    set_lam(pass, 1);
    kept = levels;
  }
  return c;
}

// ---- calendar and mean section -------------------------------------------------------------

// The regression coefficients of the model in the records refitted through the innovations
// filter with the ARMA parameters held, and the t values of every column. False when the
// filter cannot evaluate the model or the design is rank deficient.
bool refit_regression(Pass& pass, ModellingWork& w) {
  LikelihoodModel model = likelihood_model(pass, w);
  EvaluationCounters counters;
  const ObjectiveStatus st =
      evaluate_objective(model, std::span<double>(pass.arima.x), w.residuals, w.filter, counters);
  if (st != ObjectiveStatus::kOk || w.filter.qr_flag != 0) return false;
  RegressionSet& reg = pass.regression;
  const double sigma2 = residual_variance(model, w.filter.SSQ, w.data.NW,
                                          parameter_count(pass.arima, reg, w.data.missing));
  return regression_standard_errors(w.likelihood.qr, reg.NCONC, sigma2, reg, MatrixView{}) == 0;
}

// The test fit of the calendar section on the model of the call: the default model with the
// parameters of the log/level fit (fitted here when that did not run), or the identified model
// as it stands; the test regression refitted with those parameters held. Fills the t values
// and blocks of `c`; the model of the pass is restored on return.
void refit_test_regression(Pass& pass, ModellingWork& w, PretestCall call, TestFit& kept,
                           CalendarTest& c) {
  PretestScope scope(pass, w);
  if (call == PretestCall::BeforeIdentification) {
    use_default_model(pass, w);
    if (kept.estimated()) {
      pass.arima.x = kept.x;
    } else {
      use_test_regression(pass, scope.regression(), true);
      kept = fit_default_model(pass, w);
    }
  } else {
    use_test_switches(pass, w);
  }
  use_test_regression(pass, scope.regression(), false);
  c.refit_failed = !refit_regression(pass, w);
  const RegressionSet& reg = pass.regression;
  c.t = reg.t;
  c.n_mean = reg.n_mean;
  c.n_user = reg.n_user;
  c.n_trading = reg.n_trading;
  c.n_easter = reg.n_easter;
}

// A calendar effect and the lines of its verdict.
struct CalendarEffect {
  const char* significant;
  const char* not_significant;
  const char* change;
  void (*drop)(Pass&);
  std::optional<bool> ResultEffects::*outcome;
};
constexpr CalendarEffect kTradingDay{" TRADING DAY CORRECTION IS SIGNIFICANT. ",
                                     " TRADING DAY CORRECTION IS NOT SIGNIFICANT: ",
                                     " ITRAD CHANGED TO 0 ", drop_trading_day_columns,
                                     &ResultEffects::trading_day};
constexpr CalendarEffect kEaster{" EASTER CORRECTION IS SIGNIFICANT. ",
                                 " EASTER CORRECTION IS NOT SIGNIFICANT: ", " IEAST CHANGED TO 0 ",
                                 drop_easter_column, &ResultEffects::easter};

// The verdict on a calendar effect with its lines; an effect that fails leaves the regression.
void apply_effect_verdict(Pass& pass, const CalendarEffect& effect, bool kept,
                          ResultHistory& history) {
  if (kept) {
    fio::write(kReport, "(/A)", effect.significant);
    return;
  }
  fio::write(kReport, "(/A)", effect.not_significant);
  fio::write(kReport, "(A)", effect.change);
  note_model_change(history, {effect.not_significant, effect.change});
  history.effects.*effect.outcome = false;
  effect.drop(pass);
}

// The verdicts of the test regression on the regression of the pass, each with its lines.
void apply_calendar_verdicts(Pass& pass, CalendarTest& c, PretestCall call,
                             ResultHistory& history) {
  const RunParameters& p = pass.params;
  const int first_trading = c.n_mean + c.n_user + 1;
  if (c.trading_day_tested) {
    const std::span<const double> t(c.t.data() + first_trading, c.n_trading);
    c.trading_day_kept = trading_day_kept(t, trading_day_rule(call, p.RSA, p.ITRAD));
    apply_effect_verdict(pass, kTradingDay, c.trading_day_kept, history);
  }
  if (c.easter_tested) {
    c.easter_kept = std::fabs(c.t[first_trading + c.n_trading]) >= c.critical;
    apply_effect_verdict(pass, kEaster, c.easter_kept, history);
  }
  const int mean_at_entry = pass.regression.n_mean;
  if (c.n_mean == 0) return;  // no room for the test column: the mean is not tested
  c.mean = pretest_mean_verdict(call, mean_at_entry, p.IDIF, p.IATIP, c.t[1]);
  if (c.mean == MeanVerdict::Leaves && mean_at_entry == 1) {
    fio::write(kReport, "(/A)", " MEAN IS NOT SIGNIFICANT: ");
    fio::write(kReport, "(A)", " IMEAN CHANGED TO 0 ");
    note_model_change(history, {" MEAN IS NOT SIGNIFICANT: ", " IMEAN CHANGED TO 0 "});
    history.effects.mean = false;
    drop_mean_column(pass);
  } else if (c.mean == MeanVerdict::Joins && mean_at_entry == 0) {
    fio::write(kReport, "(/A)", " MEAN IS SIGNIFICANT: ");
    fio::write(kReport, "(A)", " IMEAN CHANGED TO 1 ");
    note_model_change(history, {" MEAN IS SIGNIFICANT: ", " IMEAN CHANGED TO 1 "});
    add_mean_column(pass);
  }
}

CalendarTest test_calendar_and_mean(Pass& pass, ModellingWork& w, PretestCall call,
                                    TestFit& kept) {
  CalendarTest c;
  const RegressionSet& reg = pass.regression;
  if (pass.params.IDIF < 3 && reg.n_trading == 0 && reg.n_easter == 0) return c;
  c.ran = true;
  c.critical = call == PretestCall::BeforeIdentification ? kSignificant : 1.6;
  c.trading_day_tested = reg.n_trading > 0 && pass.rules.trading_day_test != 0;
  c.easter_tested = reg.n_easter > 0 && pass.rules.easter_test != 0;
  refit_test_regression(pass, w, call, kept, c);
  if (c.refit_failed) {
    if (pass.rules.internal_out == 1) {
      fio::write(kReport, "(A)", "FAILURE IN TRADING DAY-EASTER EFFECT TEST.");
      fio::write(kReport, "(A)", "ITRAD SET TO 0");
      fio::write(kReport, "(A)", "IEAST SET TO 0");
    }
    note_model_change(w.record.history, {"FAILURE IN TRADING DAY-EASTER EFFECT TEST.",
                                         "ITRAD SET TO 0", "IEAST SET TO 0"});
    if (c.n_trading > 0) w.record.history.effects.trading_day = false;
    if (c.n_easter > 0) w.record.history.effects.easter = false;
    c.trading_day_kept = c.easter_kept = false;
    drop_trading_day_columns(pass);
    drop_easter_column(pass);
    return c;
  }
  apply_calendar_verdicts(pass, c, call, w.record.history);
  return c;
}

}  // namespace

bool is_default_model(const ArimaSpec& m) {
  const bool regular = m.P == 0 && m.D == 1 && m.Q == 1;
  return regular && (m.MQ == 1 ? m.BP + m.BD + m.BQ == 0 : m.BP == 0 && m.BD == 1 && m.BQ == 1);
}

void set_default_orders(ArimaSpec& arima) {
  arima.P = arima.BP = 0;
  arima.Q = arima.D = 1;
  arima.BD = arima.BQ = arima.MQ > 1 ? 1 : 0;
}

bool pretests_wanted(const Pass& pass) {
  const RunParameters& p = pass.params;
  return p.LAM == -1 || pass.regression.n_trading > 0 || pass.regression.n_easter > 0 ||
         (p.IDIF > 1 && p.INIC > 1);
}

void prescreen_log_level(Pass& pass, SeriesData& data) {
  if (pass.params.LAM != -1) return;
  bool large = false;
  for (int t = 1; t <= transformed_count(pass); ++t)
    if (pass.series.values[t] >= kLargeValue) large = true;
  if (!large) return;
  fio::write(kReport, "(/A)", kLogsSelected);
  set_lam(pass, 0);
  if (has_value_near_zero(pass)) {
    set_lam(pass, 1);
    fio::write(kReport, "(/A)", kLevelsSelected);
    return;
  }
  select_logs(pass, data);
  if (pass.rules.internal_out == 1) {
    fio::write(kReport, "(/A)", kTransformedHeading);
    print_pass_series(pass, kReport);
  }
}

PretestOutcome pretest_calendar_and_log(Pass& pass, ModellingWork& work, PretestCall call) {
  PretestOutcome out;
  TestFit kept;
  if (call == PretestCall::BeforeIdentification && pass.params.LAM == -1 &&
      !settled_by_range(pass, work))
    out.log_level = compare_levels_and_logs(pass, work, kept);
  out.calendar = test_calendar_and_mean(pass, work, call, kept);
  if (call == PretestCall::BeforeIdentification && kept.estimated()) {
    DefaultModelStatistics& d = out.default_model;
    d.present = true;
    d.quality = kept.quality;
    d.t_theta = kept.t[1];
    d.t_btheta = pass.params.MQ > 1 ? kept.t[2] : 0.0;
    if (out.calendar.ran && out.calendar.n_mean == 1) d.t_mean = out.calendar.t[1];
  }
  return out;
}

void report_log_level_choice(const Pass& pass) {
  if (pass.rules.internal_out != 1) return;
  if (pass.params.LAM == 0) {
    fio::write(kReport, "(/A)", kLogsSelected);
    fio::write(kReport, "(/A)", kTransformedHeading);
    print_pass_series(pass, kReport);
  } else {
    fio::write(kReport, "(/A)", kLevelsSelected);
  }
}

TradingDayRule trading_day_rule(PretestCall call, int RSA, int ITRAD) {
  TradingDayRule rule;
  rule.critical = call == PretestCall::BeforeIdentification ? kSignificant : 1.6;
  if (call == PretestCall::BeforeIdentification && RSA >= 1 && (ITRAD == 6 || ITRAD == 7))
    rule.next_to_last = ITRAD == 7 ? 2.25 : 2.0;
  return rule;
}

bool trading_day_kept(std::span<const double> t, const TradingDayRule& rule) {
  // |t| of the significant coefficients in column order: the last and the one before it.
  int count = 0;
  double last = 0.0, before_last = 0.0;
  for (const double v : t) {
    if (std::fabs(v) < rule.critical) continue;
    ++count;
    before_last = last;
    last = std::fabs(v);
  }
  if (rule.next_to_last > 0.0) return count >= 2 && before_last >= rule.next_to_last;
  return count >= 1;
}

MeanVerdict pretest_mean_verdict(PretestCall call, int mean_at_entry, int IDIF, int IATIP,
                                 double t) {
  const double a = std::fabs(t);
  if (call == PretestCall::BeforeIdentification) {
    if (mean_at_entry == 1 && IDIF == 3 && IATIP == 1 && a < kSignificant)
      return MeanVerdict::Leaves;
    return MeanVerdict::EntryState;
  }
  if (IDIF != 2 && a < 0.5) return MeanVerdict::Leaves;
  if (IDIF != 2 && a >= kSignificant) return MeanVerdict::Joins;
  return MeanVerdict::EntryState;
}

int drop_insignificant_effects(Pass& pass, std::span<const double> t, bool use_tsig,
                               bool& mean_dropped, ResultHistory& history) {
  const RegressionSet& reg = pass.regression;
  const RunParameters& p = pass.params;
  const auto abs_t = [&t](int j) {
    return j >= 1 && j < static_cast<int>(t.size()) ? std::fabs(t[j]) : 0.0;
  };
  // The verdicts from the t values of the columns as they stand, before any column moves.
  const int first_trading = reg.n_mean + reg.n_user + 1;
  bool trading_significant = false;
  for (int j = first_trading; j < first_trading + reg.n_trading; ++j)
    trading_significant = trading_significant || abs_t(j) >= kSignificant;
  const bool drop_trading =
      reg.n_trading > 0 && pass.rules.trading_day_test != 0 && !trading_significant;
  const bool drop_easter = reg.n_easter > 0 && pass.rules.easter_test != 0 &&
                           abs_t(first_trading + reg.n_trading) < kSignificant;
  const double limit = use_tsig ? p.TSIG : kSignificant;
  const bool drop_mean =
      reg.n_mean == 1 && limit > abs_t(1) && p.IDIF != 2 && !(use_tsig && mean_dropped);
  int removed = 0;
  if (drop_trading) {
    announce_effect_change(pass, " TRADING DAY EFFECT IS NOT SIGNIFICANT: ", "(A)",
                           " ITRAD CHANGED TO 0 ", history);
    drop_trading_day_columns(pass);
    history.effects.trading_day = false;
    ++removed;
  }
  if (drop_easter) {
    announce_effect_change(pass, " EASTER EFFECT IS NOT SIGNIFICANT: ", "(A)",
                           " IEAST CHANGED TO 0 ", history);
    drop_easter_column(pass);
    history.effects.easter = false;
    ++removed;
  }
  if (drop_mean) {
    announce_effect_change(pass, " MEAN IS NOT SIGNIFICANT: ", "(A)", " IMEAN CHANGED TO 0 ",
                           history);
    drop_mean_column(pass);
    history.effects.mean = false;
    if (use_tsig) mean_dropped = true;
    ++removed;
  }
  return removed;
}

}  // namespace virex
