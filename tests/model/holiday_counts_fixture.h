// The independent holiday counts of tests/data/holiday_counts.txt (made by holiday_counts.py):
// the holiday dates as the input gives them, and per month of 1990..1999 the holidays on
// working days followed by those on Monday .. Saturday.
#pragma once

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace virex::testing {

struct HolidayCountsFixture {
  std::string dates;                       // the "> " lines, one list a line
  std::vector<std::array<int, 7>> months;  // working days, Monday, ..., Saturday
};

inline HolidayCountsFixture read_holiday_counts() {
  HolidayCountsFixture f;
  std::ifstream in(std::string(VIREX_SOURCE_DIR) + "/tests/data/holiday_counts.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(">", 0) == 0) f.dates += line.substr(1) + "\n";
    if (line.empty() || line[0] == '#' || line[0] == '>') continue;
    std::istringstream row(line);
    int year = 0, month = 0;
    std::array<int, 7> v{};
    row >> year >> month;
    for (int& x : v) row >> x;
    f.months.push_back(v);
  }
  return f;
}

}  // namespace virex::testing
