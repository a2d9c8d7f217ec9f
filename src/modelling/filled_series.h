// The series with provisional values in its gaps (the mean of the nearest observed
// neighbours), from which the regression and moment estimators of the differenced series give
// starting values when missing observations are skipped by the filter.
#pragma once

#include <memory>

#include "model/likelihood.h"

namespace virex {

struct FilledSeries {
  SeriesData data;
  LikelihoodOptions options;
  std::unique_ptr<LikelihoodWork> work = std::make_unique<LikelihoodWork>();
};

// Fills `f` from the series `in`: every missing observation of in.missing takes its provisional
// value, and the filled series has no missing observations.
void fill_gaps(const SeriesData& in, const ArimaSpec& arima, FilledSeries& f);

}  // namespace virex
