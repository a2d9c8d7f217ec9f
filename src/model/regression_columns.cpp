// The mean, outlier and intervention columns of the regression design, the standard errors of
// the concentrated coefficients from the triangular factor of their filtered columns, and the
// printed table of the regression estimates.
#include "model/regression_columns.h"

#include <algorithm>
#include <cmath>

#include "io/fio.h"

namespace virex {
namespace {

// Short-circuit order matters only for clarity: nrows is bounded by the storage of one design
// column, then t0 must fall on one of those rows.
bool rows_ok(int t0, int nrows) {
  return nrows >= 1 && nrows <= kRegRows && t0 >= 1 && t0 <= nrows;
}
// The comparison is strict because element 0 is unused: 100 rows need a span of at least 101
// elements.
bool column_fits(std::span<double> column, int nrows) {
  return static_cast<int>(column.size()) > nrows;
}

// The block of the design a column belongs to.
enum class Block { Mean, User, Trading, Easter, Outlier, Missing };

// Walks the blocks in design order, with first as the opening column of block b. With 1 mean, 2
// user and 6 trading columns, j = 5 fails 5 < 2 and 5 < 4, then passes 5 < 10 with first = 4,
// giving Trading and index 2. A column beyond all the counts is reported as Missing.
Block block_of(const RegressionSet& reg, int j, int& index) {
  // The order of these counts must match the enumerators of Block, since the loop counter is cast
  // straight to the enum.
  const int counts[6] = {reg.n_mean,   reg.n_user,    reg.n_trading,
                         reg.n_easter, reg.n_outlier, reg.n_missing};
  int first = 1;
  for (int b = 0; b < 6; ++b) {
    if (j < first + counts[b]) {
      index = j - first + 1;
      return static_cast<Block>(b);
    }
    first += counts[b];
  }
  index = j - first + 1;
  return Block::Missing;
}

// A zero counts as not available because regression_standard_errors stores 0 when the triangular
// factor is singular; NaN and infinity are rejected as well.
bool se_available(double se) { return std::isfinite(se) && se > 0.0; }

}  // namespace

ColumnBlock regression_block(RegressionSet& reg, int first_col) {
  if (first_col < 1 || first_col > kMaxRegCols) return {};
  // Column 0 of the storage is unused, so column 1 starts kRegLd elements in. The span runs to the
  // end of the storage, not to the last column in use.
  return {std::span<double>(reg.cols).subspan(static_cast<std::size_t>(first_col) * kRegLd),
          kRegLd};
}

// ---- mean column -------------------------------------------------------------------------

ColumnStatus build_mean_column(int D, int BD, int MQ, int nrows, std::span<double> column) {
  if (D < 0 || BD < 0 || MQ < 1 || nrows < 1 || nrows > kRegRows) return ColumnStatus::BadSpan;
  if (!column_fits(column, nrows)) return ColumnStatus::BadTarget;
  // For D = 1, BD = 1 and MQ = 12 this gives 13 leading zero rows.
  const int dfull = D + MQ * BD;
  for (int t = 1; t <= nrows; ++t) column[t] = t <= dfull ? 0.0 : 1.0;
  // Each regular sum inverts one (1 - B), each seasonal sum one (1 - B^MQ); the rows up to
  // DFULL stay 0, so delta(B) of the result is 1 from row DFULL + 1 on.
  for (int k = 0; k < D; ++k) {
    // Increasing t makes this a running sum, because column[t - 1] already holds its own total.
    // With D = 1 and BD = 0 the rows become 0, 1, 2, 3 and so on.
    for (int t = dfull + 1; t <= nrows; ++t) column[t] += column[t - 1];
  }
  for (int k = 0; k < BD; ++k) {
    // The index t - MQ stays at 1 or above because dfull is at least MQ once BD is positive. With
    // D = 0, BD = 1 and MQ = 4, rows 5 to 8 hold 1 and rows 9 to 12 hold 2.
    for (int t = dfull + 1; t <= nrows; ++t) column[t] += column[t - MQ];
  }
  return ColumnStatus::Ok;
}

ColumnStatus rebuild_mean_column(const ArimaSpec& arima, int nrows, RegressionSet& reg) {
  if (reg.n_mean != 1) return ColumnStatus::Ok;
  return build_mean_column(arima.D, arima.BD, arima.MQ, nrows,
                           std::span<double>(reg.column(1), kRegLd));
}

// ---- outlier columns ---------------------------------------------------------------------

ColumnStatus build_outlier_column(std::string_view type, int t0, int nrows, double tc_floor,
                                  std::span<double> column) {
  if (type != "AO" && type != "TC" && type != "LS") return ColumnStatus::BadType;
  if (!rows_ok(t0, nrows)) return ColumnStatus::BadSpan;
  if (!column_fits(column, nrows)) return ColumnStatus::BadTarget;
  for (int t = 1; t <= nrows; ++t) column[t] = 0.0;
  column[t0] = 1.0;
  if (type == "LS") {
    for (int t = t0 + 1; t <= nrows; ++t) column[t] = 1.0;
  } else if (type == "TC") {
    // The decay gives 1, 0.7, 0.49, 0.343. With a positive floor the tail settles at exactly
    // tc_floor, since 0.7 times the floor is again below it.
    for (int t = t0 + 1; t <= nrows; ++t) column[t] = std::max(TC_DECAY * column[t - 1], tc_floor);
  }
  return ColumnStatus::Ok;
}

ColumnStatus build_io_column(const ArimaSpec& arima, int t0, int nrows, std::span<double> column) {
  if (!rows_ok(t0, nrows)) return ColumnStatus::BadSpan;
  if (!column_fits(column, nrows)) return ColumnStatus::BadTarget;
  // The response to a unit innovation at t0 is psi(t - t0) of theta(B)/(phi(B) delta(B)).
  if (psi_weights(arima, true, nrows - t0, column.subspan(t0, nrows - t0 + 1)) != 0) {
    return ColumnStatus::BadModel;
  }
  // Cleared only after the weights succeed, so a BadModel return leaves the rows before t0 as they
  // were.
  for (int t = 1; t < t0; ++t) column[t] = 0.0;
  return ColumnStatus::Ok;
}

ColumnStatus rebuild_io_columns(const ArimaSpec& arima, int nrows, RegressionSet& reg) {
  for (int j = 1; j <= std::min(reg.NREG, kMaxRegCols); ++j) {
    // A positive io_start both marks the column as innovational and gives its position; other
    // columns are left alone. If a later column fails, those already rebuilt keep their new
    // values.
    if (reg.io_start[j] <= 0) continue;
    const ColumnStatus st =
        build_io_column(arima, reg.io_start[j], nrows, std::span<double>(reg.column(j), kRegLd));
    if (st != ColumnStatus::Ok) return st;
  }
  return ColumnStatus::Ok;
}

// ---- moving columns --------------------------------------------------------------------

namespace {

// Column `from` (with its estimates and IO mark) copied over column `to`.
void move_column(RegressionSet& reg, int from, int to) {
  // Copies the full storage length of the column, not just the rows in use. The source keeps its
  // contents, so the caller has to overwrite or clear it.
  std::copy(reg.column(from), reg.column(from) + kRegLd, reg.column(to));
  reg.coef[to] = reg.coef[from];
  reg.se[to] = reg.se[from];
  reg.t[to] = reg.t[from];
  reg.io_start[to] = reg.io_start[from];
}

void clear_column(RegressionSet& reg, int j) {
  std::fill(reg.column(j), reg.column(j) + kRegLd, 0.0);
  reg.coef[j] = reg.se[j] = reg.t[j] = 0.0;
  // Without this reset, rebuild_io_columns would take the column for an innovational outlier and
  // overwrite it with psi weights.
  reg.io_start[j] = 0;
}

}  // namespace

bool insert_regression_column(RegressionSet& reg, int at) {
  if (reg.NREG >= kMaxRegCols || at < 1 || at > reg.NREG + 1) return false;
  // Runs from the right so that each column is copied before it is overwritten: with NREG = 3 and
  // at = 2, column 3 goes to 4, then 2 to 3. NREG itself is not changed here.
  for (int j = reg.NREG; j >= at; --j) move_column(reg, j, j + 1);
  clear_column(reg, at);
  return true;
}

bool remove_regression_column(RegressionSet& reg, int at) {
  if (at < 1 || at > reg.NREG || reg.NREG > kMaxRegCols) return false;
  // Runs from the left, the reverse of the insertion, for the same reason: with NREG = 4 and at =
  // 2, column 3 goes to 2, then 4 to 3, and the vacated column 4 is cleared.
  for (int j = at; j < reg.NREG; ++j) move_column(reg, j + 1, j);
  clear_column(reg, reg.NREG);
  return true;
}

// ---- intervention columns ----------------------------------------------------------------

ColumnStatus build_intervention_column(std::span<const InterventionSpan> spans, double DELTA,
                                       double DELTAS, int ID1DS, int MQ, int nrows,
                                       std::span<double> column) {
  if (nrows < 1 || nrows > kRegRows || MQ < 1) return ColumnStatus::BadSpan;
  if (!column_fits(column, nrows)) return ColumnStatus::BadTarget;
  for (int t = 1; t <= nrows; ++t) column[t] = 0.0;
  for (const InterventionSpan& s : spans) {
    const long first = std::max<long>(s.start, 1);
    // A span starting at -2 with length 5 ends at row 2, so only rows 1 and 2 are set. A length of
    // 0 or less sets no row, and overlapping spans still give 1 because the value is assigned, not
    // added.
    const long last = std::min<long>(static_cast<long>(s.start) + s.length - 1, nrows);
    for (long t = first; t <= last; ++t) column[t] = 1.0;
  }
  // The filters 1/(1 - DELTA B) and 1/(1 - DELTAS B^MQ) spread each span over the rows after
  // it; ID1DS adds the regular and the seasonal sum.
  if (DELTA != 0.0)
    for (int t = 2; t <= nrows; ++t) column[t] += DELTA * column[t - 1];
  // Works on the output of the DELTA filter, so the two filters multiply. With DELTA = 0, DELTAS =
  // 0.5 and MQ = 4, a single 1 at row 1 leaves 1, 0.5 and 0.25 at rows 1, 5 and 9.
  if (DELTAS != 0.0)
    for (int t = MQ + 1; t <= nrows; ++t) column[t] += DELTAS * column[t - MQ];
  if (ID1DS > 0) {
    for (int t = 2; t <= nrows; ++t) column[t] += column[t - 1];
    for (int t = MQ + 1; t <= nrows; ++t) column[t] += column[t - MQ];
  }
  return ColumnStatus::Ok;
}

// ---- standard errors ---------------------------------------------------------------------

int regression_standard_errors(const QrFactor& qr, int ncols, double sigma2, RegressionSet& reg,
                               MatrixView cov) {
  // Written as a negated comparison so that a NaN sigma2 is refused along with a negative one.
  if (ncols < 0 || ncols > std::min({reg.NREG, qr.n, kMaxRegCols}) || !(sigma2 >= 0.0)) return 2;
  if (cov.data != nullptr && (cov.ld < ncols || cov.max_cols < ncols)) return 2;
  for (int k = 1; k <= ncols; ++k) {
    // All diagonals are tested before any inversion, so the divisions below never meet a zero; NaN
    // fails the test too. On this return cov is left untouched.
    if (!(std::abs(qr.d[k]) > 0.0)) {
      for (int j = 1; j <= ncols; ++j) reg.se[j] = reg.t[j] = 0.0;
      return 1;
    }
  }
  // U = R^-1 (upper triangular) column by column by back substitution: R u_j = e_j.
  constexpr int L = kMaxRegCols + 1;
  std::array<double, L * L> u{};
  auto U = [&u](int i, int j) -> double& { return u[j * L + i]; };
  // The factor keeps its diagonal apart in d, so the lambda joins it to the elements above the
  // diagonal held in r.
  auto R = [&qr](int i, int j) { return i == j ? qr.d[i] : qr.r(i, j); };
  for (int j = 1; j <= ncols; ++j) {
    U(j, j) = 1.0 / R(j, j);
    // Rows go upward because U(i, j) needs the elements below it in column j. For R with rows (2,
    // 1) and (0, 4), U(2,2) = 0.25 and U(1,2) = -(1 * 0.25) / 2 = -0.125.
    for (int i = j - 1; i >= 1; --i) {
      double s = 0.0;
      for (int k = i + 1; k <= j; ++k) s += R(i, k) * U(k, j);
      U(i, j) = -s / R(i, i);
    }
  }
  // (R'R)^-1 = U U': c(i,j) = sum over k >= max(i, j) of U(i,k) U(j,k).
  for (int i = 1; i <= ncols; ++i) {
    // Only j >= i is computed, so the sum can start at k = j. In the same example c(1,1) = 0.25 +
    // 0.015625 = 0.265625 and c(1,2) = -0.125 * 0.25 = -0.03125.
    for (int j = i; j <= ncols; ++j) {
      double c = 0.0;
      for (int k = j; k <= ncols; ++k) c += U(i, k) * U(j, k);
      if (i == j) {
        reg.se[i] = std::sqrt(sigma2 * c);
        // With sigma2 = 0 the standard error is 0, and t is set to 0 instead of dividing by it.
        reg.t[i] = reg.se[i] > 0.0 ? reg.coef[i] / reg.se[i] : 0.0;
      }
      if (cov.data != nullptr) cov(i, j) = cov(j, i) = sigma2 * c;
    }
  }
  return 0;
}

// ---- regression report -------------------------------------------------------------------

void write_regression_report(const RegressionSet& reg, const RegressionReportInput& input,
                             int unit) {
  // Keeps the loop within the columns in use and the array capacity, even when NCONC exceeds NREG
  // or is negative.
  const int nconc = std::clamp(std::min(reg.NCONC, reg.NREG), 0, kMaxRegCols);
  fio::write(unit, "(A/A//A)", " ESTIMATES OF REGRESSION PARAMETERS",
             " CONCENTRATED OUT OF THE LIKELIHOOD",
             " PARAMETER           VALUE          ST. ERROR     T VALUE");

  int first_missing = 0, last_missing = 0;  // missing-observation columns among 1..nconc
  for (int j = 1; j <= nconc; ++j) {
    int index = 0;
    const Block b = block_of(reg, j, index);
    const double est = reg.coef[j];
    const double se = reg.se[j];
    const bool has_se = se_available(se);
    switch (b) {
      case Block::Mean:
      case Block::Easter: {
        const char* label = b == Block::Mean ? "MU" : "EAST";
        if (has_se) {
          fio::write(unit, "(1X,A,12X,G11.5,A,F12.5,A,F8.2)", label, est, "    (", se, ")",
                     reg.t[j]);
        } else {
          fio::write(unit, "(1X,A,12X,G11.5)", label, est);
        }
        break;
      }
      case Block::Outlier:
        // An outlier column without an entry in input.outliers falls through to the plain numbered
        // line, still labelled OUT.
        if (index <= static_cast<int>(input.outliers.size())) {
          const ReportOutlier& o = input.outliers[index - 1];
          constexpr std::string_view fmt =
              "(1X,A,I2,A,I3,A,8X,G11.5,A,F12.5,A,F8.2,3X,A2,4X,'(',I2,1X,I4,')')";
          if (has_se) {
            fio::write(unit, fmt, "OUT", index, " (", o.position, ")", est, "    (", se, ")",
                       reg.t[j], o.type, o.period, o.year);
          } else {
            // The record ends at the first descriptor left without an item: after the estimate.
            fio::write(unit, fmt, "OUT", index, " (", o.position, ")", est);
          }
          break;
        }
        [[fallthrough]];
      case Block::User:
      case Block::Trading: {
        const char* label = b == Block::User ? "REG" : b == Block::Trading ? "TRAD" : "OUT";
        if (has_se) {
          fio::write(unit, "(1X,A,I2,9X,G11.5,A,F12.5,A,F8.2)", label, index, est, "    (", se, ")",
                     reg.t[j]);
        } else {
          fio::write(unit, "(1X,A,I2,9X,G11.5)", label, index, est);
        }
        break;
      }
      case Block::Missing:
        // Missing is the last block, so its columns are contiguous and the first and last numbers
        // describe them all.
        if (first_missing == 0) first_missing = j;
        last_missing = j;
        break;
    }
  }
  if (first_missing == 0) return;

  // Missing observations estimated as coefficients: their interpolated values.
  fio::write(unit, "(/A)", " INTERPOLATED VALUES");
  fio::write(unit, "(/A)", "PARAMETER           VALUE          ST. ERROR        LEVELS");
  for (int j = first_missing; j <= last_missing; ++j) {
    const int k = j - first_missing;  // 0-based entry of the interpolated values
    // Fallback when the caller supplies no entry: the running number serves as position and the
    // coefficient as both value and level.
    InterpolatedValue v{k + 1, reg.coef[j], reg.coef[j]};
    if (k < static_cast<int>(input.interpolated.size())) v = input.interpolated[k];
    if (se_available(reg.se[j])) {
      fio::write(unit, "(1X,A,I3,8X,G11.5,A,F12.5,A,G13.5)", "IEV", v.position, v.value, "    (",
                 reg.se[j], ")", v.level);
    } else {
      // The 18X stands in for the omitted standard error, 5 + 12 + 1 characters, and keeps the
      // level in its column.
      fio::write(unit, "(1X,A,I3,8X,G11.5,18X,G13.5)", "IEV", v.position, v.value, v.level);
    }
  }
  const MatrixView& c = input.covariance;
  // A covariance view that is absent or too small skips the matrix silently, after the
  // interpolated values are already printed.
  if (c.data == nullptr || c.ld < last_missing || c.max_cols < last_missing) return;
  fio::write(unit, "(/A)", " COVARIANCE MATRIX OF ESTIMATORS");
  std::array<double, kMaxRegCols> row{};
  const int n = last_missing - first_missing + 1;
  for (int i = first_missing; i <= last_missing; ++i) {
    // Reads the full square, so both triangles must be filled, as regression_standard_errors does.
    // Entries shift to start at 0: columns 5 to 7 land in row[0] to row[2].
    for (int j = first_missing; j <= last_missing; ++j) row[j - first_missing] = c(i, j);
    fio::write(unit, "(12(E10.3,2X))", std::span<const double>(row.data(), n));
  }
}

}  // namespace virex
