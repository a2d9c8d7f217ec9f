// The REG groups of a series run end to end: fixed outliers on the airline passenger totals
// against R's arima with the same dummy columns (tests/data/air_fixed_outliers.R and .txt), and
// the input errors of a group in batches: the series fails alone with one line naming the group,
// the next series is read from its title and modelled; keys that cannot go together end the run.
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_virex.h"
#include "model/model_fixture.h"

namespace {

using namespace virex::e2e;

// One line of the regression report for an outlier: "OUT k (pos)  estimate (se) t  TY (p y)".
struct OutlierLine {
  double estimate = 0.0, se = 0.0, t = 0.0;
  std::string type;
  int period = 0, year = 0;
};

bool outlier_line(const std::vector<std::string>& lines, int k, OutlierLine& o) {
  const std::string prefix = " OUT " + std::to_string(k) + " (";
  for (const std::string& l : lines) {
    if (l.rfind(prefix, 0) != 0) continue;
    std::string rest = l.substr(l.find(')') + 1);
    std::replace(rest.begin(), rest.end(), '(', ' ');
    std::replace(rest.begin(), rest.end(), ')', ' ');
    std::istringstream in(rest);
    in >> o.estimate >> o.se >> o.t >> o.type >> o.period >> o.year;
    return !in.fail();
  }
  return false;
}

// R 4.2.2, tests/data/air_fixed_outliers.txt: the estimates of the AO, LS and TC coefficients,
// their t values, and the GLS standard errors at the ARMA estimates on the program's residual
// variance SSQ / (NW - NPAR).
constexpr double kRefCoef[] = {-0.0466773000848, -0.0163459589663, -0.0293834666767};
constexpr double kRefT[] = {-1.732869135838, -0.531898384221, -0.963661189062};
constexpr double kRefSe[] = {0.0273613254738, 0.0299974305981, 0.0303957627066};

// A fixed AO, LS and TC given with IUSER = 2 (types in either case) are estimated with the
// airline model as R estimates the same three dummy columns: the coefficients agree to the
// printed digits, the standard errors to the printed digits once both use the same residual
// variance, and the t values within 0.03 (R's count the uncertainty of the MA estimates and
// divide by NW). The report lists each with its type and date.
TEST(FixedOutliers, AirlineModelMatchesRArimaWithTheDummyColumns) {
  Workspace ws;
  ws.write("serie", series_text("AIRLINE PASSENGERS", "144 1949 1 12",
                                virex::testing::airline_passengers()) +
                        " $INPUT LAM=0, IMEAN=0, IREG=3, TOL=1.0E-8 $END\n"
                        " &REG IUSER=2, NSER=3 /\n 30 ao 80 'LS'\n 110 TC\n");
  const RunResult r = ws.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = ws.lines("output/airline.out");
  EXPECT_EQ(echo_value(lines, "IREG"), 3);
  const char* types[] = {"AO", "LS", "TC"};
  const int periods[] = {6, 8, 2}, years[] = {1951, 1955, 1958};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(types[k]);
    OutlierLine o;
    ASSERT_TRUE(outlier_line(lines, k + 1, o));
    EXPECT_NEAR(o.estimate, kRefCoef[k], 1e-5);
    EXPECT_NEAR(o.se, kRefSe[k], 1e-5);
    EXPECT_NEAR(o.t, kRefT[k], 0.03);
    EXPECT_EQ(o.type, types[k]);
    EXPECT_EQ(o.period, periods[k]);
    EXPECT_EQ(o.year, years[k]);
  }
}

