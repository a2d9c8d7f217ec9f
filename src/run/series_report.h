// Report sections of the series of a pass that the input stage writes itself.
#pragma once

#include "run/pass.h"

namespace virex {

// The current values of the series as a year-by-period table (3 decimals), unscaled when the
// series has missing observations.
void print_pass_series(const Pass& pass, int unit);

}  // namespace virex
