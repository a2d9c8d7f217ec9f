// Objective function of the estimation: exact Gaussian likelihood of a regression model with
// ARIMA errors (INCON = 0), unconditional least squares (INCON = 1) or conditional least
// squares (filter kind 4), all through one code path.
//
// For filter kinds 2 and 4 the series and the concentrated regression columns are differenced
// by delta(B) and run through the innovations filter of the stationary ARMA part
// (state_space.h); the concentrated columns are then removed by a Householder triangularisation
// (generalised least squares), and the determinant of the covariance matrix enters as
//   F = SSQ * |Omega|^(1/n),
// so that the residual vector e, whose sum of squares is F, is the vector of standardised
// residuals times sqrt(|Omega|^(1/n)). Minimising F maximises the concentrated likelihood
//   -2 log L = n log(2 pi) + n log(SSQ/n) + n + log |Omega|.
// Kinds 1 and 3 go to the square-root filter on the undifferenced series.
#pragma once

#include <array>
#include <span>

#include "capacity.h"
#include "model/arima_spec.h"
#include "model/linalg.h"
#include "model/regression_set.h"
#include "model/square_root_filter.h"
#include "model/state_space.h"

namespace virex {

// Positions in the residual and parameter arrays are 1-based (element 0 unused).
using SeriesArray = std::array<double, kMaxObsPred + 1>;

// Missing observations of the series.
struct MissingObservations {
  int count = 0;                             // missing observations in the series
  std::array<int, kMaxObs + 1> position{};   // their positions, 1-based, ascending
  int IMISP = 0;        // the first IMISP of them are estimated as parameters: their values
                        // follow the regression coefficients in x (when NCONC = 0)
  int as_outliers = 0;  // 1: handled as additive outliers, one impulse column each (the
                        // last block of the RegressionSet, in the order of position)
};

// The series side of an evaluation.
struct SeriesData {
  SeriesArray y{};  // the (transformed) series, 1-based, NZ values
  int NZ = 0;
  // Observations the filter processes: for kinds 2 and 4 the differenced series, NW = NZ -
  // DFULL (row t of the differenced series is observation t + DFULL of y).
  int NW = 0;
  int NINIT = 0;  // leading observations without residual
  MissingObservations missing;
};

// Estimation-time check for autoregressive unit roots, owned by the modelling drivers: called
// with the parameter vector; returns the number of changes made to the model (0: none). After
// a change `moves` (when set) tells where the parameters of the vector went.
struct UnitRootHook {
  int (*check)(void* context, std::span<double> x) = nullptr;
  void* context = nullptr;
  const ParameterMoves* moves = nullptr;
};

// Switches handed to the likelihood and the estimation.
struct LikelihoodOptions {
  int IFILT = 2;   // filter kind: 1, 3 square-root filter; 2 exact innovations; 4 conditional
  int INCON = 0;   // 0 exact maximum likelihood, 1 unconditional least squares
  int IDENSC = 1;  // residual-variance denominator (estimation): 0 NW - NINIT, else d.o.f.
  int ICDET = 1;   // 1: determinant correction for missing observations as additive outliers
  int out = 0;     // internal report level OUT: 1 writes the detailed lines
  int print = 1;   // 0: printing of this estimation suppressed (caller passed -1)
  int UNIT_ROOT_CHECK = 0;  // 1: the hook runs from the third evaluation on
  UnitRootHook unit_root;
};

// Counters owned by one estimation.
struct EvaluationCounters {
  int evaluations = 0;  // objective evaluations so far
  int failure = 0;      // 1: the unit-root check changed the model; the estimation must stop
};

// The scalar results of one filter pass.
struct FilterSummary {
  double F = 0.0;
  double SSQ = 0.0;
  double factor = 1.0;        // |Omega|^(1/n), 1 for INCON = 1 and kind 4
  Determinant det;            // |Omega| including the missing-observation correction
  int n_eff = 0;              // n of the determinant root
  int n_filtered = 0;         // rows produced by the filter (NW, or NW - PFULL for kind 4)
  int M = 0;                  // residuals: n_filtered - NINIT - NCONC
  int qr_flag = 0;            // rank flag of the triangularisation of the concentrated columns
  FilterStatus status = FilterStatus::kOk;
};

// Result of one filter pass.
struct FilterOutput : FilterSummary {
  SeriesArray std_res{};  // standardised residuals 1..M
  // Starts a pass: the scalars return to their initial values. The residuals are left as
  // they stand, since a pass writes std_res[1..M] before anything reads them.
  void start_pass() { static_cast<FilterSummary&>(*this) = FilterSummary{}; }
};

// Concentrated regression columns differenced by delta(B) for a run of evaluations in which
// neither the columns nor delta(B) change (one estimation).
struct DifferencedColumns {
  int count = 0;  // columns 1..count are held (NCONC)
  int rows = 0;   // rows 1..rows of each (NW)
  int DFULL = 0;  // degree of the delta(B) they were differenced by
  // The series whose differences column 0 holds, when the series the filter sees does not
  // depend on the parameters (nothing of the regression or of the missing observations is
  // taken from x); null otherwise.
  const SeriesData* series = nullptr;
  FilterColumns cols;
};

// Work areas of the evaluation (large: allocate once per pass, not on the stack).
struct LikelihoodWork {
  FilterColumns cols;
  InnovationsWork innovations;
  QrFactor qr;                   // triangular factor of the filtered concentrated columns
  SeriesArray z{};               // series after substitution and regression correction
  RegressionArray design{};      // initial estimates: least-squares designs
  QrFactor design_qr;
  SeriesArray rhs{};
  SeriesArray coef{};
  // Initial ARMA estimates: differenced series, long-AR residuals, second-stage residuals
  // and the two series filtered by 1/theta(B).
  SeriesArray w{}, a{}, eps{}, u{}, v{};
  ForecastHandOver hand_over;
  SquareRootFilterWork sqrt_filter;  // filter kinds 1 and 3
  // Differenced concentrated columns lent by the estimation in progress (HeldColumns); null
  // outside an estimation, when compute_filter differences the columns itself.
  const DifferencedColumns* held_columns = nullptr;
};

// The shared model state an evaluation works on.
struct LikelihoodModel {
  ArimaSpec& arima;
  RegressionSet& reg;
  const SeriesData& data;
  const LikelihoodOptions& options;
  LikelihoodWork& work;
};

// Regression coefficients carried in x (after the N ARMA parameters): the NREG coefficients
// and the IMISP missing values when no column is concentrated, none otherwise.
int regression_params_in_x(const RegressionSet& reg, const MissingObservations& miss);
// Length of the parameter vector: N + regression_params_in_x.
int parameter_count(const ArimaSpec& arima, const RegressionSet& reg,
                    const MissingObservations& miss);

// Differences y (1-based, nw + DFULL values) by delta(B) (arima.diff_poly, build_differencing):
// w(t) = delta(B) y(t + DFULL), t = 1..nw.
void difference_series(const ArimaSpec& arima, const double* y, int nw, double* w);

// For the duration of one estimation with filter kind 2 or 4: the concentrated regression
// columns of the model, differenced once into `held` (after build_differencing), stand in for
// differencing them at every evaluation, and so does the differenced series when the filter
// sees the series as it stands (regression concentrated, or no regression and no missing
// observation estimated in x). Columns that change with the parameters (innovational
// outliers, rebuilt at every evaluation) are not held. The previous loan is restored at the
// end of the scope.
class HeldColumns {
 public:
  HeldColumns(LikelihoodModel& model, DifferencedColumns& held);
  ~HeldColumns();
  HeldColumns(const HeldColumns&) = delete;
  HeldColumns& operator=(const HeldColumns&) = delete;

