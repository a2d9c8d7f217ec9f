// Objective function F of the estimation and the central filter pass compute_filter: the
// differenced series and concentrated regression columns through the exact (kind 2) or
// conditional (kind 4) innovations filter, generalised least squares for the concentrated
// columns, the determinant factor and the residual vector.
#include "model/likelihood.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "io/fio.h"
#include "model/initial_estimates.h"
#include "model/regression_columns.h"
#include "model/roots.h"

namespace virex {
namespace {

constexpr int kReportUnit = 7;

bool has_io_columns(const RegressionSet& reg) {
  for (int j = 1; j <= reg.NREG; ++j) {
    if (reg.io_start[j] > 0) return true;
  }
  return false;
}

// The series the filter sees before differencing: y with the missing values estimated as
// parameters taken from x and, when nothing is concentrated, the regression effects of x
// removed.
void corrected_series(const ArimaSpec& arima, const RegressionSet& reg, const SeriesData& data,
                      std::span<const double> x, SeriesArray& z) {
  std::copy(data.y.begin(), data.y.begin() + data.NZ + 1, z.begin());
  if (reg.NCONC > 0) return;
  const int n = arima.N;
  for (int j = 1; j <= reg.NREG; ++j) {
    const double b = x[n + j];
    if (b == 0.0) continue;
    const double* col = reg.column(j);
    for (int t = 1; t <= data.NZ; ++t) z[t] -= b * col[t];
  }
  for (int k = 1; k <= data.missing.IMISP; ++k) {
    z[data.missing.position[k]] = x[n + reg.NREG + k];
  }
}

}  // namespace

int regression_params_in_x(const RegressionSet& reg, const MissingObservations& miss) {
  return reg.NCONC > 0 ? 0 : reg.NREG + miss.IMISP;
}

int parameter_count(const ArimaSpec& arima, const RegressionSet& reg,
                    const MissingObservations& miss) {
  return arima.N + regression_params_in_x(reg, miss);
}

void difference_series(const ArimaSpec& arima, const double* y, int nw, double* w) {
  // The nonzero coefficients of delta(B) by increasing lag: the seasonal product has few of
  // them (4 of 13 for (1 - B)(1 - B^12)), and the sums keep the order of the lags.
  const int d = arima.DFULL;
  std::array<int, kMaxPolyLen> lag;
  std::array<double, kMaxPolyLen> coef;
  int terms = 0;
  for (int k = 1; k <= d; ++k) {
    if (arima.diff_poly[k] == 0.0) continue;
    lag[terms] = k;
    coef[terms] = arima.diff_poly[k];
    ++terms;
  }
  for (int t = 1; t <= nw; ++t) {
    double s = y[t + d];
    for (int i = 0; i < terms; ++i) s += coef[i] * y[t + d - lag[i]];
    w[t] = s;
  }
}

HeldColumns::HeldColumns(LikelihoodModel& model, DifferencedColumns& held)
    : work_(model.work), previous_(model.work.held_columns) {
  const RegressionSet& reg = model.reg;
  const int nw = model.data.NW;
  work_.held_columns = nullptr;
  const int kind = model.options.IFILT;
  if ((kind != 2 && kind != 4) || has_io_columns(reg) || reg.NCONC < 0 || reg.NCONC + 1 > kMaxRhs ||
      reg.NCONC > reg.NREG || nw < 1 || nw + model.arima.DFULL > model.data.NZ ||
      model.data.NZ > kMaxObsPred) {
    return;
  }
  // The series as corrected_series leaves it: y itself.
  const bool series_as_given = reg.NCONC > 0 || (reg.NREG == 0 && model.data.missing.IMISP == 0);
  if (reg.NCONC == 0 && !series_as_given) return;
  held.count = reg.NCONC;
  held.rows = nw;
  held.DFULL = model.arima.DFULL;
  held.series = nullptr;
  if (series_as_given) {
    difference_series(model.arima, model.data.y.data(), nw, held.cols.column(0));
    held.series = &model.data;
  }
  for (int j = 1; j <= reg.NCONC; ++j) {
    difference_series(model.arima, reg.column(j), nw, held.cols.column(j));
  }
  work_.held_columns = &held;
}

HeldColumns::~HeldColumns() { work_.held_columns = previous_; }

int concentrate_regression(LikelihoodModel& model, int rows, FilterOutput& out) {
  ArimaSpec& arima = model.arima;
  RegressionSet& reg = model.reg;
  const LikelihoodOptions& opt = model.options;
  LikelihoodWork& work = model.work;
  const int nconc = reg.NCONC;
  double* e = work.cols.column(0);

  // Determinant correction for missing observations handled as additive outliers: the
  // likelihood of the observed values has |Omega_obs| = |Omega| |X_m' Omega^-1 X_m|, X_m the
  // impulse columns of the missing observations beyond the initial stretch. Their filtered
  // columns are L^-1 X_m, so the second factor is the product of the squared diagonal of
  // their own triangular factor (taken before the other columns are projected out, which
  // would change it whenever another concentrated column is present).
  const MissingObservations& miss = model.data.missing;
  int n_eff = rows;
  if (opt.ICDET == 1 && miss.as_outliers == 1 && miss.count > 0 && rows > 0) {
    int initial = 0, k_cols = 0;
    const MatrixView b = view(work.design);
    for (int k = 1; k <= miss.count; ++k) {
      if (miss.position[k] <= arima.DFULL) {
        ++initial;
        continue;
      }
      const int c = reg.first_missing_column() + k - 1;
      if (c < 1 || c > nconc || k_cols == kWorkDim || rows > kRegressionLd) continue;
      ++k_cols;
      const double* col = work.cols.column(c);
      for (int t = 1; t <= rows; ++t) b(t, k_cols) = col[t];
    }
    if (k_cols > 0) {
      int flag = rows;
      householder_qr(b, rows, k_cols, 0, flag, work.design_qr);
      for (int k = 1; k <= k_cols; ++k) out.det.multiply(work.design_qr.d[k] * work.design_qr.d[k]);
    }
    n_eff = rows - miss.count + initial;
  }

  // Generalised least squares for the concentrated columns: triangularise the filtered
  // columns and reflect the filtered series alike; its first NCONC values belong to the
  // coefficients, the rest are the residuals.
  if (nconc > 0 && rows > 0) {
    const MatrixView a{work.cols.column(1) + 1, kRegLd, nconc};
    int flag = rows;
    householder_qr(a, rows, nconc, 0, flag, work.qr);
    out.qr_flag = flag;
    apply_reflections(a, work.qr, std::span<double>(e, rows + 1));
    std::span<double> coef(reg.coef.data(), nconc + 1);
    if (solve_triangular(work.qr, std::span<const double>(e, nconc + 1), coef) == 2)
      std::fill(coef.begin() + 1, coef.end(), 0.0);
  }
  return n_eff;
}

FilterStatus compute_filter(LikelihoodModel& model, std::span<const double> x, FilterOutput& out) {
  ArimaSpec& arima = model.arima;
  RegressionSet& reg = model.reg;
  const SeriesData& data = model.data;
  const LikelihoodOptions& opt = model.options;
  LikelihoodWork& work = model.work;

  out.start_pass();
  if (build_polynomials(arima, x) != 0) return out.status = FilterStatus::kTooLarge;

  if (opt.IFILT == 1 || opt.IFILT == 3) {
    if (prepare_forecast_filter(arima, work.hand_over) != 0) {
      return out.status = FilterStatus::kTooLarge;
    }
    return square_root_filter(model, work.hand_over, x, out);
  }

  const bool conditional = opt.IFILT == 4;
  const int nconc = reg.NCONC;
  const int nw = data.NW;
  if (nw < 1 || data.NZ > kMaxObsPred || nw + arima.DFULL > data.NZ || nconc + 1 > kMaxRhs || nconc > reg.NREG) {
    return out.status = FilterStatus::kTooLarge;
  }

  // Differenced series (column 0) and differenced concentrated columns (1..NCONC), from the
  // estimation's copy when it holds them.
  const DifferencedColumns* held = work.held_columns;
  const bool use_held =
      held != nullptr && held->count == nconc && held->rows == nw && held->DFULL == arima.DFULL;
  if (use_held && held->series == &data) {
    const double* from = held->cols.column(0);
    std::copy(from + 1, from + nw + 1, work.cols.column(0) + 1);
  } else {
    corrected_series(arima, reg, data, x, work.z);
    difference_series(arima, work.z.data(), nw, work.cols.column(0));
  }
  for (int j = 1; j <= nconc; ++j) {
    if (use_held) {
      const double* from = held->cols.column(j);
      std::copy(from + 1, from + nw + 1, work.cols.column(j) + 1);
    } else {
      difference_series(arima, reg.column(j), nw, work.cols.column(j));
    }
  }

  InnovationsResult ir;
  const FilterStatus st =
      conditional ? conditional_filter(arima, nw, nconc + 1, work.cols, work.innovations, ir)
                  : innovations_filter(arima, nw, nconc + 1, work.cols, work.innovations, ir);
  if (st != FilterStatus::kOk) return out.status = st;
  out.n_filtered = ir.n;
  out.det = ir.det;
  double* e = work.cols.column(0);

  const int n_eff = concentrate_regression(model, ir.n, out);
  out.n_eff = n_eff;
  out.factor = (conditional || opt.INCON == 1) ? 1.0 : out.det.root(n_eff);

  // Residuals NCONC + 1 .. n_filtered - NINIT.
  out.M = ir.n - data.NINIT - nconc;
  if (out.M < 0) out.M = 0;
  double ssq = 0.0;
  for (int i = 1; i <= out.M; ++i) {
    out.std_res[i] = e[nconc + i];
    ssq += e[nconc + i] * e[nconc + i];
  }
  out.SSQ = nconc > 0 ? ssq : ir.ssq;
  out.F = (conditional || opt.INCON == 1) ? out.SSQ : out.SSQ * out.factor;
  return out.status = FilterStatus::kOk;
}

ObjectiveStatus evaluate_objective(LikelihoodModel& model, std::span<double> x,
                                   std::span<double> residuals, FilterOutput& out,
                                   EvaluationCounters& counters) {
  ArimaSpec& arima = model.arima;
  const LikelihoodOptions& opt = model.options;

  counters.failure = 0;
  make_admissible(arima, x, opt.out);
  apply_fixed(arima.mask, x);

  if (opt.UNIT_ROOT_CHECK == 1 && counters.evaluations > 2 && opt.unit_root.check != nullptr) {
    if (opt.unit_root.check(opt.unit_root.context, x) > 0) {
      counters.failure = 1;
      return ObjectiveStatus::kModelChanged;
    }
  }

  ++counters.evaluations;
  if (counters.evaluations == 1 && opt.out == 1 && opt.print == 1) {
    fio::write_list(kReportUnit, "  INITIAL PARAMETER VALUES: ");
    const int npar = parameter_count(arima, model.reg, model.data.missing);
    for (int i = 1; i <= npar; ++i) fio::write_list(kReportUnit, x[i]);
  }

  // Innovational-outlier columns follow the ARMA parameters.
  if (has_io_columns(model.reg) && build_polynomials(arima, x) == 0) {
    rebuild_io_columns(arima, model.data.NZ, model.reg);
    if (opt.IFILT == 2 || opt.IFILT == 4) initial_regression(model, std::span<double>{}, false);
  }

  compute_filter(model, x, out);
  if (out.status != FilterStatus::kOk) {
    out.F = kNoObjective;
    for (int i = 1; i <= out.M; ++i) residuals[i] = 0.0;
    return ObjectiveStatus::kNoValue;
  }
  const bool scaled = opt.IFILT != 4 && opt.INCON != 1;
  const double s = scaled ? std::sqrt(out.factor) : 1.0;
  for (int i = 1; i <= out.M; ++i) residuals[i] = out.std_res[i] * s;
  return ObjectiveStatus::kOk;
}

}  // namespace virex
