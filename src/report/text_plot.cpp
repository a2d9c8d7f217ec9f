// Character plots on the report stream. The scale runs over 101 cells, one hundredth of the
// range apart; a value is drawn in the cell of its nearest scale position. The line record is a
// margin character followed by the 101 cells (cell c is line[c]), written as one 102-character
// item with the value beside it.
#include "report/text_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "io/fio.h"
#include "series/output_files.h"

namespace virex {

namespace {

constexpr int kCells = 101;
constexpr int kCentre = 51;

// Nearest scale position of `value` (halves away from zero), or -1 when it lies off the scale
// or is not a number. Position p is drawn in cell p + 1.
int scale_position(double value, double lo, double interval) {
  const double p = std::round((value - lo) / interval);
  if (!(p >= 0.0 && p <= kCells - 1)) return -1;
  return static_cast<int>(p);
}

// The line records of a plot: a line with its index every tenth position (every position of a
// correlogram), the others without. Consecutive lines of one kind are one write statement, so
// that libf2c parses their format once per run of lines rather than once per line; both formats
// take their items in one pass and have no inner group, as a run of records needs.
class PlotLines {
 public:
  void write(bool with_index, int index, const std::array<char, kCells + 1>& line, double value) {
    const std::string_view text(line.data(), line.size());
    if (!run_ || with_index != indexed_) {
      run_.reset();
      run_.emplace(kReportUnit, with_index ? "(9X,I3,4X,A102,F13.5)" : "(16X,A102,F13.5)");
      indexed_ = with_index;
    }
    if (with_index)
      run_->record(index, text, value);
    else
      run_->record(text, value);
  }
  // Ends the statement of the last run, before anything else is written.
  void finish() { run_.reset(); }

 private:
  std::optional<fio::RecordRun> run_;
  bool indexed_ = false;
};

}  // namespace

PlotStatus plot_values(std::span<const double> v, PlotMode mode, std::span<const double> se) {
  const int k = static_cast<int>(v.size());

  // Scale: correlations on -1 .. 1; residuals symmetric about zero; other series min .. max.
  double lo = -1.0;
  double hi = 1.0;
  if (mode != PlotMode::Correlogram) {
    double vmax = k > 0 ? v[0] : 0.0;
    double vmin = vmax;
    for (int i = 1; i <= k; ++i) {
      vmax = std::max(vmax, v[i - 1]);
      vmin = std::min(vmin, v[i - 1]);
    }
    if (mode == PlotMode::Symmetric) {
      lo = -std::max(std::fabs(vmax), std::fabs(vmin));
      hi = -lo;
    } else {
      lo = vmin;
      hi = vmax;
    }
  }
  const double mid = (hi + lo) / 2.0;
  const double interval = (hi - lo) / 100.0;

  fio::write(kReportUnit, "(' ',/,16X,'GRAPHIC INTERVAL IS ',F10.4,/)", interval);
  if (!(interval > 1e-20)) {
    fio::write(kReportUnit, "(17X,'ERROR IN GRAPHIC INTERVAL. END OF PLOT')");
    return PlotStatus::BadInterval;
  }
  fio::write(kReportUnit, "(12X,F10.4,40X,F10.4,40X,F10.4,3X,'VALUES',/,17X,10('.+++++++++'),'.')",
             lo, mid, hi);

  PlotLines lines;
  for (int i = 1; i <= k; ++i) {
    const double value = v[i - 1];
    std::array<char, kCells + 1> line;
    line.fill(' ');
    const int p = scale_position(value, lo, interval);
    if (p < 0) {
      lines.finish();
      fio::write(kReportUnit,
                 "(/,/,/,10X,'ERROR IN MINIMUM OR MAXIMUM. END OF PLOT  ','ROUTINE',/,/)");
      return PlotStatus::OutOfRange;
    }
    const int cell = p + 1;
    if (mode == PlotMode::Correlogram) {
      // The +-1.96 SE band first, so that a bar crossing it stays solid.
      if (i <= static_cast<int>(se.size())) {
        for (const double bound : {1.96 * se[i - 1], -1.96 * se[i - 1]}) {
          const int q = scale_position(bound, lo, interval);
          if (q >= 0) line[q + 1] = '.';
        }
      }
      const int from = value < mid ? cell : kCentre;
      const int to = value < mid ? kCentre : cell;
      for (int c = from; c <= to; ++c) line[c] = 'X';
      lines.write(true, i, line, value);
      continue;
    }
    line[cell] = 'X';
    if (mode == PlotMode::Symmetric && line[kCentre] == ' ') line[kCentre] = '.';
    if (mode == PlotMode::MinMax) line[0] = '.';
    lines.write(i % 10 == 0, i, line, value);
  }
  return PlotStatus::Ok;
}

}  // namespace virex
