// Calendar arithmetic of the Gregorian calendar and the calendar regressors built from it:
//
//   - weekday of the first day of a month, days per month, leap years, weekday counts;
//   - Easter Sunday by the Gregorian computus (golden number, solar and lunar corrections,
//     epact), valid for every year of the calendar and not only for a tabulated range;
//   - the movable feasts (days from Easter, n-th or last weekday of a month) and the counts of
//     holidays per period that the trading-day columns subtract;
//   - the trading-day columns (ITRAD 1, 2, 6, 7, with holidays subtracted when given), the
//     leap-year column and the Easter column (IEAST, window of IDUR days).
//
// Observations are indexed by (year, period) with MQ = 12 (months) or MQ = 4 (quarters); a
// quarter's value is the sum of the values of its three months. With the D-negative flag a
// column is computed from one period before the start and replaced by its first differences,
// so that it is differenced like the series. Weekdays are numbered 1 Sunday, 2 Monday, ...,
// 7 Saturday. Months and rows count from 1.
#pragma once

#include <array>
#include <span>

#include "model/regression_columns.h"

namespace virex {

// Years the calendar routines accept (the proleptic Gregorian calendar before 1583).
inline constexpr int kMinCalendarYear = 1;
inline constexpr int kMaxCalendarYear = 9999;

// Leap year of the Gregorian calendar: divisible by 4, centuries only when divisible by 400.
bool is_leap_year(int year);

// Days of month (1..12) of year; 0 for a month outside 1..12.
int days_in_month(int year, int month);

// Weekday (1 Sunday .. 7 Saturday) of day `day` of month `month` of year; 0 when the date is
// not a date of the calendar or the year is outside the accepted range.
int weekday_of(int year, int month, int day);

// Weekday (1 Sunday .. 7 Saturday) of the first day of the month; 0 on a bad month or year.
int first_weekday(int year, int month);

// Occurrences of each weekday in the month: count[1] Sundays .. count[7] Saturdays (count[0]
// unused). Every weekday occurs 4 times, plus one for each of the days beyond the 28th,
// starting with the weekday of the 1st. All zero on a bad month or year.
std::array<int, 8> weekday_counts(int year, int month);

// Easter Sunday of year (Gregorian, Western): month 3 or 4 and day of month. Returns false
// (month and day untouched) for a year outside the accepted range.
bool easter_date(int year, int& month, int& day);

// ---- movable feasts -----------------------------------------------------------------------

// How a movable feast is dated: a fixed number of days from Easter Sunday, the n-th given
// weekday of a month, or the last given weekday of a month.
enum class FeastRule { FromEaster, NthWeekday, LastWeekday };

struct MovableFeast {
  const char* name;
  FeastRule rule;
  int easter_offset;  // FromEaster: days after Easter Sunday (negative: before)
  int month;          // NthWeekday, LastWeekday: the month (1..12)
  int nth;            // NthWeekday: 1..4
  int weekday;        // the weekday the feast always falls on (1 Sunday .. 7 Saturday)
};

// Movable feasts of the holiday dates, codes 1..kMovableFeastCount.
inline constexpr int kMovableFeastCount = 13;

// The feast of `code` (1..kMovableFeastCount); nullptr for any other code.
const MovableFeast* movable_feast(int code);

// Date of feast `code` in `year`: month and day. False (month and day untouched) for an unknown
// code or a year outside the accepted range.
bool movable_feast_date(int code, int year, int& month, int& day);

// ---- holidays ----------------------------------------------------------------------------

// Holiday dates of the regression input. Weekdays are numbered as above (1 Sunday .. 7
// Saturday).
struct FixedDateHoliday {
  int day = 0;
  int month = 0;  // every year on this date (skipped in years that lack it, as 29 February)
};
struct WeekdayHoliday {
  int month = 0;
  int weekday = 0;  // one holiday every year in this month, on this weekday
};
struct SingleDateHoliday {
  int day = 0;
  int month = 0;
  int year = 0;
};
struct HolidayDates {
  std::span<const FixedDateHoliday> fixed;
  std::span<const int> feasts;  // movable feast codes
  std::span<const WeekdayHoliday> weekdays;
  std::span<const SingleDateHoliday> single;
};

// True when every entry of `dates` is a date of the calendar: day 1..31 and month 1..12 of a
// fixed date (the day within the longest such month), a known feast code, a weekday 1..7, and a
// single date that exists.
bool holiday_dates_valid(const HolidayDates& dates);

// The rows a calendar builder fills: nrows periods from (start_year, start_period), MQ = 12 or
// 4, and the D-negative flag (1: compute from one period earlier and difference once).
struct CalendarSpan {
  int start_year = 0;
  int start_period = 1;
  int MQ = 12;
  int nrows = 0;
  int d_negative = 0;
};

// Number of trading-day columns ITRAD asks for: 1 (ITRAD 1), 2 (ITRAD 2: plus the leap-year
// column), 6 (ITRAD 6), 7 (ITRAD 7: plus the leap-year column), 0 for any other value.
int trading_day_column_count(int ITRAD);

// Holiday counts per row of the span (the holiday variables of the regression input): one
// column (ITRAD 1, 2: holidays on working days) or six (ITRAD 6, 7: holidays falling on
// Monday .. Saturday), column c row i at data[(c - 1) * ld + i]; ncols = 0: no holidays.
// A quarterly row holds the holidays of its quarter.
struct HolidayCounts {
  std::span<const double> data;
  int ld = kRegLd;
  int ncols = 0;
};

// Trading-day columns into out, columns 1..trading_day_column_count(ITRAD), rows 1..nrows:
//   ITRAD 1, 2: (Mondays..Fridays) - 5/2 (Saturdays and Sundays), with h holidays moved from
//               the working days to the weekend days (the column falls by 7/2 h);
//   ITRAD 6, 7: for Monday..Saturday the count of that weekday minus the count of Sundays,
//               column k lowered by twice the holidays on weekday k;
//   ITRAD 2, 7: last column the leap-year effect, 0.75 in a February of 29 days, -0.25 in a
//               February of 28 days, 0 elsewhere.
// Any other ITRAD writes nothing and returns Ok. Nothing is written unless the status is Ok.
ColumnStatus build_trading_day_columns(const CalendarSpan& span, int ITRAD,
                                       const HolidayCounts& holidays, ColumnBlock out);

// Holiday counts per row of the span into out, columns 1..ncols, rows 1..nrows, cleared first:
// with ncols = 1 the holidays on working days (Monday to Friday), with ncols = 6 column k the
// holidays on weekday k (Monday .. Saturday); a holiday on a Sunday counts nowhere, like the
// trading-day columns that these counts lower. A quarterly row counts its three months.
// BadHolidays for ncols other than 1 or 6 or dates that are not valid (holiday_dates_valid);
// the statuses of the span as for the other builders. Nothing is written unless the status
// is Ok.
ColumnStatus count_holidays(const CalendarSpan& span, const HolidayDates& dates, int ncols,
                            ColumnBlock out);

// Easter value of one month for a window of w days before Easter Sunday (day d of its month):
// d - 1 < w: the Easter month gets (d - 1)/w - 0.5 and the month before 0.5 - (d - 1)/w;
// otherwise the Easter month gets 0.5 and the other of March/April -0.5; other months 0.
// Returns 0 for a bad year or w < 1.
double easter_month_value(int year, int month, int w);

// Easter column into column 1 of out over the span, window w = IDUR days. With print_dates
// the report (stream 7) gets one line per year of the requested span (forecast rows included)
// in "(3X,I4,3X,A,3X,I2)": year, "MARCH" or "APRIL", day. Nothing is written or printed
// unless the status is Ok.
ColumnStatus build_easter_column(const CalendarSpan& span, int IDUR, bool print_dates,
                                 ColumnBlock out);

}  // namespace virex
