// Forecast-state form, ARMA autocovariances (FUGAUT), the initial state covariance and the
// exact (Chandrasekhar) and conditional innovations filters of the differenced series.
#include "model/state_space.h"

#include <algorithm>
#include <cmath>

#include "io/fio.h"

namespace virex {
namespace {

constexpr int kReportUnit = 7;

// Predicted state of the right-hand side j: x(1..r) at work.x[j * kMaxState + 1 ..].
double* state_of(InnovationsWork& w, int j) { return w.x.data() + j * kMaxState; }

}  // namespace

int make_ar_lags(std::span<const double> poly, int deg, ArLags& lags) {
  lags.n = 0;
  lags.deg = deg;
  for (int k = 1; k <= deg; ++k) {
    if (poly[k] == 0.0) continue;
    if (lags.n == kMaxArLags) return 1;
    ++lags.n;
    lags.lag[lags.n] = k;
    lags.coef[lags.n] = poly[k];
  }
  return 0;
}

void Determinant::multiply(double v) {
  mantissa *= v;
  if (!std::isfinite(mantissa) || mantissa == 0.0) return;
  while (std::fabs(mantissa) >= 1.0) {
    mantissa /= 16.0;
    exponent += 4;
  }
  while (std::fabs(mantissa) < 0.0625) {
    mantissa *= 16.0;
    exponent -= 4;
  }
}

double Determinant::root(int n) const {
  if (n <= 0) return 1.0;
  return std::pow(std::fabs(mantissa), 1.0 / n) * std::pow(2.0, static_cast<double>(exponent) / n);
}

double Determinant::log_value() const {
  return std::log(std::fabs(mantissa)) + exponent * std::log(2.0);
}

int FUGAUT(std::span<const double> ar, int p, std::span<const double> ma, int q, int m,
           std::span<double> gamma, FugautWork& work) {
  if (p > kMaxState || q + 1 > kMaxPolyLen || m + 1 > static_cast<int>(gamma.size())) {
    fio::write_list(kReportUnit, "IFLAG = 1 IN FUGAUT");
    return 1;
  }
  // Cross-covariances c(k) = E[w(t) a(t-k)]-weighted sums: c(k) = sum_{j=k}^{q} theta(j)
  // psi(j - k), with psi the weights of theta(B)/phi(B); c(k) = 0 beyond q.
  auto& psi = work.psi;
  poly_divide(ma, q, ar, p, q, psi);
  auto cross = [&](int k) {
    double s = 0.0;
    for (int j = k; j <= q; ++j) s += ma[j] * psi[j - k];
    return s;
  };

  if (p == 0) {
    for (int k = 0; k <= m; ++k) gamma[k] = k <= q ? cross(k) : 0.0;
    return 0;
  }

  // Yule-Walker type system for gamma(0..p):
  //   gamma(k) + sum_{j=1}^{p} phi(j) gamma(|k - j|) = c(k),  k = 0..p,
  // solved by Gaussian elimination with partial pivoting (row k, column |k - j|).
  const int n = p + 1;
  const int ld = kMaxState + 2;
  auto A = [&](int i, int j) -> double& { return work.a[j * ld + i]; };
  double scale = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) A(i, j) = 0.0;
    A(i, i) = 1.0;
    for (int j = 1; j <= p; ++j) A(i, std::abs(i - j)) += ar[j];
    work.rhs[i] = cross(i);
    for (int j = 0; j < n; ++j) scale = std::max(scale, std::fabs(A(i, j)));
  }
  const double tiny = 1e-12 * scale;
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int i = c + 1; i < n; ++i) {
      if (std::fabs(A(i, c)) > std::fabs(A(piv, c))) piv = i;
    }
    if (!(std::fabs(A(piv, c)) > tiny)) {
      fio::write_list(kReportUnit, "IFLAG = 1 IN FUGAUT");
      return 1;
    }
    if (piv != c) {
      for (int j = c; j < n; ++j) std::swap(A(c, j), A(piv, j));
      std::swap(work.rhs[c], work.rhs[piv]);
    }
    for (int i = c + 1; i < n; ++i) {
      const double f = A(i, c) / A(c, c);
      if (f == 0.0) continue;
      for (int j = c; j < n; ++j) A(i, j) -= f * A(c, j);
      work.rhs[i] -= f * work.rhs[c];
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = work.rhs[i];
    for (int j = i + 1; j < n; ++j) s -= A(i, j) * work.rhs[j];
    work.rhs[i] = s / A(i, i);
  }
  for (int k = 0; k <= std::min(p, m); ++k) gamma[k] = work.rhs[k];
  // Beyond lag p the autocovariances follow the AR recursion plus the MA cross terms.
  for (int k = p + 1; k <= m; ++k) {
    double s = k <= q ? cross(k) : 0.0;
    for (int j = 1; j <= p; ++j) s -= ar[j] * gamma[k - j];
    gamma[k] = s;
  }
  return 0;
}

