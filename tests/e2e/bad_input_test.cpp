// Damaged input files through the virex binary: each run ends with its exit code and run
// message, never with a crash or a sanitizer report, writes nothing outside the output tree and
// no file named fort.N; in a batch whose series have their own namelists a damaged series costs
// only itself.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_virex.h"

namespace {

using namespace virex::e2e;

std::string data_file(const std::string& name) {
  return read_file(fs::path(VIREX_SOURCE_DIR) / "tests/data/bad_input" / name);
}

std::string example_input() {
  return read_file(fs::path(VIREX_SOURCE_DIR) / "examples/serie");
}

// The files of a run that are neither its input nor below output/ or graph/ (the DUVAK file is
// not asked for by any case here; a plain file "output" is made by the case that blocks the
// output tree), and the files named fort.N anywhere.
std::vector<std::string> stray_files(const Workspace& ws) {
  std::vector<std::string> stray;
  for (const std::string& f : ws.files()) {
    const std::string base = fs::path(f).filename().string();
    const bool in_tree = f.rfind("output/", 0) == 0 || f.rfind("graph/", 0) == 0;
    if (f == "serie" || f == "output" || (in_tree && base.rfind("fort.", 0) != 0)) continue;
    stray.push_back(f);
  }
  return stray;
}

struct Case {
  const char* name;
  std::string input;
  int exit_code;
  std::string message;                  // the run message on stderr ("" for none)
  std::vector<std::string> reports;     // reports that must be written
  std::vector<std::string> no_reports;  // reports that must not be written
  std::string console;                  // a line part the console must show ("" for none)
  std::string report_part = "";         // a line part the first report must show ("" for none)
};

void run_case(const Case& c, const std::function<void(Workspace&)>& prepare = nullptr) {
  SCOPED_TRACE(c.name);
  Workspace ws;
  ws.write("serie", c.input);
  if (prepare) prepare(ws);
  const RunResult r = ws.run();
  ASSERT_TRUE(r.exited) << "killed by signal " << r.signal;
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  if (c.message.empty()) {
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
  } else {
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  if (!c.console.empty()) {
    EXPECT_NE(r.out.find(c.console), std::string::npos) << r.out;
  }
  for (const std::string& f : c.reports) EXPECT_TRUE(ws.exists(f)) << f;
  if (!c.report_part.empty() && !c.reports.empty()) {
    EXPECT_GE(find_line_containing(ws.lines(c.reports.front()), c.report_part), 0) << c.report_part;
  }
  for (const std::string& f : c.no_reports) EXPECT_FALSE(ws.exists(f)) << f;
  EXPECT_EQ(stray_files(ws), std::vector<std::string>{});
}

// The damaged files of tests/data/bad_input: the message each must get and the series that
// must still be modelled. M7 (144 values on a line of 1,296 characters) and M8 (no newline
// after the last line) are read in full: the forecasts start after observation 144. M10 is a
// line of 512 KB holding 131,072 values: read whole (and quickly), the series is too long.
TEST(DamagedInput, Reproducers) {
  const std::string example = example_input();
  const std::string namelist = example.substr(example.find(" $INPUT"));
  std::string long_line = "AIRLINE\n144 1949 1 12\n";
  for (int i = 0; i < 131072; ++i) long_line += "100 ";
  long_line += "\n" + namelist;
  const Case cases[] = {
      {"M1 NPRED=2147483647", data_file("M1_npred_intmax"), 1, "Error in Input parameters.", {},
       {"output/airline.out"}, "NPRED=2147483647 IS NOT BETWEEN"},
      {"M2 NBACK=2147483647", data_file("M2_nback_intmax"), 1, "Error in Input parameters.", {},
       {}, "NBACK=2147483647 IS NOT BETWEEN"},
      {"M3 INTERP=-2147483648", data_file("M3_skip_interp_intmin"), 1,
       "Error in Input parameters.", {}, {}, "INTERP=-2147483648 IS NOT BETWEEN"},
      {"M4 frequency 2147483647", data_file("M4_freq_huge"), 1, "Error in GetSerie", {},
       {"output/airline.out"}, "FREQUENCY OF THE SERIES HEADER, 2147483647, IS NOT BETWEEN 1"},
      {"M5 NUL title", data_file("M5_title_nul"), 0, "", {"output/model1.out"}, {}, ""},
      {"M6 ITER=2, NUL data line", data_file("M6_iter2_nul_dataline"), 0, "",
       {"output/alpha.out", "output/beta.out", "output/gamma.out"}, {}, ""},
      {"M9 ITER=3, namelist missing", data_file("M9_iter3_mid_no_namelist"), 1,
       "Error in Model Specification", {"output/alpha.out", "output/gamma.out"},
       {"output/beta.out"}, "Error in Model Specification: BETA TWO"},
      {"M11 ITER=3, NPRED=2147483647 and damage", data_file("M11_fuzz_hang_npred_intmax"), 1,
       "Error in Input parameters.", {}, {"output/alpha.out"}, "NPRED=2147483647"},
      {"M12 ITER=3, LAM=abc", data_file("M12_iter3_mid_bad_namelist"), 1,
       "Error in Model Specification", {"output/alpha.out", "output/gamma.out"},
       {"output/beta.out"}, "Error in Model Specification: BETA TWO"},
      {"M13 ITER=1, namelist without its end", data_file("M13_iter1_mid_noend"), 1,
       "Error in Model Specification", {"output/model1.out", "output/model3.out"},
       {"output/model2.out"}, "Error in Model Specification"},
      {"M7 144 values on a line of 1,296 characters", data_file("M7_oneline_1296"), 0, "",
       {"output/airline.out"}, {}, "", " ORIGIN:  144 NUMBER:  24"},
      {"M8 no newline after the last line", data_file("M8_no_final_newline"), 0, "",
       {"output/airline.out"}, {}, "", " ORIGIN:  144 NUMBER:  24"},
      {"M10 a line of 512 KB", long_line, 1, "Series LENGTH should not be > 600.", {},
       {"output/airline.out"}, ""},
  };
  for (const Case& c : cases) run_case(c);
}

// The classic ways a file gets damaged.
TEST(DamagedInput, ClassicCases) {
  const std::string example = example_input();
  const std::string series = example.substr(0, example.find(" $INPUT"));
  const std::string namelist = example.substr(example.find(" $INPUT"));
  std::string many_values = "LONG\n1949 1 12\n";
  for (int i = 0; i < 10000; ++i) many_values += std::to_string(100 + i % 50) + "\n";
  many_values += namelist;
  std::string garbage(4096, '\0');
  unsigned seed = 99u;
  for (char& ch : garbage) {
    seed = seed * 1103515245u + 12345u;
    ch = static_cast<char>((seed >> 16) & 0xFF);
  }
  const Case cases[] = {
      {"empty file", "", 1, "Input file serie holds no series.", {}, {}, ""},
      {"binary garbage", garbage, 1, "Error in GetSerie", {}, {}, ""},
      {"header cut short", "AIRLINE\n144 19", 1, "Error in GetSerie", {}, {}, ""},
      {"header cut short, with its newline", "AIRLINE\n144 19\n", 1, "Error in GetSerie", {},
       {}, ""},
      {"values cut short", series.substr(0, series.size() / 2), 1,
       "Error in Model Specification", {}, {}, ""},
      {"namelist cut short", series + " $INPUT LAM=0, NPR", 1, "Error in Model Specification",
       {}, {"output/airline.out"}, ""},
      {"10,000 values", many_values, 1, "Series LENGTH should not be > 600.", {}, {}, ""},
      {"header with a NUL byte", "AIRLINE\n144 1949 1 1" + std::string(1, '\0') + "2\n" +
           series.substr(series.find("\n", series.find("\n") + 1) + 1) + namelist,
       1, "Error in GetSerie", {}, {}, ""},
      {"all values missing", "GONE\n1990 1 12\n" + std::string(48 * 7, ' ') + "\n" +
           [] {
             std::string s;
             for (int i = 0; i < 48; ++i) s += " -99999";
             return s;
           }() + "\n" + namelist,
       1, "Too few observations (Min. 12).", {}, {}, ""},
  };
  for (const Case& c : cases) run_case(c);
}

// An output directory that cannot be made: the reports are discarded with a warning that names
// each, the run itself goes on, nothing is written anywhere else, and the run ends with status 1.
TEST(DamagedInput, OutputDirectoryThatCannotBeMade) {
  const Case c{"output is a file", example_input(), 1,
               "Output file output/summary.txt cannot be opened.", {}, {}, ""};
  run_case(c, [](Workspace& ws) { ws.write("output", "not a directory\n"); });
}

// True when a file holds "nan" or "inf" as a word of its own (any case): a result that is not
// a number.
bool holds_non_number(const std::string& text) {
  std::string word;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      continue;
    }
    if (word == "nan" || word == "inf" || word == "infinity") return true;
    word.clear();
  }
  return false;
}

