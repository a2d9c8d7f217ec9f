// The long options of this version, taken off the command line before the system's own
// arguments are read:
//   virex [-i INPUT -k DUVAKFILE] [--results DIR] [--html DIR]
//         [--jobs N | --slice K/N [--slice-dir DIR] | --merge DIR...] [--progress]
// Each option with its value ("--results DIR" or "--results=DIR") may stand anywhere after the
// program name; --merge takes the directories up to the next argument that begins with '-'.
// The arguments left are read by parse_command_line exactly as if they were the only ones, so a
// command line without the options is the system's command line, whatever it holds.
#pragma once

#include <string>
#include <vector>

namespace virex {

struct LongOptions {
  std::string results_dir;  // --results DIR: results.jsonl and the CSV tables; empty when not asked for
  std::string html_dir;     // --html DIR: the HTML pages of the run; empty when not asked for
  int jobs = -1;            // --jobs N: worker processes (0: one per core); -1 when not given
  std::string slice;        // --slice K/N, as given
  std::string slice_dir;    // --slice-dir DIR
  std::vector<std::string> merge_dirs;  // --merge DIR...
  bool merge = false;
  bool progress = false;    // --progress: the progress line even when stderr is no terminal
};

// Takes the long options out of argv. `system_args` receives argv[0] and every other argument,
// unchanged and in order, for parse_command_line. Returns false with the reason in `error` for
// a missing value (none, empty, or one that begins with '-'), a --jobs that is not a number, or
// an option given twice.
bool split_long_options(int argc, const char* const* argv, LongOptions& options,
                        std::vector<const char*>& system_args, std::string& error);

// The options that cannot go together; empty when they can.
std::string long_option_conflict(const LongOptions& options);

// The usage line printed with such an error.
const char* command_line_usage();

}  // namespace virex
