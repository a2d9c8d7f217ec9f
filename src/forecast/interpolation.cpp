// Fixed-point interpolation of the missing observations of the skipping approach (observer of
// the square-root filter), the interpolated values with their standard errors, the
// identifiability check of the positions whose estimates depend on free parameters, and the
// interpolated series of both treatments of missing observations.
#include "forecast/interpolation.h"

#include <algorithm>
#include <cmath>

#include "io/fio.h"
#include "model/regression_columns.h"
#include "model/state_space.h"

namespace virex {
namespace {

constexpr int kReport = 7;
constexpr double kNegligibleCovariance = 1e-20;

// One step of the pass. Dictionary: g the covariance vector of a stored missing value with
// the prediction errors of the state, c = g(1) its covariance with the current innovation,
// f = U(1,1)^2 the innovation variance, k the normalised gain (k(1) = 1), e the innovation.
void on_fixed_point_step(void* context, const SquareRootStep& step) {
  FixedPointWork& w = *static_cast<FixedPointWork*>(context);
  const int n = step.n;
  w.n_state = n;
  if (step.kind == StepKind::kObserved && step.f > 0.0) {
    for (int m = 1; m <= w.count; ++m) {
      if (w.max_lag >= 0 && step.t - w.position[m] > w.max_lag) continue;
      double* g = w.g_of(m);
      double c = g[1];
      if (std::fabs(c) <= kNegligibleCovariance) c = 0.0;
      if (c == 0.0) continue;
      const double r = c / step.f;
      w.value[m] += r * step.e;
      w.mse[m] -= c * r;
      for (int col = 1; col <= w.NCONC; ++col) w.revision(m, col) += r * step.e_cols[col];
      for (int j = 1; j <= n; ++j) g[j] -= step.gain[j] * c;
    }
  } else if (step.kind == StepKind::kMissing) {
    if (w.count < kMaxObs) {
      const int m = ++w.count;
      w.position[m] = step.t;
      w.value[m] = step.x[1];
      w.mse[m] = step.f;
      const SqrtFactor& U = *step.U;
      double* g = w.g_of(m);
      for (int j = 1; j <= n; ++j) g[j] = U(1, 1) * U(1, j);
      for (int col = 1; col <= w.NCONC; ++col) w.revision(m, col) = 0.0;
    } else {
      w.overflow = 1;
    }
  }
  // The covariances move on with the transition of the state.
  for (int m = 1; m <= w.count; ++m) {
    if (w.max_lag >= 0 && step.t - w.position[m] >= w.max_lag) continue;
    double* g = w.g_of(m);
    const double last = ar_combination(*step.ar, g, n);
    for (int j = 1; j < n; ++j) g[j] = g[j + 1];
    g[n] = last;
  }
}

// Clears the interpolation switches of the filter when the pass leaves, whatever the path.
struct InterpolationRequestGuard {
  SquareRootRequest& request;
  ~InterpolationRequestGuard() {
    request.INTERP = 0;
    request.observer = SquareRootObserver{};
  }
};

// d' C d for the design row d(1..nc).
double quadratic_form(const SquareMatrix& cov, const std::array<double, kMaxRegCols + 1>& d,
                      int nc) {
  double s = 0.0;
  for (int i = 1; i <= nc; ++i) {
    for (int j = 1; j <= nc; ++j) s += d[i] * cov[(j - 1) * kSquareLd + (i - 1)] * d[j];
  }
  return s;
}

// Regression effect of all columns at t with the concentrated coefficients or those in x.
double regression_at(const ArimaSpec& arima, const RegressionSet& reg, std::span<const double> x,
                     int t) {
  double s = 0.0;
  if (reg.NCONC > 0) {
    for (int j = 1; j <= reg.NCONC; ++j) s += reg.coef[j] * reg.at(t, j);
    return s;
  }
  for (int j = 1; j <= reg.NREG; ++j) {
    const int pos = arima.N + j;
    if (pos < static_cast<int>(x.size())) s += x[pos] * reg.at(t, j);
  }
  return s;
}

}  // namespace

void reset_fixed_point(FixedPointWork& work) {
  work.count = 0;
  work.n_state = 0;
  work.overflow = 0;
  work.max_lag = -1;
}

SquareRootObserver fixed_point_observer(FixedPointWork& work) {
  SquareRootObserver o;
  o.on_step = &on_fixed_point_step;
  o.context = &work;
  return o;
}

int check_identifiability(const LikelihoodModel& model, const SquareRootFilterWork& work) {
  const RegressionSet& reg = model.reg;
  const QrFactor& qr = model.work.qr;
  const ForecastPath& path = work.path;
  const int nc = reg.NCONC;
  if (nc < 1 || nc + 1 > kSquareLd) return 0;

  // The rows of R span the rows of the filtered design (A = Q R).
  SquareMatrix base{}, a{};
  auto load_base = [&](SquareMatrix& m) {
    m.fill(0.0);
    for (int j = 1; j <= nc; ++j) {
      for (int i = 1; i < j; ++i) m[(j - 1) * kSquareLd + (i - 1)] = qr.r(i, j);
      m[(j - 1) * kSquareLd + (j - 1)] = qr.d[j];
    }
  };
  load_base(base);
  int rank0 = 0;
  a = base;
  echelon_reduce(view(a), nc, nc, rank0, 0, 0);

  int unidentified = 0;
  const int d = model.arima.DFULL;
  for (int t = d + 1; t <= path.last; ++t) {
    const bool inside = t <= path.origin;
    if (inside && !is_missing_value(model.data.y[t])) continue;
    a = base;
    for (int j = 1; j <= nc; ++j) {
      a[(j - 1) * kSquareLd + nc] = reg.at(t, j) - path.col_pred_at(j, t);
    }
    int rank = 0;
    echelon_reduce(view(a), nc + 1, nc, rank, 0, 0);
    if (rank <= rank0) continue;
    ++unidentified;
    fio::write_list(kReport, " OBSERVATION NUMBER ", t);
    fio::write_list(kReport, inside ? " CANNOT BE INTERPOLATED " : " CANNOT BE PREDICTED ");
    fio::write_list(kReport, " WITHOUT DEPENDENCE ON  ");
    fio::write_list(kReport, " THE FREE PARAMETER(S)  ");
  }
  return unidentified;
}

FilterStatus interpolate_missing(LikelihoodModel& model, std::span<const double> x, double sigma2,
                                 SquareRootFilterWork& work, FixedPointWork& fixed,
                                 InterpolationResult& result, int max_lag) {
  result.count = 0;
  result.unidentified = 0;
  RegressionSet& reg = model.reg;
  const ArimaSpec& arima = model.arima;
  reset_fixed_point(fixed);
  fixed.NCONC = reg.NCONC;
  fixed.max_lag = max_lag;

  work.request.NPRED = 0;
  work.request.NBACK = 0;
  work.request.INTERP = 1;
  work.request.observer = fixed_point_observer(fixed);
  InterpolationRequestGuard guard{work.request};
  FilterOutput out;
  const FilterStatus st = square_root_pass(model, x, out, work);
  result.status = st;
  if (st != FilterStatus::kOk) return st;

  const int nc = reg.NCONC;
  if (nc > 0 && out.qr_flag != 0) {
    result.unidentified = check_identifiability(model, work);
    if (result.unidentified > 0) return st;
  }
  fixed.cov.fill(0.0);
  if (nc > 0) {
    regression_standard_errors(model.work.qr, nc, sigma2, reg, view(fixed.cov));
  }

  // Initial missing observations carried by concentrated impulse columns.
  const MissingObservations& miss = model.data.missing;
  if (nc > 0 && reg.n_missing > 0 && miss.as_outliers == 0) {
    const int first = reg.first_missing_column();
    for (int k = 1; k <= miss.count && k <= reg.n_missing; ++k) {
      const int t = miss.position[k];
      const int col = first + k - 1;
      if (t > arima.DFULL || col > nc) continue;
      InterpolatedObservation& o = result.obs[++result.count];
      o.t = t;
      o.initial = 1;
      // The filter takes 0 for the observation and its impulse column carries it: the
      // coefficient is minus the value.
      o.value = -reg.coef[col];
      const double v = fixed.cov[(col - 1) * kSquareLd + (col - 1)];
      o.se = v > 0.0 ? std::sqrt(v) : 0.0;
    }
  }

  // The missing observations after the start: the fixed-point estimates.
  std::array<double, kMaxRegCols + 1> dvec{};
  for (int m = 1; m <= fixed.count; ++m) {
    const int t = fixed.position[m];
    InterpolatedObservation& o = result.obs[++result.count];
    o.t = t;
    o.mse = std::max(fixed.mse[m], 0.0);
    double effect = 0.0;
    if (nc > 0) {
      for (int j = 1; j <= nc; ++j) {
        dvec[j] = reg.at(t, j) - (work.path.col_pred_at(j, t) + fixed.revision(m, j));
        effect += reg.coef[j] * dvec[j];
      }
    } else {
      effect = regression_at(arima, reg, x, t);
    }
    o.value = fixed.value[m] + effect;
    const double v = sigma2 * o.mse + (nc > 0 ? quadratic_form(fixed.cov, dvec, nc) : 0.0);
    o.se = v > 0.0 ? std::sqrt(v) : 0.0;
  }
  return st;
}

FilterStatus smooth_fixed_lag(LikelihoodModel& model, std::span<const double> x, double sigma2,
                              int nlag, int last, SquareRootFilterWork& work,
                              FixedPointWork& fixed, InterpolationResult& result) {
  const FilterStatus st = interpolate_missing(model, x, sigma2, work, fixed, result, nlag);
  if (st != FilterStatus::kOk || result.unidentified > 0) return st;
  const SeriesData& data = model.data;
  const ArimaSpec& arima = model.arima;
  const RegressionSet& reg = model.reg;
  last = std::clamp(last, 0, data.NZ);
  // The estimates of the missing observations are in position order with obs[k].t >= k, so
  // the rows t = last..1 can be laid out in place from the end.
  int k = result.count;
  while (k >= 1 && result.obs[k].t > last) --k;
  // Running number of each initial missing observation among the parameters of x.
  int initial_slot = 0;
  for (int j = 1; j <= data.missing.count; ++j)
    if (data.missing.position[j] <= std::min(arima.DFULL, last)) ++initial_slot;
  for (int t = last; t >= 1; --t) {
    InterpolatedObservation row;
    row.t = t;
    if (k >= 1 && result.obs[k].t == t) {
      row = result.obs[k--];
    } else if (t <= arima.DFULL && is_missing_value(data.y[t])) {
      // An initial missing observation estimated as a parameter of x.
      row.initial = 1;
      const int slot = arima.N + reg.NREG + initial_slot--;
      row.value = slot < static_cast<int>(x.size()) ? x[slot] : 0.0;
    } else {
      row.value = data.y[t];
    }
    result.obs[t] = row;
  }
  result.count = last;
  return st;
}

void interpolated_series_skipping(std::span<const double> y, int nz, int lam,
                                  const InterpolationResult& result, InterpolatedSeries& out) {
  out.present = 0;
  out.NZ = nz;
  if (result.count == 0 || result.unidentified > 0) return;
  out.present = 1;
  for (int t = 1; t <= nz; ++t) out.model_scale[t] = y[t];
  for (int k = 1; k <= result.count; ++k) {
    const int t = result.obs[k].t;
    if (t >= 1 && t <= nz) out.model_scale[t] = result.obs[k].value;
  }
  for (int t = 1; t <= nz; ++t) {
    out.original[t] = lam == 0 ? std::exp(out.model_scale[t]) : out.model_scale[t];
  }
}

void interpolated_series_outliers(std::span<const double> y, int nz, int lam,
                                  const RegressionSet& reg, InterpolatedSeries& out) {
  out.present = 0;
  out.NZ = nz;
  if (reg.n_missing == 0) return;
  out.present = 1;
  const int first = reg.first_missing_column();
  for (int t = 1; t <= nz; ++t) {
    double v = y[t];
    for (int c = first; c < first + reg.n_missing; ++c) v -= reg.coef[c] * reg.at(t, c);
    out.model_scale[t] = v;
    out.original[t] = lam == 0 ? std::exp(v) : v;
  }
}

}  // namespace virex
