// Output tree: composed paths of the file table, the short names and report files derived from
// the series title or number, the report streams of the output modes, the graph switches and
// the graph file headers. The tests that open files run in a fresh empty directory.
#include "series/output_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "io/fio.h"

namespace fs = std::filesystem;

namespace {

using namespace virex;

// A file that can't be opened gives an empty string, the same as an empty file, so tests that must
// tell the two apart also check files() or fs::exists.
std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Pads with blanks to the fixed width kTitleLen, and would cut a longer text to that width. The
// callee receives and rewrites the title at this width, so comparisons need the same padding.
std::string title80(const std::string& text) {
  std::string t = text;
  t.resize(kTitleLen, ' ');
  return t;
}

// Only trailing blanks go; leading and inner ones stay. An all-blank string has no last non-blank
// position and yields an empty string.
std::string trimmed(const std::string& s) {
  const auto end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// Passes in a full-width blank buffer and checks that its length is still kNameLen afterwards,
// since trimming would hide a change in width. The checks are EXPECT rather than ASSERT because
// gtest's fatal assertions need a void function.
std::string composed(const OutputFileTable& table, int number) {
  std::string path(kNameLen, ' ');
  EXPECT_TRUE(build_output_name(table, number, path)) << number;
  EXPECT_EQ(path.size(), static_cast<std::size_t>(kNameLen));
  return trimmed(path);
}

// Every stream the per-series opener may leave open.
constexpr int kUnits[] = {3, 7, 8, 9, 10, 17, 27, 44};

// The code under test opens relative paths such as output/ipi.out, so each test moves the process
// into a directory named after itself. The working directory and the fio units are process-wide,
// which is why TearDown has to restore both.
class OutputTree : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("virex_out_") + info->name());
    // Clears what an aborted earlier run may have left; the tests compare complete file lists, so
    // one stale file would fail them.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    // A unit left open would carry its file over into the next test.
    for (int unit : kUnits) fio::close(unit);
    // Step out of the directory before deleting it, so the process is not left with a working
    // directory that no longer exists.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // Files below the working directory, as relative paths.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir_).generic_string());
    }
    // Directory iteration order is unspecified, so the list is sorted to compare equal to the
    // alphabetical lists in the tests.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path old_;
  fs::path dir_;
};

// Four names feed the composed paths: the title (entries 3, 15, 34, 35), the short name (13), the
// report name (10) and the shared report name (11, 12). Slashes and backslashes in the title and
// the shared name become underscores, so IPI/TOTAL\2005 gives IPI_TOTAL_2005 and adds no directory
// level.
TEST(OutputFileTable, ComposesEveryKindOfEntry) {
  OutputFileTable table;
  table.title = title80("IPI/TOTAL\\2005");
  table.SeriesShortName = "IPI     ";
  table.ReportFileName = "MODEL7.OUT          ";
  set_shared_report_name(table, "RUN/ALL");
  const struct {
    int number;
    const char* path;
  } cases[] = {
      {1, "output/VFIT.M"},
      {2, "output/TABLE-V.OUT"},
      {3, "output/IPI_TOTAL_2005.OUT"},
      {6, "graph/SERIES/RESIDV.T"},
      {9, "graph/SERIES/GRAPH.LST"},
      {11, "output/RUN_ALL.OUT"},
      {12, "output/RUN_ALL.CMP"},
      {13, "output/IPI.OUT"},
      {14, "output/LIST.OUT"},
      {15, "graph/FORECAST/IPI_TOTAL_2005.FTX"},
      {24, "graph/REGOUTSE/TRADSUM.T"},
      {34, "graph/SERIES/IPI_TOTAL_2005.SER"},
      {35, "graph/SERIES/IPI_TOTAL_2005.LIN"},
      {36, "graph/ACF/DAUTOV.T2"},
      {42, "output/summary.txt"},
      {44, "output/SUMODELS.OUT"},
      {47, "graph/HIST/OUTLEN.H1"},
      {53, "graph/HIST/LINRES.H"},
  };
  for (const auto& c : cases) EXPECT_EQ(composed(table, c.number), c.path) << c.number;

  // Entry 10 carries the whole 20-character report name, trailing blanks included.
  std::string path(kNameLen, ' ');
  ASSERT_TRUE(build_output_name(table, 10, path));
  // 27 is the 7 characters of "output/" plus the 20 of the report name, here 10 letters and 10
  // blanks.
  EXPECT_EQ(path.substr(0, 27), "output/MODEL7.OUT          ");

  // Numbers without an entry lie both outside the table (0, -1, 54) and in gaps within it (8, 17,
  // 21, 23). For these the builder returns false without touching the caller's string, and the
  // stream number is 0.
  for (int number : {0, 8, 17, 21, 23, 54, -1}) {
    std::string untouched = "unchanged";
    EXPECT_FALSE(build_output_name(table, number, untouched)) << number;
    EXPECT_EQ(untouched, "unchanged");
    EXPECT_EQ(output_file_stream(number), 0);
  }
  // The stream an entry is opened on is a value of its own and not the entry number.
  EXPECT_EQ(output_file_stream(5), 14);
  EXPECT_EQ(output_file_stream(15), 39);
  EXPECT_EQ(output_file_stream(44), 66);
}

