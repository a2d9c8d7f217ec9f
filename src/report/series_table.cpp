// Year-by-period table of a series. Every line starts with its year (or the first and last year
// it covers), the first value of the table stands under the column of its period, and a series
// whose values are all below 0.1 or all above 10^5 in magnitude is printed in units of a power
// of ten announced by a line "X  10.0D" and the exponent.
#include "report/series_table.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "io/fio.h"

namespace virex {
namespace {

// Column label of period k of a year with more periods than the named layouts: 1ST, 2ND, ...
std::string ordinal_label(int k) {
  const int last = k % 10;
  const bool teen = k % 100 >= 11 && k % 100 <= 13;
  const char* suffix = teen ? "TH" : last == 1 ? "ST" : last == 2 ? "ND" : last == 3 ? "RD" : "TH";
  std::string label = std::to_string(k) + suffix;
  label.resize(4, ' ');
  return label;
}

void print_header(int unit, int periods_per_year) {
  std::string fmt;
  std::vector<std::string> labels;
  switch (periods_per_year) {
    case 12:
      fmt = "(/,1X,'YEAR',2X,12(6X,A4),/)";
      labels = {"JAN ", "FEB ", "MAR ", "APR ", "MAY ", "JUN ",
                "JUL ", "AUG ", "SEP ", "OCT ", "NOV ", "DEC "};
      break;
    case 3:
      fmt = "(/,3X,'YEAR',5X,6(6X,A4),/)";
      labels = {"1ST ", "2ND ", "3RD ", "1ST ", "2ND ", "3RD "};
      break;
    case 2:
      fmt = "(/,3X,'YEAR',5X,4(6X,A4),/)";
      labels = {"1ST ", "2ND ", "1ST ", "2ND "};
      break;
    case 1:
      fmt = "(/,3X,'YEAR',5X,4(6X,A4),/)";
      labels = {"1ST ", "2ND ", "3RD ", "4TH "};
      break;
    default:
      fmt = "(/,1X,'YEAR',2X," + std::to_string(periods_per_year) + "(6X,A4))";
      for (int k = 1; k <= periods_per_year; ++k) labels.push_back(ordinal_label(k));
      break;
  }
  std::vector<fio::Item> items;
  items.reserve(labels.size());
  for (const std::string& label : labels) items.push_back(fio::detail::item(label));
  fio::write_items(unit, fmt, items);
}

// Power of ten by which the printed values are multiplied, after printing its line: 10^M for a
// series of small values (every |x| at most 1, the one nearest to 1 below 0.1), 10^-K for a
// series whose largest |x| exceeds 10^5.
double magnitude_factor(int unit, std::span<const double> values) {
  bool any_positive = false;
  double smallest = HUGE_VAL;  // smallest |log10|x|| over the values with |x| <= 1
  double largest = 0.0;        // largest positive log10|x|
  for (const double x : values) {
    const double a = std::log10(std::fabs(x) + 1e-10);
    if (a > 0) {
      any_positive = true;
      largest = std::max(largest, a);
    } else {
      smallest = std::min(smallest, std::fabs(a));
    }
  }
  const double p = any_positive ? 0.0 : smallest;
  if (p > 1) {
    const int m = p >= 6 ? 6 : static_cast<int>(p);
    fio::write(unit, "(4X, 'X  10.0D',I2,/)", -m);
    return std::pow(10.0, m);
  }
  if (largest > 4) {
    // The exponent is printed in one digit; beyond 10^9 the values stay large rather than the
    // exponent turning into an asterisk.
    const int k = largest >= 11 ? 9 : static_cast<int>(largest) - 2;
    fio::write(unit, "(4X, 'X  10.0D',I1,/)", k);
    return std::pow(10.0, -k);
  }
  return 1.0;
}

}  // namespace

int print_series_table(int unit, std::span<const double> values, int decimals, int start_year,
                       int start_period, int periods_per_year, bool missing_observations) {
  const int f = periods_per_year;
  if (f < 1) return 1;
  const int per_line = f >= 4 ? f : (f == 3 ? 6 : 4);
  const int years_per_line = f >= 4 ? 1 : per_line / f;
  const int s = std::clamp(start_period, 1, f);
  const int d = decimals > 5 ? 6 : std::max(decimals, 0);

  const double factor =
      missing_observations || values.empty() ? 1.0 : magnitude_factor(unit, values);
  std::vector<double> printed(values.begin(), values.end());
  if (factor != 1.0) {
    for (double& x : printed) x *= factor;
  }

  print_header(unit, f);

  const int n = static_cast<int>(printed.size());
  const std::string values_part = "(F10." + std::to_string(d) + "))";
  int year = start_year;
  for (int pos = 0; pos < n;) {
    const bool first = pos == 0;
    const int count = std::min(first ? per_line - s + 1 : per_line, n - pos);
    const int skip = first ? 2 + 10 * (s - 1) : 2;
    const std::span<const double> line(printed.data() + pos, count);
    const std::string tail = std::to_string(skip) + "X," + std::to_string(count) + values_part;
    if (f >= 4) {
      fio::write(unit, "(1X,I4," + tail, year, line);
    } else {
      fio::write(unit, "(1X,I4,'-',I4," + tail, year, year + years_per_line - 1, line);
    }
    year += years_per_line;
    pos += count;
  }
  return 0;
}

}  // namespace virex
