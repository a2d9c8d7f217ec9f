// virex [-i INPUT -k DUVAKFILE] [--results DIR] [--jobs N | --slice K/N [--slice-dir DIR] |
// --merge DIR...] [--progress]: models every series of the input file; the exit code is the run
// status (0 normal, 1 input error, 100 too little data; 2 when a worker of --jobs died and
// series were lost). With --results the results of every series are also written to DIR as
// JSON Lines and CSV tables. --jobs shares the series between worker processes, --slice models
// one slice of them into a directory of its own, and --merge puts the slices together into the
// output tree of the serial run.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/fio.h"
#include "report/results_files.h"
#include "run/merge.h"
#include "run/parallel_run.h"
#include "run/progress.h"
#include "run/series_driver.h"
#include "run/series_input.h"
#include "run/sha256.h"
#include "run/slices.h"

namespace {

// The options that cannot go together, and the slice directory that the paths can take.
std::string option_conflict(const virex::LongOptions& o) {
  const int modes = (o.jobs >= 0) + !o.slice.empty() + o.merge;
  if (modes > 1) return "virex: --jobs, --slice and --merge exclude each other";
  if (!o.slice.empty() && !o.results_dir.empty())
    return "virex: the records of a slice go into its directory; give --results to --merge";
  if (!o.slice_dir.empty() && o.slice.empty()) return "virex: --slice-dir goes with --slice";
  return {};
}

void print_message(const std::string& message) {
  const int len = virex::last_nonblank(message);
  if (len > 0) std::fprintf(stderr, "%s\n", message.substr(0, len).c_str());
}

int run_slice(const virex::LongOptions& o, const std::string& input, const std::string& duvak) {
  std::string error;
  auto share = virex::parse_slice(o.slice, error);
  if (!share) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  virex::ShareRunOptions run;
  run.input_name = input;
  run.duvak_name = duvak;
  run.share = *share;
  run.share.expected_passes = virex::scan_input(input).passes;
  run.dir = o.slice_dir.empty() ? virex::slice_directory(share->part, share->parts) : o.slice_dir;
  // Every output path is lower-cased when it is opened: the directory is named as it will be.
  virex::lower_case_path(run.dir);
  if (run.dir.size() > 60) {
    std::fprintf(stderr, "virex: the slice directory name is too long (60 characters at most)\n");
    return 1;
  }
  run.progress_line = o.progress || virex::error_stream_is_terminal();
  return virex::run_share(run);
}

int run_merge(const virex::LongOptions& o, const std::vector<const char*>& args,
              const std::string& duvak) {
  virex::MergeOptions merge;
  merge.dirs = o.merge_dirs;
  merge.duvak_name = duvak;
  merge.results_dir = o.results_dir;
  // An input named on the command line is the one every slice must have been run on.
  if (args.size() == 5 && std::string(args[1]) == "-i") {
    const auto sha = virex::sha256_file_hex(args[2]);
    if (!sha) {
      std::fprintf(stderr, "virex: the input %s cannot be read\n", args[2]);
      return 1;
    }
    merge.input_sha256 = *sha;
  }
  const virex::MergeOutcome outcome = virex::merge_slices(merge);
  if (!outcome.merged) {
    std::fprintf(stderr, "virex: nothing merged: %s\n", outcome.refusal.c_str());
    return 1;
  }
  print_message(outcome.message);
  return outcome.status;
}

int run_serial(const virex::LongOptions& options, const std::string& input_name,
               const std::string& duvak_name) {
  // The results directory is made (or found) before the run, so that a directory that cannot
  // take the files stops the run before anything is written.
  virex::ResultsWriter results;
  if (!options.results_dir.empty() && !results.open(options.results_dir)) {
    std::fprintf(stderr, "virex: %s\n", results.error().c_str());
    return 1;
  }
  int status = 0;
  std::string message;
  // The driver holds every work array of a pass: it lives on the heap, not on the stack.
  auto driver = std::make_unique<virex::SeriesDriver>();
  if (results.is_open())
    driver->set_result_sink([&results](const virex::SeriesResult& r) { results.add(r); });
  const bool progress_wanted = options.progress || virex::error_stream_is_terminal();
  std::unique_ptr<virex::ProgressLine> progress;
  if (progress_wanted) {
    progress = std::make_unique<virex::ProgressLine>(virex::scan_input(input_name).passes, true);
    virex::SeriesDriver::PassHooks hooks;
    hooks.pass_closed = [&progress](int pass) { progress->update(pass); };
    driver->set_pass_hooks(hooks);
  }
  driver->start_run(0, 0, duvak_name, 0, input_name, "", status, message);
  fio::flush_all();
  if (progress) progress->finish();
  print_message(message);
  if (results.is_open() && !results.close()) {
    std::fprintf(stderr, "virex: %s\n", results.error().c_str());
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  virex::LongOptions options;
  const std::vector<const char*> args = virex::take_long_options(argc, argv, options);
  if (options.error.empty()) options.error = option_conflict(options);
  if (!options.error.empty()) {
    std::fprintf(stderr, "%s\n", options.error.c_str());
    return 1;
  }
  std::string input_name, duvak_name;
  virex::parse_command_line(static_cast<int>(args.size()), args.data(), input_name, duvak_name);
  if (!options.slice.empty()) return run_slice(options, input_name, duvak_name);
  if (options.merge) return run_merge(options, args, duvak_name);
  if (options.jobs >= 0) {
    virex::JobsOptions jobs;
    jobs.jobs = options.jobs;
    jobs.input_name = input_name;
    jobs.duvak_name = duvak_name;
    jobs.results_dir = options.results_dir;
    jobs.progress = options.progress;
    int status = 0;
    std::string message;
    if (virex::run_jobs(jobs, status, message)) {
      print_message(message);
      return status;
    }
  }
  return run_serial(options, input_name, duvak_name);
}
