// The long options of this version, which stand before the system's own command line:
//   virex [--html DIR] [-i INPUT -k DUVAKFILE]
// They never change what the system's arguments mean: the arguments after the long options are
// read by parse_command_line exactly as if they were the only ones, and a command line without
// them is the system's command line, whatever it holds.
#pragma once

#include <string>
#include <vector>

namespace virex {

struct LongOptions {
  std::string html_dir;  // --html DIR: the HTML pages of the run; empty when not asked for
};

// Reads the leading "--html DIR" pairs of argv as long options; the first other argument ends
// them. `system_args` receives argv[0] and every argument after the long options, unchanged,
// for parse_command_line. Returns false with the reason in `error` for a missing value (none,
// empty, or one that begins with '-') or an option given twice.
bool split_long_options(int argc, const char* const* argv, LongOptions& options,
                        std::vector<const char*>& system_args, std::string& error);

// The usage line printed with such an error.
const char* command_line_usage();

}  // namespace virex
