// Runs the built virex binary in a fresh temporary directory and reads back what it wrote: the
// exit code (or the signal that killed it), the console output, the report lines and the files
// of the output tree. Each Workspace has its own directory, so the cases run in parallel; the
// working directory of the test process is never changed (the child changes its own).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace virex::e2e {

namespace fs = std::filesystem;

struct RunResult {
  bool exited = false;  // false: killed by a signal (or not started)
  int exit_code = -1;
  int signal = 0;
  std::string out;  // stdout (the console stream)
  std::string err;  // stderr (the run message)
};

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The lines of a text, without their newline; trailing blanks are kept.
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Index of the first line equal to `line`, -1 when there is none.
inline int find_line(const std::vector<std::string>& lines, const std::string& line) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == line) return static_cast<int>(i);
  return -1;
}

// Index of the first line that contains `part`, -1 when there is none.
inline int find_line_containing(const std::vector<std::string>& lines, const std::string& part) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(part) != std::string::npos) return static_cast<int>(i);
  return -1;
}

// Number of lines that contain `part`.
inline int count_lines_containing(const std::vector<std::string>& lines, const std::string& part) {
  int n = 0;
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) ++n;
  return n;
}

// The value in the given field of the first report line that starts with `prefix`; the
// fields are separated by blanks.
inline double field_of_line(const std::vector<std::string>& lines, const std::string& prefix,
                     int field) {
  for (const std::string& l : lines) {
    if (l.rfind(prefix, 0) != 0) continue;
    std::istringstream ss(l.substr(prefix.size()));
    std::string tok;
    for (int k = 0; k <= field; ++k) ss >> tok;
    return std::stod(tok);
  }
  ADD_FAILURE() << "no line starting with '" << prefix << "'";
  return std::nan("");
}

// Index of the first line of a run of consecutive lines equal to `block`, -1 when absent.
inline int find_block(const std::vector<std::string>& lines,
                      const std::vector<std::string>& block) {
  if (block.empty() || block.size() > lines.size()) return -1;
  for (std::size_t i = 0; i + block.size() <= lines.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < block.size() && same; ++k) same = lines[i + k] == block[k];
    if (same) return static_cast<int>(i);
  }
  return -1;
}

// The integer printed after " KEY=" in the parameter echo of a report; the key must be
// preceded by a blank so that "D" does not match "BD". Fails the caller's expectation with a
// sentinel of -99999 when the key is not found.
inline int echo_value(const std::vector<std::string>& lines, const std::string& key) {
  const std::string label = " " + key + "=";
  const int start = find_line(lines, " MODEL PARAMETERS ");
  if (start < 0) return -99999;
  for (std::size_t i = start; i < lines.size() && i < static_cast<std::size_t>(start) + 14; ++i) {
    const auto pos = lines[i].find(label);
    if (pos == std::string::npos) continue;
    return std::atoi(lines[i].c_str() + pos + label.size());
  }
  return -99999;
}

// `text` blank-padded to `width` characters, as a fixed-length field is written.
inline std::string padded(const std::string& text, std::size_t width) {
  std::string s = text;
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

// One series of the input file: a title line, a header line and the observations, eight to a
// line (a line is read as 180 characters), each with enough digits to read back exactly.
inline std::string series_text(const std::string& title, const std::string& header,
                               const std::vector<double>& values) {
  std::ostringstream out;
  out << std::setprecision(15) << title << "\n" << header << "\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    out << ' ' << values[i];
    if (i % 8 == 7 || i + 1 == values.size()) out << "\n";
  }
  return out.str();
}

// n positive values 1001, 1002, ... (a trend; never missing, never zero).
inline std::vector<double> trend(int n, double first = 1001.0) {
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = first + i;
  return v;
}

// n positive values of a monthly series around `level`: a slow trend, a seasonal wave and a
// small irregular part from a fixed pseudo-random sequence, so that a model can be fitted.
inline std::vector<double> seasonal(int n, double level = 1000.0) {
  std::vector<double> v(n);
  unsigned seed = 12345u;
  for (int t = 0; t < n; ++t) {
    seed = seed * 1103515245u + 12345u;
    const double noise = static_cast<double>((seed >> 8) & 0xFFFF) / 32768.0 - 1.0;
    v[t] = level * (1.0 + 0.002 * t + 0.05 * std::sin(2.0 * M_PI * t / 12.0) + 0.01 * noise);
  }
  return v;
}

