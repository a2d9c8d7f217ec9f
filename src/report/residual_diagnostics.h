// Diagnostics of the residuals of a final model: moments, normality, Durbin-Watson, sample
// autocorrelations with the Ljung-Box statistic, partial autocorrelations, a runs test around
// the median and the autocorrelations of the squared residuals; their report blocks, character
// plots and graph files, and the record of the statistics read by the model checks and the
// batch outputs. The autocorrelation routines also serve the identification of differenced
// series.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "capacity.h"
#include "series/output_files.h"

namespace virex {

// Lags of a correlogram stay below the number of values, at most kMaxObsPred.
inline constexpr int kMaxLags = kMaxObsPred;

// Statistics of the residuals of the final model. A default record is that of no residuals.
struct ResidualStats {
  int n = 0;  // residuals used
  double mean = 0.0;
  double mean_t = 0.0;  // mean / SE(mean)
  double skewness = 0.0;
  double kurtosis = 0.0;
  double skewness_t = 0.0;              // skewness / sqrt(6 / n)
  double kurtosis_t = 0.0;              // (kurtosis - 3) / sqrt(24 / n)
  double normality = 0.0;               // N = skewness_t^2 + kurtosis_t^2
  double normality_distribution = 0.0;  // chi-squared(2) distribution value of N
  double DW = 0.0;                      // Durbin-Watson
  double Q = 0.0;                       // Ljung-Box Q of the residuals at order Q_order
  int Q_order = 0;
  double Q_distribution = 0.0;  // chi-squared(Q_order - p) distribution value of Q
  double QS = -99.99;           // seasonal Q, -99.99 when not computed or r(MQ) < 0
  double Q_squared = 0.0;       // Ljung-Box Q of the centred squared residuals
  double runs_t = 0.0;          // t of the runs test around the median
  double sigma = 0.0;           // residual standard error
  int M = 0;                    // autocorrelations computed (after the reductions)
  int IQM = 0;                  // IQM after the reduction for short samples
  // The autocorrelations r(1) ... r(M) of the residuals and their standard errors.
  std::vector<double> acf, acf_se;
};

// What the diagnostics need to know of the model and the pass.
struct ResidualCheckOptions {
  double sigma = 0.0;          // residual standard error (square root of the innovation variance)
  double SSR = 0.0;            // residual sum of squares
  double MSE = 0.0;            // mean squared error of the residuals
  int M = 36;                  // autocorrelations wanted; reduced to n / 2 when n < M or n < IQM
  int IQM = 24;                // Ljung-Box order for periods other than 1, 2, 3, 4, 6, 12
  double threshold = 2.5;      // studentised residuals above max(threshold, 2.5) are listed
  int MQ = 12;                 // observations per year
  int NZ = 0;                  // observations of the series
  int narma = 0;               // p = P + BP + Q + BQ, the ARMA parameters
  int PFULL = 0;               // degree of the AR polynomial, P + MQ BP
  int QFULL = 0;               // degree of the MA polynomial, Q + MQ BQ
  int NCONC = 0;               // regression columns concentrated out of the likelihood
  int regression_columns = 0;  // all regression columns of the model
  int start_year = 0;
  int start_period = 1;  // period of the first observation
  int lost = 0;          // observations without residual at the start (differencing)
  int OUT = 1;           // report detail: 0 short, 1 full
  int PG = 1;            // 0: graph files of the series are written
  int DUVAK = 0;         // 0: no decomposition-program file (graph file 19 by file_final_residuals)
  int plot_residuals = 0;       // 1: plot the residuals; -1: compute only, print and write nothing
  int plot_correlograms = 0;    // 1: plot the correlograms
  int suppress_large = 0;       // 1: no list of large residuals
  std::string_view title = {};  // series title, written as 80 characters
  const OutputFileTable* files = nullptr;  // paths of the graph files; none when null
};

// ---- correlograms ---------------------------------------------------------------------------

enum class AcfMode {
  Series = 0,    // a series with missing values (MISSING_CODE) skipped; no Ljung-Box statistic
  Residual = 1,  // residuals: SE 1/sqrt(n), Q and PV rows, Ljung-Box statistic
};

struct AcfOptions {
  AcfMode mode = AcfMode::Residual;
  int IQM = 24;   // Ljung-Box order for unusual periods; negative in series mode: lag count
                  // at least (ln n)^2
  int print = 1;  // 1: print (OUT = 1); -1: print, but keep the stored distribution value;
                  // 0: silent
  int OUT = 1;
  int MQ = 12;
  int NZ = 0;     // observations of the series (Ljung-Box order of short quarterly series)
  int narma = 0;  // p, the ARMA parameters: degrees of freedom L - p
  int PFULL = 0;  // the lag count is at least PFULL + QFULL + 1
  int QFULL = 0;
};

// Correlations at lags 1 ... M (index 0 unused) with their standard errors.
struct Correlogram {
  int n = 0;  // values used
  int M = 0;  // lags
  std::array<double, kMaxLags + 1> r{};
  std::array<double, kMaxLags + 1> se{};
};

// The stored Ljung-Box statistic: autocorrelations() updates it as the report expects (the
// distribution value unless print = -1, Q and the order only when there are degrees of freedom).
struct LjungBox {
  double Q = 0.0;
  int order = 0;              // L
  int df = 0;                 // L - p
  double distribution = 0.0;  // P(df / 2, Q / 2)
};

enum class AcfStatus {
  Ok = 0,
  NotEnoughDegreesOfFreedom = 1,  // too few values for the lags, or L - p < 1; printed
};

// Sample autocorrelations r(k) = sum x(t) x(t-k) / sum x(t)^2, k = 1 ... M, with no mean
// subtracted (x[t - 1] is x(t)). `M` is in/out: it is raised to PFULL + QFULL + 1 and reduced
// below the number of values as the report states. In residual mode the Ljung-Box statistic of
// order L is computed and `lb` updated. Prints the block when asked (OUT = 1).
AcfStatus autocorrelations(std::span<const double> x, int& M, const AcfOptions& options,
                           Correlogram& acf, LjungBox& lb);

// Partial autocorrelations phi(k,k), k = 1 ... M, of `acf` by the Durbin-Levinson recursion,
// SE 1/sqrt(n). A vanishing recursion denominator sets the remaining lags to 0. Printed when
// OUT = 1.
void partial_autocorrelations(const Correlogram& acf, int M, int OUT, Correlogram& pacf);

struct RunsTest {
  int n = 0;
  int n_plus = 0;  // values at or above the reference
  int n_minus = 0;
  int runs = 0;
  int expected = 0;  // 2 n+ n- / n (fraction dropped) + 1
  double sd = 0.0;
  double t = 0.0;  // (runs - expected) / max(sd, 1e-9)
};

// Runs of x above / below the reference m. Prints the counts and the t-value when OUT = 1.
RunsTest runs_test(std::span<const double> x, double m, int OUT);

// Lists (OUT = 1) every residual with |e(t) / sigma| above max(threshold, 2.5), with its
// observation number (residual index plus `lost`) and its period and year. Nothing is listed
// when sigma is not positive.
void list_large_residuals(std::span<const double> e, const ResidualCheckOptions& options);

// The full diagnostics of the residuals e(1) ... e(n) of a final model (e[t - 1] is e(t); the
// caller passes the residual array after its first NCONC entries). The caller's array is not
// changed. Returns the statistics: with fewer than 2 MQ residuals only sigma (the report shows
// the mean and "TOO FEW RESIDUALS"); with plot_residuals = -1 only the moments, Durbin-Watson
// and normality, and nothing is printed or written.
ResidualStats check_residuals(std::span<const double> e, const ResidualCheckOptions& options);

// The shorter treatment of the residuals of a final model when the full diagnostics are not
// run: graph file 18, the autocorrelations of the residuals and of the squared residuals, and
// graph file 19. Updates the Ljung-Box fields (Q, Q_order, Q_distribution, Q_squared) of
// `stats`.
void file_final_residuals(std::span<const double> e, const ResidualCheckOptions& options,
                          ResidualStats& stats);

}  // namespace virex
