// Reading one series from the input file: the title, the header line, the block of
// observations up to the first non-numeric line, the marking of missing values, the folding
// of the title to plain letters, the data checks and the automatic rescaling of the units.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "capacity.h"
#include "fixed_text.h"
#include "series/series_record.h"

namespace virex {


enum class HeaderStatus { Read = 0, End = 2, TooFewNumbers = 3, OutOfRange = 4 };

// The largest frequency a series can have: a seasonal model needs four years of observations.
inline constexpr int kMaxFrequency = kMaxObs / 4;
// Bound of the start year (in absolute value) and of the start period of a header.
inline constexpr int kMaxHeaderValue = 99999;

// Reads the title line and the header line from the text input on `unit`. Status 0 read; 2 end
// of input, or an unreadable header followed only by blank lines (the normal end of a file of
// several series); 3 a header line with fewer than three numbers, or numbers that cannot be
// read, followed by further input; 4 a header whose frequency, start period or start year is
// outside what can be modelled (the values are returned, header_range_problem names the first
// one). After status 3 or 4 the stream stands after the header line.
int read_series_header(int unit, std::string& title, int& nzin, int& start_year,
                       int& start_period, int& frequency);

// The report line that names the first header value outside its range; empty when all are in.
std::string header_range_problem(int start_year, int start_period, int frequency);

// Reads the block of observations from the text input on `unit`: lines of blank-separated
// numbers, each read whole whatever its length, up to (not including) the first line holding a
// token that is not a number, or the end of input. Stores at most values.size() - 1 values
// (element 1 first) and returns in `count` the number of values in the block, which may be
// larger than what was stored. With `wanted` >= 0 the block also ends with the line on which the
// count reaches `wanted` (at once when it is 0), as a list-directed read of that many values
// ends with its last record.
void read_series_values(int unit, std::span<double> values, int& count, int wanted = -1);

// Drops trailing missing or zero values: returns the new count, `dropped` the number removed.
int trim_trailing(std::span<const double> values, int nz, int& dropped);

// Sets every value within 1e-7 of MISSING_CODE exactly to MISSING_CODE; returns their number.
int mark_missing(std::span<double> values, int nz);

// Replaces every Latin-1 character above code 126 up to the last non-blank by a plain letter.
void fold_title(std::string& title);

// 1 when the series has enough non-missing values and not too many zeros for its frequency.
int check_enough_data(std::span<const double> values, int nz, int mq);

// Rescales the n non-missing values by a power of 1000; returns k (values * 10^(3k)).
int rescale_units(std::span<double> values, int n);

// Tokens are maximal runs of non-blank characters.
int count_tokens(std::string_view line);
std::string extract_token(std::string_view line, int k);
// True when the token, left-justified in a 180-character field, reads without error under
// "(f60.20)"; decided from its characters.
bool is_number(std::string_view token);

// The whole number a token spells: an optional sign and at most nine digits.
bool whole_number(std::string_view token, int& value);
// True when `line` holds at least one token and every token is a number (is_number); tabs and
// the other white-space controls separate tokens like blanks.
bool is_numbers_line(std::string_view line);
// True when `line` is a series header line: three or four whole numbers, the last a frequency
// from 1 to kMaxFrequency, the one before it a start period of 1 or more.
bool is_header_line(std::string_view line);
// True when `line`, the line just read from the text input on `unit`, is the title of a series:
// it holds more than numbers, opens no namelist group, does not begin with "***", and the two
// lines after it are a header line and a line of numbers. The stream is left after `line`.
bool starts_series(int unit, std::string_view line);
// True when the first non-blank character of `line` opens a namelist group ('&' or '$'); with
// `group`, that group (its name compared in upper case).
bool opens_group(std::string_view line, std::string_view group = {});

// The report lines of the data checks: the NZ and trailing-value warnings, the rescaling
// notice and the series title. Sets NZIN := NZ after an NZ warning.
void write_data_check_lines(SeriesRecord& s, int unit);

// The next line of the text input on `unit`, whole and as it stands, without its newline (the
// last line counts without one): fio::read_line. Returns its status (negative at the end).
int read_full_line(int unit, std::string& line);

}  // namespace virex
