// The year-by-period table in which the report prints any series (original, transformed,
// differenced, interpolated, residuals, effect factors, regression variables): one line per
// year (or per group of years for annual, half-yearly and four-monthly data), column labels by
// period, and a power-of-ten scaling line when all values are very small or very large.
#pragma once

#include <span>

namespace virex {

// Prints `values` (first value at start_year / start_period) as a table on `unit`, with
// `decimals` digits after the point (above 5 means 6, below 0 means 0). The start period is cut
// to periods_per_year (and raised to 1 when below). The values are scaled by a power of ten
// unless `missing_observations` says the series has missing observations. To print a
// regression column, pass that column as `values`. Returns 0, or 1 without printing anything
// when periods_per_year is below 1.
int print_series_table(int unit, std::span<const double> values, int decimals, int start_year,
                       int start_period, int periods_per_year, bool missing_observations);

}  // namespace virex
