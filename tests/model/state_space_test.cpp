// Innovations filters of the differenced series against closed forms and a dense Gaussian
// factorisation of the covariance matrix of the observations.
#include "model/state_space.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "model/model_fixture.h"

namespace virex {
namespace {

ArimaSpec make_spec(int mq, int p, int q, int bp, int bq, std::vector<double> params) {
  ArimaSpec s;
  s.MQ = mq;
  s.P = p;
  s.Q = q;
  s.BP = bp;
  s.BQ = bq;
  recompute_degrees(s, kFilterDifferenced);
  for (size_t i = 0; i < params.size(); ++i) s.x[i + 1] = params[i];
  EXPECT_EQ(build_polynomials(s, s.x), 0);
  return s;
}

// Standardised innovations L^-1 w and log det of the Toeplitz covariance by dense Cholesky.
void dense_innovations(const std::vector<double>& g, const std::vector<double>& w,
                       std::vector<double>& e, double& logdet) {
  std::vector<int> times(w.size());
  for (size_t t = 0; t < w.size(); ++t) times[t] = static_cast<int>(t);
  const testing::DenseGaussian dg(g, times);
  e = dg.solve(w);
  logdet = dg.logdet;
}

using testing::acov_by_psi;

struct Fixture {
  std::unique_ptr<FilterColumns> cols = std::make_unique<FilterColumns>();
  std::unique_ptr<InnovationsWork> work = std::make_unique<InnovationsWork>();
  InnovationsResult res;
  void load(int j, const std::vector<double>& w) {
    for (size_t t = 0; t < w.size(); ++t) cols->column(j)[t + 1] = w[t];
  }
  double at(int j, int t) const { return cols->column(j)[t]; }
};

const std::vector<double> kData5 = {0.8, -1.3, 0.4, 2.1, -0.6};

TEST(InnovationsFilter, WhiteNoiseLeavesTheDataAndAUnitDeterminant) {
  ArimaSpec s = make_spec(12, 0, 0, 0, 0, {});
  EXPECT_EQ(s.IR, 1);
  Fixture fx;
  fx.load(0, kData5);
  ASSERT_EQ(innovations_filter(s, 5, 1, *fx.cols, *fx.work, fx.res), FilterStatus::kOk);
  double ssq = 0.0;
  for (int t = 1; t <= 5; ++t) {
    EXPECT_DOUBLE_EQ(fx.at(0, t), kData5[t - 1]);
    ssq += kData5[t - 1] * kData5[t - 1];
  }
  EXPECT_DOUBLE_EQ(fx.res.ssq, ssq);
  EXPECT_DOUBLE_EQ(fx.res.det.root(5), 1.0);
}

// MA(1) w(t) = a(t) + theta a(t-1): |Omega_5| = (1 - theta^12)/(1 - theta^2); the quadratic
// form w' Omega^-1 w by the tridiagonal recursion d(t) = 1 + theta^2 - theta^2 / d(t-1).
TEST(InnovationsFilter, MovingAverageOneMatchesTheClosedForm) {
  const double th = -0.6;
  ArimaSpec s = make_spec(1, 0, 1, 0, 0, {th});
  Fixture fx;
  fx.load(0, kData5);
  ASSERT_EQ(innovations_filter(s, 5, 1, *fx.cols, *fx.work, fx.res), FilterStatus::kOk);
  const double det = (1.0 - std::pow(th, 12)) / (1.0 - th * th);
  EXPECT_NEAR(fx.res.det.log_value(), std::log(det), 1e-13);
  double d = 1.0 + th * th, u = kData5[0], q = u * u / d;
  for (int t = 1; t < 5; ++t) {
    const double dn = 1.0 + th * th - th * th / d;
    u = kData5[t] - th * u / d;
    q += u * u / dn;
    d = dn;
  }
  EXPECT_NEAR(fx.res.ssq, q, 1e-13);
}

// AR(1) w(t) + a w(t-1) = e(t): |Omega_5| = 1/(1 - a^2), quadratic form
// (1 - a^2) w(1)^2 + sum (w(t) + a w(t-1))^2.
TEST(InnovationsFilter, AutoregressionOneMatchesTheClosedForm) {
  const double a = -0.7;
  ArimaSpec s = make_spec(1, 1, 0, 0, 0, {a});
  Fixture fx;
  fx.load(0, kData5);
  ASSERT_EQ(innovations_filter(s, 5, 1, *fx.cols, *fx.work, fx.res), FilterStatus::kOk);
  EXPECT_NEAR(fx.res.det.log_value(), -std::log(1.0 - a * a), 1e-13);
  double q = (1.0 - a * a) * kData5[0] * kData5[0];
  for (int t = 1; t < 5; ++t) {
    const double r = kData5[t] + a * kData5[t - 1];
    q += r * r;
    EXPECT_NEAR(fx.at(0, t + 1), r, 1e-13);  // after the first step the AR residuals
  }
  EXPECT_NEAR(fx.res.ssq, q, 1e-13);
}

// Seasonal ARMA models against the dense Cholesky factor of their Toeplitz covariance; the
// regression column filtered beside the series gives the same innovations as on its own.
TEST(InnovationsFilter, SeasonalModelsMatchTheDenseFactorisation) {
  struct Case {
    int mq, p, q, bp, bq;
    std::vector<double> x;
  };
  const Case cases[] = {
      {4, 1, 1, 1, 1, {-0.5, 0.3, 0.4, -0.6}},   // (1,1)(1,1)_4, PFULL = QFULL = 5
      {4, 2, 0, 1, 0, {-0.4, 0.2, -0.5}},        // pure AR, PFULL = 6 > QFULL = 0
      {12, 0, 1, 0, 1, {-0.4, -0.6}},            // airline MA part, pure MA, IR = 14
      {4, 0, 0, 0, 1, {0.7}},                    // pure seasonal MA
      {3, 1, 2, 0, 0, {0.6, -0.3, 0.5}},         // ARMA(1,2), QFULL + 1 > PFULL
  };
  std::vector<double> w(40), z(40);
  for (int t = 0; t < 40; ++t) {
    w[t] = std::sin(0.7 * t) + 0.3 * std::cos(2.1 * t + 0.4) + 0.05 * t;
    z[t] = std::cos(0.3 * t) - 0.5;
  }
  for (const Case& c : cases) {
    ArimaSpec s = make_spec(c.mq, c.p, c.q, c.bp, c.bq, c.x);
    Fixture fx;
    fx.load(0, w);
    fx.load(1, z);
    ASSERT_EQ(innovations_filter(s, 40, 2, *fx.cols, *fx.work, fx.res), FilterStatus::kOk);
    const auto g = acov_by_psi(s, 40);
    std::vector<double> e, ez;
    double logdet = 0.0, logdet_z = 0.0, ssq = 0.0;
    dense_innovations(g, w, e, logdet);
    dense_innovations(g, z, ez, logdet_z);
    for (int t = 0; t < 40; ++t) {
      EXPECT_NEAR(fx.at(0, t + 1), e[t], 1e-9) << c.mq << c.p << c.q << " t=" << t;
      EXPECT_NEAR(fx.at(1, t + 1), ez[t], 1e-9);
      ssq += e[t] * e[t];
    }
    EXPECT_NEAR(fx.res.ssq, ssq, 1e-8);
    EXPECT_NEAR(fx.res.det.log_value(), logdet, 1e-9);
  }
}

TEST(Fugaut, AutocovariancesAgreeWithThePsiSums) {
  ArimaSpec s = make_spec(4, 2, 1, 1, 1, {-0.5, 0.2, 0.3, 0.4, -0.5});
  auto work = std::make_unique<FugautWork>();
  std::array<double, 30> g{};
  ASSERT_EQ(FUGAUT(s.ar_poly, s.PFULL, s.ma_poly, s.QFULL, 20, g, *work), 0);
  const auto ref = acov_by_psi(s, 20);
  for (int k = 0; k <= 20; ++k) EXPECT_NEAR(g[k], ref[k], 1e-10) << k;
}

TEST(Fugaut, UnitRootIsReportedAsSingular) {
  // phi(B) = 1 - B has a unit root; the system for gamma(0), gamma(1) is singular.
  ArimaSpec s = make_spec(1, 1, 0, 0, 0, {-1.0});
  auto work = std::make_unique<FugautWork>();
  std::array<double, 4> g{};
  EXPECT_EQ(FUGAUT(s.ar_poly, s.PFULL, s.ma_poly, s.QFULL, 2, g, *work), 1);
}

TEST(InitialStateCovariance, IsTheCovarianceOfTheForecastState) {
  // Element (i, j) is gamma(j - i) minus the psi products of the shocks after time t.
  ArimaSpec s = make_spec(1, 1, 2, 0, 0, {-0.5, 0.4, 0.2});
  auto work = std::make_unique<FugautWork>();
  auto p1 = std::make_unique<StateMatrix>();
  ASSERT_EQ(initial_state_covariance(s, s.IR, 0, *p1, *work), 0);
  const auto g = acov_by_psi(s, 5);
  std::vector<double> psi(6);
  poly_divide(s.ma_poly, s.QFULL, s.ar_poly, s.PFULL, 5, psi);
  auto P = [&](int i, int j) { return (*p1)[j * kStateLd + i]; };
  EXPECT_EQ(s.IR, 3);
  EXPECT_NEAR(P(1, 1), g[0], 1e-12);
  EXPECT_NEAR(P(1, 3), g[2], 1e-12);
  EXPECT_NEAR(P(2, 3), g[1] - psi[0] * psi[1], 1e-12);
  EXPECT_NEAR(P(3, 3), g[0] - psi[0] * psi[0] - psi[1] * psi[1], 1e-12);
  EXPECT_DOUBLE_EQ(P(3, 2), P(2, 3));

  // The pure moving average takes the lagged cross-products of theta: same matrix.
  ArimaSpec m = make_spec(1, 0, 2, 0, 0, {0.4, 0.2});
  ASSERT_EQ(initial_state_covariance(m, m.IR, 0, *p1, *work), 0);
  EXPECT_NEAR(P(1, 1), 1.0 + 0.16 + 0.04, 1e-14);
  EXPECT_NEAR(P(2, 2), 0.16 + 0.04, 1e-14);
  EXPECT_NEAR(P(2, 3), 0.4 * 0.2, 1e-14);
  EXPECT_NEAR(P(3, 3), 0.04, 1e-14);
}

TEST(ConditionalFilter, DropsThePresampleAndMatchesTheRecursion) {
  // ARMA(1,1): a(t) = w(t) + phi w(t-1) - theta a(t-1) from t = 2, a(1) = 0.
  ArimaSpec s = make_spec(1, 1, 1, 0, 0, {-0.5, 0.3});
  Fixture fx;
  fx.load(0, kData5);
  ASSERT_EQ(conditional_filter(s, 5, 1, *fx.cols, *fx.work, fx.res), FilterStatus::kOk);
  EXPECT_EQ(fx.res.n, 4);
  double a = 0.0, ssq = 0.0;
  for (int t = 2; t <= 5; ++t) {
    a = kData5[t - 1] - 0.5 * kData5[t - 2] - 0.3 * a;
    EXPECT_NEAR(fx.at(0, t - 1), a, 1e-14);
    ssq += a * a;
  }
  EXPECT_NEAR(fx.res.ssq, ssq, 1e-14);
  EXPECT_DOUBLE_EQ(fx.res.det.root(4), 1.0);
}

TEST(Determinant, StaysFiniteWhereTheProductOverflows) {
  Determinant d;
  for (int i = 0; i < 600; ++i) d.multiply(1e300);  // 1e180000 as a double overflows
  EXPECT_GE(std::fabs(d.mantissa), 0.0625);
  EXPECT_LT(std::fabs(d.mantissa), 1.0);
  EXPECT_NEAR(d.root(600) / 1e300, 1.0, 1e-10);
  EXPECT_NEAR(d.log_value(), 600 * std::log(1e300), 1e-6);
  Determinant small;
  for (int i = 0; i < 600; ++i) small.multiply(1e-300);
  EXPECT_NEAR(small.root(600) / 1e-300, 1.0, 1e-10);
}

TEST(ForecastHandOver, CarriesTheFullOperatorAndPsiWeights) {
  ArimaSpec s = make_spec(4, 1, 1, 0, 0, {-0.5, 0.3});
  s.D = 1;
  recompute_degrees(s, 1);
  ASSERT_EQ(build_polynomials(s, s.x), 0);
  ASSERT_EQ(build_differencing(s), 0);
  ForecastHandOver h;
  ASSERT_EQ(prepare_forecast_filter(s, h), 0);
  // phi(B) delta(B) = (1 - 0.5B)(1 - B) = 1 - 1.5B + 0.5B^2; psi = (1 + 0.3B)/(that).
  EXPECT_EQ(h.n_state, 2);
  EXPECT_EQ(h.full_ar_degree, 2);
  EXPECT_DOUBLE_EQ(h.full_ar[1], -1.5);
  EXPECT_DOUBLE_EQ(h.neg_ar[2], -0.5);
  EXPECT_DOUBLE_EQ(h.psi[0], 1.0);
  EXPECT_DOUBLE_EQ(h.psi[1], 1.8);
  EXPECT_EQ(h.regular_order, 2);
  EXPECT_EQ(h.total_order, 2);
  EXPECT_EQ(h.DFULL, 1);
}

}  // namespace
}  // namespace virex
