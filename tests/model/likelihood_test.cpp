// The objective function against the reference likelihood of the airline series and against
// dense Gaussian computations: generalised least squares for concentrated columns, the
// determinant correction for missing observations treated as additive outliers, and the
// three criteria.
#include "model/likelihood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/model_fixture.h"

namespace virex {
namespace {

using testing::DenseGaussian;
using testing::ModelFixture;

double loglik(const FilterOutput& out) {
  const double n = out.n_eff;
  return -0.5 * (n * std::log(2.0 * std::numbers::pi) + n * std::log(out.SSQ / n) + n +
                 n * std::log(out.factor));
}

using testing::log_airline;

TEST(Likelihood, AirlineAtTheReferenceEstimatesGivesTheReferenceLogLikelihood) {
  ModelFixture m;
  m.set_model(12, 0, 1, 1, 0, 1, 1, {-0.4018279001239, -0.5569448380186});
  m.set_series(log_airline());
  ASSERT_EQ(m.data->NW, 131);
  FilterOutput out;
  EvaluationCounters c;
  SeriesArray e{};
  ASSERT_EQ(evaluate_objective(m.model, m.x(), e, out, c), ObjectiveStatus::kOk);
  EXPECT_EQ(c.evaluations, 1);
  EXPECT_EQ(out.M, 131);
  EXPECT_EQ(out.n_eff, 131);
  EXPECT_NEAR(loglik(out), 244.69953059677, 0.005);
  EXPECT_NEAR(out.F, out.SSQ * out.factor, 1e-15 * out.F);
  double f = 0.0;
  for (int i = 1; i <= out.M; ++i) f += e[i] * e[i];
  EXPECT_NEAR(f, out.F, 1e-12 * out.F);  // the residual vector's sum of squares is F
}

TEST(Likelihood, UnconditionalLeastSquaresHasUnitFactor) {
  ModelFixture m;
  m.set_model(12, 0, 1, 1, 0, 1, 1, {-0.4, -0.6});
  m.set_series(log_airline());
  m.options->INCON = 1;
  FilterOutput out;
  EvaluationCounters c;
  SeriesArray e{};
  ASSERT_EQ(evaluate_objective(m.model, m.x(), e, out, c), ObjectiveStatus::kOk);
  EXPECT_EQ(out.factor, 1.0);
  EXPECT_EQ(out.F, out.SSQ);
  for (int i = 1; i <= out.M; ++i) EXPECT_EQ(e[i], out.std_res[i]);
}

TEST(Likelihood, ConditionalLeastSquaresDropsPfullResiduals) {
  ModelFixture m;
  m.set_model(4, 1, 1, 1, 1, 0, 0, {-0.3, 0.2, -0.4});  // PFULL = 5
  m.set_series(log_airline());
  FilterOutput exact, cond;
  EvaluationCounters c;
  SeriesArray e{};
  ASSERT_EQ(evaluate_objective(m.model, m.x(), e, exact, c), ObjectiveStatus::kOk);
  m.options->IFILT = 4;
  ASSERT_EQ(evaluate_objective(m.model, m.x(), e, cond, c), ObjectiveStatus::kOk);
  EXPECT_EQ(exact.M, 143);
  EXPECT_EQ(cond.M, 143 - 5);
  EXPECT_EQ(cond.factor, 1.0);
  EXPECT_EQ(cond.F, cond.SSQ);
}

// AR(1) errors with a concentrated mean and an impulse for a missing observation treated as
// an additive outlier: the GLS coefficients, the sum of squares and the corrected determinant
// are those of the observed values alone (dense computation over the observed times).
TEST(Likelihood, ConcentratedColumnsAndMissingObservationCorrection) {
  ModelFixture m;
  m.set_model(1, 1, 0, 1, 0, 0, 0, {-0.6, 0.3});
  testing::Normals rng(7);
  std::vector<double> y(40);
  double prev = 0.0, eprev = 0.0;
  for (double& v : y) {
    const double a = rng.next();
    prev = 0.6 * prev + a + 0.3 * eprev;
    eprev = a;
    v = 2.0 + prev;
  }
  const int miss = 17;
  y[miss - 1] = 0.0;  // filler at the missing position
  m.set_series(y);
  RegressionSet& reg = *m.reg;
  reg.n_mean = 1;
  reg.n_missing = 1;
  reg.update_count();
  reg.NCONC = 2;
  for (int t = 1; t <= 40; ++t) {
    reg.at(t, 1) = 1.0;
    reg.at(t, 2) = t == miss ? 1.0 : 0.0;
  }
  m.data->missing.count = 1;
  m.data->missing.position[1] = miss;
  m.data->missing.as_outliers = 1;

  FilterOutput out;
  ASSERT_EQ(compute_filter(m.model, m.x(), out), FilterStatus::kOk);

  build_polynomials(*m.arima, m.x());
  const auto g = testing::acov_by_psi(*m.arima, 40);
  std::vector<int> times;
  std::vector<double> yo, ones;
  for (int t = 1; t <= 40; ++t) {
    if (t == miss) continue;
    times.push_back(t);
    yo.push_back(y[t - 1]);
    ones.push_back(1.0);
  }
  DenseGaussian dg(g, times);
  const auto wy = dg.solve(yo), wx = dg.solve(ones);
  const double beta = testing::dot(wx, wy) / testing::dot(wx, wx);
  const double ssq = testing::dot(wy, wy) - beta * testing::dot(wx, wy);
  EXPECT_NEAR(reg.coef[1], beta, 1e-10);
  EXPECT_NEAR(out.SSQ, ssq, 1e-9);
  EXPECT_EQ(out.M, 40 - 2);
  EXPECT_EQ(out.n_eff, 39);
  EXPECT_NEAR(out.det.log_value(), dg.logdet, 1e-9);
  EXPECT_NEAR(out.factor, std::exp(dg.logdet / 39), 1e-12);

  // Without the correction the determinant is that of all 40 positions.
  m.options->ICDET = 0;
  ASSERT_EQ(compute_filter(m.model, m.x(), out), FilterStatus::kOk);
  std::vector<int> all(40);
  for (int t = 0; t < 40; ++t) all[t] = t + 1;
  EXPECT_NEAR(out.det.log_value(), DenseGaussian(g, all).logdet, 1e-9);
  EXPECT_EQ(out.n_eff, 40);
}

// Regression coefficients carried in x (nothing concentrated) are subtracted before filtering.
TEST(Likelihood, RegressionEffectsInTheParameterVector) {
  ModelFixture m;
  m.set_model(1, 0, 0, 0, 0, 0, 0);
  m.set_series({3.0, 1.0, 2.0, 6.0});
  m.reg->n_user = 1;
  m.reg->update_count();
  for (int t = 1; t <= 4; ++t) m.reg->at(t, 1) = t;
  m.arima->x[1] = 1.0;  // y - 1 * t = 2, -1, -1, 2
  ASSERT_EQ(parameter_count(*m.arima, *m.reg, m.data->missing), 1);
  FilterOutput out;
  ASSERT_EQ(compute_filter(m.model, m.x(), out), FilterStatus::kOk);
  EXPECT_DOUBLE_EQ(out.SSQ, 10.0);
  EXPECT_DOUBLE_EQ(out.std_res[2], -1.0);
}

// Kinds 1 and 3 run the square-root filter on the undifferenced series: the same exact
// likelihood as kind 2 for a series without missing values.
TEST(Likelihood, SquareRootKindsGiveTheExactLikelihoodOfKindTwo) {
  ModelFixture m;
  m.set_model(12, 0, 1, 1, 0, 1, 1, {-0.4, -0.6});
  m.set_series(log_airline());
  FilterOutput kind2;
  ASSERT_EQ(compute_filter(m.model, m.x(), kind2), FilterStatus::kOk);
  m.options->IFILT = 1;
  recompute_degrees(*m.arima, 1);
  build_differencing(*m.arima);
  FilterOutput kind1;
  ASSERT_EQ(compute_filter(m.model, m.x(), kind1), FilterStatus::kOk);
  EXPECT_NEAR(kind1.F, kind2.F, 1e-9 * kind2.F);
  EXPECT_NEAR(kind1.factor, kind2.factor, 1e-9 * kind2.factor);
}

// An estimation's copy of the differenced series and concentrated columns (HeldColumns) gives
// the filter output of differencing at every evaluation, bit for bit, and the series is held
// only while it does not depend on x: a regression coefficient or a missing observation
// estimated in x still moves the objective inside the scope.
TEST(Likelihood, HeldDifferencesGiveTheOutputOfDifferencingEachTime) {
  // A level shift at t = 70 as the regression column (a constant would difference to zero).
  enum class Regression { None, ConcentratedShift, ShiftInX, MissingInX };
  for (const Regression kind : {Regression::None, Regression::ConcentratedShift,
                                Regression::ShiftInX, Regression::MissingInX}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ModelFixture m;
    m.set_model(12, 0, 1, 1, 0, 1, 1, {-0.4, -0.6});
    m.set_series(log_airline());
    int moving = 0;  // the element of x that the filtered series depends on, if any
    if (kind == Regression::ConcentratedShift || kind == Regression::ShiftInX) {
      m.reg->n_outlier = 1;
      m.reg->update_count();
      for (int t = 1; t <= m.data->NZ; ++t) m.reg->at(t, 1) = t >= 70 ? 1.0 : 0.0;
      m.reg->NCONC = kind == Regression::ConcentratedShift ? 1 : 0;
      if (kind == Regression::ShiftInX) moving = 3;
    }
    if (kind == Regression::MissingInX) {
      m.data->missing.count = m.data->missing.IMISP = 1;
      m.data->missing.position[1] = 50;
      m.arima->x[3] = m.data->y[50];
      moving = 3;
    }
    FilterOutput each_time;
    ASSERT_EQ(compute_filter(m.model, m.x(), each_time), FilterStatus::kOk);
    FilterOutput held;
    {
      DifferencedColumns copy;
      const HeldColumns scope(m.model, copy);
      EXPECT_EQ(m.work->held_columns != nullptr, moving == 0);
      ASSERT_EQ(compute_filter(m.model, m.x(), held), FilterStatus::kOk);
      EXPECT_EQ(held.F, each_time.F);
      ASSERT_EQ(held.M, each_time.M);
      for (int i = 1; i <= held.M; ++i) ASSERT_EQ(held.std_res[i], each_time.std_res[i]) << i;
      if (moving > 0) {
        m.arima->x[moving] += 0.05;
        FilterOutput moved;
        ASSERT_EQ(compute_filter(m.model, m.x(), moved), FilterStatus::kOk);
        EXPECT_NE(moved.F, each_time.F);
      }
    }
    EXPECT_EQ(m.work->held_columns, nullptr);
  }
}

int g_hook_calls = 0;
int change_model(void*, std::span<double>) { return ++g_hook_calls >= 1 ? 1 : 0; }

TEST(Likelihood, UnitRootCheckRunsFromTheThirdEvaluation) {
  ModelFixture m;
  m.set_model(12, 0, 1, 1, 0, 1, 1, {-0.4, -0.6});
  m.set_series(log_airline());
  m.options->UNIT_ROOT_CHECK = 1;
  m.options->unit_root = {change_model, nullptr};
  g_hook_calls = 0;
  FilterOutput out;
  EvaluationCounters c;
  SeriesArray e{};
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(evaluate_objective(m.model, m.x(), e, out, c), ObjectiveStatus::kOk);
  }
  EXPECT_EQ(g_hook_calls, 0);
  EXPECT_EQ(evaluate_objective(m.model, m.x(), e, out, c), ObjectiveStatus::kModelChanged);
  EXPECT_EQ(c.failure, 1);
  EXPECT_EQ(c.evaluations, 3);
}

}  // namespace
}  // namespace virex
