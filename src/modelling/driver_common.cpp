// The residual diagnostics and the forecast stage with its out-of-sample test, run by both
// modelling drivers on the final model.
#include "modelling/driver_common.h"

#include "series/output_files.h"

#include "report/text_plot.h"

#include <algorithm>
#include <array>
#include <vector>

#include "io/fio.h"
#include "modelling/pretests.h"
#include "report/residual_diagnostics.h"

namespace virex {

// x is filled from index 1 and x[0] is never written, so the span needs P + BP + Q + BQ + 1
// elements. Each seasonal group directly follows the regular group of its kind: with P = 2, BP =
// 1, Q = 0, BQ = 1, PHI goes to x[1] and x[2], BPHI to x[3] and BTH to x[4].
void fill_given_arma(const RunParameters& p, const ArimaSpec& arima, std::span<double> x) {
  int k = 0;
  for (int i = 0; i < arima.P; ++i) x[++k] = p.PHI[i];
  for (int i = 0; i < arima.BP; ++i) x[++k] = p.BPHI[i];
  for (int i = 0; i < arima.Q; ++i) x[++k] = p.TH[i];
  for (int i = 0; i < arima.BQ; ++i) x[++k] = p.BTH[i];
}

void change_arma_orders(Pass& pass, const MissingObservations& missing, const ArmaLayout& to,
                        int filter_kind, double added) {
  ArimaSpec& m = pass.arima;
  const int tail = regression_params_in_x(pass.regression, missing);
  // The old layout is read from m here, so this must run before the four orders are overwritten
  // below; afterwards the old and new layouts would be equal and nothing would move. The degrees
  // come last because they follow from the new orders.
  relayout_parameters(std::span<double>(m.x), m.mask, arma_layout(m), to, tail, added);
  m.P = to.P;
  m.BP = to.BP;
  m.Q = to.Q;
  m.BQ = to.BQ;
  recompute_degrees(m, filter_kind);
}

void change_to_default_orders(Pass& pass, const MissingObservations& missing, int filter_kind) {
  // The defaults are set on a copy, so that pass.arima still describes the current layout of x
  // when change_arma_orders reads it. Only D and BD are copied over directly, since that function
  // leaves them alone; they go in before the call so that the degrees are recomputed with them.
  ArimaSpec default_model = pass.arima;
  set_default_orders(default_model);
  pass.arima.D = default_model.D;
  pass.arima.BD = default_model.BD;
  change_arma_orders(pass, missing, arma_layout(default_model), filter_kind);
}

namespace {

// Correlogram file of the differenced series (entries 36 and 38).
void write_differenced_correlogram(RunContext& ctx, const Pass& pass, int entry,
                                   const char* caption, const Correlogram& c, int M) {
  constexpr int kGraphUnit = 8;
  if (!single_series_graphs_on(pass.params.PG)) return;
  if (open_output_file(ctx.files, entry, kGraphUnit) != 0) {
    // The unit is closed after a failed open too, so the next file can use unit 8.
    fio::close(kGraphUnit);
    return;
  }
  write_correlogram_graph_header(kGraphUnit, M, pass.series.NZ, 0, pass.series.title, caption,
                                 pass.params.MQ);
  for (int k = 1; k <= M; ++k) fio::write(kGraphUnit, "(F18.9)", c.r[k]);
  fio::close(kGraphUnit);
}

}  // namespace

void residual_block_header(bool full, int count) {
  constexpr int kReport = 7;
  if (full) {
    fio::write_list(kReport, " NUMBER OF FULL RESIDUALS ", count);
    fio::write(kReport, "(A)", "");
    fio::write(kReport, "(A)", " FULL RESIDUALS");
    fio::write(kReport, "(A)", "");
    return;
  }
  fio::write(kReport, "(A)", "");
  fio::write(kReport, "(A)", "");
  fio::write_list(kReport, " NUMBER OF WHITE NOISE RESIDUALS ", count);
  fio::write(kReport, "(A)", " WHITE NOISE RESIDUALS");
  fio::write(kReport, "(A)", "");
}

namespace {

// The autocorrelations of a differenced series up to lag M of the run parameters (M may grow
// as the routine says), printed with a full report when `print`.
bool differenced_acf(const Pass& pass, std::span<const double> w, bool print, int& M,
                     Correlogram& acf) {
  const RunParameters& p = pass.params;
  const ArimaSpec& m = pass.arima;
  // With fewer than two values there is nothing to correlate; the callers take false as a reason
  // to skip their tables, plots and files.
  if (w.size() < 2) return false;
  AcfOptions ao;
  ao.mode = AcfMode::Series;
  ao.IQM = p.IQM;
  ao.print = print ? 1 : 0;
  ao.OUT = pass.rules.internal_out;
  ao.MQ = p.MQ;
  ao.NZ = pass.series.NZ;
  ao.narma = m.N;
  ao.PFULL = m.PFULL;
  ao.QFULL = m.QFULL;
  // M goes in as the requested lag and comes back as the one used, so callers must plot and write
  // with this M and not with the run parameter.
  M = p.M;
  LjungBox lb;
  return autocorrelations(w, M, ao, acf, lb) == AcfStatus::Ok;
}

void plot_correlogram(const Correlogram& c, int M) {
  // Both arrays count lags from 1; the offset drops the unused element 0.
  plot_values(std::span<const double>(c.r.data() + 1, M), PlotMode::Correlogram,
              std::span<const double>(c.se.data() + 1, M));
}

}  // namespace

void plot_differenced_acf(const Pass& pass, std::span<const double> w) {
  int M = 0;
  Correlogram acf;
  if (differenced_acf(pass, w, false, M, acf)) plot_correlogram(acf, M);
}

void differenced_correlograms(RunContext& ctx, const Pass& pass, std::span<const double> w,
                              bool files) {
  int M = 0;
  Correlogram acf, pacf;
  if (!differenced_acf(pass, w, true, M, acf)) return;
  // The partial autocorrelations are derived from acf and share its M, so a failure above ends the
  // routine before this step.
  partial_autocorrelations(acf, M, pass.rules.internal_out, pacf);
  if (files) {
    write_differenced_correlogram(ctx, pass, output_file::kDifferencedAcf,
                                  "ACF OF DIFFERENCED SERIES", acf, M);
    write_differenced_correlogram(ctx, pass, output_file::kDifferencedPacf,
                                  "PARTIAL ACF OF DIFFERENCED SERIES", pacf, M);
  }
  if (pass.params.IGRBAR == 1) {
    plot_correlogram(acf, M);
    plot_correlogram(pacf, M);
  }
}
namespace {

constexpr int kReport = 7;

// The forecasts run through the square-root filter on the undifferenced series; the filter
// kind and the state dimension of the estimation come back afterwards.
class SquareRootKindScope {
 public:
  // kind_ takes the estimation's filter kind in the initializer list, before the body overwrites
  // IFILT with 1. The degrees are recomputed before the differencing is rebuilt, and the
  // destructor repeats that order with the saved kind.
  SquareRootKindScope(Pass& pass, ModellingWork& w) : pass_(pass), w_(w), kind_(w.options.IFILT) {
    w_.options.IFILT = 1;
    recompute_degrees(pass_.arima, 1);
    build_differencing(pass_.arima);
  }
  ~SquareRootKindScope() {
    w_.options.IFILT = kind_;
    recompute_degrees(pass_.arima, kind_);
    build_differencing(pass_.arima);
  }
  // A copy would run the restoring destructor a second time, perhaps while the other scope is
  // still in use.
  SquareRootKindScope(const SquareRootKindScope&) = delete;
  SquareRootKindScope& operator=(const SquareRootKindScope&) = delete;