// The files of the output tree that hold a NaN or an infinity.
std::vector<std::string> files_with_non_numbers(const Workspace& ws) {
  std::vector<std::string> found;
  for (const std::string& f : ws.files())
    if ((f.rfind("output/", 0) == 0 || f.rfind("graph/", 0) == 0) && holds_non_number(ws.read(f)))
      found.push_back(f);
  return found;
}

bool modelled(const Workspace& ws, const std::string& report) {
  return find_line_containing(ws.lines(report), "METHOD OF ESTIMATION:") >= 0;
}

// The real series of tests/data: the 144 monthly airline passenger totals, as lines of values.
std::string airline_values() {
  std::string values;
  for (const std::string& line :
       split_lines(read_file(fs::path(VIREX_SOURCE_DIR) / "tests/data/air_passengers.txt")))
    if (!line.empty() && line[0] != '#') values += line + "\n";
  return values;
}

// The airline values times 1e298: 1.12e300 to 6.22e300.
std::string huge_airline_values() {
  std::string huge;
  for (const std::string& line : split_lines(airline_values())) {
    std::istringstream in(line);
    for (double v = 0; in >> v;) huge += " " + std::to_string(static_cast<int>(v)) + "e298";
    huge += "\n";
  }
  return huge;
}

// A batch of three series with their own namelists (ITER = 3) whose middle one, BADX, is
// damaged: BADX fails alone with its message and the line that names the problem on the
// console, GOODA and GOODB are modelled, the run ends with status 1, and no output file holds a
// NaN or an infinity. One row per way of damage: the reproducers, and the variants of their kind.
TEST(DamagedInput, DamagedSeriesOfABatchFailsAlone) {
  const std::string iter3 = data_file("R8_iter3_inic0_ends_run");
  const std::string with_iter7 = [&] {
    std::string t = iter3;
    t.replace(t.find("IDIF=3, INIC=0"), 14, "ITER=7");
    return t;
  }();
  const std::string r2 = data_file("R2_regressor_file_dev_zero");
  const auto with_file = [&](const std::string& name) {
    std::string t = r2;
    t.replace(t.find("/dev/zero"), 9, name);
    return t;
  };
  const std::string goodb = iter3.substr(iter3.find("GOODB"));
  const std::string reg_without_end =
      iter3.substr(0, iter3.find("BADX")) + "BADX\n144 1949 1 12\n" + airline_values() +
      " $INPUT LAM=0, IMEAN=0, NPRED=12, IREG=1 $END\n &REG IUSER=1, ILONG=144\n" +
      airline_values() + goodb;
  const std::string huge_regressor =
      iter3.substr(0, iter3.find("BADX")) + "BADX\n144 1949 1 12\n" + airline_values() +
      " $INPUT LAM=0, IMEAN=0, NPRED=12, IREG=1 $END\n &REG IUSER=1, ILONG=144 /\n" +
      huge_airline_values() + goodb;
  struct BatchCase {
    const char* name;
    std::string input;
    std::string console;  // the lines BADX gets on the console
    std::function<void(Workspace&)> prepare = nullptr;
  };
  const std::string reg_error = " Error in Regression parameters.: BADX\n REG GROUP 1 (IUSER=-1): ";
  const BatchCase cases[] = {
      {"R2 regressor file /dev/zero", r2, reg_error + "THE FILE /dev/zero IS NOT A REGULAR FILE\n"},
      {"R2 regressor file a directory", with_file("regdir"),
       reg_error + "THE FILE regdir IS NOT A REGULAR FILE\n",
       [](Workspace& ws) { fs::create_directories(ws.work() / "regdir"); }},
      {"R2 regressor file a FIFO", with_file("regfifo"),
       reg_error + "THE FILE regfifo IS NOT A REGULAR FILE\n",
       [](Workspace& ws) { ASSERT_EQ(mkfifo((ws.work() / "regfifo").c_str(), 0644), 0); }},
      {"R2 regressor file of NUL bytes", with_file("nul.dat"),
       reg_error + "THE FILE nul.dat IS NOT A TEXT FILE\n",
       [](Workspace& ws) { ws.write("nul.dat", std::string(4096, '\0')); }},
      {"R4 INPUT group without its end", data_file("R4_iter3_group_without_end"),
       " Error in Model Specification: BADX\n"},
      {"R4 REG group without its end", reg_without_end,
       " Error in Regression parameters.: BADX\n REG GROUP 1: THE NAMELIST IS MISSING OR CANNOT "
       "BE READ\n"},
      {"R5 NZ over 625", data_file("R5_iter3_nz_over_625_silent"),
       " Series LENGTH should not be > 600.: BADX\n THE SERIES HEADER GIVES NZ=626, MORE THAN 625 "
       "OBSERVATIONS\n"},
      {"R6 NZ+NPRED over 689", data_file("R6_iter3_nz_npred_over_689_silent"),
       " Error in Input parameters.: BADX\n SERIES LENGTH PLUS NPRED, 690, IS GREATER THAN 689\n"},
      {"R7 constant regressor with RSA=0", data_file("R7_iter3_constant_regressor_ends_run"),
       " Bad Parameters Specification: BADX\n REG GROUP 1 (IUSER=1): VARIABLE 1 IS ZERO OR "
       "CONSTANT ONCE DIFFERENCED\n"},
      {"R8 INIC=0 with IDIF=3", iter3,
       " Bad Parameters Specification: BADX\n IF IDIF>0, INIC SHOULD BE GREATER THAN ONE\n"},
      {"R9 holiday NSER and ITRAD mismatched", data_file("R9_iter3_holiday_nser_mismatch_ends_run"),
       " Bad Parameters Specification: BADX\n REG GROUP 1 (IUSER=-3): NSER=1 DOES NOT MATCH "
       "ITRAD=6\n"},
      {"ITER out of range", with_iter7,
       " Bad Parameters Specification: BADX\n ITER=7 IS NOT 0, 1, 2 OR 3\n"},
      {"R10 values near 1e300 in levels", data_file("R10_huge_values_nan_report"),
       " Values too large to be modelled (overflow).: BADX\n THE VALUE 1.120E+300 OF THE SERIES "
       "IS NOT BELOW 1.0E+70 IN ABSOLUTE VALUE\n"},
      {"R10 a regression variable near 1e300", huge_regressor,
       " Values too large to be modelled (overflow).: BADX\n THE VALUE 1.120E+300 OF REGRESSION "
       "VARIABLE 1 IS NOT BELOW 1.0E+70 IN ABSOLUTE VALUE\n"},
      {"R13 garbage between two series", data_file("R13_iter3_garbage_between_series"),
       " Error in GetSerie: ?????????\n"},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.write("serie", c.input);
    if (c.prepare) c.prepare(ws);
    const RunResult r = ws.run({}, 30);
    EXPECT_TRUE(r.exited) << "killed by signal " << r.signal;  // 14: SIGALRM, a hang
    if (!r.exited) continue;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find(c.console), std::string::npos) << r.out;
    EXPECT_TRUE(modelled(ws, "output/gooda.out"));
    EXPECT_TRUE(modelled(ws, "output/goodb.out"));
    if (ws.exists("output/badx.out")) {
      EXPECT_FALSE(modelled(ws, "output/badx.out"));
    }
    EXPECT_EQ(files_with_non_numbers(ws), std::vector<std::string>{});
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  }
}

