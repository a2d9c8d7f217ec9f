// The text forms of the results files: dates of every frequency, RFC 4180 quoting, shortest
// round-trip numbers, and the JSON line of a record (nulls, escapes, key order).
#include "report/results_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace virex {
namespace {

// Periods and positions count from 1, and position 1 is the starting period itself. Start 1949
// period 5 with position 9 is 4 + 8 = 12 months after January 1949, hence 1950-01. Months,
// quarters and years have their own forms; other frequencies use P and two digits, as 2000 period
// 2 of 7 at position 7: 1 + 6 = 7, a full year on, gives 2001-P01.
TEST(ResultDate, EveryFrequencyHasItsForm) {
  struct Case {
    int year, period, frequency, position;
    const char* date;
  };
  const Case cases[] = {
      {1949, 1, 12, 1, "1949-01"}, {1949, 1, 12, 12, "1949-12"}, {1949, 1, 12, 13, "1950-01"},
      {1949, 5, 12, 9, "1950-01"}, {1990, 3, 4, 2, "1990-Q4"},   {1990, 4, 4, 2, "1991-Q1"},
      {1871, 1, 1, 5, "1875"},     {2000, 2, 7, 7, "2001-P01"},  {2000, 1, 52, 53, "2001-P01"},
      {2000, 1, 2, 4, "2001-P02"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(result_date(c.year, c.period, c.frequency, c.position), c.date)
        << c.year << " " << c.period << " " << c.frequency << " " << c.position;
}

// The dates of a record are formatted once per record, each from the one before within a
// year: every date of the JSON line (series, forecasts) is the date of its position.
TEST(SeriesResultJson, DatesOfEveryPositionAcrossYears) {
  struct Case {
    int frequency, year, period;
  };
  // The starts place the year ends differently: from November 1949 the year changes at positions
  // 3, 15 and 27, while annual data change it at each step. The start in year -1 makes the dates
  // pass through year 0.
  for (const Case c : {Case{12, 1949, 11}, Case{12, 1999, 1}, Case{4, 1990, 3}, Case{1, 1871, 1},
                       Case{7, 2000, 6}, Case{12, -1, 12}}) {
    SeriesResult r;
    r.frequency = c.frequency;
    r.start_year = c.year;
    r.start_period = c.period;
    r.nobs = 30;
    r.series.data.assign(30, 1.0);
    ResultForecast f;
    f.horizon = 1;
    // The forecast lies well past the 30 observations, so its date cannot be had by one step from
    // the last date of the series. From November 1949, position 41 is 10 + 40 = 50 months after
    // January 1949, which is 1953-03.
    f.position = 41;
    r.forecasts.push_back(f);
    const std::string j = series_result_json(r);
    std::string dates = "\"dates\":[";
    // The expected list is built with result_date(), whose forms the test above pins to literal
    // dates, so the two ways of making dates are held to each other.
    for (int t = 1; t <= 30; ++t)
      dates += (t > 1 ? ",\"" : "\"") + result_date(c.year, c.period, c.frequency, t) + "\"";
    // The closing bracket is part of the search, so a list with a date too many fails too.
    EXPECT_NE(j.find(dates + "]"), std::string::npos) << c.frequency << " " << j;
    EXPECT_NE(j.find("{\"date\":\"" + result_date(c.year, c.period, c.frequency, 41) + "\""),
              std::string::npos)
        << j;
  }
}

// A comma, a quote or a line break makes the field quoted, and quotes inside it are doubled. A
// plain or empty field stays bare.
TEST(CsvField, QuotesWhatRfc4180Asks) {
  EXPECT_EQ(csv_field("AIRLINE PASSENGERS"), "AIRLINE PASSENGERS");
  EXPECT_EQ(csv_field("SALES, NORTH"), "\"SALES, NORTH\"");
  EXPECT_EQ(csv_field("THE \"NORTH\""), "\"THE \"\"NORTH\"\"\"");
  EXPECT_EQ(csv_field("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(csv_field(""), "");
}

TEST(ShortestNumber, ReadsBackToTheSameDouble) {
  // The values include ones where digits are easily lost: an integer beyond 2^53, where doubles no
  // longer hold every integer, and 5e-324, the smallest positive double.
  for (double v : {0.1, -0.40165192040806164, 450.7218080815867, 1e-300, 6.02214076e23, -0.0,
                   123456789012345678.0, 5e-324}) {
    const std::string s = shortest_number(v);
    EXPECT_EQ(std::strtod(s.c_str(), nullptr), v) << s;
  }
  // Reading back alone would also accept needless digits, so the shortest text is pinned here; a
  // whole number has no decimal point. Values that are not finite give an empty string.
  EXPECT_EQ(shortest_number(0.1), "0.1");
  EXPECT_EQ(shortest_number(24.0), "24");
  EXPECT_EQ(shortest_number(std::nan("")), "");
  EXPECT_EQ(shortest_number(std::numeric_limits<double>::infinity()), "");
}

// Position of `part` in `text`, npos-safe for the order checks.
std::size_t at(const std::string& text, const std::string& part) {
  const std::size_t p = text.find(part);
  // The failure is reported here with the missing part. Otherwise npos, the largest value of its
  // type, could pass as the later position in an order check.
  EXPECT_NE(p, std::string::npos) << part;
  return p;
}

TEST(SeriesResultJson, SkippedRecordHasNullBlocksAndEmptyArrays) {
  // Blocks that are not set below keep their defaults, which must come out as null or as empty
  // arrays, with their keys still present.
  SeriesResult r;
  r.index = 3;
  r.title = "A \"QUOTED\" \\ TITLE";
  r.name = "a";
  r.frequency = 4;
  r.start_year = 1990;
  r.start_period = 2;
  r.nobs = 2;
  r.series.data = {1.5, kResultNull};
  r.status = ResultStatus::Skipped;
  r.message = "Too few observations (Min. 12).";
  const std::string j = series_result_json(r);
  // A record is one line of the output, so a line break inside it would split it.
  EXPECT_EQ(j.find('\n'), std::string::npos);
  EXPECT_NE(j.find("\"title\":\"A \\\"QUOTED\\\" \\\\ TITLE\""), std::string::npos) << j;
  EXPECT_NE(j.find("\"start\":{\"year\":1990,\"period\":2,\"date\":\"1990-Q2\"}"),
            std::string::npos);
  EXPECT_NE(j.find("\"status\":\"skipped\",\"message\":\"Too few observations (Min. 12).\""),
            std::string::npos);
  for (const char* null_key : {"\"transformation\":null", "\"model\":null", "\"residuals\":null",
                               "\"linearised\":null", "\"identified\":null", "\"log_level\":null"})
    EXPECT_NE(j.find(null_key), std::string::npos) << null_key;
  for (const char* empty : {"\"arma\":[]", "\"regression\":[]", "\"outliers\":[]",
                            "\"forecasts\":[]", "\"interpolations\":[]", "\"notes\":[]"})
    EXPECT_NE(j.find(empty), std::string::npos) << empty;
  EXPECT_NE(j.find("\"dates\":[\"1990-Q2\",\"1990-Q3\"],\"data\":[1.5,null]"), std::string::npos)
      << j;
  // The keys of the record in their order.
  const char* keys[] = {
      "\"index\"",          "\"title\"",      "\"name\"",     "\"frequency\"",      "\"start\"",
      "\"nobs\"",           "\"status\"",     "\"message\"",  "\"transformation\"", "\"model\"",
      "\"arma\"",           "\"regression\"", "\"outliers\"", "\"residuals\"",      "\"forecasts\"",
      "\"interpolations\"", "\"series\"",     "\"history\""};
  // Comparing neighbours is enough to fix the whole order. The search takes the first occurrence
  // of a key, which works because the arrays are empty here and repeat no key such as "name"
  // earlier on.
  for (std::size_t k = 1; k < std::size(keys); ++k)
    EXPECT_LT(at(j, keys[k - 1]), at(j, keys[k])) << keys[k];
}

TEST(SeriesResultJson, ModelledRecordWritesNumbersInFullAndNaNAsNull) {
  SeriesResult r;
  r.index = 1;
  r.frequency = 12;
  r.start_year = 1949;
  r.start_period = 1;
  r.status = ResultStatus::Modelled;
  r.logs = true;
  r.model = ResultModel{0, 1, 1, 0, 1, 1, 12, false};
  // The last value, t, is left null although the estimate and its standard error are given: the
  // writer does not work it out from them.
  r.arma.push_back({"ma", "MA1 1", 1, -0.40165192040806164, 0.08177244598091445, kResultNull});
  // Only the count and the degrees of freedom are set, so the block is written as an object with
  // nulls inside, unlike the skipped record, where the whole block is null.
  ResultResiduals res;
  res.n = 131;
  res.ljung_box_df = 22;
  r.residuals = res;
  ResultForecast f;
  // Position 145 is 144 months, or 12 years, after January 1949, hence 1961-01 below. nobs is not
  // set here, so the date rests on the position alone.
  f.position = 145;
  f.horizon = 1;
  f.value = 6.110166379171041;
  r.forecasts.push_back(f);
  const std::string j = series_result_json(r);
  EXPECT_NE(j.find("\"transformation\":\"log\""), std::string::npos);
  EXPECT_NE(j.find("\"text\":\"(0,1,1)(0,1,1)\""), std::string::npos);
  EXPECT_NE(j.find("{\"name\":\"MA1 1\",\"kind\":\"ma\",\"lag\":1,\"value\":-0.40165192040806164,"
                   "\"se\":0.08177244598091445,\"t\":null}"),
            std::string::npos)
      << j;
  EXPECT_NE(j.find("\"ljung_box\":{\"q\":null,\"df\":22"), std::string::npos) << j;
  EXPECT_NE(j.find("\"seasonal_q\":null"), std::string::npos);
  EXPECT_NE(j.find("{\"date\":\"1961-01\",\"horizon\":1,\"value\":6.110166379171041,\"se\":null"),
            std::string::npos)
      << j;
}

}  // namespace
}  // namespace virex
