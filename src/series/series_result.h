// The results of one series (or one model of an ITER=1 run) as a program reads them: what the
// report prints, in full double precision, filled as the modelling goes and complete when the
// pass ends. The results files (results.jsonl and the CSV tables) and the pages are written
// from the sequence of these records, one per pass, in input order.
//
// Conventions: positions are observation numbers 1..nobs of the series (forecasts go on after
// nobs); a double that cannot be filled is NaN and is written as null; an absent block is an
// empty optional (written as null). Coefficients keep the sign of the report: the polynomials
// are written with plus signs, phi(B) = 1 + phi_1 B + ..., theta(B) = 1 + theta_1 B + ..., so a
// positively autocorrelated AR(1) has a negative phi_1 and the airline model's MA(1) estimate
// is about -0.4.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace virex {

inline constexpr double kResultNull = std::numeric_limits<double>::quiet_NaN();

enum class ResultStatus { Modelled, Skipped, Failed };

struct ResultModel {
  int p = 0, d = 0, q = 0, bp = 0, bd = 0, bq = 0;
  int period = 12;  // MQ
  bool mean = false;
};

// One estimated coefficient. `kind` for the ARMA part is "ar", "ma", "seasonal_ar" or
// "seasonal_ma"; for the regression part "mean", "user" (a REG variable of values read),
// "intervention" (a REG variable built from spans), "trading_day" (holidays, when given, are
// taken out of these columns: they have no coefficient of their own), "leap_year", "easter" or
// "outlier".
struct ResultCoefficient {
  std::string kind;
  std::string name;  // as the report prints it ("MA1 1", "TRAD 2", "MU")
  int lag = 0;       // lag of an ARMA coefficient; 0 for a regression coefficient
  double value = kResultNull;
  double se = kResultNull;  // NaN for a fixed parameter
  double t = kResultNull;
};

struct ResultOutlier {
  std::string type;  // "AO", "TC", "LS", "IO"
  int position = 0;
  double value = kResultNull, se = kResultNull, t = kResultNull;
};

struct ResultResiduals {
  int n = 0;
  double se = kResultNull, mean = kResultNull, mean_t = kResultNull;
  double ljung_box_q = kResultNull;
  int ljung_box_order = 0;
  int ljung_box_df = 0;
  double ljung_box_p = kResultNull;  // probability beyond Q under chi-squared(df)
  std::optional<double> seasonal_q;  // empty when not computed (-99.99 in the batch files)
  double q_squared = kResultNull;
  double normality = kResultNull, normality_p = kResultNull;
  double skewness = kResultNull, skewness_t = kResultNull;
  double kurtosis = kResultNull, kurtosis_t = kResultNull;
  double durbin_watson = kResultNull, runs_t = kResultNull;
  double aic = kResultNull, bic = kResultNull;
  std::vector<double> acf, acf_se;
};

struct ResultForecast {
  int position = 0;  // observation number nobs - nback + horizon
  int horizon = 0;
  double value = kResultNull, se = kResultNull;               // transformed scale (logs or levels)
  double value_data = kResultNull, se_data = kResultNull;     // scale of the data
  double lower_data = kResultNull, upper_data = kResultNull;  // 95 % bounds, scale of the data
};

struct ResultInterpolation {
  int position = 0;
  double value = kResultNull, se = kResultNull;                          // scale of the data
  double value_transformed = kResultNull, se_transformed = kResultNull;  // logs or levels
};

// Arrays over the observations 1..nobs (NaN where there is no value).
struct ResultSeriesArrays {
  std::vector<double> data;  // as read, missing values NaN
  std::optional<std::vector<double>> linearised;
  std::vector<double> residuals;  // NaN where an observation has no residual
  std::optional<std::vector<double>> outlier_effects;
  std::optional<std::vector<double>> calendar_effects;
};

struct ResultPretests {
  std::optional<bool> logs;  // outcome of the log/level pretest, empty when not run
  std::optional<bool> trading_day, easter, mean;  // effect kept by its pretest
};

// What became of the calendar effects and the mean: true when the final model has the effect,
// false when a test took it out (a pretest or the checks of an estimated model), empty when
// the model never had it.
struct ResultEffects {
  std::optional<bool> trading_day, easter, mean;
};

struct ResultOrders {
  int d = 0, bd = 0, p = 0, q = 0, bp = 0, bq = 0;
};

struct ResultHistory {
  ResultPretests pretests;  // the pretests before the identification
  // The calendar and mean pretest on the identified model (no log/level test); empty when it
  // did not run.
  std::optional<ResultPretests> identified_model_pretests;
  ResultEffects effects;
  std::optional<ResultOrders> identified;
  int outlier_passes = 0;
  std::vector<std::string> notes;
};

struct SeriesResult {
  int index = 0;      // 1-based position of the pass in the run
  std::string title;  // trimmed
  std::string name;   // base name of the series' report and graph files
  int frequency = 0;
  int start_year = 0, start_period = 0;
  int nobs = 0;
  ResultStatus status = ResultStatus::Skipped;
  std::optional<std::string> message;  // reason of a skipped or failed series
  std::optional<bool> logs;            // transformation of the final model
  std::optional<ResultModel> model;
  std::vector<ResultCoefficient> arma;
  std::vector<ResultCoefficient> regression;
  std::vector<ResultOutlier> outliers;
  std::optional<ResultResiduals> residuals;
  std::vector<ResultForecast> forecasts;
  std::vector<ResultInterpolation> interpolations;
  ResultSeriesArrays series;
  ResultHistory history;
};

}  // namespace virex