// The directory counts towards the limit: 7 characters of "output/" leave 173 of the 200 letters,
// and the .OUT ending is cut off as well. The path starts empty here, so callers need not size it
// first.
TEST(OutputFileTable, LongNamesAreCutAt180Characters) {
  OutputFileTable table;
  set_shared_report_name(table, std::string(200, 'A'));
  std::string path;
  ASSERT_TRUE(build_output_name(table, 11, path));
  EXPECT_EQ(path, "output/" + std::string(173, 'A'));
}

// The bytes of Ä must pass through unchanged, while the ASCII capitals on either side of it are
// lowered. The two trailing blanks also survive, so the string keeps its length.
TEST(OutputFileTable, LowerCasesOnlyAsciiCapitalsBeforeTrailingBlanks) {
  std::string path = "Output/VDETERM.M-Ä_Z  ";
  lower_case_path(path);
  EXPECT_EQ(path, "output/vdeterm.m-Ä_z  ");
}

// Single-series graphs are on when the switch is 0 and off when it is 1. Per-series graphs need a
// batch mode from 1 to 3 and no shared report, so mode 2 is on by itself but off with
// single_report 1.
TEST(GraphSwitches, FollowPgAndTheBatchMode) {
  EXPECT_TRUE(single_series_graphs_on(0));
  EXPECT_FALSE(single_series_graphs_on(1));
  const struct {
    int iter, single_report;
    bool on;
  } cases[] = {{0, 0, false}, {1, 0, true}, {2, 0, true}, {3, 0, true},
               {4, 0, false}, {2, 1, false}, {-1, 0, false}};
  // The failure message prints the two values with nothing between them, so "21" means iter 2 and
  // single_report 1.
  for (const auto& c : cases)
    EXPECT_EQ(per_series_graphs_on(c.iter, c.single_report), c.on) << c.iter << c.single_report;
}

// Leading blanks are skipped and the name ends at the next blank, so "  ABC/DEF 1990" gives the 7
// characters ABC_DEF. The table keeps the name in capitals and padded; only the path that is
// opened is lower case.
TEST_F(OutputTree, TitleWordBecomesTheReportInAnEmptyDirectory) {
  OutputFileTable table;
  std::string title = title80("  ABC/DEF 1990");
  int pg = 0;
  SeriesFileOptions opt;
  EXPECT_FALSE(make_series_file_names(table, opt, title, pg));
  EXPECT_EQ(table.SeriesShortName, "ABC_DEF ");
  EXPECT_EQ(table.ReportFileName, "ABC_DEF.OUT         ");
  EXPECT_EQ(table.name_length, 7);
  EXPECT_EQ(title, title80("  ABC/DEF 1990"));  // kept in a single-series run
  EXPECT_EQ(pg, 0);
  EXPECT_EQ(fio::write(7, "(A)", "REPORT LINE"), 0);
  fio::close(7);
  EXPECT_EQ(files(), std::vector<std::string>{"output/abc_def.out"});
  EXPECT_EQ(slurp("output/abc_def.out"), "REPORT LINE\n");
}

