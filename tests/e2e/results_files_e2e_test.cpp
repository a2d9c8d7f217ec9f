// virex --results DIR: the results files read back as a user reads them (Python's json and csv
// modules, tests/e2e/results_check.py) agree with every number the report and the batch
// matrices print, to the digits printed; the CSV tables hold the values of results.jsonl; every
// record validates against schema/series_result.schema.json; skipped and failed series keep
// their rows; the option changes no file of the system.
#include <cstdio>
#include <map>
#include <sstream>

#include "e2e/run_virex.h"

namespace virex::e2e {
namespace {

const std::string kSource = VIREX_SOURCE_DIR;

// tests/compare_builds.sh runs the cases with the binary of another revision, which may not
// know the option: the results are checked with the binary of this tree only (the script
// compares the files of the system with and without the option itself).
bool other_binary() {
  const char* other = std::getenv("VIREX_E2E_BINARY");
  return other != nullptr && *other != '\0';
}

struct Check {
  int status = -1;
  std::string out;
};

// Runs results_check.py with `args` and returns its exit status and output.
Check results_check(const std::string& args) {
  Check c;
  const std::string command =
      "python3 '" + kSource + "/tests/e2e/results_check.py' " + args + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return c;
  char buf[4096];
  std::size_t got = 0;
  while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) c.out.append(buf, got);
  const int status = pclose(pipe);
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return c;
}

// The count of the first line "<word> N" of a check's output.
int count_of(const Check& c, const std::string& word) {
  std::istringstream in(c.out);
  std::string w;
  int n = -1;
  in >> w >> n;
  return w == word ? n : -1;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The three checks of a run with --results res: the report, the CSV tables and the schema.
// Returns the number of report values compared.
int check_all(const Workspace& ws) {
  const fs::path res = ws.work() / "res";
  const Check report = results_check("report " + quoted(ws.work()) + " " + quoted(res));
  EXPECT_EQ(report.status, 0) << report.out;
  const Check tables = results_check("csv " + quoted(res));
  EXPECT_EQ(tables.status, 0) << tables.out;
  EXPECT_GT(count_of(tables, "rows"), 0) << tables.out;
  const Check schema = results_check("schema " + quoted(res) + " '" + kSource +
                                     "/schema/series_result.schema.json'");
  EXPECT_EQ(schema.status, 0) << schema.out;
  EXPECT_GT(count_of(schema, "valid"), 0) << schema.out;
  return count_of(report, "compared");
}

std::string cell(const Workspace& ws, const std::string& file, int index,
                 const std::string& column) {
  const Check c = results_check("field " + quoted(ws.work() / "res") + " " + file + " " +
                                std::to_string(index) + " " + column);
  EXPECT_EQ(c.status, 0) << c.out;
  return c.out.empty() ? c.out : c.out.substr(0, c.out.size() - 1);
}

// The files of a workspace apart from the results directory, with their contents (the
// elapsed-time line of the reports left out: it is a measurement).
std::map<std::string, std::string> system_files(const Workspace& ws) {
  std::map<std::string, std::string> files;
  for (const std::string& f : ws.files()) {
    if (f.rfind("res/", 0) == 0) continue;
    std::string text;
    for (const std::string& line : split_lines(ws.read(f)))
      if (line.find("ELAPSED TIME IS") == std::string::npos) text += line + "\n";
    files[f] = text;
  }
  return files;
}

struct ReportCase {
  const char* name;
  std::string input;   // the input file
  int least_compared;  // report values the check must reach
};

std::string fixture(const std::string& rel) { return read_file(kSource + "/" + rel); }

// The example with outlier detection: six outliers, their estimates in the concentrated table.
std::string with_outlier_search(std::string text) {
  const auto pos = text.find("$INPUT ");
  if (pos != std::string::npos) text.insert(pos + 7, "IATIP=1, ");
  return text;
}

std::string with_interp2(std::string text) {
  const auto pos = text.find("INTERP=1");
  if (pos != std::string::npos) text.replace(pos, 8, "INTERP=2");
  return text;
}

// The airline model with its parameters given and kept (INIT=2): nothing is estimated.
std::string with_fixed_parameters(std::string text) {
  const auto pos = text.find(" $END");
  if (pos != std::string::npos) text.insert(pos, ", INIT=2, TH=-0.39, BTH=-0.55");
  return text;
}

class ResultsAgreeWithReport : public ::testing::TestWithParam<ReportCase> {};

// Every estimate, standard error and t value, the residual statistics and autocorrelations,
// every forecast with its standard errors (both scales) and every interpolation of the record
// round to the numbers of the report; the system's files are those of a run without --results.
TEST_P(ResultsAgreeWithReport, ToThePrintedDigits) {
  if (other_binary()) GTEST_SKIP() << "the binary of another build";
  const ReportCase& c = GetParam();
  Workspace with, without;
  with.write("serie", c.input);
  without.write("serie", c.input);
  const RunResult r = with.run({"--results", "res"});
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const char* f : {"results.jsonl", "series.csv", "coefficients.csv", "outliers.csv",
                        "forecasts.csv", "interpolations.csv"})
    EXPECT_TRUE(with.exists(std::string("res/") + f)) << f;
  EXPECT_GE(check_all(with), c.least_compared);
  const RunResult plain = without.run();
  EXPECT_EQ(plain.exit_code, r.exit_code);
  EXPECT_EQ(plain.out, r.out);
  EXPECT_EQ(system_files(without), system_files(with));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultsAgreeWithReport,
    ::testing::Values(
        // 2 ARMA estimates, 36 autocorrelations, 24 forecasts with 4 numbers each.
        ReportCase{"airline", fixture("examples/serie"), 140},
        ReportCase{"airline_outliers", with_outlier_search(fixture("examples/serie")), 160},
        // Trading day and Easter chosen by the pretests, in logs.
        ReportCase{"calendar", fixture("tests/data/calendar_effects_serie"), 70},
        // Three missing observations: the skipping approach, and as additive outliers.
        ReportCase{"missing_skipped", fixture("tests/data/air_miss_skip_serie"), 60},
        ReportCase{"missing_as_outliers", with_interp2(fixture("tests/data/air_miss_skip_serie")),
                   60},
        // Fixed parameters with the skipping approach: the report prints the correlograms of
        // the residuals and of their squares alone (36 autocorrelations with their standard
        // errors, two Ljung-Box statistics), and the interpolations.
        ReportCase{"missing_fixed_parameters",
                   with_fixed_parameters(fixture("tests/data/air_miss_skip_serie")), 80}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// The airline example with two REG groups: a variable of values (IUSER 1) and an intervention
// variable built from a span (IUSER 0). The report prints both as REG; the record keeps what
// each one is, and their estimates agree with the report's table.
TEST(ResultsFiles, UserAndInterventionVariablesKeepTheirKinds) {
  if (other_binary()) GTEST_SKIP() << "the binary of another build";
  std::string input = fixture("examples/serie");
  const auto end = input.find("NPRED=24 $END");
  ASSERT_NE(end, std::string::npos);
  input.replace(end, 13, "NPRED=24, IREG=2 $END");
  input += " &REG IUSER=1, ILONG=168 /\n";
  for (int t = 1; t <= 168; ++t) input += " " + std::to_string((t * 37) % 11 - 5);
  input += "\n &REG IUSER=0, ISEQ=1, DELTA=0.5 /\n 100 3\n";
  Workspace ws;
  ws.write("serie", input);
  const RunResult r = ws.run({"--results", "res"});
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_GE(check_all(ws), 140);
  const std::string line = ws.read("res/results.jsonl");
  EXPECT_NE(line.find("{\"kind\":\"user\",\"name\":\"REG 1\","), std::string::npos) << line;
  EXPECT_NE(line.find("{\"kind\":\"intervention\",\"name\":\"REG 2\","), std::string::npos);
  const std::string rows = ws.read("res/coefficients.csv");
  EXPECT_NE(rows.find("1,user,REG 1,,"), std::string::npos) << rows;
  EXPECT_NE(rows.find("1,intervention,REG 2,,"), std::string::npos) << rows;
}

// The real series of tests/data/batch_real.txt, the first with the namelist `first` (ITER=2:
// the others take it up).
std::string real_batch(const std::string& first) {
  const std::vector<std::string> lines = split_lines(fixture("tests/data/batch_real.txt"));
  std::string input;
  bool is_first = true;
  for (std::size_t i = 0; i + 1 < lines.size();) {
    std::istringstream header(lines[i + 1]);
    int n = 0;
    header >> n;
    input += lines[i] + "\n" + lines[i + 1] + "\n";
    i += 2;
    for (int read = 0; read < n && i < lines.size(); ++i) {
      std::istringstream values(lines[i]);
      std::string v;
      while (values >> v) ++read;
      input += lines[i] + "\n";
    }
    if (is_first) input += first;
    is_first = false;
  }
  return input;
}

// Every model of the real series chosen automatically (logs or levels, orders, outliers,
// calendar effects): the records agree with each report and with the rows of VFIT.M,
// VARMAPAR.M, VCALEND.M and VOUTLIER.M.
TEST(ResultsFiles, AutomaticBatchOfRealSeriesAgreesWithReportsAndMatrices) {
  if (other_binary()) GTEST_SKIP() << "the binary of another build";
  Workspace ws;
  ws.write("serie", real_batch(" $INPUT ITER=2, LAM=-1, IDIF=3, INIC=3, IATIP=1, ITRAD=-6, "
                               "IEAST=-1, NPRED=12 $END\n"));
  const RunResult r = ws.run({"--results", "res"});
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(split_lines(ws.read("res/results.jsonl")).size(), 24u);
  EXPECT_GE(check_all(ws), 2000);
}

// The same batch with every detail in the reports (OUT=-1), with outlier detection and without
// (then the identified model is compared with the default model and pretested again): every
// note of the history in the words of the report is in the report, in order, and every change
// the report announces has its note; the outcomes of both calendar pretests, the identified
// orders and the effects of the final model are those of the report. Between them the runs
// take effects out by their pretests and by their t values, prune, revert, lower VA, fall back,
// turn unit roots into differences and replace models by the default model.
TEST(ResultsFiles, HistoryOfTheAutomaticProcedureFollowsTheReport) {
  if (other_binary()) GTEST_SKIP() << "the binary of another build";
  for (const char* iatip : {"1", "0"}) {
    Workspace ws;
    ws.write("serie", real_batch(std::string(" $INPUT ITER=2, OUT=-1, LAM=-1, IDIF=3, INIC=3, "
                                             "IATIP=") +
                                 iatip + ", ITRAD=-6, IEAST=-1, NPRED=12 $END\n"));
    const RunResult r = ws.run({"--results", "res"});
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const Check history = results_check("history " + quoted(ws.work()) + " " +
                                        quoted(ws.work() / "res"));
    EXPECT_EQ(history.status, 0) << "IATIP=" << iatip << "\n" << history.out;
    EXPECT_GE(count_of(history, "compared"), 400) << history.out;
    const Check schema = results_check("schema " + quoted(ws.work() / "res") + " '" + kSource +
                                       "/schema/series_result.schema.json'");
    EXPECT_EQ(schema.status, 0) << schema.out;
    const std::string records = ws.read("res/results.jsonl");
    const std::vector<std::string> expected =
        std::string(iatip) == "1"
            ? std::vector<std::string>{"EASTER EFFECT IS NOT SIGNIFICANT: IEAST CHANGED TO 0",
                                       "TRADING DAY EFFECT IS NOT SIGNIFICANT: ITRAD CHANGED TO 0",
                                       "INSIGNIFICANT COEFFICIENT ", "VA CHANGED TO: ",
                                       "MODEL REVIEW: FALLBACK MODEL ",
                                       "UNIT ROOT IN REGULAR AR PART: ", "WITHOUT MEAN"}
            : std::vector<std::string>{"MODEL CHANGED TO DEFAULT: (0,1,1)(0,1,1)",
                                       "MEAN IS SIGNIFICANT: IMEAN CHANGED TO 1",
                                       "UNIT ROOT IN SEASONAL AR PART: ",
                                       "\"identified_model_pretests\":{\"trading_day\":true"};
    for (const std::string& part : expected)
      EXPECT_NE(records.find(part), std::string::npos) << "IATIP=" << iatip << ": " << part;
  }
}

// A batch of four series with their own namelists: a title with a comma and quotes, a series
// too short to be taken up (skipped), one whose model needs more observations than it has
// (failed), and a last one that is modelled. Every series has its record and its row, the
// title survives the CSV quoting, the reasons are those of the report.
TEST(ResultsFiles, SkippedAndFailedSeriesKeepTheirRowsAndTitlesSurviveQuoting) {
  if (other_binary()) GTEST_SKIP() << "the binary of another build";
  const std::vector<double> v = seasonal(60, 100.0);
  const std::vector<double> first36(v.begin(), v.begin() + 36);
  const std::vector<double> first11(v.begin(), v.begin() + 11);
  const std::string title = "SALES, \"NORTH\" REGION";
  std::string input = series_text(title, "60 2000 1 12", v) + " $INPUT ITER=3, NPRED=6 $END\n";
  input += series_text("SHORT SERIES", "11 2000 1 12", first11) + " $INPUT ITER=3 $END\n";
  input += series_text("TINY MODEL", "36 2000 1 12", first36) +
           " $INPUT ITER=3, LAM=1, IMEAN=0, P=3, D=1, Q=0, BP=1, BD=1, BQ=0 $END\n";
  input += series_text("LAST ONE", "60 2000 1 12", v) + " $INPUT ITER=3, NPRED=3 $END\n";
  Workspace ws;
  ws.write("serie", input);
  const RunResult r = ws.run({"--results", "res"});
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(split_lines(ws.read("res/results.jsonl")).size(), 4u);
  EXPECT_EQ(cell(ws, "series.csv", 1, "title"), title);
  EXPECT_EQ(cell(ws, "series.csv", 1, "status"), "modelled");
  EXPECT_EQ(cell(ws, "series.csv", 2, "status"), "skipped");
  EXPECT_EQ(cell(ws, "series.csv", 2, "message"), "Too few observations (Min. 12).");
  EXPECT_EQ(cell(ws, "series.csv", 3, "status"), "failed");
  EXPECT_EQ(cell(ws, "series.csv", 3, "message"),
            "TOO FEW OBSERVATIONS FOR VIREX: CHECK INPUT FILE.");
  EXPECT_NE(find_line(ws.lines("output/tiny.out"), " CHECK INPUT FILE."), -1);
  EXPECT_EQ(cell(ws, "series.csv", 4, "status"), "modelled");
  EXPECT_EQ(cell(ws, "forecasts.csv", 4, "horizon"), "1");
  check_all(ws);
}

// The option comes out of the command line before its rules: "-i FILE -k FILE" still names the
// input and the DUVAK file when --results stands anywhere among them.
TEST(ResultsFiles, OptionLeavesTheCommandLineRules) {
  if (other_binary()) GTEST_SKIP() << "the binary of another build";
  Workspace ws;
  ws.write("other", fixture("examples/serie"));
  const RunResult r = ws.run({"-i", "other", "--results", "res", "-k", "d.itr"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(ws.exists("output/airline.out"));
  EXPECT_EQ(cell(ws, "series.csv", 1, "name"), "airline");
  const RunResult joined = ws.run({"-i", "other", "-k", "d.itr", "--results=res2"});
  EXPECT_EQ(joined.exit_code, 0) << joined.err;
  EXPECT_EQ(split_lines(ws.read("res2/results.jsonl")).size(), 1u);
}

// A results directory that cannot be made or written stops the run before it writes anything,
// with a message and status 1; so does the option without its directory.
TEST(ResultsFiles, DirectoryThatCannotBeMadeIsAnError) {
  if (other_binary()) GTEST_SKIP() << "the binary of another build";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--results", "missing/res"}, "cannot be created"},
      {{"--results", "serie"}, "is not a directory"},
      {{"--results"}, "--results needs the name of a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Workspace ws;
    ws.write("serie", fixture("examples/serie"));
    fs::create_directories(ws.work() / "output");
    const RunResult r = ws.run(c.args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(ws.files_under("output").empty());
  }
}

}  // namespace
}  // namespace virex::e2e
