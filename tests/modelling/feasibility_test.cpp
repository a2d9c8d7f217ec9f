// Observation counts of the automatic procedure, against hand calculations of the degrees of
// freedom of the first Hannan-Rissanen regression.
#include "modelling/feasibility.h"

#include <gtest/gtest.h>

#include <string>

#include "model/report_capture.h"

namespace virex {
namespace {

ArimaSpec model(int p, int d, int q, int bp, int bd, int bq, int mq) {
  ArimaSpec m;
  m.MQ = mq;
  m.P = p, m.D = d, m.Q = q, m.BP = bp, m.BD = bd, m.BQ = bq;
  recompute_degrees(m, kFilterDifferenced);
  return m;
}

struct DofCase {
  int N, D, BD, P, BP, Q, BQ, MQ;
  int expected;
  const char* why;
};

// f = N - D - MQ BD, L = max(2 q*, p*, trunc(ln f^2)) (f - f/4 when it reaches f, at most 50),
// result f - L - max(p*, q*) - (P + BP (P + 1)) - (Q + BQ (Q + 1)).
TEST(HrDof, HandCalculations) {
  const DofCase cases[] = {
      // f = 47, L = max(26, 0, 7) = 26: 47 - 26 - 13 - 0 - 3.
      {60, 1, 1, 0, 0, 1, 1, 12, 5, "airline orders, N = 60"},
      {144, 1, 1, 0, 0, 1, 1, 12, 89, "airline orders, N = 144: 131 - 26 - 13 - 3"},
      {30, 1, 1, 3, 0, 0, 0, 12, 6, "AR(3): f = 17, L = max(3, trunc(ln 289) = 5)"},
      {20, 1, 1, 0, 0, 1, 1, 12, -15, "L = 26 reaches f = 7: L = 7 - 1 = 6"},
      {300, 1, 1, 0, 0, 3, 2, 12, 199, "L = 54 capped at 50: 287 - 50 - 27 - 11"},
      {50, 1, 0, 2, 0, 1, 0, 1, 37, "MQ = 1: f = 49, L = 7, 49 - 7 - 2 - 2 - 1"},
      {15, 2, 1, 0, 0, 0, 0, 12, 1, "one differenced observation, L = 0"},
      {14, 2, 1, 0, 0, 0, 0, 12, -1, "no differenced observation"},
  };
  for (const DofCase& c : cases)
    EXPECT_EQ(hr_dof(c.N, c.D, c.BD, c.P, c.BP, c.Q, c.BQ, c.MQ), c.expected) << c.why;
}

TEST(CheckHrFeasible, TooFewForHannanRissanenAsksForExactLikelihood) {
  const ArimaSpec airline = model(0, 1, 1, 0, 1, 1, 12);
  {
    // N = 40: f = 27, L = 26, 27 - 26 - 13 - 3 < 0.
    testing::ReportCapture report("hr_feasible");
    int iatip = 1, imvx = 0;
    check_hr_feasible(airline, 40, 1, 1, iatip, imvx);
    EXPECT_EQ(imvx, 1);
    EXPECT_EQ(iatip, 1);  // 40 - 13 - 1 - 6 - 12 = 8 > 0
    const std::string text = report.text();
    EXPECT_NE(text.find(" TOO FEW OBSERVATIONS TO APPLY \n HANNAN-RISSANEN'S METHOD FOR\n"
                        " AUTOMATIC OUTLIER DETECTION.\n EXACT MAXIMUM LIKELIHOOD WILL BE \n"
                        " USED. IMVX CHANGED TO 1.\n"),
              std::string::npos)
        << text;
  }
  int iatip = 1, imvx = 2;  // an IMVX already set stays
  check_hr_feasible(airline, 40, 1, 0, iatip, imvx);
  EXPECT_EQ(imvx, 2);
  imvx = 0;
  check_hr_feasible(airline, 60, 1, 0, iatip, imvx);
  EXPECT_EQ(imvx, 0);
}

TEST(CheckHrFeasible, OutlierDetectionNeedsRoomBeyondFifteenPercent) {
  const ArimaSpec airline = model(0, 1, 1, 0, 1, 1, 12);
  // NZ - 13 - NCONC - 15 NZ / 100 - 12: 31 - 13 - 1 - 4 - 12 = 1, 30 - 13 - 1 - 4 - 12 = 0.
  int iatip = 1, imvx = 1;
  check_hr_feasible(airline, 31, 1, 0, iatip, imvx);
  EXPECT_EQ(iatip, 1);
  check_hr_feasible(airline, 30, 1, 0, iatip, imvx);
  EXPECT_EQ(iatip, 0);
}

TEST(CheckHrInitialFeasible, MixedModelAlsoNeedsRoomForItsMaPart) {
  EXPECT_TRUE(check_hr_initial_feasible(model(0, 1, 1, 0, 1, 1, 12), 40));
  EXPECT_FALSE(check_hr_initial_feasible(model(0, 1, 1, 0, 1, 1, 12), 60));
  // (1,1,1)(0,1,1) on 60: a = 47 - 26 - 13 - 1 - 3 = 4; b on 59: 46 - 26 - 13 - 3 = 4.
  EXPECT_FALSE(check_hr_initial_feasible(model(1, 1, 1, 0, 1, 1, 12), 60));
  // (1,1,1)(1,1,1) on 65: a = 52 - 26 - 13 - 3 - 3 = 7; b on 52: 39 - 26 - 13 - 3 = -3.
  EXPECT_TRUE(check_hr_initial_feasible(model(1, 1, 1, 1, 1, 1, 12), 65));
}

// The smallest series each grid accepts, for the airline differencing orders.
TEST(CheckArmaIdFeasible, LargestGridModelByInic) {
  const ArimaSpec m = model(0, 1, 1, 0, 1, 1, 12);
  const struct {
    int inic, smallest;
  } cases[] = {
      {2, 62},   // (2,1,2)(0,1,1): f - 28 - 14 - 2 - 5, and its MA part on NZ - 2
      {3, 68},   // (3,1,3)(0,1,1): f - 30 - 15 - 3 - 7
      {4, 128},  // (3,1,3)(2,1,2): the MA part on NZ - 27 decides, f' - 50 - 27 - 11
      {5, 128},  // larger values use the grid of 4
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(check_arma_id_feasible(m, c.smallest, c.inic)) << c.inic;
    EXPECT_TRUE(check_arma_id_feasible(m, c.smallest - 1, c.inic)) << c.inic;
  }
  // MQ = 1 has no seasonal part: (3,1,3) on 16 gives 15 - 6 - 3 - 3 - 3 = 0 and its MA part
  // on 13 gives 12 - 6 - 3 - 3 = 0; on 15 the first is -1.
  EXPECT_FALSE(check_arma_id_feasible(model(0, 1, 0, 0, 0, 0, 1), 16, 3));
  EXPECT_TRUE(check_arma_id_feasible(model(0, 1, 0, 0, 0, 0, 1), 15, 3));
}

TEST(CheckDiffIdFeasible, ScanOfTwoOrdersNeedsAnAr2) {
  // (0,2,0)(0,1,0)_12: f = NZ - 14, f - trunc(ln f^2).
  EXPECT_FALSE(check_diff_id_feasible(15, 12, 3));
  EXPECT_TRUE(check_diff_id_feasible(14, 12, 3));
  EXPECT_TRUE(check_diff_id_feasible(14, 12, 1));
  // (2,2,0)(0,1,0)_12 for IDIF 4 and 5: 21 gives 7 - 3 - 2 - 2 = 0, 20 gives 6 - 3 - 4 < 0.
  EXPECT_FALSE(check_diff_id_feasible(21, 12, 5));
  EXPECT_TRUE(check_diff_id_feasible(20, 12, 5));
  EXPECT_TRUE(check_diff_id_feasible(20, 12, 4));
}

}  // namespace
}  // namespace virex
