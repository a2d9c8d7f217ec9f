// Main modelling driver, a machine of stages. A model goes through the start, the pretests (logs
// or levels, calendar effects and mean), the identification of the differencing and ARMA orders
// with the comparison against the default model, the initial regression, the size and memory
// checks, the outlier search, the correlograms of the differenced series and the starting
// values, the exact maximum-likelihood estimation (started again when an autoregressive unit
// root becomes a difference), the pruning of insignificant ARMA coefficients, the tests of the
// effects after it, the review of the residual autocorrelation, the final checks of the
// regression, the residual lines, the summary, the residual diagnostics, the forecasts and the
// search for outliers after the outlier span. The pruning, the tests after the estimation, the
// final checks and the diagnostics send the driver back to the estimation when a coefficient,
// an effect or the mean leaves or joins the model; the review sends it back to the
// identification or to the outlier search of the fallback model.
#include "modelling/main_driver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "io/fio.h"
#include "model/initial_estimates.h"
#include "model/regression_columns.h"
#include "model/unit_root_check.h"
#include "modelling/arma_search.h"
#include "modelling/differencing_identification.h"
#include "modelling/driver_common.h"
#include "modelling/feasibility.h"
#include "modelling/model_checks.h"
#include "modelling/outlier_search.h"
#include "modelling/pretests.h"
#include "modelling/regression_effects.h"
#include "modelling/results_record.h"
#include "report/series_table.h"
#include "report/text_plot.h"
#include "series/output_files.h"

namespace virex {

namespace {

constexpr int kReport = 7;
// The work matrices bound the state and regression sizes of the final checks.
constexpr int kMemoryBound = 64;
// Every return of the procedure to an earlier stage passes through the estimation; after this
// many estimations of one series the model in hand is kept (pruning and review stop), so that
// the procedure ends for every series. Real series need about ten at most.
constexpr int kMaxEstimations = 100;

// The stages, in the order in which a model given by the run parameters passes them. Each stage
// function (kStageFunctions) does its work and returns the stage that follows; a jump back is
// a return of an earlier stage.
enum class Stage {
  Start,                          // outlier span, likelihood data, derived orders
  Pretests,                       // logs or levels, calendar effects and mean on the default model
  AutomaticIdentification,        // banner, quiet report, room for the outlier detection
  DifferencingOrders,             // regular and seasonal differences and the mean, identified
  InitialRegression,              // regression on the differenced data, differenced series
  ArmaOrders,                     // ARMA orders searched by BIC
  DefaultModelComparison,         // the identified model against the default model
  IdentifiedModelPretest,         // calendar effects and mean on the identified ARMA model
  SizeAndMemoryChecks,            // enough observations, memory bounds of the filter
  OutlierSearch,                  // outliers of the model in hand, added to its regression
  CorrelogramsAndStartingValues,  // correlograms of the differenced series, starting values
  Estimation,                     // exact maximum likelihood, re-evaluation at the estimates
  Pruning,                        // insignificant trailing ARMA coefficients leave the model
  EffectsAfterEstimation,         // calendar effects and mean by the t values of the estimation
  Review,                         // residual autocorrelation: back to the identification
  FinalRegressionChecks,          // regression results, TSIG test of the mean, memory bound
  ResidualLines,                  // the residuals of the final fit in the report
  Summary,                        // the final model and the final estimation report
  ResidualDiagnostics,            // diagnostics; a significant residual mean adds a mean
  Forecasts,                      // forecasts, out-of-sample test, interpolated values
  EndSpanOutliers,                // outliers after the outlier span, reported only
  Done,
};

// Where the review and the pruning send the procedure back to: the differencing search and the
// ARMA order search, the first stages of the identification.
constexpr Stage kDifferencingStage = Stage::DifferencingOrders;
constexpr Stage kArmaSearchStage = Stage::ArmaOrders;

// State of the driver for one series: what decides the jumps between the stages.
struct DriverState {
  int identification = 0;           // identification state: 0 at the start, raised by the review
  int pass_counter = 1;             // passes through the identification, counted by the review
  int inic_entry = 0;               // INIC when the driver was called
  bool mean_dropped = false;        // the TSIG test removed the mean; it is not tested again
  bool mean_added = false;          // a significant residual mean added a mean (once per series)
  bool two_span = false;            // the outlier span ends before the last observation (INT2 < 0)
  bool arma_from_search = false;    // the ARMA part of x holds the estimates of the search
  bool unit_root_check = false;     // AR unit roots become differences during the estimation
  bool pruned_unestimated = false;  // the pruning shortened the model without estimating it
  int estimations = 0;              // estimations of the model so far, bounded by kMaxEstimations
  bool review_stopped = false;      // a bound ended the review: no pruning or review follows
  ReviewedModel review_model;       // the model the review saves to compare with and fall back on
  DefaultModelStatistics default_model;  // the default model as the pretest fitted it
  bool complex_pair = false;             // the differencing search saw a pair of complex unit roots
  double complex_phi1 = 0.0;             // phi1 of the AR(2) that showed it
  bool quiet_report = false;             // the identification runs without detailed output
  int report_level = 1;                  // the report level of the series, kept while it is quiet
  DriverOutcome outcome = DriverOutcome::Complete;
};

// Everything the stages share.
struct DriverContext {
  RunContext& ctx;
  Pass& pass;
  ModellingWork& w;
  LikelihoodModel model;
  DriverState st;
  UnitRootCheck unit_root;

