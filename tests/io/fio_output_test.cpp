// Output files of the bridge (open_or_null): their streams write through a large buffer, which
// must change nothing in what the files hold, in what libf2c reads back from them, in the order
// of the console and the run messages, or in what a process that dies on a signal leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/fio.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path scratch_path(const std::string& name) {
  return fs::temp_directory_path() / ("fio_output_" + std::to_string(::getpid()) + "_" + name);
}

// Records whose layout depends on libf2c's record handling: trailing blanks of a text item,
// X editing at the end of a record (not written), several records from one format, format
// reversion, an empty record, list-directed output.
void write_sample(int unit) {
  fio::write(unit, "(A)", "TITLE WITH TRAILING BLANKS      ");
  fio::write(unit, "(1X,I4,5X)", 1949);
  fio::write(unit, "(/,/,2X,'HEADING',/,2X,'-------')");
  const std::array<double, 5> v{1.5, -2.25, 3.125, 1e-7, 12345.678};
  fio::write(unit, "(2F10.3)", std::span<const double>(v));
  fio::write(unit, "(E18.9)", std::span<const double>(v));
  fio::write(unit, "()");
  fio::write_list(unit, "ITERATIONS:", 7, 0.1234567);
  fio::write(unit, "(9X,I3,4X,A102,F13.5)", 10, std::string(50, ' ') + "X" + std::string(51, '.'),
             -0.25);
}

// The same records through a buffered output file and through a plain stream; and, for a
// file larger than the buffer, every record once and in order.
TEST(FioOutput, BufferedFileHoldsExactlyWhatLibf2cWrites) {
  const fs::path plain = scratch_path("plain.txt");
  const fs::path buffered = scratch_path("buffered.txt");
  ASSERT_EQ(fio::open(41, plain.string()), 0);
  write_sample(41);
  fio::close(41);
  ASSERT_EQ(fio::open_or_null(42, buffered.string()), 0);
  write_sample(42);
  fio::close(42);
  EXPECT_FALSE(slurp(plain).empty());
  EXPECT_EQ(slurp(buffered), slurp(plain));

  const fs::path large = scratch_path("large.txt");
  ASSERT_EQ(fio::open_or_null(43, large.string()), 0);
  std::string expected;
  for (int i = 1; i <= 20000; ++i) {
    fio::write(43, "(I6,1X,A)", i, "RECORD");
    expected += fio::format("(I6,1X,A)", i, "RECORD") + "\n";
  }
  fio::close(43);
  EXPECT_EQ(slurp(large), expected);
  fs::remove(plain);
  fs::remove(buffered);
  fs::remove(large);
}

// What a buffered stream holds is read back after a rewind, a file reopened on its unit keeps
// its records, and a second file on the same unit does not receive the first one's.
TEST(FioOutput, BufferedFileIsReadBackAndReopened) {
  const fs::path first = scratch_path("first.txt");
  const fs::path second = scratch_path("second.txt");
  ASSERT_EQ(fio::open_or_null(44, first.string()), 0);
  fio::write(44, "(I4,1X,F6.2)", 12, 3.25);
  fio::write(44, "(A)", "second record");
  ASSERT_EQ(fio::rewind(44), 0);
  int i = 0;
  double d = 0.0;
  EXPECT_EQ(fio::read_list(44, i, d), 0);
  EXPECT_EQ(i, 12);
  EXPECT_DOUBLE_EQ(d, 3.25);
  std::string line(13, ' ');
  EXPECT_EQ(fio::read(44, "(A)", line), 0);
  EXPECT_EQ(line, "second record");
  fio::close(44);
  EXPECT_EQ(slurp(first), "  12   3.25\nsecond record\n");

  ASSERT_EQ(fio::open_or_null(44, first.string()), 0);
  fio::write(44, "(A)", "rewritten");
  ASSERT_EQ(fio::open_or_null(44, second.string()), 0);
  fio::write(44, "(A)", "other file");
  fio::close(44);
  EXPECT_EQ(slurp(first), "rewritten\n");
  EXPECT_EQ(slurp(second), "other file\n");
  fs::remove(first);
  fs::remove(second);
}

