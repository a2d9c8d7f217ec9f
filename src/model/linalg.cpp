// Householder triangularisation, least-squares solve, Jacobian cross products, CHOLES and the
// echelon reduction. These kernels run inside every likelihood evaluation (the concentrated
// regression of the filters, the Marquardt step, the square-root filter's time update), so the
// loops run down contiguous columns and nothing is allocated.
#include "model/linalg.h"

#include <algorithm>
#include <cmath>

#include "io/fio.h"

namespace virex {

namespace {

constexpr int kReport = 7;
constexpr int kConsole = 6;

constexpr double kZeroScale = 1e-15;     // a column this small carries no information
constexpr double kOverflowScale = 1e30;  // a column this large makes the step useless
constexpr double kZeroLastDiagonal = 1e-30;
constexpr double kEchelonZero = 1e-25;  // sum of squares of a non-identified column

// Pointer to element (1, j): the one place where the 1-based column index of a view meets
// its storage. Elements of the column are then col[i - 1], i = 1..ld.
inline double* column(MatrixView a, int j) {
  return a.data + static_cast<std::ptrdiff_t>(j - 1) * a.ld;
}

// Inner product of x and y over the storage offsets [begin, end). Four partial sums keep the
// additions of a long column from waiting on each other (the kernels' running time is that of
// these sums); the rounding error stays that of a plain sum.
inline double dot(const double* x, const double* y, int begin, int end) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int i = begin;
  for (; i + 4 <= end; i += 4) {
    s0 += x[i] * y[i];
    s1 += x[i + 1] * y[i + 1];
    s2 += x[i + 2] * y[i + 2];
    s3 += x[i + 3] * y[i + 3];
  }
  for (; i < end; ++i) s0 += x[i] * y[i];
  return (s0 + s1) + (s2 + s3);
}

// Reflects column y (rows first..last) by H = I + beta v v', v in rows first..last of v_col.
inline void reflect(const double* v_col, double* y, int first, int last, double beta) {
  double t = dot(v_col, y, first - 1, last);
  if (t == 0.0) return;
  t *= beta;
  for (int i = first - 1; i < last; ++i) y[i] += v_col[i] * t;
}

// Builds the reflector that maps rows first..last of column x onto sigma e(first), where
// sigma = -sign(x(first)) sqrt(s) and s is the sum of squares of those rows (s > 0). The
// reflector vector v replaces the column; returns sigma and sets beta = 1 / (x(first) sigma - s).
inline double make_reflector(double* x, int first, double s, double& beta) {
  const double head = x[first - 1];
  const double sigma = head >= 0.0 ? -std::sqrt(s) : std::sqrt(s);
  beta = 1.0 / (head * sigma - s);
  x[first - 1] = head - sigma;
  return sigma;
}

inline double sum_of_squares(const double* x, int first, int last) {
  return dot(x, x, first - 1, last);
}

// Number of reflectors of an m x n triangularisation: the last column of a square array is
// already triangular.
inline int reflector_count(int m, int n) { return m == n ? n - 1 : n; }

}  // namespace

