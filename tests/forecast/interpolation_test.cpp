// Fixed-point interpolation of missing observations against R's KalmanSmooth on the airline
// series with three missing values (at R's estimates; tests/data/air_miss_skip_smooth.R), against the additive-outlier treatment
// of the same values (generalised least squares on impulse columns gives the same conditional
// expectation and variance, also with a concentrated regressor), and the identifiability check
// on a quarterly series whose first quarters are never observed. Fixed-lag smoothing against
// dense Gaussian conditioning on the observations up to t + lag.
#include "forecast/interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "data/air_miss_reference.h"
#include "model/model_fixture.h"
#include "model/regression_columns.h"
#include "model/report_capture.h"

namespace virex {
namespace {

using testing::ModelFixture;

struct Harness {
  ModelFixture m;
  std::unique_ptr<SquareRootFilterWork> sw = std::make_unique<SquareRootFilterWork>();
  std::unique_ptr<FixedPointWork> fixed = std::make_unique<FixedPointWork>();
  std::unique_ptr<InterpolationResult> result = std::make_unique<InterpolationResult>();
};

std::vector<double> log_airline() {
  auto y = testing::airline_passengers();
  for (double& v : y) v = std::log(v);
  return y;
}

// Airline model at R's estimates on the log series with the reference positions missing.
void airline_with_gaps(ModelFixture& m, const std::vector<int>& gaps, int kind) {
  const auto ref = testing::air_miss_reference();
  m.set_model(12, 0, 1, 1, 0, 1, 1, {ref.at("ma1")[0], ref.at("sma1")[0]});
  std::vector<double> y = log_airline();
  for (int t : gaps) y[t - 1] = MISSING_CODE;
  m.set_series(y);
  m.data->missing.count = static_cast<int>(gaps.size());
  for (size_t k = 0; k < gaps.size(); ++k) m.data->missing.position[k + 1] = gaps[k];
  recompute_degrees(*m.arima, kind);
  build_differencing(*m.arima);
  m.options->IFILT = kind;
}

// A level-shift column from row `from` on (concentrated), placed first.
void add_level_shift(ModelFixture& m, int from) {
  RegressionSet& reg = *m.reg;
  reg.n_user = 1;
  reg.update_count();
  for (int t = 1; t <= kRegRows; ++t) reg.at(t, 1) = t >= from ? 1.0 : 0.0;
}

TEST(Interpolation, SkippingApproachReproducesTheKalmanSmoother) {
  const auto ref = testing::air_miss_reference();
  const std::vector<int> gaps = {30, 75, 110};
  for (int kind : {1, 3}) {
    SCOPED_TRACE(kind);
    Harness h;
    airline_with_gaps(h.m, gaps, kind);
    const double sigma2 = ref.at("sigma2")[0];
    ASSERT_EQ(interpolate_missing(h.m.model, h.m.x(), sigma2, *h.sw, *h.fixed, *h.result),
              FilterStatus::kOk);
    ASSERT_EQ(h.result->count, 3);
    for (int k = 1; k <= 3; ++k) {
      const InterpolatedObservation& o = h.result->obs[k];
      EXPECT_EQ(o.t, gaps[k - 1]);
      EXPECT_EQ(o.initial, 0);
      EXPECT_NEAR(o.value, ref.at("smooth_model_scale")[k - 1], 1e-6);
      EXPECT_NEAR(o.mse, ref.at("smooth_mse_over_sigma2")[k - 1], 1e-7);
      EXPECT_NEAR(o.se, ref.at("smooth_se")[k - 1], 1e-8);
      // The reference file's smoother started from the end-of-sample state of the fit.
      EXPECT_NEAR(o.value, ref.at("interp_model_scale")[k - 1], 2.5e-3);
      EXPECT_NEAR(o.se, ref.at("interp_se")[k - 1], 0.02 * ref.at("interp_se")[k - 1]);
    }
    // The switches of the filter are cleared again.
    EXPECT_EQ(h.sw->request.INTERP, 0);
    EXPECT_EQ(h.sw->request.observer.on_step, nullptr);

    InterpolatedSeries series;
    interpolated_series_skipping(std::span<const double>(h.m.data->y.data(), 145), 144, 0,
                                 *h.result, series);
    ASSERT_EQ(series.present, 1);
    EXPECT_NEAR(series.original[75], std::exp(ref.at("smooth_model_scale")[1]), 1e-3);
    EXPECT_DOUBLE_EQ(series.model_scale[74], h.m.data->y[74]);
    EXPECT_NEAR(series.original[1], 112.0, 1e-9);
  }
}

// With missing values as additive outliers the interpolation is y(t) minus the impulse
// coefficient, the conditional expectation given the observed values; with a concentrated
// level shift in both models the skipping approach must give the same value and the same
// standard error (the impulse coefficient's, which includes the uncertainty of the shift).
TEST(Interpolation, SkippingAndAdditiveOutlierTreatmentsAgree) {
  const auto ref = testing::air_miss_reference();
  const double sigma2 = ref.at("sigma2")[0];
  const std::vector<int> gaps = {30, 75, 110};
  for (bool with_shift : {false, true}) {
    SCOPED_TRACE(with_shift ? "with a level shift" : "no regressor");
    // Additive outliers: provisional values, one impulse column each, kind 2.
    Harness ao;
    airline_with_gaps(ao.m, gaps, 2);
    RegressionSet& reg = *ao.m.reg;
    if (with_shift) add_level_shift(ao.m, 61);
    const std::span<const double> y(ao.m.data->y.data(), 145);
    std::vector<double> filled(145);
    for (int k = 0; k < 3; ++k) filled[k] = initial_missing_start(y, 144, gaps[k]);
    for (int k = 0; k < 3; ++k) ao.m.data->y[gaps[k]] = filled[k];
    reg.n_missing = 3;
    reg.update_count();
    const int first = reg.first_missing_column();
    for (int k = 0; k < 3; ++k) reg.at(gaps[k], first + k) = 1.0;
    reg.NCONC = reg.NREG;
    ao.m.data->missing.as_outliers = 1;
    FilterOutput out;
    ASSERT_EQ(compute_filter(ao.m.model, ao.m.x(), out), FilterStatus::kOk);
    SquareMatrix cov{};
    ASSERT_EQ(regression_standard_errors(ao.m.work->qr, reg.NCONC, sigma2, reg, view(cov)), 0);
    InterpolatedSeries series;
    interpolated_series_outliers(std::span<const double>(ao.m.data->y.data(), 145), 144, 0, reg,
                                 series);
    ASSERT_EQ(series.present, 1);
    EXPECT_DOUBLE_EQ(series.model_scale[31], ao.m.data->y[31]);

    // Skipping approach on the same model.
    Harness sk;
    airline_with_gaps(sk.m, gaps, 1);
    if (with_shift) {
      add_level_shift(sk.m, 61);
      sk.m.reg->NCONC = 1;
    }
    ASSERT_EQ(interpolate_missing(sk.m.model, sk.m.x(), sigma2, *sk.sw, *sk.fixed, *sk.result),
              FilterStatus::kOk);
    ASSERT_EQ(sk.result->count, 3);
    for (int k = 0; k < 3; ++k) {
      const int t = gaps[k];
      const InterpolatedObservation& o = sk.result->obs[k + 1];
      EXPECT_NEAR(o.value, series.model_scale[t], 1e-8) << t;
      EXPECT_NEAR(series.original[t], std::exp(series.model_scale[t]), 1e-12);
      EXPECT_NEAR(o.se, reg.se[first + k], 1e-8) << t;
      if (!with_shift) {
        EXPECT_NEAR(o.value, ref.at("smooth_model_scale")[k], 1e-6);
      }
    }
    if (with_shift) {
      // The shift's uncertainty enlarges the standard error beyond sigma2 * mse.
      EXPECT_GT(sk.result->obs[2].se, std::sqrt(sigma2 * sk.result->obs[2].mse) * (1 + 1e-6));
    }
  }
}

// Quarterly (0,0,1)(0,1,0)4 whose first quarters are all missing: the level of that quarter
// (its initial value, an impulse column) is not determined by the data, so no first quarter
// can be interpolated or predicted. With one first quarter observed everything is determined.
TEST(Interpolation, IdentifiabilityCheckReportsPositionsDependingOnFreeParameters) {
  for (bool one_observed : {false, true}) {
    SCOPED_TRACE(one_observed ? "one first quarter observed" : "no first quarter observed");
    Harness h;
    ModelFixture& m = h.m;
    m.set_model(4, 0, 0, 1, 0, 1, 0, {0.3});
    std::vector<double> y(40);
    testing::Normals g(3);
    for (int t = 1; t <= 40; ++t) y[t - 1] = 10.0 + 2.0 * ((t - 1) % 4) + 0.3 * g.next();
    std::vector<int> gaps;
    for (int t = 1; t <= 40; t += 4) {
      if (one_observed && t == 21) continue;
      gaps.push_back(t);
      y[t - 1] = MISSING_CODE;
    }
    m.set_series(y);
    MissingObservations& miss = m.data->missing;
    miss.count = static_cast<int>(gaps.size());
    for (size_t k = 0; k < gaps.size(); ++k) miss.position[k + 1] = gaps[k];
    recompute_degrees(*m.arima, 1);
    build_differencing(*m.arima);
    m.options->IFILT = 1;
    // The initial missing observation at position 1 is a concentrated impulse column.
    RegressionSet& reg = *m.reg;
    reg.n_missing = 1;
    reg.update_count();
    reg.at(1, reg.first_missing_column()) = 1.0;
    reg.NCONC = 1;

    testing::ReportCapture report(one_observed ? "ident_ok" : "ident_free");
    ASSERT_EQ(interpolate_missing(m.model, m.x(), 0.09, *h.sw, *h.fixed, *h.result),
              FilterStatus::kOk);
    const std::string text = report.text();
    if (one_observed) {
      EXPECT_EQ(h.result->unidentified, 0);
      EXPECT_EQ(text.find("OBSERVATION NUMBER"), std::string::npos);
      ASSERT_EQ(h.result->count, static_cast<int>(gaps.size()));
      EXPECT_EQ(h.result->obs[1].initial, 1);
      EXPECT_EQ(h.result->obs[1].t, 1);
      EXPECT_GT(h.result->obs[1].se, 0.0);
      // Position 25 follows the observed 21 within the season: close to the level 10.
      EXPECT_NEAR(h.result->obs[7].value, 10.0, 1.5);
      continue;
    }
    // Every first quarter after the start: 5, 9, ..., 37.
    EXPECT_EQ(h.result->unidentified, 9);
    EXPECT_EQ(h.result->count, 0);
    // List-directed records: a leading blank before each text.
    const std::string block = "  OBSERVATION NUMBER  5\n  CANNOT BE INTERPOLATED \n"
                              "  WITHOUT DEPENDENCE ON  \n  THE FREE PARAMETER(S)  \n";
    EXPECT_NE(text.find(block), std::string::npos) << text;
    EXPECT_EQ(text.find("  OBSERVATION NUMBER  6\n"), std::string::npos);
    EXPECT_NE(text.find("  OBSERVATION NUMBER  37\n"), std::string::npos);

    // Beyond the sample the first quarter 41 cannot be predicted; 42 can.
    h.sw->request.NPRED = 4;
    FilterOutput out;
    ASSERT_EQ(square_root_pass(m.model, m.x(), out, *h.sw), FilterStatus::kOk);
    h.sw->request.NPRED = 0;
    testing::ReportCapture report2("ident_pred");
    EXPECT_EQ(check_identifiability(m.model, *h.sw), 10);
    const std::string text2 = report2.text();
    EXPECT_NE(text2.find("  OBSERVATION NUMBER  41\n  CANNOT BE PREDICTED \n"),
              std::string::npos)
        << text2;
    EXPECT_EQ(text2.find("  OBSERVATION NUMBER  42\n"), std::string::npos);
  }
}

// Stationary ARMA(1,1) with gaps (some adjacent): the fixed-lag estimate of every position
// against E[y(t) | observed y(s), s <= t + lag] and its conditional variance from the dense
// covariance matrix of the observations. Lag 0 is the one-step prediction of the pass; a lag
// beyond the end of the sample is the full fixed-point interpolation. The enlarged state of
// filter kind 3 must give the same values.
TEST(Interpolation, FixedLagSmoothingIsConditioningOnTheObservationsUpToTheLag) {
  const int nz = 60;
  const double sigma2 = 0.8;
  const std::vector<int> gaps = {10, 11, 25, 40, 41, 42, 55};
  std::vector<double> y(nz);
  testing::Normals g(11);
  double prev_a = 0.0, prev_y = 0.0;
  for (int t = 0; t < nz; ++t) {
    const double a = std::sqrt(sigma2) * g.next();
    prev_y = 0.6 * prev_y + a - 0.3 * prev_a;
    prev_a = a;
    y[t] = prev_y;
  }
  for (int t : gaps) y[t - 1] = MISSING_CODE;
  struct Case {
    int lag;
    int kind;
  };
  for (const Case c : {Case{0, 1}, Case{3, 1}, Case{3, 3}, Case{7, 1}, Case{7, 3}, Case{100, 1}}) {
    SCOPED_TRACE("lag " + std::to_string(c.lag) + " kind " + std::to_string(c.kind));
    Harness h;
    ModelFixture& m = h.m;
    m.set_model(4, 1, 0, 1, 0, 0, 0, {0.6, 0.3});
    m.set_series(y);
    m.data->missing.count = static_cast<int>(gaps.size());
    for (size_t k = 0; k < gaps.size(); ++k) m.data->missing.position[k + 1] = gaps[k];
    m.arima->NLAG = c.kind == 3 ? c.lag : 0;
    recompute_degrees(*m.arima, c.kind);
    build_differencing(*m.arima);
    m.options->IFILT = c.kind;

    ASSERT_EQ(build_polynomials(*m.arima, m.x()), 0);
    const std::vector<double> acov = testing::acov_by_psi(*m.arima, nz);
    ASSERT_EQ(smooth_fixed_lag(m.model, m.x(), sigma2, c.lag, nz, *h.sw, *h.fixed, *h.result),
              FilterStatus::kOk);
    ASSERT_EQ(h.result->count, nz);
    // The one-step predictions of the pass, kept before the next pass overwrites them.
    std::vector<double> pred(nz + 1), pred_mse(nz + 1);
    for (int t : gaps) {
      pred[t] = h.sw->path.pred[t];
      pred_mse[t] = h.sw->path.mse[t];
    }
    Harness full;
    {
      ModelFixture& f = full.m;
      f.set_model(4, 1, 0, 1, 0, 0, 0, {0.6, 0.3});
      f.set_series(y);
      f.data->missing = m.data->missing;
      recompute_degrees(*f.arima, 1);
      build_differencing(*f.arima);
      f.options->IFILT = 1;
      ASSERT_EQ(interpolate_missing(f.model, f.x(), sigma2, *full.sw, *full.fixed, *full.result),
                FilterStatus::kOk);
      ASSERT_EQ(full.result->count, static_cast<int>(gaps.size()));
    }
    int k_full = 0;
    for (int t = 1; t <= nz; ++t) {
      const InterpolatedObservation& o = h.result->obs[t];
      ASSERT_EQ(o.t, t);
      if (y[t - 1] != MISSING_CODE) {
        EXPECT_DOUBLE_EQ(o.value, y[t - 1]);
        EXPECT_EQ(o.se, 0.0);
        continue;
      }
      // Dense conditioning on the observed values up to t + lag (sigma2 = 1 in acov).
      std::vector<int> times;
      std::vector<double> obs, cross;
      for (int s = 1; s <= std::min(nz, t + c.lag); ++s) {
        if (y[s - 1] == MISSING_CODE) continue;
        times.push_back(s - 1);
        obs.push_back(y[s - 1]);
        cross.push_back(acov[std::abs(s - t)]);
      }
      const testing::DenseGaussian dense(acov, times);
      const std::vector<double> lc = dense.solve(cross);
      const double expected = testing::dot(lc, dense.solve(obs));
      const double var = acov[0] - testing::dot(lc, lc);
      EXPECT_NEAR(o.value, expected, 1e-8) << t;
      EXPECT_NEAR(o.mse, var, 1e-8) << t;
      EXPECT_NEAR(o.se, std::sqrt(sigma2 * var), 1e-8) << t;
      const InterpolatedObservation& f = full.result->obs[++k_full];
      ASSERT_EQ(f.t, t);
      if (c.lag == 0) {
        EXPECT_NEAR(o.value, pred[t], 1e-12) << t;
        EXPECT_NEAR(o.mse, pred_mse[t], 1e-12) << t;
      } else if (c.lag >= nz - gaps.front()) {
        EXPECT_NEAR(o.value, f.value, 1e-12) << t;
        EXPECT_NEAR(o.se, f.se, 1e-12) << t;
      } else if (t + c.lag < nz) {
        // The observations after t + lag would still change the estimate.
        EXPECT_GT(std::fabs(o.value - f.value) + std::fabs(o.se - f.se), 1e-6) << t;
      }
    }
  }
}

}  // namespace
}  // namespace virex