// Runs `body` in a child process whose stdout and stderr both go to `console`; returns the
// child's wait status.
template <class Body>
int run_child(const fs::path& console, Body body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::FILE* out = std::freopen(console.c_str(), "w", stdout);
    if (out == nullptr || dup2(fileno(stdout), 2) < 0) _exit(120);
    body();
    std::exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A file that cannot be opened is announced on stderr after everything the console received
// before it, also when both streams go to one file.
TEST(FioOutput, WarningFollowsTheConsoleOutputBeforeIt) {
  const fs::path console = scratch_path("console.txt");
  const int status = run_child(console, [] {
    fio::write(fio::kConsole, "(A)", "before");
    fio::open_or_null(45, "/nonexistent-dir/report.out");
    fio::write(45, "(A)", "discarded");
    fio::write(fio::kConsole, "(A)", "after");
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(slurp(console),
            "before\nWARNING: cannot open /nonexistent-dir/report.out; its output is discarded\n"
            "after\n");
  fs::remove(console);
}

// A process that ends on a termination request or an abort leaves in its output files, and on
// the console, everything written before the signal, and still dies of that signal.
TEST(FioOutput, ProcessEndingOnASignalLeavesWhatItWrote) {
  for (const int sig : {SIGTERM, SIGABRT}) {
    SCOPED_TRACE(sig);
    const fs::path file = scratch_path("signal.txt");
    const fs::path console = scratch_path("signal_console.txt");
    const int status = run_child(console, [&] {
      if (fio::open_or_null(46, file.string()) != 0) _exit(121);
      for (int i = 1; i <= 100; ++i) fio::write(46, "(A,I4)", "LINE", i);
      fio::write(fio::kConsole, "(A)", "console line");
      if (sig == SIGABRT) std::abort();
      std::raise(sig);
      _exit(122);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    std::string expected;
    for (int i = 1; i <= 100; ++i) expected += fio::format("(A,I4)", "LINE", i) + "\n";
    EXPECT_EQ(slurp(file), expected);
    EXPECT_EQ(slurp(console), "console line\n");
    fs::remove(file);
    fs::remove(console);
  }
}

}  // namespace

// A run of records written by one statement holds the bytes of one write per record, for
// formats whose items take one pass each: literals before and after the items, X editing at
// the end of a record (not written), text and numbers of every kind; a run without records
// writes nothing, and one on a stream that is not open fails and creates no file.
TEST(FioOutput, RecordRunWritesWhatSeparateWritesWrite) {
  struct Row {
    int i;
    std::string text;
    double x;
  };
  const std::vector<Row> rows{{1, "ALPHA", 1.5},
                              {22, "", -0.004},
                              {333, "GAMMA  ", 1e7},
                              {-4, "X", -12345.678},
                              {5, std::string(30, '.'), 0.0}};
  const std::vector<std::string> formats{"(9X,I3,4X,A,F13.5)",
                                         "(1X,'I=',I4,2X,A,' X=',G12.5,' END')", "(I2,A8,E14.6,5X)",
                                         "(16X,A,F13.5)"};
  for (const std::string& fmt : formats) {
    SCOPED_TRACE(fmt);
    const bool with_int = fmt != "(16X,A,F13.5)";
    const fs::path one_each = scratch_path("one_each.txt");
    const fs::path one_run = scratch_path("one_run.txt");
    ASSERT_EQ(fio::open_or_null(43, one_each.string()), 0);
    fio::write(43, "(A)", "BEFORE");
    for (const Row& r : rows) {
      if (with_int)
        EXPECT_EQ(fio::write(43, fmt, r.i, r.text, r.x), 0);
      else
        EXPECT_EQ(fio::write(43, fmt, r.text, r.x), 0);
    }
    fio::write(43, "(A)", "AFTER");
    fio::close(43);
    ASSERT_EQ(fio::open_or_null(44, one_run.string()), 0);
    fio::write(44, "(A)", "BEFORE");
    {
      fio::RecordRun run(44, fmt);
      for (const Row& r : rows) {
        if (with_int)
          EXPECT_EQ(run.record(r.i, r.text, r.x), 0);
        else
          EXPECT_EQ(run.record(r.text, r.x), 0);
      }
      EXPECT_EQ(run.finish(), 0);
      fio::RecordRun empty(44, fmt);
    }
    fio::write(44, "(A)", "AFTER");
    fio::close(44);
    EXPECT_EQ(slurp(one_run), slurp(one_each));
    EXPECT_NE(slurp(one_each).find("AFTER"), std::string::npos);
    fs::remove(one_each);
    fs::remove(one_run);
  }

  const fs::path before = fs::current_path();
  const fs::path dir = scratch_path("closed_dir");
  fs::create_directories(dir);
  fs::current_path(dir);
  {
    fio::RecordRun run(45, "(I4)");
    EXPECT_EQ(run.record(1), fio::kNotOpen);
    EXPECT_EQ(run.record(2), fio::kNotOpen);
    EXPECT_EQ(run.finish(), fio::kNotOpen);
  }
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

// Output files that cannot be written: a directory is never opened as a file (libf2c would
// connect it for reading, lose it at the first write and then write fort.N); an open that fails
// and a write that fails (a full disk) are each recorded once with the file's name, a failed
// file takes no further transfer, and its close reports the failure.
TEST(FioOutput, FailedOutputFilesAreRecordedAndNeverBecomeFortFiles) {
  const fs::path dir = scratch_path("a_directory");
  fs::create_directories(dir);
  fio::clear_output_failures();
  EXPECT_EQ(fio::open(46, dir.string()), fio::kNotAFile);
  EXPECT_FALSE(fio::is_open(46));

  EXPECT_NE(fio::open_or_null(47, dir.string()), 0);
  EXPECT_EQ(fio::write(47, "(A)", "DISCARDED"), 0);  // to /dev/null
  EXPECT_EQ(fio::close(47), 0);

  ASSERT_EQ(fio::open_or_null(48, "/dev/full"), 0);
  int first_failure = 0;
  for (int i = 1; i <= 5000 && first_failure == 0; ++i)
    if (fio::write(48, "(I6,1X,A)", i, std::string(60, 'X')) != 0) first_failure = i;
  // The 64 KiB buffer fills after about a thousand records of 68 bytes: that write fails, and
  // every later one is refused.
  EXPECT_GT(first_failure, 900);
  EXPECT_EQ(fio::write(48, "(A)", "MORE"), fio::kWriteFailed);
  EXPECT_EQ(fio::write_list(48, 1, 2.5), fio::kWriteFailed);
  EXPECT_EQ(fio::close(48), fio::kWriteFailed);

  ASSERT_EQ(fio::open_or_null(49, "/dev/full"), 0);
  EXPECT_EQ(fio::write(49, "(A)", "SHORT"), 0);  // buffered: the failure shows at the close
  EXPECT_EQ(fio::close(49), fio::kWriteFailed);

  const std::vector<fio::OutputFailure>& failures = fio::output_failures();
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0].name, dir.string());
  EXPECT_TRUE(failures[0].at_open);
  for (int k : {1, 2}) {
    EXPECT_EQ(failures[k].name, "/dev/full");
    EXPECT_FALSE(failures[k].at_open);
  }
  for (int unit : {46, 47, 48, 49}) EXPECT_FALSE(fs::exists("fort." + std::to_string(unit)));
  fio::clear_output_failures();
  EXPECT_TRUE(fio::output_failures().empty());
  fs::remove_all(dir);
}
