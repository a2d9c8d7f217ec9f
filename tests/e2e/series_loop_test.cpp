// The series loop of the virex binary: the command line, the missing input file, the four run
// modes (one series; one series with several namelists; several series sharing the first
// namelist; several series each with its own), the "***" end marker, and the input faults that
// end the run, skip a series or must never crash the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_virex.h"

namespace {

using namespace virex::e2e;

const std::string kEmptyNamelist = " $INPUT $END\n";

// A monthly series of 48 values whose namelist asks for one namelist per series (ITER=3).
std::string first_series_of_iter3_run() {
  return series_text("FIRST", "48 1990 1 12", trend(48)) + " $INPUT ITER=3 $END\n";
}

// The 180-character run message as the report writes it, between blank lines.
std::vector<std::string> message_block(const std::string& message) {
  return {"", "", padded(message, 180), "", ""};
}

// ---- command line ------------------------------------------------------------------------

// Only "-i NAME -k NAME" (exactly four arguments) changes the file names; a wrong flag keeps
// its own default. The input is told apart by its title, the DUVAK file by its name.
TEST(CommandLine, ChoosesInputAndDuvakFiles) {
  struct Case {
    std::vector<std::string> args;
    std::string report;      // report of the series that was read
    std::string duvak_file;  // the DUVAK file that was opened
  };
  const Case cases[] = {
      {{}, "output/deflt.out", "duvak.itr"},
      {{"-i", "Other"}, "output/deflt.out", "duvak.itr"},
      {{"-i", "Other", "-k"}, "output/deflt.out", "duvak.itr"},
      {{"-i", "Other", "-k", "Mine.ITR"}, "output/other.out", "mine.itr"},
      {{"-i", "Other", "-x", "Mine.ITR"}, "output/other.out", "duvak.itr"},
      {{"-x", "Other", "-k", "Mine.ITR"}, "output/deflt.out", "mine.itr"},
      {{"-i", "Other", "-k", "Mine.ITR", "extra"}, "output/deflt.out", "duvak.itr"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    Workspace ws;
    ws.write("serie",
             series_text("DEFLT SERIES", "48 1990 1 12", trend(48)) + " $INPUT DUVAK=1 $END\n");
    // The input name is used exactly as given (not lower-cased).
    ws.write("Other",
             series_text("OTHER SERIES", "48 1990 1 12", trend(48)) + " $INPUT DUVAK=1 $END\n");
    const RunResult r = ws.run(c.args);
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(ws.exists(c.report));
    EXPECT_TRUE(ws.exists(c.duvak_file));
    const std::set<std::string> reports = ws.files_under("output");
    EXPECT_EQ(reports.count("output/deflt.out") + reports.count("output/other.out"), 1u);
  }
}

// A missing input file is an input error: status 1, the file named on the console, and no
// file or directory created.
TEST(CommandLine, MissingInputFileWritesNothing) {
  const std::vector<std::vector<std::string>> arg_sets = {{}, {"-i", "nosuchfile", "-k", "d"}};
  for (const auto& args : arg_sets) {
    Workspace ws;
    const RunResult r = ws.run(args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(args.empty() ? "serie" : "nosuchfile"), std::string::npos) << r.err;
    EXPECT_TRUE(ws.files().empty());
    EXPECT_FALSE(ws.exists("output"));
  }
}

// ---- run modes ---------------------------------------------------------------------------

// ITER=0: one series, one report named after the first word of the title, the single-run
// summary, and the elapsed-time line closing the report of a series modelled normally.
TEST(RunModes, SingleSeriesRun) {
  Workspace ws;
  ws.write("serie", series_text("  ABC/DEF 1990", "72 1990 1 12", seasonal(72)) + kEmptyNamelist);
  const RunResult r = ws.run();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The path separator of the title does not reach the file name.
  EXPECT_EQ(ws.files_under("output"),
            (std::set<std::string>{"output/abc_def.out", "output/summary.txt"}));
  const auto lines = ws.lines("output/abc_def.out");
  EXPECT_EQ(find_block(lines, {"", "", " VIREX", std::string(32, ' ') + "BETA VERSION", ""}), 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("  ELAPSED TIME IS ", 0), 0u) << lines.back();
  EXPECT_EQ(lines.back().back(), '"');
}

// ITER=2: the namelist after the first series is reused by every series; INT2 follows each
// series' own length, and the values the rules changed for one series (M is cut to 12 for a
// series of 40) do not reach the next (M stays 36 for 100 and 60 observations). VA is the
// restored value of the first series, not the default of the later lengths.
TEST(RunModes, SharedNamelistIsRestoredForEverySeries) {
  Workspace ws;
  ws.write("serie", series_text("ALPHA ONE", "40 1990 1 12", trend(40)) + " $INPUT ITER=2 $END\n" +
                        series_text("BETA TWO", "100 1990 1 12", trend(100)) +
                        series_text("GAMMA THREE", "60 1990 1 12", trend(60)));
  const RunResult r = ws.run();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  struct Expect {
    const char* report;
    int int2, m;
  };
  for (const Expect& e : {Expect{"output/alpha.out", 40, 12}, Expect{"output/beta.out", 100, 36},
                          Expect{"output/gamma.out", 60, 36}}) {
    SCOPED_TRACE(e.report);
    ASSERT_TRUE(ws.exists(e.report));
    const auto lines = ws.lines(e.report);
    EXPECT_EQ(echo_value(lines, "INT2"), e.int2);
    EXPECT_EQ(echo_value(lines, "M"), e.m);
    EXPECT_NE(find_line_containing(lines, "  VA= 3.00       TOL="), -1);
    EXPECT_EQ(count_lines_containing(lines, "ELAPSED TIME IS"), 0);
  }
}

// ITER=1: one model per namelist on the same observations. The first model takes logarithms,
// fills the missing observation with a provisional value and holds back six observations;
// the second must still see the observations as read: levels, the missing observation, and
// all 48 values.
TEST(RunModes, EveryModelStartsFromTheObservationsAsRead) {
  Workspace ws;
  std::vector<double> v = trend(48);
  v[19] = -99999;
  ws.write("serie", series_text("MODELS", "48 1990 1 12", v) +
                        " $INPUT ITER=1, LAM=0, NBACK=-6 $END\n $INPUT LAM=1 $END\n");
  const RunResult r = ws.run();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(ws.exists("output/model1.out"));
  ASSERT_TRUE(ws.exists("output/model2.out"));
  EXPECT_FALSE(ws.exists("output/model3.out"));
  EXPECT_FALSE(ws.exists("output/models.out"));
  const auto first = ws.lines("output/model1.out");
  const auto second = ws.lines("output/model2.out");
  const std::string row_1990 =
      " 1990    1001.000  1002.000  1003.000  1004.000  1005.000  1006.000  1007.000  1008.000"
      "  1009.000  1010.000  1011.000  1012.000";
  const std::string row_1991_start =
      " 1991    1013.000  1014.000  1015.000  1016.000  1017.000"
      "  1018.000  1019.000-99999.000  1021.000";
  EXPECT_NE(find_line(first, "TRANSFORMED SERIES (LOGARITHMS OF THE DATA)"), -1);
  EXPECT_EQ(echo_value(first, "LAM"), 0);
  EXPECT_NE(find_line(first, " NUMBER OF OBSERVATIONS CHANGED TO:  42"), -1);
  EXPECT_EQ(echo_value(second, "LAM"), 1);
  EXPECT_EQ(find_line(second, "TRANSFORMED SERIES (LOGARITHMS OF THE DATA)"), -1);
  EXPECT_NE(find_line(second, " NUMBER OF OBSERVATIONS:  48"), -1);
  EXPECT_NE(find_line(second, row_1990), -1);
  EXPECT_NE(find_line_containing(second, row_1991_start), -1);
  EXPECT_NE(find_line(second, "MISSING OBSERVATION NUMBER  20"), -1);
  EXPECT_EQ(echo_value(second, "NBACK"), 0);
}

// ITER=3: a series with too few observations is skipped with its message in its own report;
// the series before and after it are processed and the run ends normally.
TEST(RunModes, BadMiddleSeriesIsSkipped) {
  Workspace ws;
  ws.write("serie", first_series_of_iter3_run() + series_text("SECOND", "11 1990 1 12", trend(11)) +
                        kEmptyNamelist + series_text("THIRD", "50 1990 1 12", trend(50)) +
                        kEmptyNamelist);
  const RunResult r = ws.run();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const auto second = ws.lines("output/second.out");
  EXPECT_NE(find_block(second, message_block("Too few observations (Min. 12).")), -1);
  EXPECT_EQ(find_line(second, " MODEL PARAMETERS "), -1);
  EXPECT_EQ(echo_value(ws.lines("output/first.out"), "INT2"), 48);
  EXPECT_EQ(echo_value(ws.lines("output/third.out"), "INT2"), 50);
}

// ITER=0 with 11 observations: status 1, and the message in the report between blank lines.
TEST(RunModes, TooFewObservationsInSingleRun) {
  Workspace ws;
  ws.write("serie", series_text("SHORT", "11 1990 1 12", trend(11)) + kEmptyNamelist);
  const RunResult r = ws.run();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Too few observations (Min. 12)."), std::string::npos) << r.err;
  const auto lines = ws.lines("output/short.out");
  EXPECT_NE(find_block(lines, message_block("Too few observations (Min. 12).")), -1);
  EXPECT_EQ(find_line(lines, " MODEL PARAMETERS "), -1);
}

// A monthly series needs 36 observed values: 35 give status 100 in a single run.
TEST(RunModes, TooLittleDataInSingleRun) {
  for (const int n : {35, 36}) {
    SCOPED_TRACE(n);
    Workspace ws;
    ws.write("serie",
             series_text("FEW", std::to_string(n) + " 1990 1 12", trend(n)) + kEmptyNamelist);
    const RunResult r = ws.run();
    ASSERT_TRUE(r.exited);
    const auto lines = ws.lines("output/few.out");
    const auto block = message_block("Insufficient number of Observations or Too Much Zero.");
    if (n == 35) {
      EXPECT_EQ(r.exit_code, 100);
      EXPECT_NE(find_block(lines, block), -1);
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(find_block(lines, block), -1);
      EXPECT_NE(find_line(lines, " MODEL PARAMETERS "), -1);
    }
  }
}

// ---- end marker and end of input ---------------------------------------------------------

// A title beginning with "***" ends the run: nothing after it is read as a series.
TEST(EndOfInput, TripleStarTitleEndsTheRun) {
  {
    Workspace ws;
    ws.write("serie", "*** END OF DATA\n" +
                          series_text("AFTER", "48 1990 1 12", trend(48)).substr(6) +
                          kEmptyNamelist);
    const RunResult r = ws.run();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ws.files(), std::set<std::string>{"serie"});
  }
  {
    Workspace ws;
    ws.write("serie", first_series_of_iter3_run() +
                          series_text("*** STOP", "48 1990 1 12", trend(48)) + kEmptyNamelist +
                          series_text("LATER", "48 1990 1 12", trend(48)) + kEmptyNamelist);
    const RunResult r = ws.run();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(ws.exists("output/first.out"));
    EXPECT_FALSE(ws.exists("output/later.out"));
    EXPECT_EQ(count_lines_containing(ws.lines("output/first.out"), "ELAPSED TIME IS"), 0);
  }
}

// A header line with fewer than three numbers followed by more input cannot be read: its series
// fails with status 1 and "Error in GetSerie". A file that merely ends with blank lines ends
// normally.
TEST(EndOfInput, ShortHeaderLineIsAnInputError) {
  const std::string first = first_series_of_iter3_run();
  struct Case {
    const char* name;
    std::string text;
    int exit_code;
    bool error_message;
  };
  const Case cases[] = {
      {"first series", series_text("BROKEN", "1990 1", trend(48)) + kEmptyNamelist, 1, true},
      {"second series", first + series_text("BROKEN", "1990 1", trend(48)) + kEmptyNamelist, 1,
       true},
      {"trailing blank lines", first + "\n\n   \n\n", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.write("serie", c.text);
    const RunResult r = ws.run();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err.find("Error in GetSerie") != std::string::npos, c.error_message) << r.err;
    EXPECT_FALSE(ws.exists("output/broken.out"));
  }
}

// ---- series longer than the arrays hold -------------------------------------------------

// More than 625 values (counted or announced) reject the series with status 1; 625 are
// accepted.
TEST(LongSeries, MoreThan625ValuesAreRejected) {
  struct Case {
    std::string header;
    int values;
    int exit_code;
  };
  const Case cases[] = {
      {"1950 1 12", 625, 0},    {"1950 1 12", 626, 1},   {"1950 1 12", 700, 1},
      {"700 1950 1 12", 50, 1}, {"1950 1 12", 10000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header + " / " + std::to_string(c.values));
    Workspace ws;
    ws.write("serie", series_text("LONG", c.header, trend(c.values)) + kEmptyNamelist);
    const RunResult r = ws.run();
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_code, c.exit_code);
    const bool rejected = r.err.find("Series LENGTH should not be > 600.") != std::string::npos;
    EXPECT_EQ(rejected, c.exit_code == 1) << r.err;
    EXPECT_EQ(ws.exists("output/long.out"), c.exit_code == 0);
  }
}

