// Nonlinear estimation of the regression-ARIMA model: a Gauss-Marquardt iteration on the
// residual vector whose sum of squares is the objective F (likelihood.h), with a forward-
// difference Jacobian, then the covariance matrix of the estimates (with closed-form
// information matrices for moving-average parameters near non-invertibility), the residual
// variance, AIC, BIC and the estimation report.
#pragma once

#include <array>
#include <span>
#include <string>

#include "model/likelihood.h"
#include "model/linalg.h"

namespace virex {

enum class EstimationStatus : int {
  Normal = 0,
  Stopped = 1,         // the step system stayed rank deficient through 51 passes
  ModelChanged = 2,    // the unit-root check changed the model; the driver restarts
  NotIdentified = 3,   // the likelihood does not depend on some parameter; no estimates
  IterationLimit = 4,  // 50 iterations without convergence
};

inline constexpr int kMaxIterations = 50;
// Relative forward-difference step of the Jacobian: the square root of 1.19e-7.
inline constexpr double kJacobianStep = 0.0003449637662132068;

// Result of one estimation (the next estimation overwrites it). Positions are 1-based.
struct ModelFit {
  ParameterVector x{};      // final parameter vector
  int NPAR = 0;             // its length
  double F = 0.0;           // final objective
  double SSQ = 0.0;         // sum of squared standardised residuals at x
  double factor = 1.0;      // determinant factor; its square root scales the residuals
  double sqrt_factor = 1.0;
  SeriesArray residuals{};  // residual vector of the last evaluation, 1..M
  int M = 0;
  double sigma2 = 0.0;      // residual variance
  double se_res = 0.0;      // sqrt(sigma2)
  int n_eff = 0;            // effective number of observations of AIC and BIC
  int NW = 0;               // observations after the estimation (reduced by PFULL, kind 4)
  int nfree = 0;            // free parameters, in the order of free_pos
  std::array<int, kMaxParams + 1> free_pos{};
  SquareMatrix cov{};       // covariance (unscaled: times sigma2 * factor) of the free ones
  std::array<double, kMaxParams + 1> se{};  // 1e-6 for a fixed parameter
  std::array<double, kMaxParams + 1> t{};   // 0 for a fixed parameter
  int singular = 0;         // 1: X'X was singular, every parameter marked fixed
  double AIC = 0.0, BIC = 0.0;
  int iterations = 0;
  int evaluations = 0;
  EstimationStatus status = EstimationStatus::Normal;  // "never ran": Normal, 0 iterations
  std::string method;       // 35 characters, blank padded
};

// Work arrays of the estimation (allocate once per pass).
struct EstimationWork {
  RegressionArray jac{};     // Jacobian of the residuals, M rows x nfree columns
  RegressionArray system{};  // [J ; sqrt(lambda) I], triangularised
  QrFactor qr;
  std::array<double, kMaxParams + 1> gradient{};  // J'e
  std::array<double, kMaxParams + 1> delta{};
  SeriesArray rhs{};
  SeriesArray e_trial{};
  ParameterVector x_trial{};
  SquareMatrix cross{};
  QrFactor cross_qr;
  std::array<double, kWorkDim + 1> unit{};
  FilterOutput filter;
  DifferencedColumns differenced;  // the concentrated columns, differenced once (HeldColumns)
};

// Forward-difference Jacobian of the residual vector at x over the free positions: the
// residuals e are re-evaluated at x first; column k belongs to free_pos[k]. The step of
// parameter i is base * kJacobianStep with base = x(i), raised to +-0.1 when |x(i)| < 0.1;
// the increment is the difference of the stored sums. Returns the objective status
// (kModelChanged: x restored, the estimation must stop).
ObjectiveStatus numeric_jacobian(LikelihoodModel& model, std::span<double> x,
                                 std::span<double> e, FilterOutput& out,
                                 EvaluationCounters& counters, const ModelFit& fit,
                                 EstimationWork& work);

// Fits the free parameters of x (1-based, in/out; N ARMA parameters then the regression part
// of regression_params_in_x) by minimising F, from the starting values in x. tol is the
// convergence tolerance TOL. Printing follows model.options (print = 0 suppresses it, out = 1
// writes the detailed report). With singular X'X every parameter becomes fixed in arima.mask.
// Returns fit.status.
EstimationStatus estimate_model(LikelihoodModel& model, std::span<double> x, double tol,
                                ModelFit& fit, EstimationWork& work);

// Residual variance of a fit with sum of squares ssq over nw filtered observations and npar
// parameters in x: ssq / (nw - NINIT) when IDENSC = 0, otherwise ssq / (nw - npar + NFIX - NINIT
// - NCONC); 0 when that count is not positive.
double residual_variance(const LikelihoodModel& model, double ssq, int nw, int npar);

// Parameter table with the method name ("METHOD OF ESTIMATION:") and, with iroot = 1, the
// inverse roots of the four polynomials.
void final_report(const LikelihoodModel& model, const ModelFit& fit, int iroot);

}  // namespace virex
