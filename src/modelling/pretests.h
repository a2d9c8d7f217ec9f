// The pretests of the main modelling driver: logs or levels, and whether the trading-day
// columns, the Easter column and the mean stay in the regression.
//
//   - prescreen_log_level settles the log/level question by the data range alone (a value of
//     99999 or more asks for logs, unless a value is near zero);
//   - pretest_calendar_and_log compares the exact likelihood of one default model, the airline
//     model (0,1,1)(0,1,1) with a mean ((0,1,1) with a mean for MQ = 1), fitted to the levels
//     and to the logs, the logs weighted by the Jacobian of the transformation (the squared
//     geometric mean g): logs when FCT g^2 F_log <= F_lev, F being the sum of squares times the
//     determinant factor; then it refits the regression with the ARMA parameters held and keeps
//     a calendar effect or the mean by its t values;
//   - drop_insignificant_effects removes the calendar effects and the mean whose t values after
//     a full estimation stay below their limits.
//
// Only the effects whose test was asked for (ITRAD or IEAST given negative) are tested; an
// effect that fails leaves the regression for the rest of the series. The model of the pass is
// restored after every test fit, so that only the decisions reach the later stages.
#pragma once

#include <array>
#include <memory>
#include <span>

#include "modelling/main_driver.h"
#include "modelling/model_checks.h"
#include "series/pass.h"

namespace virex {

// The two moments at which the calendar and mean pretest runs: before the identification on
// the default model (pass flag 0), and on the identified model after the ARMA search when that
// is not the default model (pass flag 1).
enum class PretestCall { BeforeIdentification = 0, IdentifiedModel = 1 };

// The default model of the pretests and of the model checks: (0,1,1)(0,1,1), only its regular
// part (0,1,1) when MQ = 1.
bool is_default_model(const ArimaSpec& arima);
// Gives the model the orders of the default model (the degrees are left to the caller).
void set_default_orders(ArimaSpec& arima);

// The driver runs the pretests before the identification when LAM = -1, the model has
// trading-day or Easter columns, or the differencing and ARMA orders are identified
// (IDIF > 1 and INIC > 1).
bool pretests_wanted(const Pass& pass);

// Every ARMA parameter is free (NFIX = 0) for the lifetime of the object; the fixed mask of
// the model comes back at its end.
class AllParametersFree {
 public:
  explicit AllParametersFree(ArimaSpec& arima) : arima_(arima), mask_(arima.mask) {
    arima.mask = FixedMask{};
  }
  ~AllParametersFree() { arima_.mask = mask_; }
  AllParametersFree(const AllParametersFree&) = delete;
  AllParametersFree& operator=(const AllParametersFree&) = delete;

 private:
  ArimaSpec& arima_;
  FixedMask mask_;
};

// The model of the pass as a test fit found it, put back when the object ends (the pretests and
// the identification of the differencing orders): orders, parameters and fixed mask, the
// regression columns and counts, the parameters that announce the effects, the series of the
// likelihood and the switches of the filter.
class PretestScope {
 public:
  PretestScope(Pass& pass, ModellingWork& w)
      : pass_(pass),
        w_(w),
        arima_(std::make_unique<ArimaSpec>(pass.arima)),
        regression_(std::make_unique<RegressionSet>(pass.regression)),
        data_(std::make_unique<SeriesData>(w.data)),
        options_(w.options),
        imean_(pass.params.IMEAN),
        itrad_(pass.params.ITRAD),
        ieast_(pass.params.IEAST) {}
  ~PretestScope() {
    pass_.arima = *arima_;
    pass_.regression = *regression_;
    w_.data = *data_;
    w_.options = options_;
    pass_.params.IMEAN = imean_;
    pass_.params.ITRAD = itrad_;
    pass_.params.IEAST = ieast_;
  }
  PretestScope(const PretestScope&) = delete;
  PretestScope& operator=(const PretestScope&) = delete;

  // The regression of the pass on entry.
  const RegressionSet& regression() const { return *regression_; }

