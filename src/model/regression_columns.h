// Intervention columns of the regression design and the printed table of its estimates:
//
//   - the mean column, whose differences delta(B) are 1 after the first DFULL rows, so that
//     its coefficient is the mean of the differenced series;
//   - the additive-outlier, transitory-change and level-shift columns, and the
//     innovational-outlier column, the psi weights theta(B)/(phi(B) delta(B)) from its position;
//   - the intervention column of spans filtered by (1 - DELTA B) and (1 - DELTAS B^MQ);
//   - the standard errors and t values of the concentrated regression coefficients from the
//     triangular factor of the filtered regression columns;
//   - the regression report on stream 7, with its outlier lines, the interpolated values of
//     missing observations estimated as coefficients and their covariance matrix.
//
// Columns are 1-based spans (element 0 unused), rows 1..nrows with nrows at most 689.
// Nothing here allocates or throws; every builder returns a status.
#pragma once

#include <span>
#include <string_view>

#include "model/arima_spec.h"
#include "model/linalg.h"
#include "model/regression_set.h"

namespace virex {

enum class ColumnStatus {
  Ok = 0,
  BadPeriodicity = 1,  // calendar columns need MQ = 12 or MQ = 4
  BadSpan = 2,         // nrows outside 1..689, start period outside 1..MQ, a position outside
                       // the rows, or differencing orders that leave no row
  BadYear = 3,         // a year of the span outside kMinCalendarYear..kMaxCalendarYear
  BadTarget = 4,       // the target columns cannot hold the rows asked for
  BadHolidays = 5,     // holiday counts of the wrong number of columns or too few rows
  BadWindow = 6,       // Easter window IDUR below 1
  BadType = 7,         // outlier type other than "AO", "TC", "LS" (or "IO" for the IO builder)
  BadModel = 8,        // the psi weights of the model could not be formed
};

// A block of consecutive columns in column-major storage: column c (1-based), row i (1-based)
// is data[(c - 1) * ld + i]; index 0 of the first column is unused.
struct ColumnBlock {
  std::span<double> data;
  int ld = kRegLd;
};

// The columns of reg from column first_col on (1 <= first_col <= kMaxRegCols); an empty block
// when first_col is out of range.
ColumnBlock regression_block(RegressionSet& reg, int first_col);

// ---- mean column -------------------------------------------------------------------------

// Mean column for the differencing (1 - B)^D (1 - B^MQ)^BD over rows 1..nrows of column
// (1-based): rows 1..DFULL are 0, later rows start at 1 and are summed D times regularly and
// BD times seasonally from row DFULL + 1 on. BadSpan (nothing written) on negative orders,
// MQ < 1 or nrows outside 1..689; BadTarget when column has fewer than nrows + 1 elements.
ColumnStatus build_mean_column(int D, int BD, int MQ, int nrows, std::span<double> column);

// Rebuilds column 1 of reg for the current orders of arima when reg has a mean column
// (n_mean = 1); does nothing otherwise. Called whenever the differencing orders change.
ColumnStatus rebuild_mean_column(const ArimaSpec& arima, int nrows, RegressionSet& reg);

// ---- outlier columns ---------------------------------------------------------------------

// Decay per period of the transitory-change column, whatever DELTATC.
inline constexpr double TC_DECAY = 0.7;
// Floors of the transitory-change recursion x(t) = max(TC_DECAY * x(t-1), floor): outliers
// given by the user decay as 0.7 * max(x(t-1), 1e-20), outliers found by the search have each
// power of 0.7 floored at 1e-30.
inline constexpr double kTcFloorFixed = TC_DECAY * 1e-20;
inline constexpr double kTcFloorSearch = 1e-30;

// Column of an additive outlier ("AO": 1 at t0), a transitory change ("TC": 1 at t0, then
// max(0.7 x(t-1), tc_floor)) or a level shift ("LS": 1 from t0 to nrows) at position t0,
// rows 1..nrows cleared first. BadType for any other code (IO columns need the model:
// build_io_column), BadSpan for t0 outside 1..nrows or nrows above 689, BadTarget for a column
// shorter than nrows + 1. Nothing is written unless the status is Ok.
ColumnStatus build_outlier_column(std::string_view type, int t0, int nrows, double tc_floor,
                                  std::span<double> column);

// Innovational-outlier column at position t0: rows before t0 are 0, row t0 + j holds psi(j) of
// theta(B)/(phi(B) delta(B)) for j = 0..nrows - t0. arima must have its polynomials and
// differencing operator built (build_polynomials, build_differencing). BadModel when the psi
// weights cannot be formed; BadSpan and BadTarget as for build_outlier_column.
ColumnStatus build_io_column(const ArimaSpec& arima, int t0, int nrows, std::span<double> column);

// Rebuilds every innovational-outlier column of reg (io_start[j] > 0) for the current
// polynomials of arima, as each likelihood evaluation needs. Returns the first failing status.
ColumnStatus rebuild_io_columns(const ArimaSpec& arima, int nrows, RegressionSet& reg);

// ---- moving columns --------------------------------------------------------------------

// Opens column `at` (1 <= at <= NREG + 1 <= 31): columns at..NREG, with their coefficients,
// standard errors, t values and IO marks, move one place to the right, and column `at` is
// cleared. The block counts are the caller's: it adds the column to its block and calls
// update_count. False (nothing changed) when there is no room or `at` is out of range.
bool insert_regression_column(RegressionSet& reg, int at);

// Deletes column `at` (1 <= at <= NREG): the later columns move one place to the left. The
// caller removes the column from its block count and calls update_count. False when `at` is
// out of range.
bool remove_regression_column(RegressionSet& reg, int at);

// ---- intervention columns ----------------------------------------------------------------

// One span of an intervention variable: rows start .. start + length - 1.
struct InterventionSpan {
  int start = 0;
  int length = 0;
};

// Intervention column over rows 1..nrows, cleared first: 1 on the rows of every span (rows
// outside 1..nrows are left out), then in increasing t, when DELTA is not 0,
// x(t) += DELTA x(t - 1) for t = 2..nrows; when DELTAS is not 0, x(t) += DELTAS x(t - MQ) for
// t = MQ + 1..nrows; when ID1DS > 0, x(t) += x(t - 1) for t = 2..nrows and then
// x(t) += x(t - MQ) for t = MQ + 1..nrows (the column cumulated regularly and seasonally).
// BadSpan for nrows outside 1..689 or MQ < 1, BadTarget for a column shorter than nrows + 1;
// nothing is written unless the status is Ok.
ColumnStatus build_intervention_column(std::span<const InterventionSpan> spans, double DELTA,
                                       double DELTAS, int ID1DS, int MQ, int nrows,
                                       std::span<double> column);

// ---- standard errors and the regression report -------------------------------------------

// Standard errors and t values of the first ncols coefficients of reg from the triangular
// factor R of their filtered columns (R'R their cross-product): se(j) = sqrt(sigma2 c(j,j)),
// c = (R'R)^-1, t(j) = coef(j) / se(j). When cov.data is not null, cov(i,j) = sigma2 c(i,j)
// for i, j = 1..ncols. Returns 0; 1 when R has a zero diagonal element (its inverse does not
// exist: se and t of the ncols columns are set to 0, "not available"); 2 (nothing written) when
// ncols is outside 0..min(NREG, qr.n, 31) or sigma2 is negative.
int regression_standard_errors(const QrFactor& qr, int ncols, double sigma2, RegressionSet& reg,
                               MatrixView cov);

// An outlier of the regression, for its report line.
struct ReportOutlier {
  int position = 0;
  std::string_view type;  // "AO", "TC", "LS" or "IO"
  int period = 0;
  int year = 0;
};

// A missing observation estimated as a regression coefficient, for the interpolated values.
struct InterpolatedValue {
  int position = 0;    // observation number
  double value = 0.0;  // interpolated value on the scale of the model
  double level = 0.0;  // the same on the scale of the data
};

// What the regression report prints beside the RegressionSet.
struct RegressionReportInput {
  std::span<const ReportOutlier> outliers;          // one per outlier column, in column order
  std::span<const InterpolatedValue> interpolated;  // one per missing-observation column
  // Covariance of the estimators (regression_standard_errors); when not null the block of the
  // missing-observation columns is printed under " COVARIANCE MATRIX OF ESTIMATORS".
  MatrixView covariance;
};

// Writes the table of the estimates of the concentrated columns 1..NCONC of reg to `unit`:
// " ESTIMATES OF REGRESSION PARAMETERS", " CONCENTRATED OUT OF THE LIKELIHOOD", a blank line,
// the column header, then one line per column labelled "MU", "REG", "TRAD", "EAST" or "OUT";
// a standard error that is not positive counts as not available and its line ends after the
// estimate. Missing-observation columns go to the " INTERPOLATED VALUES" table instead.
void write_regression_report(const RegressionSet& reg, const RegressionReportInput& input,
                             int unit = 7);

}  // namespace virex
