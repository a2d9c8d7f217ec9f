// virex [-i INPUT -k DUVAKFILE] [--results DIR]: models every series of the input file; the
// exit code is the run status (0 normal, 1 input error, 100 too little data). With --results
// the results of every series are also written to DIR as JSON Lines and CSV tables.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/fio.h"
#include "report/results_files.h"
#include "run/series_driver.h"
#include "run/series_input.h"

int main(int argc, char** argv) {
  virex::LongOptions options;
  const std::vector<const char*> args = virex::take_long_options(argc, argv, options);
  if (!options.error.empty()) {
    std::fprintf(stderr, "%s\n", options.error.c_str());
    return 1;
  }
  std::string input_name, duvak_name;
  virex::parse_command_line(static_cast<int>(args.size()), args.data(), input_name, duvak_name);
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
  driver->start_run(0, 0, duvak_name, 0, input_name, "", status, message);
  fio::flush_all();
  const int len = virex::last_nonblank(message);
  if (len > 0) std::fprintf(stderr, "%s\n", message.substr(0, len).c_str());
  if (results.is_open() && !results.close()) {
    std::fprintf(stderr, "virex: %s\n", results.error().c_str());
    if (status == 0) status = 1;
  }
  return status;
}
