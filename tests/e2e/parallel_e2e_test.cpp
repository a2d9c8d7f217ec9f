// Batches shared between processes: an ITER=2 and an ITER=3 batch of 220 real series each
// (automatic procedure, outliers, calendar effects, DUVAK=1, bad series in the middle, two
// titles that give the same file name), run serially, with --jobs 4 and as 3 slices run by GNU
// parallel and merged, give the same output tree, console and status; merges of an incomplete,
// repeated, foreign or tampered set of slices are refused without writing anything; a worker
// that dies is reported with the series it lost while the other series are complete.
#include <cstdlib>
#include <map>

#include "e2e/run_virex.h"

namespace virex::e2e {
namespace {

// The series of the real batch fixture: title word, header line and observation lines.
struct RealSeries {
  std::string name, header, values;
  int frequency = 0;
};

std::vector<RealSeries> real_series() {
  std::vector<RealSeries> all;
  std::istringstream in(read_file(fs::path(VIREX_SOURCE_DIR) / "tests/data/batch_real.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] >= 'A' && line[0] <= 'Z') {
      RealSeries s;
      s.name = line.substr(0, line.find(' '));
      std::getline(in, s.header);
      std::istringstream h(s.header);
      int n = 0, y = 0, p = 0;
      h >> n >> y >> p >> s.frequency;
      all.push_back(s);
    } else if (!all.empty()) {
      all.back().values += line + "\n";
    }
  }
  return all;
}

// The automatic procedure with outlier detection and the trading-day and Easter pretests.
const std::string kAutomatic = "LAM=-1, IDIF=3, INIC=3, IATIP=1, ITRAD=-6, IEAST=-1, NPRED=12";

// Series `i` of a batch of `n`: the real series in turn under distinct titles, except two
// that share their first word (and so their report), and bad series in the middle.
std::string batch_series(const std::vector<RealSeries>& real, int i, int n, int iter) {
  const RealSeries& s = real[(i - 1) % real.size()];
  char title[64];
  std::snprintf(title, sizeof title, "S%04d %s", i, s.name.c_str());
  std::string text;
  if (i == n / 2) {  // too few observations: skipped
    text =
        std::string("SHORT series of eleven values\n11 1990 1 12\n") + "1 2 3 4 5 6 7 8 9 10 11\n";
  } else if (i == n / 2 + 1 && iter == 3) {  // an unreadable header: this series fails alone
    text = "BADHEAD header that cannot be read\n144 year one 12\n" + s.values;
  } else if (i == 10 || i == 150) {  // the same first word: the later report replaces the other
    text = std::string("TWIN ") + title + "\n" + s.header + "\n" + s.values;
  } else {
    text = std::string(title) + "\n" + s.header + "\n" + s.values;
  }
  if (iter == 3) {
    // Every series its own namelist: the first asks for the model-lines file, some keep the
    // calendar effects out, one namelist cannot be read (only its series fails).
    std::string keys = "ITER=3, " + kAutomatic + ", DUVAK=1";
    if (i == 1) keys += ", OUT=-1";
    if (i % 7 == 0) keys = "ITER=3, LAM=-1, IDIF=3, INIC=3, IATIP=1, NPRED=12, DUVAK=1";
    if (i == n / 2 + 3) keys += ", NOSUCHKEY=1";
    text += " $INPUT " + keys + " $END\n";
  } else if (i == 1) {
    text += " $INPUT ITER=2, " + kAutomatic + ", DUVAK=1, MODELSUMM=1 $END\n";
  }
  return text;
}

std::string batch_input(int n, int iter) {
  const std::vector<RealSeries> real = real_series();
  std::string text;
  for (int i = 1; i <= n; ++i) text += batch_series(real, i, n, iter);
  return text;
}

// The output tree, the DUVAK file, the results files (of --results results), the console and
// the status of a run, with the lines that hold the date of the run blanked.
struct RunTree {
  std::map<std::string, std::string> files;
  std::string console, errors;
  int exit_code = -1;
};

std::string without_dates(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    out += (line.rfind("  DATE : ", 0) == 0 ? "  DATE :" : line) + "\n";
  return out;
}

RunTree tree_of(const Workspace& w, const RunResult& r) {
  RunTree t;
  for (const char* dir : {"output", "graph", "results"})
    for (const std::string& f : w.files_under(dir)) t.files[f] = without_dates(w.read(f));
  if (w.exists("duvak.itr")) t.files["duvak.itr"] = w.read("duvak.itr");
  t.console = r.out;
  t.errors = r.err;
  t.exit_code = r.exited ? r.exit_code : -100 - r.signal;
  return t;
}

void expect_same_tree(const RunTree& serial, const RunTree& other, const std::string& how) {
  EXPECT_EQ(serial.exit_code, other.exit_code) << how;
  EXPECT_EQ(serial.console, other.console) << how;
  EXPECT_EQ(serial.errors, other.errors) << how;
  std::set<std::string> names_serial, names_other;
  for (const auto& [name, content] : serial.files) names_serial.insert(name);
  for (const auto& [name, content] : other.files) names_other.insert(name);
  ASSERT_EQ(names_serial, names_other) << how;
  int differing = 0;
  for (const auto& [name, content] : serial.files)
    if (content != other.files.at(name) && ++differing <= 5) ADD_FAILURE() << how << ": " << name;
  EXPECT_EQ(differing, 0) << how;
}

// Runs `command` with /bin/sh in the work directory of `w`; its exit code (-1 when it could
// not run or was killed). A command that hangs is killed after `timeout_seconds`.
int run_shell(const Workspace& w, const std::string& command, unsigned timeout_seconds = 300) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(w.work().c_str()) != 0) _exit(126);
    const int null_fd = ::open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    alarm(timeout_seconds);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool have_gnu_parallel() { return std::system("parallel --version >/dev/null 2>&1") == 0; }

class SharedBatch : public ::testing::TestWithParam<int> {};

TEST_P(SharedBatch, SerialJobsAndMergedSlicesWriteTheSameTree) {
  const int iter = GetParam();
  const std::string input = batch_input(220, iter);
  Workspace serial_w, jobs_w, slices_w;
  for (const Workspace* w : {&serial_w, &jobs_w, &slices_w}) w->write("serie", input);

  const RunResult serial_run = serial_w.run({"--results", "results"}, 300);
  const RunTree serial = tree_of(serial_w, serial_run);
  // The batch is what the case is about: reports, the duplicate name, the bad series.
  ASSERT_TRUE(serial_run.exited);
  EXPECT_TRUE(serial.files.count("output/vfit.m"));
  EXPECT_TRUE(serial.files.count("duvak.itr"));
  EXPECT_TRUE(serial.files.count("output/twin.out"));
  // The later of the two series named TWIN (LDEATHS, from 1974) keeps the report.
  EXPECT_NE(serial.files.at("output/twin.out").find(" 1974    3035.000"), std::string::npos);
  EXPECT_GE(serial.files.size(), 200u);
  EXPECT_TRUE(serial.files.count("results/results.jsonl"));
  EXPECT_NE(serial.console.find("SHORT series"), std::string::npos);
  EXPECT_NE(serial.files.at("output/voutlier.m").find("AO01("), std::string::npos);
  // Some series keep trading-day effects: a calendar row with an estimate, not a dash.
  int calendar_rows = 0;
  for (const std::string& row : split_lines(serial.files.at("output/vcalend.m"))) {
    std::istringstream cells(row);
    std::string n, first;
    calendar_rows += (cells >> n >> first) && n != "n" && first != "-";
  }
  EXPECT_GT(calendar_rows, 0);
  if (iter == 2) {
    EXPECT_TRUE(serial.files.count("graph/hist/qvalue.h"));
    EXPECT_TRUE(serial.files.count("output/sumodels.out"));
  } else {
    EXPECT_NE(serial.errors.find("Error in GetSerie"), std::string::npos);
    EXPECT_TRUE(serial.files.count("output/s0001.lst"));  // the model-lines file
  }

  const RunResult jobs_run = jobs_w.run({"--jobs", "4", "--results", "results"}, 300);
  expect_same_tree(serial, tree_of(jobs_w, jobs_run), "--jobs 4");
  for (const std::string& f : jobs_w.files())
    EXPECT_EQ(f.rfind(".virex-jobs-", 0), std::string::npos) << "scratch left: " << f;

  if (!have_gnu_parallel())
    GTEST_SKIP() << "GNU parallel is not installed (scripts/install-deps.sh)";
  const std::string slices = "parallel '" + std::string(VIREX_BINARY) +
                             " --slice {}/3 -i serie -k duvak.itr' ::: 1 2 3 2>/dev/null";
  ASSERT_EQ(run_shell(slices_w, slices), 0);
  const RunResult merged = slices_w.run(
      {"--merge", "slice-1-of-3", "slice-2-of-3", "slice-3-of-3", "--results", "results"}, 300);
  expect_same_tree(serial, tree_of(slices_w, merged), "3 slices by GNU parallel, merged");
}

INSTANTIATE_TEST_SUITE_P(Iter, SharedBatch, ::testing::Values(2, 3),
                         [](const auto& info) { return "ITER" + std::to_string(info.param); });

// The quality-control mode: LIST.OUT names the suspicious releases of the whole run.
TEST(SharedProbexBatch, JobsAndMergedSlicesWriteTheQualityListOfTheSerialRun) {
  std::string input = batch_input(60, 2);
  input.replace(input.find("ITER=2, "), 8, "ITER=2, PROBEX=1, SENS=0, ");
  Workspace serial_w, jobs_w, slices_w;
  for (const Workspace* w : {&serial_w, &jobs_w, &slices_w}) w->write("serie", input);
  const RunTree serial = tree_of(serial_w, serial_w.run());
  ASSERT_TRUE(serial.files.count("output/list.out"));
  EXPECT_NE(serial.files.at("output/list.out").find("Series were tested."), std::string::npos);
  expect_same_tree(serial, tree_of(jobs_w, jobs_w.run({"--jobs", "3"})), "--jobs 3");
  for (const char* k : {"1/2", "2/2"}) ASSERT_EQ(slices_w.run({"--slice", k}).exit_code, 0);
  // The merge links the slices' files: they stay as they were, so a second merge is the same.
  std::map<std::string, std::string> slice_files;
  for (const std::string& f : slices_w.files_under("slice-1-of-2"))
    slice_files[f] = slices_w.read(f);
  const RunResult first = slices_w.run({"--merge", "slice-1-of-2", "slice-2-of-2"});
  for (const auto& [f, content] : slice_files) EXPECT_EQ(slices_w.read(f), content) << f;
  expect_same_tree(serial, tree_of(slices_w, first), "2 slices, merged");
  expect_same_tree(serial,
                   tree_of(slices_w, slices_w.run({"--merge", "slice-1-of-2", "slice-2-of-2"})),
                   "2 slices, merged again");
}

// --progress draws the line on stderr only, serially and with workers; without it a stderr
// that is no terminal gets none.
TEST(ProgressLine, ForcedOnTheErrorStreamAndNeverInAFile) {
  const std::string input = batch_input(24, 2);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--progress"}, {"--jobs", "2", "--progress"}}) {
    Workspace plain_w, progress_w;
    plain_w.write("serie", input);
    progress_w.write("serie", input);
    const RunTree plain =
        tree_of(plain_w, plain_w.run(args.size() == 1 ? std::vector<std::string>{}
                                                      : std::vector<std::string>{"--jobs", "2"}));
    const RunResult r = progress_w.run(args);
    EXPECT_NE(r.err.find("of 24 series"), std::string::npos) << args.size() << ": " << r.err;
    EXPECT_EQ(plain.errors.find("series"), std::string::npos) << plain.errors;
    RunTree with = tree_of(progress_w, r);
    with.errors = plain.errors;
    expect_same_tree(plain, with, "--progress");
  }
}

