// A regression design for the tests of the component writers, built column by column in the
// order of its blocks (mean, user variables, trading day, Easter, outliers, missing-observation
// impulses), with the coefficients, the kinds of the outliers and the codes of the user
// variables, all 1-based as the writers read them.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "report/component_series.h"

namespace virex::testing {

struct ComponentDesign {
  std::unique_ptr<RegressionSet> reg = std::make_unique<RegressionSet>();
  std::vector<double> b = {0.0};
  OutlierList outliers;
  std::vector<int> codes = {0};

  // Appends a column to the block that `count` counts, with its values from row 1 on.
  void add(int& count, double coefficient, const std::vector<double>& values) {
    ++count;
    reg->update_count();
    for (std::size_t t = 0; t < values.size(); ++t)
      reg->at(static_cast<int>(t) + 1, reg->NREG) = values[t];
    b.push_back(coefficient);
  }

  // The decomposition input of the series y (1-based, element 0 unused) under this design.
  ComponentInput input(std::span<const double> y, int H, int lam, int interp = 0) const {
    ComponentInput in;
    in.y = y;
    in.NZ = static_cast<int>(y.size()) - 1;
    in.H = H;
    in.LAM = lam;
    in.INTERP = interp;
    in.regression = reg.get();
    in.coefficients = b;
    in.outliers = &outliers;
    in.component_codes = codes;
    return in;
  }
};

}  // namespace virex::testing
