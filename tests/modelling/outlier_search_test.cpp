// The bookkeeping of the outlier search: an outlier joins the list and the outlier block of the
// regression (before the missing-observation impulses) unless its position is taken or the
// regression is full, leaves it again with its column, and the listing of the report.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/run_virex.h"
#include "model/model_fixture.h"
#include "model/report_capture.h"
#include "modelling/outlier_search.h"

namespace {

using namespace virex;

constexpr int kRows = 130;

// A regression of a mean (column 1), one additive outlier at 50 (column 2) and the impulse of a
// missing observation at 70 (column 3), with a level shift at 90 withdrawn before.
struct SmallModel {
  std::unique_ptr<RegressionSet> reg = std::make_unique<RegressionSet>();
  std::unique_ptr<ArimaSpec> arima = std::make_unique<ArimaSpec>();
  OutlierList list;
  SmallModel() {
    reg->n_mean = reg->n_outlier = reg->n_missing = 1;
    reg->update_count();
    reg->NCONC = reg->NREG;
    for (int t = 1; t <= kRows; ++t) {
      reg->at(t, 1) = 1.0;
      reg->at(t, 2) = t == 50 ? 1.0 : 0.0;
      reg->at(t, 3) = t == 70 ? 1.0 : 0.0;
    }
    list.append(50, OutlierType::AO);
    list.reject(90, OutlierType::LS);
    // Airline model for the psi weights of an IO column.
    virex::testing::set_airline(*arima, -0.4, -0.6);
  }
};

TEST(OutlierBookkeeping, APositionIsTakenByAnyTypeOrAWithdrawnOutlier) {
  SmallModel m;
  struct Case {
    int t;
    OutlierType type;
  };
  for (const Case c : {Case{50, OutlierType::AO}, Case{50, OutlierType::LS},
                       Case{50, OutlierType::IO}, Case{90, OutlierType::TC}}) {
    EXPECT_EQ(add_outlier(m.list, *m.reg, *m.arima, kRows, c.t, c.type, 1.0, 1),
              OutlierAddition::PositionTaken);
  }
  EXPECT_EQ(m.list.count, 1);
  EXPECT_EQ(m.reg->NREG, 3);
}

TEST(OutlierBookkeeping, AddedColumnsJoinTheOutlierBlockAndLeaveWithTheirEntry) {
  SmallModel m;
  ASSERT_EQ(add_outlier(m.list, *m.reg, *m.arima, kRows, 100, OutlierType::TC, 2.5, 1),
            OutlierAddition::Added);
  ASSERT_EQ(add_outlier(m.list, *m.reg, *m.arima, kRows, 110, OutlierType::IO, -1.5, 1),
            OutlierAddition::Added);
  RegressionSet& reg = *m.reg;
  EXPECT_EQ(reg.n_outlier, 3);
  EXPECT_EQ(reg.NREG, 5);
  EXPECT_EQ(reg.NCONC, 5);
  EXPECT_EQ(m.list.count, 3);
  EXPECT_EQ(m.list.io_count, 1);
  // The TC column decays by 0.7 from its position; its estimate is its coefficient.
  EXPECT_EQ(reg.at(99, 3), 0.0);
  EXPECT_EQ(reg.at(100, 3), 1.0);
  EXPECT_NEAR(reg.at(102, 3), 0.49, 1e-15);
  EXPECT_EQ(reg.coef[3], 2.5);
  // The IO column holds the psi weights of the airline model from 110 on: psi(1) =
  // theta_1 - (-1) = 0.6, and it is marked for its rebuild.
  EXPECT_EQ(reg.at(109, 4), 0.0);
  EXPECT_EQ(reg.at(110, 4), 1.0);
  EXPECT_NEAR(reg.at(111, 4), 0.6, 1e-15);
  EXPECT_EQ(reg.io_start[4], 110);
  // The missing-observation impulse moved behind the outliers.
  EXPECT_EQ(reg.at(70, 5), 1.0);
  EXPECT_EQ(reg.first_missing_column(), 5);

  remove_outlier(m.list, reg, 1);
  EXPECT_EQ(m.list.count, 2);
  EXPECT_EQ(m.list.position[1], 100);
  EXPECT_EQ(m.list.position[2], 110);
  EXPECT_EQ(reg.NREG, 4);
  EXPECT_EQ(reg.NCONC, 4);
  EXPECT_EQ(reg.at(100, 2), 1.0);
  EXPECT_EQ(reg.io_start[3], 110);
  EXPECT_EQ(reg.io_start[4], 0);
  EXPECT_EQ(reg.at(70, 4), 1.0);
  remove_outlier(m.list, reg, 2);
  EXPECT_EQ(m.list.io_count, 0);
  EXPECT_EQ(reg.io_start[3], 0);
}

// With 29 regression columns the next outlier finds no room (NREG + 2 would exceed 31 once it
// is in): the capacity message; with 28 it joins.
TEST(OutlierBookkeeping, CapacityOfTheRegression) {
  for (const int ncols : {28, 29}) {
    SCOPED_TRACE(ncols);
    auto reg = std::make_unique<RegressionSet>();
    reg->n_user = ncols;
    reg->update_count();
    reg->NCONC = ncols;
    for (int j = 1; j <= ncols; ++j) reg->at(j, j) = 1.0;
    OutlierList list;
    auto arima = std::make_unique<ArimaSpec>();
    virex::testing::ReportCapture report("capacity" + std::to_string(ncols));
    const OutlierAddition a = add_outlier(list, *reg, *arima, kRows, 60, OutlierType::AO, 1.0, 1);
    const std::string text = report.text();
    if (ncols == 28) {
      EXPECT_EQ(a, OutlierAddition::Added);
      EXPECT_EQ(reg->NREG, 29);
      EXPECT_EQ(text, "");
    } else {
      EXPECT_EQ(a, OutlierAddition::Capacity);
      EXPECT_EQ(reg->NREG, 29);
      EXPECT_EQ(list.count, 0);
      EXPECT_EQ(text,
                "    NUMBER OF REGRESSION VARIABLES TOO LARGE,\n    PROGRAM ADJUST TO MAXIMUM\n\n");
    }
  }
}

TEST(OutlierListing, FormsOfTheListing) {
  OutlierList list;
  list.append(45, OutlierType::AO);
  list.append(140, OutlierType::TC);
  list.reject(96, OutlierType::LS);
  date_outliers(list, 1, 2005, 12);
  {
    virex::testing::ReportCapture report("listing_search");
    write_outlier_listing(list, 13, OutlierListingForm::Search, true);
    const auto lines = e2e::split_lines(report.text());
    const std::vector<std::string> expected = {
        "", "", " OUTLIERS ", "", "  45 AO    ( 9 2008)", " 140 TC    ( 8 2016)",
        // "(//)" is three empty records, "(//,x,...)" two before its text.
        "", "", "", "", "", " DETECTED BUT NOT CORRECTED OUTLIER IN THE SPAN (1,  12)",
        "  96 LS    (12 2012)"};
    EXPECT_EQ(lines, expected);
  }
  {
    virex::testing::ReportCapture report("listing_final");
    write_outlier_listing(list, 13, OutlierListingForm::FinalModel, true);
    const auto lines = e2e::split_lines(report.text());
    EXPECT_EQ(lines[11], " DETECTED BUT NOT CORRECTED OUTLIER ");
  }
  OutlierList none;
  for (const bool searched : {true, false}) {
    virex::testing::ReportCapture report("listing_none" + std::to_string(searched));
    write_outlier_listing(none, 13, OutlierListingForm::FinalModel, searched);
    EXPECT_EQ(report.text(), searched ? "\n\n NO OUTLIERS DETECTED\n\n" : "");
  }
}

}  // namespace
