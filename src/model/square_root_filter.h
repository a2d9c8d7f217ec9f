// Square-root covariance filter on the undifferenced series (filter kinds 1 and 3).
//
// The state is the forecast-state form of phi(B) delta(B) z(t) = theta(B) a(t) of dimension
// n = IR (kind 1) or IR + NLAG (kind 3, the state enlarged by NLAG further elements for
// fixed-lag smoothing). Its covariance is carried as an upper-triangular factor U with P = U'U,
// so that the innovation variance of an observation is U(1,1)^2 and the gain of the measurement
// update is U(1,j)/U(1,1). The pass conditions on the first DFULL observations: the stationary
// ARMA state covariance is factored with CHOLES and multiplied from the right by the Toeplitz
// matrix of the 1/delta(B) weights, which gives the covariance of the undifferenced state given
// those observations. An observed step removes U's first row (the observation is then known
// exactly); every step moves the state on with the transition and re-triangularises the
// pre-array [psi' ; rows of U shifted by the transition] by plane rotations. Missing
// observations and the steps beyond the forecast origin have no measurement update, so the
// same pass gives the likelihood of the observed values, the forecasts and the quantities the
// interpolation of missing values works with.
//
// The concentrated regression columns run through the filter beside the series with the same
// gains; their standardised innovations are then removed by a Householder triangularisation
// (generalised least squares), as for the innovations filter of the differenced series.
//
// Positions t count from 1 (element 0 unused); U, the pre-array and the state vectors are
// 1-based. Nothing here allocates or throws.
#pragma once

#include <array>
#include <span>

#include "capacity.h"
#include "model/linalg.h"
#include "model/regression_set.h"
#include "model/state_space.h"

