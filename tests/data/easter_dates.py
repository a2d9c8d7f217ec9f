#!/usr/bin/env python3
"""Easter Sunday dates (Gregorian, Western) for the calendar tests.

Two algorithms that do not share their formulas compute every date and must agree:
  - the anonymous Gregorian algorithm of Meeus, Jones and Butcher (Meeus, Astronomical
    Algorithms, chapter 8);
  - Gauss's Easter formula with the Gregorian century terms M, N and its two exceptions
    (April 26 -> April 19, April 25 -> April 18).
When python-dateutil happens to be installed its easter() is compared as well.

Usage: python3 tests/data/easter_dates.py > tests/data/easter_dates.txt
"""
import sys

FIRST, LAST = 1583, 2500


def meeus_jones_butcher(y):
    a = y % 19
    b, c = divmod(y, 100)
    d, e = divmod(b, 4)
    f = (b + 8) // 25
    g = (b - f + 1) // 3
    h = (19 * a + b - d - g + 15) % 30
    i, k = divmod(c, 4)
    l = (32 + 2 * e + 2 * i - h - k) % 7
    m = (a + 11 * h + 22 * l) // 451
    month, day = divmod(h + l - 7 * m + 114, 31)
    return month, day + 1


def gauss(y):
    a, b, c = y % 19, y % 4, y % 7
    k = y // 100
    p = (13 + 8 * k) // 25
    q = k // 4
    M = (15 - p + k - q) % 30
    N = (4 + k - q) % 7
    d = (19 * a + M) % 30
    e = (2 * b + 4 * c + 6 * d + N) % 7
    if d == 29 and e == 6:
        return 4, 19
    if d == 28 and e == 6 and (11 * M + 11) % 30 < 19:
        return 4, 18
    if 22 + d + e <= 31:
        return 3, 22 + d + e
    return 4, d + e - 9


def main():
    try:
        from dateutil.easter import easter as du_easter
    except ImportError:
        du_easter = None
    print("# Easter Sunday, Gregorian: year month day, %d..%d" % (FIRST, LAST))
    print("# produced by: python3 tests/data/easter_dates.py > tests/data/easter_dates.txt")
    print("# (Meeus/Jones/Butcher, checked against Gauss's formula%s)"
          % (" and dateutil" if du_easter else ""))
    for y in range(FIRST, LAST + 1):
        md = meeus_jones_butcher(y)
        if gauss(y) != md:
            sys.exit("algorithms disagree for %d: %s %s" % (y, md, gauss(y)))
        if du_easter is not None:
            dt = du_easter(y)
            if (dt.month, dt.day) != md:
                sys.exit("dateutil disagrees for %d" % y)
        print("%d %d %d" % (y, md[0], md[1]))


if __name__ == "__main__":
    main()
