// What the forecast stage and the interpolation of the missing observations leave for the
// writers of a series: the forecasts with their standard errors on both scales, the values kept
// for the decomposition-program file and the quality-control list, and the interpolated series.
// The forecast code fills them (forecast/forecasts.h, forecast/interpolation.h); the reports,
// the DUVAK file and the batch outputs read them.
#pragma once

#include <array>

#include "capacity.h"
#include "model/likelihood.h"
#include "model/square_root_filter.h"

namespace virex {

inline constexpr int kKeptForecasts = 64;  // steps beyond the sample kept for later writers

// What the forecast stage produces; overwritten by the next series. Steps count from 1.
struct ForecastResult {
  int NPRED = 0;
  int NBACK = 0;
  int NZ = 0;
  int origin = 0;
  std::array<double, kMaxObsPred + 1> f{};  // forecast, model scale
  std::array<double, kMaxObsPred + 1> s{};  // its standard error
  std::array<double, kMaxObsPred + 1> r{};  // regression-coefficient part of the variance
  std::array<double, kMaxObsPred + 1> F{};  // forecast, original scale
  std::array<double, kMaxObsPred + 1> S{};  // its standard error
  // The first steps beyond the end of the sample (t = NZ + k, k = 1..n_kept).
  int n_kept = 0;
  std::array<double, kKeptForecasts + 1> kept_f{};
  std::array<double, kKeptForecasts + 1> kept_s{};
  std::array<double, kKeptForecasts + 1> kept_S{};
  // Continuation of the forecast function from the final filter state (no standard error).
  int n_continuation = 0;
  std::array<int, kMaxState + 1> continuation_position{};
  std::array<double, kMaxState + 1> continuation{};           // model scale
  std::array<double, kMaxState + 1> continuation_original{};  // exp applied when LAM = 0
  // Quality-control mode: the first held-back observation.
  int qc_stored = 0;
  double qc_standardised_error = 0.0;  // (y(t) - f(1)) / s(1)
  double qc_observed = 0.0;            // original series at t
  double qc_forecast = 0.0;            // F(1)
  double qc_standard_error = 0.0;      // s(1)
  FilterStatus status = FilterStatus::kOk;
};

// The interpolated series of the reports and component files (1-based, NZ values) on the model
// scale and the original scale (exp when LAM = 0).
struct InterpolatedSeries {
  int present = 0;  // 0: no interpolated series for this treatment
  int NZ = 0;
  SeriesArray model_scale{};
  SeriesArray original{};
};

}  // namespace virex