// Mode 1 names the series after its number, while the other modes shown take the first title word,
// cut to 8 characters with punctuation turned into underscores. In modes 2 and 3 the title itself
// shrinks to that word but keeps its punctuation: "Exports*EU:total" becomes "Exports*" beside the
// short name "Exports_". A blank title falls back to the series number and stays blank.
TEST_F(OutputTree, ShortNamesAndReportFiles) {
  const struct {
    int iter;
    const char* title;
    int number;
    const char* short_name;
    const char* report;
    const char* new_title;  // title after the call
  } cases[] = {
      {1, "SALES 1990", 7, "MODEL7  ", "output/model7.out", "MODEL7"},
      {1, "SALES 1990", 12, "MODEL12 ", "output/model12.out", "MODEL12"},
      {0, "ABCDEFGHIJKL REST", 1, "ABCDEFGH", "output/abcdefgh.out", "ABCDEFGHIJKL REST"},
      {3, "Exports*EU:total", 2, "Exports_", "output/exports_.out", "Exports*"},
      {2, "X\"<a>[b]+;,?=", 3, "X__a__b_", "output/x__a__b_.out", "X\"<a>[b]"},
      {0, "", 4, "MODEL4  ", "output/model4.out", ""},
  };
  for (const auto& c : cases) {
    OutputFileTable table;
    // A fresh copy for each case, because the call overwrites the title in batch modes.
    std::string title = title80(c.title);
    int pg = 0;
    const SeriesFileOptions opt{.ITER = c.iter, .series_number = c.number};
    make_series_file_names(table, opt, title, pg);
    EXPECT_EQ(table.SeriesShortName, c.short_name) << c.title;
    EXPECT_EQ(title, title80(c.new_title)) << c.title;
    EXPECT_EQ(trimmed(table.title), c.new_title) << c.title;
    // Batch modes raise pg from 0 to 1, which turns the single-series graphs off; mode 0 leaves it
    // alone.
    EXPECT_EQ(pg, c.iter == 0 ? 0 : 1) << c.title;
    fio::close(7);
    EXPECT_TRUE(fs::exists(c.report)) << c.report;
  }
}

TEST_F(OutputTree, BatchRunsOpenTheGraphListsAndTheDecompositionFile) {
  OutputFileTable table;
  std::string title = title80("IPI 2005");
  int pg = 0;
  const SeriesFileOptions opt{.ITER = 2, .DUVAK = 1, .duvak_file = "Duvak.ITR"};
  make_series_file_names(table, opt, title, pg);
  EXPECT_EQ(pg, 1);
  EXPECT_EQ(fio::write(17, "(A)", "IPI.SER"), 0);
  EXPECT_EQ(fio::write(10, "(A)", "IPI"), 0);
  // The next series keeps appending to the list and decomposition files.
  title = title80("CPI 2005");
  // Units 17 and 10 are deliberately still open from the first call. The title had to be set again
  // because that call cut it to "IPI".
  make_series_file_names(table, opt, title, pg);
  EXPECT_EQ(fio::write(17, "(A)", "CPI.SER"), 0);
  EXPECT_EQ(fio::write(10, "(A)", "CPI"), 0);
  for (int unit : kUnits) fio::close(unit);
  // graph/forecast/graph.lst is expected although no line is written to it: opening alone creates
  // the file. Each series has its own report, but the lists are shared.
  EXPECT_EQ(files(), (std::vector<std::string>{"duvak.itr", "graph/forecast/graph.lst",
                                               "graph/series/graph.lst", "output/cpi.out",
                                               "output/ipi.out"}));
  EXPECT_EQ(slurp("graph/series/graph.lst"), "IPI.SER\nCPI.SER\n");
  EXPECT_EQ(slurp("duvak.itr"), "IPI\nCPI\n");
}

