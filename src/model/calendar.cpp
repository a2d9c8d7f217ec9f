// Gregorian calendar arithmetic (weekdays, leap years, Easter by the computus, movable feasts)
// and the holiday counts, trading-day, leap-year and Easter regression columns built on it,
// monthly or quarterly, with the first-difference variant used when the regular differencing
// was given negative.
#include "model/calendar.h"

#include "io/fio.h"

namespace virex {
namespace {

constexpr int kReportUnit = 7;

int floor_div(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int floor_mod(int a, int b) { return a - b * floor_div(a, b); }

bool year_ok(int year) { return year >= kMinCalendarYear && year <= kMaxCalendarYear; }

// Days from 1 March of year 0 of the proleptic Gregorian calendar to the given date: the year
// is counted from March so that the leap day closes it, and the 400-year cycle has 146097 days.
int day_number(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const int era = floor_div(y, 400);
  const int yoe = y - era * 400;                          // 0..399
  const int mp = (month + 9) % 12;                        // March = 0
  const int doy = (153 * mp + 2) / 5 + day - 1;           // 0..365
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;  // 0..146096
  return era * 146097 + doe;
}

// (year, period) of row t of the span; row 0 is the period before the start.
void row_date(const CalendarSpan& span, int t, int& year, int& period) {
  const int offset = span.start_period - 1 + t - 1;
  year = span.start_year + floor_div(offset, span.MQ);
  period = floor_mod(offset, span.MQ) + 1;
}

// Checks the span: MQ 12 or 4, rows 1..689, a start period of the year, and every year the
// rows touch (from row 0 with the D-negative flag) inside the calendar.
ColumnStatus check_span(const CalendarSpan& span) {
  if (span.MQ != 12 && span.MQ != 4) return ColumnStatus::BadPeriodicity;
  if (span.nrows < 1 || span.nrows > kRegRows || span.start_period < 1 ||
      span.start_period > span.MQ) {
    return ColumnStatus::BadSpan;
  }
  if (span.start_year < kMinCalendarYear - 1 || span.start_year > kMaxCalendarYear) {
    return ColumnStatus::BadYear;
  }
  int first_year = 0, last_year = 0, period = 0;
  row_date(span, span.d_negative != 0 ? 0 : 1, first_year, period);
  row_date(span, span.nrows, last_year, period);
  if (!year_ok(first_year) || !year_ok(last_year)) return ColumnStatus::BadYear;
  return ColumnStatus::Ok;
}

// The target must hold ncols non-overlapping columns of nrows rows.
bool block_fits(const ColumnBlock& out, int ncols, int nrows) {
  return out.ld > nrows &&
         static_cast<long>(out.data.size()) > static_cast<long>(ncols - 1) * out.ld + nrows;
}

// Calendar values of one month: the trading-day regressor(s) of ITRAD and the leap-year
// effect, in the column order of the trading-day block (v[1..ncols]).
void add_trading_month(int year, int month, int ITRAD, double* v) {
  const std::array<int, 8> n = weekday_counts(year, month);
  int col = 0;
  if (ITRAD == 1 || ITRAD == 2) {
    const int working = n[2] + n[3] + n[4] + n[5] + n[6];
    const int weekend = n[1] + n[7];
    v[++col] += working - 2.5 * weekend;
  } else {
    for (int k = 1; k <= 6; ++k) v[++col] += n[k + 1] - n[1];
  }
  if (ITRAD == 2 || ITRAD == 7) {
    if (month == 2) v[++col] += is_leap_year(year) ? 0.75 : -0.25;
  }
}

// Trading-day block of row t (t = 0: the period before the start, which has no holiday row):
// the sum over the months of the period, less the holiday effect of the row.
void trading_row(const CalendarSpan& span, int t, int ITRAD, const HolidayCounts& holidays,
                 double* v, int ncols) {
  for (int c = 1; c <= ncols; ++c) v[c] = 0.0;
  int year = 0, period = 0;
  row_date(span, t, year, period);
  const int months = 12 / span.MQ;
  for (int m = (period - 1) * months + 1; m <= period * months; ++m) {
    add_trading_month(year, m, ITRAD, v);
  }
  if (t < 1 || holidays.ncols == 0) return;
  // A holiday on a working day counts as a weekend day: -1 working, +1 weekend, so the
  // one-column regressor falls by 1 + 5/2. A holiday on weekday k lowers column k by 2.
  if (ITRAD == 1 || ITRAD == 2) {
    v[1] -= 3.5 * holidays.data[t];
  } else {
    for (int k = 1; k <= 6; ++k) v[k] -= 2.0 * holidays.data[(k - 1) * holidays.ld + t];
  }
}

// Easter value of row t: the sum over the months of the period.
double easter_row(const CalendarSpan& span, int t, int w) {
  int year = 0, period = 0;
  row_date(span, t, year, period);
  const int months = 12 / span.MQ;
  double v = 0.0;
  for (int m = (period - 1) * months + 1; m <= period * months; ++m) {
    v += easter_month_value(year, m, w);
  }
  return v;
}

}  // namespace

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr std::array<int, 13> kDays{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month];
}

int weekday_of(int year, int month, int day) {
  if (!year_ok(year) || day < 1 || day > days_in_month(year, month)) return 0;
  // 1 March of year 0 was a Wednesday (weekday 4).
  return floor_mod(day_number(year, month, day) + 3, 7) + 1;
}

int first_weekday(int year, int month) { return weekday_of(year, month, 1); }

std::array<int, 8> weekday_counts(int year, int month) {
  std::array<int, 8> count{};
  const int w1 = first_weekday(year, month);
  if (w1 == 0) return count;
  for (int k = 1; k <= 7; ++k) count[k] = 4;
  // Days 29.. of the month repeat the weekdays of days 1.., starting with that of the 1st.
  for (int extra = 0; extra < days_in_month(year, month) - 28; ++extra) {
    ++count[(w1 - 1 + extra) % 7 + 1];
  }
  return count;
}

bool easter_date(int year, int& month, int& day) {
  if (!year_ok(year)) return false;
  // Gregorian computus: golden number g, century c, solar correction x (leap days dropped
  // since the Julian calendar), lunar correction z (the Metonic cycle's drift), the Sunday
  // key s, and the epact e (age of the moon on 1 January). The paschal full moon is day
  // 44 - e of March (a lunation later when that is before 21 March); Easter is the Sunday
  // after it, days past 31 March counting into April.
  const int g = year % 19 + 1;
  const int c = year / 100 + 1;
  const int x = 3 * c / 4 - 12;
  const int z = (8 * c + 5) / 25 - 5;
  const int s = 5 * year / 4 - x - 10;
  int e = floor_mod(11 * g + 20 + z - x, 30);
  // Epact 24, and 25 in the second half of the Metonic cycle, move on by one day so that the
  // paschal full moon never falls after 18 April (the two exceptions of Gauss's rule).
  if ((e == 25 && g > 11) || e == 24) ++e;
  int n = 44 - e;
  if (n < 21) n += 30;
  n += 7 - floor_mod(s + n, 7);
  if (n > 31) {
    month = 4;
    day = n - 31;
  } else {
    month = 3;
    day = n;
  }
  return true;
}

namespace {

// The movable feasts: the feasts of the Christian year tied to Easter (Western computus), then
// the holidays on a given weekday of a month. Each falls on the same weekday every year.
constexpr std::array<MovableFeast, kMovableFeastCount> kMovableFeasts{{
    {"Carnival Monday", FeastRule::FromEaster, -48, 0, 0, 2},
    {"Shrove Tuesday", FeastRule::FromEaster, -47, 0, 0, 3},
    {"Maundy Thursday", FeastRule::FromEaster, -3, 0, 0, 5},
    {"Good Friday", FeastRule::FromEaster, -2, 0, 0, 6},
    {"Easter Monday", FeastRule::FromEaster, 1, 0, 0, 2},
    {"Ascension Day", FeastRule::FromEaster, 39, 0, 0, 5},
    {"Whit Monday", FeastRule::FromEaster, 50, 0, 0, 2},
    {"Corpus Christi", FeastRule::FromEaster, 60, 0, 0, 5},
    {"Third Monday of January", FeastRule::NthWeekday, 0, 1, 3, 2},
    {"Third Monday of February", FeastRule::NthWeekday, 0, 2, 3, 2},
    {"Last Monday of May", FeastRule::LastWeekday, 0, 5, 0, 2},
    {"First Monday of September", FeastRule::NthWeekday, 0, 9, 1, 2},
    {"Fourth Thursday of November", FeastRule::NthWeekday, 0, 11, 4, 5},
}};

// Day of the year (1 for 1 January) of a date, and the date of a day of the year; false when
// the day falls outside the year.
int day_of_year(int year, int month, int day) {
  int n = day;
  for (int m = 1; m < month; ++m) n += days_in_month(year, m);
  return n;
}
bool date_of_day(int year, int n, int& month, int& day) {
  if (n < 1) return false;
  for (int m = 1; m <= 12; ++m) {
    if (n <= days_in_month(year, m)) {
      month = m;
      day = n;
      return true;
    }
    n -= days_in_month(year, m);
  }
  return false;
}

// Calls fn(weekday) once for every holiday of `dates` that falls in month `month` of `year`: a
// fixed date the month holds, a feast dated in the month, a weekday holiday of the month, a
// single date of that year and month.
template <class Fn>
void for_each_holiday_of_month(const HolidayDates& dates, int year, int month, Fn fn) {
  for (const FixedDateHoliday& h : dates.fixed)
    if (h.month == month && h.day <= days_in_month(year, month)) fn(weekday_of(year, month, h.day));
  for (int code : dates.feasts) {
    int m = 0, d = 0;
    if (movable_feast_date(code, year, m, d) && m == month) fn(movable_feast(code)->weekday);
  }
  for (const WeekdayHoliday& h : dates.weekdays)
    if (h.month == month) fn(h.weekday);
  for (const SingleDateHoliday& h : dates.single)
    if (h.year == year && h.month == month) fn(weekday_of(year, month, h.day));
}

}  // namespace

const MovableFeast* movable_feast(int code) {
  if (code < 1 || code > kMovableFeastCount) return nullptr;
  return &kMovableFeasts[code - 1];
}

bool movable_feast_date(int code, int year, int& month, int& day) {
  const MovableFeast* f = movable_feast(code);
  if (f == nullptr || !year_ok(year)) return false;
  switch (f->rule) {
    case FeastRule::FromEaster: {
      int em = 0, ed = 0;
      easter_date(year, em, ed);
      return date_of_day(year, day_of_year(year, em, ed) + f->easter_offset, month, day);
    }
    case FeastRule::NthWeekday: {
      const int first = first_weekday(year, f->month);
      month = f->month;
      day = 1 + floor_mod(f->weekday - first, 7) + 7 * (f->nth - 1);
      return true;
    }
    case FeastRule::LastWeekday: {
      const int last = days_in_month(year, f->month);
      month = f->month;
      day = last - floor_mod(weekday_of(year, f->month, last) - f->weekday, 7);
      return true;
    }
  }
  return false;
}

bool holiday_dates_valid(const HolidayDates& dates) {
  for (const FixedDateHoliday& h : dates.fixed)
    if (h.month < 1 || h.month > 12 || h.day < 1 || h.day > days_in_month(2000, h.month))
      return false;
  for (int code : dates.feasts)
    if (movable_feast(code) == nullptr) return false;
  for (const WeekdayHoliday& h : dates.weekdays)
    if (h.month < 1 || h.month > 12 || h.weekday < 1 || h.weekday > 7) return false;
  for (const SingleDateHoliday& h : dates.single)
    if (weekday_of(h.year, h.month, h.day) == 0) return false;
  return true;
}

ColumnStatus count_holidays(const CalendarSpan& span, const HolidayDates& dates, int ncols,
                            ColumnBlock out) {
  if ((ncols != 1 && ncols != 6) || !holiday_dates_valid(dates)) return ColumnStatus::BadHolidays;
  CalendarSpan rows = span;
  rows.d_negative = 0;
  const ColumnStatus st = check_span(rows);
  if (st != ColumnStatus::Ok) return st;
  if (!block_fits(out, ncols, rows.nrows)) return ColumnStatus::BadTarget;
  const int months = 12 / rows.MQ;
  for (int t = 1; t <= rows.nrows; ++t) {
    for (int c = 1; c <= ncols; ++c) out.data[(c - 1) * out.ld + t] = 0.0;
    int year = 0, period = 0;
    row_date(rows, t, year, period);
    for (int m = (period - 1) * months + 1; m <= period * months; ++m) {
      // Weekdays 2..6 are Monday..Friday, 2..7 Monday..Saturday (column weekday - 1).
      for_each_holiday_of_month(dates, year, m, [&](int weekday) {
        if (ncols == 1 && weekday >= 2 && weekday <= 6) out.data[t] += 1.0;
        if (ncols == 6 && weekday >= 2) out.data[(weekday - 2) * out.ld + t] += 1.0;
      });
    }
  }
  return ColumnStatus::Ok;
}

int trading_day_column_count(int ITRAD) {
  return ITRAD == 1 || ITRAD == 2 || ITRAD == 6 || ITRAD == 7 ? ITRAD : 0;
}

ColumnStatus build_trading_day_columns(const CalendarSpan& span, int ITRAD,
                                       const HolidayCounts& holidays, ColumnBlock out) {
  const int ncols = trading_day_column_count(ITRAD);
  if (ncols == 0) return ColumnStatus::Ok;
  const ColumnStatus st = check_span(span);
  if (st != ColumnStatus::Ok) return st;
  if (!block_fits(out, ncols, span.nrows)) return ColumnStatus::BadTarget;
  if (holidays.ncols != 0) {
    const int wanted = ITRAD <= 2 ? 1 : 6;
    if (holidays.ncols != wanted || holidays.ld <= span.nrows ||
        static_cast<long>(holidays.data.size()) <=
            static_cast<long>(holidays.ncols - 1) * holidays.ld + span.nrows) {
      return ColumnStatus::BadHolidays;
    }
  }

  // Each row from its own period; with the D-negative flag minus the row before it (row 0
  // being the period before the start).
  std::array<double, 8> v{}, prev{};
  if (span.d_negative != 0) trading_row(span, 0, ITRAD, holidays, prev.data(), ncols);
  for (int t = 1; t <= span.nrows; ++t) {
    trading_row(span, t, ITRAD, holidays, v.data(), ncols);
    for (int c = 1; c <= ncols; ++c) {
      out.data[(c - 1) * out.ld + t] = span.d_negative != 0 ? v[c] - prev[c] : v[c];
    }
    prev = v;
  }
  return ColumnStatus::Ok;
}

double easter_month_value(int year, int month, int w) {
  int em = 0, d = 0;
  if (w < 1 || !easter_date(year, em, d)) return 0.0;
  const double inside = static_cast<double>(d - 1) / w;  // share of the window in Easter's month
  if (d - 1 < w) {
    if (month == em) return inside - 0.5;
    if (month == em - 1) return 0.5 - inside;
    return 0.0;
  }
  if (month == em) return 0.5;
  if (month == (em == 3 ? 4 : 3)) return -0.5;
  return 0.0;
}

ColumnStatus build_easter_column(const CalendarSpan& span, int IDUR, bool print_dates,
                                 ColumnBlock out) {
  const ColumnStatus st = check_span(span);
  if (st != ColumnStatus::Ok) return st;
  if (IDUR < 1) return ColumnStatus::BadWindow;
  if (!block_fits(out, 1, span.nrows)) return ColumnStatus::BadTarget;

  if (print_dates) {
    int first = 0, last = 0, period = 0;
    row_date(span, 1, first, period);
    row_date(span, span.nrows, last, period);
    for (int year = first; year <= last; ++year) {
      int month = 0, day = 0;
      easter_date(year, month, day);
      fio::write(kReportUnit, "(3X,I4,3X,A,3X,I2)", year, month == 3 ? "MARCH" : "APRIL", day);
    }
  }

  double prev = span.d_negative != 0 ? easter_row(span, 0, IDUR) : 0.0;
  for (int t = 1; t <= span.nrows; ++t) {
    const double v = easter_row(span, t, IDUR);
    out.data[t] = span.d_negative != 0 ? v - prev : v;
    prev = v;
  }
  return ColumnStatus::Ok;
}

}  // namespace virex
