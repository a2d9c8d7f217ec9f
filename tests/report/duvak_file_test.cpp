// The DUVAK block: the bounding of the ARMA coefficient blocks (checked by hand calculations),
// IQM by frequency, and the exact text of blocks without regression effects, with a trading-
// day regressor only, with coefficients, in logs and with user variables by component code.
#include "report/duvak_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/fio.h"
#include "report/component_design.h"
#include "report/unit_capture.h"

namespace {

using namespace virex;

using virex::testing::UnitCapture;

// ---- bounding ---------------------------------------------------------------------------

struct BoundCase {
  const char* what;
  std::vector<double> c;  // c[1..n]
  bool moving_average;
  double UR;
  std::vector<double> expected;
};

// Hand calculations with XL = 0.99. The term of degree 1 is -c(1); for degree 2 they are
// a2 = -c2 and a1 = -c1 / (1 - a2); for degree 3 a1 = 1 - phi(1) / (2 (1 - a3)), so that a
// unit root of phi(B) = 1 + c1 B + c2 B^2 + c3 B^3 at B = 1 makes a1 = 1.
TEST(BoundArmaBlock, HandCalculations) {
  const BoundCase cases[] = {
      // (0.995 + 0.99) / 1.98 = 1.0025 > 0.99: the AR term becomes UR.
      {"AR(1) near the unit root", {0.0, -0.995}, false, 1.0, {0.0, -1.0}},
      // (0.97 + 0.99) / 1.98 = 0.98990 stays inside.
      {"AR(1) inside", {0.0, -0.97}, false, 1.0, {0.0, -0.97}},
      {"AR(1) near -1", {0.0, 0.999}, false, 1.0, {0.0, 1.0}},
      // (-0.995 + 0.99) / 1.98 < 0.01: the MA term becomes -XL.
      {"MA(1) near -1", {0.0, 0.995}, true, 1.0, {0.0, 0.99}},
      {"MA(1) near 1", {0.0, -0.985}, true, 1.0, {0.0, -0.99}},
      // a2 = -0.3, a1 = 0.5 / 1.3: both inside, the block comes back as it was.
      {"AR(2) inside", {0.0, -0.5, 0.3}, false, 1.0, {0.0, -0.5, 0.3}},
      // a2 = -0.21, a1 = 1.2 / 1.21 = 0.99174 -> UR = 1: s1 = 1.21, i.e. (1 - B)(1 - 0.21 B).
      {"AR(2) near a unit root", {0.0, -1.2, 0.21}, false, 1.0, {0.0, -1.21, 0.21}},
      // The same as MA: a1 -> XL = 0.99, s1 = 1.21 * 0.99 = 1.1979.
      {"MA(2) near a unit root", {0.0, -1.2, 0.21}, true, 1.0, {0.0, -1.1979, 0.21}},
      // phi(B) = (1 - B)(1 - 0.25 B^2): a3 = -0.25, a1 = 1, a2 = 0. With UR = 1 nothing moves;
      // with UR = 0.98, u = 1.25 (2 0.98 - 1) = 1.2, v = 0.75 (1.98 - 1) = 0.735, so
      // s1 = 0.9675, s2 = 0.2325.
      {"AR(3) unit root, UR 1", {0.0, -1.0, -0.25, 0.25}, false, 1.0, {0.0, -1.0, -0.25, 0.25}},
      {"AR(3) unit root, UR 0.98",
       {0.0, -1.0, -0.25, 0.25},
       false,
       0.98,
       {0.0, -0.9675, -0.2325, 0.25}},
      // A moving average with a unit root in its last term: a2 = 1 is taken as UR = 1, so that
      // a1 = 0.5 / (1 - 1) is infinite and comes to XL, and a2 to XL: s1 = 0.01 0.99 = 0.0099.
      {"MA(2) on the pole of a1", {0.0, -0.5, -1.0}, true, 1.0, {0.0, -0.0099, -0.99}},
      // a3 = -1 puts a2 = (-0.5 / 0 + 1) / (a1 + 1) - 1 at minus infinity, bounded to -XL, with
      // a1 = 0.375 and a3 -> -XL: u = 1.99 (-0.25) = -0.4975, v = 0.01 (1.375 0.01 - 1) =
      // -0.0098625, s1 = (u + v) / 2 = -0.25368125, s2 = (u - v) / 2 = -0.24381875.
      {"MA(3) on the pole of a2",
       {0.0, 0.5, 0.0, 1.0},
       true,
       1.0,
       {0.0, 0.25368125, 0.24381875, 0.99}},
      // Degree 4 is written as estimated.
      {"AR(4)", {0.0, -0.999, 0.0, 0.0, 0.5}, false, 1.0, {0.0, -0.999, 0.0, 0.0, 0.5}},
  };
  for (const BoundCase& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<double> c = k.c;
    const int n = static_cast<int>(c.size()) - 1;
    EXPECT_TRUE(bound_arma_block(c, n, k.moving_average, 0.99, k.UR));
    for (int j = 1; j <= n; ++j) EXPECT_NEAR(c[j], k.expected[j], 1e-12) << j;
  }
}

// phi(B) = (1 - 0.995 B)(1 - 0.25 B^2): a1 = 1 - phi(1) / (2 (1 - a3)) = 0.99850 goes to
// UR = 1, which puts the root at B = 1 (phi(1) = 0) and keeps c3; a2 is kept, so that
// s1 - s2 = v = (1 + a3)(2 (a2 + 1) - 1) with a2 + 1 = (phi(-1) / (1 + a3)) / (a1 + 1).
TEST(BoundArmaBlock, CubicNearUnitRootGetsTheUnitRoot) {
  std::vector<double> c = {0.0, -0.995, -0.25, 0.24875};
  ASSERT_TRUE(bound_arma_block(c, 3, false, 0.99, 1.0));
  EXPECT_NEAR(1.0 + c[1] + c[2] + c[3], 0.0, 1e-12);
  EXPECT_NEAR(c[3], 0.24875, 1e-15);
  const double a3 = -0.24875;
  const double phi1 = 0.005 * 0.75, phim1 = 1.995 * 0.75;
  const double a1 = 1.0 - phi1 / (2.0 * (1.0 - a3));
  const double a2p1 = (phim1 / (1.0 + a3)) / (a1 + 1.0);
  const double v = (1.0 + a3) * (2.0 * a2p1 - 1.0);
  EXPECT_NEAR(-c[1] + c[2], v, 1e-12);
}

// Newton from z = 1 on a triple root at 0.5 shrinks the error by 2/3 a step: after 10 steps
// the step is still about 0.003, above 0.00005. A simple real root converges at once.
TEST(BoundArmaBlock, CubicRootSearchReportsItsConvergence) {
  std::vector<double> triple = {0.0, -1.5, 0.75, -0.125};  // (1 - 0.5 B)^3
  EXPECT_FALSE(bound_arma_block(triple, 3, false, 0.99, 1.0));
  EXPECT_NEAR(triple[1], -1.5, 1e-12);
  EXPECT_NEAR(triple[2], 0.75, 1e-12);
  EXPECT_NEAR(triple[3], -0.125, 1e-12);
  std::vector<double> simple = {0.0, -0.5, 0.2, -0.1};
  EXPECT_TRUE(bound_arma_block(simple, 3, false, 0.99, 1.0));
}

// Degenerate blocks (a term on a pole of the mapping) come back finite.
TEST(BoundArmaBlock, PolesOfTheMappingStayFinite) {
  const std::vector<std::vector<double>> cases = {
      {0.0, 0.0, -1.0}, {0.0, 0.5, -1.0}, {0.0, 0.0, 0.0, -1.0}, {0.0, 0.0, 0.0, 1.0},
      {0.0, 1.0, 1.0, 1.0}};
  for (const auto& given : cases) {
    std::vector<double> c = given;
    bound_arma_block(c, static_cast<int>(c.size()) - 1, false, 0.99, 1.0);
    for (double v : c) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(DuvakIqm, ByFrequency) {
  const struct {
    int MQ, IQM, expected;
  } cases[] = {{12, 999, 24}, {4, 999, 16}, {1, 999, 8}, {2, 999, 8},
               {3, 999, 12},  {6, 30, 24},  {7, 999, 999}, {52, 30, 30}};
  for (const auto& k : cases) EXPECT_EQ(duvak_iqm(k.MQ, k.IQM), k.expected) << k.MQ;
}

// ---- block text -------------------------------------------------------------------------

// A small final model: the series y (model scale), a regression design, and forecasts
// 100 + k beyond the series (on the model scale).
struct Model : virex::testing::ComponentDesign {
  int MQ = 4;
  int LAM = 1;
  std::vector<double> y;

  SeriesComponents components() const {
    const int h = effect_horizon(MQ);
    std::vector<double> yy = {0.0}, f = {0.0};
    yy.insert(yy.end(), y.begin(), y.end());
    for (int k = 1; k <= h; ++k) f.push_back(LAM == 0 ? std::log(100.0 + k) : 100.0 + k);
    ComponentInput in = input(yy, h, LAM);
    in.forecasts = f;
    in.forecasts_original = f;
    SeriesComponents c;
    decompose_series(in, c);
    return c;
  }
};

DuvakBlockInput airline_block(int MQ) {
  DuvakBlockInput b;
  b.short_name = "QTR     ";
  b.NZ = 4;
  b.start_year = 1990;
  b.start_period = 1;
  b.MQ = MQ;
  b.D = b.BD = b.Q = b.BQ = 1;
  b.LAM = 1;
  b.IQM = duvak_iqm(MQ, 999);
  return b;
}

std::vector<std::string> block_lines(const DuvakBlockInput& b, const SeriesComponents& c,
                                     const std::string& name) {
  UnitCapture cap(10, name);
  write_duvak_text(10, b, c);
  return cap.lines();
}

const std::vector<std::string> kSwitchLines = {
    "  HS=   1.500000,CRMEAN=   .00,EPSPHI=   2.000000,",
    "  OUT=0,RSA=0,QMAX=50,NOADMISS= 1,BIAS= 1,",
    "  SMTR=0,THTR=   -.400000,RMOD=    .500000,MAXBIAS=    .500000,IQM=  16,$"};

// No regression variables: the header ends the block, with VIREX=-1.
TEST(DuvakText, WithoutRegressionEndsAtTheHeader) {
  Model m;
  m.y = {10.0, 11.0, 12.0, 13.0};
  std::vector<std::string> expected = {"QTR     ",
                                       "    4  1990   1   4",
                                       "  10.",
                                       "  11.",
                                       "  12.",
                                       "  13.",
                                       " $INPUT D=1,BD=1,P=0,BP=0,Q=1,BQ=1,",
                                       "  LAM=1,IMEAN=0,PG=0,MQ= 4,",
                                       "  MODEL=0,",
                                       "  VIREX=-1,"};
  expected.insert(expected.end(), kSwitchLines.begin(), kSwitchLines.end());
  EXPECT_EQ(block_lines(airline_block(4), m.components(), "none"), expected);
}

// A trading-day regressor only: NPATD 1, the five columns over NZ + H = 4 + 8 rows (the
// series, then its forecasts), no type table. BLQT is written, a zero TMU is not.
TEST(DuvakText, TradingDayOnly) {
  Model m;
  m.y = {10.0, 11.0, 12.0, 13.0};
  m.add(m.reg->n_trading, 2.0,
               {1.0, -1.0, 0.5, 0.0, 1.0, -1.0, 0.5, 0.0, 1.0, -1.0, 0.5, 0.25});
  DuvakBlockInput b = airline_block(4);
  b.BLQT = 12.5;
  const std::vector<std::string> lines = block_lines(b, m.components(), "td");
  ASSERT_EQ(lines.size(), 2u + 4u + 3u + 4u + 3u + 12u);
  // The linearised series y - 2 X.
  EXPECT_EQ(lines[2], "  8.");
  EXPECT_EQ(lines[3], "  13.");
  EXPECT_EQ(lines[4], "  11.");
  EXPECT_EQ(lines[5], "  13.");
  const std::vector<std::string> switches = {"  VIREX=1,", "  INTERP=0,",
                                             "  NOUTR=0,NOUIR=0,NEAST=0,NPATD=1,NPAREG=0,",
                                             "  BLQT=  12.500000,"};
  for (std::size_t k = 0; k < switches.size(); ++k) EXPECT_EQ(lines[9 + k], switches[k]);
  for (std::size_t k = 0; k < kSwitchLines.size(); ++k) EXPECT_EQ(lines[13 + k], kSwitchLines[k]);
  EXPECT_EQ(lines[16], "       10.00000000           .00000000           .00000000           "
                       ".00000000          2.00000000");
  EXPECT_EQ(lines[19], "       13.00000000           .00000000           .00000000           "
                       ".00000000           .00000000");
  // Row 5 is the first forecast, 101, with the trading-day effect of its row.
  EXPECT_EQ(lines[20], "      101.00000000           .00000000           .00000000           "
                       ".00000000          2.00000000");
  EXPECT_EQ(lines[27], "      108.00000000           .00000000           .00000000           "
                       ".00000000           .50000000");
}

// NZ + H rows and IQM by frequency.
TEST(DuvakText, HorizonAndIqmByFrequency) {
  const struct {
    int MQ, H, IQM;
  } cases[] = {{4, 8, 16}, {12, 24, 24}, {1, 8, 8}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.MQ);
    Model m;
    m.MQ = k.MQ;
    m.y = std::vector<double>(30, 5.0);
    m.add(m.reg->n_trading, 1.0, std::vector<double>(30 + k.H, 1.0));
    DuvakBlockInput b = airline_block(k.MQ);
    b.NZ = 30;
    const std::vector<std::string> lines = block_lines(b, m.components(), "mq");
    const std::string iqm = "IQM=" + std::string(k.IQM < 10 ? "   " : "  ") +
                            std::to_string(k.IQM) + ",$";
    int header_end = -1;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(",$") != std::string::npos) header_end = static_cast<int>(i);
    ASSERT_GE(header_end, 0);
    EXPECT_NE(lines[header_end].find(iqm), std::string::npos) << lines[header_end];
    EXPECT_EQ(static_cast<int>(lines.size()) - header_end - 1, 30 + k.H);
  }
}

// DUVAK = 2 writes INIT=2 and the bounded coefficients (an AR(1) of -0.995 as -1); DUVAK = 1
// writes neither. A batch header carries ITER, 2 written as 3.
TEST(DuvakText, CoefficientsAndBatchHeader) {
  Model m;
  m.y = {10.0, 11.0, 12.0, 13.0};
  DuvakBlockInput b = airline_block(4);
  b.P = 1;
  b.BQ = 0;
  const std::vector<double> x = {0.0, -0.995, -0.4};
  b.x = x;
  b.ITER = 2;
  b.DUVAK = 2;
  std::vector<std::string> lines = block_lines(b, m.components(), "coef");
  ASSERT_GE(lines.size(), 13u);
  EXPECT_EQ(lines[6], " $INPUT D=1,BD=1,P=1,BP=0,Q=1,BQ=0,");
  EXPECT_EQ(lines[7], "  LAM=1,IMEAN=0,PG=0,ITER=3,MQ= 4,");
  EXPECT_EQ(lines[8], "  MODEL=0,");
  EXPECT_EQ(lines[9], " INIT=2,");
  EXPECT_EQ(lines[10], " PHI(1)=   -1.000000,");
  EXPECT_EQ(lines[11], " TH(1)=    -.400000,");
  EXPECT_EQ(lines[12], "  VIREX=-1,");
  b.DUVAK = 1;
  b.ITER = 3;
  b.PG = 1;
  lines = block_lines(b, m.components(), "coef1");
  EXPECT_EQ(lines[7], "  LAM=1,IMEAN=0,PG=1,ITER=3,MQ= 4,");
  EXPECT_EQ(lines[9], "  VIREX=-1,");
  for (const std::string& l : lines) EXPECT_EQ(l.find("INIT"), std::string::npos) << l;
}

// In logs every value but the series as read is a factor exp(.): the linearised series, the
// effects and the forecasts; the user variables are summed by their component codes.
TEST(DuvakText, LogsGiveFactorsAndCodeTable) {
  Model m;
  m.LAM = 0;
  m.y = {std::log(100.0), std::log(120.0), std::log(90.0), std::log(110.0)};
  const int nrow = 12;
  std::vector<double> ls(nrow, 0.0), ao(nrow, 0.0), u1(nrow, 0.0), u2(nrow, 1.0);
  for (int t = 2; t < nrow; ++t) ls[t] = 1.0;  // level shift from t = 3
  ao[1] = 1.0;
  u1[0] = 1.0;
  m.add(m.reg->n_user, std::log(1.5), u1);
  m.add(m.reg->n_user, std::log(1.25), u2);
  m.codes = {0, 3, 5};
  m.add(m.reg->n_outlier, std::log(2.0), ao);
  m.add(m.reg->n_outlier, std::log(0.8), ls);
  m.outliers.append(2, OutlierType::AO);
  m.outliers.append(3, OutlierType::LS);
  const SeriesComponents c = m.components();
  const std::vector<std::string> lines = block_lines(airline_block(4), c, "logs");
  // Linearised: y / (1.5 at t = 1) / 1.25 / (2 at t = 2) / (0.8 from t = 3).
  EXPECT_EQ(lines[2], "  53.3333333");
  EXPECT_EQ(lines[3], "  48.");
  EXPECT_EQ(lines[4], "  90.");
  EXPECT_EQ(lines[9], "  VIREX=1,");
  EXPECT_EQ(lines[11], "  NOUTR=0,NOUIR=0,NEAST=0,NPATD=0,NPAREG=1,");
  const int table = 15;
  EXPECT_EQ(lines[table], "      100.00000000          1.00000000          1.00000000          "
                          "1.00000000          1.00000000");
  EXPECT_EQ(lines[table + 1], "      120.00000000          1.00000000          2.00000000          "
                              "1.00000000          1.00000000");
  EXPECT_EQ(lines[table + 2], "       90.00000000           .80000000          1.00000000          "
                              "1.00000000          1.00000000");
  // The first forecast row: the model-scale forecast log(101) on the original scale.
  EXPECT_EQ(lines[table + 4].substr(0, 18), "      101.00000000");
  const int codes = table + 12;
  EXPECT_EQ(lines[codes], " 0   0   0   1   0   1");
  EXPECT_EQ(lines[codes + 1], " 0");
  EXPECT_EQ(lines[codes + 2], "        1.00000000          1.00000000          1.00000000          "
                              "1.50000000          1.00000000          1.25000000");
  EXPECT_EQ(lines[codes + 3], "        1.00000000");
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(codes + 2 + 2 * 12));
}

}  // namespace