class Workspace {
 public:
  Workspace() {
    std::string tmpl = (fs::temp_directory_path() / "virex_e2e_XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) root_ = tmpl;
    fs::create_directories(work());
  }
  ~Workspace() {
    std::error_code ignored;
    if (root_.empty()) return;
    keep_copy();
    fs::remove_all(root_, ignored);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // The working directory of the run.
  fs::path work() const { return root_ / "work"; }

  void write(const std::string& name, const std::string& content) const {
    std::ofstream out(work() / name, std::ios::binary);
    out << content;
  }

  // Runs virex with `args` in work(); stdout and stderr are captured beside it. A run that takes
  // longer than `timeout_seconds` is killed.
  RunResult run(const std::vector<std::string>& args = {}, unsigned timeout_seconds = 60) const {
    RunResult r;
    const std::string out_path = (root_ / "stdout.txt").string();
    const std::string err_path = (root_ / "stderr.txt").string();
    const std::string dir = work().string();
    // VIREX_E2E_BINARY runs the cases with another build (tests/compare_builds.sh).
    const char* other = std::getenv("VIREX_E2E_BINARY");
    std::vector<std::string> argv_text = {other != nullptr && *other != '\0' ? other : VIREX_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      // Child: only async-signal-safe calls. A run that hangs is killed.
      if (chdir(dir.c_str()) != 0) _exit(126);
      const int fo = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int fe = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int fi = ::open("/dev/null", O_RDONLY);
      if (fo < 0 || fe < 0 || fi < 0) _exit(126);
      dup2(fi, 0);
      dup2(fo, 1);
      dup2(fe, 2);
      alarm(timeout_seconds);
      if (file_limit_ > 0) {
        const rlimit limit{file_limit_, file_limit_};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (pid < 0) return r;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return r;
    r.exited = WIFEXITED(status);
    if (r.exited) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
  }

  // The runs that follow are killed (SIGXFSZ) when they make a file larger than `bytes`, so that
  // a run that loops with a detailed report cannot fill the disk.
  void limit_file_size(rlim_t bytes) { file_limit_ = bytes; }

  bool exists(const std::string& rel) const { return fs::exists(work() / rel); }
  std::string read(const std::string& rel) const { return read_file(work() / rel); }
  std::vector<std::string> lines(const std::string& rel) const { return split_lines(read(rel)); }

  // Every regular file below work(), as paths relative to it ("output/abc.out").
  std::set<std::string> files() const {
    std::set<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(work()))
      if (e.is_regular_file()) found.insert(fs::relative(e.path(), work()).string());
    return found;
  }

  // Files below `dir` (relative to work()); empty when the directory does not exist.
  std::set<std::string> files_under(const std::string& dir) const {
    std::set<std::string> found;
    if (!fs::exists(work() / dir)) return found;
    for (const auto& e : fs::recursive_directory_iterator(work() / dir))
      if (e.is_regular_file()) found.insert(fs::relative(e.path(), work()).string());
    return found;
  }

 private:
  // With VIREX_E2E_KEEP set to a directory, the whole workspace (input, output tree, console
  // streams) is copied there under the name of the running test, so that the output trees of
  // two builds can be compared file by file.
  void keep_copy() const {
    const char* keep = std::getenv("VIREX_E2E_KEEP");
    if (keep == nullptr || *keep == '\0') return;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr
                           ? std::string(info->test_suite_name()) + "." + info->name()
                           : std::string("outside_a_test");
    for (char& c : name)
      if (c == '/') c = '_';
    std::error_code ignored;
    fs::path target;
    for (int k = 0;; ++k) {
      target = fs::path(keep) / (name + "." + std::to_string(k));
      if (fs::create_directories(target, ignored)) break;
    }
    fs::copy(root_, target, fs::copy_options::recursive, ignored);
  }

  fs::path root_;
  rlim_t file_limit_ = 0;  // 0: no limit
};

}  // namespace virex::e2e
