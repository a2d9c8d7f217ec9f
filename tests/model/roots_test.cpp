// Root finder, admissibility test and repair, and the inverse-root tables. Reference roots are
// companion-matrix eigenvalues from numpy (tests/data/roots_numpy.py writes
// tests/data/roots_numpy.txt).
#include "model/roots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/report_capture.h"

namespace virex {
namespace {

using Cplx = std::complex<double>;

struct RootCase {
  std::vector<double> c;  // c[0] = 1, c[1..n]
  std::vector<Cplx> roots;
};

std::vector<RootCase> load_numpy_cases() {
  std::ifstream in(std::string(VIREX_SOURCE_DIR) + "/tests/data/roots_numpy.txt");
  std::vector<RootCase> cases;
  int n = 0;
  while (in >> n) {
    RootCase rc;
    rc.c.assign(n + 1, 1.0);
    for (int i = 1; i <= n; ++i) in >> rc.c[i];
    for (int i = 0; i < n; ++i) {
      double re = 0, im = 0;
      in >> re >> im;
      rc.roots.emplace_back(re, im);
    }
    cases.push_back(rc);
  }
  return cases;
}

// Largest distance between each reference root and the closest still unmatched found root.
double max_root_distance(const RootSet& found, const std::vector<Cplx>& ref) {
  std::vector<bool> used(found.n + 1, false);
  double worst = 0.0;
  for (const Cplx& z : ref) {
    int best = 0;
    double dist = 1e300;
    for (int i = 1; i <= found.n; ++i) {
      const double d = std::abs(Cplx(found.re[i], found.im[i]) - z);
      if (!used[i] && d < dist) {
        dist = d;
        best = i;
      }
    }
    if (best == 0) return 1e300;
    used[best] = true;
    worst = std::max(worst, dist);
  }
  return worst;
}

TEST(Hibmn, AgreesWithCompanionEigenvalues) {
  const std::vector<RootCase> cases = load_numpy_cases();
  ASSERT_EQ(cases.size(), 8u);
  for (const RootCase& rc : cases) {
    const int n = static_cast<int>(rc.c.size()) - 1;
    SCOPED_TRACE("degree " + std::to_string(n));
    RootSet roots;
    ASSERT_EQ(find_roots_with_retries(rc.c, n, kHibmnRoots, roots), 0);
    ASSERT_EQ(roots.n, n);
    EXPECT_LE(max_root_distance(roots, rc.roots), 1e-8);
    for (int i = 2; i <= n; ++i) {
      EXPECT_LE(std::hypot(roots.re[i - 1], roots.im[i - 1]),
                std::hypot(roots.re[i], roots.im[i]));
    }
    // Without polishing the deflated roots are still close.
    int fail = 1;
    HibmnOptions raw;
    raw.polish = false;
    HIBMN(rc.c, n, 1e-9, kHibmnRoots, roots, fail, raw);
    ASSERT_EQ(fail, 0);
    EXPECT_LE(max_root_distance(roots, rc.roots), 1e-6);
  }
}

// Monic coefficients c_1..c_n of prod (z - z_i).
std::vector<double> monic_from_roots(const std::vector<Cplx>& roots) {
  std::vector<Cplx> p{1.0};
  for (const Cplx& z : roots) {
    std::vector<Cplx> q(p.size() + 1, 0.0);
    for (size_t j = 0; j < p.size(); ++j) {
      q[j] += p[j];
      q[j + 1] -= z * p[j];
    }
    p = q;
  }
  std::vector<double> c;
  for (const Cplx& v : p) c.push_back(v.real());
  return c;
}

// Product (1 + t1 B + t2 B^2)(1 + T1 B^12 + T2 B^24) as monic coefficients c[0..26].
std::vector<double> seasonal_ma(double t1, double t2, double T1, double T2) {
  std::vector<double> c(27, 0.0);
  const double reg[3] = {1.0, t1, t2};
  const double seas[3] = {1.0, T1, T2};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) c[i + 12 * k] += reg[i] * seas[k];
  }
  return c;
}

