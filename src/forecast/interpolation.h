// Interpolation of missing observations. Under the skipping approach the square-root filter
// passes over a missing value; a fixed-point revision started at that step carries the
// covariances between the error of its estimate and the prediction errors of the state, and
// every later observation revises the estimate and its mean squared error, so that at the end
// of the sample each estimate is E[y(t) | all observations] and its mean squared error the
// conditional variance. The concentrated regression columns are revised alike, which gives the
// generalised least squares interpolation and the part of its variance due to the estimated
// coefficients. When the regression design is rank deficient, the identifiability check finds
// the positions whose estimates depend on parameters the data do not determine. The
// interpolated series for the reports is formed for both treatments (skipping approach, and
// missing observations as additive-outlier regressors).
#pragma once

#include <array>
#include <span>

#include "capacity.h"
#include "model/linalg.h"
#include "model/likelihood.h"
#include "model/square_root_filter.h"
#include "series/forecast_result.h"

namespace virex {

// Running estimates of the missing observations met by one pass of the filter (INTERP = 1),
// in position order. Units of the filter: mean squared errors and covariances are in units of
// the innovation variance sigma2. Large: one per series, not on the stack.
struct FixedPointWork {
  int count = 0;
  int n_state = 0;
  int NCONC = 0;
  std::array<int, kMaxObs + 1> position{};  // 1-based
  std::array<double, kMaxObs + 1> value{};  // estimate of the regression-corrected series
  std::array<double, kMaxObs + 1> mse{};    // its mean squared error factor
  // Covariance vector g of missing value m: g[m * kSqrtLd + j], j = 1..n.
  std::array<double, (kMaxObs + 1) * kSqrtLd> g{};
  // Revision of the prediction of concentrated column c at missing value m:
  // col_revision[m * (kMaxRegCols + 1) + c].
  std::array<double, (kMaxObs + 1) * (kMaxRegCols + 1)> col_revision{};
  int overflow = 0;  // 1: more missing values than the storage holds (the rest is not revised)
  // Fixed-lag smoothing: an estimate started at step t is revised only by the observations
  // up to t + max_lag; negative: by all observations of the pass.
  int max_lag = -1;
  SquareMatrix cov{};  // covariance of the concentrated coefficients

  double* g_of(int m) { return g.data() + m * kSqrtLd; }
  double& revision(int m, int c) { return col_revision[m * (kMaxRegCols + 1) + c]; }
  double revision(int m, int c) const { return col_revision[m * (kMaxRegCols + 1) + c]; }
};

// Observer of the square-root filter that runs the fixed-point revision into `work` (cleared
// first by the caller with reset_fixed_point). At a missing step the prediction x(1), its mean
// squared error f = U(1,1)^2 and g(j) = U(1,1) U(1,j) start a new estimate; at every observed
// step, with c = g(1) (0 when |c| <= 1e-20), estimate += (c/f) e, mse -= c^2/f, each column's
// revision += (c/f) e_col, g -= k c; at every step g then moves on with the transition.
SquareRootObserver fixed_point_observer(FixedPointWork& work);
void reset_fixed_point(FixedPointWork& work);

// One interpolated missing observation on the model scale.
struct InterpolatedObservation {
  int t = 0;
  double value = 0.0;  // E[y(t) | observations], regression effects included
  double mse = 0.0;    // mean squared error factor of the ARIMA part (units of sigma2)
  double se = 0.0;     // sqrt(sigma2 mse + regression-coefficient part)
  int initial = 0;     // 1: t <= DFULL, estimated as a concentrated coefficient
};

struct InterpolationResult {
  int count = 0;
  std::array<InterpolatedObservation, kMaxObs + 1> obs{};  // 1-based, position order
  FilterStatus status = FilterStatus::kOk;
  int unidentified = 0;  // positions reported by the identifiability check
};

// The interpolation pass of the final model: one pass of the filter at x (NPRED = NBACK = 0,
// INTERP = 1 with the fixed-point observer), then for every missing observation after the
// first DFULL its estimate plus the regression effect and its standard error
//   se = sqrt(sigma2 mse + d' C d),
// d the regression design at t minus its revised prediction and C = sigma2 (R'R)^-1 the
// covariance of the concentrated coefficients (R the triangular factor of their filtered
// columns; reg.se and reg.t are refreshed from it). With concentrated columns the initial
// missing observations (t <= DFULL) come first: their impulse columns are the missing-
// observation block of reg, the value is the regression effect at t (their coefficient
// included) and the standard error that of their coefficient; without concentrated columns
// they are parameters of x and not part of the result. When the concentrated design is rank
// deficient the identifiability check runs instead (its count goes to result.unidentified; no
// values are formed). Returns the filter status.
// With max_lag >= 0 every estimate at t is conditioned on the observations up to t + max_lag
// only (max_lag = 0: the one-step prediction).
FilterStatus interpolate_missing(LikelihoodModel& model, std::span<const double> x, double sigma2,
                                 SquareRootFilterWork& work, FixedPointWork& fixed,
                                 InterpolationResult& result, int max_lag = -1);

// Fixed-lag smoothing with lag nlag: one row for every position t = 1..last (last <= NZ), in
// position order, with E[y(t) | observations up to t + nlag] plus the regression effect and its
// standard error as for interpolate_missing. An observed y(t) is its own smoothed value with
// standard error 0. An initial missing observation (t <= DFULL) carries its regression
// estimate with concentrated columns, else its parameter in x (standard error 0: the
// parameter's is not formed here). Returns the filter status; on a rank-deficient design the
// identifiability check runs and no rows are formed.
FilterStatus smooth_fixed_lag(LikelihoodModel& model, std::span<const double> x, double sigma2,
                              int nlag, int last, SquareRootFilterWork& work,
                              FixedPointWork& fixed, InterpolationResult& result);

// Identifiability check after a pass with a rank-deficient concentrated design: the rows of
// the triangular factor of the filtered columns (model.work.qr) span the identified design;
// for every position of the pass without a measurement update (missing, or beyond the forecast
// origin; an observed position's row is a row of the design) the row d = X(i) - predicted X(i)
// of work.path is appended and the echelon rank recomputed (echelon_reduce). A grown rank means
// that the estimate at i depends on a free parameter: " OBSERVATION NUMBER " i, then
// " CANNOT BE INTERPOLATED " (inside the sample) or " CANNOT BE PREDICTED ", then
// " WITHOUT DEPENDENCE ON  " and " THE FREE PARAMETER(S)  " go to the report (list-directed).
// Returns the number of such positions.
int check_identifiability(const LikelihoodModel& model, const SquareRootFilterWork& work);

// Skipping approach (INTERP = 1): y with every missing entry replaced by its estimate.
void interpolated_series_skipping(std::span<const double> y, int nz, int lam,
                                  const InterpolationResult& result, InterpolatedSeries& out);
// Missing observations as additive outliers (INTERP = 2): y(t) minus the estimated effects of
// the impulse columns (the block that follows the columns present before they were added).
void interpolated_series_outliers(std::span<const double> y, int nz, int lam,
                                  const RegressionSet& reg, InterpolatedSeries& out);

}  // namespace virex
