// Long options taken off the system's command line.
#include "run/long_options.h"

#include <array>
#include <optional>
#include <string_view>

#include "run/series_input.h"

namespace virex {

namespace {

// The options that take one value, and what a missing value is called in the message.
struct ValueOption {
  std::string_view name;
  std::string_view needs;
};

constexpr std::array<ValueOption, 5> kValueOptions = {{
    {"--results", "the name of a directory"},
    {"--html", "the name of a directory"},
    {"--slice-dir", "the name of a directory"},
    {"--slice", "K/N (for example --slice 2/8)"},
    {"--jobs", "a number of workers (0: one per core)"},
}};

// The value of option `name` at argv[i] ("--name VALUE" or "--name=VALUE"); nullopt when the
// argument is not that option, an empty text when the value is missing.
std::optional<std::string_view> option_value(std::string_view name, int argc,
                                             const char* const* argv, int& i) {
  const std::string_view arg = argv[i];
  if (arg == name) {
    if (i + 1 >= argc) return std::string_view();
    const std::string_view next = argv[i + 1];
    if (next.empty() || next[0] == '-') return std::string_view();
    ++i;
    return next;
  }
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=')
    return arg.substr(name.size() + 1);
  return std::nullopt;
}

// Stores the value of kValueOptions[which]; false with the reason when it cannot be taken.
bool store_value(std::size_t which, std::string_view value, LongOptions& o, std::string& error) {
  const ValueOption& opt = kValueOptions[which];
  // A number of workers is a whole number of digits only.
  if (value.empty() || value[0] == '-' ||
      (opt.name == "--jobs" && (value[0] == '+' || !whole_number(value, o.jobs)))) {
    error = std::string(opt.name) + " needs " + std::string(opt.needs);
    return false;
  }
  std::string* const targets[] = {&o.results_dir, &o.html_dir, &o.slice_dir, &o.slice, nullptr};
  if (targets[which] != nullptr) *targets[which] = std::string(value);
  return true;
}

}  // namespace

bool split_long_options(int argc, const char* const* argv, LongOptions& options,
                        std::vector<const char*>& system_args, std::string& error) {
  system_args.clear();
  if (argc > 0) system_args.push_back(argv[0]);
  std::array<bool, kValueOptions.size()> given{};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--progress") {
      options.progress = true;
      continue;
    }
    if (arg == "--merge") {
      if (options.merge) {
        error = "--merge is given twice";
        return false;
      }
      options.merge = true;
      while (i + 1 < argc && argv[i + 1][0] != '-' && argv[i + 1][0] != '\0')
        options.merge_dirs.emplace_back(argv[++i]);
      if (options.merge_dirs.empty()) {
        error = "--merge needs the directories of the slices";
        return false;
      }
      continue;
    }
    std::size_t which = 0;
    std::optional<std::string_view> value;
    for (; which < kValueOptions.size() && !value; ++which)
      value = option_value(kValueOptions[which].name, argc, argv, i);
    if (!value) {
      system_args.push_back(argv[i]);
      continue;
    }
    --which;
    if (given[which]) {
      error = std::string(kValueOptions[which].name) + " is given twice";
      return false;
    }
    given[which] = true;
    if (!store_value(which, *value, options, error)) return false;
  }
  return true;
}

std::string long_option_conflict(const LongOptions& o) {
  const int modes = (o.jobs >= 0) + !o.slice.empty() + o.merge;
  if (modes > 1) return "--jobs, --slice and --merge exclude each other";
  if (!o.slice.empty() && (!o.results_dir.empty() || !o.html_dir.empty()))
    return "the records of a slice go into its directory; give --results and --html to --merge";
  if (!o.slice_dir.empty() && o.slice.empty()) return "--slice-dir goes with --slice";
  return {};
}

const char* command_line_usage() {
  return "usage: virex [-i INPUT -k DUVAKFILE] [--results DIR] [--html DIR] "
         "[--jobs N | --slice K/N [--slice-dir DIR] | --merge DIR...] [--progress]";
}

}  // namespace virex
