// Enough observations for each step of the automatic procedure: the degrees of freedom left to
// the first regression of the Hannan-Rissanen method, and the checks built on them before the
// outlier detection, after the ARMA search, before the ARMA search and before the search for
// the differencing orders.
#pragma once

#include "model/arima_spec.h"

namespace virex {

// Degrees of freedom of the first Hannan-Rissanen regression on N observations of the model
// (P,D,Q)(BP,BD,BQ)_MQ: with f = N - D - MQ BD differenced observations, p* = P + MQ BP,
// q* = Q + MQ BQ and the long autoregression of order L = max(2 q*, p*, trunc(ln f^2))
// (at most f - f/4 when it reaches f, and at most 50), the rows f - L - max(p*, q*) less the
// lag columns P + BP (P + 1) and Q + BQ (Q + 1). Negative: too few observations. With no
// differenced observation left (f <= 0) the result is f - 1.
int hr_dof(int N, int D, int BD, int P, int BP, int Q, int BQ, int MQ);

// Before the outlier detection, on the model `m` with NCONC concentrated columns and NZ
// observations. When the Hannan-Rissanen method has too few degrees of freedom (for a mixed
// model also for its MA part on NZ - PFULL observations) and IMVX = 0, IMVX becomes 1, with
// the five lines of the change when out = 1. When NZ - max(PFULL + DFULL, QFULL) - NCONC -
// 15 NZ/100 - MQ <= 0, IATIP becomes 0 (the caller writes its lines).
void check_hr_feasible(const ArimaSpec& m, int NZ, int NCONC, int out, int& IATIP, int& IMVX);

// After the ARMA search, on the chosen model: true when the Hannan-Rissanen method has too few
// degrees of freedom for it (for a mixed model also for its MA part alone on NZ - PFULL
// observations); the caller then starts from the given values (INIC = 1).
bool check_hr_initial_feasible(const ArimaSpec& m, int NZ);

// Before the ARMA search with grid size INIC (2 to 4; larger values use the grid of 4): true
// when the largest model of the grid, or its MA part on the observations left by its AR part,
// leaves the Hannan-Rissanen method too few degrees of freedom. Only D, BD and MQ of `m` are
// read; for MQ = 1 the grid has no seasonal part.
bool check_arma_id_feasible(const ArimaSpec& m, int NZ, int INIC);

// Before the search for the differencing orders: true when NZ observations are too few for the
// largest model the search fits, (P,2,0)(0,1,0)_MQ with P = 2 for IDIF 4 and 5 (the scan of
// D = 0 and 1 only), P = 0 otherwise.
bool check_diff_id_feasible(int NZ, int MQ, int IDIF);

}  // namespace virex
