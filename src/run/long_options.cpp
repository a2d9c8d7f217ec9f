// Long options in front of the system's command line.
#include "run/long_options.h"

#include <string_view>

namespace virex {

bool split_long_options(int argc, const char* const* argv, LongOptions& options,
                        std::vector<const char*>& system_args, std::string& error) {
  system_args.clear();
  if (argc > 0) system_args.push_back(argv[0]);
  int i = 1;
  for (; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--html") break;
    if (i + 1 >= argc || argv[i + 1][0] == '\0' || argv[i + 1][0] == '-') {
      error = "--html needs the directory of the pages";
      return false;
    }
    if (!options.html_dir.empty()) {
      error = "--html is given twice";
      return false;
    }
    options.html_dir = argv[++i];
  }
  for (; i < argc; ++i) system_args.push_back(argv[i]);
  return true;
}

const char* command_line_usage() { return "usage: virex [--html DIR] [-i INPUT -k DUVAKFILE]"; }

}  // namespace virex
