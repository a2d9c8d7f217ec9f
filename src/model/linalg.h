// Dense kernels of the estimation core: the Householder triangularisation with its rank tests,
// the least-squares solve that goes with it, the cross-product matrix of a Jacobian, the
// Cholesky factorisation CHOLES of a covariance matrix and the echelon reduction that finds the
// regression columns the data do not identify.
//
// Matrices are column-major in caller-owned fixed storage: regression, Jacobian and filter
// arrays have kMaxObsPred (689) rows per column, square work matrices kWorkDim (50). Indices
// are 1-based: element (i, j) of a MatrixView is view(i, j), i = 1..rows, j = 1..cols. Vectors
// are 1-based spans (element 0 unused). No kernel allocates or throws; problems come back as
// status values, and the messages of the kernels go to the series report (stream 7).
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "capacity.h"

namespace virex {

inline constexpr int kRegressionLd = kMaxObsPred;  // rows of a regression / Jacobian array
inline constexpr int kSquareLd = kWorkDim;         // rows of a square work matrix
inline constexpr int kMaxQrCols = kWorkDim;        // columns a triangularisation handles

// Storage of a 689 x 50 regression, Jacobian or filter pre-array, and of a 50 x 50 matrix.
using RegressionArray = std::array<double, static_cast<std::size_t>(kRegressionLd) * kWorkDim>;
using SquareMatrix = std::array<double, static_cast<std::size_t>(kSquareLd) * kSquareLd>;

// A column-major matrix in fixed storage: `ld` rows per column, `max_cols` columns.
struct MatrixView {
  double* data = nullptr;
  int ld = 0;
  int max_cols = 0;

  double& operator()(int i, int j) const {
    return data[static_cast<std::ptrdiff_t>(j - 1) * ld + (i - 1)];
  }
};

inline MatrixView view(RegressionArray& a) { return {a.data(), kRegressionLd, kWorkDim}; }
inline MatrixView view(SquareMatrix& a) { return {a.data(), kSquareLd, kSquareLd}; }

// ---- Householder triangularisation ----------------------------------------------------------

// Results of householder_qr beside the overwritten array: the diagonal of R, the reflector
// scales and the strict upper triangle of R packed column after column (R(1,2); R(1,3),
// R(2,3); ...), so that qr_solve still has R after A has been replaced by Q.
struct QrFactor {
  std::array<double, kMaxQrCols + 1> d{};     // d(k) = R(k,k), 1-based
  std::array<double, kMaxQrCols + 1> beta{};  // H(k) = I + beta(k) v(k) v(k)', 1-based
  std::array<double, kMaxQrCols*(kMaxQrCols - 1) / 2> r_packed{};
  int m = 0, n = 0;   // shape of the last triangularisation ("never ran": 0)
  int band = 0;       // rows k .. min(m, k + band) carried reflector k
  int q_formed = 0;   // 1 when the array holds the explicit Q (qr_solve needs it)
  int completed = 0;  // 1 when every column was processed (no overflow stop)
  // Rank-deficiency indicator: raised by every zero column met by a triangularisation into
  // this factor and never lowered here. The stage that wants to know whether its
  // triangularisations met a non-identified column clears it first.
  int rank_deficient = 0;

