// The differencing and mean test of the identification against hand calculations; the critical
// values by series length.
#include "modelling/differencing_identification.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/report_capture.h"

namespace virex {
namespace {

// y(1..n) of the values, y(0) unused.
std::vector<double> one_based(std::initializer_list<double> v) {
  std::vector<double> y{0.0};
  y.insert(y.end(), v);
  return y;
}

TEST(DifferenceAndTestMean, SeasonalThenRegularDifferences) {
  // Period 2: (1 - B^2) gives 2, 3, 5, 6; (1 - B) then 1, 2, 1.
  const std::vector<double> y = one_based({1, 4, 3, 7, 8, 13});
  std::vector<double> w(y.size(), 0.0);
  const int silent = static_cast<int>(MeanTestMode::Silent);
  DifferencedMean r = difference_and_test_mean(y.data(), 6, 1, 1, 2, silent, 0, w.data());
  ASSERT_EQ(r.n, 3);
  EXPECT_EQ(w[1], 1.0);
  EXPECT_EQ(w[2], 2.0);
  EXPECT_EQ(w[3], 1.0);
  EXPECT_NEAR(r.mean, 4.0 / 3.0, 1e-14);
  EXPECT_NEAR(r.ss, 2.0 / 3.0, 1e-14);             // (1/9 + 4/9 + 1/9)
  EXPECT_NEAR(r.sd, std::sqrt(2.0 / 9.0), 1e-14);  // sqrt(SS / n)
  EXPECT_NEAR(r.t, (4.0 / 3.0) * std::sqrt(3.0) / std::sqrt(2.0 / 9.0), 1e-12);

  r = difference_and_test_mean(y.data(), 6, 2, 0, 2, static_cast<int>(MeanTestMode::DifferenceOnly),
                               0, w.data());
  EXPECT_EQ(r.n, 4);
  EXPECT_EQ(w[1], -4.0);  // first differences 3, -1, 4, 1, 5; second -4, 5, -3, 4
  EXPECT_EQ(w[4], 4.0);
  EXPECT_EQ(r.mean, 0.0);  // not computed
  r = difference_and_test_mean(y.data(), 6, 2, 1, 2, static_cast<int>(MeanTestMode::CopyOnly), 0,
                               w.data());
  EXPECT_EQ(r.n, 6);
  EXPECT_EQ(w[6], 13.0);
}

TEST(DifferenceAndTestMean, ReportLines) {
  const std::vector<double> y = one_based({1, 2, 4, 7});
  std::vector<double> w(y.size(), 0.0);
  testing::ReportCapture report("mean_test");
  difference_and_test_mean(y.data(), 4, 1, 0, 1, static_cast<int>(MeanTestMode::Report), 1,
                           w.data());
  // Differences 1, 2, 3: mean 2, s = sqrt(2/3), t = 2 sqrt(3) / s = 4.242641.
  EXPECT_EQ(report.text(),
            " D BD  1 0\n          MEAN     -    STD. DEV.     -     TVAL \n"
            "        2.000000          .816497         4.242641\n");  // libf2c drops the 0
}

// A series of NZ values d + 1, d - 1, ... (plus one value d when NZ is odd) has the mean d,
// SS = 2 (NZ / 2) and t = d sqrt(NZ) / sqrt(SS / NZ): d is set for t = 1.98, significant
// against 1.96 (NZ = 80) and not against 2.0 (NZ = 81).
TEST(DifferenceAndTestMean, CriticalValueChangesAfterEightyObservations) {
  for (const int nz : {80, 81}) {
    const double ss = 2.0 * (nz / 2);
    const double d = 1.98 * std::sqrt(ss / nz) / std::sqrt(static_cast<double>(nz));
    std::vector<double> y(nz + 1, d);
    for (int t = 1; t + 1 <= nz; t += 2) y[t] += 1.0, y[t + 1] -= 1.0;
    std::vector<double> w(nz + 1, 0.0);
    const DifferencedMean r = difference_and_test_mean(
        y.data(), nz, 0, 0, 1, static_cast<int>(MeanTestMode::Silent), 0, w.data());
    EXPECT_NEAR(r.t, 1.98, 1e-10) << nz;
    EXPECT_EQ(r.significant, nz == 80) << nz;
  }
}

TEST(MeanCriticalValues, ByLengthOfTheSeries) {
  const struct {
    int nz;
    double differenced, residual;
  } cases[] = {{80, 1.96, 1.96}, {81, 2.0, 1.98},  {155, 2.0, 1.98}, {156, 2.0, 2.1},
               {200, 2.0, 2.1},  {201, 2.55, 2.1}, {230, 2.55, 2.1}, {231, 2.55, 2.3},
               {350, 2.55, 2.3}, {351, 2.55, 2.5}};
  for (const auto& c : cases) {
    EXPECT_EQ(differenced_mean_critical(c.nz), c.differenced) << c.nz;
    EXPECT_EQ(residual_mean_critical(c.nz), c.residual) << c.nz;
  }
}

}  // namespace
}  // namespace virex
