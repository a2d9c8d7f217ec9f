// The main modelling driver run end to end on the airline passenger totals: the estimates of
// the airline model on the logs, the forecasts, the out-of-sample test of held-back
// observations and the files of the graph tree. Reference numbers: R 4.2.2 stats::arima
// (method ML) and predict on the same model, copied into tests/data/air_passengers.txt and
// below.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_virex.h"
#include "model/model_fixture.h"

namespace {

using namespace virex::e2e;

std::vector<double> airline() { return virex::testing::airline_passengers(); }

constexpr double kRefMa1 = -0.4018279001239;
constexpr double kRefSma1 = -0.5569448380186;
// R predict: the first three forecasts of the logs and their standard errors, and sigma2.
constexpr double kRefForecast[] = {6.110185740704, 6.053775268691, 6.17171485348};
constexpr double kRefForecastSe[] = {0.03671562247981, 0.04278290955371, 0.04809072432061};
constexpr double kRefSigma2 = 0.001348034820439;

// Exact maximum likelihood of the airline model on the logs, converged tightly, agrees with
// the reference estimates and forecasts; the forecasts' standard errors agree once divided
// by each program's own residual standard deviation.
TEST(MainDriver, AirlineModelOnLogsMatchesTheReference) {
  Workspace ws;
  ws.write("serie", series_text("AIRLINE PASSENGERS", "144 1949 1 12", airline()) +
                        " $INPUT LAM=0, IMEAN=0, NPRED=24, TOL=1.0E-8 $END\n");
  const RunResult r = ws.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = ws.lines("output/airline.out");
  EXPECT_NE(find_line_containing(lines, "METHOD OF ESTIMATION:EXACT MAXIMUM LIKELIHOOD"), -1);
  EXPECT_NEAR(field_of_line(lines, " MA1  1", 0), kRefMa1, 5e-4);
  EXPECT_NEAR(field_of_line(lines, " MA2  1", 0), kRefSma1, 5e-4);

  // Forecast lines: observation, forecast, standard error, ..., on the scale of the logs.
  const double se_res = field_of_line(lines, " STANDARD ERROR=", 0);
  for (int h = 0; h < 3; ++h) {
    const std::string obs = " " + std::to_string(145 + h) + " ";
    EXPECT_NEAR(field_of_line(lines, obs, 0), kRefForecast[h], 1e-4) << obs;
    EXPECT_NEAR(field_of_line(lines, obs, 1) / se_res,
                kRefForecastSe[h] / std::sqrt(kRefSigma2), 1e-2)
        << obs;
  }
  // Graph files of a single-series run with PG=0.
  for (const char* f : {"graph/forecast/pred.t6", "graph/series/residv.t", "graph/acf/auto.t2",
                        "graph/acf/autos.t2", "graph/acf/dautov.t2", "graph/acf/dpautov.t2"})
    EXPECT_TRUE(ws.exists(f)) << f;
}

// Held-back observations are forecast one period ahead: one line per observation, the two
// variances and their ratio with the held-back count and the sample length.
TEST(MainDriver, HeldBackObservationsGetTheOutOfSampleTest) {
  Workspace ws;
  ws.write("serie", series_text("AIRLINE PASSENGERS", "144 1949 1 12", airline()) +
                        " $INPUT LAM=0, IMEAN=0, NPRED=12, NBACK=-12 $END\n");
  const RunResult r = ws.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = ws.lines("output/airline.out");
  const int head = find_line_containing(lines, " OUT OF SAMPLE ONE PERIOD AHEAD FORECASTS: ");
  ASSERT_NE(head, -1);
  // The twelve held-back observations 133 .. 144, each with its error, forecast and value.
  int rows = 0;
  for (int t = 133; t <= 144; ++t) {
    const std::string prefix = " " + std::to_string(t) + "  ";
    for (std::size_t i = head; i < lines.size(); ++i) {
      if (lines[i].rfind(prefix, 0) != 0) continue;
      std::istringstream ss(lines[i]);
      int obs;
      double err, fc, actual;
      ss >> obs >> err >> fc >> actual;
      EXPECT_NEAR(actual, std::log(airline()[t - 1]), 1e-6);
      EXPECT_NEAR(err, actual - fc, 1e-6);
      ++rows;
      break;
    }
  }
  EXPECT_EQ(rows, 12);
  EXPECT_NE(find_line_containing(lines, "OUT OF SAMPLE VARIANCE IS "), -1);
  EXPECT_NE(find_line_containing(lines, "F( 12,132) IS "), -1);
  EXPECT_NE(find_line_containing(lines, " NUMBER OF OBSERVATIONS CHANGED TO: 132"), -1);
}

// A series in levels with a mean: the mean is concentrated out of the likelihood and
// reported with its standard error; the estimates agree with R's arima with the mean column as
// a regressor (tests/data/air_levels_mean.R and .txt); the residual diagnostics follow.
TEST(MainDriver, ConcentratedMeanMatchesTheReferenceAndIsReported) {
  Workspace ws;
  ws.write("serie", series_text("AIRLINE PASSENGERS", "144 1949 1 12", airline()) +
                        " $INPUT LAM=1, IMEAN=1, TOL=1.0E-9 $END\n");
  const RunResult r = ws.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = ws.lines("output/airline.out");
  EXPECT_NEAR(field_of_line(lines, " MA1  1", 0), -0.3099585, 5e-4);
  EXPECT_NEAR(field_of_line(lines, " MA2  1", 0), -0.1080593, 5e-4);
  EXPECT_NEAR(field_of_line(lines, " MU ", 0), 0.1993802, 1e-3);
  // -2 log L = 1014.9046 (R); VIREX counts the two MA parameters and the mean in AIC.
  EXPECT_NEAR(field_of_line(lines, "AIC", 0), 1014.9046 + 2 * 3, 0.01);
  EXPECT_NE(find_line(lines, " ESTIMATES OF REGRESSION PARAMETERS"), -1);
  EXPECT_NE(find_line_containing(lines, "MEAN OF DIFFERENCED SERIES "), -1);
  EXPECT_NE(find_line_containing(lines, " TEST-STATISTICS ON RESIDUALS"), -1);
  EXPECT_NE(find_line_containing(lines, "LJUNG-BOX Q VALUE OF ORDER 24"), -1);
  EXPECT_EQ(lines.back().rfind("  ELAPSED TIME IS ", 0), 0u);
}

// Models with autoregressive parts and a stationary ARMA with a mean, against R's arima
// (tests/data/arima_models.R and .txt). R writes the AR polynomial with minus signs: VIREX's
// AR estimates are the negated R coefficients.
TEST(MainDriver, OtherModelsMatchTheReference) {
  const std::string lh =
      "2.4 2.4 2.4 2.2 2.1 1.5 2.3 2.3 2.5 2 1.9 1.7 2.2 1.8 3.2 3.2 2.7 2.2 2.2 1.9 1.9 1.8 2.7 3\n"
      "2.3 2 2 2.9 2.9 2.7 2.7 2.3 2.6 2.4 1.8 1.7 1.5 1.4 2.1 3.3 3.5 3.5 3.1 2.6 2.1 3.4 3 2.9\n";
  struct Case {
    std::string input;
    std::string report;
    std::vector<std::pair<std::string, double>> estimates;  // report line prefix, value
    double loglik;
    int k;  // parameters counted in AIC
  };
  const std::string air = series_text("AIRLINE PASSENGERS", "144 1949 1 12", airline());
  const Case cases[] = {
      {air + " $INPUT LAM=0, IMEAN=0, P=2, Q=0, TOL=1.0E-9 $END\n", "output/airline.out",
       {{" AR1  1", 0.36159562}, {" AR1  2", 0.06367307}, {" MA2  1", -0.56110643}},
       244.0119, 3},
      {air + " $INPUT LAM=0, IMEAN=0, P=1, Q=1, BP=1, BQ=0, TOL=1.0E-9 $END\n",
       "output/airline.out",
       {{" AR1  1", -0.05467772}, {" MA1  1", -0.48864116}, {" AR2  1", 0.47308181}},
       241.7332, 3},
      {"LH SERIES\n48 1 1 1\n" + lh +
           " $INPUT LAM=1, IMEAN=1, P=1, Q=1, D=0, BD=0, BP=0, BQ=0, TOL=1.0E-9 $END\n",
       "output/lh.out",
       {{" AR1  1", -0.4522014}, {" MA1  1", 0.1981680}, {" MU ", 2.4100766}},
       -28.76203, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(c.input.find("$INPUT")));
    Workspace ws;
    ws.write("serie", c.input);
    const RunResult r = ws.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = ws.lines(c.report);
    for (const auto& [prefix, value] : c.estimates)
      EXPECT_NEAR(field_of_line(lines, prefix, 0), value, 1e-3) << prefix;
    EXPECT_NEAR(field_of_line(lines, "AIC", 0), -2.0 * c.loglik + 2.0 * c.k, 0.01);
  }
}

// OUT=-1 asks for the list file of model lines, named after the whole series title.
TEST(MainDriver, ListFileIsNamedAfterTheTitle) {
  Workspace ws;
  ws.write("serie", series_text("AIRLINE PASSENGERS", "144 1949 1 12", airline()) +
                        " $INPUT LAM=0, IMEAN=0, OUT=-1 $END\n");
  const RunResult r = ws.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(ws.exists("output/airline passengers.out"));
  EXPECT_FALSE(ws.exists("output/.out"));
  EXPECT_TRUE(ws.exists("output/airline.out"));
}

// Fixed parameters under the skipping approach: no full diagnostics, but the final residuals
// and the correlogram of their squares go to their graph files.
TEST(MainDriver, FixedParametersWithSkippedMissingValuesWriteTheFinalResidualFiles) {
  std::vector<double> y = airline();
  y[29] = -99999.0;
  Workspace ws;
  ws.write("serie", series_text("AIRLINE PASSENGERS", "144 1949 1 12", y) +
                        " $INPUT LAM=0, IMEAN=0, INTERP=1, INIT=2, TH=-0.39, BTH=-0.55, "
                        "IFILT=1 $END\n");
  const RunResult r = ws.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(ws.exists("graph/series/fresid.t"));
  EXPECT_TRUE(ws.exists("graph/acf/autos.t2"));
  const auto lines = ws.lines("output/airline.out");
  EXPECT_EQ(find_line_containing(lines, "ARIMA MODEL ESTIMATION BEGINS"), -1);
  EXPECT_EQ(find_line_containing(lines, " TEST-STATISTICS ON RESIDUALS"), -1);
  EXPECT_NE(find_line(lines, "INTERPOLATED VALUES "), -1);
}

}  // namespace

