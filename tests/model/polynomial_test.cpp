// Lag-polynomial products, power-series quotients and lagged cross-products, checked against
// products and long divisions worked out by hand.
#include "model/polynomial.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace virex {
namespace {

TEST(PolyMultiply, ProductAndInPlaceOverwrite) {
  // (1 + 2B)(1 - B + 3B^2) = 1 + B + B^2 + 6B^3
  std::array<double, 4> a{1.0, 2.0, 0.0, 0.0};
  const std::array<double, 3> b{1.0, -1.0, 3.0};
  std::array<double, 4> c{};
  ASSERT_EQ(poly_multiply(a, 2, b, 3, c), 4);
  EXPECT_EQ(c, (std::array<double, 4>{1.0, 1.0, 1.0, 6.0}));
  // The result may overwrite the first factor.
  ASSERT_EQ(poly_multiply(a, 2, b, 3, a), 4);
  EXPECT_EQ(a, c);
  // Squaring in place: (1 + B + B^2 + 6B^3)^2 has B^3 coefficient 2*6 + 2*1 = 14.
  std::array<double, 7> s{1.0, 1.0, 1.0, 6.0};
  ASSERT_EQ(poly_multiply(s, 4, s, 4, s), 7);
  EXPECT_EQ(s, (std::array<double, 7>{1.0, 2.0, 3.0, 14.0, 13.0, 12.0, 36.0}));
}

TEST(PolyMultiply, RejectsEmptyFactorsAndShortOutput) {
  const std::array<double, 2> a{1.0, 2.0};
  std::array<double, 2> c{};
  EXPECT_EQ(poly_multiply(a, 0, a, 2, c), 0);
  EXPECT_EQ(poly_multiply(a, 2, a, 2, c), 0);  // needs 3 slots
}

struct DivideCase {
  const char* what;
  std::vector<double> a;
  int deg_a;
  std::vector<double> b;
  int deg_b;
  int L;
  std::vector<double> expected;
};

class PolyDivideTest : public ::testing::TestWithParam<DivideCase> {};

TEST_P(PolyDivideTest, MatchesLongDivision) {
  const DivideCase& t = GetParam();
  std::vector<double> c(t.L + 1, -7.0);
  ASSERT_EQ(poly_divide(t.a, t.deg_a, t.b, t.deg_b, t.L, c), 0);
  ASSERT_EQ(c.size(), t.expected.size());
  for (size_t k = 0; k < c.size(); ++k) EXPECT_DOUBLE_EQ(c[k], t.expected[k]) << "B^" << k;
}

// Long divisions by hand:
//  (1 + 2B + 3B^2)/(1 - 0.5B): 1, 2.5, 4.25, 2.125, 1.0625, 0.53125
//  (1 + B)/(1 - B + 0.5B^2):   1, 2, 1.5, 0.5, -0.25, -0.5, -0.375
//  (2 - B)/(1 + 0.5B - 0.25B^2 + 0.125B^3), psi-type weights of a numerator longer than the
//    denominator's first terms: 2, -2, 1.5, -1.5, 1.375
INSTANTIATE_TEST_SUITE_P(
    HandWorked, PolyDivideTest,
    ::testing::Values(
        DivideCase{"ar1", {1.0, 2.0, 3.0}, 2, {1.0, -0.5}, 1, 5,
                   {1.0, 2.5, 4.25, 2.125, 1.0625, 0.53125}},
        DivideCase{"ar2", {1.0, 1.0}, 1, {1.0, -1.0, 0.5}, 2, 6,
                   {1.0, 2.0, 1.5, 0.5, -0.25, -0.5, -0.375}},
        DivideCase{"ar3", {2.0, -1.0}, 1, {1.0, 0.5, -0.25, 0.125}, 3, 4,
                   {2.0, -2.0, 1.5, -1.5, 1.375}},
        // L below both degrees: only the first L + 1 quotient terms.
        DivideCase{"short", {1.0, 1.0, 1.0, 1.0}, 3, {1.0, -1.0, 0.5, 0.0, 0.25}, 4, 1,
                   {1.0, 2.0}},
        // deg_b = 0: the numerator is copied, then zeros up to L.
        DivideCase{"copy", {1.0, -0.4, 0.3}, 2, {1.0}, 0, 4, {1.0, -0.4, 0.3, 0.0, 0.0}},
        // 1/(1 - B)^2 = sum (k+1) B^k
        DivideCase{"inverse", {1.0}, 0, {1.0, -2.0, 1.0}, 2, 5, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(PolyDivide, DropsNegligibleTermsOnlyPastTheDegrees) {
  // a = 1e-95, b = 1 - 0.5B: c_1 = 0.5e-95 is formed with the numerator (k <= m = 1); from
  // k = 2 on the recursion skips it because it is below 1e-90, so the series stops at 0.
  const std::array<double, 1> a{1e-95};
  const std::array<double, 2> b{1.0, -0.5};
  std::array<double, 4> c{};
  ASSERT_EQ(poly_divide(a, 0, b, 1, 3, c), 0);
  EXPECT_DOUBLE_EQ(c[0], 1e-95);
  EXPECT_DOUBLE_EQ(c[1], 0.5e-95);
  EXPECT_EQ(c[2], 0.0);
  EXPECT_EQ(c[3], 0.0);
  // A value just above the threshold keeps the recursion going.
  const std::array<double, 1> big{1e-89};
  ASSERT_EQ(poly_divide(big, 0, b, 1, 3, c), 0);
  EXPECT_DOUBLE_EQ(c[3], 0.125e-89);
}

TEST(PolyDivide, QuotientMayOverwriteNumerator) {
  std::array<double, 6> a{1.0, 2.0, 3.0, 0.0, 0.0, 0.0};
  const std::array<double, 2> b{1.0, -0.5};
  ASSERT_EQ(poly_divide(a, 2, b, 1, 5, a), 0);
  EXPECT_EQ(a, (std::array<double, 6>{1.0, 2.5, 4.25, 2.125, 1.0625, 0.53125}));
}

TEST(PolyDivide, RejectsBadArguments) {
  const std::array<double, 2> b{1.0, -0.5};
  std::array<double, 3> c{9.0, 9.0, 9.0};
  EXPECT_EQ(poly_divide(b, 1, b, 1, 3, c), 1);   // c too short for L = 3
  EXPECT_EQ(poly_divide(b, 1, b, 2, 1, c), 1);   // b shorter than its degree
  EXPECT_EQ(poly_divide(b, 1, b, 1, -1, c), 1);  // negative L
  EXPECT_EQ(c[0], 9.0);
}

TEST(PolyAutocov, LaggedCrossProductsOfTheta) {
  // theta = 1 + 0.5B - 0.3B^2: lag 0: 1 + 0.25 + 0.09, lag 1: 0.5 - 0.15, lag 2: -0.3.
  const std::array<double, 3> th{1.0, 0.5, -0.3};
  std::array<double, 5> c{};
  ASSERT_EQ(poly_autocov(th, 3, th, 3, c), 5);
  EXPECT_DOUBLE_EQ(c[2], 1.34);
  EXPECT_DOUBLE_EQ(c[3], 0.35);
  EXPECT_DOUBLE_EQ(c[4], -0.3);
  EXPECT_DOUBLE_EQ(c[1], 0.35);  // symmetric in the lag for a = b
  EXPECT_DOUBLE_EQ(c[0], -0.3);
  // Cross-products of different polynomials: a = 1 + 2B, b = 1 - B: sum a(i+k) b(i).
  const std::array<double, 2> a{1.0, 2.0};
  const std::array<double, 2> bb{1.0, -1.0};
  std::array<double, 3> x{};
  ASSERT_EQ(poly_autocov(a, 2, bb, 2, x), 3);
  EXPECT_DOUBLE_EQ(x[1], 1.0 - 2.0);  // lag 0: a0 b0 + a1 b1
  EXPECT_DOUBLE_EQ(x[2], 2.0);        // lag 1: a1 b0
  EXPECT_DOUBLE_EQ(x[0], -1.0);       // lag -1: a0 b1
}

}  // namespace
}  // namespace virex
