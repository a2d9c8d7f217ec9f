// Median by partial ordering: the middle order statistic, and for an even count the largest
// value below it.
#include "model/median.h"

#include <algorithm>
#include <cmath>

namespace virex {

double median_of(std::span<double> values) {
  const std::size_t n = values.size();
  if (n == 0) return 0.0;
  // NaN orders last, so the ordering stays a strict weak one.
  const auto less = [](double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); };
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(values.begin(), mid, values.end(), less);
  if (n % 2 == 1) return *mid;
  const double below = *std::max_element(values.begin(), mid, less);
  return (below + *mid) / 2.0;
}

}  // namespace virex
