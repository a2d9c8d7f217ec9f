// Householder triangularisation and least-squares solve, cross products, CHOLES and the echelon
// reduction, on problems whose answers are known by hand or from numpy
// (tests/data/linalg_lstsq.py), with the report lines the kernels write.
#include "model/linalg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/report_capture.h"

namespace virex {
namespace {

using testing::ReportCapture;

// Runs `call` with the series report open on a scratch file (named for this process: test
// programs of several build trees may run at once) and returns what it wrote there.
template <class Call>
std::string report_of(Call&& call) {
  ReportCapture cap("linalg_" + std::to_string(::getpid()));
  call();
  return cap.text();
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// A 689 x 50 array on the heap (too large for the stack of a test).
struct Design {
  std::unique_ptr<RegressionArray> storage = std::make_unique<RegressionArray>();
  MatrixView a = view(*storage);
  // Fills the m x n leading block from rows given in reading order.
  void set(int m, int n, const std::vector<double>& rows) {
    storage->fill(0.0);
    for (int i = 1; i <= m; ++i)
      for (int j = 1; j <= n; ++j) a(i, j) = rows[(i - 1) * n + (j - 1)];
  }
};

// y = (1, 2, 4) on a constant and a trend 0, 1, 2. By hand: X'X = [3 3; 3 5], X'y = (7, 10),
// coefficients (5/6, 3/2), residuals (1/6, -1/3, 1/6), residual sum of squares 1/6, and
// R'R = X'X with R(1,1) = -sqrt(3) (first entry positive), R(1,2) = -sqrt(3), |R(2,2)| = sqrt(2).
TEST(HouseholderQr, ThreeByTwoLeastSquaresByHand) {
  Design x;
  x.set(3, 2, {1, 0, 1, 1, 1, 2});
  QrFactor qr;
  int flag = 3;
  ASSERT_EQ(householder_qr(x.a, 3, 2, 1, flag, qr), QrStatus::Ok);
  EXPECT_EQ(flag, 0);
  EXPECT_NEAR(qr.d[1], -std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(qr.r(1, 2), -std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(std::fabs(qr.d[2]), std::sqrt(2.0), 1e-15);

  const std::vector<double> y{0, 1, 2, 4};
  std::vector<double> coef(3, 99.0);
  ASSERT_EQ(qr_solve(x.a, qr, y, coef), 0);
  EXPECT_NEAR(coef[1], 5.0 / 6.0, 1e-15);
  EXPECT_NEAR(coef[2], 1.5, 1e-15);

  // The same fit through the stored reflectors: Q'y splits into the coefficients' part and a
  // residual part whose square is the residual sum of squares.
  x.set(3, 2, {1, 0, 1, 1, 1, 2});
  flag = 3;
  ASSERT_EQ(householder_qr(x.a, 3, 2, 0, flag, qr), QrStatus::Ok);
  std::vector<double> qty = y;
  ASSERT_EQ(apply_reflections(x.a, qr, qty), 0);
  EXPECT_NEAR(qty[3] * qty[3], 1.0 / 6.0, 1e-15);
  ASSERT_EQ(solve_triangular(qr, qty, qty), 0);  // R x = (Q'y)(1..2) in place
  EXPECT_NEAR(qty[1], 5.0 / 6.0, 1e-15);
  EXPECT_NEAR(qty[2], 1.5, 1e-15);
  // form_q = 0 leaves the reflector below the diagonal and R above it.
  EXPECT_NEAR(x.a(1, 2), qr.r(1, 2), 0.0);
  EXPECT_NEAR(x.a(1, 1), 1.0 + std::sqrt(3.0), 1e-15);  // v(1) = A(1,1) - sigma
  std::vector<double> dummy(3);
  EXPECT_EQ(qr_solve(x.a, qr, y, dummy), 2) << "no explicit Q after form_q = 0";
}

// numpy's fit of a 12 x 4 design: coefficients, residual sum of squares, |diag(R)|; and the
// explicit Q is orthonormal and reproduces the design with R.
TEST(HouseholderQr, MatchesNumpyLeastSquares) {
  std::ifstream in(std::string(VIREX_SOURCE_DIR) + "/tests/data/linalg_lstsq.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  while (in.peek() == '#') std::getline(in, line);
  int m = 0, n = 0;
  in >> m >> n;
  ASSERT_EQ(m, 12);
  ASSERT_EQ(n, 4);
  Design x;
  std::vector<double> rows(m * n), y(m + 1), coef(n + 1), rdiag(n + 1);
  for (int i = 1; i <= m; ++i) {
    for (int j = 1; j <= n; ++j) in >> rows[(i - 1) * n + (j - 1)];
    in >> y[i];
  }
  for (int j = 1; j <= n; ++j) in >> coef[j];
  double ssr = 0;
  in >> ssr;
  for (int j = 1; j <= n; ++j) in >> rdiag[j];
  ASSERT_TRUE(in.good());

  x.set(m, n, rows);
  QrFactor qr;
  int flag = m;
  ASSERT_EQ(householder_qr(x.a, m, n, 1, flag, qr), QrStatus::Ok);
  EXPECT_EQ(flag, 0);
  std::vector<double> b(n + 1);
  ASSERT_EQ(qr_solve(x.a, qr, y, b), 0);
  for (int j = 1; j <= n; ++j) {
    EXPECT_NEAR(b[j], coef[j], 1e-12 * (1 + std::fabs(coef[j]))) << "coefficient " << j;
    EXPECT_NEAR(std::fabs(qr.d[j]), rdiag[j], 1e-12 * rdiag[j]) << "R(" << j << "," << j << ")";
  }
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      double qtq = 0;
      for (int t = 1; t <= m; ++t) qtq += x.a(t, i) * x.a(t, j);
      EXPECT_NEAR(qtq, i == j ? 1.0 : 0.0, 1e-14) << i << "," << j;
    }
  }
  for (int t = 1; t <= m; ++t) {
    for (int j = 1; j <= n; ++j) {
      double qr_tj = x.a(t, j) * qr.d[j];
      for (int k = 1; k < j; ++k) qr_tj += x.a(t, k) * qr.r(k, j);
      EXPECT_NEAR(qr_tj, rows[(t - 1) * n + (j - 1)], 1e-13) << t << "," << j;
    }
  }

  // Residual sum of squares from the reflectors of a form_q = 0 factorisation.
  x.set(m, n, rows);
  flag = m;
  ASSERT_EQ(householder_qr(x.a, m, n, 0, flag, qr), QrStatus::Ok);
  std::vector<double> qty = y;
  ASSERT_EQ(apply_reflections(x.a, qr, qty), 0);
  double s = 0;
  for (int t = n + 1; t <= m; ++t) s += qty[t] * qty[t];
  EXPECT_NEAR(s, ssr, 1e-12);
}

// Two identical columns: the second is zero after the first reflection. It is reported with its
// scale, skipped, and flags the factorisation; the rank indicator stays raised until cleared.
TEST(HouseholderQr, IdenticalColumnsAreReportedAndFlagged) {
  Design x;
  x.set(4, 3, {1, 1, 0, 2, 2, 1, 3, 3, 0, 4, 4, 5});
  QrFactor qr;
  int flag = 4;
  const std::string report =
      report_of([&] { EXPECT_EQ(householder_qr(x.a, 4, 3, 1, flag, qr), QrStatus::ZeroColumn); });
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(qr.rank_deficient, 1);
  EXPECT_EQ(qr.d[2], 0.0);
  EXPECT_EQ(qr.beta[2], 0.0);
  EXPECT_NEAR(std::fabs(qr.d[1]), std::sqrt(30.0), 1e-14);
  EXPECT_NE(qr.d[3], 0.0);
  ASSERT_EQ(count_of(report, "SCALE IN HOUSHOLDER:"), 1) << report;
  double scale = -1;
  std::istringstream(report.substr(report.find(':') + 1)) >> scale;
  EXPECT_GE(scale, 0.0);
  EXPECT_LE(scale, 1e-15);

  // The indicator is sticky: a later full-rank factorisation into the same factor keeps it.
  x.set(2, 1, {3, 4});
  flag = 2;
  EXPECT_EQ(householder_qr(x.a, 2, 1, 1, flag, qr), QrStatus::Ok);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(qr.rank_deficient, 1);
}

// A column at 1e30 stops the factorisation at once: the message, the flag, later columns left
// as they were and no Q (qr_solve refuses). A column holding a not-a-number stops likewise.
TEST(HouseholderQr, OverflowingColumnStopsAtOnce) {
  for (const double big : {1e30, std::nan("")}) {
    Design x;
    x.set(3, 2, {1, 7, big, 8, 1, 9});
    QrFactor qr;
    int flag = 3;
    const std::string report =
        report_of([&] { EXPECT_EQ(householder_qr(x.a, 3, 2, 1, flag, qr), QrStatus::Overflow); });
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(count_of(report, "SCALE IN HOUSHOLDER:"), 1) << report;
    EXPECT_EQ(x.a(1, 2), 7.0);
    EXPECT_EQ(x.a(2, 2), 8.0);
    EXPECT_EQ(x.a(3, 2), 9.0);
    std::vector<double> b(4, 1.0), sol(3);
    EXPECT_EQ(qr_solve(x.a, qr, b, sol), 2);
    EXPECT_EQ(apply_reflections(x.a, qr, b), 1);
  }
}

// Square arrays: the last column is not reflected; its diagonal is A(n,n) after the earlier
// reflections, and with form_q = 1 a vanishing one flags the system (no scale message).
TEST(HouseholderQr, SquareAndOneByOneSystems) {
  struct Case {
    int n;
    std::vector<double> rows;
    int form_q;
    int flag;
    double d_last;  // expected |d(n)|
  };
  const Case cases[] = {
      {1, {2.0}, 1, 0, 2.0},
      {1, {-2.0}, 0, 0, 2.0},
      {1, {1e-31}, 1, 1, 0.0},
      {1, {1e-31}, 0, 0, 1e-31},
      {1, {0.0}, 1, 1, 0.0},
      {2, {3, 6, 4, 8}, 1, 1, 0.0},  // second column twice the first: exactly 0 after H(1)
      {2, {3, 6, 4, 8}, 0, 0, 0.0},
      {2, {3, 0, 4, 5}, 1, 0, 3.0},  // R = [-5 -4; 0 3] up to the sign of the last row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "n=" << c.n << " first=" << c.rows[0] << " form_q=" << c.form_q);
    Design x;
    x.set(c.n, c.n, c.rows);
    QrFactor qr;
    int flag = c.n;
    const std::string report =
        report_of([&] { householder_qr(x.a, c.n, c.n, c.form_q, flag, qr); });
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(qr.rank_deficient, c.flag);
    EXPECT_NEAR(std::fabs(qr.d[c.n]), c.d_last, 1e-15);
    EXPECT_EQ(report, "");
  }

  // 1 x 1 solve: x = b / a, Q = 1.
  Design x;
  x.set(1, 1, {2.0});
  QrFactor qr;
  int flag = 1;
  ASSERT_EQ(householder_qr(x.a, 1, 1, 1, flag, qr), QrStatus::Ok);
  EXPECT_EQ(x.a(1, 1), 1.0);
  std::vector<double> b{0, 5.0}, sol(2);
  EXPECT_EQ(qr_solve(x.a, qr, b, sol), 0);
  EXPECT_DOUBLE_EQ(sol[1], 2.5);

  // 3 x 3 nonsingular: A x = b solved exactly; x = (1, -2, 3) for A = [2 1 0; 1 3 1; 0 1 4].
  x.set(3, 3, {2, 1, 0, 1, 3, 1, 0, 1, 4});
  flag = 3;
  ASSERT_EQ(householder_qr(x.a, 3, 3, 1, flag, qr), QrStatus::Ok);
  std::vector<double> rhs{0, 0, -2, 10}, sol3(4);
  ASSERT_EQ(qr_solve(x.a, qr, rhs, sol3), 0);
  EXPECT_NEAR(sol3[1], 1.0, 1e-14);
  EXPECT_NEAR(sol3[2], -2.0, 1e-14);
  EXPECT_NEAR(sol3[3], 3.0, 1e-14);
}

// The band width limits every reflector to rows k .. k + b: on a design whose column k is zero
// below row k + 1 (the shape of the square-root filter's pre-array) band 1 gives the full
// factorisation; on a full design band 1 leaves the rows below the band untouched.
TEST(HouseholderQr, BandWidthLimitsTheRows) {
  const std::vector<double> hess{4, 1, 2, 3, 2, 5, 1, 1, 0, 3, 6, 2, 0, 0, 1, 7, 0, 0, 0, 2};
  for (const int form_q : {0, 1}) {
    Design full, banded;
    full.set(5, 4, hess);
    banded.set(5, 4, hess);
    QrFactor qf, qb;
    int ff = 5, fb = 1;
    ASSERT_EQ(householder_qr(full.a, 5, 4, form_q, ff, qf), QrStatus::Ok);
    ASSERT_EQ(householder_qr(banded.a, 5, 4, form_q, fb, qb), QrStatus::Ok);
    for (int j = 1; j <= 4; ++j) {
      EXPECT_NEAR(qb.d[j], qf.d[j], 1e-14);
      for (int i = 1; i < j; ++i) EXPECT_NEAR(qb.r(i, j), qf.r(i, j), 1e-14);
      for (int i = 1; i <= 5; ++i) EXPECT_NEAR(banded.a(i, j), full.a(i, j), 1e-14);
    }
  }

  Design x;
  x.set(3, 2, {3, 1, 4, 2, 12, 5});
  QrFactor qr;
  int flag = 1;
  ASSERT_EQ(householder_qr(x.a, 3, 2, 0, flag, qr), QrStatus::Ok);
  EXPECT_NEAR(qr.d[1], -5.0, 1e-15);  // only rows 1 and 2 of column 1
  EXPECT_EQ(x.a(3, 1), 12.0);
  EXPECT_EQ(x.a(3, 2), 5.0);
}

TEST(HouseholderQr, BadShapesAreRefused) {
  Design x;
  QrFactor qr;
  struct Case {
    int m, n, band;
  } const cases[] = {
      {0, 1, 1}, {3, 0, 3}, {kRegressionLd + 1, 2, 2}, {60, kWorkDim + 1, 60}, {3, 2, -1}};
  for (const Case& c : cases) {
    int flag = c.band;
    EXPECT_EQ(householder_qr(x.a, c.m, c.n, 1, flag, qr), QrStatus::BadShape) << c.m << "x" << c.n;
    EXPECT_EQ(flag, 1);
  }
}

// Fewer rows than columns: the columns beyond the rows are zero columns, solvable as 0.
TEST(HouseholderQr, MoreColumnsThanRows) {
  Design x;
  x.set(1, 2, {2, 1});
  QrFactor qr;
  int flag = 1;
  const std::string report =
      report_of([&] { EXPECT_EQ(householder_qr(x.a, 1, 2, 1, flag, qr), QrStatus::ZeroColumn); });
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(count_of(report, "SCALE IN HOUSHOLDER:"), 1);
  EXPECT_EQ(qr.d[2], 0.0);
  std::vector<double> b{0, 4.0}, sol(3);
  EXPECT_EQ(qr_solve(x.a, qr, b, sol), 1);
  EXPECT_DOUBLE_EQ(sol[1], 2.0);
  EXPECT_EQ(sol[2], 0.0);
}

// J'J over the residual rows only: the row below them (the gradient row of the Marquardt
// system) does not enter; both triangles are filled.
TEST(CrossProduct, ResidualRowsOnly) {
  Design j;
  j.set(4, 2, {1, 0, 1, 1, 1, 2, 100, 100});
  SquareMatrix c{};
  MatrixView cv = view(c);
  ASSERT_EQ(cross_product(j.a, 3, 2, cv), 0);
  EXPECT_EQ(cv(1, 1), 3.0);
  EXPECT_EQ(cv(1, 2), 3.0);
  EXPECT_EQ(cv(2, 1), 3.0);
  EXPECT_EQ(cv(2, 2), 5.0);
  EXPECT_EQ(cross_product(j.a, 3, kWorkDim + 1, cv), 1);
}

// CHOLES on B'B with B upper triangular and a positive diagonal gives B back (the factor is
// unique), with B' in the lower triangle and no message.
TEST(Choles, RecoversTheFactorOfAPositiveDefiniteMatrix) {
  const double b[3][3] = {{2, 1, -1}, {0, 3, 2}, {0, 0, 1}};
  SquareMatrix s{};
  MatrixView a = view(s);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double t = 0;
      for (int l = 0; l < 3; ++l) t += b[l][i - 1] * b[l][j - 1];
      a(i, j) = t;
    }
  const std::string report = report_of([&] { EXPECT_EQ(CHOLES(a, 3), CholesStatus::Ok); });
  EXPECT_EQ(report, "");
  for (int i = 1; i <= 3; ++i)
    for (int j = i; j <= 3; ++j) {
      EXPECT_NEAR(a(i, j), b[i - 1][j - 1], 1e-15) << i << "," << j;
      EXPECT_EQ(a(j, i), a(i, j));
    }
}

// Non-positive pivots. A = [4 2 2; 2 2 0; 2 0 2] has pivots 4, 1 and exactly 0 last, U =
// [2 1 1; 0 1 -1; 0 0 0]. A 2 x 2 diagonal with second pivot p shows the other cases.
TEST(Choles, NonPositivePivots) {
  {
    SquareMatrix s{};
    MatrixView a = view(s);
    const double v[3][3] = {{4, 2, 2}, {2, 2, 0}, {2, 0, 2}};
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) a(i, j) = v[i - 1][j - 1];
    const std::string report =
        report_of([&] { EXPECT_EQ(CHOLES(a, 3), CholesStatus::Semidefinite); });
    EXPECT_EQ(count_of(report, "MATRIX U IS NOT POSITIVE DEFINITE"), 1) << report;
    EXPECT_EQ(count_of(report, "PROBLEMS IN CHOLES"), 0) << report;
    const double u[3][3] = {{2, 1, 1}, {0, 1, -1}, {0, 0, 0}};
    for (int i = 1; i <= 3; ++i)
      for (int j = i; j <= 3; ++j) {
        EXPECT_EQ(a(i, j), u[i - 1][j - 1]) << i << "," << j;
        EXPECT_EQ(a(j, i), u[i - 1][j - 1]);
      }
  }

  struct Case {
    double p;   // second pivot
    bool last;  // the pivot is the last one (n = 2) or followed by a third (n = 3)
    CholesStatus status;
    bool problems;  // "PROBLEMS IN CHOLES" written, factor left incomplete
  };
  const Case cases[] = {
      {-1e-15, true, CholesStatus::Semidefinite, false},
      {-1e-15, false, CholesStatus::Semidefinite, false},
      {-1e-10, true, CholesStatus::Semidefinite, false},
      {-1e-20, false, CholesStatus::Semidefinite, false},
      {-1e-5, true, CholesStatus::Failed, true},
      {-1e-25, true, CholesStatus::Failed, true},  // between -1e-20 and 0
      {0.0, false, CholesStatus::Failed, true},    // a zero pivot before the last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pivot " << c.p << (c.last ? " last" : " not last"));
    SquareMatrix s{};
    MatrixView a = view(s);
    const int n = c.last ? 2 : 3;
    a(1, 1) = 4.0;
    a(2, 2) = c.p;
    if (n == 3) a(3, 3) = 9.0;
    const std::string report = report_of([&] { EXPECT_EQ(CHOLES(a, n), c.status); });
    EXPECT_EQ(count_of(report, "MATRIX U IS NOT POSITIVE DEFINITE"), 1) << report;
    EXPECT_EQ(count_of(report, "PROBLEMS IN CHOLES"), c.problems ? 1 : 0) << report;
    EXPECT_EQ(a(1, 1), 2.0);
    if (c.problems) {
      EXPECT_EQ(a(2, 2), c.p) << "factor left incomplete";
      if (n == 3) {
        EXPECT_EQ(a(3, 3), 9.0);
      }
    } else {
      EXPECT_DOUBLE_EQ(a(2, 2), std::sqrt(-c.p));
      if (n == 3) {
        EXPECT_EQ(a(3, 3), 3.0);
      }
    }
  }

  SquareMatrix s{};
  EXPECT_EQ(CHOLES(view(s), 0), CholesStatus::BadShape);
  EXPECT_EQ(CHOLES(view(s), kWorkDim + 1), CholesStatus::BadShape);
}

// Two identical columns in a 4 x 3 design: the second is a free parameter, the rank is 2, and
// the echelon form has the pivots of columns 1 and 3 on rows 1 and 2 with zeros below them.
TEST(EchelonReduce, IdenticalColumnsLoseOneRank) {
  Design x;
  x.set(4, 3, {1, 1, 0, 2, 2, 1, 3, 3, 0, 4, 4, 5});
  int rank = -1;
  const std::string report =
      report_of([&] { EXPECT_EQ(echelon_reduce(x.a, 4, 3, rank, 1, 1), 0); });
  EXPECT_EQ(rank, 2);
  // libf2c's list-directed line: the integer in its minimal width, the texts unseparated.
  EXPECT_EQ(count_of(report, " REGRESSION VARIABLE NUMBER 2IS A FREE PARAMETER\n"), 1) << report;
  EXPECT_EQ(count_of(report, "REGRESSION VARIABLE NUMBER"), 1) << report;
  EXPECT_EQ(count_of(report, "MATRIX IN ECHELON FORM IS"), 1);

  // Column 1 has norm sqrt(30); column 3 = (0, 1, 0, 5) has projection 22/sqrt(30) on it and a
  // remaining length sqrt(26 - 484/30) on row 2.
  EXPECT_NEAR(x.a(1, 1), -std::sqrt(30.0), 1e-14);
  EXPECT_NEAR(x.a(1, 2), -std::sqrt(30.0), 1e-14);
  EXPECT_NEAR(x.a(1, 3), -22.0 / std::sqrt(30.0), 1e-14);
  EXPECT_NEAR(std::fabs(x.a(2, 3)), std::sqrt(26.0 - 484.0 / 30.0), 1e-14);
  EXPECT_EQ(x.a(2, 2), 0.0);
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(x.a(i, 1), 0.0);
  for (int i = 3; i <= 4; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(x.a(i, j), 0.0) << i << "," << j;

  // The rows of the form follow the title, one list-directed line each.
  std::istringstream lines(report.substr(report.find("MATRIX IN ECHELON FORM IS")));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  double v1 = 0, v2 = 0, v3 = 0;
  std::istringstream(line) >> v1 >> v2 >> v3;
  EXPECT_NEAR(v1, -std::sqrt(30.0), 1e-8);  // nine significant digits
  EXPECT_NEAR(v3, -22.0 / std::sqrt(30.0), 1e-8);
}

// The identifiability use: the rank of a design grows when an appended row leaves its row
// space, and stays when the row is a combination of the others. The free-parameter line needs
// both out = 1 and print = 1; the echelon matrix only print = 1.
TEST(EchelonReduce, RankOfAppendedRowsAndPrinting) {
  struct Case {
    std::vector<double> extra;
    int rank;
  } const cases[] = {{{2, 2, 3}, 2}, {{1, 0, 0}, 3}, {{0, 0, 0}, 2}};
  for (const Case& c : cases) {
    Design x;
    std::vector<double> rows{1, 1, 0, 0, 0, 1};
    rows.insert(rows.end(), c.extra.begin(), c.extra.end());
    x.set(3, 3, rows);
    int rank = -1;
    const std::string report =
        report_of([&] { EXPECT_EQ(echelon_reduce(x.a, 3, 3, rank, 0, 1), 0); });
    EXPECT_EQ(rank, c.rank) << c.extra[0] << " " << c.extra[1] << " " << c.extra[2];
    EXPECT_EQ(report, "");
  }
  for (const int out : {0, 1}) {
    Design x;
    x.set(2, 2, {1, 1, 1, 1});
    int rank = -1;
    const std::string report =
        report_of([&] { EXPECT_EQ(echelon_reduce(x.a, 2, 2, rank, 1, out), 0); });
    EXPECT_EQ(rank, 1);
    EXPECT_EQ(count_of(report, "IS A FREE PARAMETER"), out == 1 ? 1 : 0) << report;
    EXPECT_EQ(count_of(report, "MATRIX IN ECHELON FORM IS"), 1) << report;
  }
  Design x;
  int rank = -1;
  EXPECT_EQ(echelon_reduce(x.a, 0, 2, rank, 0, 0), 1);
  EXPECT_EQ(rank, 0);
}

}  // namespace
}  // namespace virex
