// Forecasts of the final model against the reference forecasts of the airline series (R's
// predict on stats::arima, /work/shared/reference/air_log_airline/ref.json, numbers copied
// below), closed forms for the regression-uncertainty term and the log-normal scale, and the
// report table and forecast files line by line.
#include "forecast/forecasts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/fio.h"
#include "model/model_fixture.h"
#include "model/report_capture.h"

namespace fs = std::filesystem;

namespace virex {
namespace {

using testing::ModelFixture;

// air_log_airline/ref.json: logs, (0,1,1)(0,1,1)12, no mean, 24 forecasts.
constexpr double kRefMa = -0.4018279001239;
constexpr double kRefSma = -0.5569448380186;
constexpr double kRefSigma2 = 0.001348034820439;
const std::vector<double> kRefForecast = {
    6.110185740704, 6.053775268691, 6.17171485348,  6.19930044562,  6.232555976781, 6.368778673201,
    6.507293780062, 6.502906414366, 6.324698242972, 6.209008030287, 6.063487432037, 6.168024879816,
    6.206434988772, 6.150024516759, 6.267964101549, 6.295549693688, 6.328805224849, 6.465027921269,
    6.60354302813,  6.599155662434, 6.42094749104,  6.305257278355, 6.159736680105, 6.264274127884};
const std::vector<double> kRefSe = {
    0.03671562247981, 0.04278290955371, 0.04809072432061, 0.05286830980351, 0.05724856851729,
    0.06131671071637, 0.06513124771468, 0.06873441528568, 0.07215788425707, 0.0754261272786,
    0.07855852017468, 0.08157071476838, 0.09008476235657, 0.09549709047073, 0.1006187068487,
    0.1054919620039,  0.1101498249066,  0.1146185578625,  0.118919484047,   0.1230701977146,
    0.1270854179087,  0.1309776061949,  0.1347574235583,  0.1384340748644};

using testing::log_airline;

void use_kind_one(ModelFixture& m) {
  recompute_degrees(*m.arima, 1);
  build_differencing(*m.arima);
  m.options->IFILT = 1;
}

// The airline model on the logs at the given MA parameters, ready for the forecast pass.
struct AirlineCase {
  ModelFixture m;
  std::unique_ptr<SquareRootFilterWork> work = std::make_unique<SquareRootFilterWork>();
  std::unique_ptr<ForecastResult> result = std::make_unique<ForecastResult>();
  std::vector<double> original = {0.0};
  ForecastSettings settings;
  AirlineCase(double ma, double sma, int npred, int nback) {
    m.set_model(12, 0, 1, 1, 0, 1, 1, {ma, sma});
    m.set_series(log_airline());
    use_kind_one(m);
    for (double v : testing::airline_passengers()) original.push_back(v);
    settings.NPRED = npred;
    settings.NBACK = nback;
    settings.LAM = 0;
    settings.LOGN = 1;
    settings.OUT = 1;
    settings.MQ = 12;
    settings.original = original;
    settings.sigma2 = kRefSigma2;
    settings.title = "AIRLINE PASSENGERS";
    settings.title.resize(kTitleLen, ' ');
  }
  FilterStatus run() { return compute_forecasts(m.model, m.x(), settings, *work, *result); }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::vector<double> numbers_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  std::string tok;
  while (in >> tok) v.push_back(std::stod(tok));
  return v;
}

// Our own estimates (filter kind 2) and the forecasts of kind 1 against the reference: the
// point forecasts, and the standard errors divided by each program's own residual standard
// deviation (the two count degrees of freedom differently).
TEST(Forecasts, AirlineForecastsMatchTheReference) {
  AirlineCase c(-0.3, -0.5, 24, 0);
  recompute_degrees(*c.m.arima, kFilterDifferenced);
  build_differencing(*c.m.arima);
  c.m.options->IFILT = 2;
  ASSERT_EQ(estimate_model(c.m.model, c.m.x(), 1e-8, *c.m.fit, *c.m.est), EstimationStatus::Normal);
  use_kind_one(c.m);
  c.settings.sigma2 = c.m.fit->sigma2;
  ASSERT_EQ(compute_forecasts(c.m.model, c.m.fit->x, c.settings, *c.work, *c.result),
            FilterStatus::kOk);
  const ForecastResult& r = *c.result;
  ASSERT_EQ(r.NPRED, 24);
  ASSERT_EQ(r.origin, 144);
  const double se_res = std::sqrt(c.m.fit->sigma2);
  for (int h = 1; h <= 24; ++h) {
    EXPECT_NEAR(r.f[h], kRefForecast[h - 1], 1e-4) << h;
    EXPECT_NEAR(r.s[h] / se_res, kRefSe[h - 1] / std::sqrt(kRefSigma2), 1e-3) << h;
  }
  // Kept for the decomposition file: the 24 steps beyond the sample.
  EXPECT_EQ(r.n_kept, 24);
  EXPECT_EQ(r.kept_f[24], r.f[24]);
  EXPECT_EQ(r.kept_S[3], r.S[3]);
  // The filter's switches are cleared for the next likelihood evaluation.
  EXPECT_EQ(c.work->request.NPRED, 0);
}

TEST(Forecasts, OriginalScale) {
  struct Case {
    int lam, logn;
    double f, s, F, S;
  } cases[] = {
      {1, 1, 2.0, 0.1, 2.0, 0.1},
      {1, 0, -3.5, 0.7, -3.5, 0.7},
      {0, 0, 2.0, 0.1, std::exp(2.0), std::exp(2.0) * std::sqrt(std::exp(0.01) - 1.0)},
      {0, 1, 2.0, 0.1, std::exp(2.005), std::exp(2.005) * std::sqrt(std::exp(0.01) - 1.0)},
  };
  for (const Case& c : cases) {
    double F = 0.0, S = 0.0;
    original_scale(c.f, c.s, c.lam, c.logn, F, S);
    EXPECT_NEAR(F, c.F, 1e-14 * std::fabs(c.F)) << c.lam << c.logn;
    EXPECT_NEAR(S, c.S, 1e-14 * std::fabs(c.S)) << c.lam << c.logn;
  }
}

// Regression uncertainty in closed form. White noise around a mean: the GLS mean is the
// sample mean, v(h) = sigma2 (1 + 1/n). AR(1) (1 + phi B)(y - mu) = a: the filtered constant
// has X'Omega^-1 X = (1 - rho^2) + (n - 1)(1 - rho)^2 with rho = -phi, and the design at h
// after the filter's prediction is 1 - rho^h.
TEST(Forecasts, ConcentratedMeanAddsItsEstimationVariance) {
  const std::vector<double> y = {10.2, 9.1, 11.3, 10.8, 9.6, 10.4, 11.9, 10.1, 9.7, 10.6};
  const int n = static_cast<int>(y.size());
  for (const double phi : {0.0, -0.6}) {
    SCOPED_TRACE(phi);
    ModelFixture m;
    if (phi == 0.0) {
      m.set_model(1, 0, 0, 0, 0, 0, 0);
    } else {
      m.set_model(1, 1, 0, 0, 0, 0, 0, {phi});
    }
    m.set_series(y);
    use_kind_one(m);
    m.reg->n_mean = 1;
    m.reg->update_count();
    m.reg->NCONC = 1;
    for (int t = 1; t <= n + 3; ++t) m.reg->at(t, 1) = 1.0;
    auto work = std::make_unique<SquareRootFilterWork>();
    auto res = std::make_unique<ForecastResult>();
    ForecastSettings st;
    st.NPRED = 3;
    st.sigma2 = 0.8;
    ASSERT_EQ(compute_forecasts(m.model, m.x(), st, *work, *res), FilterStatus::kOk);

    const double rho = -phi;
    double info = (1.0 - rho * rho) + (n - 1) * (1.0 - rho) * (1.0 - rho);
    // GLS mean: (y1 (1 - rho^2) + (1 - rho) sum_{t>1} (y_t - rho y_{t-1})) / info.
    double num = y[0] * (1.0 - rho * rho);
    for (int t = 1; t < n; ++t) num += (1.0 - rho) * (y[t] - rho * y[t - 1]);
    const double mu = num / info;
    EXPECT_NEAR(m.reg->coef[1], mu, 1e-12);
    double mse = 0.0;
    for (int h = 1; h <= 3; ++h) {
      mse += std::pow(rho, 2 * (h - 1));
      const double d = 1.0 - std::pow(rho, h);
      EXPECT_NEAR(res->f[h], mu + std::pow(rho, h) * (y.back() - mu), 1e-12) << h;
      EXPECT_NEAR(res->r[h], 0.8 * d * d / info, 1e-12) << h;
      EXPECT_NEAR(res->s[h], std::sqrt(0.8 * mse + 0.8 * d * d / info), 1e-12) << h;
    }
    // With the variance handed in by the run driver the regression term is left out.
    st.given_variance = 1;
    ASSERT_EQ(compute_forecasts(m.model, m.x(), st, *work, *res), FilterStatus::kOk);
    EXPECT_EQ(res->r[1], 0.0);
    EXPECT_NEAR(res->s[1], std::sqrt(0.8), 1e-12);
  }
}

TEST(Forecasts, ReportTableLineByLine) {
  AirlineCase c(kRefMa, kRefSma, 24, 0);
  testing::ReportCapture report("forecast_table");
  ASSERT_EQ(c.run(), FilterStatus::kOk);
  print_forecast_table(*c.result, c.m.data->y);
  const std::vector<std::string> lines = lines_of(report.text());
  // 7 header lines, 24 steps, 13 continuation lines (state dimension 14 minus one).
  ASSERT_EQ(lines.size(), 7u + 24u + 13u);
  EXPECT_EQ(lines[0], " ");
  EXPECT_EQ(lines[1], " FORECASTS: ");
  EXPECT_EQ(lines[2], " ");
  EXPECT_EQ(lines[3], " ORIGIN:  144 NUMBER:  24");
  EXPECT_EQ(lines[4], " ");
  EXPECT_EQ(lines[5],
            " OBS       FORECAST        STD ERROR           ACTUAL             RESIDUAL       "
            "FORECAST          STD ERROR ");
  EXPECT_EQ(lines[6],
            " " + std::string("      (TR. SERIES) ") + std::string(58, ' ') + "(ORIGINAL SERIES)");
  // Expected step lines: the reference forecasts and standard errors, F = exp(f + s^2/2) and
  // S = F sqrt(exp(s^2) - 1), written with G16.6 by hand (libf2c leaves out the optional zero
  // before the decimal point).
  EXPECT_EQ(lines[7],
            " 145       6.11019           .367156E-01                                           "
            "450.726           16.5543    ");
  EXPECT_EQ(lines[8],
            " 146       6.05378           .427829E-01                                           "
            "426.107           18.2384    ");
  EXPECT_EQ(lines[30],
            " 168       6.26427           .138434                                               "
            "530.519           73.7952    ");
  // Continuation: positions 169.. with the forecast and exp of it, no standard error.
  const std::vector<double> cont = numbers_of(lines[31]);
  ASSERT_EQ(cont.size(), 3u);
  EXPECT_EQ(cont[0], 169);
  EXPECT_EQ(lines[31].substr(0, 6), " 169  ");
  EXPECT_NEAR(cont[2], std::exp(cont[1]), 1e-3 * cont[2]);
  EXPECT_EQ(lines[31].size(), 1u + 3 + 2 + 16 + 2 + 54 + 16);
  EXPECT_EQ(numbers_of(lines.back())[0], 181);
}

// NBACK = 3, NPRED = 5: three held-back observations with their actual values and residuals,
// then two steps beyond the sample; no continuation.
TEST(Forecasts, HeldBackObservations) {
  AirlineCase c(kRefMa, kRefSma, 5, 3);
  c.settings.PROBEX = 1;
  testing::ReportCapture report("forecast_held_back");
  ASSERT_EQ(c.run(), FilterStatus::kOk);
  print_forecast_table(*c.result, c.m.data->y);
  const ForecastResult& r = *c.result;
  EXPECT_EQ(r.origin, 141);
  EXPECT_EQ(r.n_continuation, 0);
  const std::vector<std::string> lines = lines_of(report.text());
  ASSERT_EQ(lines.size(), 7u + 5u);
  EXPECT_EQ(lines[3], " ORIGIN:  141 NUMBER:  5");
  for (int h = 1; h <= 5; ++h) {
    const std::vector<double> v = numbers_of(lines[6 + h]);
    const int t = 141 + h;
    EXPECT_EQ(v[0], t);
    if (t <= 144) {
      ASSERT_EQ(v.size(), 7u) << lines[6 + h];
      EXPECT_NEAR(v[3], c.m.data->y[t], 1e-5);
      EXPECT_NEAR(v[4], c.m.data->y[t] - r.f[h], 1e-5);
    } else {
      ASSERT_EQ(v.size(), 5u) << lines[6 + h];
      EXPECT_EQ(lines[6 + h].substr(40, 38), std::string(38, ' '));
    }
  }
  // One-step forecast from 141 of the airline model: the reference forecast function from
  // origin 144 does not apply; the residual is checked against the kept quality-control value.
  ASSERT_EQ(r.qc_stored, 1);
  EXPECT_NEAR(r.qc_standardised_error, (c.m.data->y[142] - r.f[1]) / r.s[1], 1e-14);
  EXPECT_EQ(r.qc_observed, 461.0);  // observation 142
  EXPECT_EQ(r.qc_forecast, r.F[1]);
  EXPECT_EQ(r.n_kept, 2);  // positions 145 and 146
  EXPECT_EQ(r.kept_f[1], r.f[4]);
}

class ForecastFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("virex_fc_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fio::close(27);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static std::vector<std::string> read_lines(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return lines_of(ss.str());
  }
  fs::path old_, dir_;
};

TEST_F(ForecastFiles, PredT6LayoutForLogsAndLevels) {
  for (const int lam : {0, 1}) {
    SCOPED_TRACE(lam);
    AirlineCase c(kRefMa, kRefSma, 24, 0);
    c.settings.PG = 0;
    c.settings.LAM = lam;
    ASSERT_EQ(c.run(), FilterStatus::kOk);
    OutputFileTable table;
    ASSERT_EQ(write_forecast_files(table, c.settings, *c.result), 0);
    const std::vector<std::string> lines = read_lines("graph/forecast/pred.t6");
    ASSERT_EQ(lines.size(), 6u + 25u + 24u);
    EXPECT_EQ(lines[0], "  24");
    EXPECT_EQ(lines[1], " 144");
    EXPECT_EQ(lines[2], "12");
    EXPECT_EQ(lines[3], lam == 0 ? " 0" : " 1");
    EXPECT_EQ(lines[4], c.settings.title);
    EXPECT_EQ(lines[5], " FORECASTS ORIGINAL SERIES");
    // Original values at 120 .. 144, three times each.
    const std::vector<double> first = numbers_of(lines[6]);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], 337.0);  // observation 120
    EXPECT_EQ(first[2], 337.0);
    EXPECT_EQ(numbers_of(lines[30])[1], 432.0);  // observation 144
    for (int h = 1; h <= 24; ++h) {
      const std::vector<double> v = numbers_of(lines[30 + h]);
      ASSERT_EQ(v.size(), 3u);
      EXPECT_NEAR(v[0], kRefForecast[h - 1], 1e-6);
      EXPECT_NEAR(v[1], kRefSe[h - 1], 1e-6);
      const double third = lam == 0
                               ? std::exp(kRefForecast[h - 1] + 0.5 * kRefSe[h - 1] * kRefSe[h - 1])
                               : kRefForecast[h - 1];
      EXPECT_NEAR(v[2], third, 1e-6 * std::fabs(third));
    }
    EXPECT_FALSE(fs::exists("graph/forecast/airline passengers.ftx"));
  }
}

