// Gauss-Marquardt estimation: the airline model on the logs of the airline passengers against
// the reference fit, the closed-form covariances near non-invertibility, and the statuses.
#include "model/estimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/model_fixture.h"
#include "model/report_capture.h"

namespace virex {
namespace {

using testing::ModelFixture;

using testing::log_airline;

void airline(ModelFixture& m, const std::vector<double>& y, double th, double bth) {
  m.set_model(12, 0, 1, 1, 0, 1, 1, {th, bth});
  m.set_series(y);
}

// Reference: tests/data/air_passengers.txt header (R stats::arima, method ML). The
// tolerance is tightened: with the default TOL = 1e-4 the relative-step test stops at steps
// below 0.01, about 3e-3 from the optimum of this flat likelihood.
TEST(Estimation, AirlineModelMatchesTheReferenceFit) {
  ModelFixture m;
  airline(m, log_airline(), -0.1, -0.1);
  const EstimationStatus st = estimate_model(m.model, m.x(), 1e-8, *m.fit, *m.est);
  ASSERT_EQ(st, EstimationStatus::Normal);
  const ModelFit& f = *m.fit;
  EXPECT_NEAR(f.x[1], -0.4018279001239, 5e-4);
  EXPECT_NEAR(f.x[2], -0.5569448380186, 5e-4);
  const double n = f.n_eff;
  EXPECT_EQ(f.n_eff, 131);
  const double loglik = -0.5 * (n * std::log(2.0 * std::numbers::pi) + n * std::log(f.SSQ / n) +
                                n + n * std::log(f.factor));
  EXPECT_NEAR(loglik, 244.69953059677, 0.01);
  // R's AIC (-483.399) also counts the innovation variance: here k = 2.
  EXPECT_NEAR(f.AIC, -2.0 * loglik + 2 * 2, 1e-9);
  EXPECT_NEAR(f.AIC + 2.0, -483.399061193541, 0.02);
  EXPECT_NEAR(f.F, f.SSQ * f.factor, 1e-14);
  EXPECT_NEAR(f.sigma2, f.SSQ / (131 - 2), 1e-15);  // IDENSC = 1: d.o.f. denominator
  EXPECT_NEAR(f.BIC, std::log(f.SSQ / n) + 2 * std::log(n) / n, 1e-12);
  // Standard errors from the Gauss-Newton information J'J, which leaves out the curvature of
  // the determinant factor: R's observed information gives 0.0896 and 0.0731.
  EXPECT_NEAR(f.se[1], 0.08964391120307, 0.1 * 0.0896);
  EXPECT_NEAR(f.se[2], 0.07309966878872, 0.2 * 0.0731);

  // The default tolerance stops earlier, still near the optimum.
  airline(m, log_airline(), -0.1, -0.1);
  ASSERT_EQ(estimate_model(m.model, m.x(), 1e-4, *m.fit, *m.est), EstimationStatus::Normal);
  EXPECT_NEAR(m.fit->x[1], -0.4018279001239, 5e-3);
  EXPECT_NEAR(m.fit->x[2], -0.5569448380186, 5e-3);
  EXPECT_LE(m.fit->iterations, 10);
}

TEST(Estimation, ConditionalLeastSquaresReducesTheObservations) {
  ModelFixture m;
  m.set_model(12, 1, 1, 0, 0, 1, 1, {-0.1, -0.1});
  m.set_series(log_airline());
  m.options->IFILT = 4;
  ASSERT_EQ(estimate_model(m.model, m.x(), 1e-4, *m.fit, *m.est), EstimationStatus::Normal);
  EXPECT_EQ(m.fit->NW, 131 - 1);
  EXPECT_EQ(m.fit->M, 130);
  EXPECT_EQ(m.fit->method, std::string("CONDITIONAL LEAST SQUARES") + std::string(10, ' '));
  EXPECT_EQ(m.fit->F, m.fit->SSQ);
}

TEST(Estimation, AllParametersFixedEvaluatesOnce) {
  ModelFixture m;
  airline(m, log_airline(), -0.4, -0.6);
  m.options->out = 1;
  for (int i = 1; i <= 2; ++i) {
    m.arima->mask.flag[i] = 1;
    m.arima->mask.value[i] = m.arima->x[i];
  }
  m.arima->mask.NFIX = 2;
  testing::ReportCapture cap("estimation_fixed");
  ASSERT_EQ(estimate_model(m.model, m.x(), 1e-4, *m.fit, *m.est), EstimationStatus::Normal);
  EXPECT_EQ(m.fit->iterations, 0);
  EXPECT_EQ(m.fit->evaluations, 1);
  EXPECT_DOUBLE_EQ(m.fit->se[1], 1e-6);
  const std::string text = cap.text();
  EXPECT_NE(text.find("ALL PARAMETERS FIXED"), std::string::npos);
  EXPECT_NE(text.find(" MA1  1         -.40000"), std::string::npos) << text;
}

TEST(Estimation, ZeroToleranceRunsIntoTheIterationLimit) {
  ModelFixture m;
  airline(m, log_airline(), -0.1, -0.1);
  testing::ReportCapture cap("estimation_tol0");
  EXPECT_EQ(estimate_model(m.model, m.x(), 0.0, *m.fit, *m.est),
            EstimationStatus::IterationLimit);
  EXPECT_EQ(m.fit->iterations, 50);
  EXPECT_NE(cap.text().find(" TOO MANY ITERATIONS IN GAUSS-MARQUARDT"), std::string::npos);
  EXPECT_NEAR(m.fit->x[1], -0.4018, 1e-3);  // still at the optimum
}

TEST(Estimation, ParameterWithoutInfluenceIsNotIdentified) {
  // A regression coefficient in x whose column is zero: its Jacobian column vanishes.
  ModelFixture m;
  airline(m, log_airline(), -0.3, -0.5);
  m.reg->n_user = 1;
  m.reg->update_count();
  m.options->out = 1;
  testing::ReportCapture cap("estimation_notid");
  EXPECT_EQ(estimate_model(m.model, m.x(), 1e-4, *m.fit, *m.est),
            EstimationStatus::NotIdentified);
  const std::string text = cap.text();
  EXPECT_NE(text.find("  DEPEND ON PARAMETER"), std::string::npos) << text;
  EXPECT_NE(text.find("   NUMBER  3"), std::string::npos) << text;
}

int g_calls = 0;
int unit_root_now(void*, std::span<double>) { return ++g_calls > 0 ? 1 : 0; }

TEST(Estimation, ModelChangedByTheUnitRootCheckStopsWithStatusTwo) {
  ModelFixture m;
  airline(m, log_airline(), -0.1, -0.1);
  m.options->UNIT_ROOT_CHECK = 1;
  m.options->unit_root = {unit_root_now, nullptr};
  EXPECT_EQ(estimate_model(m.model, m.x(), 1e-4, *m.fit, *m.est), EstimationStatus::ModelChanged);
  // The check runs once three evaluations are done (F at the start, the residuals again and
  // the first column of the Jacobian): the second column stops the estimation in its set-up,
  // which returns the evaluations made.
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(m.fit->evaluations, 3);
}

// An airline model whose regular MA estimate lies beyond 0.9 in magnitude takes its
// covariance from the closed-form information matrix.
TEST(Estimation, NearlyNoninvertibleAirlineUsesTheClosedFormInformation) {
  testing::Normals rng(2024);
  std::vector<double> a(200), y(200, 0.0);
  for (double& v : a) v = 0.05 * rng.next();
  // (1 - B)(1 - B^12) y = (1 - 0.97 B)(1 - 0.5 B^12) a
  for (int t = 13; t < 200; ++t) {
    const double ma = a[t] - 0.97 * a[t - 1] - 0.5 * a[t - 12] + 0.485 * a[t - 13];
    y[t] = y[t - 1] + y[t - 12] - y[t - 13] + ma;
  }
  ModelFixture m;
  airline(m, y, -0.5, -0.5);
  ASSERT_EQ(estimate_model(m.model, m.x(), 1e-4, *m.fit, *m.est), EstimationStatus::Normal);
  const ModelFit& f = *m.fit;
  const double t1 = f.x[1], t2 = f.x[2];
  ASSERT_GE(std::fabs(t1), 0.9);
  const double i11 = 1 / (1 - t1 * t1), i22 = 1 / (1 - t2 * t2);
  const double i12 = std::pow(-t1, 11) / (std::pow(-t1, 12) * t2 + 1);
  const double det = i11 * i22 - i12 * i12;
  EXPECT_NEAR(f.se[1], std::sqrt(i22 / det / f.n_eff), 1e-12);
  EXPECT_NEAR(f.se[2], std::sqrt(i11 / det / f.n_eff), 1e-12);
}

TEST(NumericJacobian, ZeroParameterUsesTheFloorStep) {
  ModelFixture m;
  airline(m, log_airline(), 0.0, -0.5);
  ModelFit& fit = *m.fit;
  fit.NPAR = 2;
  fit.nfree = 1;
  fit.free_pos[1] = 1;
  EvaluationCounters c;
  FilterOutput out;
  SeriesArray e{};
  ASSERT_EQ(numeric_jacobian(m.model, m.x(), e, out, c, fit, *m.est), ObjectiveStatus::kOk);
  EXPECT_EQ(c.evaluations, 2);
  // The same difference quotient formed here with h = 0.1 * step.
  ParameterVector xh = m.arima->x;
  volatile double stored = 0.1 * kJacobianStep;
  xh[1] = stored;
  SeriesArray eh{};
  FilterOutput outh;
  evaluate_objective(m.model, xh, eh, outh, c);
  const MatrixView jac = view(m.est->jac);
  for (int r : {1, 50, 131}) EXPECT_DOUBLE_EQ(jac(r, 1), (eh[r] - e[r]) / stored);
}

}  // namespace
}  // namespace virex