QrStatus householder_qr(MatrixView a, int m, int n, int form_q, int& rank_flag, QrFactor& qr) {
  const int band_in = rank_flag;
  rank_flag = 1;
  qr.completed = 0;
  qr.q_formed = 0;
  if (a.data == nullptr || m < 1 || n < 1 || m > a.ld || n > std::min(a.max_cols, kMaxQrCols) ||
      band_in < 0) {
    return QrStatus::BadShape;
  }
  const int band = std::min(band_in, m);
  qr.m = m;
  qr.n = n;
  qr.band = band;
  rank_flag = 0;
  QrStatus status = QrStatus::Ok;

  // Forward pass: reflector k annihilates column k below the diagonal within the band and is
  // applied at once to the later columns.
  const int nref = reflector_count(m, n);
  for (int k = 1; k <= nref; ++k) {
    double* ak = column(a, k);
    const int last = std::min(m, k + band);
    double scale = 0.0;
    for (int i = k - 1; i < last; ++i) scale = std::max(scale, std::fabs(ak[i]));
    const double s = sum_of_squares(ak, k, last);
    if (std::isnan(s)) scale = s;  // a column holding a not-a-number is treated as overflowing
    if (scale <= kZeroScale) {
      // A column without information (a parameter the residuals do not depend on, or a
      // regressor that is a combination of earlier ones): skip it and let the caller decide.
      qr.d[k] = 0.0;
      qr.beta[k] = 0.0;
      fio::write_list(kReport, "SCALE IN HOUSHOLDER:", scale);
      rank_flag = 1;
      qr.rank_deficient = 1;
      status = QrStatus::ZeroColumn;
      continue;
    }
    if (!(scale < kOverflowScale)) {
      fio::write_list(kReport, "SCALE IN HOUSHOLDER:", scale);
      rank_flag = 1;
      return QrStatus::Overflow;
    }
    double beta = 0.0;
    qr.d[k] = make_reflector(ak, k, s, beta);
    qr.beta[k] = beta;
    for (int j = k + 1; j <= n; ++j) reflect(ak, column(a, j), k, last, beta);
  }
  if (m == n) {
    qr.beta[n] = 0.0;
    qr.d[n] = a(n, n);
    if (form_q == 1 && std::fabs(qr.d[n]) <= kZeroLastDiagonal) {
      qr.d[n] = 0.0;
      rank_flag = 1;
      qr.rank_deficient = 1;
      status = QrStatus::ZeroColumn;
    }
  }

  // Strict upper triangle of R, column after column; rows beyond m (a design with fewer rows
  // than columns) are zero.
  int pos = 0;
  for (int j = 2; j <= n; ++j) {
    const double* aj = column(a, j);
    const int top = std::min(j - 1, m);
    for (int i = 1; i <= top; ++i) qr.r_packed[pos++] = aj[i - 1];
    for (int i = top + 1; i < j; ++i) qr.r_packed[pos++] = 0.0;
  }
  qr.completed = 1;
  if (form_q != 1) return status;

  // Explicit Q = H(1) ... H(n) e(1..n), accumulated backwards: when reflector k is reached the
  // columns k+1..n already hold H(k+1) ... H(j) e(j), which vanish above row k + 1, so H(k)
  // only has to be applied to rows k..min(m, k + band) of them before column k is formed.
  for (int k = n; k >= 1; --k) {
    double* ak = column(a, k);
    if (k > nref || k > m) {
      // The square array's last column, or a column beyond the rows: e(k) (or nothing).
      std::fill(ak, ak + m, 0.0);
      if (k <= m) ak[k - 1] = 1.0;
      continue;
    }
    const int last = std::min(m, k + band);
    const double beta = qr.beta[k];
    if (beta != 0.0) {
      for (int j = k + 1; j <= n; ++j) reflect(ak, column(a, j), k, last, beta);
    }
    const double vk = ak[k - 1];
    std::fill(ak, ak + (k - 1), 0.0);
    for (int i = k; i < last; ++i) ak[i] *= beta * vk;
    ak[k - 1] = 1.0 + beta * vk * vk;
    std::fill(ak + last, ak + m, 0.0);
  }
  qr.q_formed = 1;
  return status;
}

int apply_reflections(MatrixView a, const QrFactor& qr, std::span<double> y) {
  if (qr.completed != 1 || qr.q_formed == 1 || a.data == nullptr ||
      y.size() < static_cast<std::size_t>(qr.m) + 1) {
    return 1;
  }
  double* y1 = y.data() + 1;  // y1[i - 1] is y(i)
  const int nref = reflector_count(qr.m, qr.n);
  for (int k = 1; k <= nref; ++k) {
    if (qr.beta[k] == 0.0) continue;
    reflect(column(a, k), y1, k, std::min(qr.m, k + qr.band), qr.beta[k]);
  }
  return 0;
}

int qr_solve(MatrixView a, const QrFactor& qr, std::span<const double> b, std::span<double> x) {
  const int m = qr.m;
  const int n = qr.n;
  if (qr.completed != 1 || qr.q_formed != 1 || a.data == nullptr ||
      b.size() < static_cast<std::size_t>(m) + 1 || x.size() < static_cast<std::size_t>(n) + 1) {
    return 2;
  }
  // c = Q' b over the m rows (b may be x, so c is kept apart), then R x = c.
  std::array<double, kMaxQrCols + 1> c;
  const double* b1 = b.data() + 1;
  for (int k = 1; k <= n; ++k) {
    const double* qk = column(a, k);
    c[k] = dot(qk, b1, 0, m);
  }
  return solve_triangular(qr, c, x);
}

int solve_triangular(const QrFactor& qr, std::span<const double> c, std::span<double> x) {
  const int n = qr.n;
  if (qr.completed != 1 || c.size() < static_cast<std::size_t>(n) + 1 ||
      x.size() < static_cast<std::size_t>(n) + 1) {
    return 2;
  }
  int status = 0;
  for (int k = n; k >= 1; --k) {
    double t = c[k];
    for (int j = k + 1; j <= n; ++j) t -= qr.r(k, j) * x[j];
    if (qr.d[k] == 0.0) {
      x[k] = 0.0;
      status = 1;
    } else {
      x[k] = t / qr.d[k];
    }
  }
  return status;
}

