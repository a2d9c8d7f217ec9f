// Gregorian calendar arithmetic and the trading-day, leap-year and Easter columns: weekdays
// against the 1901-2099 weekday formula and against dates known outside that range, Easter
// against an independent list (tests/data/easter_dates.txt, two other algorithms), the column
// values by hand, quarterly sums, the differenced variant and bad input.
#include "model/calendar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/holiday_counts_fixture.h"
#include "model/report_capture.h"

namespace virex {
namespace {

// The weekday formula for 1901..2099 (1 Sunday .. 7 Saturday): a year-dependent shift, a
// month offset, a leap-day step from March in years divisible by 4.
int weekday_formula_1901_2099(int year, int month) {
  int k = year - 1901;
  if (k < 0) k = year - 1898;
  int w = (year - 1899 + k / 4) % 7;
  static constexpr int kOffset[13] = {0, 1, 4, 4, 7, 2, 5, 7, 3, 6, 1, 4, 6};
  w += kOffset[month];
  if (year % 4 == 0 && month >= 3) w += 1;
  if (w > 7) w -= 7;
  return w;
}

TEST(Calendar, WeekdayAgreesWithFormulaForEveryMonthOf1901To2099) {
  for (int year = 1901; year <= 2099; ++year) {
    for (int month = 1; month <= 12; ++month) {
      ASSERT_EQ(first_weekday(year, month), weekday_formula_1901_2099(year, month))
          << year << "-" << month;
    }
    EXPECT_EQ(is_leap_year(year), year % 4 == 0) << year;
  }
}

TEST(Calendar, WeekdaysAndLeapYearsOutside1901To2099) {
  // Dates of known weekday: the first Gregorian day, centuries that are not leap years.
  struct Case {
    int year, month, day, weekday;
  } cases[] = {
      {1582, 10, 15, 6},  // Friday, first day of the Gregorian calendar
      {1600, 1, 1, 7},    // Saturday
      {1800, 1, 1, 4},    // Wednesday
      {1900, 1, 1, 2},    // Monday
      {1900, 3, 1, 5},    // Thursday: 1900 has no 29 February
      {1900, 12, 1, 7},   // Saturday
      {2000, 1, 1, 7},    // Saturday
      {2100, 1, 1, 6},    // Friday
      {2100, 3, 1, 2},    // Monday: 2100 has no 29 February
  };
  for (const Case& c : cases) {
    EXPECT_EQ(weekday_of(c.year, c.month, c.day), c.weekday) << c.year << "-" << c.month;
  }
  EXPECT_FALSE(is_leap_year(1900));
  EXPECT_FALSE(is_leap_year(2100));
  EXPECT_TRUE(is_leap_year(2000));
  EXPECT_TRUE(is_leap_year(1600));
  EXPECT_EQ(days_in_month(1900, 2), 28);
  EXPECT_EQ(days_in_month(2400, 2), 29);

  // Every first of a month follows from the one before by the length of that month: with the
  // anchors above this fixes every weekday of the accepted years.
  int prev = first_weekday(kMinCalendarYear, 1);
  for (int year = kMinCalendarYear; year <= kMaxCalendarYear; ++year) {
    for (int month = 1; month <= 12; ++month) {
      if (year == kMinCalendarYear && month == 1) continue;
      const int py = month == 1 ? year - 1 : year;
      const int pm = month == 1 ? 12 : month - 1;
      const int w = first_weekday(year, month);
      ASSERT_EQ(w, (prev - 1 + days_in_month(py, pm)) % 7 + 1) << year << "-" << month;
      prev = w;
    }
  }
}

TEST(Calendar, WeekdayCounts) {
  // January 1901 starts on a Tuesday: five Tuesdays, Wednesdays and Thursdays.
  EXPECT_EQ(first_weekday(1901, 1), 3);
  EXPECT_EQ(weekday_counts(1901, 1), (std::array<int, 8>{0, 4, 4, 5, 5, 5, 4, 4}));
  // February 2000 (29 days, from a Tuesday) has five Tuesdays; February 2001 and 1900 none extra.
  EXPECT_EQ(weekday_counts(2000, 2), (std::array<int, 8>{0, 4, 4, 5, 4, 4, 4, 4}));
  EXPECT_EQ(weekday_counts(2001, 2), (std::array<int, 8>{0, 4, 4, 4, 4, 4, 4, 4}));
  EXPECT_EQ(weekday_counts(1900, 2), (std::array<int, 8>{0, 4, 4, 4, 4, 4, 4, 4}));
  // A 30-day month from a Saturday (June 1901): Saturdays and Sundays.
  EXPECT_EQ(weekday_counts(1901, 6), (std::array<int, 8>{0, 5, 4, 4, 4, 4, 4, 5}));
  // Bad dates.
  EXPECT_EQ(first_weekday(2000, 13), 0);
  EXPECT_EQ(weekday_of(2001, 2, 29), 0);
  EXPECT_EQ(weekday_of(kMaxCalendarYear + 1, 1, 1), 0);
  EXPECT_EQ(weekday_counts(2000, 0), (std::array<int, 8>{}));
}

TEST(Calendar, EasterAgreesWithIndependentList) {
  std::ifstream in(std::string(VIREX_SOURCE_DIR) + "/tests/data/easter_dates.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int years = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    int year = 0, month = 0, day = 0;
    row >> year >> month >> day;
    int m = 0, d = 0;
    ASSERT_TRUE(easter_date(year, m, d)) << year;
    ASSERT_EQ(m, month) << year;
    ASSERT_EQ(d, day) << year;
    ASSERT_EQ(weekday_of(year, m, d), 1) << year;  // a Sunday
    ++years;
  }
  EXPECT_EQ(years, 2500 - 1583 + 1);
  int m = 0, d = 0;
  EXPECT_FALSE(easter_date(kMaxCalendarYear + 1, m, d));
}

TEST(Calendar, EasterMonthValues) {
  struct Case {
    int year, w;
    double feb, march, april;
  } cases[] = {
      {2008, 6, 0.0, 0.5, -0.5},          // 23 March: whole window in March
      {2000, 6, 0.0, -0.5, 0.5},          // 23 April: whole window in April
      {1902, 8, 0.0, 0.5, -0.5},          // 30 March, d - 1 = 29 >= 8
      {1923, 6, 0.0, 0.5, -0.5},          // 1 April: the window lies in March
      {1904, 6, 0.0, 1.0 / 6, -1.0 / 6},  // 3 April: 2 of 6 days in April
      {1818, 25, -0.34, 0.34, 0.0},       // 22 March, 25 days: 21 in March, the rest in February
      {2100, 6, 0.0, 0.5, -0.5},          // 28 March, beyond the former table
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(easter_month_value(c.year, 2, c.w), c.feb, 1e-15) << c.year;
    EXPECT_NEAR(easter_month_value(c.year, 3, c.w), c.march, 1e-15) << c.year;
    EXPECT_NEAR(easter_month_value(c.year, 4, c.w), c.april, 1e-15) << c.year;
    EXPECT_EQ(easter_month_value(c.year, 5, c.w), 0.0);
  }
  EXPECT_EQ(easter_month_value(2008, 3, 0), 0.0);
}

// A RegressionSet with a sentinel value in every cell, to see what a builder writes.
RegressionSet filled(double v) {
  RegressionSet reg;
  reg.cols.fill(v);
  return reg;
}

TEST(Calendar, EasterColumnMonthlyQuarterlyAndDateLines) {
  // Monthly from October 2007, 20 rows: March 2008 is row 6, April row 7.
  RegressionSet reg = filled(9.0);
  CalendarSpan span{2007, 10, 12, 20, 0};
  {
    testing::ReportCapture report("easter_dates");
    ASSERT_EQ(build_easter_column(span, 6, true, regression_block(reg, 3)), ColumnStatus::Ok);
    EXPECT_EQ(report.text(), "   2007   APRIL    8\n   2008   MARCH   23\n   2009   APRIL   12\n");
  }
  for (int t = 1; t <= 20; ++t) {
    const double want = t == 6 ? 0.5 : t == 7 ? -0.5 : t == 18 ? -0.5 : t == 19 ? 0.5 : 0.0;
    EXPECT_EQ(reg.at(t, 3), want) << t;
  }
  EXPECT_EQ(reg.at(21, 3), 9.0);  // nothing beyond the span
  EXPECT_EQ(reg.at(1, 4), 9.0);

  // Quarterly from 1904 Q1: Q1 carries March's value, Q2 April's (Easter 3 April 1904).
  span = CalendarSpan{1904, 1, 4, 8, 0};
  ASSERT_EQ(build_easter_column(span, 6, false, regression_block(reg, 1)), ColumnStatus::Ok);
  const double q[8] = {1.0 / 6, -1.0 / 6, 0, 0, -0.5, 0.5, 0, 0};  // 1905: 23 April
  for (int t = 1; t <= 8; ++t) EXPECT_NEAR(reg.at(t, 1), q[t - 1], 1e-15) << t;
}

TEST(Calendar, TradingDayColumnsByHand) {
  // Monthly from January 1901. ITRAD 1: Mon..Fri - 5/2 (Sat + Sun).
  //   January 1901 (from Tuesday, 31 days): 23 - 2.5 * 8 = 3; February (28): 20 - 20 = 0;
  //   March (from Friday): Fri, Sat, Sun five times: 21 - 2.5 * 10 = -4.
  RegressionSet reg = filled(9.0);
  const CalendarSpan span{1901, 1, 12, 3, 0};
  ASSERT_EQ(build_trading_day_columns(span, 1, {}, regression_block(reg, 2)), ColumnStatus::Ok);
  EXPECT_EQ(reg.at(1, 2), 3.0);
  EXPECT_EQ(reg.at(2, 2), 0.0);
  EXPECT_EQ(reg.at(3, 2), -4.0);
  EXPECT_EQ(reg.at(4, 2), 9.0);
  EXPECT_EQ(reg.at(1, 3), 9.0);

  // ITRAD 7: Monday..Saturday minus Sundays, then the leap-year column.
  ASSERT_EQ(build_trading_day_columns(span, 7, {}, regression_block(reg, 1)), ColumnStatus::Ok);
  const double jan[7] = {0, 1, 1, 1, 0, 0, 0};
  const double mar[7] = {-1, -1, -1, -1, 0, 0, 0};
  for (int k = 1; k <= 7; ++k) {
    EXPECT_EQ(reg.at(1, k), jan[k - 1]) << k;
    EXPECT_EQ(reg.at(3, k), mar[k - 1]) << k;
  }
  EXPECT_EQ(reg.at(2, 7), -0.25);
  EXPECT_EQ(reg.at(1, 8), 9.0);
}

TEST(Calendar, LeapYearColumn) {
  // ITRAD 2, monthly over February of 1900, 2000, 2001, 2100 and 2400.
  struct Case {
    int year;
    double feb;
  } cases[] = {{2000, 0.75}, {2001, -0.25}, {1900, -0.25}, {2100, -0.25}, {2400, 0.75}};
  for (const Case& c : cases) {
    RegressionSet reg;
    ASSERT_EQ(build_trading_day_columns({c.year, 1, 12, 3, 0}, 2, {}, regression_block(reg, 1)),
              ColumnStatus::Ok);
    EXPECT_EQ(reg.at(1, 2), 0.0) << c.year;
    EXPECT_EQ(reg.at(2, 2), c.feb) << c.year;
    EXPECT_EQ(reg.at(3, 2), 0.0) << c.year;
  }
}

TEST(Calendar, QuarterIsSumOfItsMonths) {
  // Quarterly from 1999 Q3 over eight quarters (across 2000) against the monthly columns.
  RegressionSet monthly, quarterly;
  for (int itrad : {2, 7}) {
    const int nc = trading_day_column_count(itrad);
    ASSERT_EQ(
        build_trading_day_columns({1999, 7, 12, 24, 0}, itrad, {}, regression_block(monthly, 1)),
        ColumnStatus::Ok);
    ASSERT_EQ(
        build_trading_day_columns({1999, 3, 4, 8, 0}, itrad, {}, regression_block(quarterly, 1)),
        ColumnStatus::Ok);
    for (int q = 1; q <= 8; ++q) {
      for (int c = 1; c <= nc; ++c) {
        const double sum =
            monthly.at(3 * q - 2, c) + monthly.at(3 * q - 1, c) + monthly.at(3 * q, c);
        EXPECT_EQ(quarterly.at(q, c), sum) << itrad << " q" << q << " c" << c;
      }
    }
  }
  // 2000 Q1 carries the leap-year value of February 2000.
  EXPECT_EQ(quarterly.at(3, 7), 0.75);
}

TEST(Calendar, HolidaysLowerTheTradingDayColumns) {
  RegressionSet reg = filled(9.0);
  std::array<double, 6 * kRegLd> h{};
  // One column: two holidays in January 1901 move two days to the weekend: 3 - 2 * 3.5.
  h[1] = 2.0;
  HolidayCounts one{h, kRegLd, 1};
  ASSERT_EQ(build_trading_day_columns({1901, 1, 12, 2, 0}, 1, one, regression_block(reg, 1)),
            ColumnStatus::Ok);
  EXPECT_EQ(reg.at(1, 1), -4.0);
  EXPECT_EQ(reg.at(2, 1), 0.0);

  // Six columns: one holiday on a Tuesday and one on a Saturday in January 1901.
  h.fill(0.0);
  h[1 * kRegLd + 1] = 1.0;  // Tuesday column, row 1
  h[5 * kRegLd + 1] = 1.0;  // Saturday column, row 1
  HolidayCounts six{h, kRegLd, 6};
  ASSERT_EQ(build_trading_day_columns({1901, 1, 12, 2, 0}, 6, six, regression_block(reg, 1)),
            ColumnStatus::Ok);
  const double jan[6] = {0, -1, 1, 1, 0, -2};
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(reg.at(1, k), jan[k - 1]) << k;
}

// Every date of the 13 movable feasts, 1901..2099, against python-dateutil
// (tests/data/movable_feasts.txt); each falls on the weekday its table entry names.
TEST(Calendar, MovableFeastsAgreeWithIndependentList) {
  std::ifstream in(std::string(VIREX_SOURCE_DIR) + "/tests/data/movable_feasts.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int dates = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    int code = 0, year = 0, month = 0, day = 0, iso_weekday = 0;
    row >> code >> year >> month >> day >> iso_weekday;
    int m = 0, d = 0;
    ASSERT_TRUE(movable_feast_date(code, year, m, d)) << code << " " << year;
    ASSERT_EQ(m, month) << code << " " << year;
    ASSERT_EQ(d, day) << code << " " << year;
    ASSERT_EQ(movable_feast(code)->weekday, iso_weekday % 7 + 1) << code;
    ++dates;
  }
  EXPECT_EQ(dates, kMovableFeastCount * (2099 - 1901 + 1));
  int m = 0, d = 0;
  EXPECT_FALSE(movable_feast_date(0, 2000, m, d));
  EXPECT_FALSE(movable_feast_date(kMovableFeastCount + 1, 2000, m, d));
  EXPECT_EQ(movable_feast(14), nullptr);
}

// The holidays of tests/data/holiday_counts.txt (counted there with Python's datetime), given
// as the lists the holiday input reads, for 1990..1999: monthly with one and six columns, and a
// quarterly series whose rows sum their three months.
TEST(Calendar, HolidayCountsAgreeWithIndependentCounts) {
  const FixedDateHoliday fixed[] = {{1, 1}, {1, 5}, {25, 12}, {29, 2}};
  const int feasts[] = {4, 5, 11, 13};
  const WeekdayHoliday weekdays[] = {{8, 2}};  // August, a Monday
  const SingleDateHoliday single[] = {{3, 10, 1990}, {14, 7, 1995}};
  const HolidayDates dates{fixed, feasts, weekdays, single};
  const std::vector<std::array<int, 7>> months = testing::read_holiday_counts().months;
  ASSERT_EQ(months.size(), 120u);

  RegressionSet one = filled(9.0), six = filled(9.0), quarterly = filled(9.0);
  ASSERT_EQ(count_holidays({1990, 1, 12, 120, 0}, dates, 1, regression_block(one, 1)),
            ColumnStatus::Ok);
  ASSERT_EQ(count_holidays({1990, 1, 12, 120, 0}, dates, 6, regression_block(six, 1)),
            ColumnStatus::Ok);
  ASSERT_EQ(count_holidays({1990, 1, 4, 40, 0}, dates, 6, regression_block(quarterly, 1)),
            ColumnStatus::Ok);
  for (int t = 1; t <= 120; ++t) {
    ASSERT_EQ(one.at(t, 1), months[t - 1][0]) << t;
    for (int k = 1; k <= 6; ++k) ASSERT_EQ(six.at(t, k), months[t - 1][k]) << t << " " << k;
  }
  for (int q = 1; q <= 40; ++q)
    for (int k = 1; k <= 6; ++k) {
      const int sum = months[3 * q - 3][k] + months[3 * q - 2][k] + months[3 * q - 1][k];
      ASSERT_EQ(quarterly.at(q, k), sum) << q << " " << k;
    }
  EXPECT_EQ(one.at(121, 1), 9.0);  // rows after the span are left alone

  // Dates that are not dates: nothing is written.
  const FixedDateHoliday bad_fixed[] = {{30, 2}};
  const int bad_feast[] = {14};
  const WeekdayHoliday bad_weekday[] = {{8, 8}};
  const SingleDateHoliday bad_single[] = {{29, 2, 1991}};
  RegressionSet untouched = filled(9.0);
  for (const HolidayDates& d : {HolidayDates{bad_fixed, {}, {}, {}}, HolidayDates{{}, bad_feast, {}, {}},
                                HolidayDates{{}, {}, bad_weekday, {}}, HolidayDates{{}, {}, {}, bad_single}}) {
    EXPECT_FALSE(holiday_dates_valid(d));
    EXPECT_EQ(count_holidays({1990, 1, 12, 120, 0}, d, 1, regression_block(untouched, 1)),
              ColumnStatus::BadHolidays);
  }
  EXPECT_EQ(count_holidays({1990, 1, 12, 120, 0}, dates, 2, regression_block(untouched, 1)),
            ColumnStatus::BadHolidays);
  EXPECT_EQ(untouched.at(1, 1), 9.0);
}

TEST(Calendar, DifferencedVariant) {
  // With the D-negative flag row t holds x(t) - x(t - 1), x(0) being the period before the
  // start: January 1901 minus December 1900 (from Saturday: 21 - 2.5 * 10 = -4) is 7.
  RegressionSet reg;
  std::array<double, kRegLd> h{};
  h[1] = 1.0;
  ASSERT_EQ(build_trading_day_columns({1901, 1, 12, 3, 1}, 1, {}, regression_block(reg, 1)),
            ColumnStatus::Ok);
  EXPECT_EQ(reg.at(1, 1), 7.0);
  EXPECT_EQ(reg.at(2, 1), -3.0);
  EXPECT_EQ(reg.at(3, 1), -4.0);
  // A holiday of row 1 enters row 1 and, with the opposite sign, row 2.
  ASSERT_EQ(
      build_trading_day_columns({1901, 1, 12, 3, 1}, 1, {h, kRegLd, 1}, regression_block(reg, 1)),
      ColumnStatus::Ok);
  EXPECT_EQ(reg.at(1, 1), 3.5);
  EXPECT_EQ(reg.at(2, 1), 0.5);

  // Against the undifferenced columns from one period earlier, for every block and both MQ.
  for (int mq : {12, 4}) {
    RegressionSet plain, diff;
    const int start = mq == 12 ? 12 : 4;
    ASSERT_EQ(
        build_trading_day_columns({1999, start, mq, 31, 0}, 7, {}, regression_block(plain, 1)),
        ColumnStatus::Ok);
    ASSERT_EQ(build_easter_column({1999, start, mq, 31, 0}, 10, false, regression_block(plain, 8)),
              ColumnStatus::Ok);
    ASSERT_EQ(build_trading_day_columns({2000, 1, mq, 30, 1}, 7, {}, regression_block(diff, 1)),
              ColumnStatus::Ok);
    ASSERT_EQ(build_easter_column({2000, 1, mq, 30, 1}, 10, false, regression_block(diff, 8)),
              ColumnStatus::Ok);
    for (int t = 1; t <= 30; ++t) {
      for (int c = 1; c <= 8; ++c) {
        EXPECT_DOUBLE_EQ(diff.at(t, c), plain.at(t + 1, c) - plain.at(t, c)) << mq << " " << t;
      }
    }
  }
}

TEST(Calendar, BadInputGivesStatusAndWritesNothing) {
  RegressionSet reg = filled(9.0);
  const ColumnBlock all = regression_block(reg, 1);
  std::array<double, kRegLd> h{};
  struct Case {
    CalendarSpan span;
    int itrad;
    HolidayCounts hol;
    ColumnBlock out;
    ColumnStatus want;
  } cases[] = {
      {{2000, 1, 1, 10, 0}, 1, {}, all, ColumnStatus::BadPeriodicity},
      {{2000, 1, 6, 10, 0}, 1, {}, all, ColumnStatus::BadPeriodicity},
      {{2000, 1, 12, 690, 0}, 1, {}, all, ColumnStatus::BadSpan},
      {{2000, 1, 12, 0, 0}, 1, {}, all, ColumnStatus::BadSpan},
      {{2000, 13, 12, 10, 0}, 1, {}, all, ColumnStatus::BadSpan},
      {{2000, 0, 4, 10, 0}, 1, {}, all, ColumnStatus::BadSpan},
      {{9999, 1, 12, 13, 0}, 1, {}, all, ColumnStatus::BadYear},
      {{1, 1, 12, 13, 1}, 1, {}, all, ColumnStatus::BadYear},  // row 0 falls in year 0
      {{2000, 1, 12, 10, 0}, 7, {}, regression_block(reg, 26), ColumnStatus::BadTarget},
      {{2000, 1, 12, 10, 0}, 1, {}, regression_block(reg, 32), ColumnStatus::BadTarget},
      {{2000, 1, 12, 10, 0}, 1, {h, kRegLd, 6}, all, ColumnStatus::BadHolidays},
      {{2000, 1, 12, 10, 0}, 6, {h, kRegLd, 6}, all, ColumnStatus::BadHolidays},  // too short
      {{2000, 1, 12, 10, 0},
       1,
       {std::span<const double>(h).first(5), kRegLd, 1},
       all,
       ColumnStatus::BadHolidays},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_trading_day_columns(c.span, c.itrad, c.hol, c.out), c.want)
        << c.span.MQ << " " << c.span.nrows;
  }
  EXPECT_EQ(build_easter_column({2000, 1, 12, 10, 0}, 0, true, all), ColumnStatus::BadWindow);
  EXPECT_EQ(build_easter_column({2000, 1, 2, 10, 0}, 6, true, all), ColumnStatus::BadPeriodicity);
  EXPECT_EQ(build_easter_column({2000, 1, 12, 689, 0}, 6, false, regression_block(reg, 31)),
            ColumnStatus::Ok);
  // ITRAD without trading-day columns.
  EXPECT_EQ(build_trading_day_columns({2000, 1, 12, 10, 0}, 3, {}, all), ColumnStatus::Ok);
  EXPECT_EQ(trading_day_column_count(-1), 0);
  for (int j = 1; j <= 30; ++j) {
    for (int t = 1; t <= kRegRows; ++t) ASSERT_EQ(reg.at(t, j), 9.0) << t << " " << j;
  }
}

}  // namespace
}  // namespace virex
