// virex [-i INPUT -k DUVAKFILE] [--results DIR] [--html DIR]
//       [--jobs N | --slice K/N [--slice-dir DIR] | --merge DIR...] [--progress]:
// models every series of the input file; the exit code is the run status (0 normal, 1 input
// error, 100 too little data; 2 when a worker of --jobs died and series were lost). With
// --results the results of every series are also written to DIR as JSON Lines and CSV tables;
// with --html the pages of the run are written to DIR. --jobs shares the series between worker
// processes, --slice models one slice of them into a directory of its own, and --merge puts the
// slices together into the output tree of the serial run. A long option that cannot be used is
// an input error of the run (exit code 1, nothing is run).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "io/fio.h"
#include "report/html_pages.h"
#include "report/results_files.h"
#include "run/long_options.h"
#include "run/merge.h"
#include "run/parallel_run.h"
#include "run/progress.h"
#include "run/series_driver.h"
#include "run/series_input.h"
#include "run/sha256.h"
#include "run/slices.h"

namespace {

constexpr int kLongOptionError = 1;

void print_message(const std::string& message) {
  const int len = virex::last_nonblank(message);
  if (len > 0) std::fprintf(stderr, "%s\n", message.substr(0, len).c_str());
}

// Opens the pages of --html before the run, so that a directory that cannot be written stops
// it at once.
std::unique_ptr<virex::HtmlPages> open_pages(const std::string& dir, const std::string& input) {
  auto pages = std::make_unique<virex::HtmlPages>(dir, input);
  if (!pages->open()) {
    std::fprintf(stderr, "virex: --html %s: %s\n", dir.c_str(), pages->error().c_str());
    return nullptr;
  }
  if (!pages->warning().empty()) std::fprintf(stderr, "virex: --html: %s\n", pages->warning().c_str());
  return pages;
}

// Finishes the pages; a failure makes a run that ended normally end with status 1.
void finish_pages(virex::HtmlPages& pages, const std::string& dir, int& status) {
  if (pages.finish()) return;
  std::fprintf(stderr, "virex: --html %s: %s\n", dir.c_str(), pages.error().c_str());
  if (status == 0) status = 1;
}

// The pages of a run of several processes, from the results records that it put together.
void pages_from_records(virex::HtmlPages& pages, const std::string& results_dir) {
  std::ifstream in(results_dir + "/results.jsonl", std::ios::binary);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && !pages.add(line))
      std::fprintf(stderr, "virex: --html: %s\n", pages.error().c_str());
}

// A run of several processes writes its pages from the merged records: with --html but without
// --results those go into a scratch directory that is removed afterwards.
struct RecordsForPages {
  std::string dir;
  bool scratch = false;
  explicit RecordsForPages(virex::LongOptions& o) {
    if (o.html_dir.empty() || !o.results_dir.empty()) {
      dir = o.results_dir;
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "virex-records-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    dir = o.results_dir = pattern;
    scratch = true;
  }
  ~RecordsForPages() {
    std::error_code ec;
    if (scratch) std::filesystem::remove_all(dir, ec);
  }
};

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
              const std::string& duvak, virex::HtmlPages* pages) {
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
  int status = outcome.status;
  if (pages) {
    pages_from_records(*pages, o.results_dir);
    finish_pages(*pages, o.html_dir, status);
  }
  return status;
}

int run_serial(const virex::LongOptions& options, const std::string& input_name,
               const std::string& duvak_name, virex::HtmlPages* pages) {
  // The results directory is made (or found) before the run, so that a directory that cannot
  // take the files stops the run before anything is written.
  virex::ResultsWriter results;
  if (!options.results_dir.empty() && !results.open(options.results_dir)) {
    std::fprintf(stderr, "virex: %s\n", results.error().c_str());
    return kLongOptionError;
  }
  // The driver holds every work array of a pass: it lives on the heap, not on the stack.
  auto driver = std::make_unique<virex::SeriesDriver>();
  if (results.is_open() || pages) {
    driver->set_result_sink([&results, pages](const virex::SeriesResult& r) {
      if (results.is_open()) results.add(r);
      // The pages take the JSON line that the results files have just written, or their own.
      if (pages && !pages->add(results.is_open() ? std::string(results.last_json())
                                                 : virex::series_result_json(r)))
        std::fprintf(stderr, "virex: --html: %s\n", pages->error().c_str());
    });
  }
  std::unique_ptr<virex::ProgressLine> progress;
  if (options.progress || virex::error_stream_is_terminal()) {
    progress = std::make_unique<virex::ProgressLine>(virex::scan_input(input_name).passes, true);
    virex::SeriesDriver::PassHooks hooks;
    hooks.pass_closed = [&progress](int pass) { progress->update(pass); };
    driver->set_pass_hooks(hooks);
  }
  int status = 0;
  std::string message;
  driver->start_run(0, 0, duvak_name, 0, input_name, "", status, message);
  fio::flush_all();
  if (progress) progress->finish();
  print_message(message);
  if (results.is_open() && !results.close()) {
    std::fprintf(stderr, "virex: %s\n", results.error().c_str());
    if (status == 0) status = 1;
  }
  if (pages) finish_pages(*pages, options.html_dir, status);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  virex::LongOptions options;
  std::vector<const char*> args;
  std::string error;
  if (!virex::split_long_options(argc, argv, options, args, error) ||
      !(error = virex::long_option_conflict(options)).empty()) {
    std::fprintf(stderr, "virex: %s\n%s\n", error.c_str(), virex::command_line_usage());
    return kLongOptionError;
  }
  std::string input_name, duvak_name;
  virex::parse_command_line(static_cast<int>(args.size()), args.data(), input_name, duvak_name);
  if (!options.slice.empty()) return run_slice(options, input_name, duvak_name);
  std::unique_ptr<virex::HtmlPages> pages;
  if (!options.html_dir.empty()) {
    pages = open_pages(options.html_dir, input_name);
    if (!pages) return kLongOptionError;
  }
  if (options.merge) {
    const RecordsForPages records(options);
    return run_merge(options, args, duvak_name, pages.get());
  }
  if (options.jobs >= 0) {
    const RecordsForPages records(options);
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
      if (pages) {
        pages_from_records(*pages, records.dir);
        finish_pages(*pages, options.html_dir, status);
      }
      return status;
    }
    // A batch that workers cannot share runs serially, with the results where they were asked.
    if (records.scratch) options.results_dir.clear();
  }
  return run_serial(options, input_name, duvak_name, pages.get());
}
