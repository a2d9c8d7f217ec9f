// Starting values of the estimation: ordinary least squares for the regression coefficients
// on the differenced data, and the two-stage (Hannan-Rissanen) linear regressions for the ARMA
// parameters -- a long autoregression gives estimated innovations, the series is regressed on
// its own lags and the lagged innovations, and a Gauss-Newton stage on the series filtered by
// 1/theta(B) corrects every model with a moving-average part -- followed by the admissibility
// repair.
#pragma once

#include <span>

#include "model/likelihood.h"
#include "model/roots.h"

namespace virex {

// Least-squares coefficients of the NREG regression columns from the series and the columns
// differenced by delta(B) (the NZ - DFULL differenced observations). They go to
// reg.coef[1..NREG] and, when x is not empty and nothing is concentrated (NCONC = 0), to
// x[N + 1 .. N + NREG]. With print = 1 and OUT = 1 they are listed in the report. A design that
// is not of full column rank writes the three-line message, leaves the coefficients at 0 and
// returns 1; returns 0 otherwise.
int initial_regression(LikelihoodModel& model, std::span<double> x, bool print);

// Order of the long autoregression for n observations: max(PFULL, 2 QFULL, round((log n)^2)),
// reduced to n - n/4 when n does not exceed it, and at most 50.
int long_ar_order(int pfull, int qfull, int n);

// Starting values of the N ARMA parameters of x from the differenced series corrected by the
// regression coefficients in reg.coef. ma_only = true keeps the AR parameters of x and
// estimates the MA parameters from the series filtered by phi(B) (the variant for a change of
// the MA orders only). On failure (a rank-deficient stage, a residual beyond 1e10, too few
// observations) writes "SOME INITIAL ESTIMATES CANNOT BE OBTAINED " / "          DEFAULT
// VALUES USED             " (OUT = 1), sets the defaults -0.1 (AR) and -0.2 (MA) and returns
// flag 1. The result is made admissible; when `repair` is not null it receives what the
// admissibility repair of the estimates did (kUnchanged when they were admissible as
// estimated), and when `unrepaired` is not null it receives the ARMA part as estimated,
// before the repair (the defaults after a failure). Nothing is done when PFULL + QFULL = 0.
// The correction stage runs for mixed models; `correct_pure_ma` runs it for pure
// moving-average models too (the scores of the ARMA order search, see there).
int initial_arma(LikelihoodModel& model, std::span<double> x, bool ma_only = false,
                 AdmissibleResult* repair = nullptr, ParameterVector* unrepaired = nullptr,
                 bool correct_pure_ma = false);

}  // namespace virex