 private:
  Pass& pass_;
  ModellingWork& w_;
  std::unique_ptr<ArimaSpec> arima_;
  std::unique_ptr<RegressionSet> regression_;
  std::unique_ptr<SeriesData> data_;
  LikelihoodOptions options_;
  int imean_, itrad_, ieast_;
};

// The switches of every test fit: exact maximum likelihood through the innovations filter on
// the differenced series, without printing and without the unit-root check; the state
// dimension and the differenced count follow the orders in the model.
void use_test_switches(Pass& pass, ModellingWork& w);

// The regression of a test fit, from the regression on entry: a mean column (added when the
// model has none) built for the orders in the model, and every other column, or with
// mean_only the user, trading-day and Easter columns switched off. All columns concentrated.
void use_test_regression(Pass& pass, const RegressionSet& entry, bool mean_only);

// A test fit of the model in the records with the regression in place: starting values from
// the two-stage regressions (made admissible; -0.1 and -0.2 when they cannot be obtained), or
// -0.1 (AR) and -0.2 (MA) with default_start. Parameters that are not identified are tried
// again with a tolerance ten times larger and unconditional least squares, at most three
// times.
struct TestFit {
  EstimationStatus status = EstimationStatus::NotIdentified;
  ParameterVector x{};
  double F = 0.0;  // SSQ times the determinant factor
  std::array<double, kMaxParams + 1> t{};  // t values of x
  FitQuality quality;                      // of an estimated fit
  bool estimated() const { return status != EstimationStatus::NotIdentified; }
};
TestFit fit_test_model(Pass& pass, ModellingWork& w, double tol, bool default_start);

// With LAM = -1 and a value of the series of 99999 or more: "Log-Level pretest : LOGS are
// Selected" and LAM = 0; then, when an observation is at most 0.2 (as read, or in (0, 0.2] as
// worked on), LAM = 1 with "Log-Level pretest : LEVELS are Selected"; otherwise the series
// copies (the working series with its held-back values, and the series of the likelihood in
// `data`) are replaced by their logarithms and, with a full report, the transformed series
// table follows. Without such a value nothing changes.
void prescreen_log_level(Pass& pass, SeriesData& data);

// What the log/level section of pretest_calendar_and_log found.
struct LogLevelComparison {
  bool compared = false;        // both fits ran and the decision compared them
  double geometric_mean = 0.0;  // g = exp of the mean of the log observations
  double F_levels = 0.0;        // SSQ times the determinant factor of the fit to the levels
  double F_logs = 0.0;          // the same for the fit to the logs
};

// Verdict on the mean of a calendar and mean pretest.
enum class MeanVerdict {
  EntryState,  // the mean keeps the state it had (a column added for the test goes again)
  Leaves,      // the mean leaves the model: IMEAN = 0
  Joins,       // the mean is in the model: IMEAN = 1
};

// What the calendar section of pretest_calendar_and_log found.
struct CalendarTest {
  bool ran = false;           // the section ran (not skipped)
  bool refit_failed = false;  // the regression could not be refitted: both effects removed
  double critical = 0.0;      // c: 1.96 before the identification, 1.6 on the identified model
  // t values of the test regression, 1-based in its column order: the mean first (added for
  // the test when the model had none), the user regressors, the trading-day columns, Easter.
  std::array<double, kMaxRegCols + 1> t{};
  int n_mean = 0, n_user = 0, n_trading = 0, n_easter = 0;  // its blocks
  bool trading_day_tested = false, easter_tested = false;
  bool trading_day_kept = true, easter_kept = true;
  MeanVerdict mean = MeanVerdict::EntryState;
};

struct PretestOutcome {
  LogLevelComparison log_level;
  CalendarTest calendar;
  // Before the identification: the default model as fitted by the pretest.
  DefaultModelStatistics default_model;
};

// The log/level section (with LAM = -1 on entry: the scan for values that settle the question,
// or the comparison of the two fits of the default model, which leaves LAM at 0 or 1 and the
// series copies on the chosen scale) and the calendar and mean section (skipped when IDIF < 3
// and the model has no trading-day or Easter columns). The regression of the pass loses the
// effects that fail and gains or loses the mean by its verdict; everything else of the model
// (orders, parameters, switches, the series of the likelihood) is as it was on entry. The
// report gets the lines of each decision.
PretestOutcome pretest_calendar_and_log(Pass& pass, ModellingWork& work, PretestCall call);

// The lines of the driver after a log/level section that ran (LAM was -1 on its entry), with a
// full report: logs, with the table of the transformed series, or levels.
void report_log_level_choice(const Pass& pass);

// The rule that keeps the trading-day effect: at least one coefficient with |t| >= critical;
// or, when next_to_last > 0, at least two, the next-to-last of them in column order with
// |t| >= next_to_last.
struct TradingDayRule {
  double critical = 1.96;
  double next_to_last = 0.0;
};
// Before the identification with RSA >= 1 and six trading-day variables (ITRAD 6, or 7 with the
// leap-year column) the next-to-last rule applies: 2.0 for ITRAD 6, 2.25 for ITRAD 7.
TradingDayRule trading_day_rule(PretestCall call, int RSA, int ITRAD);
// t holds the t values of the trading-day columns in column order.
bool trading_day_kept(std::span<const double> t, const TradingDayRule& rule);

// Verdict on the mean from |t| of its column, with mean_at_entry the IMEAN the model had:
// before the identification a model with a mean loses it when IDIF = 3, IATIP = 1 and
// |t| < 1.96; on the identified model (IDIF other than 2) the mean leaves when |t| < 0.5 and
// joins when |t| >= 1.96. Otherwise it keeps its entry state.
MeanVerdict pretest_mean_verdict(PretestCall call, int mean_at_entry, int IDIF, int IATIP,
                                 double t);

// After a full estimation, with t the t values of the regression columns (1-based, in column
// order): the trading-day columns leave when none has |t| >= 1.96, the Easter column when its
// |t| < 1.96, and the mean when |t| is below its limit (TSIG with use_tsig, else 1.96) and
// IDIF is not 2 -- with use_tsig only once per series, recorded in mean_dropped. Each removal
// is announced with a full report and noted in `history`. Returns the number of effects
// removed; the driver then estimates again.
int drop_insignificant_effects(Pass& pass, std::span<const double> t, bool use_tsig,
                               bool& mean_dropped, ResultHistory& history);

}  // namespace virex
