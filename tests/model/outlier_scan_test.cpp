// The outlier scan on crafted residuals and hand-made filters, where every statistic can be
// worked out by hand: the tie rules, the type sets of AIO, the level shift never at the first
// observation, the replacement scale of residuals that are all equal, missing residuals and
// the observations lost by differencing left out of the sums, the omit-one scale; and the
// filters of a model checked against the products that define them.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/median.h"
#include "model/model_fixture.h"
#include "model/outlier_scan.h"

namespace {

using namespace virex;

// Filters of a white-noise model (the AO response is the impulse, the LS response all ones, the
// TC response 0.7^j), or with a hand-chosen AO response.
std::unique_ptr<OutlierFilters> white_noise_filters(int n, std::vector<double> ao = {1.0}) {
  auto f = std::make_unique<OutlierFilters>();
  f->length = n;
  for (int j = 0; j < n; ++j) {
    f->ao[j] = j < static_cast<int>(ao.size()) ? ao[j] : 0.0;
    f->ls[j] = 1.0;
    f->tc[j] = std::pow(0.7, j);
  }
  return f;
}

constexpr double kNoValue = -1.0;  // an expectation not checked

struct ScanCase {
  std::string name;
  int n = 20;
  std::map<int, double> e;  // residuals that are not 0
  bool alternating = false;  // the other residuals alternate -1, +1 (robust scale 1.483)
  std::vector<double> ao = {1.0};
  OutlierScanOptions options;
  int position;
  OutlierType type;
  double statistic = kNoValue;
  double estimate = kNoValue;
  double sigma = kNoValue;
};

OutlierScanOptions opts(int aio, int dfull = 0, int int1 = 1, int int2 = 20, int istdv = 0) {
  OutlierScanOptions o;
  o.AIO = aio;
  o.DFULL = dfull;
  o.INT1 = int1;
  o.INT2 = int2;
  o.ISTDV = istdv;
  return o;
}

TEST(OutlierScan, ChoosesByTheTieRulesAndTheCandidateSet) {
  constexpr double kRobust = 1.483;  // median |(-1, +1) - 0| = 1
  const std::vector<ScanCase> cases = {
      // Equal spikes: the later position wins; the LS at 5 sees both but has the larger norm.
      {"equal statistics at two positions", 20, {{5, 4.0}, {10, 4.0}}, false, {1.0}, opts(3), 10,
       OutlierType::AO, 4.0 / kScaleReplacement},
      {"the later one out of the span", 20, {{5, 4.0}, {10, 4.0}}, false, {1.0},
       opts(3, 0, 1, 9), 5, OutlierType::AO},
      // With the impulse response AO and IO have the same statistic: AO.
      {"AO equal to IO", 20, {{8, 5.0}}, true, {1.0}, opts(0), 8, OutlierType::AO,
       5.0 / kRobust, 5.0, kRobust},
      // A response with a second tap makes the AO norm larger than 1: the IO wins, unless the
      // type set has no IO.
      {"IO above AO", 20, {{8, 5.0}}, true, {1.0, -0.9}, opts(0), 8, OutlierType::IO,
       5.0 / kRobust, 5.0},
      {"AIO = 3 has no IO", 20, {{8, 5.0}}, true, {1.0, -0.9}, opts(3), 8, OutlierType::AO},
      // At the last position the LS and TC responses are the impulse too: equal, not taken.
      {"LS equal to the best", 20, {{20, 5.0}}, true, {1.0}, opts(2), 20, OutlierType::AO,
       5.0 / kRobust},
      // A decaying pattern is a TC, except for AIO = 3.
      {"a TC pattern", 20, {{8, 6.0}, {9, 4.2}, {10, 2.94}, {11, 2.058}, {12, 1.4406}}, true,
       {1.0}, opts(2), 8, OutlierType::TC},
      {"AIO = 3 has no TC", 20, {{8, 6.0}, {9, 4.2}, {10, 2.94}, {11, 2.058}, {12, 1.4406}}, true,
       {1.0}, opts(3), 8, OutlierType::AO},
      // A shift of the whole sample would be an LS at 1, which is never taken: at 2 instead.
      {"no LS at observation 1", 12, {{1, 3.0}, {2, 3.0}, {3, 3.0}, {4, 3.0}, {5, 3.0},
        {6, 3.0}, {7, 3.0}, {8, 3.0}, {9, 3.0}, {10, 3.0}, {11, 3.0}, {12, 3.0}}, false, {1.0},
       opts(2, 0, 1, 12), 2, OutlierType::LS, kNoValue, 3.0, kScaleReplacement},
      // Residuals that are all 0: the scale 1e-5, every statistic 0, the last position first.
      {"zero residuals", 20, {}, false, {1.0}, opts(2), 20, OutlierType::AO, 0.0, 0.0,
       kScaleReplacement},
      // A missing residual after the spike: left out of S and of N (its weight 0.5 with it).
      {"missing residual skipped", 21, {{6, 4.0}, {7, MISSING_CODE}}, true, {1.0, 0.5},
       opts(3, 0, 1, 21), 6, OutlierType::AO, 4.0 / kRobust, 4.0, kRobust},
      // DFULL = 2: at t = 2 only the weight that falls on t = 3 counts, S = 2 * 5, N = 2^2.
      {"first DFULL observations", 10, {{3, 5.0}}, false, {1.0, 2.0}, opts(1, 2, 1, 10), 2,
       OutlierType::AO, 5.0 / kScaleReplacement, 2.5},
      // Omit-one scale at the spike: sqrt((sum e^2 - 3^2) / (m - 1)) = 1 for +-1 elsewhere.
      {"omit-one scale", 20, {{5, 3.0}}, true, {1.0}, opts(3, 0, 1, 20, 1), 5, OutlierType::AO,
       3.0, 3.0, 1.0},
  };
  auto work = std::make_unique<OutlierScanWork>();
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> e(c.n + 1, 0.0);
    for (int t = 1; t <= c.n; ++t) e[t] = c.alternating ? (t % 2 == 0 ? 1.0 : -1.0) : 0.0;
    for (const auto& [t, v] : c.e) e[t] = v;
    const auto f = white_noise_filters(c.n, c.ao);
    OutlierScanResult r;
    ASSERT_TRUE(outlier_t_scan(e, c.n, *f, c.options, *work, r));
    EXPECT_EQ(r.position, c.position);
    EXPECT_EQ(r.type, c.type);
    if (c.statistic != kNoValue) {
      EXPECT_NEAR(r.statistic, c.statistic, 1e-9 * c.statistic + 1e-12);
    }
    if (c.estimate != kNoValue) {
      EXPECT_NEAR(r.estimate, c.estimate, 1e-12);
    }
    if (c.sigma != kNoValue) {
      EXPECT_NEAR(r.sigma, c.sigma, 1e-12);
    }
    EXPECT_FALSE(r.omit_one_refused);
  }
}

