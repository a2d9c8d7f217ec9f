// The INPUT namelist of one pass (its record RunParameters is in series/run_parameters.h): the
// defaults for a series, the reading of the namelist from the input file, the saved copy shared
// by the series of an ITER=2 run (ParameterStore) and the echo of the parameters in the report.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capacity.h"
#include "io/fio.h"
#include "series/run_parameters.h"

namespace virex {


// Number of keys of the INPUT namelist.
inline constexpr int kRunParameterKeys = 87;

// The namelist items of `p` in namelist order. SMTR is transferred through `smtr_real`.
std::vector<fio::NamelistVar> namelist_items(RunParameters& p, double& smtr_real);

enum class ParameterMode { Defaults = 0, ReadInput = 1, Save = 2, Restore = 4 };

// Stream of the saved first namelist of an ITER=2 run.
inline constexpr int kParameterStoreUnit = 32;

// Mode 0: every default for a series of `nz` values (set_parameter_defaults).
// Mode 1: reads one INPUT namelist from stream 5 (a text input); keys not given keep their
//         values, a failed read changes nothing and leaves the stream after the group. With
//         ITER = 3 from an earlier pass the group must follow at once. Status 0 read, 1 end of
//         input while ITER = 1, 2 any failure.
// Mode 2: writes the record to ParameterStore (stream 32, scratch). Status 0.
// Mode 4: rewinds ParameterStore and reads the record back. Status 0 or 2.
// Any other mode does nothing (status 0).
void read_run_parameters(RunParameters& p, int nz, int mode, int& status);

// Where the next INPUT group of the input file lies.
enum class GroupScan {
  Complete,      // read up to the line that closes it
  Missing,       // the first non-blank line opens no group; it is left unread
  Unterminated,  // the end of input, or the start of the next group, came before its end
  EndOfInput,    // no group before the end of input
};

// Takes the lines of the next namelist group `group` (upper case, "INPUT" or "REG") from the
// text input on `unit`, each as it stands in the input: from the line that opens it to the line
// that closes it ('/', or '&' or '$' alone or followed by END), passing over the lines before
// it. With `must_start_here` the first non-blank line must open that group (Missing otherwise,
// the line left unread). A line that starts the next group before this one is closed is left
// unread. `lines` receives the group's lines.
GroupScan take_namelist_group(int unit, std::string_view group, bool must_start_here,
                              std::vector<std::string>& lines);
// The same for the INPUT group.
GroupScan take_input_group(int unit, bool must_start_here, std::vector<std::string>& lines);

// Reads the next group `group` of `unit` (taken by take_namelist_group) into `items`. Keys
// absent from the text keep their values; on failure no item changes. Returns 0, -1 at the end
// of input before any group, a positive value when the group is missing, has lost its end or
// cannot be read.
int read_namelist_group(int unit, std::string_view group, bool must_start_here,
                        std::span<const fio::NamelistVar> items);

// Bound of every integer key (and array element) in absolute value. The orders, counts, spans
// and switches of a pass that the rules accept or repair are far smaller, and within the bound
// a sum of a thousand such values, or one times a frequency, cannot wrap.
inline constexpr int kMaxParameterValue = 1000000;

// The report line that names the first integer key of `p` (in namelist order, an array
// element as KEY(i)) whose value is outside +-kMaxParameterValue; empty when there is none.
std::string parameter_range_problem(const RunParameters& p);

// The parameter echo of the report, formats 1 to 4, on `unit`.
void write_parameter_echo(const RunParameters& p, int unit);

}  // namespace virex