// The one-node Slurm cluster of tests/e2e/slurm_cluster.sh, stopped when it goes out of scope.
class SlurmCluster {
 public:
  explicit SlurmCluster(const Workspace& w) : w_(w) {
    fs::create_directories(w.work() / "cluster");
    started_ = run_shell(w, "bash " + script() + " start cluster >cluster.log 2>&1", 120) == 0;
  }
  ~SlurmCluster() { run_shell(w_, "bash " + script() + " stop cluster >/dev/null 2>&1", 60); }
  bool started() const { return started_; }
  std::string conf() const { return (w_.work() / "cluster/slurm.conf").string(); }

 private:
  static std::string script() {
    return std::string(VIREX_SOURCE_DIR) + "/tests/e2e/slurm_cluster.sh";
  }
  const Workspace& w_;
  bool started_ = false;
};

TEST(SlurmArray, SlicesRunAsAJobArrayMergeToTheSerialTree) {
  if (geteuid() != 0) GTEST_SKIP() << "the one-node Slurm cluster needs root (CI runs as root)";
  if (std::system("command -v sbatch slurmctld slurmd munged >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "slurm-wlm and munge are not installed (scripts/install-deps.sh)";
  Workspace cluster_w;
  SlurmCluster cluster(cluster_w);
  ASSERT_TRUE(cluster.started()) << cluster_w.read("cluster.log");
  for (int iter : {2, 3}) {
    const std::string input = batch_input(220, iter);
    Workspace serial_w, array_w;
    serial_w.write("serie", input);
    array_w.write("serie", input);
    const RunResult serial_run = serial_w.run({"--results", "results"}, 300);
    const std::string submit = "SLURM_CONF=" + cluster.conf() + " VIREX=" + VIREX_BINARY +
                               " sbatch --array=1-3 --wait --export=ALL " + VIREX_SOURCE_DIR +
                               "/scripts/slurm_array.sh serie duvak.itr >sbatch.log 2>&1";
    ASSERT_EQ(run_shell(array_w, submit, 600), 0) << array_w.read("sbatch.log");
    const RunResult merged = array_w.run(
        {"--merge", "slice-1-of-3", "slice-2-of-3", "slice-3-of-3", "--results", "results"}, 300);
    expect_same_tree(tree_of(serial_w, serial_run), tree_of(array_w, merged),
                     "3 slices of a Slurm job array, merged (ITER=" + std::to_string(iter) + ")");
  }
}

// ---- refusals and failures --------------------------------------------------------------------

class SmallSlices : public ::testing::Test {
 protected:
  void SetUp() override {
    w_.write("serie", batch_input(24, 2));
    for (int k = 1; k <= 3; ++k) {
      const RunResult r = w_.run({"--slice", std::to_string(k) + "/3"});
      ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
    }
  }
  // A refused merge names the slice and writes nothing.
  void expect_refused(const std::vector<std::string>& dirs, const std::string& reason) {
    std::vector<std::string> args = {"--merge"};
    args.insert(args.end(), dirs.begin(), dirs.end());
    const RunResult r = w_.run(args);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("virex: nothing merged: " + reason), std::string::npos) << r.err;
    EXPECT_FALSE(w_.exists("output")) << reason;
    EXPECT_FALSE(w_.exists("graph")) << reason;
    EXPECT_FALSE(w_.exists("duvak.itr")) << reason;
    EXPECT_TRUE(r.out.empty()) << reason;
  }
  Workspace w_;
};

TEST_F(SmallSlices, MergeRefusesAnIncompleteRepeatedOrForeignSet) {
  expect_refused({"slice-1-of-3", "slice-3-of-3"}, "slice 2 of 3 is missing");
  fs::copy(w_.work() / "slice-2-of-3", w_.work() / "again", fs::copy_options::recursive);
  expect_refused({"slice-1-of-3", "slice-2-of-3", "again", "slice-3-of-3"},
                 "slice 2 of 3 is given twice: slice-2-of-3 and again");
  expect_refused({"slice-1-of-3", "slice-2-of-3", "nowhere"}, "nowhere has no manifest");
  // Slice 2 of another input (one value changed).
  std::string other = batch_input(24, 2);
  other.replace(other.find("112 118"), 7, "113 118");
  w_.write("other", other);
  ASSERT_EQ(
      w_.run({"--slice", "2/3", "--slice-dir", "foreign", "-i", "other", "-k", "d"}).exit_code, 0);
  expect_refused({"slice-1-of-3", "foreign", "slice-3-of-3"},
                 "slice 2 of 3 (foreign) was run on another input than slice 1 of 3");
  // The input named on the command line of the merge is the one the slices must be of.
  const RunResult r = w_.run({"--merge", "slice-1-of-3", "slice-2-of-3", "slice-3-of-3", "-i",
                              "other", "-k", "duvak.itr"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("was run on another input"), std::string::npos) << r.err;
  EXPECT_FALSE(w_.exists("output"));
}

TEST_F(SmallSlices, MergeRefusesRecordsThatPointOutsideTheTree) {
  // A record that names a file outside the slice's tree is refused, whatever it says.
  std::string passes = w_.read("slice-2-of-3/passes");
  const auto pos = passes.find("range output/");
  ASSERT_NE(pos, std::string::npos);
  passes.replace(pos, 13, "range output/../../x");
  w_.write("slice-2-of-3/passes", passes);
  expect_refused({"slice-1-of-3", "slice-2-of-3", "slice-3-of-3"},
                 "slice 2 of 3 (slice-2-of-3) has damaged pass records");
}

TEST_F(SmallSlices, MergeRefusesASliceThatDied) {
  // Slice 2 is run again and dies at its second series, as a killed process would.
  setenv("VIREX_WORKER_FAULT", "10", 1);
  const RunResult dead = w_.run({"--slice", "2/3"});
  unsetenv("VIREX_WORKER_FAULT");
  EXPECT_EQ(dead.signal, SIGKILL);
  expect_refused({"slice-1-of-3", "slice-2-of-3", "slice-3-of-3"},
                 "slice 2 of 3 (slice-2-of-3) did not finish");
}

TEST(JobsFailure, AWorkerThatDiesIsReportedWithItsSeriesAndTheOthersAreComplete) {
  const std::string input = batch_input(30, 2);
  Workspace serial_w, jobs_w;
  serial_w.write("serie", input);
  jobs_w.write("serie", input);
  const RunTree serial = tree_of(serial_w, serial_w.run());
  // The worker of series 7 (worker 1 of 3: series 1, 4, 7, ...) dies when it takes it up.
  setenv("VIREX_WORKER_FAULT", "7", 1);
  const RunResult r = jobs_w.run({"--jobs", "3"});
  unsetenv("VIREX_WORKER_FAULT");
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("virex: worker 1 of 3 was ended by signal 9"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("worker 2 of 3"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("worker 3 of 3"), std::string::npos) << r.err;
  // Series 7, 10, ..., 28 are lost (15 is the short series: skipped, but its pass is lost too).
  EXPECT_NE(r.err.find("virex: 8 series lost:"), std::string::npos) << r.err;
  for (int lost : {7, 10, 13, 16, 19, 22, 25, 28})
    EXPECT_NE(r.err.find("  series " + std::to_string(lost) + ": "), std::string::npos) << lost;
  EXPECT_NE(r.err.find("  series 7: S0007"), std::string::npos) << r.err;
  // Every other series has its report as the serial run wrote it; the lost ones have none.
  const RunTree jobs = tree_of(jobs_w, r);
  for (int i = 1; i <= 30; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "output/s%04d.out", i);
    if (!serial.files.count(name)) continue;
    const bool lost = i >= 7 && (i - 1) % 3 == 0;
    if (lost) {
      EXPECT_FALSE(jobs.files.count(name)) << name;
    } else {
      ASSERT_TRUE(jobs.files.count(name)) << name;
      EXPECT_EQ(jobs.files.at(name), serial.files.at(name)) << name;
    }
  }
  // The batch matrix has the rows of the series that were not lost.
  const std::vector<std::string> rows = split_lines(jobs.files.at("output/vfit.m"));
  EXPECT_EQ(rows.size(), split_lines(serial.files.at("output/vfit.m")).size() - 8);
}

}  // namespace
}  // namespace virex::e2e