// AIO = 3 never yields TC or IO, whatever the residuals; AIO = 1 never an LS.
TEST(OutlierScan, TypeSetsHoldOnRandomResiduals) {
  auto work = std::make_unique<OutlierScanWork>();
  const auto f = white_noise_filters(40, {1.0, -0.6, 0.3});
  unsigned seed = 7u;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<double> e(41, 0.0);
    for (int t = 1; t <= 40; ++t) {
      seed = seed * 1103515245u + 12345u;
      e[t] = static_cast<double>((seed >> 8) & 0xFFFF) / 8192.0 - 4.0;
    }
    OutlierScanResult r3, r1;
    ASSERT_TRUE(outlier_t_scan(e, 40, *f, opts(3, 0, 1, 40), *work, r3));
    ASSERT_TRUE(outlier_t_scan(e, 40, *f, opts(1, 0, 1, 40), *work, r1));
    EXPECT_TRUE(r3.type == OutlierType::AO || r3.type == OutlierType::LS);
    EXPECT_TRUE(r1.type == OutlierType::AO || r1.type == OutlierType::TC);
  }
}

// The omit-one scale needs INT1 beyond the observations lost by differencing; otherwise the
// robust scale is used and the refusal reported.
TEST(OutlierScan, OmitOneScaleRefusedWithinTheDifferencedStart) {
  std::vector<double> e(21, 0.0);
  for (int t = 3; t <= 20; ++t) e[t] = t % 2 == 0 ? 1.0 : -1.0;
  e[10] = 4.0;
  const auto f = white_noise_filters(20);
  auto work = std::make_unique<OutlierScanWork>();
  OutlierScanResult r;
  ASSERT_TRUE(outlier_t_scan(e, 20, *f, opts(3, 2, 2, 20, 1), *work, r));
  EXPECT_TRUE(r.omit_one_refused);
  EXPECT_EQ(r.position, 10);
  EXPECT_NEAR(r.sigma, 1.483, 1e-12);
  ASSERT_TRUE(outlier_t_scan(e, 20, *f, opts(3, 2, 3, 20, 1), *work, r));
  EXPECT_FALSE(r.omit_one_refused);
  EXPECT_NEAR(r.sigma, 1.0, 1e-12);
}

