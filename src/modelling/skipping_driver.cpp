// Skipping-approach modelling driver: minimum length, usable observations, starting values
// from the series with provisional values in its gaps, exact maximum-likelihood estimation
// through the square-root filter, the regression and residual report, the residual
// diagnostics, the forecasts and the interpolated values of the missing observations. The
// stages run in a fixed order, without jumps back; model_with_skipped_missing lists them.
#include "modelling/skipping_driver.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "forecast/interpolation.h"
#include "io/fio.h"
#include "model/initial_estimates.h"
#include "model/regression_columns.h"
#include "model/unit_root_check.h"
#include "modelling/driver_common.h"
#include "modelling/outlier_search.h"
#include "modelling/results_record.h"
#include "report/series_table.h"

namespace virex {
namespace {

constexpr int kReport = 7;

// Everything the stages share.
struct SkippingContext {
  RunContext& ctx;
  Pass& pass;
  ModellingWork& w;
  LikelihoodModel model;
  int nz = 0;        // observations of the series
  int nlag = 0;      // lagged state copies of fixed-lag smoothing
  int required = 0;  // one less than the fewest observations the model can be estimated from
  int usable = 0;    // observations (or differences) that involve no missing value
  UnitRootCheck unit_root;
  bool unit_root_check = false;  // AR unit roots become differences during the estimation
};

// The series, its missing observations and the likelihood switches. Initial missing
// observations are parameters of x without concentrated regression and impulse columns (the
// missing-observation block of the regression) with it.
void prepare_skipping_likelihood(Pass& pass, ModellingWork& w) {
  const RunParameters& p = pass.params;
  const RuleState& r = pass.rules;
  ArimaSpec& arima = pass.arima;
  RegressionSet& reg = pass.regression;
  arima.NLAG = r.NLAG;
  recompute_degrees(arima, p.IFILT);
  build_differencing(arima);

  SeriesData& data = w.data;
  data = SeriesData{};
  data.NZ = pass.series.NZ;
  for (int t = 1; t <= data.NZ; ++t) data.y[t] = pass.series.values[t];
  MissingObservations& miss = data.missing;
  for (int k = 1; k <= r.initial_missing; ++k)
    miss.position[++miss.count] = r.initial_missing_pos[k];
  for (int k = 1; k <= r.noninitial_missing; ++k)
    miss.position[++miss.count] = r.noninitial_missing_pos[k];
  miss.as_outliers = 0;

  const bool concentrated = p.ICONCE >= 1;
  reg.n_missing = 0;
  if (concentrated && r.initial_missing > 0) {
    reg.update_count();
    const int first = reg.first_missing_column();
    const int k_cols = std::min(r.initial_missing, kMaxRegCols - first + 1);
    for (int k = 1; k <= k_cols; ++k) {
      double* col = reg.column(first + k - 1);
      std::fill(col + 1, col + kRegRows + 1, 0.0);
      col[r.initial_missing_pos[k]] = 1.0;
    }
    reg.n_missing = k_cols;
  }
  reg.update_count();
  reg.NCONC = concentrated ? reg.NREG : 0;
  miss.IMISP = concentrated ? 0 : r.initial_missing;
  // The filter produces its residuals from position DFULL + 1 on.
  data.NW = data.NZ - arima.DFULL;
  data.NINIT = r.noninitial_missing;

  LikelihoodOptions& o = w.options;
  o = LikelihoodOptions{};
  o.IFILT = p.IFILT;
  o.INCON = p.INCON;
  o.IDENSC = p.IDENSC;
  o.ICDET = p.ICDET;
  o.out = r.internal_out;
  o.print = 1;
  o.UNIT_ROOT_CHECK = 0;
}

// Differenced values that involve no missing observation.
int usable_differences(const ArimaSpec& arima, const SeriesData& data) {
  int n = 0;
  for (int t = arima.DFULL + 1; t <= data.NZ; ++t) {
    bool ok = !is_missing_value(data.y[t]);
    for (int k = 1; k <= arima.DFULL && ok; ++k)
      if (arima.diff_poly[k] != 0.0 && is_missing_value(data.y[t - k])) ok = false;
    n += ok ? 1 : 0;
  }
  return n;
}

// The full residual series: the residuals res(1..count) spread over positions 1..NW (position
// t stands for observation DFULL + t), filled from the last position backwards, -99999 where
// the observation is missing or no residual is left.
std::vector<double> full_residual_series(const Pass& pass, const ModellingWork& w,
                                         const double* res, int count) {
  const int d = pass.arima.DFULL;
  const int nw = std::max(w.data.NZ - d, 0);
  std::vector<double> v(nw, MISSING_CODE);
  int k = count;
  for (int t = nw; t >= 1 && k >= 1; --t) {
    if (is_missing_value(w.data.y[d + t])) continue;
    v[t - 1] = res[k--];
  }
  return v;
}

// The year-by-period table of a full residual series from the first differenced observation.
void print_full_residuals(const Pass& pass, const std::vector<double>& v) {
  const int mq = std::max(pass.params.MQ, 1);
  const int first = pass.series.start_period - 1 + pass.arima.DFULL;
  print_series_table(kReport, v, 4, pass.series.start_year + first / mq, first % mq + 1,
                     pass.params.MQ, true);
}

void residual_report(const Pass& pass, ModellingWork& w) {
  const int out = pass.rules.internal_out;
  const RegressionSet& reg = pass.regression;
  const ModelFit& fit = w.fit;
  const int count = w.data.NW - w.data.NINIT - reg.NCONC;
  if (reg.NCONC > 0) {
    if (out != 1) return;
    fio::write(kReport, "(A)", "");
    fio::write(kReport, "(A)", "");
    fio::write_list(kReport, " NUMBER OF WHITE NOISE RESIDUALS ", count);
    fio::write(kReport, "(A)", "");
    fio::write_list(kReport, "WHITE NOISE RESIDUALS");
    fio::write(kReport, "(A)", "");
    if (fit.M > 0)
      fio::write(kReport, "(8F12.4)", std::span<const double>(fit.residuals.data() + 1, fit.M));
  } else {
    residual_block_header(out == 1 && reg.NREG + w.data.missing.IMISP > 0 && pass.params.FULL == 1,
                          count);
  }
  // With concentrated regression the full residuals follow from a pass of their own
  // (full_residuals_pass).
  if (out != 1 || reg.NCONC > 0) return;
  print_full_residuals(pass, full_residual_series(pass, w, fit.residuals.data(), fit.M));
}

// The full residuals of a model with fixed parameters and concentrated regression, with a full
// report and FULL = 1.
void fixed_parameter_residuals(const Pass& pass, ModellingWork& w) {
  if (pass.rules.internal_out != 1 || pass.params.FULL != 1) return;
  fio::write(kReport, "(A)", "");
  fio::write(kReport, "(A)", "FULL RESIDUALS ");
  fio::write(kReport, "(A)", "");
  print_full_residuals(pass, full_residual_series(pass, w, w.fit.residuals.data(), w.fit.M));
}

// The full residuals of the final model: one pass at the estimates with the concentrated
// coefficients moved into the parameter vector (nothing concentrated, no forecasts, held-back
// observations or interpolation), so that the residuals carry every regression effect.
// Printed with a full report and FULL = 1. Returns 1 when the pass fails.
int full_residuals_pass(Pass& pass, ModellingWork& work, LikelihoodModel& model) {
  RegressionSet& reg = pass.regression;
  const ArimaSpec& arima = pass.arima;
  const bool show = pass.rules.internal_out == 1 && pass.params.FULL == 1;
  if (show) {
    fio::write(kReport, "(A)", "");
    fio::write(kReport, "(A)", "FULL RESIDUALS ");
    fio::write(kReport, "(A)", "");
  }
  auto x = std::make_unique<ParameterVector>(arima.x);
  const int nconc = reg.NCONC;
  for (int j = 1; j <= nconc && arima.N + j < static_cast<int>(x->size()); ++j)
    (*x)[arima.N + j] = reg.coef[j];
  SquareRootRequest& req = work.likelihood.sqrt_filter.request;
  const SquareRootRequest saved = req;
  req = SquareRootRequest{};
  reg.NCONC = 0;
  auto res = std::make_unique<SeriesArray>();
  auto out = std::make_unique<FilterOutput>();
  EvaluationCounters counters;
  work.options.print = 0;
  const ObjectiveStatus os = evaluate_objective(model, *x, *res, *out, counters);
  work.options.print = 1;
  reg.NCONC = nconc;
  req = saved;
  if (os != ObjectiveStatus::kOk) return 1;
  if (show) print_full_residuals(pass, full_residual_series(pass, work, res->data(), out->M));
  return 0;
}

// The interpolated values table; the values replace the missing entries of the series (with
// fixed-lag smoothing only when the series is not in logarithms).
void interpolation_report(Pass& pass, const InterpolationResult& r, bool store = true) {
  const bool logs = pass.params.LAM == 0;
  const int out = pass.rules.internal_out;
  if (out == 1 && r.count > 0) {
    fio::write(kReport, "(/,A,/)", "INTERPOLATED VALUES ");
    if (logs) {
      fio::write_list(kReport, "OBS", " INTERPOLATED VALUE", "       STD ERROR",
                      " INTERPOLATED VALUE ");
      fio::write_list(kReport, "   (TRANSFORMED SERIES)", std::string(10, ' '),
                      "      (ORIGINAL SERIES)");
    } else {
      fio::write_list(kReport, "OBS", "  INTERPOLATED VALUE", "     STD ERROR");
    }
  }
  for (int k = 1; k <= r.count; ++k) {
    const InterpolatedObservation& o = r.obs[k];
    if (out == 1) {
      if (logs)
        fio::write(kReport, "(1X,I3,2X,G15.4,1X,G15.4,9X,G15.4)", o.t, o.value, o.se,
                   std::exp(o.value));
      else
        fio::write(kReport, "(1X,I3,2X,G15.4,5X,G15.4)", o.t, o.value, o.se);
    }
    if (store && o.t >= 1 && o.t <= pass.series.NZ) pass.series.values[o.t] = o.value;
  }
}

// Minimum length for the model and its parameters; false (with the lines that say so) when
// the series is too short to be estimated.
bool long_enough(SkippingContext& s) {
  const RunParameters& p = s.pass.params;
  const RegressionSet& reg = s.pass.regression;
  const int mq = std::max(p.MQ, 1);
  const int l0 = s.nlag == 0 ? (mq == 12 ? 36 : 4 * mq) : (mq == 12 ? 24 : 3 * mq);
  const int npar = parameter_count(s.pass.arima, reg, s.w.data.missing);
  s.required = l0 + s.pass.rules.initial_missing + npar + reg.NCONC;
  if (s.nz <= s.required) {
    fio::write(kReport, "(/,A)", " TOO FEW OBSERVATIONS TO");
    fio::write(kReport, "(A)", " ESTIMATE MODEL PARAMETERS.");
    fio::write(kReport, "(A)", " MINIMUM NUMBER OF OBSERVATIONS");
    fio::write(kReport, "(A,I3,/)", " REQUIRED IS ", s.required + 1);
    return false;
  }
  return true;
}

// Usable observations and the number of autocorrelations; too few of them give the starting
// values of the run parameters (INIC = 1) and no outlier search (IATIP = 0).
void count_autocorrelations(SkippingContext& s) {
  RunParameters& p = s.pass.params;
  const ArimaSpec& arima = s.pass.arima;
  const SeriesData& data = s.w.data;
  int n = 0;
  if (s.nlag == 0) {
    n = usable_differences(arima, data);
  } else {
    const int l = std::max(s.nlag + 1, arima.DFULL + 1);
    for (int t = l; t <= s.nz; ++t) n += is_missing_value(data.y[t]) ? 0 : 1;
  }
  s.usable = n;
  const int m = std::max(arima.PFULL + arima.QFULL, 2 * arima.QFULL - 1);
  if (p.INIC == 0 && p.M < m) p.M = m;
  if (p.M >= n) p.M -= n / 4;
  if (p.M < m) p.INIC = 1;
  if (p.IATIP > 0 && (p.M < m || s.nz <= s.required + s.nz / 10)) {
    p.IATIP = 0;
    fio::write(kReport, "(/,A)", " TOO FEW OBSERVATIONS FOR");
    fio::write(kReport, "(A)", " AUTOMATIC OUTLIER DETECTION.");
    fio::write(kReport, "(A)", " IATIP CHANGED TO 0.");
  }
}

// Step 7: the outliers of the model, with the tolerance of the search for its duration;
// afterwards the regression is concentrated as ICONCE says. False on the failure flag of the
// search.
bool search_for_outliers(SkippingContext& s) {
  Pass& pass = s.pass;
  RegressionSet& reg = pass.regression;
  if (pass.params.IATIP <= 0 && pass.outliers.count == 0) return true;
  reg.NCONC = reg.NREG;
  bool failed = false;
  {
    ScopedSearchSettings settings(pass, s.w.options, false);
    failed = search_outliers(pass, s.model, s.w.options, s.w.estimation, s.w.outlier_search);
  }
  note_outlier_pass(pass.outliers, s.w.record.history);
  reg.NCONC = pass.params.ICONCE >= 1 ? reg.NREG : 0;
  return !failed;
}

// The memory bounds of the filter; false when the model does not fit into them.
bool memory_fits(const SkippingContext& s) {
  const RegressionSet& reg = s.pass.regression;
  MemoryCounts counts;
  counts.IREG = reg.NREG - reg.n_mean - reg.n_missing;
  counts.IMEAN = reg.n_mean;
  counts.IMISP = s.pass.rules.initial_missing;
  counts.NCONC = reg.NCONC;
  return check_memory(s.pass.arima, s.pass.params.IFILT, counts) == 0;
}

// The differenced series, MISSING_CODE where a difference involves a gap; 1..nw.
std::vector<double> differenced_with_gaps(const ArimaSpec& arima, const SeriesData& data, int nw) {
  std::vector<double> w(std::max(nw, 0) + 1, 0.0);
  if (nw > 0) difference_series(arima, data.y.data(), nw, w.data());
  for (int t = 1; t <= nw; ++t) {
    bool gap = is_missing_value(data.y[t + arima.DFULL]);
    for (int k = 1; k <= arima.DFULL && !gap; ++k)
      gap = arima.diff_poly[k] != 0.0 && is_missing_value(data.y[t + arima.DFULL - k]);
    if (gap) w[t] = MISSING_CODE;
  }
  return w;
}

// Initial analysis on the series with provisional values in its gaps: the initial regression
// and the mean line, the differenced series, the correlograms and the moment estimates of the
// ARMA parameters. False when the regression design is rank deficient.
bool initial_analysis(SkippingContext& s) {
  Pass& pass = s.pass;
  RunParameters& p = pass.params;
  ArimaSpec& arima = pass.arima;
  RegressionSet& reg = pass.regression;
  const SeriesData& data = s.w.data;
  const int out = pass.rules.internal_out;
  const int iestim = pass.rules.IESTIM;
  const int nz = s.nz;
  const int n = s.usable;
  std::span<double> x(arima.x);
  FilledSeries& filled = s.w.filled;
  fill_gaps(data, arima, filled);
  LikelihoodModel start{arima, reg, filled.data, filled.options, *filled.work};
  const int ncols = reg.NCONC;
  if (reg.NREG > 0 && initial_regression(start, x, false) != 0) return false;
  if (out == 1 && reg.n_mean == 1)
    fio::write(kReport, "(/,2X,A,G11.5,/)",
               arima.DFULL == 0 ? "MEAN OF SERIES " : "MEAN OF DIFFERENCED SERIES ", reg.coef[1]);
  reg.NCONC = ncols;
  const int nw = nz - arima.DFULL;
  const std::vector<double> w = differenced_with_gaps(arima, data, nw);
  if (arima.DFULL > 0 && out == 1 && pass.rules.initial_missing == 0 && nw > 0) {
    fio::write_list(kReport, p.LAM == 0 ? "DIFFERENCED TRANSFORMED SERIES" : "DIFFERENCED SERIES");
    const int mq = std::max(p.MQ, 1);
    const int first = pass.series.start_period - 1 + arima.DFULL;
    print_series_table(kReport, std::span<const double>(w.data() + 1, nw), 3,
                       pass.series.start_year + first / mq, first % mq + 1, p.MQ, true);
  }
  if (n < nz / 4) {
    if (out == 1) {
      fio::write(kReport, "(/,2X,A)", "TOO FEW DATA TO COMPUTE SAMPLE");
      fio::write(kReport, "(2X,A)", "AUTOCORRELATIONS AND PARTIAL ");
      fio::write(kReport, "(2X,A)", "AUTOCORRELATIONS. DEFAULT ");
      fio::write(kReport, "(2X,A,/)", "VALUES USED ");
    }
    if (iestim == 1) p.INIC = 1;
  }
  // Sample correlograms of the differenced series, gaps skipped.
  if (iestim == 1 && n >= nz / 4 && nw > 1)
    differenced_correlograms(s.ctx, pass, std::span<const double>(w.data() + 1, nw), false);
  if (iestim == 1 && p.INIC == 0 && arima.N > 0) initial_arma(start, x);
  return true;
}

// The given starting values PHI, BPHI, TH, BTH (and RG with fixed parameters) where no moment
// estimates are used; initial missing observations estimated as parameters start from the
// mean of their observed neighbours.
void given_starting_values(SkippingContext& s) {
  const RunParameters& p = s.pass.params;
  const ArimaSpec& arima = s.pass.arima;
  const RegressionSet& reg = s.pass.regression;
  const SeriesData& data = s.w.data;
  const int iestim = s.pass.rules.IESTIM;
  std::span<double> x(s.pass.arima.x);
  if (iestim == 0 || p.INIC != 0) {
    fill_given_arma(p, arima, x);
    // The given regression coefficients only with fixed parameters; estimated ones start from
    // the initial regression.
    if (iestim == 0 && reg.NCONC == 0)
      for (int j = 1; j <= reg.NREG - reg.n_missing && j <= kMaxParBlock; ++j)
        x[arima.N + j] = p.RG[j - 1];
  }
  for (int k = 1; k <= data.missing.IMISP; ++k) {
    const int pos = arima.N + reg.NREG + k;
    if (pos > kMaxParams) break;
    x[pos] = initial_missing_start(std::span<const double>(data.y.data(), data.NZ + 1), data.NZ,
                                   data.missing.position[k]);
  }
}

// The missing observations split again by the differencing orders of the model: those in the
// initial stretch of DFULL observations and the others; the likelihood data, the impulse
// columns and the counts follow, and the caller's count of missing observations with them.
void reclassify_missing(SkippingContext& s) {
  Pass& pass = s.pass;
  RuleState& r = pass.rules;
  const MissingObservations all = s.w.data.missing;
  r.initial_missing = r.noninitial_missing = 0;
  for (int k = 1; k <= all.count; ++k) {
    const int t = all.position[k];
    if (t <= pass.arima.DFULL)
      r.initial_missing_pos[++r.initial_missing] = t;
    else
      r.noninitial_missing_pos[++r.noninitial_missing] = t;
  }
  const LikelihoodOptions options = s.w.options;
  prepare_skipping_likelihood(pass, s.w);
  s.w.options.UNIT_ROOT_CHECK = options.UNIT_ROOT_CHECK;
  s.w.options.unit_root = options.unit_root;
  pass.series.missing_count = r.initial_missing + r.noninitial_missing;
  s.usable = usable_differences(pass.arima, s.w.data);
}

// How the estimation ended.
enum class FitOutcome { Fitted, Failed, ModelChanged };

// Estimation, or with fixed parameters one silent evaluation at x, and the re-evaluation at
// the result. Failed when the parameters are not identified, the evaluation fails or a
// rank-deficient design leaves positions that depend on free parameters; ModelChanged when the
// unit-root check turned an AR root into a difference.
FitOutcome estimate_or_evaluate(SkippingContext& s) {
  Pass& pass = s.pass;
  RunParameters& p = pass.params;
  ArimaSpec& arima = pass.arima;
  ModellingWork& work = s.w;
  const int iestim = pass.rules.IESTIM;
  std::span<double> x(arima.x);
  if (switch_on_unit_root_check(p.IROOT, work.options, s.unit_root)) s.unit_root_check = true;
  prepare_unit_root_check(pass, work, s.model, s.unit_root, s.unit_root_check);
  if (pass.rules.internal_out == 1 && iestim == 1) {
    fio::write(kReport, "(A)", "");
    fio::write_list(kReport, "ARIMA MODEL ESTIMATION BEGINS ");
  }
  if (iestim == 0) {
    for (int i = 1; i <= arima.N; ++i) {
      arima.mask.flag[i] = 1;
      arima.mask.value[i] = x[i];
    }
  }
  work.options.print = arima.N > 0 && iestim == 1 ? 1 : 0;
  const ArmaLayout before = arma_layout(arima);
  const EstimationStatus status = estimate_model(s.model, x, p.TOL, work.fit, work.estimation);
  work.options.print = 1;
  work.options.UNIT_ROOT_CHECK = 0;
  if (status == EstimationStatus::NotIdentified) return FitOutcome::Failed;
  if (status == EstimationStatus::ModelChanged) {
    note_unit_roots(before, arima, work.record.history);
    return FitOutcome::ModelChanged;
  }
  // Innovational-outlier columns follow the estimates, up to the end of the forecast horizon.
  if (pass.outliers.io_count > 0 && build_polynomials(arima, x) == 0)
    rebuild_io_columns(arima, std::min(pass.series.NZ + p.NPRED, kRegRows), pass.regression);
  {
    EvaluationCounters counters;
    work.options.print = 0;
    const ObjectiveStatus os =
        evaluate_objective(s.model, x, work.residuals, work.filter, counters);
    work.options.print = 1;
    if (os != ObjectiveStatus::kOk) return FitOutcome::Failed;
  }
  // A rank-deficient design: the positions whose estimates depend on free parameters end the
  // series.
  if (pass.regression.NCONC > 0 && work.filter.qr_flag != 0 &&
      check_identifiability(s.model, work.likelihood.sqrt_filter) > 0)
    return FitOutcome::Failed;
  return FitOutcome::Fitted;
}

// Standard errors of the concentrated coefficients and, with a full report, their table.
// Initial missing observations carried by impulse columns are reported with their values:
// the filter takes 0 for them, so each value is minus its coefficient.
void regression_estimates_report(SkippingContext& s) {
  const Pass& pass = s.pass;
  RegressionSet& reg = s.pass.regression;
  regression_standard_errors(s.w.likelihood.qr, reg.NCONC, s.w.fit.sigma2, reg, MatrixView{});
  if (pass.rules.internal_out != 1) return;
  std::vector<InterpolatedValue> initial;
  const int first = reg.first_missing_column();
  for (int k = 1; k <= reg.n_missing; ++k) {
    InterpolatedValue v;
    v.position = s.w.data.missing.position[k];
    v.value = -reg.coef[first + k - 1];
    v.level = pass.params.LAM == 0 ? std::exp(v.value) : v.value;
    initial.push_back(v);
  }
  const std::vector<ReportOutlier> outliers = report_outliers(pass.outliers);
  RegressionReportInput input;
  input.outliers = outliers;
  input.interpolated = initial;
  write_regression_report(reg, input, kReport);
}

// The report of an estimated model: the regression estimates, or the estimates of the initial
// missing observations carried as parameters; the residual lines and the residual diagnostics.
void report_estimated_fit(SkippingContext& s) {
  const Pass& pass = s.pass;
  const ArimaSpec& arima = pass.arima;
  const RegressionSet& reg = pass.regression;
  const SeriesData& data = s.w.data;
  if (reg.NCONC > 0) {
    regression_estimates_report(s);
  } else if (pass.rules.internal_out == 1 && data.missing.IMISP > 0) {
    for (int k = 1; k <= data.missing.IMISP; ++k) {
      const int t = data.missing.position[k];
      const double v = arima.x[arima.N + reg.NREG + k];
      fio::write_list(kReport, "INITIAL ESTIMATED VALUE I= ", t);
      fio::write_list(kReport, pass.params.LAM == 0 ? std::exp(v) : v);
    }
  }
  residual_report(pass, s.w);
  residual_diagnostics_stage(s.ctx, pass, s.w);
}

// With fixed parameters the reports of the fit are written only for the filter on the
// undifferenced series, and then only those of the concentrated regression, with the full
// residuals and the residual files.
void report_fixed_parameter_fit(SkippingContext& s) {
  const Pass& pass = s.pass;
  if (pass.params.IFILT != 1 && pass.params.IFILT != 3) return;
  if (pass.regression.NCONC > 0) {
    regression_estimates_report(s);
    fixed_parameter_residuals(pass, s.w);
  }
  final_residual_files_stage(s.ctx, pass, s.w);
}

// Fixed-lag smoothing: every position whose lag window lies inside the sample; the series is
// then shortened by the lag window. False when a position cannot be smoothed.
bool smooth_with_fixed_lag(SkippingContext& s) {
  Pass& pass = s.pass;
  FixedPointWork& fixed = s.w.fixed_point;
  InterpolationResult& result = s.w.interpolation;
  const int rows = s.nz - std::max(s.nlag + 1, pass.arima.DFULL + 1);
  if (smooth_fixed_lag(s.model, std::span<double>(pass.arima.x), s.w.fit.sigma2, s.nlag, rows,
                       s.w.likelihood.sqrt_filter, fixed, result) != FilterStatus::kOk ||
      result.unidentified > 0)
    return false;
  interpolation_report(pass, result, pass.params.LAM != 0);
  pass.series.NZ -= s.nlag + 1;
  // The smoothed rows are the interpolated series of the later writers.
  interpolated_series_skipping(std::span<const double>(s.w.data.y.data(), pass.series.NZ + 1),
                               pass.series.NZ, pass.params.LAM, result, s.w.interpolated);
  return true;
}

// The interpolated values of the missing observations, kept for the later writers; initial
// missing observations estimated as parameters take their estimates. False when an
// observation cannot be interpolated.
bool interpolate(SkippingContext& s) {
  Pass& pass = s.pass;
  const ArimaSpec& arima = pass.arima;
  const RegressionSet& reg = pass.regression;
  const SeriesData& data = s.w.data;
  const int nz = s.nz;
  const int lam = pass.params.LAM;
  std::span<double> x(pass.arima.x);
  FixedPointWork& fixed = s.w.fixed_point;
  InterpolationResult& result = s.w.interpolation;
  if (interpolate_missing(s.model, x, s.w.fit.sigma2, s.w.likelihood.sqrt_filter, fixed, result) !=
          FilterStatus::kOk ||
      result.unidentified > 0)
    return false;
  interpolated_series_skipping(std::span<const double>(data.y.data(), nz + 1), nz, lam, result,
                               s.w.interpolated);
  for (int k = 1; k <= data.missing.IMISP; ++k) {
    const int t = data.missing.position[k];
    const int pos = arima.N + reg.NREG + k;
    if (pos > kMaxParams || t > nz) break;
    s.w.interpolated.model_scale[t] = x[pos];
    s.w.interpolated.original[t] = lam == 0 ? std::exp(x[pos]) : x[pos];
  }
  interpolation_report(pass, result);
  return true;
}

int outcome_code(DriverOutcome outcome) { return static_cast<int>(outcome); }

}  // namespace

int model_with_skipped_missing(RunContext& ctx, Pass& pass, ModellingWork& work) {
  prepare_skipping_likelihood(pass, work);
  work.interpolated.present = 0;
  SkippingContext s{
      ctx, pass, work,
      LikelihoodModel{pass.arima, pass.regression, work.data, work.options, work.likelihood},
      0, 0, 0, 0, UnitRootCheck{}, false};
  s.nz = work.data.NZ;
  s.nlag = pass.arima.NLAG;
  if (!long_enough(s)) return outcome_code(DriverOutcome::EndedEarly);
  count_autocorrelations(s);
  if (!search_for_outliers(s)) return outcome_code(DriverOutcome::EndedEarly);
  if (!memory_fits(s)) return outcome_code(DriverOutcome::EndedEarly);
  // Without fixed-lag smoothing the starting values come from the initial analysis, and after
  // a unit root became a difference they come from it in every case.
  for (bool restarted = false;; restarted = true) {
    if ((s.nlag == 0 || restarted) && !initial_analysis(s))
      return outcome_code(DriverOutcome::Abandoned);
    given_starting_values(s);
    const FitOutcome fit = estimate_or_evaluate(s);
    if (fit == FitOutcome::Failed) return outcome_code(DriverOutcome::Abandoned);
    if (fit == FitOutcome::Fitted) break;
    reclassify_missing(s);
  }
  const bool estimated = pass.rules.IESTIM == 1;
  if (estimated)
    report_estimated_fit(s);
  else
    report_fixed_parameter_fit(s);

  // The forecasts take the regression coefficients as known (no regression term in s(h)).
  forecast_stage(ctx, pass, work, s.model, HeldBack::Restore);
  // The interpolation of the skipped observations; fixed-lag smoothing ends the driver.
  if (pass.params.INTERP == 1 && work.data.missing.count > 0) {
    if (s.nlag > 0)
      return outcome_code(smooth_with_fixed_lag(s) ? DriverOutcome::Complete
                                                   : DriverOutcome::Abandoned);
    if (!interpolate(s)) return outcome_code(DriverOutcome::Abandoned);
  }
  if (pass.regression.NCONC > 0 && estimated) return full_residuals_pass(pass, work, s.model);
  return outcome_code(DriverOutcome::Complete);
}

}  // namespace virex