  // R(i,j) for i < j from the packed triangle.
  double r(int i, int j) const { return r_packed[(j - 1) * (j - 2) / 2 + (i - 1)]; }
};

enum class QrStatus {
  Ok = 0,
  ZeroColumn = 1,  // a column at or below 1e-15 was skipped (d = beta = 0); R and Q are formed
  Overflow = 2,    // a column reached 1e30 (or was not a number): stopped at once, no Q
  BadShape = 3,    // m, n or the band width out of range: nothing done
};

// Triangularises the m x n array A (m <= a.ld, n <= 50) by Householder reflections. On entry
// rank_flag is the band width b: reflector k only touches rows k .. min(m, k + b) (pass m for a
// full factorisation). On exit rank_flag is 0, or 1 after a zero column or an abort.
//   form_q = 0: A holds the reflectors v(k) on and below the diagonal and R above it.
//   form_q = 1: the first n columns of A are overwritten by the explicit Q (m x n).
// In both cases qr.d and qr.r_packed hold R. A zero column writes "SCALE IN HOUSHOLDER:" with
// its scale to the report, raises qr.rank_deficient and is skipped; an overflowing column
// writes the same line and stops. When m = n the last column is not reflected: d(n) = A(n,n),
// and with form_q = 1 a value at or below 1e-30 in magnitude counts as a zero column.
QrStatus householder_qr(MatrixView a, int m, int n, int form_q, int& rank_flag, QrFactor& qr);

// Applies Q' = H(n) ... H(1) of the last householder_qr with form_q = 0 to y(1..m) in place
// (the reflectors are still in A): y(1..n) then carries the coefficients' part and y(n+1..m)
// the residuals of the least-squares fit. Returns 0, or 1 (y untouched) when A holds Q instead,
// the factorisation stopped, or y is shorter than m + 1.
int apply_reflections(MatrixView a, const QrFactor& qr, std::span<double> y);

// x(1..n) = R^-1 c(1..n) by back substitution with R in qr (d and the packed triangle) from
// the last householder_qr with either form_q; c and x may be the same array. A zero diagonal
// element gives x(k) = 0 and status 1 (see qr_solve); status 2 (x untouched) when there is no
// completed factorisation or a span is too short.
int solve_triangular(const QrFactor& qr, std::span<const double> c, std::span<double> x);

// x(1..n) = R^-1 Q' b(1..m) with the explicit Q in A and R in qr from the last householder_qr
// with form_q = 1 (b and x may be the same array). A zero diagonal element of R (a column found
// zero) gives x(k) = 0 and status 1: the equation of that row is dropped, so x stays finite
// but is no longer the least-squares fit; callers act on the rank flag instead.
// Status 2 (x untouched): no explicit Q from a completed factorisation, or spans too short.
int qr_solve(MatrixView a, const QrFactor& qr, std::span<const double> b, std::span<double> x);

// ---- Cross products, Cholesky, echelon form --------------------------------------------------

// c(i,j) = sum over t = 1..m of J(t,i) J(t,j) for i, j = 1..n, both triangles filled: the
// cross-product matrix of the Jacobian over its m residual rows (rows below m, such as the
// gradient row, are not used). Returns 0, or 1 (nothing written) on shapes that do not fit.
int cross_product(MatrixView jac, int m, int n, MatrixView c);

enum class CholesStatus {
  Ok = 0,
  Semidefinite = 1,  // the last pivot vanished, or a pivot in [-1e-10, -1e-20] was taken as |t|
  Failed = 2,        // any other non-positive pivot: the factor is left incomplete
  BadShape = 3,      // n outside 1..50: nothing done
};

// In-place Cholesky factorisation A = U'U of the symmetric n x n matrix in the upper triangle
// of A (ld 50). U is written to the upper triangle and U' to the lower one. A non-positive
// pivot writes "MATRIX U IS NOT POSITIVE DEFINITE"; a vanishing last pivot gives U(n,n) = 0;
// a pivot in [-1e-10, -1e-20] continues with its magnitude; any other one also writes
// "PROBLEMS IN CHOLES" and returns with rows i..n of the upper triangle as they were. With
// report = false nothing is written (for covariances that are singular by construction).
CholesStatus CHOLES(MatrixView a, int n, bool report = true);

// Reduces the m x n design A (in place) to row-echelon form by Householder reflections and
// returns in rank the number of identified columns. A column whose remaining sum of squares is
// at or below 1e-25 is not identified: its entries from the current row down are set to 0 and,
// when out = 1 and print = 1, "REGRESSION VARIABLE NUMBER" k "IS A FREE PARAMETER" goes to the
// report. With print = 1 the final "MATRIX IN ECHELON FORM IS" and its m rows go to the console
// and the report. Returns 0, or 1 (nothing done, rank = 0) on shapes that do not fit.
int echelon_reduce(MatrixView a, int m, int n, int& rank, int print, int out);

}  // namespace virex
