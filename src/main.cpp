// virex [-i INPUT -k DUVAKFILE]: models every series of the input file; the exit code is the
// run status (0 normal, 1 input error, 100 too little data).
#include <cstdio>
#include <memory>
#include <string>

#include "io/fio.h"
#include "run/series_driver.h"
#include "run/series_input.h"

int main(int argc, char** argv) {
  std::string input_name, duvak_name;
  virex::parse_command_line(argc, argv, input_name, duvak_name);
  int status = 0;
  std::string message;
  // The driver holds every work array of a pass: it lives on the heap, not on the stack.
  auto driver = std::make_unique<virex::SeriesDriver>();
  driver->start_run(0, 0, duvak_name, 0, input_name, "", status, message);
  fio::flush_all();
  const int len = virex::last_nonblank(message);
  if (len > 0) std::fprintf(stderr, "%s\n", message.substr(0, len).c_str());
  return status;
}
