// The deterministic parts of a series under its final model and the files and report tables
// that show them. The regression design is read in column groups (mean, user variables,
// trading day, Easter, outliers, missing-observation impulses); the effect of a group at t is
// the sum over its columns of b(k) X(k, t). The linearised series is the series without every
// effect except the mean; the interpolated series is the series with its missing observations
// estimated (skipping approach) or without the effects of the missing-observation impulses;
// the corrected series are the interpolated series without one kind of effect. Everything is
// formed on the model scale (logarithms when LAM = 0) and shown on the original scale (exp).
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "capacity.h"
#include "model/outlier_list.h"
#include "model/regression_set.h"
#include "series/output_files.h"

namespace virex {

// Component codes of the user variables (REGEFF): 0 .. 6.
inline constexpr int kComponentCodes = 7;

using ComponentArray = std::array<double, kMaxObsPred + 1>;  // 1-based rows

// Rows of forecasts in the effect tables: max(2 MQ, 8).
int effect_horizon(int MQ);

// What the decomposition reads of the final model of a series.
struct ComponentInput {
  std::span<const double> y;  // the series on the model scale, 1-based (MISSING_CODE at gaps)
  int NZ = 0;
  int H = 8;    // forecast rows beyond NZ (effect_horizon)
  int LAM = 1;  // 0: the model is for the logarithms
  int INTERP = 0;
  const RegressionSet* regression = nullptr;
  std::span<const double> coefficients;   // b(j) of regression column j, 1-based
  const OutlierList* outliers = nullptr;  // types of the outlier columns, in column order
  std::span<const int> component_codes;   // code of user variable k, 1-based
  // The skipping approach: the series with its missing observations interpolated (model
  // scale, 1-based); empty when there is none.
  std::span<const double> interpolated;
  std::span<const double> forecasts;           // point forecasts f(k), k = 1..H, model scale
  std::span<const double> forecasts_original;  // the same on the original scale
};

// The parts of one series. Rows 1..NZ hold the observations, rows NZ + 1 .. NZ + H the
// forecast horizon of the effects; every series and effect is on the model scale.
struct SeriesComponents {
  int NZ = 0;
  int H = 0;
  int rows = 0;  // NZ + H, at most the rows of a regression column
  int LAM = 1;
  int INTERP = 0;
  // Column groups present in the design.
  bool has_mean = false, has_missing = false, has_user = false, has_trading = false,
       has_easter = false, has_outliers = false;
  bool interpolated_present = false;  // missing observations were interpolated
  bool forecasts_present = false;
  std::array<int, kComponentCodes> code_present{};  // 1: a user variable carries code k
  ComponentArray series{};        // y, 1..NZ
  ComponentArray interpolated{};  // y with its missing observations estimated, 1..NZ
  ComponentArray linearised{};    // interpolated minus every effect but the mean, 1..NZ
  ComponentArray missing_effect{}, user_effect{}, trading_effect{}, easter_effect{};
  ComponentArray outlier_effect{};       // all outliers
  ComponentArray level_shift_effect{};   // outliers neither AO nor TC
  ComponentArray additive_effect{};      // AO and TC outliers
  std::array<ComponentArray, kComponentCodes> code_effect{};  // user effects by code
  ComponentArray forecast{}, forecast_original{};             // k = 1..H

  // Regression columns besides the mean; and besides the mean and the missing-observation
  // impulses (the effects a decomposition puts back into its components).
  bool has_regression() const {
    return has_missing || has_user || has_trading || has_easter || has_outliers;
  }
  bool has_effects() const { return has_user || has_trading || has_easter || has_outliers; }
};

// Splits the series of `in` into its parts. A missing observation that is not interpolated
// stays MISSING_CODE in every series formed from it.
void decompose_series(const ComponentInput& in, SeriesComponents& out);

// A model-scale value on the original scale: exp when LAM = 0; MISSING_CODE stays.
double on_original_scale(double value, int lam);

// The original series at t: the series as read (1-based), in the units of the rest of the
// output (times 10^(3k)); where the copy does not reach, the series of `c` on the original
// scale.
double original_series_value(std::span<const double> as_read, int scale_exponent,
                             const SeriesComponents& c, int t);

// What the component writers need to know of the series and the run.
struct ComponentFileOptions {
  const OutputFileTable* files = nullptr;  // the graph paths; no file is written when null
  std::string_view title = {};             // 80 characters
  std::string_view short_name = {};        // SeriesShortName
  int MQ = 12;
  int start_year = 0;
  int start_period = 1;
  int PG = 1;  // 0: the graph files of the series are written
  int ITER = 0;
  int single_report = 0;
  int NLAG = 0;                     // > 0: fixed-lag smoothing
  bool missing_observations = false;  // the series had missing observations
  int scale_exponent = 0;           // k: the series as read is shown times 10^(3k)
  std::span<const double> as_read;  // the series as read, 1-based, NZ values
};

// The graph files of the linearised series, the effect totals and the corrected series
// (graph/SERIES/XLIN.T, graph/REGOUTSE/*.T, XINT.T, XCOUT.T, XCETD.T, XCREG.T), each when its
// columns are present and PG = 0.
void write_effect_graph_files(const ComponentFileOptions& options, const SeriesComponents& c);

// The original series (graph/SERIES/XORIGV.T; <title>.SER in batch runs), the interpolated
// and linear series tables of the report (with <title>.LIN in batch runs), the comparison table
// of a shared report (stream 44) and the effect tables of the report. With fixed-lag
// smoothing the interpolated series table is the last item.
void write_component_series(const ComponentFileOptions& options, const SeriesComponents& c);

}  // namespace virex
