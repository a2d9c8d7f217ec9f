/*
 * Prints the series of a pass through the shared table routine and takes its logarithms in place.
 */
#include "report/series_report.h"

#include <algorithm>
#include <cmath>

#include "report/series_table.h"

namespace virex {

void print_pass_series(const Pass& pass, int unit) {
  const SeriesRecord& s = pass.series;
  // Observations start at element 1; a negative NZ gives an empty table.
  const std::span<const double> values(s.values.data() + 1, std::max(s.NZ, 0));
  print_series_table(unit, values, 3, s.start_year, s.start_period, pass.params.MQ,
                     s.missing_count > 0);
}

void take_logarithms(SeriesRecord& series, int count) {
  // Element 0 is not an observation, so a vector of 121 elements allows at most 120.
  const int n = std::min(count, static_cast<int>(series.values.size()) - 1);
  for (int t = 1; t <= n; ++t)
    if (series.values[t] != MISSING_CODE) series.values[t] = std::log(series.values[t]);
}

}  // namespace virex
