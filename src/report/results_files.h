// The results files of `virex --results DIR`: results.jsonl (one JSON object per series, one
// line each, in input order) and the CSV tables series.csv, coefficients.csv, outliers.csv,
// forecasts.csv and interpolations.csv, written from the sequence of SeriesResult records as
// they arrive. The layout of one record is described by schema/series_result.schema.json.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "series/series_result.h"

namespace virex {

// The record as one line of JSON (no line end): keys in snake_case in a fixed order, doubles in
// the shortest text that reads back to the same value, NaN and infinities as null, absent
// blocks as null.
std::string series_result_json(const SeriesResult& result);

// Date of observation `position` (1-based) of a series that starts in `start_period` of
// `start_year` with `frequency` periods a year: "YYYY-MM" monthly, "YYYY-Qn" quarterly, "YYYY"
// annual, "YYYY-Pnn" (the period number) for any other frequency.
std::string result_date(int start_year, int start_period, int frequency, int position);

// One CSV field, quoted as RFC 4180 asks when it holds a comma, a quote or a line end.
std::string csv_field(std::string_view text);

// Shortest round-trip text of a double; empty for NaN and infinities.
std::string shortest_number(double value);

// The results files of one run. open() creates DIR when it is missing (its parent must exist)
// and writes the CSV headers; add() appends the record of one series to every file; close()
// flushes and closes them. A directory that cannot be made or a file that cannot be written is
// an error: open() and close() return false with the reason in error().
class ResultsWriter {
 public:
  ResultsWriter();
  ResultsWriter(const ResultsWriter&) = delete;
  ResultsWriter& operator=(const ResultsWriter&) = delete;
  ~ResultsWriter();

  bool open(const std::string& dir);
  void add(const SeriesResult& result);
  // The JSON line of the record added last, without its line end (empty before the first).
  std::string_view last_json() const;
  bool close();
  bool is_open() const { return jsonl_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  struct Buffers;
  void write(std::FILE* file, std::string_view text);
  std::unique_ptr<Buffers> buffers_;
  std::string dir_;
  std::FILE* jsonl_ = nullptr;
  std::FILE* series_ = nullptr;
  std::FILE* coefficients_ = nullptr;
  std::FILE* outliers_ = nullptr;
  std::FILE* forecasts_ = nullptr;
  std::FILE* interpolations_ = nullptr;
  bool write_failed_ = false;
  std::string error_;
};

}  // namespace virex