 private:
  Pass& pass_;
  ModellingWork& w_;
  int kind_;
};

// Mean square minus squared mean.
double sample_variance(std::span<const double> v) {
  if (v.empty()) return 0.0;
  double sum = 0.0, sq = 0.0;
  for (double e : v) {
    sum += e;
    sq += e * e;
  }
  const double n = static_cast<double>(v.size());
  return sq / n - (sum / n) * (sum / n);
}


}  // namespace

// Residual diagnostics of the final model.
namespace {

// What the diagnostics need to know of the final fit and the pass.
ResidualCheckOptions residual_check_options(RunContext& ctx, const Pass& pass,
                                            const ModellingWork& w) {
  const ModelFit& fit = w.fit;
  const RunParameters& p = pass.params;
  ResidualCheckOptions o;
  o.sigma = fit.se_res;
  o.SSR = fit.F;
  // Without residuals the mean square is set to 0 instead of dividing by zero.
  o.MSE = fit.M > 0 ? fit.F / fit.M : 0.0;
  o.M = p.M;
  o.IQM = p.IQM;
  o.threshold = p.VA;
  o.MQ = p.MQ;
  o.NZ = pass.series.NZ;
  o.narma = pass.arima.N;
  o.PFULL = pass.arima.PFULL;
  o.QFULL = pass.arima.QFULL;
  o.NCONC = pass.regression.NCONC;
  o.regression_columns = pass.regression.NREG;
  o.start_year = pass.series.start_year;
  o.start_period = pass.series.start_period;
  o.lost = pass.arima.DFULL;
  o.OUT = pass.rules.internal_out;
  o.PG = p.PG;
  o.DUVAK = p.DUVAK;
  o.plot_residuals = pass.rules.internal_out == 1 ? 1 : 0;
  o.plot_correlograms = p.IGRBAR == 1 ? 1 : 0;
  o.title = pass.series.title;
  o.files = &ctx.files;
  return o;
}

}  // namespace

void residual_diagnostics_stage(RunContext& ctx, const Pass& pass, ModellingWork& w) {
  const ModelFit& fit = w.fit;
  w.residual_stats =
      check_residuals(std::span<const double>(fit.residuals.data() + 1, std::max(fit.M, 0)),
                      residual_check_options(ctx, pass, w));
}

void final_residual_files_stage(RunContext& ctx, const Pass& pass, ModellingWork& w) {
  const ModelFit& fit = w.fit;
  // The statistics are cleared first so that none from an earlier fit survive;
  // file_final_residuals then receives the object with only sigma set.
  w.residual_stats = ResidualStats{};
  w.residual_stats.sigma = fit.se_res;
  file_final_residuals(std::span<const double>(fit.residuals.data() + 1, std::max(fit.M, 0)),
                       residual_check_options(ctx, pass, w), w.residual_stats);
}

void prepare_unit_root_check(Pass& pass, ModellingWork& work, LikelihoodModel& model,
                             UnitRootCheck& c, bool on) {
  // The check keeps bare pointers to the model, the data and the outlier list, so all three must
  // outlive its use.
  c.model = &model;
  c.data = &work.data;
  c.outliers = &pass.outliers;
  c.UBP = pass.params.UBP;
  c.INT1 = pass.params.INT1;
  // The rows cover the forecast horizon as well as the observations, up to the capacity kRegRows.
  c.nrows = std::min(pass.series.NZ + pass.params.NPRED, kRegRows);
  c.out = pass.rules.internal_out;
  // The switch is written in both cases, so a call with `on` false also turns off a check left on
  // earlier.
  work.options.UNIT_ROOT_CHECK = on ? 1 : 0;
}

void forecast_stage(RunContext& ctx, Pass& pass, ModellingWork& w, LikelihoodModel& model,
                    HeldBack held_back) {
  RunParameters& p = pass.params;
  // This exit comes before any change, so NBACK and the series length stay as they are even with
  // Restore.
  if (p.NPRED <= 0) return;
  SeriesData& data = w.data;
  const int nz0 = data.NZ;
  // A negative NBACK is the number of held-back observations, cut to the room left in y: -12 gives
  // 12, but only 5 when nz0 is kMaxObs - 5.
  const int held = p.NBACK < 0 ? std::min(-p.NBACK, kMaxObs - nz0) : 0;
  // The held-back observations join the data: the origin lies before them.
  for (int t = nz0 + 1; t <= nz0 + held; ++t) data.y[t] = pass.series.values[t];
  data.NZ = nz0 + held;
  // The scope lasts until the function returns, so the one-step forecasts below also run with the
  // square-root kind, and every return restores the estimation's kind.
  SquareRootKindScope kind(pass, w);
  ForecastSettings fs;
  fs.NPRED = p.NPRED;
  fs.NBACK = held;
  fs.LAM = p.LAM;
  fs.LOGN = p.LOGN;
  fs.OUT = pass.rules.internal_out;
  fs.ITER = p.ITER;
  fs.PG = p.PG;
  fs.PROBEX = p.PROBEX;
  fs.single_report = ctx.single_report;
  fs.MQ = p.MQ;
  fs.title = pass.series.title;
  fs.original = std::span<const double>(pass.series.as_read.data(), pass.series.as_read.size());
  fs.sigma2 = w.fit.sigma2;
  // The skipping approach forecasts with its regression coefficients taken as known.
  fs.given_variance = held_back == HeldBack::Restore ? 1 : 0;
  run_forecasts(model, std::span<double>(pass.arima.x), fs, ctx.files, w.likelihood.sqrt_filter,
                w.forecast);
  if (held_back == HeldBack::Restore) {
    // The held-back observations served the forecasts only.
    data.NZ = nz0;
    pass.series.NZ = nz0;
    p.NBACK = 0;
    return;
  }
  if (held > 0) {
    std::vector<double> errors;
    std::vector<std::array<double, 2>> lines;
    ForecastSettings one = fs;
    // Each forecast of the test looks one period ahead from the end of the data; NBACK is 0
    // because the origin is moved through data.NZ instead.
    one.NPRED = 1;
    one.NBACK = 0;
    one.OUT = 0;
    one.PG = 1;
    one.ITER = 0;
    one.PROBEX = 0;
    ForecastResult r;
    for (int k = 1; k <= held; ++k) {
      // The data end just before the observation to be forecast: with nz0 = 100 and held = 3 the
      // origins are 100, 101 and 102, and the targets 101, 102 and 103.
      data.NZ = nz0 + k - 1;
      if (compute_forecasts(model, std::span<double>(pass.arima.x), one, w.likelihood.sqrt_filter, r) !=
          FilterStatus::kOk)
        break;
      const double actual = data.y[nz0 + k];
      errors.push_back(actual - r.f[1]);
      lines.push_back({r.f[1], actual});
    }
    // The loop leaves data.NZ at its last origin, so the full length is put back whether it
    // finished or stopped early.
    data.NZ = nz0 + held;
    if (pass.rules.internal_out == 1 && !errors.empty()) {
      fio::write(kReport, "(/,A,/)", " OUT OF SAMPLE ONE PERIOD AHEAD FORECASTS: ");
      fio::write_list(kReport, "OBS", "        RESIDUAL ", "     FORECAST ", "          ACTUAL   ");
      for (std::size_t k = 0; k < errors.size(); ++k)
        fio::write(kReport, "(1X,I3,2X,G16.8,2X,G16.8,2X,G16.8)", nz0 + static_cast<int>(k) + 1,
                   errors[k], lines[k][0], lines[k][1]);
      const double out_var = sample_variance(errors);
      const ModelFit& fit = w.fit;
      // The in-sample figure uses the same formula, so the mean is removed from both sides of the
      // ratio. Variances of 2.0 outside and 1.6 inside print 1.25; an in-sample variance of 0
      // prints 0 instead of dividing by it.
      const double in_var = sample_variance(
          std::span<const double>(fit.residuals.data() + 1, std::max(fit.M, 0)));
      fio::write(kReport, "(/,A,E10.4)", "OUT OF SAMPLE VARIANCE IS ", out_var);
      fio::write(kReport, "(/,A,E10.4)", "IN SAMPLE VARIANCE IS ", in_var);
      fio::write(kReport, "(/,A,I3,A,I3,A,F10.3)", "F(", static_cast<int>(errors.size()), ",",
                 nz0, ") IS ", in_var > 0.0 ? out_var / in_var : 0.0);
    }
  }
  // The held-back observations are part of the series again.
  pass.series.NZ = nz0 + held;
}

}  // namespace virex
