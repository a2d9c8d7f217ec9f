// The workers of --jobs: forked before the parent touches any stream of a run, each with its
// console and error stream in its own directory under .virex-jobs-<pid> (in the working
// directory, so that its per-series files are renamed, not copied, into the output tree), and
// a pipe on which it sends one byte per series modelled for the progress line.
#include "run/parallel_run.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "io/fio.h"
#include "run/merge.h"
#include "run/progress.h"
#include "run/sha256.h"
#include "run/slices.h"

namespace virex {

namespace fs = std::filesystem;

int available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

struct Worker {
  int part = 0;
  pid_t pid = -1;
  int progress_fd = -1;  // read end of its pipe, -1 once it is closed
  std::string dir;
  int wait_status = 0;
};

// The child: its error stream goes to its directory, its passes are modelled, it exits.
[[noreturn]] void run_worker(const ShareRunOptions& share, int write_fd) {
  std::signal(SIGINT, SIG_DFL);
  std::error_code ec;
  fs::create_directories(share.dir, ec);
  std::fflush(stderr);
  if (std::freopen((share.dir + "/errors.txt").c_str(), "w", stderr) == nullptr) _exit(1);
  ShareRunOptions mine = share;
  mine.progress_fd = write_fd;
  const int status = run_share(mine);
  std::fflush(nullptr);
  _exit(status);
}

bool start_workers(const JobsOptions& o, int parts, int expected, const std::string& root,
                   std::vector<Worker>& workers) {
  std::fflush(nullptr);
  for (int k = 1; k <= parts; ++k) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    ShareRunOptions share;
    share.input_name = o.input_name;
    share.duvak_name = o.duvak_name;
    share.dir = root + "/w" + std::to_string(k);
    share.share = PassShare{PassShare::Kind::Interleaved, k, parts, expected};
    share.fingerprint = false;  // the workers read the input the parent looked over
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::close(fds[0]);
      for (const Worker& w : workers) ::close(w.progress_fd);
      run_worker(share, fds[1]);
    }
    ::close(fds[1]);
    workers.push_back(Worker{k, pid, fds[0], share.dir, 0});
  }
  return true;
}

// Counts the bytes of the pipes until every worker has closed its own, moving the files of the
// finished passes into the tree as it goes (a few times a second).
void follow_workers(std::vector<Worker>& workers, ProgressLine& progress,
                    EarlyPlacement& placement) {
  int done = 0;
  auto last_move = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() - last_move > std::chrono::milliseconds(100)) {
      placement.advance();
      last_move = std::chrono::steady_clock::now();
    }
    std::vector<pollfd> fds;
    for (const Worker& w : workers)
      if (w.progress_fd >= 0) fds.push_back(pollfd{w.progress_fd, POLLIN, 0});
    if (fds.empty()) break;
    if (::poll(fds.data(), fds.size(), 250) < 0 && errno != EINTR) break;
    for (const pollfd& f : fds) {
      if ((f.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(f.fd, buf, sizeof buf);
      if (n > 0) {
        done += static_cast<int>(n);
        continue;
      }
      for (Worker& w : workers)
        if (w.progress_fd == f.fd) {
          ::close(w.progress_fd);
          w.progress_fd = -1;
        }
    }
    progress.update(done);
  }
  for (Worker& w : workers) ::waitpid(w.pid, &w.wait_status, 0);
  placement.advance();
}

// How a worker ended, when it did not end normally with its records.
std::string worker_fault(const Worker& w) {
  if (WIFSIGNALED(w.wait_status))
    return "was ended by signal " + std::to_string(WTERMSIG(w.wait_status)) + " (" +
           strsignal(WTERMSIG(w.wait_status)) + ")";
  std::string why;
  const auto m = read_manifest(w.dir + "/" + kSliceManifest, why);
  if (!m || m->status != "complete")
    return "exited with status " + std::to_string(WEXITSTATUS(w.wait_status)) +
           " without its records";
  return {};
}

