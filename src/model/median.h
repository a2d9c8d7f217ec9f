// Median of a set of values, in place: the values are reordered, nothing is allocated.
#pragma once

#include <span>

namespace virex {

// Median of the values (the mean of the two middle ones for an even count); 0 for none.
// Reorders `values`. Values that are not numbers order after every number.
double median_of(std::span<double> values);

}  // namespace virex
