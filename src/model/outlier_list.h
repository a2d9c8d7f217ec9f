// The outliers of the model of one series: the ones the user fixed (the leading entries, never
// removed by the search) and the ones the search found, in order of entry, with the calendar
// date of each position; and the outliers the search detected but had to withdraw because the
// model could not be evaluated with them. The outlier columns of the regression follow the user
// regressors, the mean and the calendar columns in the same order as the entries.
#pragma once

#include <array>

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
  std::array<int, kMaxOutliers + 1> rejected_period{};
  std::array<int, kMaxOutliers + 1> rejected_year{};

  // True when an entry of the model or a withdrawn outlier, of any type, stands at t.
  bool holds_position(int t) const {
    for (int k = 1; k <= count; ++k)
      if (position[k] == t) return true;
    for (int k = 1; k <= rejected_count; ++k)
      if (rejected_position[k] == t) return true;
    return false;
  }
  // Appends an entry; false (nothing changed) when the list is full.
  bool append(int t, OutlierType kind) {
    if (count >= kMaxOutliers) return false;
    ++count;
    position[count] = t;
    type[count] = kind;
    period[count] = year[count] = 0;
    if (kind == OutlierType::IO) ++io_count;
    return true;
  }
  // Removes entry k (1 <= k <= count); the later entries move down by one.
  void remove(int k) {
    if (k < 1 || k > count) return;
    if (type[k] == OutlierType::IO) --io_count;
    for (int j = k; j < count; ++j) {
      position[j] = position[j + 1];
      type[j] = type[j + 1];
      period[j] = period[j + 1];
      year[j] = year[j + 1];
    }
    --count;
  }
  // Records an outlier that had to be withdrawn; false when that list is full.
  bool reject(int t, OutlierType kind) {
    if (rejected_count >= kMaxOutliers) return false;
    ++rejected_count;
    rejected_position[rejected_count] = t;
    rejected_type[rejected_count] = kind;
    return true;
  }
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

// Fills the calendar dates of every entry and every withdrawn outlier of `list`.
inline void date_outliers(OutlierList& list, int p0, int y0, int mq) {
  for (int k = 1; k <= list.count; ++k)
    outlier_date(list.position[k], p0, y0, mq, list.period[k], list.year[k]);
  for (int k = 1; k <= list.rejected_count; ++k)
    outlier_date(list.rejected_position[k], p0, y0, mq, list.rejected_period[k],
                 list.rejected_year[k]);
}

}  // namespace virex
