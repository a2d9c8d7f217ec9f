// Identification of the differencing orders: the regular order D (0 to 2) and the seasonal order
// BD (0 or 1), chosen by fitting a short sequence of simple models and testing their
// autoregressive roots for unit roots, then whether the differenced series needs a mean, and
// whether the series shows a pair of complex unit roots.
//
// The first model, an AR(2)(1) with a mean (AR(2) for annual data, AR(1)(1) for MQ = 2), is
// fitted by Hannan-Rissanen and its inverse roots near 1 are counted as unit roots. Each later
// model is an ARMA(1,1)(1,1) on the orders found so far: an AR coefficient near -1 that does not
// cancel with its MA coefficient is one more difference, an explosive one asks for the exact
// fit on the next round, and a root that comes close to the unit circle on the first round may
// still be taken for one.
#pragma once

#include "modelling/main_driver.h"
#include "series/pass.h"
#include "series/run_context.h"

namespace virex {

// The modes of difference_and_test_mean.
enum class MeanTestMode : int {
  Report = 0,           // the mean, the standard deviation and t, written with a full report
  CopyOnly = -2,        // only the copy of the series
  DifferenceOnly = -3,  // the copy differenced, no mean
  Silent = -4,          // the mean, the standard deviation and t, not written
};

struct DifferencedMean {
  int n = 0;          // differenced observations in w(1..n)
  double mean = 0.0;  // m
  double sd = 0.0;    // s = sqrt(SS/n)
  double t = 0.0;     // m sqrt(n)/s
  double ss = 0.0;    // SS, the sum of squared deviations from m
  bool significant = false;
};

// |t| from which the mean of a differenced series of a series of NZ observations counts as
// significant: 1.96 up to NZ = 80, 2.0 up to 200, 2.55 beyond.
double differenced_mean_critical(int NZ);

// Copies y(1..NZ) into w, applies BD seasonal differences (1 - B^MQ) and then D regular
// differences (1 - B), and, unless the mode says otherwise, computes the mean, its t value and
// the significance (|t| >= differenced_mean_critical(NZ)). `mode` other than CopyOnly,
// DifferenceOnly and Silent writes the lines "D BD ", the header and m, s, t with out = 1. w
// must hold NZ + 1 values.
DifferencedMean difference_and_test_mean(const double* y, int NZ, int D, int BD, int MQ, int mode,
                                         int out, double* w);

// |t| from which the mean of the residuals of the ARMA(1,1)(1,1) fit to a differenced series
// counts as significant, by the length NZ of the series: 1.96, 1.98 from 81, 2.1 from 156, 2.3
// from 231, 2.5 from 351.
double residual_mean_critical(int NZ);

struct DifferencingResult {
  bool complete = false;      // the search ran to its end (false: an exact fit failed)
  bool complex_pair = false;  // a pair of complex unit roots was seen in the scan
  double complex_phi1 = 0.0;  // phi1 of the AR(2) fit that showed it
  bool mean_significant = false;
};

// Chooses D and BD of pass.arima (DFULL follows) for the series of work.data and decides the
// mean: IMEAN = 1 with a mean column first in the regression when the mean is significant (the
// memory message when the regression is full), IMEAN = 0 without. IDIF 4 and 5 become 1 and 3
// (their scan tries D = 0 and 1 only); IDIF 1 with IGRBAR = 1 also graphs the autocorrelations
// of the scan. The ARMA orders, the regression otherwise and the filter switches are as they
// were; CANCEL is lowered by 0.002 on each test round. For MQ = 1 the seasonal order is folded
// into D. The report gets " DIFFERENCE ORDERS ARE " and the mean verdict (internal OUT = 1).
DifferencingResult identify_differencing(Pass& pass, ModellingWork& work);

}  // namespace virex