namespace virex {

struct LikelihoodModel;
struct FilterOutput;

// Row-major 1-based factor storage: element (i, j) at data[i * kSqrtLd + j]. Row i is then a
// contiguous state-length vector, which is what the transition acts on.
inline constexpr int kSqrtLd = kMaxState + 1;
inline constexpr int kSqrtRows = kMaxState + 2;  // n + 1 rows of a pre-array
struct SqrtFactor {
  std::array<double, kSqrtRows * kSqrtLd> data{};
  double& operator()(int i, int j) { return data[i * kSqrtLd + j]; }
  double operator()(int i, int j) const { return data[i * kSqrtLd + j]; }
  double* row(int i) { return data.data() + i * kSqrtLd; }
  const double* row(int i) const { return data.data() + i * kSqrtLd; }
};

// What a position of the pass is.
enum class StepKind : int {
  kObserved = 0,  // an observation inside the forecast origin: measurement update
  kMissing = 1,   // MISSING_CODE inside the forecast origin: no update
  kForecast = 2,  // beyond the forecast origin: no update
};

// One position of the pass as seen before its measurement update: the predicted state, the
// factor of its covariance, the normalised gain (k(1) = 1, k(j) = U(1,j)/U(1,1)), the
// innovation variance f = U(1,1)^2 (in units of the innovation variance of a(t)) and, for an
// observed step, the innovations of the series and of every concentrated column. Handed to
// the observer of the pass (the fixed-point interpolation of missing values works from it).
struct SquareRootStep {
  int t = 0;
  StepKind kind = StepKind::kObserved;
  int n = 0;                       // state dimension
  const double* x = nullptr;       // predicted state x(1..n) of the series
  const SqrtFactor* U = nullptr;   // predicted covariance factor: its upper triangle, 1..n
  const double* gain = nullptr;    // k(1..n); valid for every kind when f > 0
  double f = 0.0;                  // U(1,1)^2
  double e = 0.0;                  // innovation of the series (observed steps)
  const double* e_cols = nullptr;  // innovations of columns 1..NCONC (observed steps)
  const ArLags* ar = nullptr;      // nonzero lags of phi(B) delta(B): the transition
};
struct SquareRootObserver {
  void (*on_step)(void* context, const SquareRootStep& step) = nullptr;
  void* context = nullptr;
};

// Switches of a pass. All 0 during an estimation: the pass then only evaluates the likelihood
// over the sample. The forecast stage sets them for its own pass and clears them afterwards.
struct SquareRootRequest {
  int NPRED = 0;   // forecast steps beyond the forecast origin
  int NBACK = 0;   // > 0: the last NBACK observations are held back (origin NZ - NBACK)
  int INTERP = 0;  // 1: missing observations are interpolated (the observer is called)
  SquareRootObserver observer;
};

// Predictions of the positions without measurement update (missing or beyond the origin),
// kept from the last pass for the forecasts and the interpolation.
struct ForecastPath {
  int origin = 0;   // last position of the sample used by the pass (NZ - NBACK)
  int last = 0;     // last position of the pass (origin + NPRED)
  int n_state = 0;  // state dimension of the pass
  int NCONC = 0;    // concentrated columns whose predictions are kept
  // Position t (1-based): the prediction of the series (of the regression-corrected series
  // when nothing is concentrated) and its mean squared error factor U(1,1)^2.
  std::array<double, kMaxObsPred + 1> pred{};
  std::array<double, kMaxObsPred + 1> mse{};
  // Predictions of the concentrated columns at position t: col_pred[j * kRegLd + t].
  std::array<double, kRegLd*(kMaxRegCols + 1)> col_pred{};
  // The predicted state at the last position of the pass: x(1) belongs to that position and
  // the forecast function continues in the later elements.
  std::array<double, kMaxState + 1> final_state{};
  double col_pred_at(int j, int t) const { return col_pred[j * kRegLd + t]; }
};

// Work areas and results of the pass (large: one per pass, not on the stack).
struct SquareRootFilterWork {
  SquareRootRequest request;
  ForecastPath path;
  // The covariance factor of the predicted state and the pre-array of the time update: the
  // triangularised pre-array is the next factor, so the two exchange their parts every step.
  // The factor's entries below the diagonal are not kept (nothing reads them).
  std::array<SqrtFactor, 2> factors;
  int current_factor = 0;
  SqrtFactor& factor() { return factors[current_factor]; }
  SqrtFactor& pre_array() { return factors[1 - current_factor]; }
  void exchange_factor_and_pre_array() { current_factor = 1 - current_factor; }
  std::array<double, kMaxState + 1> x{};     // predicted state of the series
  std::array<double, kMaxState + 1> gain{};  // normalised gain
  std::array<double, kMaxState * kMaxRhs + 1> col_state{};  // predicted states of the columns
  std::array<double, kMaxRhs + 1> e_cols{};
  std::array<double, kMaxPolyLen> xi{};  // weights of 1/delta(B)
  StateMatrix p1{};                      // stationary initial covariance
  SquareMatrix chol{};                   // its CHOLES factor
  FugautWork fugaut;
  ArLags ar;                                // phi(B) delta(B): transition of the state
  ArLags ar_stat;                           // phi(B): extension of the stationary factor
  std::array<double, kMaxObsPred + 1> z{};  // series the pass runs on
  // Position of the innovation in row r of the filtered columns: row_position[r] = t.
  std::array<int, kMaxObsPred + 1> row_position{};
  CholesStatus choles = CholesStatus::Ok;  // status of the factorisation of the start
  int n_innovations = 0;                   // observations with a measurement update
  double sqrt_factor = 1.0;
};

// One pass of the filter at x (1-based; polynomials built by build_polynomials and the
// hand-over filled by prepare_forecast_filter). Overwrites out (the FilterOutput contract of
// compute_filter: standardised residuals 1..M with M = innovations - NCONC, SSQ, the factor
// |Omega|^(1/m) over the m innovations, F = SSQ * factor, 1.0 and F = SSQ for INCON = 1);
// with NCONC > 0 the concentrated coefficients go to reg.coef[1..NCONC] and their triangular
// factor stays in model.work.qr. The predictions of the positions without update go to
// work.path. Returns kTooLarge when the state or the operator does not fit (or the state is
// shorter than phi(B) delta(B)), kNotStationary when the ARMA part has no stationary
// covariance.
FilterStatus run_square_root_filter(LikelihoodModel& model, const ForecastHandOver& hand_over,
                                    std::span<const double> x, FilterOutput& out,
                                    SquareRootFilterWork& work);

// The kind 1 and 3 branch of compute_filter for callers that hold their own work: builds the
// polynomials from x and the hand-over in model.work, then runs run_square_root_filter.
FilterStatus square_root_pass(LikelihoodModel& model, std::span<const double> x, FilterOutput& out,
                              SquareRootFilterWork& work);

// Starting value of an initial missing observation before the estimation has one: the mean of
// the nearest observed value before position t and the nearest after it (the one that exists
// when only one does; 0 when none does). y is 1-based with nz values.
double initial_missing_start(std::span<const double> y, int nz, int t);

// True when v holds MISSING_CODE (compared in single precision).
inline bool is_missing_value(double v) {
  return static_cast<float>(v) == static_cast<float>(MISSING_CODE);
}

}  // namespace virex
