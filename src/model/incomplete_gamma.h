// The regularised lower incomplete gamma function P(a, x), from which the residual diagnostics
// take chi-squared distribution values: a statistic Q with df degrees of freedom has
// distribution value P(df / 2, Q / 2). Series below a + 1, continued fraction above, with the
// Lanczos approximation of log Gamma.
#pragma once

namespace virex {

enum class GammaStatus {
  Ok = 0,
  BadArgument = 1,    // a <= 0 (p = 2) or x < 0 (p not a number)
  NoConvergence = 2,  // 100 steps of the series or continued fraction were not enough; p untouched
};

// ln Gamma(a) for a > 0 by the six-term Lanczos approximation (relative error below 2e-10).
double log_gamma(double a);

// Sets p = P(a, x). On a <= 0 p = 2; on x < 0 (a > 0) or a not-a-number argument p is not a
// number. When an iteration does not converge p keeps the caller's previous value.
GammaStatus incomplete_gamma(double a, double x, double& p);

}  // namespace virex
