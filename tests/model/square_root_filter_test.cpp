// The square-root filter on the undifferenced series against the innovations filter of the
// differenced series, against dense Gaussian computations of the likelihood of the observed
// values given the first DFULL observations (with a missing value in the middle), and against
// closed-form forecasts and mean squared errors.
#include "model/square_root_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "model/model_fixture.h"
#include "model/report_capture.h"

namespace virex {
namespace {

using testing::ModelFixture;

using testing::log_airline;

// Re-derives the degrees for filter kind `kind` (and NLAG) after set_model.
void use_kind(ModelFixture& m, int kind, int nlag = 0) {
  m.arima->NLAG = nlag;
  recompute_degrees(*m.arima, kind);
  build_differencing(*m.arima);
  m.options->IFILT = kind;
}

// The mean column of a model with differencing: 0 on the first DFULL rows, and delta(B)
// applied to it gives 1 on every later row.
void add_mean_column(ModelFixture& m, int rows) {
  RegressionSet& reg = *m.reg;
  reg.n_mean = 1;
  reg.update_count();
  reg.NCONC = 1;
  double* c = reg.column(1);
  const int d = m.arima->DFULL;
  for (int t = 1; t <= rows; ++t) {
    double v = t <= d ? 0.0 : 1.0;
    if (t > d) {
      for (int k = 1; k <= d; ++k) v -= m.arima->diff_poly[k] * c[t - k];
    }
    c[t] = v;
  }
}

struct EqualityCase {
  const char* name;
  int mq, p, d, q, bp, bd, bq;
  std::vector<double> x;
  bool mean;
  bool simulated;  // a simulated stationary ARMA(1,1) series around 10, else the log airline
};

std::vector<double> simulated_arma(int n) {
  testing::Normals g(7);
  std::vector<double> y(n);
  double prev = 0.0, prev_a = 0.0;
  for (int t = 0; t < n; ++t) {
    const double a = g.next();
    const double w = 0.6 * prev + a + 0.3 * prev_a;  // (1 - 0.6B) w = (1 + 0.3B) a
    prev = w;
    prev_a = a;
    y[t] = 10.0 + w;
  }
  return y;
}

// Without missing values the innovations of z(t) given z(1..t-1) and z(1..DFULL) are those of
// the differenced series, so both filters give the same residuals, SSQ and determinant.
TEST(SquareRootFilter, KindOneMatchesTheInnovationsFilterOfTheDifferencedSeries) {
  const std::vector<EqualityCase> cases = {
      {"airline", 12, 0, 1, 1, 0, 1, 1, {-0.4018279001239, -0.5569448380186}, false, false},
      {"airline with mean", 12, 0, 1, 1, 0, 1, 1, {-0.35, -0.6}, true, false},
      {"(2,1,0)(1,1,0)", 12, 2, 1, 0, 1, 1, 0, {-0.3, 0.1, 0.4}, false, false},
      {"ARMA(1,1) with mean", 1, 1, 0, 1, 0, 0, 0, {-0.6, 0.3}, true, true},
  };
  for (const EqualityCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture m;
    m.set_model(c.mq, c.p, c.d, c.q, c.bp, c.bd, c.bq, c.x);
    m.set_series(c.simulated ? simulated_arma(200) : log_airline());
    if (c.mean) add_mean_column(m, m.data->NZ);
    FilterOutput k2;
    ASSERT_EQ(compute_filter(m.model, m.x(), k2), FilterStatus::kOk);
    const double coef2 = m.reg->coef[1];

    use_kind(m, 1);
    auto w = std::make_unique<SquareRootFilterWork>();
    FilterOutput k1;
    testing::ReportCapture report("srf_equal");
    ASSERT_EQ(square_root_pass(m.model, m.x(), k1, *w), FilterStatus::kOk);
    // A singular state covariance (the pure autoregression) is a normal state of the
    // filter: nothing is written.
    EXPECT_EQ(report.text(), "");
    EXPECT_EQ(k1.M, k2.M);
    EXPECT_EQ(k1.n_eff, k2.n_eff);
    EXPECT_NEAR(k1.F, k2.F, 1e-9 * k2.F);
    EXPECT_NEAR(k1.SSQ, k2.SSQ, 1e-9 * k2.SSQ);
    EXPECT_NEAR(k1.factor, k2.factor, 1e-9 * k2.factor);
    for (int i = 1; i <= k1.M; ++i) ASSERT_NEAR(k1.std_res[i], k2.std_res[i], 1e-7) << i;
    if (c.mean) {
      EXPECT_NEAR(m.reg->coef[1], coef2, 1e-9 * std::fabs(coef2));
    }
  }
}

// The state enlarged by NLAG further elements describes the same process: same likelihood.
TEST(SquareRootFilter, EnlargedStateOfKindThreeGivesTheSameLikelihood) {
  ModelFixture m;
  m.set_model(12, 1, 1, 1, 0, 1, 1, {-0.2, -0.4, -0.55});
  m.set_series(log_airline());
  use_kind(m, 1);
  auto w = std::make_unique<SquareRootFilterWork>();
  FilterOutput k1, k3;
  ASSERT_EQ(square_root_pass(m.model, m.x(), k1, *w), FilterStatus::kOk);
  use_kind(m, 3, 5);
  ASSERT_EQ(m.arima->IR_NLAG, m.arima->IR + 5);
  ASSERT_EQ(square_root_pass(m.model, m.x(), k3, *w), FilterStatus::kOk);
  EXPECT_EQ(w->path.n_state, m.arima->IR + 5);
  EXPECT_NEAR(k3.F, k1.F, 1e-9 * k1.F);
  EXPECT_NEAR(k3.factor, k1.factor, 1e-9 * k1.factor);
}

// Dense reference: z(t) = c(t) + sum_m xi(m) w(t - m) for t > DFULL given z(1..DFULL), with w
// the stationary ARMA part; the likelihood of the observed z is that of this Gaussian vector.
struct DenseConditioned {
  double ssq = 0.0;
  double logdet = 0.0;
};
DenseConditioned dense_conditioned(const ArimaSpec& s, const std::vector<double>& y,
                                   const std::vector<int>& observed) {
  const int d = s.DFULL;
  const int nz = static_cast<int>(y.size());
  const std::vector<double> g = testing::acov_by_psi(s, nz);
  std::vector<double> xi(nz + 1, 0.0);
  const std::array<double, 1> one{1.0};
  poly_divide(one, 0, s.diff_poly, d, nz, xi);
  std::vector<double> c(nz + 1, 0.0);
  for (int t = 1; t <= nz; ++t) {
    if (t <= d) {
      c[t] = y[t - 1];
      continue;
    }
    double v = 0.0;
    for (int k = 1; k <= d; ++k) v -= s.diff_poly[k] * c[t - k];
    c[t] = v;
  }
  const int n = static_cast<int>(observed.size());
  std::vector<double> L(n * n, 0.0), r(n);
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b <= a; ++b) {
      const int ta = observed[a], tb = observed[b];
      double cov = 0.0;
      for (int i = 0; i <= ta - d - 1; ++i) {
        for (int j = 0; j <= tb - d - 1; ++j)
          cov += xi[i] * xi[j] * g[std::abs((ta - i) - (tb - j))];
      }
      for (int k = 0; k < b; ++k) cov -= L[a * n + k] * L[b * n + k];
      L[a * n + b] = a == b ? std::sqrt(cov) : cov / L[b * n + b];
    }
  }
  DenseConditioned out;
  for (int a = 0; a < n; ++a) {
    double v = y[observed[a] - 1] - c[observed[a]];
    for (int k = 0; k < a; ++k) v -= L[a * n + k] * r[k];
    r[a] = v / L[a * n + a];
    out.ssq += r[a] * r[a];
    out.logdet += 2.0 * std::log(L[a * n + a]);
  }
  return out;
}