// A fixed innovational outlier whose model gains a mean during the modelling (the differenced
// logs of a series with a quadratic trend have a significant mean) keeps its column, rebuilt
// from the model at every evaluation: the estimates equal those of the identified model given
// with the mean. OUT = -1 keeps the regression tables of the automatic procedure in the report.
TEST(FixedOutliers, InnovationalOutlierKeepsItsColumnWhenTheMeanJoins) {
  std::vector<double> y = virex::testing::airline_passengers();
  for (std::size_t t = 0; t < y.size(); ++t) y[t] *= std::exp(0.0004 * (t + 1.0) * (t + 1.0));
  const std::string reg = " &REG IUSER=2, NSER=1 /\n 40 IO\n";
  Workspace later;
  later.write("serie", series_text("LATER RUN", "144 1949 1 12", y) +
                           " $INPUT OUT=-1, LAM=0, IMEAN=0, IDIF=3, INIC=3, IREG=1, TOL=1.0E-8 $END\n" +
                           reg);
  ASSERT_EQ(later.run().exit_code, 0);
  const auto joined = later.lines("output/later.out");
  ASSERT_NE(find_line(joined, " MEAN IS SIGNIFICANT "), -1);
  ASSERT_NE(find_line(joined, " WITH MEAN"), -1);
  // The orders of the final model, "  (p,d,q)(bp,bd,bq)".
  const int chosen = find_line(joined, " MODEL FINALLY CHOSEN:");
  ASSERT_NE(chosen, -1);
  int o[6];
  ASSERT_EQ(std::sscanf(joined[chosen + 2].c_str(), "  (%d,%d,%d)(%d,%d,%d)", &o[0], &o[1], &o[2],
                        &o[3], &o[4], &o[5]),
            6);
  Workspace given;
  char orders[96];
  std::snprintf(orders, sizeof orders, "P=%d, D=%d, Q=%d, BP=%d, BD=%d, BQ=%d", o[0], o[1], o[2],
                o[3], o[4], o[5]);
  given.write("serie", series_text("GIVEN", "144 1949 1 12", y) +
                           " $INPUT LAM=0, IMEAN=1, " + orders + ", IREG=1, TOL=1.0E-8 $END\n" +
                           reg);
  ASSERT_EQ(given.run().exit_code, 0);
  const auto with_mean = given.lines("output/given.out");
  OutlierLine io, expected;
  ASSERT_TRUE(outlier_line(joined, 1, io));
  ASSERT_TRUE(outlier_line(with_mean, 1, expected));
  EXPECT_EQ(io.type, "IO");
  EXPECT_NEAR(io.estimate, expected.estimate, 1e-5);
  EXPECT_NEAR(io.se, expected.se, 1e-4);
}

// A monthly series of 60 values with its own namelist (ITER = 3) and `reg` after it.
std::string batch_series(const std::string& title, int ireg, const std::string& reg) {
  return series_text(title, "60 1990 1 12", seasonal(60)) +
         " $INPUT ITER=3, LAM=0, IMEAN=0, IREG=" + std::to_string(ireg) + " $END\n" + reg;
}

// 60 values of a regressor, eight to a line.
std::string regressor_values(int n = 60) {
  std::ostringstream out;
  for (int t = 1; t <= n; ++t) out << ' ' << (t * t % 11) << (t % 8 == 0 || t == n ? "\n" : "");
  return out.str();
}

// Reports of the output directory (the batch matrices beside them are not counted).
int report_count(const Workspace& ws) {
  int n = 0;
  for (const std::string& f : ws.files_under("output"))
    n += f.size() > 4 && f.compare(f.size() - 4, 4, ".out") == 0;
  return n;
}

bool modelled(const Workspace& ws, const std::string& report) {
  const auto lines = ws.lines(report);
  return find_line_containing(lines, "METHOD OF ESTIMATION:EXACT MAXIMUM LIKELIHOOD") != -1;
}