TEST(Hibmn, FindsEveryRootOfSeasonalMovingAverages) {
  // Many random (0,q)(0,Q)12 polynomials, including those whose deflated remainder looks like
  // z^12 + c (where a plain Laguerre iteration swings between the centre and the far field):
  // the roots must always be found and multiply back to the polynomial.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-0.95, 0.95);
  for (int rep = 0; rep < 400; ++rep) {
    const bool second = rep % 2 == 1;
    const std::vector<double> full =
        seasonal_ma(u(gen), second ? 0.6 * u(gen) : 0.0, u(gen), second ? 0.6 * u(gen) : 0.0);
    const int n = second ? 26 : 13;
    std::vector<double> c(full.begin(), full.begin() + n + 1);
    RootSet roots;
    ASSERT_EQ(find_roots_with_retries(c, n, kHibmnRoots, roots), 0) << "case " << rep;
    std::vector<Cplx> z;
    for (int i = 1; i <= n; ++i) z.emplace_back(roots.re[i], roots.im[i]);
    const std::vector<double> back = monic_from_roots(z);
    for (int i = 1; i <= n; ++i) ASSERT_NEAR(back[i], c[i], 1e-10) << "case " << rep;
  }
}

TEST(CheckStationary, AgreesWithRootModuli) {
  // The step-down test passes exactly when every inverse root is inside the unit circle.
  for (const RootCase& rc : load_numpy_cases()) {
    const int n = static_cast<int>(rc.c.size()) - 1;
    double largest = 0.0;
    for (const Cplx& z : rc.roots) largest = std::max(largest, std::abs(z));
    EXPECT_EQ(check_stationary(rc.c, 1, n), largest < 1.0) << "degree " << n;
  }
}

TEST(CheckStationary, PartialAutocorrelationsAndBadValues) {
  // 1 + c1 B + c2 B^2: r2 = c2, r1 = c1/(1 + c2).
  const std::vector<double> x{0.0, -0.9, 0.2};
  std::vector<double> t(3, 0.0);
  ASSERT_TRUE(check_stationary(x, 1, 2, t));
  const double r1 = -0.9 / 1.2, r2 = 0.2;
  EXPECT_DOUBLE_EQ(t[1], std::log((1 + r1) / (1 - r1)));
  EXPECT_DOUBLE_EQ(t[2], std::log((1 + r2) / (1 - r2)));
  // Odd order: the middle coefficient of the order-2 step is divided by 1 + r3.
  // (1 - 0.5B)(1 + 0.4B)(1 - 0.3B) = 1 - 0.4B - 0.23B^2 + 0.06B^3 is stationary.
  EXPECT_TRUE(check_stationary(std::vector<double>{0.0, -0.4, -0.23, 0.06}, 1, 3));
  EXPECT_FALSE(check_stationary(std::vector<double>{0.0, 1.0}, 1, 1));
  EXPECT_FALSE(check_stationary(std::vector<double>{0.0, -2.5, 1.5625}, 1, 2));
  EXPECT_FALSE(check_stationary(std::vector<double>{0.0, NAN}, 1, 1));
  EXPECT_TRUE(check_stationary(std::vector<double>{0.0}, 1, 0));
}

ArimaSpec orders(int p, int bp, int q, int bq) {
  ArimaSpec s;
  s.MQ = 12;
  s.P = p;
  s.BP = bp;
  s.Q = q;
  s.BQ = bq;
  recompute_degrees(s, 2);
  return s;
}

struct RepairCase {
  const char* what;
  std::vector<Cplx> before;  // inverse roots of the MA(n) block
  std::vector<Cplx> after;   // expected inverse roots after the repair (empty: unchanged)
};

class MakeAdmissibleTest : public ::testing::TestWithParam<RepairCase> {};

TEST_P(MakeAdmissibleTest, MovesInverseRootsInside) {
  const RepairCase& t = GetParam();
  const int n = static_cast<int>(t.before.size());
  const ArimaSpec arima = orders(0, 0, n, 0);
  const std::vector<double> c = monic_from_roots(t.before);
  ParameterVector x{};
  for (int i = 1; i <= n; ++i) x[i] = c[i];
  const ParameterVector original = x;
  const AdmissibleResult r = make_admissible(arima, x, 1);
  if (t.after.empty()) {
    EXPECT_EQ(r, AdmissibleResult::kUnchanged);
    EXPECT_EQ(x, original);
    return;
  }
  EXPECT_EQ(r, AdmissibleResult::kRepaired);
  const std::vector<double> expected = monic_from_roots(t.after);
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(x[i], expected[i], 1e-12) << "c" << i;
  EXPECT_TRUE(check_stationary(x, 1, n));
}

const Cplx kPair125 = std::polar(1.25, 0.7);
const Cplx kPair125Left = std::polar(1.25, 2.2);

