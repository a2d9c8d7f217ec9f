// The REG groups of a series: the namelist, the loop over the groups of a pass with every kind
// of input and every outcome (continue, series abandoned or skipped, run ended), where the
// reader stands afterwards, the holiday dates against counts made independently
// (tests/data/holiday_counts.txt) and the columns of the fixed outliers.
#include "run/regression_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "model/holiday_counts_fixture.h"
#include "model/report_capture.h"
#include "run/namelist_input.h"
#include "run/pass_stages.h"

namespace virex {
namespace {

using testing::InputStream;
using testing::ReportCapture;

// Reads one stream four times: two good groups, one with an unknown key, then the end of the
// input. The groups open with & or $ and close with / or $END, and the reader takes both forms.
TEST(RegNamelist, EachGroupStartsFromTheResetValues) {
  const auto path =
      std::filesystem::temp_directory_path() / ("virex_reg_" + std::to_string(::getpid()) + ".txt");
  {
    // The inner block ends the life of the output stream, so the text is flushed and the file
    // closed before fio opens it for reading.
    std::ofstream out(path);
    out << " &REG IUSER=-1, ILONG=60, NSER=2, DELTA=0.7, REGEFF=3 /\n"
        << " $REG ISEQ=1 $END\n"
        << " &REG NSER=1, BOGUS=2 /\n";
  }
  ASSERT_EQ(fio::open_text_input(44, path.string()), 0);
  // One object serves the four reads on purpose: a value left over from an earlier group would
  // show in it.
  RegNamelist r;
  int status = -1;
  virex::read_reg_namelist(44, r, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(r.IUSER, -1);
  EXPECT_EQ(r.ILONG, 60);
  EXPECT_EQ(r.NSER, 2);
  EXPECT_DOUBLE_EQ(r.DELTA, 0.7);
  EXPECT_EQ(r.REGEFF, 3);
  virex::read_reg_namelist(44, r, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(r.ISEQ, 1);
  EXPECT_EQ(r.IUSER, 0);  // not carried over from the first group
  // 999 is what REGEFF holds when a group does not give it. The first group set it to 3, so this
  // also shows that the reset took place.
  EXPECT_EQ(r.REGEFF, 999);
  virex::read_reg_namelist(44, r, status);  // unknown key
  EXPECT_EQ(status, 1);
  // NSER=1 stands before the unknown key in the same group, yet the failed read leaves 0 behind
  // and not a half-filled set of values.
  EXPECT_EQ(r.NSER, 0);
  virex::read_reg_namelist(44, r, status);  // end of input
  EXPECT_EQ(status, 1);
  fio::close(44);
  std::filesystem::remove(path);
}

// A REG group must be the next text: a title (or another group) is never passed over to find
// one further on.
TEST(RegNamelist, MissingGroupLeavesTheNextText) {
  // The group behind the title is well formed, so a reader that searched forward would return
  // status 0 with IUSER=1.
  InputStream in("NEXT SERIES\n &REG IUSER=1 /\n");
  RegNamelist r;
  int status = -1;
  read_reg_namelist(fio::kInputUnit, r, status);
  EXPECT_EQ(status, 1);
  std::string line(80, ' ');
  // The title can still be read, which shows that the failed attempt consumed nothing.
  ASSERT_EQ(fio::read(fio::kInputUnit, "(A)", line), 0);
  EXPECT_EQ(line.substr(0, 11), "NEXT SERIES");
}

// The next line of stream 5 without its trailing blanks, "<end>" at the end of input.
std::string next_line() {
  // The leading blanks of a line are kept, so expected texts such as " &INPUT LAM=0 /" begin with
  // one. A blank line comes back as an empty string, which keeps it apart from "<end>".
  std::string line(80, ' ');
  if (fio::read(fio::kInputUnit, "(A)", line) != 0) return "<end>";
  return line.substr(0, last_nonblank(line));
}

// Where the reader stands after passing over the REG text of a series.
TEST(RegressionText, PassedOverUpToTheNextTitle) {
  // A title, its header and some data. If the skipping stops too early, the tests see a leftover
  // line of REG text; if it goes too far, they see the header or the data.
  const std::string next = "NEXT SERIES\n 48 1990 1 12\n 1 2 3 4\n";
  struct Case {
    const char* name;
    std::string text;
    // True for the texts that begin in the middle of a group, as after a read that failed in its
    // data; false where the text begins with a group of its own or with something that is no REG
    // text.
    bool inside_group;
    // The line expected after the call. It is separate from the string `next` above, which the
    // case texts append.
    const char* next;
  } cases[] = {
      {"groups and their data",
       " &REG IUSER=1, ILONG=4 /\n 1 2 3 4\n &REG IUSER=-1,\n NSER=1 /\nx.dat\n" + next, false,
       "NEXT SERIES"},
      {"a bad line of data first",
       " 1 2 x 4 5 6 7 8\n 9 10 11 12 13 14 15 16\n &REG IUSER=2 /\n 4 AO\n" + next, true,
       "NEXT SERIES"},
      {"text and a header without observations", " 6 7 x 9\n 1 2 3\n" + next, true, "NEXT SERIES"},
      {"nothing when no group follows", next, false, "NEXT SERIES"},
      {"nothing before blank lines and a title", "\n\n" + next, false, ""},
      {"the next INPUT group of the same series", " 1 2 3\n &INPUT LAM=0 /\n", true,
       " &INPUT LAM=0 /"},
      {"the end mark", " &REG IUSER=1 /\n 1 2\n***\n", false, "***"},
      {"the end of input", " &REG IUSER=1 /\n 1 2\n", false, "<end>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop so that its destructor closes stream 5 and removes the file before the
    // following case opens the same stream on the same path.
    InputStream in(c.text);
    pass_over_regression_text(fio::kInputUnit, c.inside_group);
    EXPECT_EQ(next_line(), c.next);
  }
}

// Where the reader stands after the damaged stretch that follows a series header it could not
// read: after the damaged series' INPUT group and REG text, or before the next title.
TEST(RegressionText, DamagedSeriesPassedOverUpToTheNextTitle) {
  // The same tail as in the test above, but here the text before it starts behind a header that
  // could not be read: plain values, an INPUT group or binary bytes may come first.
  const std::string next = "NEXT SERIES\n 48 1990 1 12\n 1 2 3 4\n";
  struct Case {
    const char* name;
    std::string text;
    const char* next;
  } cases[] = {
      {"values, INPUT group, REG group and data",
       " 1 2 3\n 4 5 6\n $INPUT IREG=1 $END\n &REG IUSER=1, ILONG=3 /\n 7 8 9\n" + next,
       "NEXT SERIES"},
      {"binary lines without a group", "\x01\x02garbage\n\x7f\x03 more\n" + next, "NEXT SERIES"},
      {"the next series whose header is damaged too",
       " 1 2 3\nBROKEN TOO\n 48 1990 x 12\n 1 2 3\n $INPUT $END\n", "BROKEN TOO"},
      {"an INPUT group without its end", " 1 2 3\n $INPUT LAM=0,\n" + next, "NEXT SERIES"},
      {"the end mark", " 1 2 3\n***\n", "***"},
      {"the end of input", " 1 2 3\n", "<end>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputStream in(c.text);
    // No flag is passed here: the function has to find out from the text whether an INPUT group or
    // REG text belongs to the damaged series. A title followed by a header that is damaged as well
    // still stops it.
    pass_over_damaged_series(fio::kInputUnit);
    EXPECT_EQ(next_line(), c.next);
  }
}

// A group that has lost its end stops before the title of the next series, whatever it holds
// (text with a '/' or a '$' would otherwise close it); a key line without '=' inside a group
// that goes on is part of it.
TEST(RegressionText, GroupWithoutItsEndStopsAtTheNextTitle) {
  // Both calls below fill this vector. The second expects 4 lines and not 5, so the line taken by
  // the first call must be gone by then.
  std::vector<std::string> lines;
  {
    // The block is needed: both InputStream objects of this test use stream 5 and the same file
    // name, so the first must be destroyed before the second is made.
    InputStream in(" $INPUT LAM=0,\nSALES/CAPITA $\n 48 1990 1 12\n 1 2 3 4\n");
    EXPECT_EQ(take_input_group(fio::kInputUnit, true, lines), GroupScan::Unterminated);
    EXPECT_EQ(lines, std::vector<std::string>{" $INPUT LAM=0,"});
    // The title was looked at to decide that the group had ended, but it is still there to be read
    // as the start of the next series.
    EXPECT_EQ(next_line(), "SALES/CAPITA $");
  }
  // The lines " 0.25 0.125" and " 1 2 12" follow each other much as a title and a header would.
  // The group goes on to its $END, so they count as part of it: four lines with the first and the
  // last.
  InputStream in(" $INPUT TH=0.5,\n 0.25 0.125\n 1 2 12\n $END\nNEXT\n");
  EXPECT_EQ(take_input_group(fio::kInputUnit, true, lines), GroupScan::Complete);
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_EQ(next_line(), "NEXT");
}

// Looking for REG groups before blank lines that end the input, or at its end, leaves the reader
// where it was.
TEST(RegressionText, BlankLinesUpToTheEndAreLeft) {
  {
    // Behind the group stand two blank lines, the second made of two spaces. Reading the group
    // first puts the reader right in front of them.
    InputStream in(" $INPUT $END\n\n  \n");
    EXPECT_EQ(next_line(), " $INPUT $END");
    // The blank lines have to be read to learn that no group follows, so the reader must then go
    // back to where it stood. The two empty strings and "<end>" below check that.
    pass_over_regression_text(fio::kInputUnit, false);
    EXPECT_EQ(next_line(), "");
    EXPECT_EQ(next_line(), "");
    EXPECT_EQ(next_line(), "<end>");
  }
  // Here nothing follows the group, so the search meets the end of the input at once, and a later
  // read must still report the end in the normal way.
  InputStream at_end(" $INPUT $END\n");
  EXPECT_EQ(next_line(), " $INPUT $END");
  pass_over_regression_text(fio::kInputUnit, false);
  EXPECT_EQ(next_line(), "<end>");
}

// A pass as the series driver hands it to the REG loop: defaults for a monthly series of nz
// observations from January 1990, the full report, the airline model in levels.
Pass make_pass(int nz) {
  Pass pass;
  pass.reset();
  int st = 0;
  // The defaults go in before the assignments below, which then stand for this monthly series.
  read_run_parameters(pass.params, nz, static_cast<int>(ParameterMode::Defaults), st);
  RunParameters& p = pass.params;
  p.MQ = 12;
  p.IMEAN = 0;
  p.INTD2 = nz;
  SeriesRecord& s = pass.series;
  s.NZ = nz;
  s.start_year = 1990;
  s.start_period = 1;
  s.frequency = 12;
  // Observations are counted from 1, here and in the regression columns. The sine keeps the series
  // from being a straight line, which the differencing of the model would reduce to zeros.
  for (int t = 1; t <= nz; ++t) s.values[t] = 100.0 + t + 5.0 * std::sin(t);
  pass.rules.internal_out = 1;
  ArimaSpec& m = pass.arima;
  m.MQ = 12;
  m.P = m.BP = 0;
  m.D = m.BD = m.Q = m.BQ = 1;
  // The degrees are worked out from the orders, so recompute_degrees has to come after the orders
  // are set and again whenever a test changes them.
  recompute_degrees(m, p.IFILT);
  // Coefficients are counted from 1 and carry the sign they have in the polynomial: -0.4 and -0.6
  // stand for (1 - 0.4 B)(1 - 0.6 B^12). The psi weight 0.6 in the last test depends on them.
  m.x[1] = -0.4;
  m.x[2] = -0.6;
  return pass;
}

// n values of a variable that no differencing turns into zeros.
std::string values_text(int n, double scale = 1.0) {
  std::ostringstream out;
  // With whole-number scales the values are multiples of 0.5, so their decimal text reads back to
  // the same double and the tests can compare with EXPECT_EQ. The scale 1e-6 is checked with a
  // tolerance instead.
  out.precision(15);
  for (int t = 1; t <= n; ++t)
    out << ' ' << scale * (t * t % 7 + 0.5 * t) << (t % 8 == 0 ? "\n" : "");
  // Ends a last line that is not full. With n = 24 the loop has already written the line end after
  // the third row of eight; with n = 20 it is added here.
  if (n % 8 != 0) out << "\n";
  return out.str();
}
// The value that values_text writes for t, so the two formulas must change together. For example t
// = 3 gives 9 % 7 + 1.5 = 3.5.
double value_at(int t, double scale = 1.0) { return scale * (t * t % 7 + 0.5 * t); }

// Put behind the REG text of the cases. Finding its title with next_line() shows that the group
// and its data were used up and nothing more.
const std::string kNextSeries = "NEXT SERIES\n 24 1992 1 12\n 1 2 3\n";

// A file in the temporary directory holding `text`, removed with the object.
class TempFile {
 public:
  // The path holds the test name and the process id, and `what` keeps the files of one test apart.
  // The unnamed stream closes at the end of its statement, so the file is complete once the object
  // exists.
  TempFile(const std::string& what, const std::string& text) : path_(testing::temp_path(what)) {
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TempFile() { std::filesystem::remove(path_); }
  std::string name() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// What one run of the REG loop leaves behind, apart from the changes it makes in the Pass itself.
struct LoopResult {
  RuleOutcome outcome;
  std::string report;
  std::string next;  // the next line of the input afterwards
  int status = 0;
  std::string message;
};

LoopResult run_loop(Pass& pass, const std::string& text) {
  // The stream lives until the function returns, so the line after the REG text must be fetched in
  // here; a caller could no longer read it.
  InputStream in(text);
  ReportCapture report("reg_loop");
  RunContext ctx;
  LoopResult r;
  // The message goes in as a field of kNameLen blanks and is cut after its last nonblank character
  // below, so the cases can compare it with plain text.
  r.message = std::string(kNameLen, ' ');
  r.outcome = read_regression_input(ctx, pass, r.status, r.message);
  r.message = r.message.substr(0, last_nonblank(r.message));
  r.next = next_line();
  r.report = report.text();
  return r;
}

// The match is tied to the end of a line only, so the expected text may be the tail of a longer
// line, and an empty text is found in a report that holds at least one line end.
bool has(const std::string& report, const std::string& line) {
  return report.find(line + "\n") != std::string::npos;
}

// Every kind of group and every outcome of the loop; after a group that continues, abandons or
// skips the series the reader stands at the title of the next series.
TEST(RegressionLoop, KindsAndOutcomes) {
  // One row per observation with both variables side by side, separated by a comma. Row 3 holds
  // 3.5 and -6 + 4 = -2, so columns read in the wrong order would not match.
  const TempFile two_columns("two_columns", [] {
    std::ostringstream out;
    for (int t = 1; t <= 24; ++t) out << value_at(t) << ", " << -2.0 * t + t * t % 5 << "\n";
    return out.str();
  }());
  // Four values, where the case that uses this file asks for 24 rows of 2, that is 48.
  const TempFile short_file("short_file", " 1 2\n 3 4\n");
  // Removed first in case an earlier run left such a file. The case checks afterwards that the
  // failed open has not created it.
  const std::string missing_name = testing::temp_path("no_such_file").string();
  std::filesystem::remove(missing_name);

  struct Case {
    const char* name;
    // Changes a fresh 24-observation pass before the loop runs. IREG tells the loop how many
    // regression variables and fixed outliers the groups have to supply in total.
    std::function<void(Pass&)> setup;
    std::string text;
    RuleOutcome outcome;
    // Looked up one by one, so their order in the report is not checked.
    std::vector<std::string> report;  // lines the report holds
    // May be empty. The cases that end the run do not look at the next input line, while those
    // that continue, abandon or skip do.
    std::function<void(const Pass&, const LoopResult&)> check;
  };
  // Checks only where the reader stands. In spite of its name it also serves cases that abandon or
  // skip the series.
  const auto continues = [](const Pass&, const LoopResult& r) { EXPECT_EQ(r.next, "NEXT SERIES"); };
  const Case cases[] = {
      {"two inline groups of NZ values",
       [](Pass& p) { p.params.IREG = 2; },
       " &REG IUSER=1, ILONG=24 /\n" + values_text(24) + " &REG IUSER=1, ILONG=24 /\n" +
           values_text(24, -3.0) + kNextSeries,
       RuleOutcome::Continue,
       {},
       [](const Pass& p, const LoopResult& r) {
         EXPECT_EQ(r.next, "NEXT SERIES");
         EXPECT_EQ(p.regression.n_user, 2);
         EXPECT_EQ(p.params.IREG, 2);
         for (int t = 1; t <= 24; ++t) {
           EXPECT_EQ(p.regression.at(t, 1), value_at(t)) << t;
           EXPECT_EQ(p.regression.at(t, 2), value_at(t, -3.0)) << t;
         }
         // 24 values for 24 observations do not fall short, so the warning tested in the next case
         // must be absent.
         EXPECT_EQ(r.report.find("WARNING: ILONG<NZ+NPRED"), std::string::npos);
       }},
      {"fewer values than observations and forecasts",
       [](Pass& p) {
         p.params.IREG = 1;
         // 24 observations and 6 forecasts need 30 values, but ILONG gives 26.
         p.params.NPRED = 6;
       },
       " &REG IUSER=1, ILONG=26 /\n" + values_text(28) + kNextSeries,
       RuleOutcome::Continue,
       {"", " WARNING: ILONG<NZ+NPRED", " REGRESSION VARIABLE(S) EXTENDED WITH ZEROS"},
       [](const Pass& p, const LoopResult& r) {
         EXPECT_EQ(r.next, "NEXT SERIES");
         EXPECT_EQ(p.regression.at(26, 1), value_at(26));
         // Values 27 and 28 do stand in the text, yet only the ILONG = 26 announced ones are
         // taken; rows 27 to 30 are zeros.
         for (int t = 27; t <= 30; ++t) EXPECT_EQ(p.regression.at(t, 1), 0.0) << t;
       }},
      {"intervention span with DELTA 0.5",
       [](Pass& p) { p.params.IREG = 1; },
       " &REG IUSER=0, ISEQ=1, DELTA=0.5 /\n 10 3\n" + kNextSeries,
       RuleOutcome::Continue,
       {},
       [](const Pass& p, const LoopResult& r) {
         EXPECT_EQ(r.next, "NEXT SERIES");
         // The span starts at 10 and lasts 3 observations, and each value is half the one before
         // plus 1 inside the span: 1, 1.5, 1.75, then 0.875 and 0.4375 after it. These are exact
         // in binary, so they are compared exactly.
         const double want[] = {0.0, 1.0, 1.5, 1.75, 0.875, 0.4375};
         for (int k = 0; k < 6; ++k) EXPECT_EQ(p.regression.at(9 + k, 1), want[k]) << 9 + k;
       }},
      {"intervention without spans adds nothing",
       [](Pass& p) { p.params.IREG = 1; },
       " &REG IUSER=0 /\n &REG IUSER=1, ILONG=24 /\n" + values_text(24) + kNextSeries,
       RuleOutcome::Continue,
       {},
       [](const Pass& p, const LoopResult& r) {
         EXPECT_EQ(r.next, "NEXT SERIES");
         // IREG = 1 is met by the second group. Had the empty intervention counted as a variable,
         // the loop would have stopped there and left the second group unread.
         EXPECT_EQ(p.regression.n_user, 1);
       }},
      {"fixed outliers in lower case",
       [](Pass& p) { p.params.IREG = 3; },
       " &REG IUSER=2, NSER=2 /\n 5 ls, 12 'ao'\n &REG IUSER=1, ILONG=24 /\n" + values_text(24) +
           kNextSeries,
       RuleOutcome::Continue,
       {},
       [](const Pass& p, const LoopResult& r) {
         EXPECT_EQ(r.next, "NEXT SERIES");
         // IREG = 3 covers the two outliers and the one user variable. The outliers are stored
         // from index 1 in the order of the input, with their types in upper case.
         EXPECT_EQ(p.outliers.fixed_count, 2);
         EXPECT_EQ(p.outliers.count, 2);
         EXPECT_EQ(p.outliers.type[1], OutlierType::LS);
         EXPECT_EQ(p.outliers.position[1], 5);
         EXPECT_EQ(p.outliers.type[2], OutlierType::AO);
         EXPECT_EQ(p.outliers.position[2], 12);
         EXPECT_EQ(p.params.IREG, 1);  // grows again when their columns are built
         EXPECT_EQ(p.regression.n_user, 1);
       }},
      {"an outlier type that is none of the four",
       [](Pass& p) { p.params.IREG = 2; },
       " &REG IUSER=2, NSER=1 /\n 5 XX\n &REG IUSER=1, ILONG=24 /\n" + values_text(24) +
           kNextSeries,
       RuleOutcome::AbandonSeries,
       {"", "INPUT FOR OUTLIERS IS NOT", "WRITTEN CORRECTLY.", "PROGRAM STOPS."},
       [](const Pass& p, const LoopResult& r) {
         // The group after the faulty one is passed over as well, so the following series can be
         // read normally.
         EXPECT_EQ(r.next, "NEXT SERIES");
         EXPECT_EQ(r.status, 1);
         EXPECT_EQ(r.message, "Input for outliers wrong.");
         // The problem text names the group by its number and IUSER, so a user with several groups
         // can find the wrong one.
         EXPECT_EQ(p.reg_input.problem,
                   " REG GROUP 1 (IUSER=2): OUTLIER TYPE XX IS NOT AO, TC, LS OR IO");
       }},
      {"an outlier outside the series",
       [](Pass& p) { p.params.IREG = 1; },
       " &REG IUSER=2, NSER=1 /\n 25 AO\n" + kNextSeries,
       RuleOutcome::AbandonSeries,
       {},
       [](const Pass& p, const LoopResult& r) {
         EXPECT_EQ(r.next, "NEXT SERIES");
         EXPECT_EQ(r.message, "Input for outliers wrong.");
         EXPECT_EQ(p.reg_input.problem,
                   " REG GROUP 1 (IUSER=2): OUTLIER POSITION 25 IS NOT BETWEEN 1 AND 24");
       }},
      {"an innovational outlier with DUVAK",
       [](Pass& p) {
         p.params.IREG = 1;
         p.params.DUVAK = 1;
       },
       " &REG IUSER=2, NSER=1 /\n 7 IO\n" + kNextSeries,
       RuleOutcome::AbandonSeries,
       {"", "ERROR IN INPUT FILE:", "INNOVATIONAL OUTLIERS", "CANNOT BE USED IN DUVAK",
        "PROGRAM STOPS."},
       [](const Pass&, const LoopResult& r) {
         EXPECT_EQ(r.next, "NEXT SERIES");
         EXPECT_EQ(r.status, 1);
       }},
      {"a file without its number of variables",
       [](Pass& p) { p.params.IREG = 1; },
       " &REG IUSER=-1, ILONG=24 /\nx.dat\n" + kNextSeries,
       RuleOutcome::EndRun,
       {"", "IF IUSER=-1, NSER SHOULD BE > 0"},
       nullptr},
      {"a file without its number of values",
       [](Pass& p) { p.params.IREG = 1; },
       " &REG IUSER=-1, NSER=1 /\nx.dat\n" + kNextSeries,
       RuleOutcome::EndRun,
       {"", "IF IUSER=-1, ILONG SHOULD BE > 0"},
       nullptr},
      {"a file of two variables",
       [](Pass& p) { p.params.IREG = 2; },
       " &REG IUSER=-1, ILONG=24, NSER=2 /\n" + two_columns.name() + "\n" + kNextSeries,
       RuleOutcome::Continue,
       {},
       [](const Pass& p, const LoopResult& r) {
         EXPECT_EQ(r.next, "NEXT SERIES");
         EXPECT_EQ(p.regression.n_user, 2);
         for (int t = 1; t <= 24; ++t) {
           EXPECT_EQ(p.regression.at(t, 1), value_at(t)) << t;
           // The second column is compared with the formula that wrote the file, which shows that
           // the rows were split between the two variables.
           EXPECT_EQ(p.regression.at(t, 2), -2.0 * t + t * t % 5) << t;
         }
       }},
      {"a file that does not exist",
       [](Pass& p) { p.params.IREG = 2; },
       " &REG IUSER=-1, ILONG=24, NSER=1 /\n" + missing_name + "\n &REG IUSER=1, ILONG=24 /\n" +
           values_text(24) + kNextSeries,
       RuleOutcome::AbandonSeries,
       {},
       [&](const Pass& p, const LoopResult& r) {
         EXPECT_EQ(r.next, "NEXT SERIES");
         EXPECT_EQ(r.message, "Error in Regression parameters.");
         EXPECT_EQ(p.reg_input.problem,
                   " REG GROUP 1 (IUSER=-1): THE FILE " + missing_name + " CANNOT BE OPENED");
         EXPECT_FALSE(std::filesystem::exists(missing_name));
       }},
      {"a file with too few values",
       [](Pass& p) { p.params.IREG = 2; },
       " &REG IUSER=-1, ILONG=24, NSER=2 /\n" + short_file.name() + "\n" + kNextSeries,
       RuleOutcome::AbandonSeries,
       {},
       [&](const Pass& p, const LoopResult& r) {
         EXPECT_EQ(r.next, "NEXT SERIES");
         EXPECT_EQ(p.reg_input.problem, " REG GROUP 1 (IUSER=-1): THE FILE " + short_file.name() +
                                            " HOLDS FEWER THAN 24 X 2 VALUES");
       }},
      {"a value that is not a number",
       [](Pass& p) { p.params.IREG = 2; },
       " &REG IUSER=1, ILONG=24 /\n 1 2 3 x 5\n" + values_text(20) + " &REG IUSER=1, ILONG=24 /\n" +
           values_text(24) + kNextSeries,
       RuleOutcome::AbandonSeries,
       {},
       [](const Pass& p, const LoopResult& r) {
         // The read breaks off at the x in the first line of data. The other 20 values and a whole
         // second group still lie between there and the title, and have to be skipped.
         EXPECT_EQ(r.next, "NEXT SERIES");
         EXPECT_EQ(r.status, 1);
         EXPECT_EQ(r.message, "Error in Regression parameters.");
         EXPECT_EQ(p.reg_input.problem, " REG GROUP 1 (IUSER=1): FEWER THAN 24 VALUES CAN BE READ");
       }},
      {"fewer values than ILONG before the next series",
       [](Pass& p) { p.params.IREG = 1; },
       " &REG IUSER=1, ILONG=24 /\n" + values_text(20) + kNextSeries,
       RuleOutcome::AbandonSeries,
       {},
       continues},
      {"spans that cannot be read",
       [](Pass& p) { p.params.IREG = 1; },
       " &REG IUSER=0, ISEQ=2 /\n 10 3 12.5 2\n" + kNextSeries,
       RuleOutcome::AbandonSeries,
       {},
       [](const Pass& p, const LoopResult& r) {
         EXPECT_EQ(r.next, "NEXT SERIES");
         // ISEQ = 2 asks for two pairs of start and length, and 12.5 cannot be the start of one.
         EXPECT_EQ(p.reg_input.problem, " REG GROUP 1 (IUSER=0): THE 2 SPANS CANNOT BE READ");
       }},
      {"a missing REG group",
       [](Pass& p) { p.params.IREG = 2; },
       " &REG IUSER=1, ILONG=24 /\n" + values_text(24) + kNextSeries,
       RuleOutcome::AbandonSeries,
       {},
       [](const Pass& p, const LoopResult& r) {
         EXPECT_EQ(r.next, "NEXT SERIES");
         EXPECT_EQ(r.message, "Error in Regression parameters.");
         // IREG = 2 asks for a second variable but the title comes next. It is reported as group 2
         // and the title stays unread.
         EXPECT_EQ(p.reg_input.problem, " REG GROUP 2: THE NAMELIST IS MISSING OR CANNOT BE READ");
       }},
      {"component codes with DUVAK",
       [](Pass& p) {
         p.params.IREG = 3;
         p.params.DUVAK = 1;
       },
       " &REG IUSER=1, ILONG=24, REGEFF=7 /\n" + values_text(24) + " &REG IUSER=1, ILONG=24 /\n" +
           values_text(24, 2.0) + " &REG IUSER=1, ILONG=24, REGEFF=5 /\n" + values_text(24, 3.0) +
           kNextSeries,
       RuleOutcome::Continue,
       {"  VALUE OF REGEFF OUT OF RANGE", " REGEFF SET TO ZERO"},
       [](const Pass& p, const LoopResult& r) {
         EXPECT_EQ(r.next, "NEXT SERIES");
         // 7 is out of range and is set to zero with a message; the second group gives no code and
         // also ends as 0; the 5 of the third is kept.
         EXPECT_EQ(p.reg_input.regeff[1], 0);
         EXPECT_EQ(p.reg_input.regeff[2], 0);
         EXPECT_EQ(p.reg_input.regeff[3], 5);
       }},
      {"a variable that vanishes when differenced ends the run",
       [](Pass& p) { p.params.IREG = 1; },
       " &REG IUSER=1, ILONG=24 /\n 1 2 3 4 5 6 7 8 9 10 11 12\n"
       " 13 14 15 16 17 18 19 20 21 22 23 24\n" +
           kNextSeries,
       RuleOutcome::EndRun,
       {"           1.00           2.00           3.00           4.00", "",
        " SOME DIFFERENCING ORDER  OF THE", " PREVIOUS VARIABLE IS ZERO OR CONSTANT."},
       [](const Pass&, const LoopResult& r) {
         // The variable 1 to 24 is a straight line, which the regular and seasonal differences of
         // the model turn into zeros. The advice about IDIF belongs to IDIF = 3 and must not
         // appear here.
         EXPECT_EQ(r.report.find("TRY IDIF=2"), std::string::npos);
       }},
      {"with IDIF = 3 the user is told to fix the orders",
       [](Pass& p) {
         p.params.IREG = 1;
         p.params.IDIF = 3;
       },
       " &REG IUSER=1, ILONG=24 /\n 5 5 5 5 5 5 5 5 5 5 5 5\n 5 5 5 5 5 5 5 5 5 5 5 5\n" +
           kNextSeries,
       RuleOutcome::EndRun,
       {" PREVIOUS VARIABLE IS ZERO OR CONSTANT.", "", " TRY IDIF=2 (D,BD AND IMEAN FIXED",
        " BY THE USER)"},
       nullptr},
      {"with RSA such a variable leaves the set",
       [](Pass& p) {
         p.params.IREG = 2;
         // With RSA set, the same finding that ends the run in the two cases above only removes
         // the variable.
         p.params.RSA = 3;
       },
       " &REG IUSER=1, ILONG=24 /\n 0 0 0 0 0 0 0 0 0 0 0 0\n 0 0 0 0 0 0 0 0 0 0 0 0\n"
       " &REG IUSER=1, ILONG=24 /\n" +
           values_text(24) + kNextSeries,
       RuleOutcome::Continue,
       {" THE VARIABLE HAS BEEN ELIMINATED", " FROM THE SET OF REGRESSION VARIABLES."},
       [](const Pass& p, const LoopResult& r) {
         EXPECT_EQ(r.next, "NEXT SERIES");
         // IREG falls from 2 to 1 with the removed variable, and the second group's values end up
         // in column 1, so no gap is left.
         EXPECT_EQ(p.regression.n_user, 1);
         EXPECT_EQ(p.params.IREG, 1);
         EXPECT_EQ(p.regression.at(5, 1), value_at(5));
       }},
      {"small units are rescaled",
       [](Pass& p) {
         p.params.IREG = 1;
         p.params.UNITS = 1;
       },
       " &REG IUSER=1, ILONG=24 /\n" + values_text(24, 1e-6) + kNextSeries,
       RuleOutcome::Continue,
       {"    Unit in regression variable  1 are too small; the regression variable has been "
        "multiplied by 10**  6."},
       [](const Pass& p, const LoopResult& r) {
         EXPECT_EQ(r.next, "NEXT SERIES");
         // The text holds the values times 1e-6, and the factor 10**6 brings them back to value_at
         // up to rounding.
         EXPECT_NEAR(p.regression.at(7, 1), value_at(7), 1e-9);
       }},
      {"a holiday file for six trading-day columns",
       [](Pass& p) {
         p.params.IREG = 1;
         // ITRAD = 6 calls for six holiday columns, while the group announces NSER = 1.
         p.params.ITRAD = 6;
       },
       " &REG IUSER=-2, ILONG=24, NSER=1 /\nhol.dat\n" + kNextSeries,
       RuleOutcome::EndRun,
       // The line read is written in the 20 characters it is read with.
       {"", " THE NUMBER OF SERIES IN FILE hol.dat             ", " SHOULD BE 6 IF ITRAD=6,7."},
       nullptr},
      {"holiday dates for the wrong number of columns",
       [](Pass& p) {
         p.params.IREG = 1;
         // The reverse of the case above: one trading-day column, but NSER = 6.
         p.params.ITRAD = 1;
       },
       " &REG IUSER=-3, ILONG=24, NSER=6 /\n 0 0 0 0\n" + kNextSeries,
       RuleOutcome::EndRun,
       {"", " THE NSER PARAMETER ", " SHOULD BE 1 IF ITRAD=1,2"},
       nullptr},
      {"holiday dates that are not dates",
       [](Pass& p) {
         p.params.IREG = 1;
         p.params.ITRAD = 1;
       },
       " &REG IUSER=-3, ILONG=24, NSER=1 /\n 1 0 0 0\n 31 4\n" + kNextSeries,
       RuleOutcome::AbandonSeries,
       {},
       [](const Pass& p, const LoopResult& r) {
         EXPECT_EQ(r.next, "NEXT SERIES");
         EXPECT_EQ(p.reg_input.problem,
                   " REG GROUP 1 (IUSER=-3): THE HOLIDAY DATES CANNOT BE READ");
       }},
      {"more variables than the regression columns hold",
       [](Pass& p) {
         p.params.IREG = 31;
         // The 31 variables and the mean make 32 columns, one more than the limit of 31. The
         // series is skipped, and its REG text is still passed over.
         p.params.IMEAN = 1;
       },
       " &REG IUSER=1, ILONG=24 /\n" + values_text(24) + kNextSeries,
       RuleOutcome::SkipSeries,
       {"", "CHECK MEMORY CONSTRAINTS ", "THE NUMBER OF REGRESSION VARIABLES ",
        "CANNOT BE GREATER THAN  31"},
       continues},
      {"a group larger than the columns left",
       [](Pass& p) { p.params.IREG = 1; },
       " &REG IUSER=-1, ILONG=24, NSER=32 /\nx.dat\n" + kNextSeries,
       RuleOutcome::SkipSeries,
       {"CHECK MEMORY CONSTRAINTS "},
       continues},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new pass for each case, because the loop changes IREG, the regression columns and the
    // outliers in it.
    Pass pass = make_pass(24);
    c.setup(pass);
    const LoopResult r = run_loop(pass, c.text);
    EXPECT_EQ(r.outcome, c.outcome);
    for (const std::string& line : c.report)
      EXPECT_TRUE(has(r.report, line)) << line << "\n" << r.report;
    if (c.check) c.check(pass, r);
  }
}

// The holiday dates of tests/data/holiday_counts.txt (the "> " lines) read as an IUSER = -3
// group of a series from January 1990 (given as 90), counted per month with one and six
// columns as the file counts them; the trading-day columns then lose 3.5 (one column) or 2 (six
// columns) per holiday.
TEST(RegressionLoop, HolidayDatesAgainstIndependentCounts) {
  const testing::HolidayCountsFixture counts = testing::read_holiday_counts();
  const std::string& dates = counts.dates;
  const std::vector<std::array<int, 7>>& months = counts.months;
  // Ten years of months. An assertion and not an expectation, because the loops below index up to
  // months[119].
  ASSERT_EQ(months.size(), 120u);
  for (int nser : {1, 6}) {
    SCOPED_TRACE(nser);
    Pass pass = make_pass(120);
    // The two-digit year has to become 1990 before the dates are counted, or they would fall
    // outside the series; the result is checked below.
    pass.series.start_year = 90;
    pass.params.IREG = 1;
    pass.params.ITRAD = nser;
    const LoopResult r = run_loop(pass, " &REG IUSER=-3, ILONG=120, NSER=" + std::to_string(nser) +
                                            " /\n" + dates + kNextSeries);
    ASSERT_EQ(r.outcome, RuleOutcome::Continue);
    EXPECT_EQ(r.next, "NEXT SERIES");
    EXPECT_EQ(pass.series.start_year, 1990);
    const RegressionInput& h = pass.reg_input;
    EXPECT_EQ(h.holiday_variables, nser);
    // The holiday counts are kept in reg_input for the trading-day columns and do not become user
    // variables.
    EXPECT_EQ(pass.regression.n_user, 0);
    // The counts lie column after column, kRegLd apart, with t counted from 1. Entry 0 of a month
    // in the fixture is compared with the single column, entries 1 to 6 with the six columns.
    for (int t = 1; t <= 120; ++t)
      for (int c = 1; c <= nser; ++c)
        ASSERT_EQ(h.holidays[(c - 1) * kRegLd + t], months[t - 1][nser == 1 ? 0 : c])
            << t << " " << c;

    EXPECT_EQ(build_calendar_regressors(pass), nser);
    // The same columns for the same months without holidays, as the base for the comparison.
    RegressionSet plain;
    CalendarSpan span{1990, 1, 12, 120, 0};
    ASSERT_EQ(build_trading_day_columns(span, nser, HolidayCounts{}, regression_block(plain, 1)),
              ColumnStatus::Ok);
    // Counting a holiday as a Sunday takes 1 + 2.5 from weekdays less 5/2 of the weekend days, and
    // 1 + 1 from a weekday less the Sundays. Two holidays in a month thus lower the single column
    // by 7.
    for (int t = 1; t <= 120; ++t)
      for (int c = 1; c <= nser; ++c)
        ASSERT_EQ(pass.regression.at(t, c),
                  plain.at(t, c) - (nser == 1 ? 3.5 : 2.0) * months[t - 1][nser == 1 ? 0 : c])
            << t << " " << c;
  }
}

// The fixed outliers' columns after the calendar columns: an AO, an LS, an IO from the model's
// psi weights and a TC at the last observation with three forecasts, ending 1, 0.7, 0.49, 0.343.
TEST(FixedOutliers, ColumnsAfterTheCalendarColumns) {
  Pass pass = make_pass(24);
  pass.params.IREG = 4;
  // Three forecasts extend the columns to row 27, so the shapes can be followed past the last
  // observation.
  pass.params.NPRED = 3;
  pass.params.DELTATC = 0.3;  // shapes only the outlier scan
  const LoopResult r =
      run_loop(pass, " &REG IUSER=2, NSER=4 /\n 5 AO\n 10 LS\n 20 IO\n 24 TC\n" + kNextSeries);
  ASSERT_EQ(r.outcome, RuleOutcome::Continue);
  // Stands in for a calendar column already built. update_count must follow the direct change, so
  // that the outliers are placed from column 2 on.
  pass.regression.n_trading = 1;  // a calendar column before them
  pass.regression.update_count();
  ASSERT_EQ(place_fixed_outliers(pass), RuleOutcome::Continue);
  const RegressionSet& reg = pass.regression;
  EXPECT_EQ(reg.n_outlier, 4);
  EXPECT_EQ(reg.NREG, 5);
  // Reading the group takes the fixed outliers out of IREG and placing their columns adds them
  // again, so the 4 set at the start is back.
  EXPECT_EQ(pass.params.IREG, 4);
  // Column numbers: the calendar column is 1, and the outliers follow in the order of the input.
  const int ao = 2, ls = 3, io = 4, tc = 5;
  for (int t = 1; t <= 27; ++t) {
    EXPECT_EQ(reg.at(t, ao), t == 5 ? 1.0 : 0.0) << t;
    EXPECT_EQ(reg.at(t, ls), t >= 10 ? 1.0 : 0.0) << t;
    if (t < 20) {
      EXPECT_EQ(reg.at(t, io), 0.0) << t;
    }
    if (t < 24) {
      EXPECT_EQ(reg.at(t, tc), 0.0) << t;
    }
  }
  // The decay is 0.7 per period although DELTATC is 0.3 above, so the fixed TC does not take its
  // shape from that parameter.
  const double decay[] = {1.0, 0.7, 0.49, 0.343};
  for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(reg.at(24 + k, tc), decay[k]) << 24 + k;
  // theta(B) / ((1 - B)(1 - B^12)) with theta(B) = (1 - 0.4 B)(1 - 0.6 B^12): psi(1) = 0.6.
  EXPECT_DOUBLE_EQ(reg.at(20, io), 1.0);
  EXPECT_DOUBLE_EQ(reg.at(21, io), 0.6);
  // Indexed by regression column, not by outlier number: the IO column holds its start position,
  // and the TC column holds 0.
  EXPECT_EQ(reg.io_start[io], 20);
  EXPECT_EQ(reg.io_start[tc], 0);
  EXPECT_EQ(pass.outliers.io_count, 1);
  // The fourth outlier is the TC at observation 24. Counted from January 1990, that is December
  // 1991.
  EXPECT_EQ(pass.outliers.period[4], 12);
  EXPECT_EQ(pass.outliers.year[4], 1991);
}

}  // namespace
}  // namespace virex