int initial_state_covariance(const ArimaSpec& arima, int r, int nlag, StateMatrix& p1,
                             FugautWork& work) {
  const int dim = r + nlag;
  if (dim > kMaxState || dim < 1) return 2;
  const int p = arima.PFULL;
  const int q = arima.QFULL;
  // Autocovariances to lag dim - 1 and psi weights to r - 1.
  std::array<double, kMaxState + 2> gamma{};
  std::array<double, kMaxState + 2> psi{};
  if (p == 0 && nlag == 0) {
    // Pure moving average: lagged cross-products of theta; psi = theta.
    const int nc = poly_autocov(arima.ma_poly, q + 1, arima.ma_poly, q + 1, work.autocov);
    for (int k = 0; k < dim; ++k) gamma[k] = (k <= q && q + k < nc) ? work.autocov[q + k] : 0.0;
    for (int k = 0; k < r; ++k) psi[k] = k <= q ? arima.ma_poly[k] : 0.0;
  } else {
    if (FUGAUT(arima.ar_poly, p, arima.ma_poly, q, dim - 1, gamma, work) != 0) return 1;
    poly_divide(arima.ma_poly, q, arima.ar_poly, p, r - 1, psi);
  }
  auto P = [&](int i, int j) -> double& { return p1[j * kStateLd + i]; };
  for (int i = 1; i <= dim; ++i) {
    for (int j = i; j <= dim; ++j) {
      double v = gamma[j - i];
      if (i <= r) {
        for (int k = 0; k <= i - 2; ++k) v -= psi[k] * psi[k + j - i];
      }
      P(i, j) = v;
      P(j, i) = v;
    }
  }
  return 0;
}

FilterStatus innovations_filter(const ArimaSpec& arima, int n, int nrhs, FilterColumns& cols,
                                InnovationsWork& work, InnovationsResult& res) {
  res = InnovationsResult{};
  const int p = arima.PFULL;
  const int q = arima.QFULL;
  const int r = std::max(p, q + 1);
  if (r > kMaxState || nrhs < 1 || nrhs > kMaxRhs) return FilterStatus::kTooLarge;
  if (make_ar_lags(arima.ar_poly, p, work.ar) != 0) return FilterStatus::kTooLarge;
  if (n <= 0) return FilterStatus::kOk;

  // Only the first column of the initial covariance enters the Chandrasekhar start:
  // P1(i, 1) = gamma(i - 1), and T P1 e1 = (gamma(1), ..., gamma(r)).
  auto& gamma = work.gamma;
  if (p == 0) {
    // Pure moving average: the autocovariances are the lagged cross-products of theta.
    for (int k = 0; k <= r; ++k) {
      double s = 0.0;
      for (int j = 0; j + k <= q; ++j) s += arima.ma_poly[j] * arima.ma_poly[j + k];
      gamma[k] = s;
    }
  } else if (FUGAUT(arima.ar_poly, p, arima.ma_poly, q, r, gamma, work.fugaut) != 0) {
    return FilterStatus::kNotStationary;
  }

  // Dictionary: f innovation variance f(t) = P(t)(1,1); k gain T P(t) e1; l the factor of the
  // rank-one increment P(t+1) - P(t) = -l l'/f(t); x(j) the predicted state of column j.
  double f = gamma[0];
  if (!(f > 0.0)) return FilterStatus::kNotStationary;
  double* k = work.k.data();
  double* l = work.l.data();
  for (int i = 1; i <= r; ++i) k[i] = l[i] = gamma[i];
  for (int j = 0; j < nrhs; ++j) {
    double* x = state_of(work, j);
    for (int i = 1; i <= r; ++i) x[i] = 0.0;
  }

  double sf = std::sqrt(f);
  for (int j = 0; j < nrhs; ++j) {
    double* w = cols.column(j);
    work.e[j] = w[1];
    w[1] /= sf;
  }
  res.det.multiply(f);
  res.ssq = cols.column(0)[1] * cols.column(0)[1];

  // A pure autoregression reaches its steady state after PFULL observations: the increment
  // P(t+1) - P(t) vanishes, so the Chandrasekhar updates stop there.
  const int steady_from = q == 0 ? p + 2 : n + 1;
  for (int t = 2; t <= n; ++t) {
    // Prediction of every right-hand side: x := T x + k e / f, the shift of the transition
    // taken in the same sweep (element i + 1 is read before it is overwritten).
    for (int j = 0; j < nrhs; ++j) {
      double* x = state_of(work, j);
      const double last = ar_combination(work.ar, x, r);
      const double g = work.e[j] / f;
      for (int i = 1; i < r; ++i) x[i] = x[i + 1] + k[i] * g;
      x[r] = last + k[r] * g;
    }
    if (t < steady_from) {
      // Chandrasekhar recursions: c = l(1)/f; k := k - c T l; l := T l - c k; f := f - c l(1).
      // (T l)(i) is l(i + 1) below the last element, read before l(i + 1) is updated.
      const double c = l[1] / f;
      const double tl_last = ar_combination(work.ar, l, r);
      const double l1 = l[1];
      for (int i = 1; i <= r; ++i) {
        const double tli = i < r ? l[i + 1] : tl_last;
        const double k_old = k[i];
        k[i] = k_old - c * tli;
        l[i] = tli - c * k_old;
      }
      f -= c * l1;
      if (!(f > 0.0)) return FilterStatus::kNotStationary;
      sf = std::sqrt(f);
    }
    for (int j = 0; j < nrhs; ++j) {
      double* w = cols.column(j);
      work.e[j] = w[t] - state_of(work, j)[1];
      w[t] = work.e[j] / sf;
    }
    res.det.multiply(f);
    res.ssq += cols.column(0)[t] * cols.column(0)[t];
  }
  res.n = n;
  return FilterStatus::kOk;
}

