// Provisional values of the missing observations of a series.
#include "modelling/filled_series.h"

#include "model/square_root_filter.h"

namespace virex {

void fill_gaps(const SeriesData& in, const ArimaSpec& arima, FilledSeries& f) {
  f.data = in;
  const std::span<const double> y(in.y.data(), in.NZ + 1);
  for (int k = 1; k <= in.missing.count; ++k) {
    const int t = in.missing.position[k];
    f.data.y[t] = initial_missing_start(y, in.NZ, t);
  }
  f.data.missing = MissingObservations{};
  f.data.NW = in.NZ - arima.DFULL;
  f.data.NINIT = 0;
  f.options.IFILT = kFilterDifferenced;
}

}  // namespace virex
