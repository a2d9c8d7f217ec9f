// P(a, x) against chi-squared quantiles (P(df/2, q/2) at the tabulated quantile q), against R's
// pgamma (tests/data/linalg_pgamma.R) on both sides of x = a + 1, log Gamma against the C
// library's lgamma, and the returns for bad arguments and non-convergence.
#include "model/incomplete_gamma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

namespace virex {
namespace {

// Tabulated chi-squared quantiles (to seven digits, as printed by R qchisq).
TEST(IncompleteGamma, ChiSquaredQuantiles) {
  struct Case {
    int df;
    double quantile;
    double probability;
  } const cases[] = {
      {1, 3.841459, 0.95},  {2, 9.210340, 0.99},  {24, 36.41503, 0.95},
      {21, 38.93217, 0.99}, {1, 6.634897, 0.99},  {10, 18.30704, 0.95},
      {2, 5.991465, 0.95},  {5, 0.5542981, 0.01}, {12, 6.303796, 0.10},
  };
  for (const Case& c : cases) {
    double p = -1;
    ASSERT_EQ(incomplete_gamma(c.df / 2.0, c.quantile / 2.0, p), GammaStatus::Ok);
    EXPECT_NEAR(p, c.probability, 1e-6) << "df " << c.df << " at " << c.quantile;
  }
}

// The stopping rules (relative change 3e-7) bound the error: the neglected tail of the series is
// a few times its last term when the terms fall slowly (a = 100, x = 95), hence 1e-6 relative.
TEST(IncompleteGamma, MatchesRPgamma) {
  std::ifstream in(std::string(VIREX_SOURCE_DIR) + "/tests/data/linalg_pgamma.txt");
  ASSERT_TRUE(in.good());
  std::string header;
  std::getline(in, header);
  int count = 0;
  double a = 0, x = 0, expected = 0;
  while (in >> a >> x >> expected) {
    double p = -1;
    ASSERT_EQ(incomplete_gamma(a, x, p), GammaStatus::Ok) << a << " " << x;
    EXPECT_NEAR(p, expected, 1e-6 * expected) << "P(" << a << ", " << x << ")";
    ++count;
  }
  EXPECT_EQ(count, 15);
}

TEST(IncompleteGamma, LanczosLogGamma) {
  for (const double a : {0.5, 1.0, 1.5, 2.0, 3.7, 10.5, 50.0, 171.0}) {
    EXPECT_NEAR(log_gamma(a), std::lgamma(a), 2e-10 * std::max(1.0, std::fabs(std::lgamma(a))))
        << a;
  }
  EXPECT_NEAR(std::exp(log_gamma(0.5)), std::sqrt(std::acos(-1.0)), 1e-10);
}

TEST(IncompleteGamma, EdgesAndBadArguments) {
  double p = -1;
  EXPECT_EQ(incomplete_gamma(2.0, 0.0, p), GammaStatus::Ok);
  EXPECT_EQ(p, 0.0);
  for (const double a : {0.0, -1.5}) {
    p = -1;
    EXPECT_EQ(incomplete_gamma(a, 1.0, p), GammaStatus::BadArgument);
    EXPECT_EQ(p, 2.0) << a;
  }
  p = -1;
  EXPECT_EQ(incomplete_gamma(1.0, -0.5, p), GammaStatus::BadArgument);
  EXPECT_TRUE(std::isnan(p));
  p = -1;
  EXPECT_EQ(incomplete_gamma(std::nan(""), 1.0, p), GammaStatus::BadArgument);
  EXPECT_TRUE(std::isnan(p));
  // Far in the upper tail x^a e^-x / Gamma(a) underflows: P is 1, not minus infinity.
  p = -1;
  EXPECT_EQ(incomplete_gamma(1.0, 800.0, p), GammaStatus::Ok);
  EXPECT_EQ(p, 1.0);
  // A statistic of 1500 with 2 degrees of freedom.
  p = -1;
  EXPECT_EQ(incomplete_gamma(1.0, 750.0, p), GammaStatus::Ok);
  EXPECT_EQ(p, 1.0);
}

// Near x = a for large a the series needs far more than 100 terms: no value, and the caller's
// previous value survives.
TEST(IncompleteGamma, NoConvergenceKeepsThePreviousValue) {
  double p = 0.25;
  EXPECT_EQ(incomplete_gamma(1e4, 1e4, p), GammaStatus::NoConvergence);
  EXPECT_EQ(p, 0.25);
  p = 0.25;
  EXPECT_EQ(incomplete_gamma(1e4, 1.001e4 + 1, p), GammaStatus::NoConvergence);
  EXPECT_EQ(p, 0.25);
}

}  // namespace
}  // namespace virex