 private:
  LikelihoodWork& work_;
  const DifferencedColumns* previous_;
};

// After a filter pass that left `rows` innovations of the series in work.cols column 0 and of
// the NCONC concentrated columns in columns 1..NCONC: the determinant correction for missing
// observations handled as additive outliers (ICDET = 1) enters out.det, and the generalised
// least squares reduction gives reg.coef[1..NCONC], work.qr, out.qr_flag and, in column 0 from
// row NCONC + 1 on, the residuals. Returns the number of observations of the determinant root.
int concentrate_regression(LikelihoodModel& model, int rows, FilterOutput& out);

// Central filter pass at x (1-based, admissible): builds the polynomials, runs the filter of
// kind options.IFILT and forms SSQ, the factor and F. With NCONC > 0 the concentrated
// coefficients go to reg.coef[1..NCONC] and their triangular factor stays in work.qr. Returns
// the filter status (kNotStationary: the ARMA part has no stationary covariance; F, SSQ are
// then not defined).
FilterStatus compute_filter(LikelihoodModel& model, std::span<const double> x, FilterOutput& out);

// Square-root covariance filter on the undifferenced series (kinds 1 and 3), which also gives
// forecasts and interpolations (square_root_filter.h); its work areas are work.sqrt_filter.
FilterStatus square_root_filter(LikelihoodModel& model, const ForecastHandOver& hand_over,
                                std::span<const double> x, FilterOutput& out);

enum class ObjectiveStatus : int {
  kOk = 0,
  kModelChanged = 1,  // the unit-root check changed the model (counters.failure = 1)
  kNoValue = 2,       // the filter could not evaluate this point (F set to kNoObjective)
};
inline constexpr double kNoObjective = 1e30;

// Objective at x: makes x admissible and applies the fixed values (x is updated), rebuilds the
// innovational-outlier columns, runs compute_filter and forms the residual vector
// e(1..M) whose sum of squares is F (the standardised residuals times sqrt(factor), or
// unscaled for INCON = 1 and kind 4). Increments counters.evaluations.
ObjectiveStatus evaluate_objective(LikelihoodModel& model, std::span<double> x,
                                   std::span<double> residuals, FilterOutput& out,
                                   EvaluationCounters& counters);

}  // namespace virex
