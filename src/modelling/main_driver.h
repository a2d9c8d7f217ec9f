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
#include "report/modelling_results.h"
#include "series/pass.h"
#include "series/run_context.h"

namespace virex {

// Work areas of the modelling of one series, allocated once per run. The results that the
// writers read after the modelling (the fit, the residual statistics, the forecasts, the
// interpolated series and the record of the automatic procedure) are its ModellingResults.
struct ModellingWork : ModellingResults {
  SeriesData data;
  LikelihoodOptions options;
  LikelihoodWork likelihood;
  EstimationWork estimation;
  FilterOutput filter;
  SeriesArray residuals{};
  OutlierSearchWork outlier_search;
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
