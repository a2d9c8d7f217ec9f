// Lag-polynomial products, power-series quotients and lagged cross-products.
#include "model/polynomial.h"

#include <algorithm>
#include <cmath>

namespace virex {

int poly_multiply(std::span<const double> a, int na, std::span<const double> b, int nb,
                  std::span<double> c) {
  if (na < 1 || nb < 1) return 0;
  const int nc = na + nb - 1;
  if (static_cast<int>(a.size()) < na || static_cast<int>(b.size()) < nb ||
      static_cast<int>(c.size()) < nc) {
    return 0;
  }
  // Coefficient k only reads a(i), b(k - i) with indices <= k, so going down from the highest
  // power lets c share the storage of either factor.
  for (int k = nc - 1; k >= 0; --k) {
    const int lo = std::max(0, k - nb + 1);
    const int hi = std::min(k, na - 1);
    double s = 0.0;
    for (int i = lo; i <= hi; ++i) s += a[i] * b[k - i];
    c[k] = s;
  }
  return nc;
}

int poly_divide(std::span<const double> a, int deg_a, std::span<const double> b, int deg_b,
                int L, std::span<double> c) {
  if (deg_a < 0 || deg_b < 0 || L < 0) return 1;
  if (static_cast<int>(a.size()) < deg_a + 1 || static_cast<int>(b.size()) < deg_b + 1 ||
      static_cast<int>(c.size()) < L + 1) {
    return 1;
  }
  if (deg_b == 0) {
    for (int k = 0; k <= L; ++k) c[k] = k <= deg_a ? a[k] : 0.0;
    return 0;
  }
  // Stage 1 (k <= m): the numerator still enters; missing coefficients of a and b count as 0.
  const int m = std::max(deg_b, deg_a + 1);
  c[0] = a[0];
  const int k1 = std::min(L, m);
  for (int k = 1; k <= k1; ++k) {
    double s = k <= deg_a ? a[k] : 0.0;
    const int jmax = std::min(k, deg_b);
    for (int j = 1; j <= jmax; ++j) s -= b[j] * c[k - j];
    c[k] = s;
  }
  // Stage 2 (k > m): the homogeneous autoregressive recursion of the denominator alone.
  constexpr double kNegligible = 1e-90;
  for (int k = k1 + 1; k <= L; ++k) {
    double s = 0.0;
    for (int j = 1; j <= deg_b; ++j) {
      const double ckj = c[k - j];
      if (std::fabs(ckj) > kNegligible) s -= b[j] * ckj;
    }
    c[k] = s;
  }
  return 0;
}

int poly_autocov(std::span<const double> a, int na, std::span<const double> b, int nb,
                 std::span<double> c) {
  if (nb < 1 || nb > kMaxPolyLen || static_cast<int>(b.size()) < nb) return 0;
  std::array<double, kMaxPolyLen> reversed;
  for (int i = 0; i < nb; ++i) reversed[i] = b[nb - 1 - i];
  return poly_multiply(a, na, std::span<const double>(reversed.data(), nb), nb, c);
}

}  // namespace virex
