// State-space form of the ARIMA error model and the exact innovations filter of the
// differenced series.
//
// Forecast-state form of dimension r: x(t) = (z(t), z(t+1|t), ..., z(t+r-1|t)); the
// observation is x(1); the transition shifts the state up by one and sets the last element to
// the autoregressive combination -a(1) x(r) - ... - a(r) x(1), a the coefficients of the AR
// operator (phi(B) for the differenced series, phi(B) delta(B) for the undifferenced one); the
// noise loading is the psi-weight vector (1, psi(1), ..., psi(r-1)). The transition is never
// stored: products with it use the nonzero lags of the AR operator only, which skips the
// structural zeros of the seasonal product.
//
// The innovations filter (filter kind 2) runs the Chandrasekhar recursions of Morf, Sidhu and
// Kailath from the exact stationary initial covariance, jointly over the differenced series and
// the concentrated regression columns; the conditional variant (kind 4) conditions on the first
// PFULL observations. The determinant of the covariance matrix of the observations is carried
// as mantissa and binary exponent so that it never overflows.
//
// Vectors count from 1 unless they hold lag polynomials (index = power of B). Nothing here
// allocates or throws.
#pragma once

#include <array>
#include <span>

#include "capacity.h"
#include "model/arima_spec.h"
#include "model/polynomial.h"
#include "model/regression_set.h"

namespace virex {

inline constexpr int kMaxState = kWorkDim;        // state dimension (50 x 50 covariance)
inline constexpr int kMaxArLags = 2 * kMaxParBlock;  // nonzero lags of an AR operator
inline constexpr int kMaxRhs = kMaxRegCols + 1;   // series plus concentrated columns

// Nonzero coefficients of an autoregressive operator 1 + a(1) B + ... + a(deg) B^deg.
struct ArLags {
  int n = 0;    // number of nonzero coefficients among a(1..deg)
  int deg = 0;  // degree of the operator
  std::array<int, kMaxArLags + 1> lag{};       // 1-based list of lags with a(lag) != 0
  std::array<double, kMaxArLags + 1> coef{};   // a(lag)
};

// Collects the nonzero coefficients of poly[1..deg] (poly by powers of B). Returns 0, or 1
// when the operator has more nonzero lags than an ArLags holds.
int make_ar_lags(std::span<const double> poly, int deg, ArLags& lags);

// Autoregressive combination of the state vector v(1..r) (1-based), the last element of T v:
// -sum over the nonzero lags k <= r of a(k) v(r + 1 - k).
inline double ar_combination(const ArLags& lags, const double* v, int r) {
  double s = 0.0;
  for (int i = 1; i <= lags.n; ++i) {
    const int k = lags.lag[i];
    if (k > r) break;
    s -= lags.coef[i] * v[r + 1 - k];
  }
  return s;
}

// Determinant as m * 2^k with 1/16 <= |m| < 1 after every multiplication.
struct Determinant {
  double mantissa = 1.0;
  int exponent = 0;