int cross_product(MatrixView jac, int m, int n, MatrixView c) {
  if (jac.data == nullptr || c.data == nullptr || m < 0 || n < 1 || m > jac.ld ||
      n > jac.max_cols || n > c.ld || n > c.max_cols) {
    return 1;
  }
  for (int j = 1; j <= n; ++j) {
    const double* jj = column(jac, j);
    for (int i = 1; i <= j; ++i) {
      const double* ji = column(jac, i);
      const double t = dot(ji, jj, 0, m);
      c(i, j) = t;
      c(j, i) = t;
    }
  }
  return 0;
}

CholesStatus CHOLES(MatrixView a, int n, bool report) {
  if (a.data == nullptr || n < 1 || n > a.ld || n > a.max_cols || n > kWorkDim) {
    return CholesStatus::BadShape;
  }
  CholesStatus status = CholesStatus::Ok;
  // Row i of U from the upper triangle: U(i,j) = (A(i,j) - sum over l < i of U(l,i) U(l,j))
  // / U(i,i); the rows above i are already U, stored where the input was.
  for (int i = 1; i <= n; ++i) {
    const double* ui = column(a, i);
    double t = ui[i - 1] - dot(ui, ui, 0, i - 1);
    if (!(t > 0.0)) {
      if (report) fio::write_list(kReport, "MATRIX U IS NOT POSITIVE DEFINITE");
      if (t == 0.0 && i == n) {
        // A singular covariance whose last direction is degenerate: the factor ends in 0.
        a(n, n) = 0.0;
        status = CholesStatus::Semidefinite;
        break;
      }
      if (!(t >= -1e-10 && t <= -1e-20)) {
        if (report) fio::write_list(kReport, "PROBLEMS IN CHOLES");
        return CholesStatus::Failed;
      }
      // A pivot that is negative only by rounding is taken by its magnitude.
      t = -t;
      status = CholesStatus::Semidefinite;
    }
    const double uii = std::sqrt(t);
    const double inv = 1.0 / uii;
    a(i, i) = uii;
    for (int j = i + 1; j <= n; ++j) {
      double* uj = column(a, j);
      uj[i - 1] = (uj[i - 1] - dot(ui, uj, 0, i - 1)) * inv;
    }
  }
  for (int j = 1; j <= n; ++j) {
    for (int i = j + 1; i <= n; ++i) a(i, j) = a(j, i);
  }
  return status;
}

int echelon_reduce(MatrixView a, int m, int n, int& rank, int print, int out) {
  rank = 0;
  if (a.data == nullptr || m < 1 || n < 1 || m > a.ld || n > a.max_cols || n > kWorkDim) return 1;
  std::array<double, kWorkDim + 1> pivot{};
  std::array<int, kWorkDim + 1> pivot_row{};  // 0: no row left for the column
  int row = 1;                                // current row of the echelon form
  for (int k = 1; k <= n; ++k) {
    double* ak = column(a, k);
    const double s = row <= m ? sum_of_squares(ak, row, m) : 0.0;
    pivot_row[k] = row <= m ? row : 0;
    if (s > kEchelonZero) {
      double beta = 0.0;
      pivot[k] = make_reflector(ak, row, s, beta);
      for (int j = k + 1; j <= n; ++j) reflect(ak, column(a, j), row, m, beta);
      ++row;
    } else {
      // The column is a combination of the earlier ones on the rows left: the data do not
      // determine its coefficient.
      pivot[k] = 0.0;
      if (out == 1 && print == 1) {
        fio::write_list(kReport, "REGRESSION VARIABLE NUMBER", k, "IS A FREE PARAMETER");
      }
    }
  }
  // Pivots back on their rows, reflector vectors below them cleared.
  for (int k = 1; k <= n; ++k) {
    if (pivot_row[k] == 0) continue;
    double* ak = column(a, k);
    ak[pivot_row[k] - 1] = pivot[k];
    std::fill(ak + pivot_row[k], ak + m, 0.0);
  }
  rank = row - 1;
  if (print == 1) {
    fio::write_list(kConsole, "MATRIX IN ECHELON FORM IS");
    fio::write_list(kReport, "MATRIX IN ECHELON FORM IS");
    std::array<double, kWorkDim> line;
    for (int i = 1; i <= m; ++i) {
      for (int j = 1; j <= n; ++j) line[j - 1] = a(i, j);
      const std::span<const double> values(line.data(), n);
      fio::write_list(kConsole, values);
      fio::write_list(kReport, values);
    }
  }
  return 0;
}

}  // namespace virex