INSTANTIATE_TEST_SUITE_P(
    Blocks, MakeAdmissibleTest,
    ::testing::Values(
        // MA(1) theta = 1.5 (inverse root -1.5) becomes 1/1.5.
        RepairCase{"ma1_outside", {-1.5}, {-1.0 / 1.5}},
        // theta = -1.005 lies within 0.01 of the circle: -0.985.
        RepairCase{"ma1_band", {1.005}, {0.985}},
        RepairCase{"ma1_unit", {-1.0}, {-0.985}},
        // Complex pair of modulus 1.25 becomes the pair of modulus 0.8, same arguments.
        RepairCase{"pair_outside", {kPair125, std::conj(kPair125)},
                   {std::polar(0.8, 0.7), std::polar(0.8, -0.7)}},
        RepairCase{"pair_outside_left", {kPair125Left, std::conj(kPair125Left)},
                   {std::polar(0.8, 2.2), std::polar(0.8, -2.2)}},
        // Only the roots that are outside or on the circle move.
        RepairCase{"mixed", {1.005, 0.5, -0.2, -3.0}, {0.985, 0.5, -0.2, -1.0 / 3.0}},
        RepairCase{"pair_in_band", {std::polar(1.004, 1.0), std::polar(1.004, -1.0), 0.1},
                   {std::polar(0.985, 1.0), std::polar(0.985, -1.0), 0.1}},
        // Admissible blocks stay exactly as they are, even with a root of modulus 0.995.
        RepairCase{"admissible_real", {0.995, 0.3}, {}},
        RepairCase{"admissible_pair", {std::polar(0.995, 0.3), std::polar(0.995, -0.3)}, {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(MakeAdmissible, RepairsEachBlockOnItsOwn) {
  // (1,1)(1,1): regular AR fine, seasonal AR 1.2 -> 1/1.2, regular MA fine, seasonal MA
  // -1.002 -> -0.985.
  const ArimaSpec arima = orders(1, 1, 1, 1);
  ParameterVector x{};
  x[1] = -0.5;
  x[2] = 1.2;
  x[3] = 0.4;
  x[4] = -1.002;
  x[5] = 7.0;  // first regression coefficient: never touched
  EXPECT_EQ(make_admissible(arima, x, 1), AdmissibleResult::kRepaired);
  EXPECT_EQ(x[1], -0.5);
  EXPECT_DOUBLE_EQ(x[2], 1.0 / 1.2);
  EXPECT_EQ(x[3], 0.4);
  EXPECT_DOUBLE_EQ(x[4], -0.985);
  EXPECT_EQ(x[5], 7.0);
  EXPECT_TRUE(check_stationary(arima, x));
}

TEST(MakeAdmissible, FallsBackToDefaultValues) {
  // A block whose roots cannot be found (a coefficient that is not a number) gives the default
  // values to every ARMA parameter and the two report lines when OUT = 1.
  const ArimaSpec arima = orders(2, 0, 1, 1);
  ParameterVector x{};
  x[1] = 0.3;
  x[2] = NAN;
  x[3] = 0.5;
  x[4] = 0.6;
  x[5] = 3.0;
  {
    testing::ReportCapture report("admissible_defaults");
    EXPECT_EQ(make_admissible(arima, x, 1), AdmissibleResult::kDefaults);
    EXPECT_EQ(report.text(),
              "\n SOME INITIAL VALUES CANNOT BE OBTAINED\n    DEFAULT VALUES USED  \n\n");
  }
  EXPECT_EQ(x[1], -0.1);
  EXPECT_EQ(x[2], -0.1);
  EXPECT_EQ(x[3], -0.2);
  EXPECT_EQ(x[4], -0.2);
  EXPECT_EQ(x[5], 3.0);
  // OUT other than 1: same values, no lines.
  x[1] = INFINITY;
  testing::ReportCapture quiet("admissible_quiet");
  EXPECT_EQ(make_admissible(arima, x, 0), AdmissibleResult::kDefaults);
  EXPECT_EQ(quiet.text(), "");
}

TEST(Hibmn, PairsConjugatesAndBuildsHalfPolynomial) {
  // All four inverse roots have modulus 0.5: 0.3 +- 0.4i, 0.5, -0.5.
  const std::vector<Cplx> z{Cplx(0.3, 0.4), Cplx(0.3, -0.4), 0.5, -0.5};
  const std::vector<double> c = monic_from_roots(z);
  RootSet roots;
  int fail = 1;
  HIBMN(c, 4, 1e-12, kHibmnPairs, roots, fail);
  ASSERT_EQ(fail, 0);
  ASSERT_EQ(roots.npairs, 1);
  int first = 0;
  for (int i = 1; i <= 4; ++i) {
    if (std::fabs(roots.im[i]) > 0.1) {
      first = i;
      break;
    }
  }
  ASSERT_GT(first, 0);
  ASSERT_LT(first, 4);
  EXPECT_NEAR(roots.re[first + 1], roots.re[first], 1e-12);
  EXPECT_NEAR(roots.im[first + 1], -roots.im[first], 1e-12);
  EXPECT_NEAR(roots.pair_re[1], -roots.re[first], 1e-15);
  EXPECT_NEAR(roots.pair_im[1], -roots.im[first], 1e-15);
  EXPECT_NEAR(std::abs(roots.im[first]), 0.4, 1e-12);
}

TEST(Hibmn, StartPointAndBadInput) {
  // A caller-supplied start gives the same roots.
  const std::vector<double> c{1.0, -0.5, 0.06};  // roots 0.2 and 0.3
  RootSet roots;
  int fail = 1;
  HibmnOptions from_real;
  from_real.has_start = true;
  from_real.start_re = -4.0;
  from_real.start_im = 0.0;
  HIBMN(c, 2, 1e-15, kHibmnRoots, roots, fail, from_real);
  ASSERT_EQ(fail, 0);
  EXPECT_NEAR(roots.re[1], 0.2, 1e-15);
  EXPECT_NEAR(roots.re[2], 0.3, 1e-15);
  EXPECT_NEAR(roots.im[1], 0.0, 1e-15);

  std::vector<double> big(kMaxRootDegree + 2, 0.1);
  HIBMN(big, kMaxRootDegree + 1, 1e-12, kHibmnRoots, roots, fail);
  EXPECT_EQ(fail, 1);
  HIBMN(std::vector<double>{1.0, NAN, 0.2}, 2, 1e-12, kHibmnRoots, roots, fail);
  EXPECT_EQ(fail, 1);
  HIBMN(std::vector<double>{1.0}, 0, 1e-12, kHibmnRoots, roots, fail);
  EXPECT_EQ(fail, 0);
  EXPECT_EQ(roots.n, 0);
}

TEST(Newrap, PolishesStopsOnZeroDerivativeAndOnIterationLimit) {
  const std::vector<double> c{1.0, 0.0, -0.25};  // z^2 - 0.25
  double re = 0.51, im = 0.01;
  int flag = -1;
  NEWRAP(c, 2, re, im, 1e-15, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_NEAR(re, 0.5, 1e-16);
  EXPECT_NEAR(im, 0.0, 1e-16);
  // z^2 at 0: the derivative vanishes.
  {
    testing::ReportCapture report("newrap_zero");
    re = 0.0;
    im = 0.0;
    NEWRAP(std::vector<double>{1.0, 0.0, 0.0}, 2, re, im, 1e-15, flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(report.text(), " DERIVATIVE SHOULD NOT BE ZERO IN NEWRAP\n ITERATIONS = 1\n");
  }
  // z^2 + 1 from a real start: Newton stays on the real line and never settles.
  re = 0.5;
  im = 0.0;
  NEWRAP(std::vector<double>{1.0, 0.0, 1.0}, 2, re, im, 1e-15, flag);
  EXPECT_EQ(flag, 2);
}

TEST(RootsReport, TablesOfInverseRoots) {
  // Regular AR 1 + 0.5B (inverse root -0.5) and regular MA 1 - 0.6B + 0.25B^2 (0.3 +- 0.4i).
  const ArimaSpec arima = orders(1, 0, 2, 0);
  ParameterVector x{};
  x[1] = 0.5;
  x[2] = -0.6;
  x[3] = 0.25;
  testing::ReportCapture report("roots_report");
  roots_report(arima, x, 1, 1);
  const double arg = std::atan2(0.4, 0.3) * 180.0 / 3.14159265358979323846;
  const double period = 360.0 / arg;
  std::ostringstream expected;
  expected << "\nREGULAR AR INVERSE ROOTS ARE\n"
           << "NO.     REAL P.     IMAG.P.     MODULUS    ARGUMENT      PERIOD\n"
           // G11.5: F7.5 or F7.4 for zero, then 4 blanks; the period text is right-justified
           // in A6.
           << "  1     -.50000       .0000      .50000      180.00           2.0 \n"
           << "\nREGULAR MA INVERSE ROOTS ARE\n"
           << "NO.     REAL P.     IMAG.P.     MODULUS    ARGUMENT      PERIOD\n";
  const std::string text = report.text();
  ASSERT_EQ(text.substr(0, expected.str().size()), expected.str());
  // The complex pair, positive imaginary part first or second, one row each.
  std::istringstream rows(text.substr(expected.str().size()));
  std::vector<double> args;
  for (int i = 1; i <= 2; ++i) {
    int no = 0;
    double re = 0, im = 0, mod = 0, a = 0, per = 0;
    ASSERT_TRUE(rows >> no >> re >> im >> mod >> a >> per);
    EXPECT_EQ(no, i);
    EXPECT_NEAR(re, 0.3, 1e-5);
    EXPECT_NEAR(std::fabs(im), 0.4, 1e-5);
    EXPECT_NEAR(mod, 0.5, 1e-5);
    EXPECT_NEAR(a, im > 0 ? arg : -arg, 1e-3);
    EXPECT_NEAR(per, im > 0 ? period : -period, 1e-3);
  }
}

TEST(RootsReport, SilentUnlessAskedFor) {
  const ArimaSpec arima = orders(1, 0, 0, 0);
  ParameterVector x{};
  x[1] = -0.4;
  testing::ReportCapture report("roots_silent");
  roots_report(arima, x, 0, 1);
  roots_report(arima, x, 1, 0);
  roots_report(arima, x, 2, 1);
  EXPECT_EQ(report.text(), "");
}


// Coefficients c[0..n] (c[0] = 1) of prod (1 - z_k B) for the given inverse roots; a complex
// root stands for its conjugate pair.
std::vector<double> block_from_inverse_roots(const std::vector<Cplx>& inverse_roots) {
  std::vector<Cplx> poly{1.0};
  auto times = [&poly](Cplx z) {
    poly.push_back(0.0);
    for (std::size_t k = poly.size() - 1; k >= 1; --k) poly[k] -= z * poly[k - 1];
  };
  for (const Cplx& z : inverse_roots) {
    times(z);
    if (z.imag() != 0.0) times(std::conj(z));
  }
  std::vector<double> c;
  for (const Cplx& p : poly) c.push_back(p.real());
  return c;
}

TEST(CountUnitRoots, CountsRealPositiveRootsNearTheCircle) {
  struct Case {
    std::vector<Cplx> inverse_roots;
    double threshold;
    int count;
    double largest_other;
  } cases[] = {
      {{0.995}, 0.97, 1, -9999.0},                   // degree 1: the root is -c_1
      {{0.9}, 0.97, 0, 0.9},                         // below the threshold: reported as r
      {{-0.99}, 0.97, 0, -9999.0},                   // negative roots never count
      {{0.99, 0.5}, 0.97, 1, 0.5},                   // one unit root, the other is r
      {{0.99, 0.98}, 0.97, 2, -9999.0},              // two unit roots
      {{Cplx(0.98, 0.03)}, 0.97, 2, -9999.0},        // a nearly real pair counts twice
      {{Cplx(0.9, 0.03)}, 0.97, 0, -9999.0},         // too complex to be r (|im| > 0.02)
      {{Cplx(0.9, 0.015)}, 0.97, 0, 0.900125},       // nearly real pair below the threshold
      {{Cplx(0.95, 0.3)}, 0.97, 0, -9999.0},         // a complex pair near the circle
      {{0.99, -0.7, 0.6}, 0.985, 1, 0.6},            // degree 3 through the root finder
  };
  for (const Case& tc : cases) {
    const std::vector<double> c = block_from_inverse_roots(tc.inverse_roots);
    const int n = static_cast<int>(c.size()) - 1;
    const UnitRootCount got = count_unit_roots(c, n, tc.threshold);
    EXPECT_EQ(got.count, tc.count) << "first root " << tc.inverse_roots[0];
    EXPECT_NEAR(got.largest_other, tc.largest_other, 1e-6) << "first root " << tc.inverse_roots[0];
  }
  const std::vector<double> none{1.0};
  EXPECT_EQ(count_unit_roots(none, 0, 0.97).count, 0);
  EXPECT_EQ(count_unit_roots(none, 0, 0.97).largest_other, -9999.0);
}

}  // namespace
}  // namespace virex