namespace {

// A short annual trend whose automatic model in the quality-control mode reaches the estimation
// as (0,1,0) with a mean, without any ARMA coefficient: that model is fitted, reviewed and
// forecast like any other, so the release is tested rather than listed as a run-time
// exception of a series left without a fit.
TEST(MainDriver, ModelWithoutArmaCoefficientsIsStillFittedAndForecast) {
  Workspace ws;
  const std::vector<double> v = {102.865, 101.450, 105.390, 107.725, 105.770, 107.820, 106.980,
                                 108.000, 108.085, 110.220, 113.770, 114.980, 114.225, 115.640,
                                 117.340, 118.645, 119.775, 117.810, 122.825};
  ws.write("serie", series_text("TREND", "19 2000 1 1", v) + " $INPUT PROBEX=1 $END\n");
  ASSERT_EQ(ws.run().exit_code, 0);
  const auto list = ws.lines("output/list.out");
  EXPECT_NE(find_line_containing(list, "1 Series passed the plausibility tests."), -1);
  EXPECT_NE(find_line_containing(list, "0 Series produced a Run-Time EXCEPTION."), -1);
  const auto fit = ws.lines("output/vfit.m");
  ASSERT_EQ(fit.size(), 2u);
  std::istringstream row(fit[1]);
  std::vector<std::string> f{std::istream_iterator<std::string>(row), {}};
  ASSERT_GT(f.size(), 10u);
  EXPECT_GT(std::stod(f[10]), 0.0);  // the residual standard error of the fit
}

}  // namespace
