// Lag-polynomial arithmetic shared by every filter of the model: products of lag polynomials,
// power-series quotients (psi weights, pi weights, 1/delta(B)) and the lagged cross-products
// that give moving-average autocovariances.
//
// A polynomial is stored by powers of B: element k holds the coefficient of B^k, so element 0
// is the constant (this is the one place of the model where arrays start at 0; the parameter
// vector and the root blocks count from 1). No routine allocates or throws.
#pragma once

#include <array>
#include <span>

#include "capacity.h"

namespace virex {

// Longest power series the program forms: psi and pi weights run to the end of the series
// plus forecasts, so coefficients of B^0 .. B^kMaxObsPred.
inline constexpr int kMaxPolyLen = kMaxObsPred + 1;
using PolyCoeffs = std::array<double, kMaxPolyLen>;

// Product c(B) = a(B) b(B) of polynomials with na and nb coefficients. Returns nc = na + nb - 1,
// or 0 (c untouched) when na or nb is below 1 or a span is too short. c may be the same storage
// as a (or b): the product is formed from the highest power down.
int poly_multiply(std::span<const double> a, int na, std::span<const double> b, int nb,
                  std::span<double> c);

// Power-series quotient c(B) = a(B)/b(B) truncated after B^L, b monic (b_0 = 1 is not read).
// Writes c_0 .. c_L. Once past the degrees of a and b (k > max(deg_b, deg_a + 1)) the recursion
// drops the terms whose earlier quotient coefficient is at or below 1e-90 in magnitude, so a
// decayed series stays exactly 0 instead of running through denormals. With deg_b = 0 the
// quotient is a itself. c may be the storage of a, never that of b.
// Returns 0, or 1 (c untouched) on a negative degree or L, or a span that is too short.
int poly_divide(std::span<const double> a, int deg_a, std::span<const double> b, int deg_b,
                int L, std::span<double> c);

// Lagged cross-products of a and b: a(B) times b reversed, so that coefficient nb - 1 + k of
// the result is sum_i a(i + k) b(i) (for k >= 0) -- the moving-average autocovariance of lag k
// when a = b = theta. Returns na + nb - 1, or 0 on bad input as poly_multiply.
int poly_autocov(std::span<const double> a, int na, std::span<const double> b, int nb,
                 std::span<double> c);

}  // namespace virex
