// The outliers of the model of one series: the ones the user fixed (the leading entries, never
// removed by the search) and the ones the search found, in order of entry, with the calendar
// date of each position; and the outliers the search detected but had to withdraw because the
// model could not be evaluated with them. The outlier columns of the regression follow the user
// regressors, the mean and the calendar columns in the same order as the entries.
#pragma once

#include <array>
#include <string>

#include "capacity.h"

namespace virex {

// Internal type codes of the four kinds, as the search and the reports use them.
enum class OutlierType { IO = 1, AO = 2, LS = 3, TC = 4 };

// The two-letter name of a type: "IO", "AO", "LS" or "TC".
inline const char* outlier_type_name(OutlierType t) {
  switch (t) {
    case OutlierType::IO: return "IO";
    case OutlierType::AO: return "AO";
    case OutlierType::LS: return "LS";
    case OutlierType::TC: return "TC";
  }
  return "  ";
}

struct OutlierList {
  int count = 0;        // entries in the model, the fixed ones included
  int io_count = 0;     // entries of type IO (their columns follow the ARMA parameters)
  int fixed_count = 0;  // leading entries from the user's list of fixed outliers
  std::array<int, kMaxOutliers + 1> position{};  // 1-based observation numbers, 1-based index
  std::array<OutlierType, kMaxOutliers + 1> type{};
  std::array<int, kMaxOutliers + 1> period{};  // calendar date of each position, filled at the
  std::array<int, kMaxOutliers + 1> year{};    // end of every search
  int rejected_count = 0;
  std::array<int, kMaxOutliers + 1> rejected_position{};
  std::array<OutlierType, kMaxOutliers + 1> rejected_type{};
};

// Calendar date of observation t of a series that starts in period p0 of year y0 with mq
// observations a year: k = p0 + t - 1, year y0 + k div mq, period k mod mq, where a zero
// remainder is period mq of the year before.
inline void outlier_date(int t, int p0, int y0, int mq, int& period, int& year) {
  const int k = p0 + t - 1;
  year = y0 + k / mq;
  period = k % mq;
  if (period == 0) {
    period = mq;
    --year;
  }
}

}  // namespace virex