// A batch run (ITER = 1) writes the .FTX file of the series and lists it; PG = 1 then keeps
// PRED.T6 away.
TEST_F(ForecastFiles, BatchRunWritesTheSeriesFileAndItsListLine) {
  AirlineCase c(kRefMa, kRefSma, 12, 0);
  c.settings.ITER = 1;
  c.settings.PG = 1;
  c.settings.LAM = 1;  // the third value is F(h), equal to f(h) on levels
  ASSERT_EQ(c.run(), FilterStatus::kOk);
  OutputFileTable table;
  table.title = c.settings.title;
  fs::create_directories("graph/forecast");
  ASSERT_EQ(fio::open(27, "graph/forecast/graph.lst"), 0);
  ASSERT_EQ(write_forecast_files(table, c.settings, *c.result), 0);
  fio::close(27);
  // The list names the file as it is written.
  EXPECT_EQ(read_lines("graph/forecast/graph.lst"),
            std::vector<std::string>{"airline passengers.ftx"});
  EXPECT_FALSE(fs::exists("graph/forecast/pred.t6"));
  const std::vector<std::string> lines = read_lines("graph/forecast/airline passengers.ftx");
  ASSERT_EQ(lines.size(), 6u + 13u + 12u);
  EXPECT_EQ(lines[0], "  12");
  EXPECT_EQ(numbers_of(lines[6])[0], 405.0);  // observation 132
  const std::vector<double> v = numbers_of(lines.back());
  EXPECT_NEAR(v[0], kRefForecast[11], 1e-6);
  EXPECT_NEAR(v[2], kRefForecast[11], 1e-6);
}

TEST_F(ForecastFiles, NoForecastsNoOutput) {
  AirlineCase c(kRefMa, kRefSma, 0, 0);
  c.settings.PG = 0;
  c.settings.ITER = 1;
  testing::ReportCapture report("forecast_none");
  ASSERT_EQ(run_forecasts(c.m.model, c.m.x(), c.settings, OutputFileTable{}, *c.work, *c.result),
            FilterStatus::kOk);
  EXPECT_EQ(report.text(), "");
  EXPECT_EQ(c.result->NPRED, 0);
  EXPECT_FALSE(fs::exists("graph"));
}

}  // namespace
}  // namespace virex
