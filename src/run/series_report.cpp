/*
 * Prints a pass's observations as a table, handing over elements 1 to NZ, or none when NZ is
 * negative.
 */
#include "run/series_report.h"

#include "report/series_table.h"

namespace virex {

void print_pass_series(const Pass& pass, int unit) {
  const SeriesRecord& s = pass.series;
  const std::span<const double> values(s.values.data() + 1, std::max(s.NZ, 0));
  print_series_table(unit, values, 3, s.start_year, s.start_period, pass.params.MQ,
                     s.missing_count > 0);
}

}  // namespace virex
