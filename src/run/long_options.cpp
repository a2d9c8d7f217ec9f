// Long options taken off the system's command line.
#include "run/long_options.h"

#include <string_view>

namespace virex {

bool split_long_options(int argc, const char* const* argv, LongOptions& options,
                        std::vector<const char*>& system_args, std::string& error) {
  constexpr std::string_view kHtml = "--html";
  system_args.clear();
  if (argc > 0) system_args.push_back(argv[0]);
  bool given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view value;
    if (arg == kHtml) {
      value = i + 1 < argc ? std::string_view(argv[++i]) : std::string_view();
    } else if (arg.substr(0, kHtml.size() + 1) == "--html=") {
      value = arg.substr(kHtml.size() + 1);
    } else {
      system_args.push_back(argv[i]);
      continue;
    }
    if (value.empty() || value[0] == '-') {
      error = "--html needs the name of a directory";
      return false;
    }
    if (given) {
      error = "--html is given twice";
      return false;
    }
    given = true;
    options.html_dir = std::string(value);
  }
  return true;
}

const char* command_line_usage() { return "usage: virex [-i INPUT -k DUVAKFILE] [--html DIR]"; }

}  // namespace virex