struct StepLog {
  std::vector<int> t;
  std::vector<StepKind> kind;
  std::vector<double> f;
  static void record(void* ctx, const SquareRootStep& s) {
    auto* log = static_cast<StepLog*>(ctx);
    log->t.push_back(s.t);
    log->kind.push_back(s.kind);
    log->f.push_back(s.f);
  }
};

// A missing value in the middle is passed over: one residual less, the likelihood of the
// observed values, and a larger innovation variance at the next observation.
TEST(SquareRootFilter, MissingObservationIsPassedOverExactly) {
  const std::vector<EqualityCase> cases = {
      {"airline", 12, 0, 1, 1, 0, 1, 1, {-0.4, -0.56}, false, false},
      {"(1,1,0)", 1, 1, 1, 0, 0, 0, 0, {-0.3}, false, false},
  };
  for (const EqualityCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> y = log_airline();
    y.resize(c.mq == 12 ? 144 : 60);
    const int missing_at = c.mq == 12 ? 70 : 30;
    ModelFixture m;
    m.set_model(c.mq, c.p, c.d, c.q, c.bp, c.bd, c.bq, c.x);
    std::vector<double> with_gap = y;
    with_gap[missing_at - 1] = MISSING_CODE;
    m.set_series(with_gap);
    use_kind(m, 1);
    build_polynomials(*m.arima, m.x());
    std::vector<int> observed;
    for (int t = m.arima->DFULL + 1; t <= static_cast<int>(y.size()); ++t) {
      if (t != missing_at) observed.push_back(t);
    }
    const DenseConditioned ref = dense_conditioned(*m.arima, y, observed);

    auto w = std::make_unique<SquareRootFilterWork>();
    StepLog log;
    w->request.observer = {&StepLog::record, &log};
    FilterOutput out;
    ASSERT_EQ(square_root_pass(m.model, m.x(), out, *w), FilterStatus::kOk);
    EXPECT_EQ(out.M, static_cast<int>(observed.size()));
    EXPECT_NEAR(out.SSQ, ref.ssq, 1e-8 * ref.ssq);
    EXPECT_NEAR(out.det.log_value(), ref.logdet, 1e-8 * std::max(1.0, std::fabs(ref.logdet)));

    const int i = missing_at - m.arima->DFULL - 1;  // index of the missing step in the log
    ASSERT_EQ(log.t[i], missing_at);
    EXPECT_EQ(log.kind[i], StepKind::kMissing);
    EXPECT_EQ(log.kind[i + 1], StepKind::kObserved);
    EXPECT_GT(log.f[i + 1], 1.05 * log.f[i - 1]);
    EXPECT_NEAR(log.f[i], w->path.mse[missing_at], 0.0);
  }
}

