// Character plots of the report: a column of values drawn as one line per value across 101
// cells, with a scale line above. Correlograms are drawn as bars from zero inside the +-1.96 SE
// band; residuals and other series are drawn as single points on a symmetric or a min-max scale.
#pragma once

#include <span>

namespace virex {

enum class PlotMode {
  Correlogram = 1,  // scale -1 .. 1, bar from the centre, dots at +-1.96 SE
  Symmetric = 2,    // scale -max|v| .. max|v|, centre marked
  MinMax = 3,       // scale min v .. max v, dotted margin
};

enum class PlotStatus {
  Ok = 0,
  BadInterval = 1,  // the scale is empty (all values equal, or zero): nothing drawn
  OutOfRange = 2,   // a value fell outside the scale (not finite): the plot was cut there
};

// Plots v(1) ... v(k) (v[i - 1] is v(i)) on the report stream. In correlogram mode `se` holds
// the standard error of each value (se[i - 1] for v(i)); band cells that fall outside the scale
// are not drawn, and an empty `se` draws no band. The result says whether the plot is complete;
// each failure has printed its own error line.
PlotStatus plot_values(std::span<const double> v, PlotMode mode, std::span<const double> se = {});

}  // namespace virex
