// Main modelling driver. A model given by the run parameters goes through the start, the
// initial regression, the size and memory checks, the correlograms of the differenced series,
// the starting values, the exact maximum-likelihood estimation, the final checks of the
// regression, the summary and the residual diagnostics. The automatic stages (pretests,
// differencing and ARMA identification, outlier search, review) run where their switches ask
// for them.
#include "modelling/main_driver.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "io/fio.h"
#include "modelling/driver_common.h"
#include "model/initial_estimates.h"
#include "model/regression_columns.h"
#include "report/output_files.h"
#include "report/series_table.h"
#include "report/text_plot.h"

namespace virex {

namespace {

constexpr int kReport = 7;
constexpr int kGraphUnit = 8;
// The work matrices bound the state and regression sizes of the final checks.
constexpr int kMemoryBound = 64;

// State of the driver for one series.
struct DriverState {
  int inic_entry = 0;       // INIC when the driver was called
  bool mean_dropped = false;
  bool mean_added = false;
};

// Everything the stages share.
struct Stage {
  RunContext& ctx;
  Pass& pass;
  ModellingWork& w;
  LikelihoodModel model;
  DriverState st;
};

std::span<double> parameter_span(Pass& pass) { return std::span<double>(pass.arima.x); }

// The series, the filter switches and the missing observations handed to the likelihood.
void prepare_likelihood(Stage& s) {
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
void refresh_model(Stage& s) {
  Pass& pass = s.pass;
  recompute_degrees(pass.arima, pass.params.IFILT);
  build_differencing(pass.arima);
  rebuild_mean_column(pass.arima, std::min(pass.series.NZ + pass.params.NPRED, kRegRows),
                      pass.regression);
  s.w.data.NW = s.w.data.NZ - pass.arima.DFULL;
  // With ICONCE every regression column is concentrated out of the likelihood.
  pass.regression.NCONC = pass.params.ICONCE >= 1 ? pass.regression.NREG : 0;
}

// Step 5: the regression coefficients from the differenced data, the mean line and the
// table of the differenced series. 1 when the regression design is rank deficient.
int initial_regression_stage(Stage& s) {
  Pass& pass = s.pass;
  RunParameters& p = pass.params;
  const int out = pass.rules.internal_out;
  if (p.IMVX == 2) p.IMVX = 0;
  if (p.IMVX == 3) p.IMVX = 1;
  if (pass.regression.NREG > 0 &&
      initial_regression(s.model, parameter_span(pass), false) != 0)
    return 1;
  if (out == 1 && pass.regression.n_mean == 1)
    fio::write(kReport, "(/,2X,A,G11.5,/)",
               pass.arima.DFULL == 0 ? "MEAN OF SERIES " : "MEAN OF DIFFERENCED SERIES ",
               pass.regression.coef[1]);
  if (pass.arima.DFULL > 0 && out == 1 && pass.rules.initial_missing == 0) {
    const int nw = s.w.data.NW;
    std::vector<double> w(std::max(nw, 0) + 1, 0.0);
    if (nw > 0) difference_series(pass.arima, s.w.data.y.data(), nw, w.data());
    fio::write(kReport, "(A)", "");
    fio::write(kReport, "(A)", p.LAM == 0 ? "DIFFERENCED TRANSFORMED SERIES" : "DIFFERENCED SERIES");
    const int mq = std::max(p.MQ, 1);
    const int first = pass.series.start_period - 1 + pass.arima.DFULL;
    print_series_table(kReport, std::span<const double>(w.data() + 1, std::max(nw, 0)), 3,
                       pass.series.start_year + first / mq, first % mq + 1, p.MQ,
                       pass.series.missing_count > 0);
  }
  return 0;
}

// Step 7: enough observations for the model, and the memory bounds of the filter.
// 1: too few observations; 2: the memory check failed; 0 otherwise.
int size_checks(Stage& s) {
  const ArimaSpec& m = s.pass.arima;
  const RegressionSet& reg = s.pass.regression;
  const int room = s.pass.series.NZ - m.MQ - reg.NCONC - std::max(m.DFULL + m.PFULL, m.QFULL) - 1;
  if (room <= 0) {
    fio::write(kReport, "(/,A)", " TOO FEW OBSERVATIONS FOR VIREX: ");
    fio::write(kReport, "(A)", " CHECK INPUT FILE.");
    return 1;
  }
  MemoryCounts counts;
  counts.IREG = reg.NREG - reg.n_mean;
  counts.IMEAN = reg.n_mean;
  counts.IMISP = s.w.data.missing.IMISP;
  counts.NCONC = reg.NCONC;
  return check_memory(m, s.pass.params.IFILT, counts) != 0 ? 2 : 0;
}

// The differenced series corrected for the regression effects, 1..nw.
int corrected_differenced_series(Stage& s, std::vector<double>& w) {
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

// Step 9: the unit-root switch, the correlograms of the differenced series and the starting
// values of the ARMA parameters.
void before_estimation(Stage& s) {
  Pass& pass = s.pass;
  RunParameters& p = pass.params;
  ArimaSpec& m = pass.arima;
  if (p.IROOT == 2) p.IROOT = 1;
  std::vector<double> w;
  const int n = corrected_differenced_series(s, w);
  if (p.M >= n) p.M = std::max(p.M - n / 4, 1);
  differenced_correlograms(s.ctx, pass, std::span<const double>(w.data() + 1, n), true);
  // Starting values: automatic identification has chosen its own; INIC = 1 takes the given
  // values, INIC = 0 the two-stage regressions.
  if (p.INIC > 1) p.INIC = 0;
  std::span<double> x = parameter_span(pass);
  if (p.INIC == 1) {
    const RegressionSet& reg = pass.regression;
    if (reg.NCONC == 0)
      for (int k = 1; k <= reg.NREG && k <= kMaxParBlock && m.N + k <= kMaxParams; ++k)
        x[m.N + k] = p.RG[k - 1];
  } else if (m.N > 0) {
    initial_arma(s.model, x);
  }
}

// The mean column leaves the regression: later columns move one place to the left.
void drop_mean_column(Pass& pass) {
  RegressionSet& reg = pass.regression;
  for (int j = 1; j < reg.NREG; ++j)
    for (int row = 1; row <= kRegRows; ++row) reg.at(row, j) = reg.at(row, j + 1);
  reg.n_mean = 0;
  reg.update_count();
  reg.NCONC = std::max(reg.NCONC - 1, std::min(1, reg.NREG));
  pass.params.IMEAN = 0;
  pass.arima.IMEAN = 0;
}

// The interpolated series of the missing observations handled as additive outliers, from the
// current regression estimates; kept for the later writers.
const InterpolatedSeries& refresh_interpolated(Stage& s) {
  const SeriesData& data = s.w.data;
  interpolated_series_outliers(std::span<const double>(data.y.data(), data.NZ + 1), data.NZ,
                               s.pass.params.LAM, s.pass.regression, s.w.interpolated);
  return s.w.interpolated;
}

// Standard errors of the concentrated coefficients and their table.
void regression_results(Stage& s) {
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
  RegressionReportInput input;
  input.interpolated = interpolated;
  write_regression_report(reg, input, kReport);
}

// Re-evaluation at the estimates: the concentrated coefficients, their triangular factor and
// the residual vector belong to the final parameters.
void refit_at_estimates(Stage& s) {
  EvaluationCounters counters;
  const int print = s.w.options.print;
  s.w.options.print = 0;
  evaluate_objective(s.model, parameter_span(s.pass), s.w.residuals, s.w.filter, counters);
  s.w.options.print = print;
}

// The residual lines of the report after the final estimation.
void residual_lines(Stage& s) {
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
    if (out != 1) return;
    fio::write_list(kReport, " NUMBER OF WHITE NOISE RESIDUALS ", n);
    fio::write_list(kReport, "WHITE NOISE RESIDUALS");
    if (n > 0) fio::write(kReport, "(8F12.4)", e);
    if (pass.params.FULL == 1) {
      fio::write_list(kReport, " NUMBER OF FULL RESIDUALS ", n);
      fio::write_list(kReport, " FULL RESIDUALS");
      table();
    }
    return;
  }
  residual_block_header(out == 1 && pass.regression.NREG > 0 && pass.params.FULL == 1, n);
  if (out == 1) table();
}

// Missing observations handled as additive outliers: the interpolated series is kept for the
// later writers and, with a full report, the interpolations are listed.
void list_interpolated_values(Stage& s) {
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
void report_final_model(Stage& s) {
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
    fio::write(kReport, "(A/)",
               reg.n_trading > 0 ? " WITH TRADING DAY CORRECTION" : " WITHOUT TRADING DAY CORRECTION");
    fio::write(kReport, "(A/)",
               reg.n_easter > 0 ? " WITH EASTER CORRECTION" : " WITHOUT EASTER CORRECTION");
  }
  if (pass.rules.internal_out == 1 && pass.params.IATIP == 1 && reg.n_outlier == 0)
    fio::write(kReport, "(//' NO OUTLIERS DETECTED'/)");
}

// A mean column joins the regression in front of the other columns, concentrated like them.
void add_mean_column(Stage& s) {
  Pass& pass = s.pass;
  RegressionSet& reg = pass.regression;
  for (int j = reg.NREG; j >= 1; --j)
    for (int row = 1; row <= kRegRows; ++row) reg.at(row, j + 1) = reg.at(row, j);
  reg.n_mean = 1;
  reg.update_count();
  reg.NCONC = reg.NREG;
  pass.params.IMEAN = 1;
  pass.arima.IMEAN = 1;
  rebuild_mean_column(pass.arima, std::min(pass.series.NZ + pass.params.NPRED, kRegRows), reg);
}

}  // namespace

int model_automatically(RunContext& ctx, Pass& pass, ModellingWork& work) {
  RunParameters& p = pass.params;
  Stage s{ctx, pass, work, LikelihoodModel{pass.arima, pass.regression, work.data, work.options,
                                           work.likelihood},
          DriverState{}};
  DriverState& st = s.st;
  st.inic_entry = p.INIC;
  const int out = pass.rules.internal_out;

  // 1. Start: the span of the outlier search.
  const int nw = pass.series.NZ;
  if (p.INT2 >= 0) {
    p.INT2 = p.NBACK < 0 ? nw - p.NBACK : nw;
  } else if (p.IATIP == 1) {
    p.INT2 = p.INT2 + nw - (p.NBACK < 0 ? p.NBACK : 0);
  }
  work.interpolated = InterpolatedSeries{};
  prepare_likelihood(s);
  refresh_model(s);

  // 2-4. The pretests and the identification of the differencing orders come with the
  // automatic procedure; the model in hand goes on. Identification alone ends here.
  if (p.IDIF == 1) return 0;

  // 5. Initial regression.
  if (initial_regression_stage(s) != 0) return 1;

  // 7. Size and memory checks.
  const int size = size_checks(s);
  if (size == 1) return 1;
  if (size == 2) return -1;

  // 9. Before the estimation.
  before_estimation(s);
  if (pass.arima.N == 0 && p.IDIF > 0) return 0;

  // 10-13. Estimation, final checks and summary; the estimation is repeated when the mean
  // leaves the model (not significant) or joins it (the residuals have a significant mean).
  for (int round = 0; round < 4; ++round) {
    ModelFit& fit = work.fit;
    std::span<double> x = parameter_span(pass);
    if (pass.arima.N > 0 && out == 1) {
      fio::write(kReport, "(A)", "");
      fio::write_list(kReport, "ARIMA MODEL ESTIMATION BEGINS ");
    }
    // A model without ARMA parameters is only fitted: one evaluation of the filter.
    work.options.print = pass.arima.N > 0 ? 1 : 0;
    const EstimationStatus status = estimate_model(s.model, x, p.TOL, fit, work.estimation);
    work.options.print = 1;
    if (status == EstimationStatus::NotIdentified) return 1;
    refit_at_estimates(s);

    // 12. Final checks of the concentrated regression.
    const RegressionSet& reg = pass.regression;
    if (reg.NCONC > 0) {
      regression_results(s);
      if (reg.n_mean == 1 && std::fabs(reg.t[1]) < p.TSIG && !st.mean_dropped &&
          (p.RSA == 1 || p.RSA == 2 || p.RSA == 5 || p.RSA == 7)) {
        if (out == 1) {
          fio::write(kReport, "(/A)", " MEAN IS NOT SIGNIFICANT: ");
          fio::write(kReport, "(A)", " IMEAN CHANGED TO 0 ");
        }
        st.mean_dropped = true;
        drop_mean_column(pass);
        continue;
      }
      const int ir = pass.arima.IR_NLAG;
      const int bound = reg.NCONC + std::max(ir + 1, reg.NCONC + 1);
      if (bound > kMemoryBound) {
        fio::write(kReport, "(A)", "CHECK MEMORY CONSTRAINTS:");
        fio::write(kReport, "(A,I2,A,I2)", "MAX(IR+1,ICONCE+1)+ICONCE=", bound, " GT  NP=",
                   kMemoryBound);
        return -1;
      }
    }
    residual_lines(s);

    // 13. Summary and residual diagnostics.
    if (st.inic_entry > 1) {
      report_final_model(s);
      if (pass.rules.out_minus_one == 0) final_report(s.model, fit, p.IROOT);
    }
    residual_diagnostics_stage(s.ctx, pass, work);
    // A residual mean far from zero asks for a mean in the model, once per series.
    if (reg.n_mean == 0 && st.inic_entry >= 2 && p.IDIF != 2 && !st.mean_added &&
        std::fabs(work.residual_stats.mean_t) > 2.5 && reg.NCONC == reg.NREG &&
        reg.NREG < kMaxRegCols) {
      if (out == 1) {
        fio::write(kReport, "(/A)", " MEAN IS SIGNIFICANT: ");
        fio::write(kReport, "(A/)", " IMEAN CHANGED TO 1 ");
      }
      st.mean_added = true;
      add_mean_column(s);
      continue;
    }
    break;
  }

  // 14. Forecasts, the out-of-sample test and the interpolations of missing observations
  // handled as additive outliers.
  forecast_stage(s.ctx, pass, work, s.model, HeldBack::OutOfSampleTest);
  list_interpolated_values(s);
  return 0;
}

}  // namespace virex
