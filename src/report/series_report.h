// Report sections of the series of a pass that the input stage writes itself.
#pragma once

#include "series/pass.h"

namespace virex {

// The current values of the series as a year-by-period table (3 decimals), unscaled when the
// series has missing observations.
void print_pass_series(const Pass& pass, int unit);

// Replaces the first `count` values of the working series by their natural logarithms;
// missing observations keep MISSING_CODE. The caller has checked that the others are positive.
void take_logarithms(SeriesRecord& series, int count);

}  // namespace virex
