// Year-by-period tables of the report: the layouts for every number of periods per year, the
// offset of the first value under its period, and the power-of-ten scaling lines.
#include "report/series_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "io/fio.h"

namespace {

using virex::print_series_table;

std::string blanks(int n) { return std::string(n, ' '); }

// Prints a table on stream 7 into a temporary file and returns the file's text.
std::string table_text(const std::vector<double>& values, int decimals, int year, int period,
                       int periods_per_year, bool missing, int* status = nullptr) {
  const auto path = std::filesystem::temp_directory_path() / ("virex_series_table_" + std::to_string(::getpid()) + ".txt");
  EXPECT_EQ(fio::open(7, path.string()), 0);
  const int st = print_series_table(7, values, decimals, year, period, periods_per_year, missing);
  if (status != nullptr) *status = st;
  fio::close(7);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::filesystem::remove(path);
  return ss.str();
}

const std::string kMonthHeader =
    "\n YEAR        JAN       FEB       MAR       APR       MAY       JUN       JUL       AUG"
    "       SEP       OCT       NOV       DEC \n\n";

TEST(SeriesTable, MonthlyFromAprilPutsNineValuesUnderTheirMonths) {
  const std::vector<double> v = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(table_text(v, 1, 1990, 4, 12, false),
            kMonthHeader +
                " 1990" + blanks(32) +
                "       1.0       2.0       3.0       4.0       5.0       6.0       7.0"
                "       8.0       9.0\n"
                " 1991        10.0      11.0\n");
}

TEST(SeriesTable, QuarterlyHasOrdinalLabelsWithoutBlankLineAndSixDecimalsAtMost) {
  const std::vector<double> v = {1.5, 2.25, 3, 4, 5};
  EXPECT_EQ(table_text(v, 9, 1990, 3, 4, false),
            "\n YEAR        1ST       2ND       3RD       4TH \n"
            " 1990" + blanks(22) + "  1.500000  2.250000\n"
            " 1991    3.000000  4.000000  5.000000\n");
}

TEST(SeriesTable, AnnualLinesCoverFourYears) {
  // Start period 3 of an annual series is cut to 1.
  const std::vector<double> v = {100, 200, 300, 400, 500, 600};
  EXPECT_EQ(table_text(v, 0, 1990, 3, 1, false),
            "\n   YEAR           1ST       2ND       3RD       4TH \n\n"
            " 1990-1993        100.      200.      300.      400.\n"
            " 1994-1997        500.      600.\n");
}

TEST(SeriesTable, HalfYearlyAndFourMonthlyLinesCoverTwoYears) {
  const std::vector<double> v = {1, 2, 3, 4, 5};
  EXPECT_EQ(table_text(v, 1, 1990, 2, 2, false),
            "\n   YEAR           1ST       2ND       1ST       2ND \n\n"
            " 1990-1991" + blanks(12) + "       1.0       2.0       3.0\n"
            " 1992-1993         4.0       5.0\n");
  EXPECT_EQ(table_text(v, 1, 1990, 3, 3, false),
            "\n   YEAR           1ST       2ND       3RD       1ST       2ND       3RD \n\n"
            " 1990-1991" + blanks(22) + "       1.0       2.0       3.0       4.0\n"
            " 1992-1993         5.0\n");
}

TEST(SeriesTable, OtherPeriodsGetOrdinalLabels) {
  const std::vector<double> v = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(table_text(v, 0, 2001, 6, 6, false),
            "\n YEAR        1ST       2ND       3RD       4TH       5TH       6TH \n"
            " 2001" + blanks(52) + "        1.\n"
            " 2002          2.        3.        4.        5.        6.        7.\n");
  // Beyond the eleventh period the labels continue in the same way.
  const std::string weeks = table_text({1.0}, 0, 2001, 1, 13, false);
  EXPECT_NE(weeks.find("      10TH      11TH      12TH      13TH\n 2001          1.\n"),
            std::string::npos)
      << weeks;
}

TEST(SeriesTable, StartPeriodBeyondTheYearIsCut) {
  EXPECT_EQ(table_text({7.0, 8.0}, 1, 1990, 15, 12, false),
            kMonthHeader + " 1990" + blanks(112) + "       7.0\n 1991         8.0\n");
}

TEST(SeriesTable, SmallValuesArePrintedInThousandths) {
  // log10 of the values lies between -4 and -3, so the series is printed times 10^3.
  const std::vector<double> v = {0.0002, 0.0005, 0.0008};
  EXPECT_EQ(table_text(v, 3, 2000, 1, 12, false),
            "    X  10.0D-3\n\n" + kMonthHeader +
                " 2000        .200      .500      .800\n");
}

TEST(SeriesTable, LargeValuesArePrintedInThousands) {
  // log10(2.6e5) = 5.41: the exponent is 5 - 2 = 3.
  const std::vector<double> v = {250000, 260000, 240000};
  EXPECT_EQ(table_text(v, 1, 2000, 1, 12, false),
            "    X  10.0D3\n\n" + kMonthHeader +
                " 2000       250.0     260.0     240.0\n");
}

TEST(SeriesTable, MissingObservationsSuppressScaling) {
  const std::vector<double> v = {250000, -99999, 240000};
  EXPECT_EQ(table_text(v, 1, 2000, 1, 12, true),
            kMonthHeader + " 2000    250000.0  -99999.0  240000.0\n");
  const std::vector<double> small = {0.25, 0.5};
  EXPECT_EQ(table_text(small, 2, 2000, 1, 12, true),
            kMonthHeader + " 2000         .25       .50\n");
}

TEST(SeriesTable, ScalingBoundaries) {
  // One value above 1 among small ones: no small-value exponent; largest log10 below 4: none.
  EXPECT_EQ(table_text({0.001, 2.0}, 3, 2000, 1, 12, false),
            kMonthHeader + " 2000        .001     2.000\n");
  // log10(9.9e-2) = -1.004: P just above 1 gives the exponent 1.
  EXPECT_EQ(table_text({0.099, 0.05}, 3, 2000, 1, 12, false),
            "    X  10.0D-1\n\n" + kMonthHeader + " 2000        .990      .500\n");
  // A value of 10^13: the one-digit exponent stops at 9.
  EXPECT_EQ(table_text({5e13}, 1, 2000, 1, 12, false),
            "    X  10.0D9\n\n" + kMonthHeader + " 2000     50000.0\n");
  // Values below 10^-6 are scaled by 10^6 at most.
  EXPECT_EQ(table_text({1e-9}, 3, 2000, 1, 12, false),
            "    X  10.0D-6\n\n" + kMonthHeader + " 2000        .001\n");
}

TEST(SeriesTable, NoPeriodsPerYearPrintsNothing) {
  int status = 0;
  EXPECT_EQ(table_text({1.0, 2.0}, 1, 2000, 1, 0, false, &status), "");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(table_text({1.0, 2.0}, 1, 2000, 1, -4, false, &status), "");
  EXPECT_EQ(status, 1);
}

}  // namespace
