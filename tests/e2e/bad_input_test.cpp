// Damaged input files through the virex binary: each run ends with its exit code and run
// message, never with a crash or a sanitizer report, writes nothing outside the output tree and
// no file named fort.N; in a batch whose series have their own namelists a damaged series costs
// only itself.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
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
      {"empty file", "", 0, "", {}, {}, ""},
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

// An output directory that cannot be made: the reports are discarded with a warning, the run
// itself goes on and nothing is written anywhere else.
TEST(DamagedInput, OutputDirectoryThatCannotBeMade) {
  const Case c{"output is a file", example_input(), 0, "", {}, {}, ""};
  run_case(c, [](Workspace& ws) { ws.write("output", "not a directory\n"); });
}

// A batch of 1,000 series with their own namelists, 100 of them damaged in the ways a batch
// meets: every good series is modelled with its forecasts, every damaged one gets its message
// on the console, and the run ends with status 1.
TEST(DamagedInput, OneBadSeriesNeverCostsAnother) {
  const std::string example = example_input();
  const std::size_t header_end = example.find('\n', example.find('\n') + 1) + 1;
  const std::string header = example.substr(example.find('\n') + 1,
                                            header_end - example.find('\n') - 1);
  const std::string values = example.substr(header_end, example.find(" $INPUT") - header_end);
  const std::string namelist = " $INPUT ITER=3, LAM=0, IMEAN=0, NPRED=12 $END\n";
  std::string input;
  std::vector<std::string> good, damaged_messages;
  for (int i = 1; i <= 1000; ++i) {
    char title[16];
    std::snprintf(title, sizeof title, "S%04d", i);
    const std::string t = std::string(title) + " SERIES\n";
    switch (i % 10 == 5 ? (i / 10) % 6 : -1) {
      case 0:  // a header that cannot be read
        input += t + "144 1949 x 12\n" + values + namelist;
        damaged_messages.push_back(std::string("Error in GetSerie: ") + title);
        break;
      case 1:  // a namelist that cannot be read
        input += t + header + values + " $INPUT LAM=abc $END\n";
        damaged_messages.push_back(std::string("Error in Model Specification: ") + title);
        break;
      case 2:  // no namelist at all
        input += t + header + values;
        damaged_messages.push_back(std::string("Error in Model Specification: ") + title);
        break;
      case 3:  // a huge number of forecasts
        input += t + header + values + " $INPUT NPRED=2147483647 $END\n";
        damaged_messages.push_back(std::string("Error in Input parameters.: ") + title);
        break;
      case 4:  // NUL bytes in the header
        input += t + "144 1949 1 1" + std::string(2, '\0') + "\n" + values + namelist;
        damaged_messages.push_back(std::string("Error in GetSerie: ") + title);
        break;
      case 5: {  // every value missing
        std::string missing;
        for (int k = 0; k < 144; ++k) missing += k % 12 == 11 ? " -99999\n" : " -99999";
        input += t + header + missing + namelist;
        damaged_messages.push_back(title);
        break;
      }
      default:
        input += t + header + values + namelist;
        good.push_back(title);
    }
  }
  ASSERT_EQ(good.size(), 900u);
  Workspace ws;
  ws.write("serie", input);
  const RunResult r = ws.run();
  ASSERT_TRUE(r.exited) << "killed by signal " << r.signal;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Error in GetSerie"), std::string::npos) << r.err;
  int modelled = 0;
  for (const std::string& title : good) {
    std::string name = title;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::vector<std::string> lines = ws.lines("output/" + name + ".out");
    if (find_line_containing(lines, "ORIGIN:") >= 0 &&
        find_line_containing(lines, " MA1  1") >= 0)
      ++modelled;
    else
      ADD_FAILURE() << title << " has no estimates or forecasts";
  }
  EXPECT_EQ(modelled, 900);
  for (const std::string& m : damaged_messages) EXPECT_NE(r.out.find(m), std::string::npos) << m;
  EXPECT_EQ(stray_files(ws), std::vector<std::string>{});
}

}  // namespace