// In an ITER=3 run the series after a rejected one is still processed; the rejected one is
// named on the console with the limit, and the run ends with status 1.
TEST(LongSeries, NextSeriesIsProcessed) {
  Workspace ws;
  ws.write("serie", series_text("LONG", "1950 1 12", trend(700)) + " $INPUT ITER=3 $END\n" +
                        series_text("NEXT", "48 1990 1 12", trend(48)) + kEmptyNamelist);
  const RunResult r = ws.run();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find(" Series LENGTH should not be > 600.: LONG\n THE SERIES HOLDS 700 "
                       "OBSERVATIONS, MORE THAN 625\n"),
            std::string::npos)
      << r.out;
  ASSERT_TRUE(ws.exists("output/next.out"));
  EXPECT_EQ(echo_value(ws.lines("output/next.out"), "INT2"), 48);
  EXPECT_FALSE(ws.exists("output/long.out"));
}

// ---- bad input ---------------------------------------------------------------------------

// Deterministic bytes of every value, newlines included.
std::string garbage(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>((seed >> 16) & 0xFF);
  }
  return s;
}

// Malformed input ends the run with status 0 or 1 and never kills the program.
TEST(BadInput, NeverCrashes) {
  const std::string good = series_text("GOOD", "48 1990 1 12", trend(48));
  std::string long_line;
  for (int i = 0; i < 600; ++i) long_line += " " + std::to_string(1000 + i);
  struct Case {
    const char* name;
    std::string text;
    int exit_code;  // -1: 0 or 1
  };
  const Case cases[] = {
      {"empty file", "", 1},
      {"title only", "GOOD\n", 1},
      {"title and header", "GOOD\n48 1990 1 12\n", 1},
      {"values cut short", good.substr(0, good.size() / 2), 1},
      {"unterminated namelist", good + " $INPUT LAM=0, NPRED=", 1},
      {"binary garbage", garbage(4096, 7), -1},
      {"garbage after header", "GOOD\n48 1990 1 12\n" + garbage(2048, 11), -1},
      {"garbage namelist", good + " $INPUT " + garbage(512, 3) + " $END\n", -1},
      {"very long title",
       std::string(5000, 'T') + "\n48 1990 1 12\n" + good.substr(good.find('\n', 6) + 1) +
           kEmptyNamelist,
       -1},
      {"very long value lines",
       "GOOD\n1990 1 12\n" + long_line + "\n" + long_line + "\n" + kEmptyNamelist, -1},
      {"huge magnitudes",
       "GOOD\n1990 1 12\n" + std::string(" 1e300 -1e300 1e-300 5") +
           good.substr(good.find('\n', 6) + 1) + " $INPUT UNITS=1 $END\n",
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.write("serie", c.text);
    const RunResult r = ws.run();
    ASSERT_TRUE(r.exited) << "killed by signal " << r.signal;
    if (c.exit_code >= 0)
      EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    else
      EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code << " " << r.err;
    // In a sanitizer build a memory fault also ends with status 1: its report tells it apart.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  }
}

// Parameter values far outside their ranges are refused or repaired, never followed into the
// work arrays.
TEST(BadInput, OutOfRangeParametersNeverCrash) {
  const std::string good = series_text("GOOD", "48 1990 1 12", trend(48));
  const char* namelists[] = {
      "P=70",        "Q=65, BQ=65", "PHI(65)=1",         "NBACK=-47",   "NBACK=-700",
      "NPRED=-5000", "M=100000",    "IDUR=0, IEAST=1",   "INTERP=-700", "D=-70",
      "IREG=-40",    "MQ=0",        "INT1=900, INT2=-9", "ITRAD=-99",   "INIT=2, P=64",
  };
  for (const char* items : namelists) {
    SCOPED_TRACE(items);
    Workspace ws;
    ws.write("serie", good + " $INPUT " + items + " $END\n");
    const RunResult r = ws.run();
    ASSERT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code << " " << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  }
}

}  // namespace