// Forecasts and their mean squared error factors in closed form: a random walk repeats the
// last value with MSE h; an AR(1) (1 + phi B) z = a decays as (-phi)^h with MSE
// sum_{k<h} phi^(2k); the airline forecast function repeats the seasonal pattern.
TEST(SquareRootFilter, ForecastStepsGiveTheClosedFormPredictions) {
  const std::vector<double> y = {1.0, 2.5, 1.7, 3.1, 2.2, 2.9, 4.0, 3.3, 3.8, 4.4, 5.0, 4.1};
  const int nz = static_cast<int>(y.size());
  {
    SCOPED_TRACE("random walk");
    ModelFixture m;
    m.set_model(1, 0, 1, 0, 0, 0, 0);
    m.set_series(y);
    use_kind(m, 1);
    auto w = std::make_unique<SquareRootFilterWork>();
    w->request.NPRED = 6;
    FilterOutput out;
    ASSERT_EQ(square_root_pass(m.model, m.x(), out, *w), FilterStatus::kOk);
    EXPECT_EQ(w->path.origin, nz);
    EXPECT_EQ(w->path.last, nz + 6);
    for (int h = 1; h <= 6; ++h) {
      EXPECT_NEAR(w->path.pred[nz + h], y.back(), 1e-12);
      EXPECT_NEAR(w->path.mse[nz + h], h, 1e-12);
    }
  }
  {
    SCOPED_TRACE("AR(1), three observations held back");
    const double phi = -0.7;
    ModelFixture m;
    m.set_model(1, 1, 0, 0, 0, 0, 0, {phi});
    m.set_series(y);
    use_kind(m, 1);
    auto w = std::make_unique<SquareRootFilterWork>();
    w->request.NPRED = 5;
    w->request.NBACK = 3;
    FilterOutput out;
    ASSERT_EQ(square_root_pass(m.model, m.x(), out, *w), FilterStatus::kOk);
    const int origin = nz - 3;
    EXPECT_EQ(out.M, origin);
    double mse = 0.0;
    for (int h = 1; h <= 5; ++h) {
      mse += std::pow(phi, 2 * (h - 1));
      EXPECT_NEAR(w->path.pred[origin + h], std::pow(-phi, h) * y[origin - 1], 1e-12);
      EXPECT_NEAR(w->path.mse[origin + h], mse, 1e-12);
    }
  }
  {
    SCOPED_TRACE("airline continuation of the forecast function");
    ModelFixture m;
    m.set_model(12, 0, 1, 1, 0, 1, 1, {-0.4, -0.56});
    m.set_series(log_airline());
    use_kind(m, 1);
    auto w = std::make_unique<SquareRootFilterWork>();
    w->request.NPRED = 24;
    FilterOutput out;
    ASSERT_EQ(square_root_pass(m.model, m.x(), out, *w), FilterStatus::kOk);
    // Beyond the MA memory the forecasts satisfy (1 - B)(1 - B^12) f = 0.
    const auto& p = w->path.pred;
    for (int t = 144 + 15; t <= 168; ++t) {
      EXPECT_NEAR(p[t] - p[t - 1] - p[t - 12] + p[t - 13], 0.0, 1e-12) << t;
    }
    // The final state continues the same forecast function.
    const auto& s = w->path.final_state;
    EXPECT_NEAR(s[1], p[168], 1e-12);
    EXPECT_NEAR(s[2], p[168] + p[157] - p[156], 1e-12);
  }
}