  void multiply(double v);
  // |det|^(1/n) = m^(1/n) 2^(k/n); 1 when n <= 0.
  double root(int n) const;
  // log |det|.
  double log_value() const;
};

// Autocovariances gamma(0..m) of the ARMA process phi(B) w(t) = theta(B) a(t) with unit
// innovation variance; phi of degree p (ar[0] = 1), theta of degree q (ma[0] = 1), p <= 50.
// Solves the p + 1 equations that tie gamma(0..p) to phi and the cross-covariances of theta
// with the psi weights, then extends by the AR recursion. When the system is singular writes
// "IFLAG = 1 IN FUGAUT" (list-directed, series report) and returns 1 (gamma undefined);
// returns 0 otherwise.
struct FugautWork {
  std::array<double, (kMaxState + 2) * (kMaxState + 2)> a{};
  std::array<double, kMaxState + 2> rhs{};
  std::array<double, kMaxPolyLen> psi{};
  std::array<double, kMaxPolyLen> autocov{};
};
int FUGAUT(std::span<const double> ar, int p, std::span<const double> ma, int q, int m,
           std::span<double> gamma, FugautWork& work);

// Initial state covariance of the stationary ARMA part (filter kind 2, dimension r + nlag):
// element (i, j) = gamma(j - i) - sum_{k=0}^{i-2} psi(k) psi(k + j - i) for the rows up to r,
// rows beyond r copy the autocovariances; both triangles filled, leading dimension kMaxState
// + 1, 1-based. The pure moving average (p = 0, nlag = 0) takes the lagged cross-products of
// theta. Returns 0, or the FUGAUT flag 1, or 2 when r + nlag exceeds kMaxState.
using StateMatrix = std::array<double, (kMaxState + 1) * (kMaxState + 1)>;
inline constexpr int kStateLd = kMaxState + 1;
int initial_state_covariance(const ArimaSpec& arima, int r, int nlag, StateMatrix& p1,
                             FugautWork& work);

// Right-hand sides of the filters: column 0 the series, columns 1..NCONC the regression
// columns, rows 1..n (leading dimension kRegLd). The filters overwrite them with the
// standardised innovations.
struct FilterColumns {
  std::array<double, kRegLd * kMaxRhs> data{};
  double* column(int j) { return data.data() + j * kRegLd; }
  const double* column(int j) const { return data.data() + j * kRegLd; }
};

enum class FilterStatus : int {
  kOk = 0,
  kNotStationary = 1,   // FUGAUT singular, or an innovation variance that is not positive
  kTooLarge = 2,        // state dimension or number of lags beyond the work arrays
  kNotAvailable = 3,    // the requested filter is not part of this build
};

// Work vectors of the innovations recursion.
struct InnovationsWork {
  std::array<double, kMaxState + 2> gamma{};  // gamma(0..r), index = lag
  std::array<double, kMaxState + 1> k{};      // gain T P e1, 1-based
  std::array<double, kMaxState + 1> l{};      // Chandrasekhar factor of P(t+1) - P(t)
  std::array<double, kMaxState * kMaxRhs + kMaxRhs + 1> x{};  // predicted state per rhs
  std::array<double, kMaxRhs> e{};            // raw innovation per rhs
  ArLags ar;
  ArLags ma;  // nonzero MA lags (conditional filter)
  FugautWork fugaut;
};

struct InnovationsResult {
  Determinant det;   // product of the innovation variances
  double ssq = 0.0;  // sum of squared standardised innovations of the series (column 0)
  int n = 0;         // number of innovations (rows of the output)
};

// Exact innovations filter of kind 2 over rows 1..n of the nrhs = NCONC + 1 columns. Needs
// arima.ar_poly and arima.ma_poly (build_polynomials). Each column is overwritten by its
// standardised innovations e(t)/sqrt(f(t)); every f(t) enters res.det.
FilterStatus innovations_filter(const ArimaSpec& arima, int n, int nrhs, FilterColumns& cols,
                                InnovationsWork& work, InnovationsResult& res);

// Conditional filter of kind 4: rows 1..PFULL start the AR recursion; the residuals
//   a(t) = phi(B) w(t) - (theta(B) - 1) a(t),  t = PFULL + 1 .. n, zero pre-sample residuals,
// are written to rows 1 .. n - PFULL of each column. No determinant (res.det stays 1).
FilterStatus conditional_filter(const ArimaSpec& arima, int n, int nrhs, FilterColumns& cols,
                                InnovationsWork& work, InnovationsResult& res);

// What the square-root filter on the undifferenced series (kinds 1 and 3) starts from: the
// psi weights of theta(B)/(phi(B) delta(B)) (psi(0..n_state-1)), the coefficients of
// phi(B) delta(B) and their negation (the last row of the transition, lag order, 1..degree), a
// cleared state and four orders. Array entries beyond those ranges are not defined.
struct ForecastHandOver {
  int n_state = 0;                            // IR + NLAG
  std::array<double, kMaxPolyLen> psi{};      // psi(0..n_state-1)
  std::array<double, kMaxPolyLen> full_ar{};  // phi(B) delta(B), by powers of B
  std::array<double, kMaxPolyLen> neg_ar{};   // -full_ar(1..deg)
  int full_ar_degree = 0;
  std::array<double, kMaxState + 1> state{};  // cleared
  int regular_order = 0;   // D + P
  int seasonal_order = 0;  // BD + BP
  int total_order = 0;     // their sum
  int DFULL = 0;           // degree of delta(B)
};

// Fills the hand-over from the built polynomials (build_polynomials, build_differencing).
// Returns 0, or 1 when the state or the operator exceeds the work arrays.
int prepare_forecast_filter(const ArimaSpec& arima, ForecastHandOver& h);

}  // namespace virex