// The filters of the airline model are the quotients that define them: theta(B) ao(B) is
// phi(B) delta(B), (1 - B) ls(B) and (1 - 0.7 B) tc(B) are ao(B), term by term.
TEST(OutlierScan, FiltersOfAnAirlineModel) {
  auto arima = std::make_unique<ArimaSpec>();
  virex::testing::set_airline(*arima, -0.4, -0.6);
  auto f = std::make_unique<OutlierFilters>();
  const int n = 120;
  ASSERT_EQ(outlier_filters(*arima, n, 0.7, *f), 0);
  EXPECT_EQ(f->length, n);
  const auto conv = [](const PolyCoeffs& a, int na, const PolyCoeffs& b, int k) {
    double s = 0.0;
    for (int i = 0; i <= std::min(k, na); ++i) s += a[i] * b[k - i];
    return s;
  };
  std::vector<double> full(27, 0.0);  // (1 - B)(1 - B^12)
  full[0] = 1.0;
  full[1] = -1.0;
  full[12] = -1.0;
  full[13] = 1.0;
  PolyCoeffs one_minus_b{}, one_minus_07b{};
  one_minus_b[0] = one_minus_07b[0] = 1.0;
  one_minus_b[1] = -1.0;
  one_minus_07b[1] = -0.7;
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(conv(arima->ma_poly, arima->QFULL, f->ao, k), k < 27 ? full[k] : 0.0, 1e-12);
    EXPECT_NEAR(conv(one_minus_b, 1, f->ls, k), f->ao[k], 1e-12);
    EXPECT_NEAR(conv(one_minus_07b, 1, f->tc, k), f->ao[k], 1e-12);
  }
  EXPECT_NEAR(f->ao[1], -1.0 + 0.4, 1e-15);  // pi_1 = -1 - theta_1
}

TEST(Median, OddEvenAndNotANumber) {
  struct Case {
    std::vector<double> v;
    double median;
  };
  const std::vector<Case> cases = {{{3.0, 1.0, 2.0}, 2.0},
                                   {{4.0, 1.0, 3.0, 2.0}, 2.5},
                                   {{5.0}, 5.0},
                                   {{}, 0.0},
                                   {{1.0, std::nan(""), 2.0}, 2.0},
                                   {{-1.0, 1.0, -1.0, 1.0, 7.0}, 1.0}};
  for (Case c : cases) EXPECT_EQ(median_of(c.v), c.median);
}

}  // namespace
