// The input block of the companion decomposition program DUVAK, one per successful series:
// the short name and dates, the linearised series, a namelist header with the final model and
// the switches of the decomposition, and the tables of the deterministic effects that the
// decomposition puts back into its components. The block is appended to stream 10; the same
// stage then writes the component series of the series (component_series.h).
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "report/component_series.h"
#include "report/modelling_results.h"
#include "series/pass.h"
#include "series/run_context.h"

namespace virex {

// The model and the switches written in the namelist header of a block.
struct DuvakBlockInput {
  std::string_view short_name = {};  // SeriesShortName, 8 characters
  int NZ = 0, start_year = 0, start_period = 1, MQ = 12;
  int D = 0, BD = 0, P = 0, BP = 0, Q = 0, BQ = 0, LAM = 1, IMEAN = 0, PG = 0;
  int ITER = 0;   // 0: the single-series header; otherwise the batch header with ITER
  int DUVAK = 1;  // 2: the ARMA coefficients are written (INIT=2)
  std::span<const double> x;  // the final parameter vector, 1-based: 1..P+BP AR, then MA
  double XL = 0.99, UR = 1.0;
  double BLQT = 0.0;  // Ljung-Box Q of the residuals; written when not 0
  double TMU = 0.0;   // t value of the mean; written when not 0
  double HS = 1.5, CRMEAN = 0.0, EPSPHI = 2.0;
  int OUT = 0, RSA = 0, QMAX = 50, NOADMISS = 1, BIAS = 1, SMTR = 0;
  double THTR = -0.4, RMOD = 0.5, MAXBIAS = 0.5;
  int IQM = 24;
  // The series as read (1-based) and its unit-scale exponent k: the series column of the
  // effect table, times 10^(3k), when nothing was interpolated.
  std::span<const double> as_read;
  int scale_exponent = 0;
};

// Newton steps of the cubic root search of a bounded degree-3 block, and their stopping step.
inline constexpr int kCubicSteps = 10;
inline constexpr double kCubicStepTolerance = 0.00005;

// Bounds one ARMA block c[1..n] (lag polynomial 1 + c_1 B + ... + c_n B^n) of degree 1 to 3 as
// the decomposition expects: the negated coefficients are mapped to partial-autocorrelation-
// like terms a(j), each a(j) with (a(j) + XL) / (2 XL) below 0.01 or above 0.99 is set to -XL
// or XL (moving average) or -UR or UR (autoregressive), and the terms are mapped back. Without
// a bound the coefficients come back unchanged. Other degrees are left alone. For degree 3 the
// real root of z^3 + c_1 z^2 + c_2 z + c_3 is searched by Newton steps from z = 1: false when
// no step of the first kCubicSteps is at most kCubicStepTolerance, true otherwise.
bool bound_arma_block(std::span<double> c, int n, bool moving_average, double XL, double UR);

// IQM as written for the decomposition: 24 for monthly data, 4 MQ for MQ 2, 3, 4 and 6, 8 for
// annual data; other frequencies keep IQM.
int duvak_iqm(int MQ, int IQM);

// Writes the block of one series on `unit`: dates, the linearised series (original scale),
// the header, and, when the model has regression effects besides the mean and the missing-
// observation impulses, the effect table over NZ + H rows and, with user variables, the table
// of their effects by component code (factors exp(.) when LAM = 0). Prints the console line
// of a cubic whose root search did not converge.
void write_duvak_text(int unit, const DuvakBlockInput& block, const SeriesComponents& c);

// The stage of the series loop after a successful model: the components of the final model,
// the DUVAK block when DUVAK is 1 or 2 (stream 10, closed after the block in single-series
// runs, open for the whole run otherwise; OUT = 3 becomes 2 and IQM is set by the frequency
// for the rest of the pass), then the effect graph files and the component series.
// Nothing without the results of a modelling.
void write_duvak_block(RunContext& ctx, Pass& pass, const ModellingResults* results);

// The coefficient of every regression column (1-based): the concentrated estimates, or the
// estimates in the parameter vector when nothing is concentrated.
std::vector<double> regression_coefficients(const Pass& pass);

// The final model of the pass split into its components.
void decompose_final_model(const Pass& pass, const ModellingResults& w, SeriesComponents& out);

}  // namespace virex
