// Initial estimates: OLS of the regression part on the differenced data and Hannan-Rissanen
// starting values of the ARMA part.
#include "model/initial_estimates.h"

#include <algorithm>
#include <cmath>

#include "io/fio.h"
#include "model/roots.h"

namespace virex {
namespace {

constexpr int kReportUnit = 7;
constexpr double kResidualLimit = 1e10;

// Lag structure of the regression design of one side (AR or MA) of a multiplicative model:
// lags 1..p, then for each seasonal k the lag k*s and the cross lags k*s + j, j = 1..p.
// param[c] is the position in the parameter vector carried by column c (0: a cross lag).
struct LagColumns {
  int n = 0;
  std::array<int, kWorkDim + 1> lag{};
  std::array<int, kWorkDim + 1> param{};
};

bool add_lag_columns(int p, int bp, int s, int first_param, LagColumns& c) {
  auto add = [&](int lag, int param) {
    if (c.n == kWorkDim) return false;
    ++c.n;
    c.lag[c.n] = lag;
    c.param[c.n] = param;
    return true;
  };
  for (int i = 1; i <= p; ++i) {
    if (!add(i, first_param + i - 1)) return false;
  }
  for (int k = 1; k <= bp; ++k) {
    if (!add(k * s, first_param + p + k - 1)) return false;
    for (int j = 1; j <= p; ++j) {
      if (!add(k * s + j, 0)) return false;
    }
  }
  return true;
}

int max_lag(const LagColumns& c) {
  int m = 0;
  for (int i = 1; i <= c.n; ++i) m = std::max(m, c.lag[i]);
  return m;
}

// Least-squares regression of y(t), t = t0..n, on the columns -x(t - lag) (AR side) and
// +e(t - lag) (MA side); the coefficients go to coef[1..ncol]. Returns 0, or 1 when the design
// is rank deficient or has no more rows than columns.
int lag_regression(LikelihoodWork& work, const double* y, const double* xs, const LagColumns& ar,
                   const double* es, const LagColumns& ma, int t0, int n, SeriesArray& coef) {
  const int ncol = ar.n + ma.n;
  const int m = n - t0 + 1;
  if (ncol == 0) return 0;
  if (ncol > kWorkDim || m <= ncol) return 1;
  const MatrixView a = view(work.design);
  for (int t = t0; t <= n; ++t) {
    const int row = t - t0 + 1;
    for (int c = 1; c <= ar.n; ++c) a(row, c) = -xs[t - ar.lag[c]];
    for (int c = 1; c <= ma.n; ++c) a(row, ar.n + c) = es[t - ma.lag[c]];
    work.rhs[row] = y[t];
  }
  int flag = m;
  const QrStatus st = householder_qr(a, m, ncol, 1, flag, work.design_qr);
  if (st != QrStatus::Ok || flag != 0) return 1;
  if (qr_solve(a, work.design_qr, std::span<const double>(work.rhs.data(), m + 1),
               std::span<double>(coef.data(), ncol + 1)) != 0) {
    return 1;
  }
  return 0;
}

// Adds (or stores) the coefficients of the parameter-carrying columns into x.
void read_parameters(const LagColumns& ar, const LagColumns& ma, const SeriesArray& coef,
                     bool add, std::span<double> x) {
  for (int c = 1; c <= ar.n; ++c) {
    if (ar.param[c] > 0) x[ar.param[c]] = (add ? x[ar.param[c]] : 0.0) + coef[c];
  }
  for (int c = 1; c <= ma.n; ++c) {
    if (ma.param[c] > 0) x[ma.param[c]] = (add ? x[ma.param[c]] : 0.0) + coef[ar.n + c];
  }
}

// Durbin-Levinson fit of an AR(L) to w(1..n) from its (uncentred) sample autocovariances;
// pi(1..L) in the sign convention w(t) + pi(1) w(t-1) + ... = a(t). Returns 1 when the
// recursion breaks down (a non-positive prediction variance).
int long_autoregression(const double* w, int n, int L, std::span<double> pi,
                        std::span<double> acov, std::span<double> tmp) {
  for (int k = 0; k <= L; ++k) {
    double s = 0.0;
    for (int t = k + 1; t <= n; ++t) s += w[t] * w[t - k];
    acov[k] = s / n;
  }
  if (!(acov[0] > 0.0)) return 1;
  // phi in the convention w(t) = sum phi(k) w(t-k) + a(t).
  double v = acov[0];
  for (int k = 1; k <= L; ++k) {
    double num = acov[k];
    for (int j = 1; j < k; ++j) num -= pi[j] * acov[k - j];
    const double r = num / v;
    for (int j = 1; j < k; ++j) tmp[j] = pi[j] - r * pi[k - j];
    for (int j = 1; j < k; ++j) pi[j] = tmp[j];
    pi[k] = r;
    v *= (1.0 - r * r);
    if (!(v > 0.0)) return 1;
  }
  for (int k = 1; k <= L; ++k) pi[k] = -pi[k];
  return 0;
}

void set_defaults(const ArimaSpec& arima, std::span<double> x) {
  for (int i = 1; i <= arima.NAR; ++i) x[i] = -0.1;
  for (int i = arima.NAR + 1; i <= arima.N; ++i) x[i] = -0.2;
}

}  // namespace

int initial_regression(LikelihoodModel& model, std::span<double> x, bool print) {
  const ArimaSpec& arima = model.arima;
  RegressionSet& reg = model.reg;
  LikelihoodWork& work = model.work;
  const int nreg = reg.NREG;
  const int m = model.data.NZ - arima.DFULL;
  if (nreg == 0) return 0;
  for (int j = 1; j <= nreg; ++j) reg.coef[j] = 0.0;

  bool deficient = nreg > kWorkDim || m < nreg || model.data.NZ > kMaxObsPred;
  if (!deficient) {
    const MatrixView a = view(work.design);
    difference_series(arima, model.data.y.data(), m, work.rhs.data());
    for (int j = 1; j <= nreg; ++j) difference_series(arima, reg.column(j), m, &a(1, j) - 1);
    int flag = m;
    const QrStatus st = householder_qr(a, m, nreg, 1, flag, work.design_qr);
    deficient = st != QrStatus::Ok || flag != 0;
    if (!deficient) {
      qr_solve(a, work.design_qr, std::span<const double>(work.rhs.data(), m + 1),
               std::span<double>(work.coef.data(), nreg + 1));
      for (int j = 1; j <= nreg; ++j) reg.coef[j] = work.coef[j];
    }
  }
  if (deficient) {
    fio::write(kReportUnit, "(/A)", " DESIGN MATRIX NOT OF FULL COLUMN RANK:");
    fio::write(kReportUnit, "(A)", " INITIAL ESTIMATES OF REGRESSION PARAMETERS");
    fio::write(kReportUnit, "(A/)", " CANNOT BE OBTAINED");
  } else if (print && model.options.out == 1 && model.options.print == 1) {
    fio::write_list(kReportUnit);
    fio::write_list(kReportUnit, "INITIAL ESTIMATES OF REGRESSION PARAMETERS:  ");
    fio::write_list(kReportUnit, std::span<const double>(reg.coef.data() + 1, nreg));
    fio::write_list(kReportUnit);
  }
  if (!x.empty() && reg.NCONC == 0) {
    for (int j = 1; j <= nreg; ++j) x[arima.N + j] = reg.coef[j];
  }
  return deficient ? 1 : 0;
}

int long_ar_order(int pfull, int qfull, int n) {
  const double ln = std::log(static_cast<double>(std::max(n, 1)));
  const int lmax = std::max({pfull, 2 * qfull, static_cast<int>(std::lround(ln * ln))});
  int L = lmax;
  if (n <= L) L = std::min(lmax, n - n / 4);
  return std::min(L, 50);
}

namespace {

// The default starting values, with the notice of a full report, when some initial estimates
// cannot be obtained; they are made admissible like estimates. Returns 1.
int use_default_estimates(LikelihoodModel& model, std::span<double> x,
                          ParameterVector* unrepaired) {
  ArimaSpec& arima = model.arima;
  if (model.options.out == 1) {
    fio::write(kReportUnit, "(/A/)", "SOME INITIAL ESTIMATES CANNOT BE OBTAINED ");
    fio::write(kReportUnit, "(A/)", "          DEFAULT VALUES USED             ");
  }
  set_defaults(arima, x);
  if (unrepaired != nullptr) std::copy(x.begin(), x.begin() + arima.N + 1, unrepaired->begin());
  make_admissible(arima, x, model.options.out);
  return 1;
}

// w(1..n): the series corrected for the current regression effects, differenced.
void corrected_differences(LikelihoodModel& model, int n, double* w) {
  const RegressionSet& reg = model.reg;
  const SeriesData& data = model.data;
  LikelihoodWork& work = model.work;
  std::copy(data.y.begin(), data.y.begin() + data.NZ + 1, work.z.begin());
  for (int j = 1; j <= reg.NREG; ++j) {
    const double b = reg.coef[j];
    if (b == 0.0) continue;
    for (int t = 1; t <= data.NZ; ++t) work.z[t] -= b * reg.column(j)[t];
  }
  difference_series(model.arima, work.z.data(), n, w);
}

// The MA-only variant keeps the AR part of x and works on u(t) = phi(B) w(t), which takes the
// place of w; n loses the first PFULL values. False when the polynomials cannot be built.
bool filter_by_ar_part(ArimaSpec& arima, std::span<const double> x, double* w, int& n) {
  if (build_polynomials(arima, x) != 0) return false;
  const int pf = arima.PFULL;
  for (int t = pf + 1; t <= n; ++t) {
    double s = w[t];
    for (int k = 1; k <= pf; ++k) s += arima.ar_poly[k] * w[t - k];
    w[t - pf] = s;
  }
  n -= pf;
  return true;
}

// Long autoregression of w(1..n), of order L = long_ar_order, and its residuals a(t) for t > L
// (0 before). False when the order does not fit the values or the recursion breaks down.
bool long_ar_residuals(LikelihoodWork& work, const double* w, int n, int pfull, int qfull,
                       int& L) {
  double* a = work.a.data();
  L = long_ar_order(pfull, qfull, n);
  if (L < 1 || L >= n) return false;
  auto& pi = work.coef;
  if (long_autoregression(w, n, L, std::span<double>(pi.data(), L + 1), work.u, work.v) != 0) {
    return false;
  }
  for (int t = 1; t <= n; ++t) a[t] = 0.0;
  for (int t = L + 1; t <= n; ++t) {
    double s = w[t];
    for (int k = 1; k <= L; ++k) s += pi[k] * w[t - k];
    a[t] = s;
  }
  return true;
}

// Second stage: residuals eps of the first-stage model, the series and the residuals filtered
// by 1/theta(B), and the Gauss-Newton correction regressed on them and added to x. False when
// a filtered value leaves kResidualLimit or a step cannot be computed.
bool gauss_newton_correction(LikelihoodModel& model, std::span<double> x, const double* w, int n,
                             int pfull, const LagColumns& ar, const LagColumns& ma) {
  ArimaSpec& arima = model.arima;
  LikelihoodWork& work = model.work;
  const int qfull = arima.QFULL;
  if (build_polynomials(arima, x) != 0) return false;
  double* eps = work.eps.data();
  double* u = work.u.data();
  double* v = work.v.data();
  for (int t = 1; t <= n; ++t) {
    double e = w[t];
    for (int k = 1; k <= pfull && k < t; ++k) e += arima.ar_poly[k] * w[t - k];
    double uu = w[t];
    for (int k = 1; k <= qfull && k < t; ++k) {
      e -= arima.ma_poly[k] * eps[t - k];
      uu -= arima.ma_poly[k] * u[t - k];
    }
    eps[t] = e;
    u[t] = uu;
    double vv = e;
    for (int k = 1; k <= qfull && k < t; ++k) vv -= arima.ma_poly[k] * v[t - k];
    v[t] = vv;
    if (!(std::fabs(e) <= kResidualLimit && std::fabs(uu) <= kResidualLimit &&
          std::fabs(vv) <= kResidualLimit)) {
      return false;
    }
  }
  const int t1 = std::max(max_lag(ar), max_lag(ma)) + 1;
  if (lag_regression(work, eps, u, ar, v, ma, t1, n, work.rhs) != 0) return false;
  read_parameters(ar, ma, work.rhs, true, x);
  return true;
}

}  // namespace

int initial_arma(LikelihoodModel& model, std::span<double> x, bool ma_only,
                 AdmissibleResult* repair, ParameterVector* unrepaired, bool correct_pure_ma) {
  ArimaSpec& arima = model.arima;
  const SeriesData& data = model.data;
  LikelihoodWork& work = model.work;
  if (repair != nullptr) *repair = AdmissibleResult::kUnchanged;
  if (arima.PFULL + arima.QFULL == 0) return 0;
  const auto fail = [&]() { return use_default_estimates(model, x, unrepaired); };

  // Differenced series corrected for the current regression effects.
  int n = std::min(data.NW - data.NINIT, data.NZ - arima.DFULL);
  if (n < 2 || data.NZ > kMaxObsPred) return fail();
  double* w = work.w.data();
  corrected_differences(model, n, w);

  int p = arima.P, bp = arima.BP;
  int pfull = arima.PFULL;
  if (ma_only) {
    if (!filter_by_ar_part(arima, x, w, n)) return fail();
    p = bp = pfull = 0;
    if (n < 2) return fail();
  } else {
    for (int i = 1; i <= arima.NAR; ++i) x[i] = 0.0;
  }
  for (int i = arima.NAR + 1; i <= arima.N; ++i) x[i] = 0.0;
  const int qfull = arima.QFULL;

  // Long autoregression and its residuals a(t), t > L.
  int L = 0;
  if (qfull > 0 && !long_ar_residuals(work, w, n, pfull, qfull, L)) return fail();

  // First stage: w(t) on its lags and the lagged innovations.
  LagColumns ar, ma;
  const int first_ma = arima.NAR + 1;
  if (!add_lag_columns(p, bp, arima.MQ, 1, ar) ||
      !add_lag_columns(arima.Q, arima.BQ, arima.MQ, first_ma, ma)) {
    return fail();
  }
  const int t0 = std::max(max_lag(ar) + 1, qfull > 0 ? L + 1 + max_lag(ma) : 1);
  if (lag_regression(work, w, w, ar, work.a.data(), ma, t0, n, work.rhs) != 0) return fail();
  read_parameters(ar, ma, work.rhs, false, x);

  // Second stage for mixed models (and, when asked, for pure moving-average models).
  if (qfull > 0 && (pfull > 0 || correct_pure_ma)) {
    if (!gauss_newton_correction(model, x, w, n, pfull, ar, ma)) return fail();
  }

  if (unrepaired != nullptr) std::copy(x.begin(), x.begin() + arima.N + 1, unrepaired->begin());
  const AdmissibleResult repaired = make_admissible(arima, x, model.options.out);
  if (repair != nullptr) *repair = repaired;
  return 0;
}

}  // namespace virex
