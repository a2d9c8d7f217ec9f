// Unit roots met during the estimation: an AR(1) fitted to a near random walk becomes a
// difference after the third evaluation and the estimation stops with status 2; D stays at 2;
// an innovational outlier inside the new initial stretch leaves the model while an additive
// outlier at the same position stays; without the switch (IROOT = 1) the root stays.
#include "model/unit_root_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/model_fixture.h"
#include "model/regression_columns.h"
#include "model/report_capture.h"

namespace virex {
namespace {

using testing::ModelFixture;
using testing::ReportCapture;

// y(t) = a y(t-1) + e(t) with standard normal innovations from a fixed generator.
std::vector<double> ar1_series(int n, double a, unsigned seed) {
  unsigned s = seed;
  auto uniform = [&] {
    s = s * 1664525u + 1013904223u;
    return (static_cast<double>(s >> 8) + 0.5) / 16777216.0;
  };
  std::vector<double> y(n);
  double prev = 0.0;
  for (int t = 0; t < n; ++t) {
    const double e = std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    prev = a * prev + e;
    y[t] = prev;
  }
  return y;
}

struct CheckFixture : ModelFixture {
  OutlierList outliers;
  UnitRootCheck check;
  CheckFixture() {
    check.model = &model;
    check.data = data.get();
    check.outliers = &outliers;
    check.out = 1;
    check.nrows = kRegRows;
  }
};

TEST(UnitRootCheck, NearRandomWalkAr1BecomesAFirstDifference) {
  CheckFixture m;
  m.set_model(1, 1, 0, 0, 0, 0, 0, {-0.3});
  m.set_series(ar1_series(200, 0.995, 7));
  int iroot = 2;
  ASSERT_TRUE(switch_on_unit_root_check(iroot, *m.options, m.check));
  EXPECT_EQ(iroot, 1);
  // The hook wrapped to see when it runs and what it is handed.
  struct Seen {
    UnitRootCheck* check;
    int calls = 0;
    double ar = 0.0;
  } seen{&m.check};
  m.options->unit_root.context = &seen;
  m.options->unit_root.check = [](void* c, std::span<double> x) {
    auto& s = *static_cast<Seen*>(c);
    ++s.calls;
    s.ar = x[1];
    return unit_root_hook(s.check, x);
  };
  ReportCapture report("unit_root_regular");
  const EstimationStatus st = estimate_model(m.model, m.x(), 1e-4, *m.fit, *m.est);
  const std::string text = report.text();
  EXPECT_EQ(st, EstimationStatus::ModelChanged);
  EXPECT_EQ(m.arima->P, 0);
  EXPECT_EQ(m.arima->D, 1);
  EXPECT_EQ(m.arima->DFULL, 1);
  EXPECT_EQ(m.arima->N, 0);
  EXPECT_EQ(m.data->NW, 199);
  // The evaluation at the start, the Jacobian's evaluation at x and its column pass unchecked;
  // the fourth, at the trial point of the first Gauss-Newton step, meets the root.
  EXPECT_EQ(seen.calls, 1);
  EXPECT_LT(seen.ar, -0.96);
  EXPECT_NE(text.find(" UNIT ROOT IN REGULAR AR PART: \n D CHANGED TO     1\n P CHANGED TO     0"),
            std::string::npos)
      << text;
}

TEST(UnitRootCheck, WithoutTheSwitchTheRootStays) {
  CheckFixture m;
  m.set_model(1, 1, 0, 0, 0, 0, 0, {-0.3});
  m.set_series(ar1_series(200, 0.995, 7));
  int iroot = 1;
  EXPECT_FALSE(switch_on_unit_root_check(iroot, *m.options, m.check));
  EXPECT_EQ(m.options->UNIT_ROOT_CHECK, 0);
  const EstimationStatus st = estimate_model(m.model, m.x(), 1e-4, *m.fit, *m.est);
  EXPECT_NE(st, EstimationStatus::ModelChanged);
  EXPECT_EQ(m.arima->P, 1);
  EXPECT_EQ(m.arima->D, 0);
  // The fitted inverse root is near the unit circle and stays in the model.
  EXPECT_GT(-m.fit->x[1], 0.96);

  // The same root offered to the check directly: 0.995 is a unit root for UBP = 0.96 and not
  // for a threshold above it.
  m.check.out = 0;
  m.arima->x[1] = -0.995;
  m.check.UBP = 0.996;
  EXPECT_EQ(unit_root_to_difference(m.check, m.x()), 0);
  EXPECT_EQ(m.arima->P, 1);
  m.check.UBP = 0.96;
  EXPECT_EQ(unit_root_to_difference(m.check, m.x()), 1);
  EXPECT_EQ(m.arima->P, 0);
}

TEST(UnitRootCheck, SecondRegularDifferenceIsTheLast) {
  CheckFixture m;
  m.set_model(1, 1, 2, 1, 0, 0, 0, {-0.99, -0.4});
  m.set_series(ar1_series(100, 0.5, 3));
  ReportCapture report("unit_root_d2");
  EXPECT_EQ(unit_root_to_difference(m.check, m.x()), 0);
  EXPECT_EQ(report.text(), "");
  EXPECT_EQ(m.arima->D, 2);
  EXPECT_EQ(m.arima->P, 1);
  EXPECT_DOUBLE_EQ(m.arima->x[1], -0.99);
}

// (1,1,1)(1,0,0)12 with a regular root too small to count and a seasonal unit root, the mean
// and two outliers at position 10 (the IO and an AO), nothing concentrated: the seasonal
// coefficient leaves x, the MA and regression coefficients move up, BD = 1 makes DFULL 14,
// and the IO leaves with its column while the AO stays.
TEST(UnitRootCheck, SeasonalRootRemovesTheInitialInnovationalOutlier) {
  CheckFixture m;
  m.set_model(12, 1, 1, 1, 1, 0, 0, {-0.3, -0.985, -0.5});
  m.set_series(ar1_series(120, 0.5, 11));
  RegressionSet& reg = *m.reg;
  reg.n_mean = 1;
  rebuild_mean_column(*m.arima, kRegRows, reg);
  reg.n_outlier = 2;
  reg.update_count();
  for (int j = 2; j <= 3; ++j) reg.at(10, j) = 1.0;
  reg.io_start[2] = 10;
  m.outliers.append(10, OutlierType::IO);
  m.outliers.append(10, OutlierType::AO);
  reg.NCONC = 0;
  m.arima->mask.flag[1] = 1;  // a fixed regular AR coefficient
  m.arima->mask.value[1] = -0.3;
  m.arima->mask.NFIX = 1;
  m.arima->x[4] = 0.1;   // mean
  m.arima->x[5] = 5.0;   // IO
  m.arima->x[6] = -7.0;  // AO

  ReportCapture report("unit_root_seasonal");
  EXPECT_EQ(unit_root_to_difference(m.check, m.x()), 1);
  const std::string text = report.text();
  EXPECT_EQ(m.arima->BD, 1);
  EXPECT_EQ(m.arima->BP, 0);
  EXPECT_EQ(m.arima->P, 1);
  EXPECT_EQ(m.arima->DFULL, 13);
  EXPECT_EQ(m.arima->N, 2);
  EXPECT_DOUBLE_EQ(m.arima->x[1], -0.3);
  EXPECT_DOUBLE_EQ(m.arima->x[2], -0.5);  // the MA coefficient moved up
  EXPECT_EQ(m.arima->mask.flag[1], 1);    // a flag of another block stays
  EXPECT_EQ(m.arima->mask.NFIX, 1);
  ASSERT_EQ(m.outliers.count, 1);
  EXPECT_EQ(m.outliers.type[1], OutlierType::AO);
  EXPECT_EQ(m.outliers.io_count, 0);
  EXPECT_EQ(reg.n_outlier, 1);
  EXPECT_EQ(reg.NREG, 2);
  EXPECT_EQ(reg.io_start[2], 0);
  EXPECT_DOUBLE_EQ(reg.at(10, 2), 1.0);  // the AO column is now column 2
  EXPECT_NE(text.find(" UNIT ROOT IN SEASONAL AR PART: \n BD CHANGED TO     1\n BP CHANGED TO     0"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("OUTLIER   10 IO OMITTED"), std::string::npos) << text;
}

}  // namespace
}  // namespace virex