// Estimation through compute_filter with IFILT = 1 reaches the estimates of IFILT = 2.
TEST(SquareRootFilter, AirlineEstimatesAgreeWithTheDifferencedFilter) {
  double est[2][2] = {};
  for (const int kind : {2, 1}) {
    ModelFixture m;
    m.set_model(12, 0, 1, 1, 0, 1, 1, {-0.3, -0.5});
    m.set_series(log_airline());
    use_kind(m, kind);
    if (kind == 1) {
      FilterOutput probe;
      if (compute_filter(m.model, m.x(), probe) == FilterStatus::kNotAvailable) {
        GTEST_SKIP() << "compute_filter does not route filter kind 1 to this filter yet";
      }
    }
    ASSERT_EQ(estimate_model(m.model, m.x(), 1e-8, *m.fit, *m.est), EstimationStatus::Normal);
    est[kind - 1][0] = m.fit->x[1];
    est[kind - 1][1] = m.fit->x[2];
  }
  EXPECT_NEAR(est[0][0], est[1][0], 1e-7);
  EXPECT_NEAR(est[0][1], est[1][1], 1e-7);
  EXPECT_NEAR(est[0][0], -0.4018279001239, 1e-3);  // the reference estimates
  EXPECT_NEAR(est[0][1], -0.5569448380186, 1e-3);
}

TEST(SquareRootFilter, WhiteNoiseGivesTheDataAsResiduals) {
  ModelFixture m;
  m.set_model(1, 0, 0, 0, 0, 0, 0);
  m.set_series({0.5, -1.0, 2.0, 0.25});
  use_kind(m, 1);
  auto w = std::make_unique<SquareRootFilterWork>();
  FilterOutput out;
  ASSERT_EQ(square_root_pass(m.model, m.x(), out, *w), FilterStatus::kOk);
  EXPECT_EQ(out.M, 4);
  EXPECT_DOUBLE_EQ(out.std_res[3], 2.0);
  EXPECT_DOUBLE_EQ(out.factor, 1.0);
  EXPECT_DOUBLE_EQ(out.SSQ, 0.25 + 1.0 + 4.0 + 0.0625);
}

// A state dimension computed for the differenced series is too short for phi(B) delta(B).
TEST(SquareRootFilter, StateShorterThanTheOperatorIsRefused) {
  ModelFixture m;
  m.set_model(12, 2, 1, 0, 1, 1, 0, {-0.3, 0.1, 0.4});
  m.set_series(log_airline());
  auto w = std::make_unique<SquareRootFilterWork>();
  FilterOutput out;
  EXPECT_EQ(square_root_pass(m.model, m.x(), out, *w), FilterStatus::kTooLarge);
}

TEST(SquareRootFilter, InitialMissingStartIsTheMeanOfItsObservedNeighbours) {
  // 1-based: element 0 unused.
  const std::vector<double> y = {0.0, 1.0, MISSING_CODE, 4.0, MISSING_CODE, 8.0};
  EXPECT_DOUBLE_EQ(initial_missing_start(y, 5, 2), 2.5);
  EXPECT_DOUBLE_EQ(initial_missing_start(y, 5, 4), 6.0);
  const std::vector<double> leading = {0.0, MISSING_CODE, MISSING_CODE, 3.0};
  EXPECT_DOUBLE_EQ(initial_missing_start(leading, 3, 1), 3.0);
  EXPECT_DOUBLE_EQ(initial_missing_start(leading, 2, 1), 0.0);  // nothing observed
}

}  // namespace
}  // namespace virex
