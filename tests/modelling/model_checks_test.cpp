// The model checks: the replacement rules of the comparison with the default model and of
// the review on crafted statistics, the trailing-coefficient scan, the pruning with its root
// block and its choice of coefficient, the review's states and jumps, and the comparison of a
// fitted model whose only insignificant trailing coefficient is the seasonal MA term.
#include "modelling/model_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

#include "model/model_fixture.h"
#include "model/regression_columns.h"
#include "model/report_capture.h"
#include "modelling/outlier_search.h"
#include "modelling/pretests.h"

namespace virex {
namespace {

using testing::ReportCapture;

TEST(DefaultModelComparison, ReplacementRulesOnCraftedStatistics) {
  const ComparisonFactors compare{1.025, 1.0, false};
  struct Case {
    double p, s, p0, s0;
    bool replaced;
    const char* why;
  };
  const Case cases[] = {
      {0.50, 1.01, 0.70, 1.00, true, "both mildly autocorrelated, larger s"},
      {0.50, 0.99, 0.70, 1.00, false, "both mildly autocorrelated, smaller s"},
      {0.50, 1.01, 0.80, 1.00, false, "default autocorrelated beyond 0.75"},
      {0.72, 0.99, 0.70, 1.00, true, "more autocorrelated, 1.025 s > s0"},
      {0.72, 0.97, 0.70, 1.00, false, "more autocorrelated, 1.025 s < s0"},
      {0.60, 0.99, 0.70, 1.00, false, "less autocorrelated, smaller s"},
      {0.96, 1.01, 0.90, 1.00, true, "autocorrelated against a clean default, larger s"},
      {0.96, 0.99, 0.90, 1.00, false, "autocorrelated, smaller s"},
      {0.96, 1.01, 0.96, 1.00, false, "both autocorrelated"},
      {0.94, 1.01, 0.90, 1.00, false, "p below 0.95 and p0 above 0.75"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reference_preferred({c.p, c.s}, {c.p0, c.s0}, compare), c.replaced) << c.why;

  // The review's rules: FCT in the rule of two mild fits, F = FCT with the DUVAK file, and in
  // state 1 any autocorrelated model gives way to a clean saved one.
  const ComparisonFactors review{1.0126582278481011, 1.0126582278481011, true};
  EXPECT_TRUE(reference_preferred({0.96, 0.90}, {0.90, 1.00}, review));
  EXPECT_FALSE(reference_preferred({0.96, 0.90}, {0.90, 1.00}, ComparisonFactors{1.0126, 1.0, false}));
  EXPECT_TRUE(reference_preferred({0.96, 0.99}, {0.90, 1.00}, ComparisonFactors{1.0126, 1.0126, false}));
  EXPECT_FALSE(reference_preferred({0.96, 0.98}, {0.90, 1.00}, ComparisonFactors{1.0126, 1.0126, false}));
}

// The autocorrelation probability against R's closed form (tests/data/ljung_box_probability.R):
// the Ljung-Box statistic of order 24 of 120 monthly residuals, L - p degrees of freedom.
TEST(FitQuality, LjungBoxProbabilityAgreesWithR) {
  std::ifstream in(std::string(VIREX_SOURCE_DIR) + "/tests/data/ljung_box_probability.txt");
  std::string comment;
  std::getline(in, comment);
  double Q = 0, p2 = 0, p0 = 0;
  ASSERT_TRUE(in >> Q >> p2 >> p0);
  auto pass = std::make_unique<Pass>();
  pass->reset();
  pass->params = RunParameters{};
  pass->params.MQ = 12;
  pass->series.NZ = 133;
  auto fit = std::make_unique<ModelFit>();
  fit->M = 120;
  fit->se_res = 0.7;
  double prev = 0.0;
  for (int t = 1; t <= fit->M; ++t) {
    prev = 0.2 * prev + std::cos(0.7 * t * t);
    fit->residuals[t] = prev;
  }
  ArimaSpec& m = pass->arima;
  m.MQ = 12;
  m.P = m.BP = 0;
  m.Q = m.BQ = m.D = m.BD = 1;
  recompute_degrees(m, kFilterDifferenced);
  FitQuality q = fit_quality(*pass, *fit);
  EXPECT_NEAR(q.prob, p2, 1e-8);
  EXPECT_DOUBLE_EQ(q.se, 0.7);
  m.Q = m.BQ = 0;
  recompute_degrees(m, kFilterDifferenced);
  q = fit_quality(*pass, *fit);
  EXPECT_NEAR(q.prob, p0, 1e-8);
  // Fewer than two years of residuals: no statistic.
  fit->M = 23;
  EXPECT_EQ(fit_quality(*pass, *fit).prob, 0.0);
}

// The default model as the pretest leaves it for the comparison, on the logs of the airline
// passengers (the log/level pretest chooses them), against R's fit of the same model
// (tests/data/default_model_statistics.R): its residual standard error (R divides by n = 131,
// here by the 128 degrees of freedom) and the t values of theta_1 and THETA_1 (here from the
// Gauss-Newton information, which leaves out the curvature of the determinant: within 15 %).
TEST(DefaultModelComparison, StatisticsKeptFromThePretest) {
  std::ifstream in(std::string(VIREX_SOURCE_DIR) + "/tests/data/default_model_statistics.txt");
  std::string comment;
  std::getline(in, comment);
  double sigma = 0, t_theta = 0, t_btheta = 0;
  ASSERT_TRUE(in >> sigma >> t_theta >> t_btheta);
  auto pass = std::make_unique<Pass>();
  auto work = std::make_unique<ModellingWork>();
  Pass& p = *pass;
  p.reset();
  p.params = RunParameters{};
  p.params.MQ = 12;
  p.params.LAM = -1;
  p.params.IDIF = 3;
  const std::vector<double> y = testing::airline_passengers();
  SeriesRecord& s = p.series;
  s.NZ = s.as_read_nz = static_cast<int>(y.size());
  s.start_year = 1949;
  s.start_period = 1;
  s.frequency = 12;
  for (int t = 1; t <= s.NZ; ++t) s.values[t] = s.as_read[t] = y[t - 1];
  p.arima.MQ = 12;
  p.arima.LAM = -1;
  recompute_degrees(p.arima, kFilterDifferenced);
  build_differencing(p.arima);
  p.regression.n_mean = 1;
  p.regression.update_count();
  rebuild_mean_column(p.arima, s.NZ, p.regression);
  p.regression.NCONC = p.regression.NREG;
  SeriesData& d = work->data;
  d.NZ = s.NZ;
  for (int t = 1; t <= d.NZ; ++t) d.y[t] = s.values[t];
  d.NW = d.NZ - p.arima.DFULL;
  work->options = LikelihoodOptions{};
  ReportCapture report("default_statistics");
  const PretestOutcome out = pretest_calendar_and_log(p, *work, PretestCall::BeforeIdentification);
  ASSERT_EQ(p.params.LAM, 0);
  const DefaultModelStatistics& stats = out.default_model;
  ASSERT_TRUE(stats.present);
  EXPECT_NEAR(stats.quality.se, sigma * std::sqrt(131.0 / 128.0), 2e-4);
  EXPECT_NEAR(stats.t_theta, t_theta, 0.15 * std::fabs(t_theta));
  EXPECT_NEAR(stats.t_btheta, t_btheta, 0.15 * std::fabs(t_btheta));
  EXPECT_GT(stats.quality.prob, 0.0);
  EXPECT_LT(stats.quality.prob, 1.0);
}

TEST(DefaultModelComparison, NearCancellationModels) {
  ArimaSpec m;
  m.MQ = 12;
  std::vector<double> x(8, 0.0);
  auto orders = [&](int p, int d, int q, int bp, int bd, int bq) {
    m.P = p, m.D = d, m.Q = q, m.BP = bp, m.BD = bd, m.BQ = bq;
  };
  orders(1, 0, 1, 0, 1, 1);
  x[1] = -0.82;
  EXPECT_TRUE(near_cancellation(m, x));
  x[1] = -0.81;
  EXPECT_FALSE(near_cancellation(m, x));
  orders(1, 0, 2, 0, 1, 1);
  x[1] = -0.9;
  EXPECT_FALSE(near_cancellation(m, x));
  orders(0, 1, 1, 1, 0, 0);
  x[1] = -0.65;
  EXPECT_TRUE(near_cancellation(m, x));
  x[1] = -0.6;
  EXPECT_FALSE(near_cancellation(m, x));
  orders(0, 1, 1, 1, 1, 1);
  x[1] = -0.9;
  EXPECT_FALSE(near_cancellation(m, x));
}

ArimaSpec orders(int p, int q, int bp, int bq, int mq = 12) {
  ArimaSpec m;
  m.MQ = mq;
  m.P = p, m.Q = q, m.BP = bp, m.BQ = bq;
  m.D = m.BD = 1;
  recompute_degrees(m, kFilterDifferenced);
  return m;
}

TEST(DefaultModelComparison, TrailingCoefficientScan) {
  // (2,1,2)(1,1,1): t of AR1 AR2 | BAR1 | MA1 MA2 | BMA1 at positions 1..6.
  const ArimaSpec m = orders(2, 2, 1, 1);
  const std::vector<double> all_big{0, 3, 3, 3, 3, 3, 3};
  EXPECT_EQ(trailing_insignificant(m, all_big), (std::array<int, 4>{0, 0, 0, 0}));
  const std::vector<double> seasonal_ma{0, 3, 3, 3, 3, 3, 1.79};
  EXPECT_EQ(trailing_insignificant(m, seasonal_ma), (std::array<int, 4>{0, 0, 0, 1}));
  // Trailing runs: both AR terms, the second MA only (the first is significant), a 1.8 stays.
  const std::vector<double> runs{0, 0.5, -1.0, 1.8, 2.5, -0.2, 3};
  EXPECT_EQ(trailing_insignificant(m, runs), (std::array<int, 4>{2, 0, 1, 0}));
  // An insignificant first coefficient behind a significant last one is not trailing.
  const std::vector<double> inner{0, 0.1, 2.0, 3, 3, 3, 3};
  EXPECT_EQ(trailing_insignificant(m, inner), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(Pruning, ChoiceFlagsAndRemoval) {
  // (1,1,1)(0,1,1) with the regression coefficient 7 behind the ARMA part.
  struct Case {
    std::vector<double> x, t;
    int NZ;
    int result;
    int P, Q, BQ;
    const char* why;
  };
  const Case cases[] = {
      {{0, -0.1, -0.3, -0.5, 7}, {0, 0.5, 4, 5, 9}, 120, 1, 0, 1, 1, "AR alone"},
      {{0, -0.1, -0.3, -0.05, 7}, {0, 0.5, 4, 0.8, 9}, 120, 2, 0, 1, 1,
       "AR chosen first, the seasonal MA keeps its flag"},
      {{0, -0.1, -0.3, -0.05, 7}, {0, 0.8, 4, 0.5, 9}, 120, 1, 1, 1, 0,
       "the seasonal MA chosen clears the AR flag"},
      {{0, -0.12, -0.3, -0.5, 7}, {0, 0.5, 4, 5, 9}, 151, 0, 1, 1, 1,
       "|value| 0.12 above e = 0.1 of a long series"},
      {{0, -0.12, -0.3, -0.5, 7}, {0, 0.5, 4, 5, 9}, 150, 1, 0, 1, 1, "e = 0.15 up to 150"},
      {{0, -0.1, -0.3, -0.5, 7}, {0, 1.0, 4, 5, 9}, 120, 0, 1, 1, 1, "|t| = TSIG is kept"},
      {{0, -0.1, -0.3, -0.96, 7}, {0, 0.5, 4, 5, 9}, 120, 0, 1, 1, 1,
       "an inverse root of modulus 0.96 blocks all pruning"},
      {{0, -0.1, -0.3, -0.95, 7}, {0, 0.5, 4, 5, 9}, 120, 1, 0, 1, 1, "0.95 does not block"},
  };
  for (const Case& c : cases) {
    ArimaSpec m = orders(1, 1, 0, 1);
    std::vector<double> x = c.x;
    const int result = prune_insignificant_arma(m, x, c.t, 4, c.NZ, 1.0);
    EXPECT_EQ(result, c.result) << c.why;
    EXPECT_EQ(m.P, c.P) << c.why;
    EXPECT_EQ(m.Q, c.Q) << c.why;
    EXPECT_EQ(m.BQ, c.BQ) << c.why;
    if (result > 0) {
      EXPECT_EQ(m.N, 2) << c.why;
      EXPECT_DOUBLE_EQ(x[3], 7.0) << c.why;  // the regression coefficient moved up
    }
  }
  // A complex pair of modulus 0.96 in a regular AR(2) block: 1 - 0.96 sqrt(2) B + 0.9216 B^2.
  ArimaSpec m = orders(2, 1, 0, 1);
  std::vector<double> x{0, -0.96 * std::sqrt(2.0), 0.9216, -0.5, -0.05};
  EXPECT_EQ(prune_insignificant_arma(m, x, std::vector<double>{0, 5, 5, 5, 0.1}, 4, 100, 1.0), 0);
  // A single ARMA parameter is never pruned.
  ArimaSpec one = orders(0, 1, 0, 0);
  std::vector<double> y{0, -0.05};
  EXPECT_EQ(prune_insignificant_arma(one, y, std::vector<double>{0, 0.1}, 1, 100, 1.0), 0);
}

TEST(Review, StatesAndJumps) {
  ReviewedModel saved;
  ReviewInput in;
  in.VA = 3.5;
  in.PC = 0.12;
  in.PCR = 0.95;
  in.saved = &saved;
  in.IDIF = 3;

  // State 0 always goes back once unless IFAL = 1.
  in.current = {0.30, 1.0};
  ReviewDecision d = review_decision(in);
  EXPECT_EQ(d.result, ReviewResult::Differencing);
  EXPECT_EQ(d.state, 1);
  EXPECT_DOUBLE_EQ(d.VA, 3.5);
  EXPECT_FALSE(d.va_changed);
  in.IFAL = 1;
  d = review_decision(in);
  EXPECT_EQ(d.result, ReviewResult::Accept);
  EXPECT_EQ(d.state, 0);
  in.current = {0.97, 1.0};
  EXPECT_EQ(review_decision(in).result, ReviewResult::Differencing);  // autocorrelation remains
  in.IFAL = 0;

  // State 1: PCR 0.975; autocorrelation lowers VA to 3.08 and goes back to the ARMA search
  // with IDIF = 2; none accepts.
  in.state = 1;
  in.IDIF = 2;
  in.current = {0.97, 1.0};
  d = review_decision(in);
  EXPECT_DOUBLE_EQ(d.PCR, 0.975);
  EXPECT_EQ(d.result, ReviewResult::Accept);
  in.current = {0.98, 1.0};
  d = review_decision(in);
  EXPECT_EQ(d.result, ReviewResult::ArmaSearch);
  EXPECT_EQ(d.state, 2);
  EXPECT_NEAR(d.VA, 3.08, 1e-12);
  EXPECT_TRUE(d.va_changed);
  in.VA = 3.0;  // 3.0 - 0.36 is below 2.8
  EXPECT_DOUBLE_EQ(review_decision(in).VA, 2.8);
  in.VA = 2.8;
  EXPECT_FALSE(review_decision(in).va_changed);

  // State 2: PCR + 0.015; the third review ends in the fallback model, VA unchanged.
  in.state = 2;
  in.VA = 3.08;
  in.current = {0.99, 1.0};
  d = review_decision(in);
  EXPECT_EQ(d.result, ReviewResult::Fallback);
  EXPECT_EQ(d.state, 3);
  EXPECT_DOUBLE_EQ(d.VA, 3.08);
  EXPECT_DOUBLE_EQ(d.PCR, 0.965);

  // Revert in state 1: a differing model with enough outliers that is autocorrelated against
  // a clean saved one; the saved model's probability then decides (0.5: accepted).
  in.state = 1;
  saved.present = true;
  saved.quality = {0.5, 1.1};
  in.differs = true;
  in.enough_outliers = true;
  in.current = {0.96, 1.0};
  d = review_decision(in);
  EXPECT_TRUE(d.revert);
  EXPECT_EQ(d.result, ReviewResult::Accept);
  in.enough_outliers = false;
  d = review_decision(in);
  EXPECT_FALSE(d.revert);
  in.enough_outliers = true;
  in.differs = false;
  EXPECT_FALSE(review_decision(in).revert);
  // A near-cancelling model gives way even when no rule of the statistics holds.
  in.differs = true;
  in.current = {0.2, 1.0};
  in.cancels = true;
  EXPECT_TRUE(review_decision(in).revert);
}

// The saved model comes back a second time in one state when what changed it after the first
// revert changes it again: the review would restore it for ever, so it is kept as final. A
// revert on its way to the identification raises the state, and a review without a revert
// accepts as before, however often the saved model came back.
TEST(Review, SecondRevertInOneStateKeepsTheSavedModel) {
  ReviewedModel saved;
  saved.present = true;
  saved.quality = {0.5, 1.1};
  ReviewInput in;
  in.PCR = 0.95;
  in.saved = &saved;
  in.differs = true;
  in.enough_outliers = true;
  in.current = {0.96, 1.2};  // autocorrelated, with a larger standard error
  for (const int state : {1, 2}) {
    SCOPED_TRACE(state);
    in.state = state;
    saved.restored = 0;
    ReviewDecision d = review_decision(in);
    EXPECT_TRUE(d.revert);
    EXPECT_EQ(d.result, ReviewResult::Accept);
    saved.restored = 1;
    d = review_decision(in);
    EXPECT_TRUE(d.revert);
    EXPECT_EQ(d.result, ReviewResult::SavedModelKept);
    EXPECT_EQ(d.state, state);
  }
  // A near-cancelling model gives way to a saved model whose own residuals are autocorrelated
  // (state 1): back to the identification with the saved model.
  in.state = 1;
  saved.quality = {0.99, 0.9};
  in.cancels = true;
  EXPECT_TRUE(review_decision(in).revert);
  EXPECT_EQ(review_decision(in).result, ReviewResult::Differencing);
  // No revert: the model in hand is the saved one.
  in.cancels = false;
  saved.quality = {0.5, 1.1};
  in.differs = false;
  in.current = {0.5, 1.1};
  EXPECT_FALSE(review_decision(in).revert);
  EXPECT_EQ(review_decision(in).result, ReviewResult::Accept);
}

// A pass with a stationary AR(1) series of 144 monthly values and the identified model
// (1,0,0)(0,0,1) with a mean.
struct ComparisonSetup {
  std::unique_ptr<Pass> pass = std::make_unique<Pass>();
  std::unique_ptr<ModellingWork> work = std::make_unique<ModellingWork>();
  ComparisonSetup() {
    Pass& p = *pass;
    p.reset();
    p.params = RunParameters{};
    p.params.MQ = 12;
    SeriesRecord& s = p.series;
    s.NZ = s.as_read_nz = 144;
    s.start_year = 1990;
    s.start_period = 1;
    s.frequency = 12;
    unsigned seed = 5;
    auto uniform = [&] {
      seed = seed * 1664525u + 1013904223u;
      return (static_cast<double>(seed >> 8) + 0.5) / 16777216.0;
    };
    double prev = 0.0;
    for (int t = 1; t <= s.NZ; ++t) {
      const double e =
          std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
      prev = 0.6 * prev + e;
      s.values[t] = s.as_read[t] = 10.0 + prev;
    }
    ArimaSpec& m = p.arima;
    m.MQ = 12;
    m.P = 1, m.D = 0, m.Q = 0, m.BP = 0, m.BD = 0, m.BQ = 1;
    recompute_degrees(m, kFilterDifferenced);
    build_differencing(m);
    p.regression.n_mean = 1;
    p.regression.update_count();
    rebuild_mean_column(m, s.NZ, p.regression);
    p.regression.NCONC = p.regression.NREG;
    SeriesData& d = work->data;
    d.NZ = s.NZ;
    for (int t = 1; t <= d.NZ; ++t) d.y[t] = s.values[t];
    d.NW = d.NZ - m.DFULL;
    work->options = LikelihoodOptions{};
  }
};

TEST(DefaultModelComparison, InsignificantSeasonalMaIsDroppedBeforeTheComparison) {
  DefaultModelStatistics d;
  d.present = true;
  d.t_theta = 5.0;
  d.t_btheta = 8.0;
  d.quality = {0.5, 100.0};  // a default model far worse: the identified model stays
  {
    ComparisonSetup setup;
    ReportCapture report("compare_kept");
    EXPECT_EQ(compare_with_default_model(*setup.pass, *setup.work, d), DefaultComparison::Kept);
    const std::string text = report.text();
    const ArimaSpec& m = setup.pass->arima;
    EXPECT_EQ(m.P, 1);
    EXPECT_EQ(m.BQ, 0);
    EXPECT_EQ(m.N, 1);
    EXPECT_NE(text.find(" MODEL CHANGED TO: "), std::string::npos) << text;
    EXPECT_EQ(text.find("DEFAULT"), std::string::npos) << text;
  }
  {
    // A default model with a smaller standard error and clean residuals replaces it; the
    // pretest's significant mean is already in the model.
    d.quality = {0.1, 0.01};
    d.t_mean = 3.0;
    ComparisonSetup setup;
    ReportCapture report("compare_replaced");
    EXPECT_EQ(compare_with_default_model(*setup.pass, *setup.work, d),
              DefaultComparison::Replaced);
    const std::string text = report.text();
    EXPECT_TRUE(is_default_model(setup.pass->arima));
    EXPECT_NE(text.find(" MODEL CHANGED TO DEFAULT: "), std::string::npos) << text;
    EXPECT_EQ(setup.pass->regression.n_mean, 1);
  }
  {
    // Default MA terms that were not significant: nothing to compare.
    d.t_theta = 1.0;
    d.t_btheta = -1.5;
    ComparisonSetup setup;
    EXPECT_EQ(compare_with_default_model(*setup.pass, *setup.work, d),
              DefaultComparison::NotNeeded);
    EXPECT_EQ(setup.pass->arima.BQ, 1);
  }
}

// The third review of a model whose residuals stay autocorrelated: the fallback orders
// (3,d,1)(0,bd,1) with the outliers of the model saved at the previous review, their columns
// rebuilt; the model in hand becomes the saved one.
TEST(Review, ThirdReviewTakesTheFallbackModelWithTheSavedOutliers) {
  ComparisonSetup setup;
  Pass& pass = *setup.pass;
  ArimaSpec& m = pass.arima;
  m.P = 0, m.D = 1, m.Q = 1, m.BP = 1, m.BD = 1, m.BQ = 0;
  recompute_degrees(m, kFilterDifferenced);
  build_differencing(m);
  const int rows = pass.series.NZ;
  RegressionSet& reg = pass.regression;
  ASSERT_EQ(add_outlier(pass.outliers, reg, m, rows, 50, OutlierType::AO, 0.0, 0),
            OutlierAddition::Added);
  ASSERT_EQ(add_outlier(pass.outliers, reg, m, rows, 80, OutlierType::LS, 0.0, 0),
            OutlierAddition::Added);
  ReviewedModel saved;
  saved.present = true;
  saved.P = 0, saved.D = 1, saved.Q = 1, saved.BP = 0, saved.BD = 1, saved.BQ = 1;
  saved.IMEAN = 1;
  saved.quality = {0.99, 1.0};
  saved.outliers.append(50, OutlierType::AO);
  saved.restored = 1;
  // Residuals of an AR(1) with coefficient 0.9: strongly autocorrelated.
  ModelFit& fit = setup.work->fit;
  fit.M = 120;
  double e = 0.0;
  for (int t = 1; t <= fit.M; ++t) {
    e = 0.9 * e + std::sin(1.7 * t);
    fit.residuals[t] = e;
  }
  fit.se_res = 1.0;
  int state = 2;
  bool reverted = true;
  EXPECT_EQ(review_model_adequacy(pass, *setup.work, saved, state, reverted),
            ReviewResult::Fallback);
  EXPECT_FALSE(reverted);
  EXPECT_EQ(state, 3);
  EXPECT_EQ(m.P, 3);
  EXPECT_EQ(m.Q, 1);
  EXPECT_EQ(m.BP, 0);
  EXPECT_EQ(m.BQ, 1);
  EXPECT_EQ(m.D, 1);
  EXPECT_EQ(m.BD, 1);
  ASSERT_EQ(pass.outliers.count, 1);
  EXPECT_EQ(pass.outliers.position[1], 50);
  EXPECT_EQ(reg.n_outlier, 1);
  const int col = reg.first_outlier_column();
  EXPECT_DOUBLE_EQ(reg.at(50, col), 1.0);
  EXPECT_DOUBLE_EQ(reg.at(81, col), 0.0);
  // The model in hand, with both outliers, is the saved model of the next review, not yet
  // brought back.
  EXPECT_EQ(saved.restored, 0);
  EXPECT_EQ(saved.outliers.count, 2);
  EXPECT_EQ(saved.BP, 1);
  EXPECT_GT(saved.quality.prob, 0.99);
}

// A revert in state 1: the model in hand (1,0,0)(0,0,1) with autocorrelated residuals and as
// many outliers as the saved airline model, whose residuals were clean, gives way to it: the
// saved orders, mean, parameters and outliers (their columns built again) come back with the
// lines of the change, and the review accepts the saved model.
TEST(Review, RevertRestoresTheSavedModelAndItsOutliers) {
  ComparisonSetup setup;
  Pass& pass = *setup.pass;
  ArimaSpec& m = pass.arima;
  RegressionSet& reg = pass.regression;
  ASSERT_EQ(add_outlier(pass.outliers, reg, m, pass.series.NZ, 70, OutlierType::TC, 0.0, 0),
            OutlierAddition::Added);
  ReviewedModel saved;
  saved.present = true;
  saved.P = 0, saved.D = 1, saved.Q = 1, saved.BP = 0, saved.BD = 1, saved.BQ = 1;
  saved.IMEAN = 1;
  saved.quality = {0.5, 1.0};
  saved.x[1] = -0.4;
  saved.x[2] = -0.6;
  saved.outliers.append(30, OutlierType::LS);
  ModelFit& fit = setup.work->fit;
  fit.M = 120;
  double e = 0.0;
  for (int t = 1; t <= fit.M; ++t) {
    e = 0.9 * e + std::sin(1.7 * t);
    fit.residuals[t] = e;
  }
  fit.se_res = 1.0;
  int state = 1;
  bool reverted = false;
  ReportCapture report("review_revert");
  EXPECT_EQ(review_model_adequacy(pass, *setup.work, saved, state, reverted),
            ReviewResult::Accept);
  const std::string text = report.text();
  EXPECT_TRUE(reverted);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(m.P, 0);
  EXPECT_EQ(m.D, 1);
  EXPECT_EQ(m.BQ, 1);
  EXPECT_EQ(m.BD, 1);
  EXPECT_DOUBLE_EQ(m.x[2], -0.6);
  EXPECT_EQ(reg.n_mean, 1);
  ASSERT_EQ(pass.outliers.count, 1);
  EXPECT_EQ(pass.outliers.position[1], 30);
  EXPECT_EQ(pass.outliers.type[1], OutlierType::LS);
  const int col = reg.first_outlier_column();
  EXPECT_DOUBLE_EQ(reg.at(29, col), 0.0);
  EXPECT_DOUBLE_EQ(reg.at(30, col), 1.0);
  EXPECT_DOUBLE_EQ(reg.at(100, col), 1.0);
  EXPECT_NE(text.find("PROB. > LJUNG-BOX STATISTIC: "), std::string::npos) << text;
  EXPECT_NE(text.find(" MODEL CHANGED TO: "), std::string::npos) << text;
  EXPECT_NE(text.find("WITH MEAN"), std::string::npos) << text;
  EXPECT_DOUBLE_EQ(pass.params.PCR, 0.975);
  EXPECT_EQ(text.find(" MODEL REVIEW STOPPED: "), std::string::npos) << text;
  EXPECT_EQ(saved.restored, 1);

  // The restored model changed again (its seasonal MA pruned, as the estimation after the
  // revert may do) with the same autocorrelated residuals: the saved model comes back a second
  // time in state 1 and is kept, with the two lines of the stop.
  m.BQ = 0;
  recompute_degrees(m, kFilterDifferenced);
  ReportCapture second("review_second_revert");
  EXPECT_EQ(review_model_adequacy(pass, *setup.work, saved, state, reverted),
            ReviewResult::SavedModelKept);
  const std::string stop = second.text();
  EXPECT_TRUE(reverted);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(m.BQ, 1);
  EXPECT_EQ(saved.restored, 2);
  EXPECT_NE(stop.find("\n MODEL REVIEW STOPPED: \n SAVED MODEL KEPT.\n"), std::string::npos)
      << stop;
}

}  // namespace
}  // namespace virex