FilterStatus conditional_filter(const ArimaSpec& arima, int n, int nrhs, FilterColumns& cols,
                                InnovationsWork& work, InnovationsResult& res) {
  res = InnovationsResult{};
  const int p = arima.PFULL;
  const int q = arima.QFULL;
  if (nrhs < 1 || nrhs > kMaxRhs) return FilterStatus::kTooLarge;
  if (make_ar_lags(arima.ar_poly, p, work.ar) != 0 || make_ar_lags(arima.ma_poly, q, work.ma) != 0) {
    return FilterStatus::kTooLarge;
  }
  // In place: the residual a(t) goes to row t - p, whose observation w(t - p) was last read
  // for a(t); the residual a(s) sits at row s - p and is 0 for s <= p.
  for (int j = 0; j < nrhs; ++j) {
    double* w = cols.column(j);
    for (int t = p + 1; t <= n; ++t) {
      double a = w[t];
      for (int i = 1; i <= work.ar.n; ++i) a += work.ar.coef[i] * w[t - work.ar.lag[i]];
      for (int i = 1; i <= work.ma.n; ++i) {
        const int row = t - work.ma.lag[i] - p;
        if (row >= 1) a -= work.ma.coef[i] * w[row];
      }
      w[t - p] = a;
    }
  }
  res.n = std::max(n - p, 0);
  const double* w0 = cols.column(0);
  for (int t = 1; t <= res.n; ++t) res.ssq += w0[t] * w0[t];
  return FilterStatus::kOk;
}

int prepare_forecast_filter(const ArimaSpec& arima, ForecastHandOver& h) {
  // Only the leading entries of the arrays are filled (and read): clearing the whole of them
  // at every evaluation would cost more than computing the weights.
  h.full_ar_degree = 0;
  h.n_state = arima.IR_NLAG;
  h.DFULL = arima.DFULL;
  h.regular_order = arima.D + arima.P;
  h.seasonal_order = arima.BD + arima.BP;
  h.total_order = h.regular_order + h.seasonal_order;
  if (h.n_state < 1 || h.n_state > kMaxState) return 1;
  const int deg = full_ar_operator(arima, h.full_ar);
  if (deg < 0) return 1;
  h.full_ar_degree = deg;
  for (int i = 1; i <= deg; ++i) h.neg_ar[i] = -h.full_ar[i];
  return psi_weights(arima, true, h.n_state - 1, h.psi);
}

}  // namespace virex