// In this mode the units still open and accept writes, so callers need no special case, yet
// nothing reaches the disk and even the output directory is not created. Unit 44 is checked only
// with a shared report.
TEST_F(OutputTree, OutputModeThreeKeepsNoReport) {
  for (int single : {0, 1}) {
    OutputFileTable table;
    std::string title = title80("IPI 2005");
    int pg = 1;
    const SeriesFileOptions opt{.single_report = single, .OUT = 3, .output_mode = 3};
    make_series_file_names(table, opt, title, pg);
    EXPECT_TRUE(fio::is_open(7));
    EXPECT_EQ(fio::write(7, "(A)", "DISCARDED"), 0);
    if (single == 1) {
      EXPECT_EQ(fio::write(44, "(A)", "DISCARDED"), 0);
    }
    // Closed within the loop so that the second pass can't succeed merely on units left open by
    // the first.
    fio::close(7);
    fio::close(44);
  }
  EXPECT_TRUE(files().empty());
  EXPECT_FALSE(fs::exists("output"));
}

// With mode 2 the report path belongs to unit 3, and unit 7 stays writable but its lines are
// dropped. That is why "FULL REPORT" must be missing from the file.
TEST_F(OutputTree, ShortReportGoesToStreamThree) {
  OutputFileTable table;
  std::string title = title80("IPI 2005");
  int pg = 0;
  const SeriesFileOptions opt{.OUT = 2, .output_mode = 2};
  make_series_file_names(table, opt, title, pg);
  EXPECT_EQ(fio::write(7, "(A)", "FULL REPORT"), 0);
  EXPECT_EQ(fio::write(3, "(A)", "IPI (0,1,1)(0,1,1)"), 0);
  fio::close(3);
  fio::close(7);
  EXPECT_EQ(files(), std::vector<std::string>{"output/ipi.out"});
  EXPECT_EQ(slurp("output/ipi.out"), "IPI (0,1,1)(0,1,1)\n");
}

TEST_F(OutputTree, SharedReportIsOpenedOnce) {
  OutputFileTable table;
  set_shared_report_name(table, "ALLSERIES");
  const SeriesFileOptions opt{.ITER = 3, .single_report = 1};
  int pg = 0;
  std::string title = title80("IPI 2005");
  EXPECT_FALSE(make_series_file_names(table, opt, title, pg));
  fio::write(7, "(A)", "FIRST");
  fio::write(44, "(A)", "IPI");
  title = title80("CPI 2005");
  // The return value tells whether the shared report was already open: false for the first series,
  // true here. Unit 7 must stay open between the calls; "FIRST" surviving in the file shows that
  // the second call did not start it over.
  EXPECT_TRUE(make_series_file_names(table, opt, title, pg));
  fio::write(7, "(A)", "SECOND");
  fio::close(7);
  fio::close(44);
  // A shared report never opens the graph list files.
  EXPECT_EQ(files(), (std::vector<std::string>{"output/allseries.cmp", "output/allseries.out"}));
  EXPECT_EQ(slurp("output/allseries.out"), "FIRST\nSECOND\n");
  EXPECT_EQ(slurp("output/allseries.cmp"), "IPI\n");
}

TEST_F(OutputTree, SingleSeriesRunWithoutGraphsWritesNothingUnderGraph) {
  OutputFileTable table;
  std::string title = title80("IPI 2005");
  int pg = 1;
  make_series_file_names(table, SeriesFileOptions{}, title, pg);
  fio::close(7);
  EXPECT_FALSE(single_series_graphs_on(pg));
  EXPECT_FALSE(per_series_graphs_on(0, 0));
  EXPECT_FALSE(fs::exists("graph"));
}

// Both entries open on unit 8, so the first has to be closed before the second. The subdirectory
// is created on opening, and a number without an entry returns kNotOpen and leaves the unit
// closed.
TEST_F(OutputTree, GraphFilesGetTheirSubdirectory) {
  OutputFileTable table;
  EXPECT_EQ(open_output_file(table, output_file::kResiduals), 0);
  EXPECT_EQ(fio::write(8, "(A)", "X"), 0);
  fio::close(8);
  EXPECT_EQ(open_output_file(table, output_file::kQHistogram), 0);
  fio::close(8);
  EXPECT_EQ(open_output_file(table, 8), fio::kNotOpen);
  EXPECT_FALSE(fio::is_open(8));
  EXPECT_EQ(files(), (std::vector<std::string>{"graph/hist/qvalue.h", "graph/series/residv.t"}));
}

