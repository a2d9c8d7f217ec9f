// virex [-i INPUT -k DUVAKFILE] [--results DIR] [--html DIR]: models every series of the input
// file; the exit code is the run status (0 normal, 1 input error, 100 too little data). With
// --results the results of every series are also written to DIR as JSON Lines and CSV tables;
// with --html the pages of the run are written to DIR. A long option that cannot be used is an
// input error of the run (exit code 1, nothing is run).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/fio.h"
#include "report/html_pages.h"
#include "report/results_files.h"
#include "run/long_options.h"
#include "run/series_driver.h"
#include "run/series_input.h"

namespace {

constexpr int kLongOptionError = 1;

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

}  // namespace

int main(int argc, char** argv) {
  virex::LongOptions options;
  std::vector<const char*> system_args;
  std::string error;
  if (!virex::split_long_options(argc, argv, options, system_args, error)) {
    std::fprintf(stderr, "virex: %s\n%s\n", error.c_str(), virex::command_line_usage());
    return kLongOptionError;
  }
  std::string input_name, duvak_name;
  virex::parse_command_line(static_cast<int>(system_args.size()), system_args.data(), input_name,
                            duvak_name);
  // The results directory and the pages are made (or found) before the run, so that a
  // directory that cannot take the files stops the run before anything is written.
  virex::ResultsWriter results;
  if (!options.results_dir.empty() && !results.open(options.results_dir)) {
    std::fprintf(stderr, "virex: %s\n", results.error().c_str());
    return kLongOptionError;
  }
  std::unique_ptr<virex::HtmlPages> pages;
  if (!options.html_dir.empty()) {
    pages = open_pages(options.html_dir, input_name);
    if (!pages) return kLongOptionError;
  }
  // The driver holds every work array of a pass: it lives on the heap, not on the stack.
  auto driver = std::make_unique<virex::SeriesDriver>();
  if (results.is_open() || pages) {
    driver->set_result_sink([&results, &pages](const virex::SeriesResult& r) {
      if (results.is_open()) results.add(r);
      if (pages && !pages->add(virex::series_result_json(r)))
        std::fprintf(stderr, "virex: --html: %s\n", pages->error().c_str());
    });
  }
  int status = 0;
  std::string message;
  driver->start_run(0, 0, duvak_name, 0, input_name, "", status, message);
  fio::flush_all();
  const int len = virex::last_nonblank(message);
  if (len > 0) std::fprintf(stderr, "%s\n", message.substr(0, len).c_str());
  if (results.is_open() && !results.close()) {
    std::fprintf(stderr, "virex: %s\n", results.error().c_str());
    if (status == 0) status = 1;
  }
  if (pages && !pages->finish()) {
    std::fprintf(stderr, "virex: --html %s: %s\n", options.html_dir.c_str(), pages->error().c_str());
    if (status == 0) status = 1;
  }
  return status;
}
