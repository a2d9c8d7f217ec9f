// What the modelling of a series leaves for its writers: the fit of the final model, the
// statistics of its residuals, the forecasts, the interpolated series and the record of the
// automatic procedure. The modelling drivers fill it as part of their work areas
// (ModellingWork); the series loop hands it to the batch outputs, the quality-control list and
// the DUVAK block, which only read it.
#pragma once

#include <string>

#include "model/estimation.h"
#include "report/residual_diagnostics.h"
#include "series/forecast_result.h"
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

struct ModellingResults {
  ModelFit fit;
  ResidualStats residual_stats;
  ForecastResult forecast;
  // The series with its missing observations interpolated (model and original scale);
  // present = 0 when the series has none.
  InterpolatedSeries interpolated;
  DriverRecord record;
};

}  // namespace virex
