// The outlier search end to end, on the monthly airline-type series of 180 observations of
// tests/data/outlier_airline.txt (made by outlier_airline.R) with an additive outlier at 45, a
// level shift at 95 and a transitory change at 140: the airline model given with IATIP = 1
// lists exactly those three, by either method, and its estimates come close to those of R on
// the series without outliers; the critical value 1.0, the omit-one scale that cannot be used,
// a full regression, the span after a negative INT2 and a missing observation.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/run_virex.h"
#include "model/model_fixture.h"

namespace {

using namespace virex::e2e;

// The fixture: the series and R's reference numbers.
struct OutlierFixture {
  double clean_ma1 = 0.0, clean_sma1 = 0.0;  // R on the series without outliers
  std::vector<double> corrected;             // R with the true dummies: ma1 sma1 ao ls tc
  std::vector<double> corrected_t;           // their t values
  std::vector<double> y;                     // the 180 observations with outliers
};

OutlierFixture load_fixture() {
  const std::vector<std::vector<double>> blocks = virex::testing::outlier_airline_blocks();
  OutlierFixture f;
  if (blocks.size() != 4 || blocks[0].size() != 2 || blocks[1].size() != 10 ||
      blocks[3].size() != 180) {
    ADD_FAILURE() << "unexpected layout of outlier_airline.txt";
    return f;
  }
  f.clean_ma1 = blocks[0][0];
  f.clean_sma1 = blocks[0][1];
  f.corrected.assign(blocks[1].begin(), blocks[1].begin() + 5);
  f.corrected_t.assign(blocks[1].begin() + 5, blocks[1].end());
  f.y = blocks[3];
  return f;
}

const OutlierFixture& fixture() {
  static const OutlierFixture f = load_fixture();
  return f;
}

// Runs virex on `values` with the airline model and the INPUT items `items`; the report lines.
std::vector<std::string> run_airline(const std::vector<double>& values, const std::string& items,
                                     RunResult* result = nullptr) {
  Workspace ws;
  ws.write("serie", series_text("OUTLIER TEST", "180 2005 1 12", values) + " $INPUT IMEAN=0, " +
                        items + " $END\n");
  const RunResult r = ws.run();
  if (result != nullptr) *result = r;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return ws.lines("output/outlier.out");
}

using Listed = std::set<std::pair<int, std::string>>;

// The entries of the outlier listing that begins at the first " OUTLIERS " line at or after
// line `from`: position and type.
Listed listing(const std::vector<std::string>& lines, int from = 0) {
  Listed out;
  int i = from;
  while (i < static_cast<int>(lines.size()) && lines[i] != " OUTLIERS ") ++i;
  for (i += 2; i < static_cast<int>(lines.size()) && lines[i].size() >= 7; ++i)
    out.insert({std::stoi(lines[i].substr(0, 4)), lines[i].substr(5, 2)});
  return out;
}

const Listed kInjected = {{45, "AO"}, {95, "LS"}, {140, "TC"}};

// Both methods find exactly the three outliers; the corrected estimates are within 0.02 of the
// model of the series without outliers, and the outlier coefficients and t values agree with
// R's regression on the three true dummies.
TEST(OutlierSearch, FindsTheThreeInjectedOutliersByBothMethods) {
  const OutlierFixture& f = fixture();
  for (const char* method : {"IMVX=0", "IMVX=1"}) {
    SCOPED_TRACE(method);
    const auto lines = run_airline(f.y, std::string("IATIP=1, ") + method);
    EXPECT_EQ(listing(lines), kInjected);
    EXPECT_NEAR(field_of_line(lines, " MA1  1", 0), f.clean_ma1, 0.02);
    EXPECT_NEAR(field_of_line(lines, " MA2  1", 0), f.clean_sma1, 0.02);
    EXPECT_NEAR(field_of_line(lines, " MA1  1", 0), f.corrected[0], 0.005);
    EXPECT_NEAR(field_of_line(lines, " MA2  1", 0), f.corrected[1], 0.01);
    const std::pair<const char*, int> columns[] = {{"( 45)", 2}, {"( 95)", 3}, {"(140)", 4}};
    for (const auto& [position, k] : columns) {
      const int i = find_line_containing(lines, position);
      ASSERT_NE(i, -1) << position;
      std::istringstream ss(lines[i].substr(lines[i].find(')') + 1));
      std::string value, open, se, t;
      ss >> value >> open >> se >> t;
      EXPECT_NEAR(std::stod(value), f.corrected[k], 0.05) << position;
      EXPECT_NEAR(std::stod(t.substr(t.find(')') + 1)), f.corrected_t[k], 0.1) << position;
    }
  }
}

// VA = 1.0 is taken as 3.5, with the line that says so; the search then runs as with 3.5.
TEST(OutlierSearch, CriticalValueOneMeansThreeAndAHalf) {
  const OutlierFixture& f = fixture();
  const auto one = run_airline(f.y, "IATIP=1, VA=1.0");
  const auto explicit_value = run_airline(f.y, "IATIP=1, VA=3.5");
  EXPECT_NE(find_line(one, " VA HAS BEEN CHANGED TO   3.5"), -1);
  EXPECT_EQ(find_line_containing(explicit_value, "VA HAS BEEN CHANGED"), -1);
  EXPECT_EQ(listing(one), kInjected);
  EXPECT_EQ(listing(one), listing(explicit_value));
}

// The omit-one scale needs INT1 beyond the 13 observations lost by differencing: with INT1 = 1
// the three lines and the robust scale, with INT1 = 14 the omit-one scale; both find the three.
TEST(OutlierSearch, OmitOneScaleFallsBackWithinTheDifferencedStart) {
  const OutlierFixture& f = fixture();
  const std::vector<std::string> fallback = {" THE OMIT-ONE METHOD CANNOT BE USED WITH ",
                                             " INT1 <= DEGREE OF DIFFERENCING.",
                                             " ISTDV CHANGED TO 0 "};
  const auto refused = run_airline(f.y, "IATIP=1, ISTDV=1");
  EXPECT_NE(find_block(refused, fallback), -1);
  EXPECT_EQ(count_lines_containing(refused, "OMIT-ONE"), 1);
  EXPECT_EQ(listing(refused), kInjected);
  const auto used = run_airline(f.y, "IATIP=1, ISTDV=1, INT1=14");
  EXPECT_EQ(find_line_containing(used, "OMIT-ONE"), -1);
  EXPECT_EQ(listing(used), kInjected);
}

// A mean, seven trading-day columns, an Easter column and 20 missing observations as impulse
// columns make 29 regression columns: the first outlier found is refused with the capacity
// message and none is corrected.
TEST(OutlierSearch, FullRegressionRefusesTheNextOutlier) {
  std::vector<double> y = fixture().y;
  for (int t = 60; t < 80; ++t) y[t - 1] = -99999.0;
  Workspace ws;
  ws.write("serie", series_text("OUTLIER TEST", "180 2005 1 12", y) +
                        " $INPUT IMEAN=1, IATIP=1, ITRAD=7, IEAST=1 $END\n");
  const RunResult r = ws.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = ws.lines("output/outlier.out");
  EXPECT_NE(find_block(lines, {"    NUMBER OF REGRESSION VARIABLES TOO LARGE,",
                               "    PROGRAM ADJUST TO MAXIMUM"}),
            -1);
  EXPECT_NE(find_line(lines, " NO OUTLIERS DETECTED"), -1);
  EXPECT_EQ(find_line_containing(lines, " OUT 1 ("), -1);
  EXPECT_EQ(count_lines_containing(lines, " TRAD 7 "), 1);
}

// With INT2 = -10 the search corrects outliers up to observation 170 only; an additive outlier
// at 175 is reported under the search of the span (171, 180) and stays out of the model.
TEST(OutlierSearch, OutliersAfterANegativeInt2AreReportedNotCorrected) {
  std::vector<double> y = fixture().y;
  y[174] += 6.0;
  const auto lines = run_airline(y, "IATIP=1, INT2=-10");
  const int results = find_block(lines, {"RESULTS OF THE SEARCH FOR OUTLIERS ",
                                         "IN THE SPAN ( 171, 180)"});
  ASSERT_NE(results, -1);
  const Listed corrected = listing(lines);
  const Listed reported = listing(lines, results);
  for (const auto& o : kInjected) EXPECT_TRUE(corrected.count(o)) << o.first;
  EXPECT_FALSE(corrected.count({175, "AO"}));
  EXPECT_TRUE(reported.count({175, "AO"}));
  // The regression of the final model has no column at 175.
  EXPECT_EQ(find_line_containing(lines, "(175)"), -1);
  EXPECT_LT(find_line_containing(lines, " OUT 1 "), results);
}

// A missing observation with IATIP = 1: the rules turn it into an additive-outlier regressor
// (INTERP = 2, the search by maximum likelihood), and the search finds the three outliers.
TEST(OutlierSearch, MissingObservationGoesToTheAdditiveOutlierApproach) {
  std::vector<double> y = fixture().y;
  y[119] = -99999.0;
  const auto lines = run_airline(y, "IATIP=1, INTERP=0");
  EXPECT_NE(find_line_containing(lines, "AUTOMATIC OUTLIER DETECTION REQUIRES"), -1);
  EXPECT_NE(find_line(lines, "IMVX CHANGED TO 1"), -1);
  EXPECT_NE(find_line_containing(lines, " AS ADDITIVE OUTLIERS"), -1);
  EXPECT_EQ(listing(lines), kInjected);
  EXPECT_NE(find_line(lines, "INTERPOLATED VALUES "), -1);
  EXPECT_NE(find_line_containing(lines, " 120     "), -1);
}

}  // namespace
