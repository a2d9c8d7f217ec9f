#!/usr/bin/env python3
"""Dates of the 13 movable feasts of the holiday input, 1901..2099, for the calendar tests.

Computed with python-dateutil: easter() (Western, Gregorian) for the feasts tied to Easter and
relativedelta's weekday arithmetic (MO(+3), MO(-1), ...) for the feasts on the n-th or the last
weekday of a month; neither shares code with the program. Each line: code year month day
weekday (ISO: 1 Monday .. 7 Sunday).

Usage: python3 tests/data/movable_feasts.py > tests/data/movable_feasts.txt
"""
import datetime

from dateutil.easter import easter
from dateutil.relativedelta import MO, TH, relativedelta


def from_easter(days):
    return lambda y: easter(y) + datetime.timedelta(days=days)


def nth(month, weekday):
    return lambda y: datetime.date(y, month, 1) + relativedelta(weekday=weekday)


def last(month, weekday):
    return lambda y: datetime.date(y, month, 1) + relativedelta(day=31, weekday=weekday)


FEASTS = [
    ("Carnival Monday", from_easter(-48)),
    ("Shrove Tuesday", from_easter(-47)),
    ("Maundy Thursday", from_easter(-3)),
    ("Good Friday", from_easter(-2)),
    ("Easter Monday", from_easter(1)),
    ("Ascension Day", from_easter(39)),
    ("Whit Monday", from_easter(50)),
    ("Corpus Christi", from_easter(60)),
    ("Third Monday of January", nth(1, MO(+3))),
    ("Third Monday of February", nth(2, MO(+3))),
    ("Last Monday of May", last(5, MO(-1))),
    ("First Monday of September", nth(9, MO(+1))),
    ("Fourth Thursday of November", nth(11, TH(+4))),
]

print("# Movable feasts: code year month day ISO-weekday (1 Monday .. 7 Sunday), 1901..2099")
print("# produced by: python3 tests/data/movable_feasts.py > tests/data/movable_feasts.txt")
print("# (python-dateutil easter() and relativedelta weekday arithmetic)")
for code, (name, rule) in enumerate(FEASTS, start=1):
    print("# %2d %s" % (code, name))
for code, (name, rule) in enumerate(FEASTS, start=1):
    for year in range(1901, 2100):
        d = rule(year)
        print(code, year, d.month, d.day, d.isoweekday())
