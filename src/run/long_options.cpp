// Long options taken off the system's command line.
#include "run/long_options.h"

#include <array>
#include <string_view>

namespace virex {

namespace {

struct DirectoryOption {
  std::string_view name;
  std::string LongOptions::*value;
};

constexpr std::array<DirectoryOption, 2> kDirectoryOptions = {{
    {"--results", &LongOptions::results_dir},
    {"--html", &LongOptions::html_dir},
}};

}  // namespace

bool split_long_options(int argc, const char* const* argv, LongOptions& options,
                        std::vector<const char*>& system_args, std::string& error) {
  system_args.clear();
  if (argc > 0) system_args.push_back(argv[0]);
  std::array<bool, kDirectoryOptions.size()> given{};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::size_t which = kDirectoryOptions.size();
    std::string_view value;
    for (std::size_t k = 0; k < kDirectoryOptions.size(); ++k) {
      const std::string_view name = kDirectoryOptions[k].name;
      if (arg == name) {
        which = k;
        value = i + 1 < argc ? std::string_view(argv[++i]) : std::string_view();
      } else if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                 arg[name.size()] == '=') {
        which = k;
        value = arg.substr(name.size() + 1);
      }
      if (which == k) break;
    }
    if (which == kDirectoryOptions.size()) {
      system_args.push_back(argv[i]);
      continue;
    }
    const std::string name(kDirectoryOptions[which].name);
    if (value.empty() || value[0] == '-') {
      error = name + " needs the name of a directory";
      return false;
    }
    if (given[which]) {
      error = name + " is given twice";
      return false;
    }
    given[which] = true;
    options.*(kDirectoryOptions[which].value) = std::string(value);
  }
  return true;
}

const char* command_line_usage() {
  return "usage: virex [-i INPUT -k DUVAKFILE] [--results DIR] [--html DIR]";
}

}  // namespace virex