TEST_F(OutputTree, UnopenableReportWarnsOnceAndDiscardsItsLines) {
  // A plain file named output makes it impossible to create the directory of that name. The
  // temporary stream closes at the end of the statement, so the file is complete before the call.
  std::ofstream("output") << "a plain file where the directory should be\n";
  OutputFileTable table;
  std::string title = title80("IPI 2005");
  int pg = 0;
  ::testing::internal::CaptureStderr();
  make_series_file_names(table, SeriesFileOptions{}, title, pg);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("output/ipi.out"), std::string::npos) << err;
  // One newline means one warning line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // The write still reports success, so a run goes on without its report.
  EXPECT_EQ(fio::write(7, "(A)", "LOST"), 0);
  fio::close(7);
  EXPECT_EQ(files(), std::vector<std::string>{"output"});
  // Fortran runtimes commonly write to fort.N when a unit has no file; the lost report must not
  // turn up there.
  EXPECT_FALSE(fs::exists("fort.7"));
}

// Unlike table entries, the decomposition path gets no parent directory, so opening it fails with
// a warning that shows the lower-cased path. Unit 10 then discards its lines, while the report is
// still created.
TEST_F(OutputTree, DecompositionFileGetsNoDirectoryOfItsOwn) {
  OutputFileTable table;
  std::string title = title80("IPI 2005");
  int pg = 0;
  ::testing::internal::CaptureStderr();
  make_series_file_names(table, {.DUVAK = 1, .duvak_file = "NoDir/Duvak.itr"}, title, pg);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("nodir/duvak.itr"), std::string::npos) << err;
  EXPECT_EQ(fio::write(10, "(A)", "LOST"), 0);
  for (int unit : kUnits) fio::close(unit);
  EXPECT_EQ(files(), std::vector<std::string>{"output/ipi.out"});
}

// Writes straight to one file in the temporary directory, with the process id in its name so that
// parallel runs don't collide.
class GraphHeader : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fio::open(7, path_.string()), 0); }
  // Closes the unit before reading so that buffered lines are in the file, then deletes it. It can
  // therefore be called only once per test, after the last write.
  std::string text() {
    fio::close(7);
    const std::string s = slurp(path_);
    fs::remove(path_);
    return s;
  }
  fs::path path_ = fs::temp_directory_path() / ("virex_graph_header_" + std::to_string(::getpid()) + ".txt");
};

TEST_F(GraphHeader, SeriesLayout) {
  write_series_graph_header(7, 120, 1, 0.0, "IPI 2005", "ORIGINAL SERIES", 12);
  // A data line written after the header shows that the unit is left open and positioned right
  // below it. F18.8 puts the 10 characters of 1.50000000 behind 8 blanks.
  fio::write(7, "(F18.8)", 1.5);
  EXPECT_EQ(text(), " 120\n 1\n        .000    \n" + title80("IPI 2005") +
                        "\nORIGINAL SERIES\n 12\n        1.50000000\n");
}

// The first count is 4 columns wide and the other numbers 3, so 118 fills its field without a
// leading blank.
TEST_F(GraphHeader, CorrelogramLayout) {
  write_correlogram_graph_header(7, 24, 118, 1, "IPI 2005", "ACF OF RESIDUALS", 12);
  EXPECT_EQ(text(), "  24\n118\n  1\n" + title80("IPI 2005") + "\nACF OF RESIDUALS\n 12\n");
}

TEST_F(GraphHeader, ResidualLayout) {
  write_residual_graph_header(7, 106, 0, 1.96, "IPI 2005", "RESIDUALS", 4);
  // The optional format applies only to the real value: F12.7 prints 0.5 as .5000000 in 12
  // columns, where the default gives 1.96 as .196000000E+01 in 18. The trailing blank in "FULL
  // RESIDUALS " must be kept, whereas the series title is padded to full width.
  write_residual_graph_header(7, 106, 0, 0.5, "IPI 2005", "FULL RESIDUALS ", 4, "F12.7");
  const std::string t = title80("IPI 2005");
  EXPECT_EQ(text(), " 106\n   0\n    .196000000E+01\n" + t + "\nRESIDUALS\n  4\n" +
                        " 106\n   0\n    .5000000\n" + t + "\nFULL RESIDUALS \n  4\n");
}

}  // namespace
