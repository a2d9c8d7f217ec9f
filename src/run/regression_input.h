// The REG groups that follow the INPUT namelist of a series: each REG namelist describes one
// group of regression variables (values inline or in a file, holiday regressors from a file or
// from holiday dates, fixed outliers, or an intervention variable) and is followed by its data.
// This file holds the namelist, what the groups give beside the regression columns, and the
// readers of the data of each kind; the loop over the groups of a series is the stage
// read_regression_input (run/pass_stages.h).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capacity.h"
#include "io/fio.h"
#include "model/calendar.h"
#include "model/regression_columns.h"
#include "series/regression_input.h"

namespace virex {

// Keys of one REG namelist, at the values every group starts from.
struct RegNamelist {
  int IUSER = 0;        // 1 inline values, -1 file, -2 holiday file, -3 holiday dates, 2 outliers,
                        // 0 intervention variable built from ISEQ spans
  int ILONG = 0;        // values per variable
  int NSER = 0;         // variables of the group (outliers for IUSER = 2)
  int ISEQ = 0;         // (start, length) spans of an intervention variable
  double DELTA = 0.0;   // regular filter coefficient of the intervention variable
  double DELTAS = 0.0;  // seasonal filter coefficient
  int ID1DS = 0;        // positive: the intervention variable is cumulated
  int REGEFF = 999;     // component of the variables in the DUVAK file; 999: by IUSER
};


// The namelist items of `r` in key order.
std::vector<fio::NamelistVar> reg_namelist_items(RegNamelist& r);

// Resets the keys and reads the next REG group from `unit` (stream 5 in a run); the group must
// be the next non-blank text. Status 0 read, 1 any failure including a missing group and the
// end of the input; on failure `r` holds the reset values.
void read_reg_namelist(int unit, RegNamelist& r, int& status);

// Reads `ilong` values from `unit` into column[1..] (as many as the column holds; rows after
// `ilong` are cleared): lines of numbers, the last line read being the one that completes the
// values. 0 read; 1 when a line with something that is not a number, or the end of the input,
// comes first (the stream then stands at that line).
int read_regressor_values(int unit, int ilong, std::span<double> column);

enum class RegressorFileStatus { Read, CannotOpen, NotAFile, NotText, TooFewValues };

// Loads the file `name` (as given; an existing file only, nothing is ever created) on stream 2
// and reads `ilong` records of `nser` values each, list-directed: value j of record i goes to
// row i of column j of `out` (rows beyond the 689 of a column are read and dropped). The columns
// are cleared first. NotAFile for a directory, a FIFO or a device, NotText for a file holding a
// control byte other than white space (a NUL); TooFewValues when the file ends, or holds
// something that is not a number, before ilong x nser values.
RegressorFileStatus read_regressor_file(std::string_view name, int ilong, int nser,
                                        ColumnBlock out);

// Reads `iseq` (start, length) pairs of whole numbers from `unit`. 0 read, 1 otherwise.
int read_intervention_spans(int unit, int iseq, std::vector<InterventionSpan>& spans);

// One fixed outlier as written: its position and its two-character type.
struct GivenOutlier {
  int position = 0;
  std::string type;
};

// Reads `nser` (position, type) pairs from `unit`: a whole number and a type of one or two
// characters (quotes around it are dropped; a longer one keeps its first two), separated by
// blanks or commas, over as many lines as they take. 0 read; 1 when a line that does not go
// on with the pairs, or the end of input, comes first (the stream then stands at that line).
int read_fixed_outliers(int unit, int nser, std::vector<GivenOutlier>& outliers);

// The holiday dates of an IUSER = -3 group, as read.
struct HolidayDateLists {
  std::vector<FixedDateHoliday> fixed;
  std::vector<int> feasts;
  std::vector<WeekdayHoliday> weekdays;
  std::vector<SingleDateHoliday> single;
  HolidayDates dates() const { return {fixed, feasts, weekdays, single}; }
};

// Reads holiday dates from `unit`, each list a read of its own (starting on a new line): the
// four counts F, M, W, S; F pairs (day, month); M movable feast codes; W pairs (month,
// weekday 0 Sunday .. 6 Saturday); S triples (day, month, year), a year below 100 getting 1900
// added. 0 read; 1 when a list cannot be read or holds something that is not a date.
int read_holidays(int unit, HolidayDateLists& lists);

// After a REG group that could not be taken, or a series abandoned before its REG groups were
// read: passes over the rest of the REG text of the series, so that the reader stands at the
// title of the next series (a line of text followed by a header line of three or four whole
// numbers and a line of numbers, or a line beginning with "***"), or at a group other than REG
// (the next INPUT group). REG groups, lines of numbers and other lines of text are passed over.
// With `inside_group` false nothing is passed over unless the next non-blank line opens a REG
// group.
void pass_over_regression_text(int unit, bool inside_group);

// After a series header that cannot be read: passes over the rest of the damaged stretch so
// that the reader stands at the title of the next series. The stretch ends after the first
// INPUT group met (with the REG text that follows it), or before a line that starts a series
// (starts_series), a line beginning with "***", or a line of text that follows a line of
// numbers and is followed by a line that is neither numbers nor a group: the title of the next
// series whose header is damaged too, so that it is read and named in its turn.
void pass_over_damaged_series(int unit);

}  // namespace virex