// A regressor file that cannot be opened or holds too few values, values inline that cannot be
// read and a bad outlier type each cost their series alone: the report and the console get the
// run message with the title and one line naming the group (and the file), the batch ends with
// status 1, and every following series is read from its title and modelled. A name that cannot
// be opened creates no file.
TEST(RegressionInputErrors, FailTheirSeriesAloneInABatch) {
  Workspace ws;
  ws.write("short.dat", " 1\n 2\n 3\n");
  const std::string good_file = [] {
    std::ostringstream out;
    for (int t = 1; t <= 60; ++t) out << (t * t % 13) << "\n";
    return out.str();
  }();
  ws.write("good.dat", good_file);
  ws.write(
      "serie",
      batch_series("MISSING FILE", 2,
                   " &REG IUSER=-1, ILONG=60, NSER=1 /\nnone.dat\n &REG IUSER=1, ILONG=60 /\n" +
                       regressor_values()) +
          batch_series("FIRSTGOOD WITH FILE", 1, " &REG IUSER=-1, ILONG=60, NSER=1 /\ngood.dat\n") +
          batch_series("SHORT FILE", 1, " &REG IUSER=-1, ILONG=60, NSER=1 /\nshort.dat\n") +
          batch_series("BADVALUE INLINE", 2,
                       " &REG IUSER=1, ILONG=60 /\n 1 2 3 x 5 6 7 8\n" + regressor_values(52) +
                           " &REG IUSER=2, NSER=1 /\n 30 AO\n") +
          batch_series("OUTLIERTYPE XX", 1, " &REG IUSER=2, NSER=1 /\n 30 XX\n") +
          batch_series("LASTGOOD INLINE", 1, " &REG IUSER=1, ILONG=60 /\n" + regressor_values()));
  const RunResult r = ws.run();
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Error in Regression parameters."), std::string::npos) << r.err;
  EXPECT_FALSE(ws.exists("none.dat"));

  struct Failed {
    const char* report;
    const char* message;
    std::string problem;
  } failed[] = {
      {"output/missing.out", "Error in Regression parameters.: MISSING FILE",
       " REG GROUP 1 (IUSER=-1): THE FILE none.dat CANNOT BE OPENED"},
      {"output/short.out", "Error in Regression parameters.: SHORT FILE",
       " REG GROUP 1 (IUSER=-1): THE FILE short.dat HOLDS FEWER THAN 60 X 1 VALUES"},
      {"output/badvalue.out", "Error in Regression parameters.: BADVALUE INLINE",
       " REG GROUP 1 (IUSER=1): FEWER THAN 60 VALUES CAN BE READ"},
      {"output/outliert.out", "Input for outliers wrong.: OUTLIERTYPE XX",
       " REG GROUP 1 (IUSER=2): OUTLIER TYPE XX IS NOT AO, TC, LS OR IO"},
  };
  const auto console = split_lines(r.out);
  for (const Failed& f : failed) {
    SCOPED_TRACE(f.report);
    const auto lines = ws.lines(f.report);
    const int at = find_line(lines, std::string(" ") + f.message);
    ASSERT_NE(at, -1);
    EXPECT_EQ(lines[at + 1], f.problem);
    const int c = find_line(console, std::string(" ") + f.message);
    ASSERT_NE(c, -1);
    EXPECT_EQ(console[c + 1], f.problem);
    EXPECT_FALSE(modelled(ws, f.report));
  }
  EXPECT_NE(find_line(ws.lines("output/outliert.out"), "INPUT FOR OUTLIERS IS NOT"), -1);
  for (const char* report : {"output/firstgoo.out", "output/lastgood.out"}) {
    SCOPED_TRACE(report);
    EXPECT_TRUE(modelled(ws, report));
    EXPECT_NE(find_line_containing(ws.lines(report), " REG 1 "), -1);
  }
  // Six series, each with its own report: none was taken for another's text.
  EXPECT_EQ(report_count(ws), 6);
}

// Keys of a group that cannot go together cost the series alone in a batch whose series have
// their own namelists: the console names it with the group, and the next series is modelled.
TEST(RegressionInputErrors, FileGroupWithoutVariablesFailsAlone) {
  Workspace ws;
  ws.write("serie", batch_series("FIRST", 1, " &REG IUSER=1, ILONG=60 /\n" + regressor_values()) +
                        batch_series("SECOND", 1, " &REG IUSER=-1, ILONG=60, NSER=0 /\nx.dat\n") +
                        batch_series("THIRD", 0, ""));
  const RunResult r = ws.run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Bad Parameters Specification"), std::string::npos) << r.err;
  EXPECT_TRUE(modelled(ws, "output/first.out"));
  EXPECT_NE(find_line(ws.lines("output/second.out"), "IF IUSER=-1, NSER SHOULD BE > 0"), -1);
  EXPECT_NE(r.out.find(" Bad Parameters Specification: SECOND\n REG GROUP 1 (IUSER=-1): NSER "
                       "SHOULD BE > 0\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(modelled(ws, "output/second.out"));
  EXPECT_TRUE(modelled(ws, "output/third.out"));
}

// In a run of series sharing the first namelist (ITER = 2) every series is followed by its own
// REG groups; a series skipped before they are read (too few observations) leaves them behind,
// and the next series is still read from its title with its own groups.
TEST(RegressionInputErrors, SkippedSeriesLeavesItsGroupsBehind) {
  Workspace ws;
  const std::string reg = " &REG IUSER=1, ILONG=60 /\n" + regressor_values();
  ws.write("serie", series_text("FIRST", "60 1990 1 12", seasonal(60)) +
                        " $INPUT ITER=2, LAM=0, IMEAN=0, IREG=1 $END\n" + reg +
                        series_text("TOOSHORT", "11 1990 1 12", seasonal(11)) + reg +
                        series_text("THIRD", "60 1990 1 12", seasonal(60, 2000.0)) + reg);
  const RunResult r = ws.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(modelled(ws, "output/first.out"));
  EXPECT_NE(find_line_containing(ws.lines("output/tooshort.out"), "Too few observations"), -1);
  EXPECT_TRUE(modelled(ws, "output/third.out"));
  EXPECT_NE(find_line_containing(ws.lines("output/third.out"), " REG 1 "), -1);
  EXPECT_EQ(report_count(ws), 3);
}

}  // namespace
