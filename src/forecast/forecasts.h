// Forecasts of the final model: the square-root filter runs once more over the sample and
// NPRED steps beyond the forecast origin; from its predictions this stage forms the forecast
// f(h) and its standard error s(h) on the scale of the model (logarithms when LAM = 0), with
// the uncertainty of the concentrated regression coefficients, the forecast F(h) and standard
// error S(h) on the scale of the original series (log-normal correction under LOGN), the
// forecast table of the report, the forecast files PRED.T6 and <title>.FTX, and the values
// kept for the decomposition-program file and the quality-control list.
#pragma once

#include <array>
#include <span>
#include <string>

#include "capacity.h"
#include "model/likelihood.h"
#include "model/square_root_filter.h"
#include "series/forecast_result.h"
#include "series/output_files.h"

namespace virex {

inline constexpr double kTinyForecastSe = 1e-20;

// Run parameters and facts of the series the stage reads.
struct ForecastSettings {
  int NPRED = 0;
  int NBACK = 0;  // > 0: the last NBACK observations are held back; origin NZ - NBACK
  int LAM = 1;    // 0: the model is for the logarithms of the series
  int LOGN = 1;   // 1: log-normal mean correction of F(h)
  int OUT = 0;    // the forecast table is printed only when OUT = 1
  int ITER = 0;
  int PG = 1;
  int PROBEX = 0;
  int single_report = 0;
  int MQ = 12;
  std::string title = std::string(kTitleLen, ' ');  // 80 characters
  std::span<const double> original;                 // the original series, 1-based, NZ values
  double sigma2 = 0.0;                              // innovation variance of the final model
  int given_variance = 0;  // 1 (set by the run driver): sigma2 as handed in, r(h) = 0
};

// Forecast and standard error on the original scale: LAM = 1 leaves them; LAM = 0 gives
// F = exp(g), S = F sqrt(exp(s^2) - 1) with g = f + s^2/2 under LOGN = 1, else g = f.
void original_scale(double f, double s, int lam, int logn, double& F, double& S);

// Runs the filter at x (the final estimates) with NPRED and NBACK of the settings and fills
// result. The filter's switches are cleared again before return. With concentrated columns
// (NCONC > 0) their GLS coefficients and triangular factor come from this pass. Returns the
// filter status; result holds no step unless it is kOk.
FilterStatus compute_forecasts(LikelihoodModel& model, std::span<const double> x,
                               const ForecastSettings& settings, SquareRootFilterWork& work,
                               ForecastResult& result);

// The forecast section of the series report (stream 7): header, one line per step and the
// continuation lines. y is the series on the model scale (1-based, NZ values).
void print_forecast_table(const ForecastResult& result, std::span<const double> y);

// The forecast files: PRED.T6 (entry 16) when PG = 0 and <title>.FTX (entry 15, with its line
// in the forecast list file) in batch runs with one report per series. Nothing when NPRED = 0.
// Returns 0, or the status of the first open or write that failed.
int write_forecast_files(const OutputFileTable& table, const ForecastSettings& settings,
                         const ForecastResult& result);

// The whole stage: compute_forecasts, the table when OUT = 1, the files.
FilterStatus run_forecasts(LikelihoodModel& model, std::span<const double> x,
                           const ForecastSettings& settings, const OutputFileTable& table,
                           SquareRootFilterWork& work, ForecastResult& result);

}  // namespace virex
