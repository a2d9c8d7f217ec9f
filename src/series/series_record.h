// One series as the input stage read it: the title, the dates, the observations (the working
// copy and the values as read) and what the data checks and the rescaling found.
#pragma once

#include <array>
#include <string>

#include "capacity.h"
#include "fixed_text.h"

namespace virex {

struct SeriesRecord {
  std::string title = std::string(kTitleLen, ' ');       // folded, '.' replaced by '_'
  std::string list_title = std::string(kTitleLen, ' ');  // folded, before the '.' replacement
  int NZIN = -1;          // count announced by the header, -1 when not given
  int NZ = 0;             // observations used
  int start_year = 0;     // NY
  int start_period = 0;   // NPER, 1-based
  int frequency = 0;      // observations per year (becomes MQ)
  std::array<double, kMaxObsPred + 1> values{};   // element 1 first
  std::array<double, kMaxObs + 1> as_read{};      // values as read and marked
  int missing_count = 0;
  int trailing_dropped = 0;
  int scale_exponent = 0;  // k: the values were multiplied by 10^(3k)
  int as_read_nz = 0;      // NZ of the as-read copy
  int read_count = 0;      // values in the observation block
};

}  // namespace virex