// Parameters that the rules cannot repair fail a single model of an ITER=1 run alone too; with
// ITER=0 and ITER=2 (one namelist for the run) they still end the run.
TEST(DamagedInput, BadParametersEndOnlyRunsWithoutOwnNamelists) {
  const std::string series = "AIR\n144 1949 1 12\n" + airline_values();
  const std::string bad = "LAM=0, IMEAN=0, IDIF=3, INIC=0";
  {
    Workspace ws;
    ws.write("serie", series + " $INPUT ITER=1, LAM=0, IMEAN=0 $END\n $INPUT " + bad +
                          " $END\n $INPUT LAM=0, IMEAN=0, NPRED=12 $END\n");
    const RunResult r = ws.run({}, 30);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find(" Bad Parameters Specification: AIR\n IF IDIF>0, INIC SHOULD BE GREATER "
                         "THAN ONE\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(modelled(ws, "output/model1.out"));
    EXPECT_FALSE(modelled(ws, "output/model2.out"));
    EXPECT_TRUE(modelled(ws, "output/model3.out"));
  }
  {
    Workspace ws;
    ws.write("serie", series + " $INPUT ITER=2, " + bad + " $END\n" +
                          "NEXT\n144 1949 1 12\n" + airline_values());
    const RunResult r = ws.run({}, 30);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Bad Parameters Specification"), std::string::npos) << r.err;
    EXPECT_FALSE(ws.exists("output/next.out"));
  }
  {
    Workspace ws;
    ws.write("serie", series + " $INPUT " + bad + " $END\n");
    const RunResult r = ws.run({}, 30);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Bad Parameters Specification"), std::string::npos) << r.err;
  }
}

// Output files that cannot be opened or written: each is named on stderr when it fails, the run
// goes on with its series, ends with status 1 and the name in its message, and nothing goes to
// a file fort.N. The DUVAK file named after a directory, or on a full disk; the report tree
// under a plain file "output" is the case OutputDirectoryThatCannotBeMade.
TEST(DamagedInput, OutputFilesThatCannotBeWritten) {
  const std::string duvak_series = data_file("R3_duvak_series");
  struct OutputCase {
    const char* name;
    std::vector<std::string> args;
    std::string warning;
    std::string message;
  };
  const OutputCase cases[] = {
      {"R3 DUVAK file is a directory", {"-i", "serie", "-k", "output"},
       "WARNING: cannot open output; its output is discarded", "Output file output cannot be opened."},
      {"R11 DUVAK file on a full disk", {"-i", "serie", "-k", "/dev/full"},
       "WARNING: cannot write /dev/full; its output is incomplete",
       "Output file /dev/full cannot be written."},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.write("serie", duvak_series);
    fs::create_directories(ws.work() / "output");
    const RunResult r = ws.run(c.args, 30);
    ASSERT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(modelled(ws, "output/duv.out"));
    EXPECT_EQ(stray_files(ws), std::vector<std::string>{});
  }
}

// An input file with no series in it says so and ends with status 1.
TEST(DamagedInput, InputWithoutSeries) {
  const Case cases[] = {
      {"only a title", "AIRLINE\n", 1, "Input file serie holds no series.", {}, {}, ""},
      {"only blank lines", "\n  \n\n", 1, "Input file serie holds no series.", {}, {}, ""},
      {"R12 lines that end in CR only", data_file("R12_cr_only_line_ends"), 1,
       "Input file serie holds no series.", {}, {}, ""},
  };
  for (const Case& c : cases) run_case(c);
}

// A batch of 1,000 series with their own namelists, built from the airline series of
// tests/data, 100 of them damaged in ten ways a batch meets: every good series is modelled
// with its forecasts, every damaged one gets its message with its title on the console, and
// the run ends with status 1.
TEST(DamagedInput, OneBadSeriesNeverCostsAnother) {
  const std::string header = "144 1949 1 12\n";
  const std::string values = airline_values();
  const std::string namelist = " $INPUT ITER=3, LAM=0, IMEAN=0, NPRED=12 $END\n";
  const std::string huge_values = huge_airline_values();
  std::string constant;
  for (int k = 1; k <= 156; ++k) constant += k % 12 == 0 ? " 1\n" : " 1";
  // Binary bytes over several lines; none of them opens a group or marks the end of the data.
  std::string garbage(1500, '\0');
  unsigned seed = 4242u;
  for (char& ch : garbage) {
    seed = seed * 1103515245u + 12345u;
    ch = static_cast<char>((seed >> 16) & 0xFF);
    if (ch == '&' || ch == '$' || ch == '*') ch = '#';
  }
  std::string input;
  std::vector<std::string> good, damaged_messages;
  for (int i = 1; i <= 1000; ++i) {
    char title[16];
    std::snprintf(title, sizeof title, "S%04d", i);
    const std::string t = std::string(title) + " SERIES\n";
    const auto damaged = [&](const std::string& text, const std::string& message) {
      input += text;
      damaged_messages.push_back(message + ": " + title + " SERIES\n");
    };
    switch (i % 10 == 5 ? (i / 10) % 10 : -1) {
      case 0:  // a header that cannot be read
        damaged(t + "144 1949 x 12\n" + values + namelist, "Error in GetSerie");
        break;
      case 1:  // a namelist that cannot be read
        damaged(t + header + values + " $INPUT LAM=abc $END\n", "Error in Model Specification");
        break;
      case 2:  // no namelist at all
        damaged(t + header + values, "Error in Model Specification");
        break;
      case 3:  // a huge number of forecasts
        damaged(t + header + values + " $INPUT NPRED=2147483647 $END\n",
                "Error in Input parameters.");
        break;
      case 4:  // NUL bytes in the header
        damaged(t + "144 1949 1 1" + std::string(2, '\0') + "\n" + values + namelist,
                "Error in GetSerie");
        break;
      case 5:  // an INPUT group without its end
        damaged(t + header + values + " $INPUT LAM=0, IMEAN=0, NPRED=12\n",
                "Error in Model Specification");
        break;
      case 6:  // a constant regressor with RSA=0
        damaged(t + header + values +
                    " $INPUT ITER=3, LAM=0, IMEAN=0, NPRED=12, IREG=1 $END\n"
                    " &REG IUSER=1, ILONG=156 /\n" + constant,
                "Bad Parameters Specification");
        break;
      case 7:  // a block of binary bytes in place of the header and the values
        damaged(t + garbage + "\n", "Error in GetSerie");
        break;
      case 8:  // a header announcing more than 625 observations
        damaged(t + "626 1949 1 12\n" + values + namelist, "Series LENGTH should not be > 600.");
        break;
      case 9:  // values near 1e300 modelled in levels
        damaged(t + header + huge_values + " $INPUT ITER=3, LAM=1, NPRED=12 $END\n",
                "Values too large to be modelled (overflow).");
        break;
      default:
        input += t + header + values + namelist;
        good.push_back(title);
    }
  }
  ASSERT_EQ(good.size(), 900u);
  Workspace ws;
  ws.write("serie", input);
  const RunResult r = ws.run({}, 300);
  ASSERT_TRUE(r.exited) << "killed by signal " << r.signal;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Error in GetSerie"), std::string::npos) << r.err;
  int modelled_count = 0;
  for (const std::string& title : good) {
    std::string name = title;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::vector<std::string> lines = ws.lines("output/" + name + ".out");
    if (find_line_containing(lines, "ORIGIN:") >= 0 &&
        find_line_containing(lines, " MA1  1") >= 0)
      ++modelled_count;
    else
      ADD_FAILURE() << title << " has no estimates or forecasts";
  }
  EXPECT_EQ(modelled_count, 900);
  ASSERT_EQ(damaged_messages.size(), 100u);
  for (const std::string& m : damaged_messages) EXPECT_NE(r.out.find(" " + m), std::string::npos) << m;
  EXPECT_EQ(files_with_non_numbers(ws), std::vector<std::string>{});
  EXPECT_EQ(stray_files(ws), std::vector<std::string>{});
}

}  // namespace
