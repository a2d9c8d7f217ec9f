// The ARIMA model record: derived degrees, fixed mask, lag polynomials, the differencing
// operator and its inverse, psi weights and the memory check.
#include "model/arima_spec.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/report_capture.h"

namespace virex {
namespace {

ArimaSpec make_spec(int mq, int p, int d, int q, int bp, int bd, int bq, int kind = 2) {
  ArimaSpec s;
  s.MQ = mq;
  s.P = p;
  s.D = d;
  s.Q = q;
  s.BP = bp;
  s.BD = bd;
  s.BQ = bq;
  recompute_degrees(s, kind);
  return s;
}

TEST(ArimaSpec, DerivedDegreesAndStateDimension) {
  // Airline model, monthly.
  ArimaSpec s = make_spec(12, 0, 1, 1, 0, 1, 1);
  EXPECT_EQ(s.DFULL, 13);
  EXPECT_EQ(s.PFULL, 0);
  EXPECT_EQ(s.QFULL, 13);
  EXPECT_EQ(s.NAR, 0);
  EXPECT_EQ(s.NMA, 2);
  EXPECT_EQ(s.N, 2);
  EXPECT_EQ(s.IR, 14);
  // (2,1,0)(1,1,0)12: the differenced filter needs PFULL, the undifferenced one PFULL + DFULL.
  s = make_spec(12, 2, 1, 0, 1, 1, 0, 2);
  EXPECT_EQ(s.PFULL, 14);
  EXPECT_EQ(s.IR, 14);
  recompute_degrees(s, 1);
  EXPECT_EQ(s.IR, 27);
  s.NLAG = 3;
  recompute_degrees(s, 3);
  EXPECT_EQ(s.IR_NLAG, 30);
  // White noise: IR = 1, no parameters.
  s = make_spec(4, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(s.N, 0);
  EXPECT_EQ(s.IR, 1);
  // MQ = 1: the seasonal factor is in powers of B itself.
  s = make_spec(1, 1, 0, 0, 2, 0, 0);
  EXPECT_EQ(s.PFULL, 3);
  EXPECT_EQ(s.NAR, 3);
}

TEST(ArimaSpec, PolynomialsFromParameterVector) {
  // (1 + 0.5B - 0.2B^2)(1 - 0.4B^4) and (1 - 0.3B)(1 + 0.6B^4 + 0.1B^8), quarterly.
  ArimaSpec s = make_spec(4, 2, 0, 1, 1, 0, 2);
  ParameterVector x{};
  x[1] = 0.5;
  x[2] = -0.2;
  x[3] = -0.4;
  x[4] = -0.3;
  x[5] = 0.6;
  x[6] = 0.1;
  ASSERT_EQ(build_polynomials(s, x), 0);
  const std::vector<double> ar{1.0, 0.5, -0.2, 0.0, -0.4, -0.2, 0.08};
  for (int k = 0; k <= s.PFULL; ++k) EXPECT_DOUBLE_EQ(s.ar_poly[k], ar[k]) << "AR B^" << k;
  const std::vector<double> ma{1.0, -0.3, 0.0, 0.0, 0.6, -0.18, 0.0, 0.0, 0.1, -0.03};
  for (int k = 0; k <= s.QFULL; ++k) EXPECT_DOUBLE_EQ(s.ma_poly[k], ma[k]) << "MA B^" << k;

  // MQ = 1 with a seasonal AR block: (1 - 0.5B)(1 + 0.2B + 0.3B^2).
  s = make_spec(1, 1, 0, 0, 2, 0, 0);
  x = {};
  x[1] = -0.5;
  x[2] = 0.2;
  x[3] = 0.3;
  ASSERT_EQ(build_polynomials(s, x), 0);
  EXPECT_DOUBLE_EQ(s.ar_poly[1], -0.3);
  EXPECT_DOUBLE_EQ(s.ar_poly[2], 0.2);
  EXPECT_DOUBLE_EQ(s.ar_poly[3], -0.15);

  // A degree beyond the polynomial capacity is refused, the polynomials stay as they were.
  ArimaSpec big = make_spec(12, 0, 0, 1, 0, 0, 60);
  EXPECT_EQ(build_polynomials(big, x), 1);
  EXPECT_EQ(big.ma_poly[1], 0.0);
}

// 1/((1 - B)^D (1 - B^s)) by counting: the coefficient of B^j is the number of ways of
// writing j as a sum of D parts in B and one part in multiples of s.
double inverse_delta_weight(int j, int d, int s) {
  double w = 0.0;
  for (int k = 0; k * s <= j; ++k) {
    const int r = j - k * s;
    w += d == 1 ? 1.0 : (d == 2 ? r + 1.0 : 0.0);
  }
  return w;
}

TEST(ArimaSpec, DifferencingAndItsInverseLength) {
  // (1 - B)^2 (1 - B^4) = 1 - 2B + B^2 - B^4 + 2B^5 - B^6.
  ArimaSpec s = make_spec(4, 0, 2, 0, 0, 1, 0, 1);
  ASSERT_EQ(s.IR, 6);
  ASSERT_EQ(build_differencing(s), 0);
  const std::vector<double> delta{1.0, -2.0, 1.0, 0.0, -1.0, 2.0, -1.0};
  for (int k = 0; k <= 6; ++k) EXPECT_DOUBLE_EQ(s.diff_poly[k], delta[k]) << "B^" << k;
  // L = max(NLAG + 1, DFULL + 1) + IR - DFULL - 2 = 7 + 6 - 6 - 2.
  EXPECT_EQ(s.inv_diff_len, 5);
  // With NLAG = 10 the first term of the length rule takes over: 11 + 6 - 6 - 2 + ... = 9.
  s.NLAG = 10;
  recompute_degrees(s, 3);
  ASSERT_EQ(build_differencing(s), 0);
  ASSERT_EQ(s.inv_diff_len, 9);
  for (int j = 0; j <= 9; ++j) {
    EXPECT_DOUBLE_EQ(s.inv_diff[j], inverse_delta_weight(j, 2, 4)) << "B^" << j;
  }
  // No differencing: delta = 1 and no expansion.
  s = make_spec(12, 1, 0, 1, 0, 0, 0, 1);
  ASSERT_EQ(build_differencing(s), 0);
  EXPECT_EQ(s.diff_poly[0], 1.0);
  EXPECT_EQ(s.inv_diff_len, 0);
  // A period of 0 cannot be a model.
  s.MQ = 0;
  s.BD = 1;
  EXPECT_EQ(build_differencing(s), 1);
}

TEST(ArimaSpec, AirlinePsiWeightsMatchClosedForm) {
  // (1 - B)(1 - B^12) z = (1 + th B)(1 + TH B^12) a: with w_j = floor(j/12) + 1 the weights of
  // 1/delta, psi_j = w_j + th w_(j-1) + TH w_(j-12) + th TH w_(j-13).
  const double th = -0.4, TH = -0.6;
  ArimaSpec s = make_spec(12, 0, 1, 1, 0, 1, 1, 1);
  ParameterVector x{};
  x[1] = th;
  x[2] = TH;
  ASSERT_EQ(build_polynomials(s, x), 0);
  ASSERT_EQ(build_differencing(s), 0);
  const int L = 100;
  std::vector<double> psi(L + 1);
  ASSERT_EQ(psi_weights(s, true, L, psi), 0);
  auto w = [](int j) { return j < 0 ? 0.0 : j / 12 + 1.0; };
  for (int j = 0; j <= L; ++j) {
    const double expected = w(j) + th * w(j - 1) + TH * w(j - 12) + th * TH * w(j - 13);
    EXPECT_NEAR(psi[j], expected, 1e-12) << "psi " << j;
  }
  // Without differencing the psi weights of a pure MA are its coefficients.
  ASSERT_EQ(psi_weights(s, false, 14, psi), 0);
  EXPECT_DOUBLE_EQ(psi[1], th);
  EXPECT_DOUBLE_EQ(psi[12], TH);
  EXPECT_DOUBLE_EQ(psi[13], th * TH);
  EXPECT_EQ(psi[14], 0.0);
}

TEST(ArimaSpec, FixedMaskFromRunParametersAndApply) {
  // (2,0,1)(1,0,1): fixed PHI(2), BPHI(1) and BTH(1).
  ArimaSpec s = make_spec(12, 2, 0, 1, 1, 0, 1);
  std::vector<int> jpr(65, 0), jps(65, 0), jqr(65, 0), jqs(65, 0);
  std::vector<double> phi(65, -0.1), bphi(65, -0.1), th(65, -0.1), bth(65, -0.1);
  jpr[2] = 1;
  phi[2] = 0.25;
  jps[1] = 1;
  bphi[1] = -0.5;
  jqs[1] = 1;
  bth[1] = -0.7;
  jqr[2] = 1;  // beyond Q = 1: not part of the model
  ASSERT_EQ(fill_fixed_mask(s, jpr, phi, jps, bphi, jqr, th, jqs, bth), 0);
  EXPECT_EQ(s.mask.NFIX, 3);
  EXPECT_EQ(s.mask.nfix_regular_ar, 1);
  EXPECT_EQ(s.mask.nfix_seasonal_ar, 1);
  const std::vector<int> flags{0, 0, 1, 1, 0, 1, 0};
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(s.mask.flag[i], flags[i]) << "position " << i;

  ParameterVector x{};
  for (int i = 1; i <= 7; ++i) x[i] = 0.01 * i;
  apply_fixed(s.mask, x);
  EXPECT_EQ(x[1], 0.01);
  EXPECT_EQ(x[2], 0.25);
  EXPECT_EQ(x[3], -0.5);
  EXPECT_EQ(x[4], 0.04);
  EXPECT_EQ(x[5], -0.7);
  EXPECT_EQ(x[7], 0.07);  // regression part untouched

  // Arrays shorter than their block are refused and leave no flag set.
  std::vector<int> short_flags(2, 1);
  EXPECT_EQ(fill_fixed_mask(s, short_flags, phi, jps, bphi, jqr, th, jqs, bth), 1);
  EXPECT_EQ(s.mask.NFIX, 0);
}

// Re-laying a parameter vector for new orders: every coefficient stays in its block at its lag,
// an added lag starts at the given value and free, the regression part follows the ARMA part
// with its flags, the positions left behind are cleared and the moves say where each went.
// Values encode block and lag (11: regular AR lag 1, 21: seasonal AR, 31: regular MA, 41:
// seasonal MA, 90+: regression); the flag of one position is set.
TEST(ArimaSpec, RelayoutKeepsEachCoefficientInItsBlock) {
  struct Case {
    const char* what;
    ArmaLayout from, to;
    int tail;
    int fixed;               // position fixed before the change (0: none)
    std::vector<double> x;   // positions 1.. after the change
    std::vector<int> moves;  // new position of old positions 1..
    int fixed_after;         // position that holds the flag afterwards (0: none)
  };
  const Case cases[] = {
      {"theta_1 leaves (1,1)(0,1): THETA_1 takes its place",
       {1, 0, 1, 1},
       {1, 0, 0, 1},
       0,
       0,
       {11, 41},
       {1, 0, 2},
       0},
      {"the same with a mean and an outlier behind, THETA_1 fixed",
       {1, 0, 1, 1},
       {1, 0, 0, 1},
       2,
       3,
       {11, 41, 91, 92},
       {1, 0, 2, 3, 4},
       2},
      {"PHI_1 of (2,1)(1,1) becomes a difference",
       {2, 1, 1, 1},
       {2, 0, 1, 1},
       1,
       0,
       {11, 12, 31, 41, 91},
       {1, 2, 0, 3, 4, 5},
       0},
      {"two regular AR lags join (1)(0,1)",
       {1, 0, 0, 1},
       {3, 0, 0, 1},
       1,
       1,
       {11, 0.5, 0.5, 41, 91},
       {1, 4, 5},
       1},
      {"(2,0,1)(1,0,1) to the default orders",
       {2, 1, 1, 1},
       {0, 0, 1, 1},
       0,
       0,
       {31, 41},
       {0, 0, 0, 1, 2},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParameterVector x{};
    FixedMask mask;
    const std::array<int, 4> from{c.from.P, c.from.BP, c.from.Q, c.from.BQ};
    int pos = 0;
    for (int b = 0; b < 4; ++b)
      for (int lag = 1; lag <= from[b]; ++lag) x[++pos] = 10.0 * (b + 1) + lag;
    for (int k = 1; k <= c.tail; ++k) x[++pos] = 90.0 + k;
    const int old_length = pos;
    if (c.fixed > 0) {
      mask.flag[c.fixed] = 1;
      mask.value[c.fixed] = x[c.fixed];
      mask.NFIX = 1;
    }
    ParameterMoves moves;
    ASSERT_EQ(relayout_parameters(x, mask, c.from, c.to, c.tail, 0.5, &moves), 0);
    const int length = static_cast<int>(c.x.size());
    ASSERT_EQ(length, c.to.N() + c.tail);
    for (int i = 1; i <= length; ++i) EXPECT_EQ(x[i], c.x[i - 1]) << "position " << i;
    for (int i = length + 1; i <= old_length + 1; ++i) EXPECT_EQ(x[i], 0.0) << "position " << i;
    ASSERT_EQ(moves.length, old_length);
    for (int i = 1; i <= old_length; ++i) EXPECT_EQ(moves.to[i], c.moves[i - 1]) << "old " << i;
    for (int i = 1; i <= old_length + 1; ++i)
      EXPECT_EQ(mask.flag[i], i == c.fixed_after ? 1 : 0) << "flag " << i;
    EXPECT_EQ(mask.NFIX, c.fixed_after > 0 ? 1 : 0);
    if (c.fixed_after > 0) {
      EXPECT_EQ(mask.value[c.fixed_after], x[c.fixed_after]);
      EXPECT_EQ(mask.nfix_regular_ar, c.fixed_after <= c.to.P ? 1 : 0);
    }
  }
  // Moves of two changes in turn compose: the theta_1 drop, then the mean's position removed.
  ParameterMoves first, second;
  ParameterVector x{};
  FixedMask mask;
  relayout_parameters(x, mask, {1, 0, 1, 1}, {1, 0, 0, 1}, 2, 0.0, &first);
  second.stay(4);
  second.to[3] = 0;
  second.to[4] = 3;
  first.then(second);
  const std::vector<int> composed{1, 0, 2, 0, 3};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(first.to[i], composed[i - 1]) << "old " << i;
  // A layout that does not fit the vector changes nothing.
  x[1] = 7.0;
  EXPECT_EQ(relayout_parameters(x, mask, {1, 0, 0, 0}, {kMaxParams, 0, 0, 0}, 1), 1);
  EXPECT_EQ(x[1], 7.0);
}

// Lines of a report as token lists.
std::vector<std::vector<std::string>> tokens(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<std::string> t;
    std::string w;
    while (ls >> w) t.push_back(w);
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

struct MemoryCase {
  const char* what;
  int q, bq, p;  // monthly orders (D = BD = 1)
  int kind;
  MemoryCounts counts;
  std::vector<std::vector<std::string>> report;  // empty: the check passes
};

class MemoryCheckTest : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryCheckTest, LimitsAndReport) {
  const MemoryCase& t = GetParam();
  ArimaSpec s = make_spec(12, t.p, 1, t.q, 0, 1, t.bq, 2);
  const int stored_ir = s.IR;
  testing::ReportCapture report(t.what);
  EXPECT_EQ(check_memory(s, t.kind, t.counts), t.report.empty() ? 0 : 1);
  EXPECT_EQ(tokens(report.text()), t.report);
  EXPECT_EQ(s.IR, stored_ir);
}

using Lines = std::vector<std::vector<std::string>>;
const Lines kHeader{{"CHECK", "MEMORY", "CONSTRAINTS"}};
Lines with_header(const Lines& rest) {
  Lines l = kHeader;
  l.insert(l.end(), rest.begin(), rest.end());
  return l;
}

// Airline: IR = 14 for every kind. ICON = min(NCONC, 1)(IMISP + IMRTE) + 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryCheckTest,
    ::testing::Values(
        MemoryCase{"airline_ok", 1, 1, 0, 2, {3, 1, 0, 4}, {}},
        // 2 + 2*32 = 66
        MemoryCase{"kind2_regression", 1, 1, 0, 2, {31, 1, 0, 0},
                   with_header({{"IMRTE", "32"}, {"ICON", "1"}, {"IR", "14"},
                                {"2+2*IMRTE", "66"}})},
        // 2 + 2*31 = 64 passes; IR + 2 + ICON = 14 + 2 + 32 = 48 passes.
        MemoryCase{"kind2_limit", 1, 1, 0, 2, {30, 1, 0, 1}, {}},
        // IR = max(PFULL, QFULL + 1) = 50 with Q = 1, BQ = 4: 50 + 2 + 14 = 66.
        MemoryCase{"kind2_state", 1, 4, 0, 2, {12, 1, 0, 1},
                   with_header({{"IMRTE", "13"}, {"ICON", "14"}, {"IR", "50"},
                                {"IR+2+ICON", "66"}})},
        // 1 + 2*2 + 60 = 65
        MemoryCase{"kind1_missing", 1, 1, 0, 1, {1, 1, 60, 1},
                   with_header({{"IMRTE", "2"}, {"IMISP", "60"}, {"ICON", "63"}, {"IR", "14"},
                                {"1+2*IMRTE+IMISP", "65"}})},
        // max(IR + 1, ICON) + ICON = 33 + 33 = 66 with ICON = 20 + 12 + 1.
        MemoryCase{"kind3_icon", 1, 1, 0, 3, {11, 1, 20, 2},
                   with_header({{"IMRTE", "12"}, {"IMISP", "20"}, {"ICON", "33"}, {"IR", "14"},
                                {"MAX0(IR+1,ICON)+ICON", "66"}})},
        // N = 33: max(N, ICON) + N + 1 = 67.
        MemoryCase{"parameters", 1, 1, 31, 2, {0, 0, 0, 0},
                   with_header({{"IMRTE", "0"}, {"ICON", "1"}, {"IR", "31"}, {"N", "33"},
                                {"MAX0(N,ICON)+N+1", "67"}})}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace virex
