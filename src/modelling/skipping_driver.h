// The modelling driver of the skipping approach: a series that keeps missing observations when
// its model is estimated (INTERP 0 or 1, or fixed-lag smoothing). The square-root filter on the
// undifferenced series passes over the missing values; the driver fits the model the run
// parameters give, reports the fit, the residuals and the forecasts, and interpolates the
// missing values (INTERP = 1).
#pragma once

#include "modelling/main_driver.h"
#include "series/run_context.h"

namespace virex {

// Models the series of `pass`, whose missing observations the consistency rules have counted
// (initial ones at positions up to DFULL, the others after). Returns 0 on success, 1 when the
// series fails (parameters not identified, or an observation that cannot be interpolated or
// predicted), and -1 when the driver ended early without a final model (too few observations,
// a failed memory check). With INTERP = 1 the interpolated values replace the missing entries
// of pass.series.values.
int model_with_skipped_missing(RunContext& ctx, Pass& pass, ModellingWork& work);

}  // namespace virex
