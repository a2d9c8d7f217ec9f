// The main modelling driver: takes one prepared series (transformed, with its regression
// columns) and produces the final regression-ARIMA model in a sequence of stages -- pretests,
// differencing search, ARMA search, outlier search, estimation, review, final checks and the
// summary with the residual diagnostics and forecasts.
#pragma once

#include <memory>
#include <string>

#include "forecast/forecasts.h"
#include "forecast/interpolation.h"
#include "model/estimation.h"
#include "model/likelihood.h"
#include "modelling/filled_series.h"
#include "modelling/outlier_search.h"
#include "report/residual_diagnostics.h"
#include "run/series_driver.h"
#include "series/series_result.h"

namespace virex {

// What the driver keeps of the automatic procedure of the last series, for its model lines
// and the run summary.
struct DriverRecord {
  int IPASS = 0;   // passes through the identification (the driver's pass counter)
  int IMARQ = 0;   // identification state at the end (0 to 3)
  double BETA = 0.0;  // coefficient of the mean of the final model, 0 without a mean
  bool identification_cut_short = false;  // too few observations for the full identification
  ResultHistory history;  // pretest outcomes, identified orders, outlier passes, notes
  std::string failure = "The modelling of the series failed.";  // why the series failed
};

// Work areas of the modelling of one series, allocated once per run.
struct ModellingWork {
  SeriesData data;
  LikelihoodOptions options;
  LikelihoodWork likelihood;
  EstimationWork estimation;
  ModelFit fit;
  FilterOutput filter;
  SeriesArray residuals{};
  ResidualStats residual_stats;
  ForecastResult forecast;
  // The series with its missing observations interpolated (model and original scale), for the
  // writers after the modelling; present = 0 when the series has none.
  InterpolatedSeries interpolated;
  OutlierSearchWork outlier_search;
  DriverRecord record;
  // Work areas of the skipping approach, kept from series to series as the others are (each
  // use fills or resets what it reads): the series with provisional values in its gaps and the
  // fixed-point interpolation with its results.
  FilledSeries filled;
  FixedPointWork fixed_point;
  InterpolationResult interpolation;
};

// What a modelling driver returns to the series loop, as the value of its int result.
enum class DriverOutcome {
  Complete = 0,     // the final model and its report are complete
  Abandoned = 1,    // the series fails
  EndedEarly = -1,  // the driver ended without a final model (no DUVAK block)
};

// Models the series of `pass`. Returns 0 on success, 1 when the series is abandoned, and -1
// when the driver ended early without a final model (no DUVAK block): a DriverOutcome.
int model_automatically(RunContext& ctx, Pass& pass, ModellingWork& work);

}  // namespace virex
