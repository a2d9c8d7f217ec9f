// Square-root covariance filter of kinds 1 and 3 on the undifferenced series: the start
// conditioned on the first DFULL observations, the measurement and time updates of the state
// and of its covariance factor, the concentrated regression columns filtered beside the
// series, the determinant and the sum of squares, and the predictions kept for the forecasts.
#include "model/square_root_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/arima_spec.h"
#include "model/likelihood.h"
#include "model/polynomial.h"

namespace virex {
namespace {

// Predicted state of concentrated column j (1..NCONC): elements 1..n.
double* column_state(SquareRootFilterWork& w, int j) {
  return w.col_state.data() + (j - 1) * kMaxState;
}

// Forecast of the deterministic part from the first DFULL values v(1..DFULL): the values of
// z(DFULL + i), i = 1..n, when every later difference delta(B) z is 0. This is the state of
// the undifferenced series given its first DFULL values, the mean of the start.
void conditioned_start(const ArimaSpec& arima, const double* v, int n, double* x) {
  const int d = arima.DFULL;
  for (int i = 1; i <= n; ++i) {
    double s = 0.0;
    for (int k = 1; k <= d; ++k) {
      const double c = arima.diff_poly[k];
      if (c == 0.0) continue;
      const int at = d + i - k;
      s -= c * (at <= d ? v[at] : x[at - d]);
    }
    x[i] = d == 0 ? 0.0 : s;
  }
}

// Covariance factor of the state at position DFULL + 1 given the first DFULL observations.
// The stationary ARMA part w = delta(B) z has the forecast state W of dimension
// r = max(PFULL, QFULL + 1) with the exact covariance of initial_state_covariance, factored by
// CHOLES; its elements beyond r follow from the first r by the AR recursion of phi(B), so the
// rows of the factor are extended by that recursion. The undifferenced state is X = c + Xi W,
// Xi the lower-triangular Toeplitz matrix of the 1/delta(B) weights, hence U = U_w Xi': row i
// of U becomes the convolution sum_{m=0}^{j-i} xi(m) U_w(i, j - m).
FilterStatus start_factor(const ArimaSpec& arima, int n, SquareRootFilterWork& w) {
  const int r = std::max(arima.PFULL, arima.QFULL + 1);
  if (r > n) return FilterStatus::kTooLarge;
  const int st = initial_state_covariance(arima, r, 0, w.p1, w.fugaut);
  if (st == 1) return FilterStatus::kNotStationary;
  if (st != 0) return FilterStatus::kTooLarge;

  const MatrixView a = view(w.chol);
  for (int j = 1; j <= r; ++j) {
    for (int i = 1; i <= r; ++i) a(i, j) = w.p1[j * kStateLd + i];
  }
  // The covariance of a pure moving average's forecast state is singular in its last
  // direction; such pivots are expected here and are not reported.
  w.choles = CHOLES(a, r, false);
  if (w.choles == CholesStatus::BadShape) return FilterStatus::kTooLarge;

  SqrtFactor& U = w.factor();
  for (int i = 1; i <= n + 1; ++i) std::fill(U.row(i), U.row(i) + n + 1, 0.0);
  for (int i = 1; i <= r; ++i) {
    for (int j = i; j <= r; ++j) U(i, j) = a(i, j);
    // Leads beyond r: W(j) = -sum_k phi(k) W(j - k).
    for (int j = r + 1; j <= n; ++j) {
      double s = 0.0;
      for (int l = 1; l <= w.ar_stat.n; ++l) s -= w.ar_stat.coef[l] * U(i, j - w.ar_stat.lag[l]);
      U(i, j) = s;
    }
  }
  if (arima.DFULL > 0) {
    const std::array<double, 1> one{1.0};
    if (poly_divide(one, 0, arima.diff_poly, arima.DFULL, n - 1, w.xi) != 0) {
      return FilterStatus::kTooLarge;
    }
    for (int i = 1; i <= r; ++i) {
      double* u = U.row(i);
      for (int j = n; j >= i; --j) {
        double s = 0.0;
        for (int m = 0; m <= j - i; ++m) s += w.xi[m] * u[j - m];
        u[j] = s;
      }
    }
  }
  return FilterStatus::kOk;
}

// Length sqrt(a^2 + b^2) of the pair that a plane rotation turns into (length, 0), as the plain
// square root of the sum of squares. The entries of the factor are standard deviations in
// units of the innovation standard deviation: of the order of the forecast standard errors at
// most (below 10 for the series of the batch benchmark, growing polynomially with the horizon
// of an integrated model) and down to 1e-107 where the covariance is nearly singular (the
// forecast state of a moving average). Their squares are then normal doubles, and the plain
// root is within a unit in the last place of hypot at a fraction of its cost. A sum outside
// [2^-968, DBL_MAX], from squares that underflow or overflow, goes to hypot, which scales.
double plain_length(double a, double b) {
  const double s = a * a + b * b;
  if (s >= 0x1p-968 && s <= std::numeric_limits<double>::max()) return std::sqrt(s);
  return std::hypot(a, b);
}

// Plane rotation of the rows hi and lo of the pre-array that removes lo's entry in column k and
// updates columns k + 1 .. n of both. lo's entries are read from `from` (columns k .. n - 1) and
// `from_last` (column n): lo's own (from = lo, from_last = lo[n]), or those of the row of U
// that lo stands for, shifted, when that row has not been copied into the pre-array. False,
// with nothing changed, when the entry is zero already.
[[gnu::always_inline]] inline bool rotate_rows(double* hi, double* lo, const double* from,
                                               double from_last, int k, int n, bool forecast_pass) {
  const double b = from[k];
  if (b == 0.0) return false;
  const double a = hi[k];
  const double rr = forecast_pass ? plain_length(a, b) : std::hypot(a, b);
  const double c = a / rr, s = b / rr;
  hi[k] = rr;
  lo[k] = 0.0;
  for (int j = k + 1; j < n; ++j) {
    const double t1 = hi[j], t2 = from[j];
    hi[j] = c * t1 + s * t2;
    lo[j] = c * t2 - s * t1;
  }
  if (k < n) {
    const double t1 = hi[n];
    hi[n] = c * t1 + s * from_last;
    lo[n] = c * from_last - s * t1;
  }
  return true;
}

// Time update of the covariance factor: P := T P T' + psi psi'. The pre-array has the psi
// weights as its first row and below it the rows of U still present (first_row .. n), each
// multiplied by the transition (shifted one column to the left, the last entry the
// autoregressive combination of the row). Row s of U has its first nonzero in column s, so
// after the shift the pre-array is upper Hessenberg (first_row = 2, after an observation) or
// has two subdiagonals (first_row = 1); plane rotations of neighbouring rows, from the bottom
// of each column's band up, triangularise it. Rotations leave pre'pre unchanged, so the
// upper triangle of the result is a factor of the predicted covariance; a singular covariance
// (a pure autoregression once its memory is filled) just gives zero rows. The first n rows
// are then the next factor as they stand (m >= n): the pre-array becomes the factor. Entries
// below the diagonal are neither kept nor read: every rotation of column k reads and writes
// columns k .. n of rows k and beyond, which after the shift lie on or above the diagonal of
// the rows of U they come from.
//
// After an observation, row k + 1 of the pre-array first takes part in the rotation of column
// k; that rotation reads the row from U as shifted, so the rows are not copied in beforehand
// (only a row whose entry in column k is zero already is copied).
//
// A pass that forecasts takes the plain root for the rotations. The passes of an estimation
// keep hypot: there a change in the last place of F moves the path of the iteration (the
// forward-difference Jacobian divides by steps of 3e-4 of the parameters), and the residuals
// of the skipping approach would move in their ninth digit, which their graph files print.
// The forecasts come from one pass at the final estimates; a last-place change of their mean
// squared errors stays far below the digits printed (six in the report, nine in the files).
void time_update_factor(const ForecastHandOver& h, int n, int first_row, SquareRootFilterWork& w) {
  const bool forecast_pass = w.request.NPRED > 0;
  const SqrtFactor& U = w.factor();
  SqrtFactor& A = w.pre_array();
  std::copy(h.psi.begin(), h.psi.begin() + n, A.row(1) + 1);
  if (first_row == 2) {
    for (int k = 1; k < n; ++k) {
      const double* u = U.row(k + 1);
      const double last = ar_combination(w.ar, u, n);
      double* lo = A.row(k + 1);
      if (!rotate_rows(A.row(k), lo, u + 1, last, k, n, forecast_pass)) {
        std::copy(u + k + 1, u + n + 1, lo + k);
        lo[n] = last;
      }
    }
  } else {
    for (int s = 1; s <= n; ++s) {
      const double* u = U.row(s);
      double* row = A.row(s + 1);
      row[n] = ar_combination(w.ar, u, n);
      std::copy(u + 2, u + n + 1, row + 1);
    }
    const int m = n + 1;
    for (int k = 1; k <= n; ++k) {
      for (int i = std::min(m, k + 2); i > k; --i) {
        double* lo = A.row(i);
        rotate_rows(A.row(i - 1), lo, lo, lo[n], k, n, forecast_pass);
      }
    }
  }
  w.exchange_factor_and_pre_array();
}

// State transition in place: v(j) := v(j + 1), v(n) := the autoregressive combination.
void transition_state(const ArLags& ar, double* v, int n) {
  const double last = ar_combination(ar, v, n);
  for (int j = 1; j < n; ++j) v[j] = v[j + 1];
  v[n] = last;
}

// The series the pass runs on: y with the regression effects carried in x removed and the
// initial missing observations (positions 1..DFULL) given their values. Missing values beyond
// the start are left as they are; the pass tests them on the data.
void series_of_pass(const ArimaSpec& arima, const RegressionSet& reg, const SeriesData& data,
                    std::span<const double> x, int last, double* z) {
  const int nz = data.NZ;
  for (int t = 1; t <= last; ++t) z[t] = t <= nz ? data.y[t] : 0.0;
  const int np = arima.N;
  if (reg.NCONC == 0) {
    for (int j = 1; j <= reg.NREG; ++j) {
      const double b = np + j < static_cast<int>(x.size()) ? x[np + j] : 0.0;
      if (b == 0.0) continue;
      const double* col = reg.column(j);
      for (int t = 1; t <= std::min(nz, last); ++t) {
        if (!is_missing_value(data.y[t])) z[t] -= b * col[t];
      }
    }
  }
  const MissingObservations& miss = data.missing;
  const std::span<const double> y(data.y.data(), nz + 1);
  for (int k = 1; k <= miss.count; ++k) {
    const int t = miss.position[k];
    if (t < 1 || t > arima.DFULL || t > nz) continue;
    if (reg.NCONC > 0 || miss.as_outliers == 1) {
      // The impulse column of the observation carries its value.
      if (is_missing_value(z[t])) z[t] = 0.0;
      continue;
    }
    const int slot = np + reg.NREG + k;
    const double v = k <= miss.IMISP && slot < static_cast<int>(x.size()) ? x[slot] : 0.0;
    z[t] = v != 0.0 ? v : initial_missing_start(y, nz, t);
  }
}

}  // namespace

double initial_missing_start(std::span<const double> y, int nz, int t) {
  double before = 0.0, after = 0.0;
  bool has_before = false, has_after = false;
  for (int s = t - 1; s >= 1; --s) {
    if (!is_missing_value(y[s])) {
      before = y[s];
      has_before = true;
      break;
    }
  }
  for (int s = t + 1; s <= nz; ++s) {
    if (!is_missing_value(y[s])) {
      after = y[s];
      has_after = true;
      break;
    }
  }
  if (has_before && has_after) return 0.5 * (before + after);
  return has_before ? before : (has_after ? after : 0.0);
}

namespace {

// Checks the sizes of the pass, builds the AR lag tables and starts the filter: the covariance
// factor, and the states of the series and of the concentrated columns given the first DFULL
// observations. The forecast path gets the bounds of the pass.
FilterStatus start_filter_pass(LikelihoodModel& model, const ForecastHandOver& h,
                               std::span<const double> x, int origin, int last,
                               SquareRootFilterWork& w) {
  const ArimaSpec& arima = model.arima;
  RegressionSet& reg = model.reg;
  const SeriesData& data = model.data;
  const int n = h.n_state;
  const int nconc = reg.NCONC;
  if (n < 1 || n > kMaxState || n < h.full_ar_degree || n < arima.QFULL + 1 || nconc < 0 ||
      nconc > reg.NREG || nconc + 1 > kMaxRhs || data.NZ > kMaxObs || origin < arima.DFULL ||
      last > kMaxObsPred) {
    return FilterStatus::kTooLarge;
  }
  if (make_ar_lags(h.full_ar, h.full_ar_degree, w.ar) != 0 ||
      make_ar_lags(arima.ar_poly, arima.PFULL, w.ar_stat) != 0) {
    return FilterStatus::kTooLarge;
  }

  const FilterStatus st = start_factor(arima, n, w);
  if (st != FilterStatus::kOk) return st;
  series_of_pass(arima, reg, data, x, last, w.z.data());
  conditioned_start(arima, w.z.data(), n, w.x.data());
  for (int j = 1; j <= nconc; ++j) conditioned_start(arima, reg.column(j), n, column_state(w, j));

  ForecastPath& path = w.path;
  path.origin = origin;
  path.last = last;
  path.n_state = n;
  path.NCONC = nconc;
  return FilterStatus::kOk;
}

// What the filter accumulates over the observed steps of a pass.
struct InnovationSums {
  Determinant det;   // product of the innovation variances
  double ssq = 0.0;  // sum of the squared standardised innovations of the series
  int rows = 0;      // observed steps, the rows of model.work.cols
};

// Hands step t to the observer of the request.
void notify_observer(const SquareRootRequest& req, int t, StepKind kind, int n,
                     const SqrtFactor& U, double f, double e, SquareRootFilterWork& w) {
  SquareRootStep step;
  step.t = t;
  step.kind = kind;
  step.n = n;
  step.x = w.x.data();
  step.U = &U;
  step.gain = w.gain.data();
  step.f = f;
  step.e = e;
  step.e_cols = w.e_cols.data();
  step.ar = &w.ar;
  req.observer.on_step(req.observer.context, step);
}

// Measurement update of an observed step: the observation becomes the first state element, the
// others move by the gain k and the innovation e; U's first row leaves the factor (the first
// element is known exactly). The states of the concentrated columns move alike.
void measurement_update(const RegressionSet& reg, int t, int n, double e, SquareRootFilterWork& w) {
  double* xs = w.x.data();
  const double* k = w.gain.data();
  for (int j = 2; j <= n; ++j) xs[j] += k[j] * e;
  xs[1] = w.z[t];
  for (int c = 1; c <= reg.NCONC; ++c) {
    double* s = column_state(w, c);
    for (int j = 2; j <= n; ++j) s[j] += k[j] * w.e_cols[c];
    s[1] = reg.column(c)[t];
  }
}

// The steps t = DFULL + 1 .. last of the pass.
//
// Dictionary of the loop: x the predicted state of the series at t, U the factor of its
// covariance, u11 = U(1,1) so that f = u11^2 is the innovation variance (in units of the
// variance of a(t)), k the normalised gain, e the innovation; the concentrated columns carry
// their own predicted states beside x. The standardised innovations fill the rows of
// model.work.cols (column 0 the series, 1..NCONC the regression columns); the steps without an
// observation leave their prediction and its variance on the forecast path.
FilterStatus filter_steps(LikelihoodModel& model, const ForecastHandOver& h, int origin, int last,
                          SquareRootFilterWork& w, InnovationSums& sums) {
  const RegressionSet& reg = model.reg;
  const SeriesData& data = model.data;
  const SquareRootRequest& req = w.request;
  const int n = h.n_state;
  const int nconc = reg.NCONC;
  ForecastPath& path = w.path;
  double* xs = w.x.data();
  double* k = w.gain.data();
  FilterColumns& cols = model.work.cols;
  double* e0 = cols.column(0);
  for (int t = model.arima.DFULL + 1; t <= last; ++t) {
    const StepKind kind =
        t > origin ? StepKind::kForecast
                   : (is_missing_value(data.y[t]) ? StepKind::kMissing : StepKind::kObserved);
    const SqrtFactor& U = w.factor();
    const double u11 = U(1, 1);
    const double f = u11 * u11;
    k[1] = 1.0;
    for (int j = 2; j <= n; ++j) k[j] = u11 != 0.0 ? U(1, j) / u11 : 0.0;

    double e = 0.0;
    if (kind == StepKind::kObserved) {
      if (!(f > 0.0)) return FilterStatus::kNotStationary;
      const double su = std::fabs(u11);
      e = w.z[t] - xs[1];
      const int row = ++sums.rows;
      w.row_position[row] = t;
      e0[row] = e / su;
      sums.ssq += e0[row] * e0[row];
      sums.det.multiply(f);
      for (int j = 1; j <= nconc; ++j) {
        w.e_cols[j] = reg.column(j)[t] - column_state(w, j)[1];
        cols.column(j)[row] = w.e_cols[j] / su;
      }
    } else {
      path.pred[t] = xs[1];
      path.mse[t] = f;
      for (int j = 1; j <= nconc; ++j) path.col_pred[j * kRegLd + t] = column_state(w, j)[1];
    }

    if (req.observer.on_step != nullptr) notify_observer(req, t, kind, n, U, f, e, w);
    if (kind == StepKind::kObserved) measurement_update(reg, t, n, e, w);
    if (t == last) break;

    // Time update of the states and of the factor.
    transition_state(w.ar, xs, n);
    for (int c = 1; c <= nconc; ++c) transition_state(w.ar, column_state(w, c), n);
    time_update_factor(h, n, kind == StepKind::kObserved ? 2 : 1, w);
  }
  return FilterStatus::kOk;
}

// The results of a completed pass: the determinant, the GLS step of the concentrated columns,
// the standardised residuals after it, their sum of squares, the determinant factor and the
// objective F.
void finish_filter_output(LikelihoodModel& model, const InnovationSums& sums,
                          SquareRootFilterWork& w, FilterOutput& out) {
  const int nconc = model.reg.NCONC;
  const double* e0 = model.work.cols.column(0);
  w.n_innovations = sums.rows;
  out.det = sums.det;
  const int n_eff = concentrate_regression(model, sums.rows, out);

  out.n_filtered = sums.rows;
  out.n_eff = n_eff;
  out.M = std::max(sums.rows - nconc, 0);
  double ssq_res = 0.0;
  for (int i = 1; i <= out.M; ++i) {
    out.std_res[i] = e0[nconc + i];
    ssq_res += out.std_res[i] * out.std_res[i];
  }
  out.SSQ = nconc > 0 ? ssq_res : sums.ssq;
  out.factor = model.options.INCON == 1 ? 1.0 : out.det.root(n_eff);
  w.sqrt_factor = std::sqrt(out.factor);
  out.F = model.options.INCON == 1 ? out.SSQ : out.SSQ * out.factor;
}

}  // namespace

FilterStatus run_square_root_filter(LikelihoodModel& model, const ForecastHandOver& h,
                                    std::span<const double> x, FilterOutput& out,
                                    SquareRootFilterWork& w) {
  out.start_pass();
  const int origin = model.data.NZ - std::max(w.request.NBACK, 0);
  const int last = origin + std::max(w.request.NPRED, 0);
  FilterStatus st = start_filter_pass(model, h, x, origin, last, w);
  if (st != FilterStatus::kOk) return out.status = st;
  InnovationSums sums;
  st = filter_steps(model, h, origin, last, w, sums);
  if (st != FilterStatus::kOk) return out.status = st;
  std::copy(w.x.begin(), w.x.begin() + h.n_state + 1, w.path.final_state.begin());
  finish_filter_output(model, sums, w, out);
  return out.status = FilterStatus::kOk;
}

FilterStatus square_root_pass(LikelihoodModel& model, std::span<const double> x, FilterOutput& out,
                              SquareRootFilterWork& work) {
  out.start_pass();
  if (build_polynomials(model.arima, x) != 0 ||
      prepare_forecast_filter(model.arima, model.work.hand_over) != 0) {
    return out.status = FilterStatus::kTooLarge;
  }
  return run_square_root_filter(model, model.work.hand_over, x, out, work);
}

FilterStatus square_root_filter(LikelihoodModel& model, const ForecastHandOver& hand_over,
                                std::span<const double> x, FilterOutput& out) {
  return run_square_root_filter(model, hand_over, x, out, model.work.sqrt_filter);
}

}  // namespace virex