// The series column of the effect table, when nothing was interpolated, is the series as read
// in the units of the run: 100.000000075 prints as 100.00000008, while exp(log(.)) of it is
// 100.0000000749999... and prints as 100.00000007 (checked with Python's math.exp/math.log
// and "%.8f"); with k = 1 a value read as 0.5 stands as 500. With INTERP = 2 the column is
// the series without its missing-observation impulses, exp(.) in logs.
TEST(DuvakText, SeriesColumnIsTheSeriesAsRead) {
  Model m;
  m.LAM = 0;
  const std::vector<double> as_read = {0.0, 100.000000075, 0.5, 120.0, 130.0};
  m.y = {std::log(100.000000075), std::log(0.5), std::log(120.0), std::log(130.0)};
  m.add(m.reg->n_outlier, std::log(2.0), {0.0, 0.0, 1.0, 0.0});
  m.outliers.append(3, OutlierType::AO);
  DuvakBlockInput b = airline_block(4);
  b.LAM = 0;
  b.as_read = as_read;
  const int table = 15;
  std::vector<std::string> lines = block_lines(b, m.components(), "asread");
  ASSERT_GT(lines.size(), static_cast<std::size_t>(table + 3));
  EXPECT_EQ(lines[table].substr(0, 18), "      100.00000008");
  EXPECT_EQ(lines[table + 1].substr(0, 18), "         .50000000");
  b.scale_exponent = 1;
  lines = block_lines(b, m.components(), "scaled");
  ASSERT_GT(lines.size(), static_cast<std::size_t>(table + 3));
  EXPECT_EQ(lines[table + 1].substr(0, 18), "      500.00000000");

  // INTERP = 2: an impulse of coefficient log(1.25) at row 4 takes the value 130 to 104.
  m.add(m.reg->n_missing, std::log(1.25), {0.0, 0.0, 0.0, 1.0});
  std::vector<double> y = {0.0};
  y.insert(y.end(), m.y.begin(), m.y.end());
  SeriesComponents c;
  decompose_series(m.input(y, effect_horizon(m.MQ), 0, 2), c);
  lines = block_lines(b, c, "interp2");
  ASSERT_GT(lines.size(), static_cast<std::size_t>(table + 3));
  EXPECT_EQ(lines[10], "  INTERP=1,");
  EXPECT_EQ(lines[table + 3].substr(0, 18), "      104.00000000");
}
