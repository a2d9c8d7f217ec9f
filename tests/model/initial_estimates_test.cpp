// Starting values: the order rule of the long autoregression, Hannan-Rissanen estimates on
// simulated series, the regression fit and its rank-deficiency message, the fallback.
#include "model/initial_estimates.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/model_fixture.h"
#include "model/report_capture.h"

namespace virex {
namespace {

using testing::ModelFixture;

TEST(InitialArma, LongAutoregressionOrder) {
  struct Case { int pfull, qfull, n, L; };
  const Case cases[] = {
      {0, 13, 30, 26},    // (log 30)^2 rounds to 12; 2 QFULL = 26 below n
      {0, 13, 24, 18},    // 26 >= 24: n - n/4 = 18
      {0, 0, 144, 25},    // (log 144)^2 = 24.7
      {0, 30, 600, 50},   // capped at 50
      {14, 1, 100, 21},   // (log 100)^2 = 21.2
  };
  for (const Case& c : cases) EXPECT_EQ(long_ar_order(c.pfull, c.qfull, c.n), c.L) << c.n;
}

// ARMA(1,1) and seasonal models simulated with known parameters (n = 600); the linear
// two-stage estimates are not efficient, so they are only asked to be near the truth.
TEST(InitialArma, RecoversSimulatedParameters) {
  struct Case {
    int mq, p, q, bp, bq;
    std::vector<double> x;
  };
  const Case cases[] = {
      {1, 1, 1, 0, 0, {-0.7, 0.4}},
      {4, 1, 0, 0, 1, {-0.5, -0.6}},
      {4, 0, 1, 0, 1, {-0.4, -0.5}},
  };
  for (const Case& c : cases) {
    ModelFixture m;
    m.set_model(c.mq, c.p, 0, c.q, c.bp, 0, c.bq, c.x);
    build_polynomials(*m.arima, m.x());
    testing::Normals rng(11);
    const int n = 600, burn = 200;
    std::vector<double> a(n + burn), w(n + burn, 0.0);
    for (double& v : a) v = rng.next();
    for (int t = 0; t < n + burn; ++t) {
      double s = a[t];
      for (int k = 1; k <= m.arima->QFULL && k <= t; ++k) s += m.arima->ma_poly[k] * a[t - k];
      for (int k = 1; k <= m.arima->PFULL && k <= t; ++k) s -= m.arima->ar_poly[k] * w[t - k];
      w[t] = s;
    }
    m.set_series(std::vector<double>(w.begin() + burn, w.end()));
    for (int i = 1; i <= m.arima->N; ++i) m.arima->x[i] = 0.0;
    ASSERT_EQ(initial_arma(m.model, m.x()), 0);
    for (int i = 1; i <= m.arima->N; ++i) EXPECT_NEAR(m.arima->x[i], c.x[i - 1], 0.15) << c.mq << c.p << c.q << " " << i;
  }
}

// The airline model on the logarithms of the airline passengers (131 differenced values): the
// long-autoregression residuals are noisy enough that the first-stage regression alone shrinks
// both moving-average coefficients by about a third (the starting values of an estimation,
// -0.262 and -0.402, which an independent least-squares computation of the same stage
// reproduces); asked for, the correction stage brings them near the exact maximum-likelihood
// estimates of R (tests/data/air_passengers.txt), as for mixed models.
TEST(InitialArma, PureMovingAverageIsCorrectedWhenAsked) {
  ModelFixture m;
  m.set_model(12, 0, 1, 1, 0, 1, 1, {0.0, 0.0});
  m.set_series(testing::log_airline());
  ASSERT_EQ(initial_arma(m.model, m.x()), 0);
  EXPECT_NEAR(m.arima->x[1], -0.262, 0.005);
  EXPECT_NEAR(m.arima->x[2], -0.402, 0.005);
  m.arima->x[1] = m.arima->x[2] = 0.0;
  ASSERT_EQ(initial_arma(m.model, m.x(), false, nullptr, nullptr, true), 0);
  EXPECT_NEAR(m.arima->x[1], -0.4018279001239, 0.05);
  EXPECT_NEAR(m.arima->x[2], -0.5569448380186, 0.05);
}

TEST(InitialArma, TooShortSeriesFallsBackToTheDefaults) {
  ModelFixture m;
  m.set_model(12, 1, 1, 1, 0, 1, 1, {0.3, 0.2, 0.1});
  m.set_series(std::vector<double>(16, 1.0));  // three differenced values
  m.options->out = 1;
  testing::ReportCapture cap("initial_arma_fail");
  EXPECT_EQ(initial_arma(m.model, m.x()), 1);
  EXPECT_EQ(m.arima->x[1], -0.1);
  EXPECT_EQ(m.arima->x[2], -0.2);
  EXPECT_EQ(m.arima->x[3], -0.2);
  const std::string text = cap.text();
  EXPECT_NE(text.find("SOME INITIAL ESTIMATES CANNOT BE OBTAINED"), std::string::npos);
  EXPECT_NE(text.find("          DEFAULT VALUES USED"), std::string::npos);
}

TEST(InitialRegression, LeastSquaresOnTheDifferencedData) {
  // (1 - B) y = 1.5 + t for y(t) = 2 t + 0.5 t^2: the differenced mean column is 1 and the
  // differenced t^2 is 2 t - 1, so the coefficients are 2 and 0.5.
  ModelFixture m;
  m.set_model(1, 0, 1, 0, 0, 0, 0);
  std::vector<double> y(20);
  for (int t = 1; t <= 20; ++t) y[t - 1] = 2.0 * t + 0.5 * t * t;
  m.set_series(y);
  m.reg->n_mean = 1;
  m.reg->n_user = 1;
  m.reg->update_count();
  for (int t = 1; t <= 20; ++t) {
    m.reg->at(t, 1) = t - 1;  // mean column of one difference: 0, 1, 2, ...
    m.reg->at(t, 2) = t * t;
  }
  ASSERT_EQ(initial_regression(m.model, m.x(), false), 0);
  EXPECT_NEAR(m.reg->coef[1], 2.0, 1e-10);
  EXPECT_NEAR(m.reg->coef[2], 0.5, 1e-10);
  EXPECT_EQ(m.arima->x[1], m.reg->coef[1]);  // nothing concentrated: also into x
}

TEST(InitialRegression, RankDeficientDesignIsReported) {
  ModelFixture m;
  m.set_model(12, 0, 1, 1, 0, 1, 1, {-0.4, -0.6});
  m.set_series(std::vector<double>(40, 1.0));
  m.reg->n_mean = 1;
  m.reg->n_trading = 1;  // identically 0 over the span
  m.reg->update_count();
  for (int t = 14; t <= 40; ++t) m.reg->at(t, 1) = t - 13;
  testing::ReportCapture cap("initial_regression_rank");
  EXPECT_EQ(initial_regression(m.model, m.x(), true), 1);
  EXPECT_EQ(m.reg->coef[1], 0.0);
  const std::string text = cap.text();
  EXPECT_NE(text.find(" DESIGN MATRIX NOT OF FULL COLUMN RANK:\n"
                      " INITIAL ESTIMATES OF REGRESSION PARAMETERS\n"
                      " CANNOT BE OBTAINED\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace virex
