// P(a, x) = gamma(a, x) / Gamma(a): the power series of gamma(a, x) for x < a + 1 and the
// continued fraction of the upper function Gamma(a, x), evaluated by the modified Lentz method,
// otherwise. Both stop at a relative change of 3e-7, which is ample for the probabilities the
// diagnostics print.
#include "model/incomplete_gamma.h"

#include <cmath>
#include <limits>

namespace virex {

namespace {

constexpr int kMaxSteps = 100;
constexpr double kEps = 3e-7;
constexpr double kTiny = 1e-30;  // Lentz: stand-in for a vanishing denominator
constexpr double kHuge = 1e30;   // Lentz: start of the C sequence (1 / kTiny)
constexpr double kMaxExponent = 308.0;

}  // namespace

double log_gamma(double a) {
  static constexpr double c[6] = {76.18009172947146,  -86.50532032941677,   24.01409824083091,
                                  -1.231739572450155, 0.001208650973866179, -0.000005395239384953};
  const double t = a + 5.5;
  double s = 1.000000000190015;
  for (int j = 1; j <= 6; ++j) s += c[j - 1] / (a + j);
  return (a + 0.5) * std::log(t) - t + std::log(2.5066282746310005 * s / a);
}

GammaStatus incomplete_gamma(double a, double x, double& p) {
  if (std::isnan(a) || std::isnan(x)) {
    p = std::numeric_limits<double>::quiet_NaN();
    return GammaStatus::BadArgument;
  }
  if (a <= 0.0) {
    p = 2.0;
    return GammaStatus::BadArgument;
  }
  if (x < 0.0) {
    p = std::numeric_limits<double>::quiet_NaN();
    return GammaStatus::BadArgument;
  }
  if (x == 0.0) {
    p = 0.0;
    return GammaStatus::Ok;
  }
  // Common factor x^a e^-x / Gamma(a).
  const double exponent = a * std::log(x) - x - log_gamma(a);

  if (x < a + 1.0) {
    // gamma(a, x) e^x x^-a = sum over k >= 0 of x^k / (a (a+1) ... (a+k)).
    double term = 1.0 / a;
    double sum = term;
    for (int k = 1; k <= kMaxSteps; ++k) {
      term *= x / (a + k);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * kEps) {
        p = sum * std::exp(exponent);
        return GammaStatus::Ok;
      }
    }
    return GammaStatus::NoConvergence;
  }

  // Gamma(a, x) e^x x^-a = 1/(x+1-a- 1(1-a)/(x+3-a- 2(2-a)/(x+5-a- ...))), modified Lentz.
  double b = x + 1.0 - a;
  double c = kHuge;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i <= kMaxSteps; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < kEps) {
      // Far in the upper tail the factor underflows: Q = 0 and P = 1.
      double q = 0.0;
      if (exponent > kMaxExponent) {
        q = std::numeric_limits<double>::infinity();
      } else if (exponent >= -kMaxExponent) {
        q = std::exp(exponent) * h;
      }
      p = 1.0 - q;
      return GammaStatus::Ok;
    }
  }
  return GammaStatus::NoConvergence;
}

}  // namespace virex