// The error streams of the workers, each line once, in the order the workers first wrote it:
// every worker goes through every pass, so most lines come from all of them.
void replay_worker_errors(const std::vector<Worker>& workers) {
  std::set<std::string> seen;
  for (const Worker& w : workers) {
    std::ifstream in(w.dir + "/errors.txt");
    std::string line;
    while (std::getline(in, line))
      if (seen.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void report_lost(const std::vector<Worker>& workers, const std::vector<std::string>& faults,
                 const std::vector<int>& lost, const InputScan& scan) {
  for (std::size_t i = 0; i < workers.size(); ++i) {
    if (faults[i].empty()) continue;
    std::fprintf(stderr, "virex: worker %d of %zu %s; the series it had not finished are lost\n",
                 workers[i].part, workers.size(), faults[i].c_str());
  }
  std::fprintf(stderr, "virex: %zu series lost:\n", lost.size());
  for (int pass : lost) {
    const bool known = pass >= 1 && pass <= static_cast<int>(scan.titles.size());
    std::fprintf(stderr, "  series %d%s%s\n", pass, known ? ": " : "",
                 known ? scan.titles[pass - 1].c_str() : "");
  }
}

}  // namespace

bool run_jobs(const JobsOptions& o, int& status, std::string& message) {
  const InputScan scan = scan_input(o.input_name);
  // One series (ITER=0 outside the PROBEX mode) or an input that cannot be read: nothing to
  // share, and the serial run says what is wrong with it.
  if (!scan.readable || scan.passes <= 1 || (scan.ITER == 0 && scan.PROBEX != 1)) return false;
  const int parts = std::min(o.jobs > 0 ? o.jobs : available_cores(), scan.passes);
  if (parts <= 1) return false;
  const std::string root = ".virex-jobs-" + std::to_string(::getpid());
  std::vector<Worker> workers;
  ProgressLine progress(scan.passes, o.progress || error_stream_is_terminal());
  // An interrupt from the terminal reaches the workers, which end; the parent then reports
  // their unfinished series, puts together what they finished and removes their directories.
  const auto previous_interrupt = std::signal(SIGINT, SIG_IGN);
  const bool started = start_workers(o, parts, scan.passes, root, workers);
  std::vector<std::string> dirs;
  for (const Worker& w : workers) dirs.push_back(w.dir);
  EarlyPlacement placement(dirs);
  follow_workers(workers, progress, placement);
  std::signal(SIGINT, previous_interrupt);
  progress.finish();
  if (!started) {
    std::fprintf(stderr, "virex: the workers cannot be started: %s\n", std::strerror(errno));
    status = 1;
    fs::remove_all(root);
    return true;
  }
  bool lost_worker = false;
  std::vector<std::string> faults;
  for (const Worker& w : workers) {
    faults.push_back(worker_fault(w));
    lost_worker = lost_worker || !faults.back().empty();
  }
  MergeOptions merge;
  merge.dirs = dirs;
  merge.placed = &placement.placed();
  merge.duvak_name = o.duvak_name;
  merge.results_dir = o.results_dir;
  merge.move_files = true;
  merge.accept_lost = lost_worker;
  replay_worker_errors(workers);
  const MergeOutcome outcome = merge_slices(merge);
  std::error_code ec;
  fs::remove_all(root, ec);
  if (!outcome.merged) {
    for (std::size_t i = 0; i < workers.size(); ++i)
      if (!faults[i].empty())
        std::fprintf(stderr, "virex: worker %d of %zu %s\n", workers[i].part, workers.size(),
                     faults[i].c_str());
    std::fprintf(stderr, "virex: the outputs of the workers cannot be put together: %s\n",
                 outcome.refusal.c_str());
    status = lost_worker ? kLostSeriesStatus : 1;
    return true;
  }
  status = outcome.status;
  message = outcome.message;
  if (lost_worker || !outcome.lost_passes.empty()) {
    report_lost(workers, faults, outcome.lost_passes, scan);
    status = kLostSeriesStatus;
  }
  return true;
}

}  // namespace virex
