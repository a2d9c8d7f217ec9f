#!/usr/bin/env python3
"""Holidays per month of a monthly series 1990-01 .. 1999-12 for the holiday-dates input
(IUSER = -3), counted with Python's datetime and python-dateutil, independently of the program.

The holiday dates are the lines marked "> " below, as they stand in the input after the REG
namelist: the counts of fixed dates, movable feasts, weekday holidays and single dates, then
(day, month) pairs, feast codes, (month, weekday 0 Sunday .. 6 Saturday) pairs and
(day, month, year) triples (a year below 100 is 19xx). The feast codes are those of the README:
4 Good Friday, 5 Easter Monday, 11 last Monday of May, 13 fourth Thursday of November.

Each counted line: year month, the holidays on Monday..Friday (the one-column regressor), then
the holidays on Monday, Tuesday, ..., Saturday (the six-column regressor). A holiday on a Sunday
counts nowhere; a fixed date a year lacks (29 February) is no holiday that year.

Usage: python3 tests/data/holiday_counts.py > tests/data/holiday_counts.txt
"""
import datetime

from dateutil.easter import easter
from dateutil.relativedelta import MO, TH, relativedelta

INPUT = [
    " 4 4 1 2",
    " 1 1  1 5  25 12  29 2",
    " 4 5 11 13",
    " 8 1",
    " 3 10 1990  14 7 95",
]
FIXED = [(1, 1), (1, 5), (25, 12), (29, 2)]
FEASTS = {
    4: lambda y: easter(y) - datetime.timedelta(days=2),
    5: lambda y: easter(y) + datetime.timedelta(days=1),
    11: lambda y: datetime.date(y, 5, 1) + relativedelta(day=31, weekday=MO(-1)),
    13: lambda y: datetime.date(y, 11, 1) + relativedelta(weekday=TH(+4)),
}
WEEKDAY = [(8, 1)]  # (month, weekday 0 Sunday .. 6 Saturday)
SINGLE = [(3, 10, 1990), (14, 7, 1995)]


def holidays_of(year, month):
    """ISO weekdays (1 Monday .. 7 Sunday) of the holidays of one month."""
    days = []
    for d, m in FIXED:
        if m == month:
            try:
                days.append(datetime.date(year, m, d).isoweekday())
            except ValueError:
                pass  # 29 February of a common year
    for rule in FEASTS.values():
        date = rule(year)
        if date.month == month:
            days.append(date.isoweekday())
    for m, w in WEEKDAY:
        if m == month:
            days.append(7 if w == 0 else w)
    for d, m, y in SINGLE:
        if y == year and m == month:
            days.append(datetime.date(y, m, d).isoweekday())
    return days


print("# Holidays per month, 1990-01 .. 1999-12: year month working-day-count Mon Tue Wed Thu Fri Sat")
print("# produced by: python3 tests/data/holiday_counts.py > tests/data/holiday_counts.txt")
print("# holiday dates of the input:")
for line in INPUT:
    print(">" + line)
for year in range(1990, 2000):
    for month in range(1, 13):
        days = holidays_of(year, month)
        working = sum(1 for w in days if w <= 5)
        by_day = [sum(1 for w in days if w == k) for k in range(1, 7)]
        print(year, month, working, *by_day)