  // The driver ends with `outcome`.
  Stage finish(DriverOutcome outcome) {
    st.outcome = outcome;
    return Stage::Done;
  }
};

std::span<double> parameter_span(Pass& pass) { return std::span<double>(pass.arima.x); }

// The series, the filter switches and the missing observations handed to the likelihood.
void prepare_likelihood(DriverContext& s) {
  Pass& pass = s.pass;
  const RunParameters& p = pass.params;
  SeriesData& data = s.w.data;
  data = SeriesData{};
  data.NZ = pass.series.NZ;
  for (int t = 1; t <= data.NZ; ++t) data.y[t] = pass.series.values[t];
  data.NINIT = 0;
  const RuleState& r = pass.rules;
  data.missing.count = r.missing_regressors;
  for (int k = 1; k <= r.missing_regressors; ++k)
    data.missing.position[k] = r.missing_regressor_pos[k];
  data.missing.as_outliers = r.missing_regressors > 0 ? 1 : 0;
  LikelihoodOptions& o = s.w.options;
  o = LikelihoodOptions{};
  o.IFILT = p.IFILT;
  o.INCON = p.INCON;
  o.IDENSC = p.IDENSC;
  o.ICDET = p.ICDET;
  o.out = pass.rules.internal_out;
  o.print = 1;
}

// Orders changed: degrees, differencing polynomial, mean column and the differenced count.
void refresh_model(DriverContext& s) {
  Pass& pass = s.pass;
  recompute_degrees(pass.arima, pass.params.IFILT);
  build_differencing(pass.arima);
  rebuild_mean_column(pass.arima, std::min(pass.series.NZ + pass.params.NPRED, kRegRows),
                      pass.regression);
  s.w.data.NW = s.w.data.NZ - pass.arima.DFULL;
  // With ICONCE every regression column is concentrated out of the likelihood.
  pass.regression.NCONC = pass.params.ICONCE >= 1 ? pass.regression.NREG : 0;
}

// Step 1: the span of the outlier search, the data and switches of the likelihood and the
// derived orders.
Stage start(DriverContext& s) {
  RunParameters& p = s.pass.params;
  const int nw = s.pass.series.NZ;
  if (p.INT2 >= 0) {
    p.INT2 = p.NBACK < 0 ? nw - p.NBACK : nw;
  } else if (p.IATIP == 1) {
    p.INT2 = p.INT2 + nw - (p.NBACK < 0 ? p.NBACK : 0);
    s.st.two_span = true;
  }
  s.w.interpolated = InterpolatedSeries{};
  prepare_likelihood(s);
  refresh_model(s);
  return Stage::Pretests;
}

// What the pretests decided, for the record of the series: the scale when the log/level test
// ran, and each calendar effect and the mean that the calendar section tested.
void record_calendar_pretest(const Pass& pass, const CalendarTest& c, ResultPretests& out) {
  if (c.trading_day_tested) out.trading_day = c.trading_day_kept && !c.refit_failed;
  if (c.easter_tested) out.easter = c.easter_kept && !c.refit_failed;
  out.mean = pass.regression.n_mean > 0;
}

void record_pretests(const Pass& pass, const PretestOutcome& outcome, bool log_level_tested,
                     ResultHistory& history) {
  if (log_level_tested) {
    history.pretests.logs = pass.params.LAM == 0;
    history.notes.emplace_back(pass.params.LAM == 0 ? "Log-Level pretest : LOGS are Selected"
                                                    : "Log-Level pretest : LEVELS are Selected");
  }
  if (outcome.calendar.ran) record_calendar_pretest(pass, outcome.calendar, history.pretests);
}

ResultOrders identified_orders(const ArimaSpec& m) {
  return ResultOrders{m.D, m.BD, m.P, m.Q, m.BP, m.BQ};
}

// Step 2: the log/level pretest and the calendar and mean pretest on the default model, every
// ARMA parameter free for their duration; the likelihood then takes the series and the
// regression they leave.
Stage run_pretests(DriverContext& s) {
  Pass& pass = s.pass;
  if (pretests_wanted(pass)) {
    const AllParametersFree free_parameters(pass.arima);
    prescreen_log_level(pass, s.w.data);
    const bool log_level_tested = pass.params.LAM == -1;
    const PretestOutcome outcome =
        pretest_calendar_and_log(pass, s.w, PretestCall::BeforeIdentification);
    s.st.default_model = outcome.default_model;
    if (log_level_tested) report_log_level_choice(pass);
    record_pretests(pass, outcome, log_level_tested, s.w.record.history);
  }
  prepare_likelihood(s);
  refresh_model(s);
  return Stage::AutomaticIdentification;
}

bool automatic_identification(const RunParameters& p) { return p.IDIF > 1 && p.INIC > 1; }

// The lines of a stage that found too few observations for what it was to do, also a note of
// the record.
void write_too_few(const char* const* lines, int count, ResultHistory& history) {
  fio::write(kReport, "(/,A)", " TOO FEW OBSERVATIONS FOR");
  for (int k = 0; k < count; ++k) fio::write(kReport, "(A)", lines[k]);
  std::string text = " TOO FEW OBSERVATIONS FOR";
  for (int k = 0; k < count; ++k) text += lines[k];
  note_model_change(history, {text});
}

// From the identification to the summary the report has no detailed output: every line of a
// full report is left out, those of every report level stay.
constexpr int kNoDetail = 2;

void lower_report_level(DriverContext& s) {
  if (s.st.quiet_report) return;
  s.st.report_level = s.pass.rules.internal_out;
  s.pass.rules.internal_out = kNoDetail;
  s.w.options.out = kNoDetail;
  s.st.quiet_report = true;
}

void restore_report(DriverContext& s) {
  if (!s.st.quiet_report) return;
  s.pass.rules.internal_out = s.st.report_level;
  s.w.options.out = s.st.report_level;
  s.st.quiet_report = false;
}

// Step 3: with the differencing and ARMA orders identified, the banner and the report without
// detailed output until the summary. With outlier detection the procedure starts with an
// outlier search on the model of the run parameters (pass counter 0) when the series has room
// for it, otherwise without outlier detection on the default model.
Stage begin_identification(DriverContext& s) {
  Pass& pass = s.pass;
  RunParameters& p = pass.params;
  if (!automatic_identification(p)) return Stage::DifferencingOrders;
  if (pass.rules.internal_out == 1) {
    fio::write(kReport, "(A)", "");
    fio::write_list(kReport, " AUTOMATIC MODEL IDENTIFICATION BEGINS");
  }
  if (pass.rules.out_minus_one == 0) lower_report_level(s);
  if (p.IATIP < 1) return Stage::DifferencingOrders;
  check_hr_feasible(pass.arima, pass.series.NZ, pass.regression.NCONC, pass.rules.internal_out,
                    p.IATIP, p.IMVX);
  if (p.IATIP >= 1) {
    s.st.pass_counter = 0;
    return Stage::OutlierSearch;
  }
  static const char* const kLines[] = {" AUTOMATIC OUTLIER DETECTION.", " IATIP CHANGED TO 0.",
                                       " DEFAULT MODEL USED."};
  write_too_few(kLines, 3, s.w.record.history);
  pass.outliers.count = pass.outliers.fixed_count;
  return Stage::DifferencingOrders;
}

// The series of the likelihood without the effects of the outliers in the model, for the
// differencing search (the outlier coefficients of the last fit).
std::vector<double> series_without_outliers(const DriverContext& s) {
  const RegressionSet& reg = s.pass.regression;
  const SeriesData& data = s.w.data;
  std::vector<double> y(data.y.begin(), data.y.begin() + data.NZ + 1);
  const int first = reg.n_outlier > 0 ? reg.first_outlier_column() : 1;
  for (int j = first; j < first + reg.n_outlier; ++j)
    for (int t = 1; t <= data.NZ; ++t) y[t] -= reg.coef[j] * reg.at(t, j);
  return y;
}

// The differencing search on the series less its outlier effects, with UBP = 1 for the call.
void run_differencing_search(DriverContext& s) {
  Pass& pass = s.pass;
  SeriesData& data = s.w.data;
  const std::vector<double> cleaned = series_without_outliers(s);
  const auto original = std::make_unique<SeriesArray>(data.y);
  std::copy(cleaned.begin(), cleaned.end(), data.y.begin());
  const double ubp = pass.params.UBP;
  pass.params.UBP = 1.0;
  const DifferencingResult r = identify_differencing(pass, s.w);
  pass.params.UBP = ubp;
  data.y = *original;
  s.st.complex_pair = r.complex_pair;
  s.st.complex_phi1 = r.complex_phi1;
}

// Step 4 (the review comes back here): the regular and seasonal differences and the mean,
// identified when IDIF asks for it and the series is long enough (otherwise the default
// differences with IDIF = 2). On the first pass the search starts undifferenced; on later ones
// it runs again only for a model with outliers that is not fully differenced. Identification
// alone (IDIF = 1) ends the series here.
Stage identify_differencing_orders(DriverContext& s) {
  Pass& pass = s.pass;
  RunParameters& p = pass.params;
  ArimaSpec& m = pass.arima;
  if (p.IDIF <= 0 || p.IDIF == 2) return Stage::InitialRegression;
  if (check_diff_id_feasible(pass.series.NZ, m.MQ, p.IDIF)) {
    static const char* const kLines[] = {" AUTOMATIC IDENTIFICATION OF",
                                         " THE DIFFERENCING ORDERS.",
                                         " IDIF CHANGED TO 2 USING DEFAULT VALUES."};
    write_too_few(kLines, 3, s.w.record.history);
    m.D = 1;
    m.BD = m.MQ > 1 ? 1 : 0;
    p.IDIF = 2;
    s.w.record.identification_cut_short = true;
  } else if (s.st.pass_counter == 1 || (pass.outliers.count > 0 && (m.D < 2 || m.BD < 1))) {
    if (s.st.pass_counter == 1) m.D = m.BD = 0;
    run_differencing_search(s);
    s.w.record.history.identified = identified_orders(m);
  }
  refresh_model(s);
  return p.IDIF == 1 ? Stage::Done : Stage::InitialRegression;
}

// The outliers the search found leave the model and its regression; the fixed ones stay.
void drop_searched_outliers(Pass& pass) {
  OutlierList& list = pass.outliers;
  RegressionSet& reg = pass.regression;
  const int searched = list.count - list.fixed_count;
  if (searched <= 0) return;
  remove_regression_columns(pass, reg.first_outlier_column() + list.fixed_count, searched);
  reg.n_outlier -= searched;
  reg.update_count();
  list.count = list.fixed_count;
  list.io_count = 0;
  for (int k = 1; k <= list.count; ++k)
    if (list.type[k] == OutlierType::IO) ++list.io_count;
}

// Step 5 with outlier detection, for a given model as for an identified one: the room for the
// search checked on the differenced model; without room the searched outliers leave the model.
void recheck_outlier_room(DriverContext& s) {
  Pass& pass = s.pass;
  RunParameters& p = pass.params;
  if (p.IATIP < 1) return;
  check_hr_feasible(pass.arima, pass.series.NZ, pass.regression.NCONC, pass.rules.internal_out,
                    p.IATIP, p.IMVX);
  if (p.IATIP >= 1) return;
  static const char* const kLines[] = {" AUTOMATIC OUTLIER DETECTION.", " IATIP CHANGED TO 0."};
  write_too_few(kLines, 2, s.w.record.history);
  drop_searched_outliers(pass);
  refresh_model(s);
}

// Step 5: the regression coefficients from the differenced data, the mean line and the
// table of the differenced series. The series is abandoned when the regression design is
// rank deficient.
Stage fit_initial_regression(DriverContext& s) {
  Pass& pass = s.pass;
  RunParameters& p = pass.params;
  const int out = pass.rules.internal_out;
  if (p.IMVX == 2) p.IMVX = 0;
  if (p.IMVX == 3) p.IMVX = 1;
  if (pass.regression.NREG > 0 && initial_regression(s.model, parameter_span(pass), false) != 0)
    return s.finish(DriverOutcome::Abandoned);
  if (out == 1 && pass.regression.n_mean == 1)
    fio::write(kReport, "(/,2X,A,G11.5,/)",
               pass.arima.DFULL == 0 ? "MEAN OF SERIES " : "MEAN OF DIFFERENCED SERIES ",
               pass.regression.coef[1]);
  if (pass.arima.DFULL > 0 && out == 1 && pass.rules.initial_missing == 0) {
    const int nw = s.w.data.NW;
    std::vector<double> w(std::max(nw, 0) + 1, 0.0);
    if (nw > 0) difference_series(pass.arima, s.w.data.y.data(), nw, w.data());
    fio::write(kReport, "(A)", "");
    fio::write(kReport, "(A)",
               p.LAM == 0 ? "DIFFERENCED TRANSFORMED SERIES" : "DIFFERENCED SERIES");
    const int mq = std::max(p.MQ, 1);
    const int first = pass.series.start_period - 1 + pass.arima.DFULL;
    print_series_table(kReport, std::span<const double>(w.data() + 1, std::max(nw, 0)), 3,
                       pass.series.start_year + first / mq, first % mq + 1, p.MQ,
                       pass.series.missing_count > 0);
  }
  recheck_outlier_room(s);
  return Stage::ArmaOrders;
}

// Step 6 with too few observations for the ARMA grid of INIC: a smaller grid, or below the
// grid of 2 the default model without identification (IDIF = 0). False in that last case.
bool fit_grid_to_series(DriverContext& s) {
  Pass& pass = s.pass;
  RunParameters& p = pass.params;
  ArimaSpec& m = pass.arima;
  while (check_arma_id_feasible(m, pass.series.NZ, p.INIC)) {
    static const char* const kLines[] = {" AUTOMATIC MODEL IDENTIFICATION."};
    write_too_few(kLines, 1, s.w.record.history);
    s.w.record.identification_cut_short = true;
    if (p.INIC - 1 <= 1) {
      p.INIC = 0;
      fio::write(kReport, "(A,I3)", " INIC CHANGED TO ", p.INIC);
      fio::write(kReport, "(A)", " DEFAULT MODEL USED.");
      note_model_change(s.w.record.history,
                        {" INIC CHANGED TO " + std::to_string(p.INIC), " DEFAULT MODEL USED."});
      change_to_default_orders(pass, s.w.data.missing, p.IFILT);
      p.IDIF = 0;
      refresh_model(s);
      return false;
    }
    p.INIC -= 1;
    fio::write(kReport, "(A,I3)", " INIC CHANGED TO ", p.INIC);
    note_model_change(s.w.record.history, {" INIC CHANGED TO " + std::to_string(p.INIC)});
  }
  return true;
}

// Step 6 (the review comes back here): the ARMA orders searched by BIC on the grid of INIC,
// with the filter on the differenced series and UBP = 1 for the call. The failure flag of the
// search ends the driver without a final model.
Stage search_arma(DriverContext& s) {
  Pass& pass = s.pass;
  RunParameters& p = pass.params;
  if (!automatic_identification(p)) return Stage::SizeAndMemoryChecks;
  if (!fit_grid_to_series(s)) return Stage::DefaultModelComparison;
  const double ubp = p.UBP;
  const int ifilt = p.IFILT;
  p.UBP = 1.0;
  p.IFILT = kFilterDifferenced;
  const ArmaSearchResult r =
      search_arma_orders(pass, s.w, p.INIC, s.st.complex_pair, s.st.identification);
  p.UBP = ubp;
  p.IFILT = ifilt;
  if (r.failed) return s.finish(DriverOutcome::EndedEarly);
  s.w.record.history.identified = identified_orders(pass.arima);
  refresh_model(s);
  return Stage::DefaultModelComparison;
}

// Step 6, after the ARMA search on the first pass without outlier detection: the identified
// model is compared with the default model, which may replace it; the model it leaves gets
// the degrees, the mean column and the differenced count of its orders.
Stage compare_default_model(DriverContext& s) {
  if (s.st.pass_counter == 1 && s.pass.params.IATIP == 0) {
    const DefaultComparison c = compare_with_default_model(s.pass, s.w, s.st.default_model);
    if (c == DefaultComparison::Kept || c == DefaultComparison::Replaced) refresh_model(s);
  }
  return Stage::IdentifiedModelPretest;
}

// Step 6, entered from the ARMA search: on the first pass without outlier detection the
// calendar and mean pretest on the identified model when it is not the default model, then
// the regression refitted for the model it leaves; a rank-deficient design abandons the series.
Stage pretest_identified_model(DriverContext& s) {
  Pass& pass = s.pass;
  if (s.st.pass_counter == 1 && pass.params.IATIP == 0 && !is_default_model(pass.arima)) {
    const PretestOutcome outcome = pretest_calendar_and_log(pass, s.w, PretestCall::IdentifiedModel);
    if (outcome.calendar.ran) {
      ResultPretests second;
      record_calendar_pretest(pass, outcome.calendar, second);
      s.w.record.history.identified_model_pretests = second;
    }
    refresh_model(s);
  }
  if (pass.regression.NREG > 0 && initial_regression(s.model, parameter_span(pass), false) != 0)
    return s.finish(DriverOutcome::Abandoned);
  return Stage::SizeAndMemoryChecks;
}

// Step 7: enough observations for the model (otherwise the series is abandoned), and the
// memory bounds of the filter (otherwise the driver ends without a final model).
Stage check_size_and_memory(DriverContext& s) {
  const ArimaSpec& m = s.pass.arima;
  const RegressionSet& reg = s.pass.regression;
  const int room = s.pass.series.NZ - m.MQ - reg.NCONC - std::max(m.DFULL + m.PFULL, m.QFULL) - 1;
  if (room <= 0) {
    fio::write(kReport, "(/,A)", " TOO FEW OBSERVATIONS FOR VIREX: ");
    fio::write(kReport, "(A)", " CHECK INPUT FILE.");
    s.w.record.failure = "TOO FEW OBSERVATIONS FOR VIREX: CHECK INPUT FILE.";
    return s.finish(DriverOutcome::Abandoned);
  }
  MemoryCounts counts;
  counts.IREG = reg.NREG - reg.n_mean;
  counts.IMEAN = reg.n_mean;
  counts.IMISP = s.w.data.missing.IMISP;
  counts.NCONC = reg.NCONC;
  if (check_memory(m, s.pass.params.IFILT, counts) != 0) return s.finish(DriverOutcome::EndedEarly);
  return Stage::OutlierSearch;
}

// The outlier search on the model in hand, every regression column concentrated, with the
// tolerance, UBP and filter kind of the search for its duration. Afterwards the regression is
// concentrated as ICONCE says; without concentration its coefficients start in x. True when
// the search ran; `failed` is its failure flag.
bool run_outlier_search(DriverContext& s, bool& failed) {
  Pass& pass = s.pass;
  RegressionSet& reg = pass.regression;
  OutlierList& list = pass.outliers;
  failed = false;
  if (pass.params.IATIP < 1 && list.count == 0) return false;
  for (int k = list.count + 1; k <= kMaxOutliers; ++k) list.position[k] = 0;
  reg.NCONC = reg.NREG;
  {
    ScopedSearchSettings settings(pass, s.w.options, true);
    failed = search_outliers(pass, s.model, s.w.options, s.w.estimation, s.w.outlier_search);
  }
  note_outlier_pass(pass.outliers, s.w.record.history);
  reg.NCONC = pass.params.ICONCE >= 1 ? reg.NREG : 0;
  if (reg.NCONC == 0)
    for (int j = 1; j <= reg.NREG && pass.arima.N + j <= kMaxParams; ++j)
      pass.arima.x[pass.arima.N + j] = reg.coef[j];
  return true;
}

// Step 8: outliers of the model in hand. The failure flag of the search ends the driver
// without a final model.
Stage search_for_outliers(DriverContext& s) {
  bool failed = false;
  if (run_outlier_search(s, failed)) s.st.arma_from_search = s.pass.params.IATIP >= 1;
  if (failed) return s.finish(DriverOutcome::EndedEarly);
  return Stage::CorrelogramsAndStartingValues;
}

// The differenced series corrected for the regression effects, 1..nw.
int corrected_differenced_series(DriverContext& s, std::vector<double>& w) {
  const Pass& pass = s.pass;
  const RegressionSet& reg = pass.regression;
  const int nz = s.w.data.NZ;
  std::vector<double> z(nz + 1, 0.0);
  for (int t = 1; t <= nz; ++t) {
    double v = s.w.data.y[t];
    for (int j = 1; j <= reg.NREG; ++j) v -= reg.coef[j] * reg.at(t, j);
    z[t] = v;
  }
  const int nw = s.w.data.NW;
  w.assign(std::max(nw, 0) + 1, 0.0);
  if (nw > 0) difference_series(pass.arima, z.data(), nw, w.data());
  return std::max(nw, 0);
}

// Step 9: a pair of complex unit roots seen by the differencing search becomes two more
// regular AR terms, estimated by unconditional least squares; the regression is refitted for
// the model with them.
void add_complex_pair(DriverContext& s) {
  if (!s.st.complex_pair) return;
  s.st.complex_pair = false;
  Pass& pass = s.pass;
  ArmaLayout with_pair = arma_layout(pass.arima);
  with_pair.P += 2;
  change_arma_orders(pass, s.w.data.missing, with_pair, pass.params.IFILT);
  note_model_change(s.w.record.history, {"THERE IS A PAIR OF COMPLEX UNIT ROOTS:",
                                         "TWO REGULAR AR TERMS ADDED, MODEL",
                                         orders_text(pass.arima)});
  refresh_model(s);
  s.w.options.INCON = 1;
  if (pass.regression.NREG > 0) initial_regression(s.model, parameter_span(pass), false);
}

// Step 9: the unit-root switch, the correlograms of the differenced series and the starting
// values of the ARMA parameters. A model without ARMA parameters goes on like any other: its
// regression is fitted by the filter, and its diagnostics and forecasts follow (the model the
// identification chose for a random walk or white noise is still a model to report).
Stage correlograms_and_starting_values(DriverContext& s) {
  Pass& pass = s.pass;
  RunParameters& p = pass.params;
  ArimaSpec& m = pass.arima;
  if (switch_on_unit_root_check(p.IROOT, s.w.options, s.unit_root)) s.st.unit_root_check = true;
  add_complex_pair(s);
  std::vector<double> w;
  const int n = corrected_differenced_series(s, w);
  if (p.M >= n) p.M = std::max(p.M - n / 4, 1);
  differenced_correlograms(s.ctx, pass, std::span<const double>(w.data() + 1, n), true);
  // Starting values: INIC = 1 takes the given values, INIC = 0 the estimates of the outlier
  // search or the two-stage regressions, unless the series is too short for these.
  bool given_arma = s.st.arma_from_search;
  if (p.INIC > 1) p.INIC = 0;
  if (p.INIC == 0 && check_hr_initial_feasible(m, pass.series.NZ)) {
    p.INIC = 1;
    given_arma = true;
  }
  std::span<double> x = parameter_span(pass);
  if (p.INIC == 1) {
    const RegressionSet& reg = pass.regression;
    if (given_arma) fill_given_arma(p, m, x);
    if (reg.NCONC == 0)
      for (int k = 1; k <= reg.NREG && k <= kMaxParBlock && m.N + k <= kMaxParams; ++k)
        x[m.N + k] = p.RG[k - 1];
  } else if (m.N > 0 && !s.st.arma_from_search) {
    initial_arma(s.model, x);
  }
  return Stage::Estimation;
}

// The interpolated series of the missing observations handled as additive outliers, from the
// current regression estimates; kept for the later writers.
const InterpolatedSeries& refresh_interpolated(DriverContext& s) {
  const SeriesData& data = s.w.data;
  interpolated_series_outliers(std::span<const double>(data.y.data(), data.NZ + 1), data.NZ,
                               s.pass.params.LAM, s.pass.regression, s.w.interpolated);
  return s.w.interpolated;
}

// Standard errors of the concentrated coefficients and their table.
void regression_results(DriverContext& s) {
  RegressionSet& reg = s.pass.regression;
  if (reg.NCONC <= 0) return;
  regression_standard_errors(s.w.likelihood.qr, reg.NCONC, s.w.fit.sigma2, reg, MatrixView{});
  if (s.pass.rules.internal_out != 1) return;
  const InterpolatedSeries& series = refresh_interpolated(s);
  std::vector<InterpolatedValue> interpolated;
  for (int k = 1; k <= reg.n_missing; ++k) {
    InterpolatedValue v;
    v.position = s.w.data.missing.position[k];
    v.value = series.model_scale[v.position];
    v.level = series.original[v.position];
    interpolated.push_back(v);
  }
  const std::vector<ReportOutlier> outliers = report_outliers(s.pass.outliers);
  RegressionReportInput input;
  input.outliers = outliers;
  input.interpolated = interpolated;
  write_regression_report(reg, input, kReport);
}

// Re-evaluation at the estimates: the concentrated coefficients, their triangular factor and
// the residual vector belong to the final parameters.
void refit_at_estimates(DriverContext& s) {
  EvaluationCounters counters;
  const int print = s.w.options.print;
  s.w.options.print = 0;
  evaluate_objective(s.model, parameter_span(s.pass), s.w.residuals, s.w.filter, counters);
  s.w.options.print = print;
}

// The innovational-outlier columns follow the ARMA parameters x, over the observations and the
// forecast horizon.
void rebuild_io_columns_at(Pass& pass, std::span<const double> x) {
  if (pass.outliers.io_count == 0 || build_polynomials(pass.arima, x) != 0) return;
  rebuild_io_columns(pass.arima, std::min(pass.series.NZ + pass.params.NPRED, kRegRows),
                     pass.regression);
}

// The differencing orders and the ARMA orders are identified automatically (by the INIC the
// driver was called with: the estimation stages set INIC to 0).
bool identified_automatically(const DriverContext& s) {
  return s.pass.params.IDIF > 1 && s.st.inic_entry > 1;
}

// Step 10: exact maximum-likelihood estimation; a model without ARMA parameters is only
// fitted, by one evaluation of the filter. Parameters that are not identified abandon the
// series. When the unit-root check turned an AR root into a difference, the model gets the
// counts of its new orders and the estimation starts again from the correlograms.
Stage estimate(DriverContext& s) {
  Pass& pass = s.pass;
  ModellingWork& work = s.w;
  std::span<double> x = parameter_span(pass);
  if (pass.arima.N > 0 && pass.rules.internal_out == 1) {
    fio::write(kReport, "(A)", "");
    fio::write_list(kReport, "ARIMA MODEL ESTIMATION BEGINS ");
  }
  const bool quiet = identified_automatically(s) && pass.rules.out_minus_one == 0;
  work.options.print = pass.arima.N > 0 && !quiet ? 1 : 0;
  prepare_unit_root_check(pass, work, s.model, s.unit_root, s.st.unit_root_check);
  const ArmaLayout before = arma_layout(pass.arima);
  const EstimationStatus status =
      estimate_model(s.model, x, pass.params.TOL, work.fit, work.estimation);
  work.options.print = 1;
  work.options.UNIT_ROOT_CHECK = 0;
  s.st.pruned_unestimated = false;
  if (status == EstimationStatus::NotIdentified) return s.finish(DriverOutcome::Abandoned);
  if (++s.st.estimations == kMaxEstimations && !s.st.review_stopped) {
    write_review_stopped(" LIMIT OF " + std::to_string(kMaxEstimations) + " ESTIMATIONS REACHED.",
                         work.record.history);
    s.st.review_stopped = true;
  }
  if (status == EstimationStatus::ModelChanged) {
    note_unit_roots(before, pass.arima, work.record.history);
    refresh_model(s);
    return Stage::CorrelogramsAndStartingValues;
  }
  rebuild_io_columns_at(pass, x);
  refit_at_estimates(s);
  // With the review stopped the estimated model goes to the final checks as it is.
  return s.st.review_stopped ? Stage::FinalRegressionChecks : Stage::Pruning;
}

// Back to the identification with the outliers found so far in the model: the differencing
// search when it is automatic (IDIF > 2), otherwise the ARMA order search; INIC takes its
// value on entry again. The pass counter counts the passes through the differencing search:
// a return to the ARMA order search keeps it.
Stage reidentify(DriverContext& s) {
  RunParameters& p = s.pass.params;
  p.INIC = s.st.inic_entry;
  if (p.IDIF <= 2) return kArmaSearchStage;
  ++s.st.pass_counter;
  return kDifferencingStage;
}

// The coefficient the pruning took out of the model (the highest lag of the polynomial whose
// order fell, labelled as in the estimation table) and the model it leaves.
void note_pruned_coefficient(const ArmaLayout& before, const ArimaSpec& m,
                             ResultHistory& history) {
  const char* label = before.P != m.P    ? "AR1 "
                      : before.BP != m.BP ? "AR2 "
                      : before.Q != m.Q   ? "MA1 "
                                          : "MA2 ";
  const int order = before.P != m.P    ? before.P
                    : before.BP != m.BP ? before.BP
                    : before.Q != m.Q   ? before.Q
                                        : before.BQ;
  note_model_change(history, {"INSIGNIFICANT COEFFICIENT", label + std::to_string(order),
                              "PRUNED: MODEL", orders_text(m)});
}

// Step 10: the pruning of an automatically identified model. One flagged polynomial is
// estimated again at once; several are only when the review has already lowered the critical
// value or there is no outlier detection. After the first review such a model lowers VA and
// sends the procedure back to the identification.
Stage prune_arma(DriverContext& s) {
  Pass& pass = s.pass;
  RunParameters& p = pass.params;
  ArimaSpec& m = pass.arima;
  if (s.st.inic_entry <= 1) return Stage::EffectsAfterEstimation;
  const int length = parameter_count(m, pass.regression, s.w.data.missing);
  const ArmaLayout before = arma_layout(m);
  const int result =
      prune_insignificant_arma(m, parameter_span(pass), s.w.fit.t, length, pass.series.NZ, p.TSIG);
  if (result == 0) return Stage::EffectsAfterEstimation;
  note_pruned_coefficient(before, m, s.w.record.history);
  recompute_degrees(m, p.IFILT);
  build_differencing(m);
  if (result == 1 || s.st.identification > 1 || p.IATIP == 0) return Stage::Estimation;
  if (s.st.identification == 1 && s.st.inic_entry >= 2 && p.IDIF >= 2 && p.IATIP >= 1) {
    const double va = lowered_critical_value(p.VA, p.PC);
    if (va != p.VA) announce_critical_value(va, s.w.record.history);
    p.VA = va;
    s.st.identification = 2;
    return reidentify(s);
  }
  s.st.pruned_unestimated = true;
  return Stage::EffectsAfterEstimation;
}

// t values of the regression columns (1-based) after the estimation: those of the concentrated
// coefficients (regression_results computes them), or those of the coefficients estimated in
// the parameter vector.
std::span<const double> regression_t_values(const DriverContext& s) {
  if (s.pass.regression.NCONC > 0) return std::span<const double>(s.pass.regression.t);
  const int n = s.pass.arima.N;
  return std::span<const double>(s.w.fit.t.data() + n, s.w.fit.t.size() - n);
}

// Step 10: on an automatically identified model before its first review, with outlier
// detection, the regression table and the calendar effects and the mean that its t values do
// not support leave the model, which is then estimated again.
Stage drop_effects_after_estimation(DriverContext& s) {
  const RunParameters& p = s.pass.params;
  if (s.st.identification != 0 || !identified_automatically(s) || p.IATIP < 1) return Stage::Review;
  regression_results(s);
  if (drop_insignificant_effects(s.pass, regression_t_values(s), false, s.st.mean_dropped,
                                 s.w.record.history) > 0)
    return Stage::Estimation;
  return Stage::Review;
}

// The model goes on to the final checks; one that the pruning shortened without estimating it
// is estimated first, so that the final fit belongs to the final orders.
Stage to_final_checks(DriverContext& s) {
  return s.st.pruned_unestimated ? Stage::Estimation : Stage::FinalRegressionChecks;
}

// Step 11: the review of an automatically identified model with outlier detection. A model
// that gives way to the saved one is estimated again; residual autocorrelation sends the
// procedure back to the identification, and the third time to the fallback model, whose
// outliers are searched again.
Stage review(DriverContext& s) {
  Pass& pass = s.pass;
  const RunParameters& p = pass.params;
  if (s.st.identification >= 3 || s.st.inic_entry <= 1 || p.IDIF <= 1 || p.IATIP <= 0)
    return to_final_checks(s);
  bool reverted = false;
  const ReviewResult r =
      review_model_adequacy(pass, s.w, s.st.review_model, s.st.identification, reverted);
  switch (r) {
    case ReviewResult::Accept:
      if (!reverted) return to_final_checks(s);
      // The saved model came back: it is estimated again from its saved parameters.
      refresh_model(s);
      return Stage::Estimation;
    case ReviewResult::SavedModelKept:
      // It came back once before: after this estimation it is final.
      refresh_model(s);
      s.st.review_stopped = true;
      return Stage::Estimation;
    case ReviewResult::Fallback:
      refresh_model(s);
      s.st.arma_from_search = false;
      return Stage::OutlierSearch;
    case ReviewResult::Differencing:
    case ReviewResult::ArmaSearch:
      refresh_model(s);
      return reidentify(s);
  }
  return to_final_checks(s);
}

// Step 12: the final checks of the concentrated regression. A mean that is not significant
// leaves the model, which is estimated again (once per series); a regression too large for
// the work matrices ends the driver without a final model.
Stage check_final_regression(DriverContext& s) {
  Pass& pass = s.pass;
  const RunParameters& p = pass.params;
  const RegressionSet& reg = pass.regression;
  if (reg.NCONC <= 0) return Stage::ResidualLines;
  regression_results(s);
  if (reg.n_mean == 1 && std::fabs(reg.t[1]) < p.TSIG && !s.st.mean_dropped &&
      (p.RSA == 1 || p.RSA == 2 || p.RSA == 5 || p.RSA == 7)) {
    announce_effect_change(pass, " MEAN IS NOT SIGNIFICANT: ", "(A)", " IMEAN CHANGED TO 0 ",
                           s.w.record.history);
    s.st.mean_dropped = true;
    drop_mean_column(pass);
    return Stage::Estimation;
  }
  if (s.st.inic_entry >= 2 &&
      drop_insignificant_effects(pass, regression_t_values(s), true, s.st.mean_dropped,
                                 s.w.record.history) > 0)
    return Stage::Estimation;
  const int ir = pass.arima.IR_NLAG;
  const int bound = reg.NCONC + std::max(ir + 1, reg.NCONC + 1);
  if (bound > kMemoryBound) {
    fio::write(kReport, "(A)", "CHECK MEMORY CONSTRAINTS:");
    fio::write(kReport, "(A,I2,A,I2)", "MAX(IR+1,ICONCE+1)+ICONCE=", bound,
               " GT  NP=", kMemoryBound);
    return s.finish(DriverOutcome::EndedEarly);
  }
  return Stage::ResidualLines;
}

// The residual lines of the report after the final estimation.
Stage report_residuals(DriverContext& s) {
  const Pass& pass = s.pass;
  const ModelFit& fit = s.w.fit;
  const int out = pass.rules.internal_out;
  const int n = fit.M;
  const std::span<const double> e(fit.residuals.data() + 1, std::max(n, 0));
  const int mq = std::max(pass.params.MQ, 1);
  const int first = pass.series.start_period - 1 + pass.arima.DFULL + pass.regression.NCONC;
  const auto table = [&] {
    print_series_table(kReport, e, 4, pass.series.start_year + first / mq, first % mq + 1,
                       pass.params.MQ, true);
  };
  if (pass.regression.NCONC > 0) {
    if (out != 1) return Stage::Summary;
    fio::write_list(kReport, " NUMBER OF WHITE NOISE RESIDUALS ", n);
    fio::write_list(kReport, "WHITE NOISE RESIDUALS");
    if (n > 0) fio::write(kReport, "(8F12.4)", e);
    if (pass.params.FULL == 1) {
      fio::write_list(kReport, " NUMBER OF FULL RESIDUALS ", n);
      fio::write_list(kReport, " FULL RESIDUALS");
      table();
    }
    return Stage::Summary;
  }
  // The quiet report of the identification holds no residual table, so no heading of one.
  if (s.st.quiet_report) return Stage::Summary;
  residual_block_header(out == 1 && pass.regression.NREG > 0 && pass.params.FULL == 1, n);
  if (out == 1) table();
  return Stage::Summary;
}

// Missing observations handled as additive outliers: the interpolated series is kept for the
// later writers and, with a full report, the interpolations are listed.
void list_interpolated_values(DriverContext& s) {
  const Pass& pass = s.pass;
  const RegressionSet& reg = pass.regression;
  const SeriesData& data = s.w.data;
  const InterpolatedSeries& series = refresh_interpolated(s);
  if (pass.rules.internal_out != 1 || series.present == 0) return;
  fio::write(kReport, "(/,A,/)", "INTERPOLATED VALUES ");
  const bool logs = pass.params.LAM == 0;
  fio::write(kReport, "(A)", logs ? "  OBS     LOG VALUE        VALUE" : "  OBS     VALUE");
  for (int k = 1; k <= reg.n_missing; ++k) {
    const int t = data.missing.position[k];
    if (logs)
      fio::write(kReport, "(1X,I3,5X,F8.4,12X,F8.4)", t, series.model_scale[t], series.original[t]);
    else
      fio::write(kReport, "(1X,I3,5X,F8.4)", t, series.model_scale[t]);
  }
}

// The final model in words: orders, mean and calendar corrections.
void report_final_model(DriverContext& s) {
  const Pass& pass = s.pass;
  const ArimaSpec& m = pass.arima;
  if (m.MQ > 1)
    fio::write(kReport,
               "(/,' MODEL FINALLY CHOSEN:',/,/,'  (',I1,',',I1,',',I1,')(',I1,',',I1,',',I1,"
               "')',/)",
               m.P, m.D, m.Q, m.BP, m.BD, m.BQ);
  else
    fio::write(kReport, "(/,' MODEL FINALLY CHOSEN:',/,'  (',I1,',',I1,',',I1,')',/)", m.P, m.D,
               m.Q);
  const RegressionSet& reg = pass.regression;
  fio::write(kReport, "(A/)", reg.n_mean == 1 ? " WITH MEAN" : " WITHOUT MEAN");
  if (m.MQ == 4 || m.MQ == 12) {
    fio::write(
        kReport, "(A/)",
        reg.n_trading > 0 ? " WITH TRADING DAY CORRECTION" : " WITHOUT TRADING DAY CORRECTION");
    fio::write(kReport, "(A/)",
               reg.n_easter > 0 ? " WITH EASTER CORRECTION" : " WITHOUT EASTER CORRECTION");
  }
  if (pass.rules.internal_out == 1)
    write_outlier_listing(pass.outliers, m.DFULL, OutlierListingForm::FinalModel,
                          pass.params.IATIP == 1);
}

// Step 13: the final model and the final estimation report.
Stage report_summary(DriverContext& s) {
  restore_report(s);
  if (s.st.inic_entry > 1) {
    report_final_model(s);
    if (s.pass.rules.out_minus_one == 0) final_report(s.model, s.w.fit, s.pass.params.IROOT);
  }
  return Stage::ResidualDiagnostics;
}

// Step 13: the residual diagnostics. A residual mean far from zero asks for a mean in the
// model, once per series; the model is then estimated again.
Stage diagnose_residuals(DriverContext& s) {
  Pass& pass = s.pass;
  const RunParameters& p = pass.params;
  const RegressionSet& reg = pass.regression;
  residual_diagnostics_stage(s.ctx, pass, s.w);
  if (reg.n_mean == 0 && s.st.inic_entry >= 2 && p.IDIF != 2 && !s.st.mean_added &&
      std::fabs(s.w.residual_stats.mean_t) > 2.5 && reg.NCONC == reg.NREG &&
      reg.NREG < kMaxRegCols) {
    announce_effect_change(pass, " MEAN IS SIGNIFICANT: ", "(A/)", " IMEAN CHANGED TO 1 ",
                           s.w.record.history);
    s.st.mean_added = true;
    s.st.identification = 3;
    add_mean_column(pass);
    return Stage::Estimation;
  }
  return Stage::Forecasts;
}

// Step 14: forecasts, the out-of-sample test and the interpolations of missing observations
// handled as additive outliers.
Stage forecast_and_interpolate(DriverContext& s) {
  forecast_stage(s.ctx, s.pass, s.w, s.model, HeldBack::OutOfSampleTest);
  list_interpolated_values(s);
  return Stage::EndSpanOutliers;
}

// Step 15: with an outlier span that ends before the last observation, the observations after
// it are searched on the final model; the outliers found there are reported, and the model,
// its outliers and the span are then restored, so that they are not corrected.
Stage search_end_span(DriverContext& s) {
  if (!s.st.two_span) return Stage::Done;
  Pass& pass = s.pass;
  RunParameters& p = pass.params;
  const auto list = std::make_unique<OutlierList>(pass.outliers);
  const auto reg = std::make_unique<RegressionSet>(pass.regression);
  const auto x = std::make_unique<ParameterVector>(pass.arima.x);
  const int int1 = p.INT1, int2 = p.INT2;
  p.INT1 = p.INT2 + 1;
  p.INT2 = pass.series.NZ;
  fio::write(kReport, "(/A)", "RESULTS OF THE SEARCH FOR OUTLIERS ");
  fio::write(kReport, "(A,1X,I3,A,I3,A)", "IN THE SPAN (", p.INT1, ", ", p.INT2, ")");
  bool failed = false;
  run_outlier_search(s, failed);
  pass.outliers = *list;
  pass.regression = *reg;
  pass.arima.x = *x;
  p.INT1 = int1;
  p.INT2 = int2;
  return Stage::Done;
}

// The function of every stage before Done, in the order of the enum.
struct StageFunction {
  Stage stage;
  Stage (*run)(DriverContext&);
};
constexpr std::array<StageFunction, static_cast<std::size_t>(Stage::Done)> kStageFunctions{{
    {Stage::Start, start},
    {Stage::Pretests, run_pretests},
    {Stage::AutomaticIdentification, begin_identification},
    {Stage::DifferencingOrders, identify_differencing_orders},
    {Stage::InitialRegression, fit_initial_regression},
    {Stage::ArmaOrders, search_arma},
    {Stage::DefaultModelComparison, compare_default_model},
    {Stage::IdentifiedModelPretest, pretest_identified_model},
    {Stage::SizeAndMemoryChecks, check_size_and_memory},
    {Stage::OutlierSearch, search_for_outliers},
    {Stage::CorrelogramsAndStartingValues, correlograms_and_starting_values},
    {Stage::Estimation, estimate},
    {Stage::Pruning, prune_arma},
    {Stage::EffectsAfterEstimation, drop_effects_after_estimation},
    {Stage::Review, review},
    {Stage::FinalRegressionChecks, check_final_regression},
    {Stage::ResidualLines, report_residuals},
    {Stage::Summary, report_summary},
    {Stage::ResidualDiagnostics, diagnose_residuals},
    {Stage::Forecasts, forecast_and_interpolate},
    {Stage::EndSpanOutliers, search_end_span},
}};

constexpr bool lists_every_stage_in_order() {
  for (std::size_t k = 0; k < kStageFunctions.size(); ++k)
    if (kStageFunctions[k].stage != static_cast<Stage>(k) || kStageFunctions[k].run == nullptr)
      return false;
  return true;
}
static_assert(lists_every_stage_in_order(), "kStageFunctions follows the order of Stage");

// Does the work of `stage` and returns the stage that follows.
Stage run_stage(DriverContext& s, Stage stage) {
  return kStageFunctions[static_cast<std::size_t>(stage)].run(s);
}

}  // namespace

int model_automatically(RunContext& ctx, Pass& pass, ModellingWork& work) {
  DriverContext s{
      ctx,
      pass,
      work,
      LikelihoodModel{pass.arima, pass.regression, work.data, work.options, work.likelihood},
      DriverState{},
      UnitRootCheck{}};
  s.st.inic_entry = pass.params.INIC;
  Stage stage = Stage::Start;
  while (stage != Stage::Done) stage = run_stage(s, stage);
  // A driver that ends before the summary leaves the report level as it found it.
  restore_report(s);
  // What the model lines and the run summary show of the procedure.
  work.record.IPASS = s.st.pass_counter;
  work.record.IMARQ = s.st.identification;
  const RegressionSet& reg = pass.regression;
  work.record.BETA = reg.n_mean == 0 ? 0.0
                     : reg.NCONC > 0 ? reg.coef[1]
                                     : pass.arima.x[pass.arima.N + 1];
  return static_cast<int>(s.st.outcome);
}

}  // namespace virex
