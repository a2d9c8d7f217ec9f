// The series as the report shows it after reading: the NZ and trailing-value warnings of the
// header count, the title folded to plain letters (console, report and report file name), and
// the notices of the automatic rescaling of the units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_virex.h"

namespace {

using namespace virex::e2e;

std::string title_line(const std::string& title) { return " SERIES TITLE=" + padded(title, 80); }

// The announced count against the values actually in the block: the trailing-value warning
// has priority, the count read is always used, and no warning is given without a count.
TEST(SeriesHeader, CountWarnings) {
  std::vector<double> with_tail = trend(50);
  with_tail.insert(with_tail.end(), {-99999, 0, 0.000000005});
  const std::string smaller =
      "  WARNING : The value entered for NZ is smaller than the number of observations in the "
      "series.";
  const std::string greater =
      "  WARNING : The value entered for NZ is greater than the number of observations in the "
      "series.";
  const std::string use50 = "            The program will use  50 observations.";
  struct Case {
    const char* name;
    std::string header;
    std::vector<double> values;
    std::vector<std::string> block;  // the lines just before " SERIES TITLE="
  };
  const Case cases[] = {
      {"announced 48, 50 read", "48 1990 1 12", trend(50), {smaller, use50, "", "", ""}},
      {"announced 60, 50 read", "60 1990 1 12", trend(50), {greater, use50, "", "", ""}},
      {"three-number header", "1990 1 12", trend(50), {""}},
      {"last three missing or zero",
       "53 1990 1 12",
       with_tail,
       {"  WARNING : The last values of the series are all Missing Observation or Zero. The "
        "last   3 values are discarded."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.write("serie", series_text("COUNT", c.header, c.values) + " $INPUT $END\n");
    const RunResult r = ws.run();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto lines = ws.lines("output/count.out");
    std::vector<std::string> block = c.block;
    block.push_back(title_line("COUNT"));
    EXPECT_NE(find_block(lines, block), -1);
    const bool warned = c.block.front().find("WARNING") != std::string::npos;
    const int title = find_line(lines, title_line("COUNT"));
    ASSERT_GE(title, 0);
    const std::vector<std::string> before(lines.begin(), lines.begin() + title);
    EXPECT_EQ(count_lines_containing(before, "WARNING"), warned ? 1 : 0);
    EXPECT_NE(find_line(lines, " NUMBER OF OBSERVATIONS:  50"), -1);
    EXPECT_EQ(echo_value(lines, "INT2"), 50);
  }
}

// Latin-1 letters of the title become plain letters; the working title has '_' for '.', the
// console echo shows the title before that replacement, and the report is named after the
// first word of the working title.
TEST(SeriesTitle, FoldedToPlainLetters) {
  Workspace ws;
  ws.write("serie",
           series_text("Sales. Region \xD1orth", "48 1990 1 12", trend(48)) + " $INPUT $END\n");
  const RunResult r = ws.run();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto console = split_lines(r.out);
  ASSERT_EQ(console.size(), 1u) << r.out;
  EXPECT_EQ(console[0], padded("Sales. Region North", 80));
  ASSERT_TRUE(ws.exists("output/sales_.out"));
  EXPECT_NE(find_line(ws.lines("output/sales_.out"), title_line("Sales_ Region North")), -1);
}

// UNITS=1: the notices of a series divided by 10**6 (values between 2e6 and 9e6) or
// multiplied by 10**3 (largest value below 0.01), and the warning at the end of a series that
// was modelled.
TEST(SeriesUnits, RescalingNotices) {
  const std::vector<double> large = seasonal(48, 4e6);   // about 3.8e6 .. 4.6e6
  const std::vector<double> small = seasonal(48, 3e-3);  // largest about 3.5e-3
  struct Case {
    const char* name;
    std::vector<double> values;
    std::vector<std::string> notice;
    std::vector<std::string> end_warning;
  };
  const Case cases[] = {
      {"too large",
       large,
       {"", "    Units in input series are too large.", "",
        "    It is recommended that the series be divided by 10** 6;",
        "    the program will do it automatically.",
        "    (If correction is not desired, set UNITS=0)", "",
        "    The output of the program refers to series divided by 10** 6.", "", "",
        title_line("UNITS")},
       {"", "    WARNING : To recover the units of the  original input file",
        "    the series should be divided by 10**-6."}},
      {"too small",
       small,
       {"", "    Units in input series are too small.",
        "    It is recommended that the series be multiplied by 10** 3;",
        "    the program will do it automatically.",
        "    (If correction is not desired, set UNITS=0)",
        "    The output of the program refers to series multiplied by 10** 3.", "", "",
        title_line("UNITS")},
       {"", "    WARNING : To recover the units of the  original input file",
        "    the series should be divided by 10** 3."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.write("serie", series_text("UNITS", "48 1990 1 12", c.values) + " $INPUT UNITS=1 $END\n");
    const RunResult r = ws.run();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto lines = ws.lines("output/units.out");
    EXPECT_NE(find_block(lines, c.notice), -1);
    const int warning = find_block(lines, c.end_warning);
    EXPECT_NE(warning, -1);
    EXPECT_GT(warning, find_line(lines, " MODEL PARAMETERS "));
  }
  // Without UNITS=1 nothing is rescaled and nothing is said about it.
  Workspace ws;
  ws.write("serie", series_text("UNITS", "48 1990 1 12", large) + " $INPUT $END\n");
  ASSERT_TRUE(ws.run().exited);
  EXPECT_EQ(find_line_containing(ws.lines("output/units.out"), "Units in input series"), -1);
}

// Missing observations: a value within 1e-7 of -99999 is missing, one 0.001 away is a value.
// Both lie after the 13 initial observations of the default differencing.
TEST(SeriesMissing, MarkedWithinTolerance) {
  std::vector<double> v = trend(48);
  v[19] = -99999.00000005;
  v[29] = -99999.001;
  Workspace ws;
  ws.write("serie", series_text("MISS", "48 1990 1 12", v) + " $INPUT $END\n");
  const RunResult r = ws.run();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto lines = ws.lines("output/miss.out");
  const int series = find_line(lines, " ORIGINAL SERIES ");
  ASSERT_GE(series, 0);
  const std::vector<std::string> listing(lines.begin(), lines.begin() + series);
  EXPECT_NE(find_line(listing, "MISSING OBSERVATION NUMBER  20"), -1);
  EXPECT_EQ(count_lines_containing(listing, "MISSING OBSERVATION NUMBER"), 1);
}

}  // namespace
