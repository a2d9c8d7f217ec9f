// The REG groups of a series: the namelist, the readers of the data of each kind, the pass over
// the REG text of an abandoned series, the loop over the groups of a pass (checks, unit
// rescaling, differencing check, DUVAK component codes) and the columns of the fixed outliers.
#include "run/regression_input.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "model/likelihood.h"
#include "run/consistency_rules.h"
#include "run/pass_stages.h"
#include "run/run_parameters.h"
#include "run/series_input.h"

namespace virex {

std::vector<fio::NamelistVar> reg_namelist_items(RegNamelist& r) {
  return {{"IUSER", &r.IUSER, false, 1}, {"ILONG", &r.ILONG, false, 1},
          {"NSER", &r.NSER, false, 1},   {"ISEQ", &r.ISEQ, false, 1},
          {"DELTA", &r.DELTA, true, 1},  {"DELTAS", &r.DELTAS, true, 1},
          {"ID1DS", &r.ID1DS, false, 1}, {"REGEFF", &r.REGEFF, false, 1}};
}

void read_reg_namelist(int unit, RegNamelist& r, int& status) {
  r = RegNamelist{};
  const std::vector<fio::NamelistVar> items = reg_namelist_items(r);
  status = read_namelist_group(unit, "REG", true, items) == 0 ? 0 : 1;
}

namespace {

constexpr int kRegressorFileUnit = 2;

// Bound of the counts of a list of holiday dates or spans: far above any calendar, and small
// enough that twice or three times it is still an int.
constexpr int kMaxListCount = 100000;

// `line` with tabs and the other white-space controls turned into blanks and, with `commas`,
// commas too; then its blank-separated tokens.
std::vector<std::string> tokens_of(std::string line, bool commas) {
  for (char& c : line)
    if (c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || (commas && c == ','))
      c = ' ';
  std::vector<std::string> out;
  for (int k = 1, n = count_tokens(line); k <= n; ++k) out.push_back(extract_token(line, k));
  return out;
}

// Reads `n` whole numbers as one list (lines of numbers up to the line that completes them).
bool read_whole_numbers(int unit, int n, std::vector<int>& out) {
  out.clear();
  if (n < 0 || n > 3 * kMaxListCount) return false;
  std::vector<double> values(static_cast<std::size_t>(n) + 1, 0.0);
  int count = 0;
  read_series_values(unit, values, count, n);
  if (count < n) return false;
  for (int k = 1; k <= n; ++k) {
    const double v = values[k];
    if (!(std::fabs(v) <= 1e9) || v != std::floor(v)) return false;
    out.push_back(static_cast<int>(v));
  }
  return true;
}

bool blank_line(const std::string& line) { return tokens_of(line, false).empty(); }

}  // namespace

int read_regressor_values(int unit, int ilong, std::span<double> column) {
  for (double& v : column) v = 0.0;
  int count = 0;
  const int wanted = std::max(ilong, 0);
  read_series_values(unit, column, count, wanted);
  // The last line may hold values beyond the ilong that belong to no row.
  for (std::size_t t = static_cast<std::size_t>(wanted) + 1; t < column.size(); ++t)
    column[t] = 0.0;
  return count < wanted ? 1 : 0;
}

namespace {

// Connects the regressor file `name` to its stream as a text input. Only a regular file that
// holds text can be one: a directory, a FIFO or a device (/dev/zero) is refused before it is
// read, so that nothing blocks or runs without end, and a file with a NUL or another control
// byte (white space apart) is not a file of numbers.
RegressorFileStatus load_regressor_text(std::string_view name) {
  if (name.empty()) return RegressorFileStatus::CannotOpen;
  const std::filesystem::path path{std::string(name)};
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return RegressorFileStatus::CannotOpen;
  if (!std::filesystem::is_regular_file(status)) return RegressorFileStatus::NotAFile;
  std::ifstream in(path, std::ios::binary);
  if (!in) return RegressorFileStatus::CannotOpen;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return RegressorFileStatus::CannotOpen;
  const bool control = std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 32 && std::string_view("\t\n\v\f\r").find(c) == std::string_view::npos) || u == 127;
  });
  if (control) return RegressorFileStatus::NotText;
  fio::open_text(kRegressorFileUnit, std::move(text));
  return RegressorFileStatus::Read;
}

}  // namespace

RegressorFileStatus read_regressor_file(std::string_view name, int ilong, int nser,
                                        ColumnBlock out) {
  const int ncols = std::max(nser, 0);
  const auto rows_held = [&](int c) {
    const long room = static_cast<long>(out.data.size()) - static_cast<long>(c - 1) * out.ld - 1;
    return static_cast<int>(std::clamp<long>(room, 0, std::min(out.ld - 1, kRegRows)));
  };
  for (int c = 1; c <= ncols; ++c)
    for (int i = 1; i <= rows_held(c); ++i) out.data[(c - 1) * out.ld + i] = 0.0;
  fio::close(kRegressorFileUnit);
  const RegressorFileStatus loaded = load_regressor_text(name);
  if (loaded != RegressorFileStatus::Read) return loaded;
  std::vector<double> record(ncols, 0.0);
  std::span<double> values(record);
  RegressorFileStatus status = RegressorFileStatus::Read;
  for (int i = 1; i <= ilong && ncols > 0; ++i) {
    if (fio::read_list(kRegressorFileUnit, values) != 0) {
      status = RegressorFileStatus::TooFewValues;
      break;
    }
    for (int c = 1; c <= ncols; ++c)
      if (i <= rows_held(c)) out.data[(c - 1) * out.ld + i] = record[c - 1];
  }
  fio::close(kRegressorFileUnit);
  return status;
}

int read_intervention_spans(int unit, int iseq, std::vector<InterventionSpan>& spans) {
  spans.clear();
  std::vector<int> v;
  if (iseq > kMaxListCount || !read_whole_numbers(unit, 2 * std::max(iseq, 0), v)) return 1;
  for (std::size_t k = 0; k + 1 < v.size(); k += 2) spans.push_back({v[k], v[k + 1]});
  return 0;
}

int read_fixed_outliers(int unit, int nser, std::vector<GivenOutlier>& outliers) {
  outliers.clear();
  std::string line;
  GivenOutlier pending;
  bool have_position = false;
  while (static_cast<int>(outliers.size()) < nser) {
    if (read_full_line(unit, line) != 0) return 1;
    const std::vector<std::string> tokens = tokens_of(line, true);
    for (const std::string& token : tokens) {
      if (static_cast<int>(outliers.size()) == nser) break;  // the rest of the record is dropped
      if (!have_position) {
        if (!whole_number(token, pending.position)) {
          fio::backspace(unit);
          return 1;
        }
        have_position = true;
        continue;
      }
      std::string type = token;
      if (type.size() >= 2 && (type.front() == '\'' || type.front() == '"') &&
          type.back() == type.front())
        type = type.substr(1, type.size() - 2);
      pending.type = fixed_width(type, 2);
      outliers.push_back(pending);
      have_position = false;
    }
  }
  return 0;
}

int read_holidays(int unit, HolidayDateLists& lists) {
  lists = HolidayDateLists{};
  std::vector<int> counts, v;
  if (!read_whole_numbers(unit, 4, counts)) return 1;
  for (int c : counts)
    if (c < 0 || c > kMaxListCount) return 1;
  if (counts[0] > 0) {
    if (!read_whole_numbers(unit, 2 * counts[0], v)) return 1;
    for (std::size_t k = 0; k < v.size(); k += 2) lists.fixed.push_back({v[k], v[k + 1]});
  }
  if (counts[1] > 0) {
    if (!read_whole_numbers(unit, counts[1], lists.feasts)) return 1;
  }
  if (counts[2] > 0) {
    if (!read_whole_numbers(unit, 2 * counts[2], v)) return 1;
    for (std::size_t k = 0; k < v.size(); k += 2) {
      if (v[k + 1] < 0 || v[k + 1] > 6) return 1;
      lists.weekdays.push_back({v[k], v[k + 1] + 1});  // 0 Sunday .. 6 Saturday as written
    }
  }
  if (counts[3] > 0) {
    if (!read_whole_numbers(unit, 3 * counts[3], v)) return 1;
    for (std::size_t k = 0; k < v.size(); k += 3)
      lists.single.push_back({v[k], v[k + 1], v[k + 2] < 100 ? v[k + 2] + 1900 : v[k + 2]});
  }
  return holiday_dates_valid(lists.dates()) ? 0 : 1;
}

void pass_over_regression_text(int unit, bool inside_group) {
  std::string line, next, observations;
  if (!inside_group) {
    // Only a REG group as the next non-blank text belongs to the series; anything else is left.
    int read = 0;
    int st = 0;
    while ((st = read_full_line(unit, line)) == 0) {
      ++read;
      if (!blank_line(line)) break;
    }
    const bool reg_follows = st == 0 && opens_group(line, "REG");
    // The end of input is undone by a backspace of its own, as a record.
    if (st < 0) ++read;
    for (int k = 0; k < read; ++k) fio::backspace(unit);
    if (!reg_follows) return;
  }
  std::vector<std::string> group;
  while (read_full_line(unit, line) == 0) {
    if (blank_line(line)) continue;
    if (opens_group(line)) {
      fio::backspace(unit);
      if (!opens_group(line, "REG")) return;  // the next INPUT group
      take_namelist_group(unit, "REG", true, group);
      continue;
    }
    if (line.compare(0, 3, "***") == 0) {
      fio::backspace(unit);
      return;
    }
    if (is_numbers_line(line)) continue;
    // A line of text is the title of the next series when a header line and a line of
    // observations follow it. Otherwise the scan goes on with the line after it.
    if (starts_series(unit, line)) {
      fio::backspace(unit);
      return;
    }
  }
}

namespace {

// A line that follows observations and is followed by a line that is neither numbers, nor
// blank, nor a group: a title with a damaged header. The stream is left after `line`.
bool starts_damaged_series(int unit, const std::string& line) {
  std::string next;
  if (read_full_line(unit, next) != 0) {
    fio::backspace(unit);
    return false;
  }
  fio::backspace(unit);
  return !opens_group(line) && !blank_line(next) && !is_numbers_line(next) && !opens_group(next);
}

}  // namespace

void pass_over_damaged_series(int unit) {
  std::string line;
  std::vector<std::string> group;
  bool after_numbers = false;
  while (read_full_line(unit, line) == 0) {
    if (blank_line(line)) continue;
    if (line.compare(0, 3, "***") == 0) {
      fio::backspace(unit);
      return;
    }
    if (opens_group(line, "INPUT") || opens_group(line, "REG")) {
      fio::backspace(unit);
      const bool input = opens_group(line, "INPUT");
      take_namelist_group(unit, input ? "INPUT" : "REG", true, group);
      if (input) {
        pass_over_regression_text(unit, false);
        return;
      }
      after_numbers = false;
      continue;
    }
    if (is_numbers_line(line)) {
      after_numbers = true;
      continue;
    }
    if (starts_series(unit, line) || (after_numbers && starts_damaged_series(unit, line))) {
      fio::backspace(unit);
      return;
    }
    after_numbers = false;
  }
}

namespace {

constexpr int kReport = 7;

// The REG loop of one pass: the pass, the run status it may set and what it counts.
struct RegLoop {
  Pass& pass;
  int& status;
  std::string& message;
  int expected = 0;  // user variables announced by IREG that are still to come
  int group = 0;     // number of the group being taken
  RegNamelist r;
};

// Rows of a regression column: the observations and the forecast horizon.
int column_rows(const Pass& pass) {
  return std::clamp(pass.series.NZ + std::max(pass.params.NPRED, 0), 0, kRegRows);
}

std::string group_label(const RegLoop& s) {
  return " REG GROUP " + std::to_string(s.group) + " (IUSER=" + std::to_string(s.r.IUSER) + "): ";
}

// The series is abandoned: status 1, the run message and the line that names the group. Unless
// the group's text is known to have been taken whole, the rest of the REG text is passed over.
RuleOutcome abandon_with(RegLoop& s, const char* message, const std::string& problem,
                         bool pass_over = true) {
  s.status = 1;
  s.message = fixed_width(message, kNameLen);
  s.pass.reg_input.problem = problem;
  if (pass_over) pass_over_regression_text(fio::kInputUnit, true);
  return RuleOutcome::AbandonSeries;
}

// Group keys the rules cannot repair: the run ends (or, in a batch of series with their own
// namelists, the series fails), with the line that names the group. The report lines of the
// case are written by the caller.
RuleOutcome end_run_for(RegLoop& s, const std::string& what) {
  s.pass.reg_input.problem = group_label(s) + what;
  return RuleOutcome::EndRun;
}

RuleOutcome abandon_on_bad_input(RegLoop& s, const std::string& what) {
  return abandon_with(s, "Error in Regression parameters.", group_label(s) + what);
}

// The regression columns cannot hold the group: the series is skipped with the memory notice.
RuleOutcome skip_for_memory(RegLoop& s) {
  pass_over_regression_text(fio::kInputUnit, true);
  return skip_for_memory_constraints(s.pass);
}

// True when `more` columns still fit in the design beside the mean, the missing-observation
// impulses, the user variables and the fixed outliers of the groups read so far.
bool design_has_room(const RegLoop& s, long more) {
  const Pass& pass = s.pass;
  return pass.regression.n_mean + pass.rules.missing_regressors + pass.reg_input.user_variables +
             pass.outliers.count + more <=
         kMaxRegCols;
}

// Column of the next user variable.
int next_user_column(const RegLoop& s) {
  return s.pass.regression.n_mean + s.pass.reg_input.user_variables + 1;
}
std::span<double> column_of(Pass& pass, int j) {
  return std::span<double>(pass.regression.column(j), kRegLd);
}

// Variables shorter than the observations and forecasts are extended with zeros (their
// columns were cleared before they were read).
void warn_short_variables(const RegLoop& s) {
  if (s.r.ILONG >= column_rows(s.pass) || s.pass.rules.internal_out != 1) return;
  fio::write(kReport, "(/A)", " WARNING: ILONG<NZ+NPRED");
  fio::write(kReport, "(A)", " REGRESSION VARIABLE(S) EXTENDED WITH ZEROS");
}

// Unit rescaling of user variable `number` (its column j) over its ILONG values.
void rescale_variable(RegLoop& s, int j, int number) {
  if (s.pass.params.UNITS != 1) return;
  const int n = std::min(s.r.ILONG, column_rows(s.pass));
  const int k = rescale_units(column_of(s.pass, j), n);
  if (k == 0) return;
  fio::write(kReport, "(4x,A,i2,A,A,A,i3,A)", "Unit in regression variable ", number,
             " are too small; the regression ", "variable has been multiplied by ", "10**", 3 * k,
             ".");
}

// True when the variable in column j vanishes once differenced like the model: D regular and
// BD seasonal differences, one regular difference more for a mean, or one of each with
// IDIF = 3. A differencing too long for the polynomials or for the values leaves it alone.
bool vanishes_when_differenced(const Pass& pass, int j, int n) {
  const RunParameters& p = pass.params;
  ArimaSpec model;
  model.MQ = std::max(p.MQ, 1);
  model.D = p.IDIF == 3 ? 1 : p.D + (p.IMEAN == 1 ? 1 : 0);
  model.BD = p.IDIF == 3 ? 1 : p.BD;
  recompute_degrees(model, kFilterDifferenced);
  if (build_differencing(model) != 0 || model.DFULL >= n) return false;
  std::vector<double> w(n - model.DFULL + 1, 0.0);
  difference_series(model, pass.regression.column(j), n - model.DFULL, w.data());
  double sum = 0.0;
  for (std::size_t t = 1; t < w.size(); ++t) sum += std::fabs(w[t]);
  return sum <= 1e-15;
}

enum class DifferencingCheck { Kept, Eliminated, EndRun };

// The differencing check of the variable in column j: a variable that the differencing of the model turns
// into zeros cannot be estimated. With RSA it leaves the design, otherwise the run ends.
DifferencingCheck check_differenced_variable(RegLoop& s, int j) {
  const Pass& pass = s.pass;
  const int n = std::min(s.r.ILONG, column_rows(pass));
  if (pass.rules.NLAG != 0 || n < 1 || !vanishes_when_differenced(pass, j, n))
    return DifferencingCheck::Kept;
  fio::write(kReport, "(4F15.2)", std::span<const double>(pass.regression.column(j) + 1, n));
  fio::write(kReport, "(/A)", " SOME DIFFERENCING ORDER  OF THE");
  fio::write(kReport, "(A)", " PREVIOUS VARIABLE IS ZERO OR CONSTANT.");
  if (pass.params.RSA == 0) {
    if (pass.params.IDIF == 3) {
      fio::write(kReport, "(/A)", " TRY IDIF=2 (D,BD AND IMEAN FIXED");
      fio::write(kReport, "(A)", " BY THE USER)");
    }
    return DifferencingCheck::EndRun;
  }
  fio::write(kReport, "(A)", " THE VARIABLE HAS BEEN ELIMINATED");
  fio::write(kReport, "(A)", " FROM THE SET OF REGRESSION VARIABLES.");
  return DifferencingCheck::Eliminated;
}

// The DUVAK component of the group's variables. Out of range (below 0, or 7 and above
// but not 999) it becomes 0 with a notice; 999 lets the kind decide: 2 for a holiday regressor
// from a file, 0 otherwise.
int component_code(const RegLoop& s) {
  int code = s.r.REGEFF;
  if (s.pass.params.DUVAK < 1) return code;
  if (code < 0 || (code >= 7 && code != 999)) {
    fio::write(kReport, "(2X,'VALUE OF REGEFF OUT OF RANGE',/ X,'REGEFF SET TO ZERO')");
    code = 0;
  }
  if (code == 999) code = s.r.IUSER == -2 ? 2 : 0;
  return code;
}

// The variables of a group read into the ncols columns from next_user_column on: rescaled (IUSER
// 1 and -1), extended, checked after differencing (IUSER 1 and -1) and given their component.
RuleOutcome settle_user_variables(RegLoop& s, int ncols) {
  Pass& pass = s.pass;
  RegressionInput& in = pass.reg_input;
  const bool read_values = s.r.IUSER == 1 || s.r.IUSER == -1;
  const int first = next_user_column(s);
  if (read_values)
    for (int k = 0; k < ncols; ++k) rescale_variable(s, first + k, in.user_variables + k + 1);
  if (read_values) warn_short_variables(s);
  int kept = 0;
  for (int k = 0; k < ncols; ++k) {
    const int j = first + kept;
    const DifferencingCheck check =
        read_values ? check_differenced_variable(s, j) : DifferencingCheck::Kept;
    if (check == DifferencingCheck::EndRun)
      return end_run_for(s, "VARIABLE " + std::to_string(in.user_variables + kept + 1) +
                                " IS ZERO OR CONSTANT ONCE DIFFERENCED");
    if (check == DifferencingCheck::Eliminated) {
      // The later variables of the group move one column to the left.
      for (int c = j; c < first + ncols - 1; ++c)
        for (int row = 1; row <= kRegRows; ++row)
          pass.regression.at(row, c) = pass.regression.at(row, c + 1);
      for (int row = 1; row <= kRegRows; ++row) pass.regression.at(row, first + ncols - 1) = 0.0;
      pass.params.IREG = std::max(pass.params.IREG - 1, 0);
      --s.expected;
      continue;
    }
    ++kept;
  }
  const int code = component_code(s);
  for (int k = 1; k <= kept; ++k) {
    in.regeff[in.user_variables + k] = code;
    in.intervention[in.user_variables + k] = s.r.IUSER == 0;
  }
  in.user_variables += kept;
  pass.regression.n_user = in.user_variables;
  pass.regression.update_count();
  return RuleOutcome::Continue;
}

// The columns of the next ncols user variables, cleared; the series is skipped when they do not
// fit in the design.
bool clear_user_columns(RegLoop& s, int ncols) {
  if (!design_has_room(s, ncols)) return false;
  for (int k = 0; k < ncols; ++k)
    for (double& v : column_of(s.pass, next_user_column(s) + k)) v = 0.0;
  return true;
}

// IUSER = 1: one variable of ILONG values inline.
RuleOutcome take_inline_values(RegLoop& s) {
  if (!clear_user_columns(s, 1)) return skip_for_memory(s);
  if (read_regressor_values(fio::kInputUnit, s.r.ILONG, column_of(s.pass, next_user_column(s))) !=
      0)
    return abandon_on_bad_input(s,
                                "FEWER THAN " + std::to_string(s.r.ILONG) + " VALUES CAN BE READ");
  return settle_user_variables(s, 1);
}

// The name of a regressor file: the next line of the input, as given.
std::string read_file_name() {
  std::string line;
  if (read_full_line(fio::kInputUnit, line) != 0) return {};
  const auto first = line.find_first_not_of(' ');
  return first == std::string::npos ? std::string()
                                    : line.substr(first, last_nonblank(line) - first);
}

// Reads a regressor file into `out`; the series is abandoned when it cannot be opened or holds
// fewer values than the group announces.
RuleOutcome take_file(RegLoop& s, int nser, ColumnBlock out) {
  const std::string name = read_file_name();
  switch (read_regressor_file(name, s.r.ILONG, nser, out)) {
    case RegressorFileStatus::Read:
      return RuleOutcome::Continue;
    case RegressorFileStatus::CannotOpen:
      return abandon_on_bad_input(s, name.empty() ? std::string("NO FILE NAME IS GIVEN")
                                                  : "THE FILE " + name + " CANNOT BE OPENED");
    case RegressorFileStatus::NotAFile:
      return abandon_on_bad_input(s, "THE FILE " + name + " IS NOT A REGULAR FILE");
    case RegressorFileStatus::NotText:
      return abandon_on_bad_input(s, "THE FILE " + name + " IS NOT A TEXT FILE");
    case RegressorFileStatus::TooFewValues:
      break;
  }
  return abandon_on_bad_input(s, "THE FILE " + name + " HOLDS FEWER THAN " +
                                     std::to_string(s.r.ILONG) + " X " + std::to_string(nser) +
                                     " VALUES");
}

// IUSER = -1: NSER variables of ILONG values in a file.
RuleOutcome take_regressor_file(RegLoop& s) {
  if (s.r.ILONG <= 0) {
    fio::write(kReport, "(/A)", "IF IUSER=-1, ILONG SHOULD BE > 0");
    return end_run_for(s, "ILONG SHOULD BE > 0");
  }
  if (s.r.NSER <= 0) {
    fio::write(kReport, "(/A)", "IF IUSER=-1, NSER SHOULD BE > 0");
    return end_run_for(s, "NSER SHOULD BE > 0");
  }
  if (!clear_user_columns(s, s.r.NSER)) return skip_for_memory(s);
  const RuleOutcome read =
      take_file(s, s.r.NSER, regression_block(s.pass.regression, next_user_column(s)));
  if (read != RuleOutcome::Continue) return read;
  return settle_user_variables(s, s.r.NSER);
}

// A holiday group whose columns do not fit the trading-day model: `first_line`, then the
// columns ITRAD takes (1 for ITRAD 1 and 2, 6 for 6 and 7).
void write_holiday_columns_notice(const std::string& first_line, int ITRAD) {
  fio::write(kReport, "(/A)", first_line);
  fio::write(kReport, "(A)",
             ITRAD <= 2 ? " SHOULD BE 1 IF ITRAD=1,2" : " SHOULD BE 6 IF ITRAD=6,7.");
}

// Holiday counts of a group join those of the groups before it.
void add_holidays(RegLoop& s, const std::array<double, kRegLd * kMaxHolidayColumns>& counts,
                  int ncols) {
  RegressionInput& in = s.pass.reg_input;
  for (int c = 1; c <= ncols; ++c)
    for (int i = 1; i <= kRegRows; ++i)
      in.holidays[(c - 1) * kRegLd + i] += counts[(c - 1) * kRegLd + i];
  in.holiday_columns = ncols;
  in.holiday_variables += ncols;
  in.holiday_regeff = component_code(s);
  s.expected = std::max(s.expected - ncols, 0);
}

// IUSER = -2: the holidays on working days per period, from a file.
RuleOutcome take_holiday_file(RegLoop& s) {
  const int ITRAD = s.pass.params.ITRAD;
  if (s.r.ILONG <= 0) {
    fio::write(kReport, "(/A)", "IF IUSER=-2, ILONG SHOULD BE > 0");
    return end_run_for(s, "ILONG SHOULD BE > 0");
  }
  if (s.r.NSER != 1) {
    fio::write(kReport, "(/A)", "IF IUSER=-2, NSER SHOULD BE = 1");
    fio::write(kReport, "(/A)", "NSER SET TO 1");
    s.r.NSER = 1;
  }
  if (ITRAD != 1 && ITRAD != 2) {
    std::string text(20, ' ');
    fio::read(fio::kInputUnit, "(A)", text);
    write_holiday_columns_notice(" THE NUMBER OF SERIES IN FILE " + text, ITRAD);
    return end_run_for(s, "A HOLIDAY FILE NEEDS ITRAD=1 OR 2, NOT ITRAD=" + std::to_string(ITRAD));
  }
  std::array<double, kRegLd * kMaxHolidayColumns> counts{};
  const RuleOutcome read = take_file(s, 1, ColumnBlock{counts, kRegLd});
  if (read != RuleOutcome::Continue) return read;
  warn_short_variables(s);
  add_holidays(s, counts, 1);
  return RuleOutcome::Continue;
}

// IUSER = -3: holiday dates, counted per period from the start of the series.
RuleOutcome take_holiday_dates(RegLoop& s) {
  Pass& pass = s.pass;
  const int ITRAD = pass.params.ITRAD;
  if (s.r.ILONG <= 0) {
    fio::write(kReport, "(/A)", "IF IUSER=-3, ILONG SHOULD BE > 0");
    return end_run_for(s, "ILONG SHOULD BE > 0");
  }
  const bool matches = (s.r.NSER == 1 && (ITRAD == 1 || ITRAD == 2)) ||
                       (s.r.NSER == 6 && (ITRAD == 6 || ITRAD == 7));
  if (!matches) {
    write_holiday_columns_notice(" THE NSER PARAMETER ", ITRAD);
    return end_run_for(
        s, "NSER=" + std::to_string(s.r.NSER) + " DOES NOT MATCH ITRAD=" + std::to_string(ITRAD));
  }
  if (pass.series.start_year < 100) pass.series.start_year += 1900;
  HolidayDateLists lists;
  if (read_holidays(fio::kInputUnit, lists) != 0)
    return abandon_on_bad_input(s, "THE HOLIDAY DATES CANNOT BE READ");
  CalendarSpan span;
  span.start_year = pass.series.start_year;
  span.start_period = pass.series.start_period;
  span.MQ = pass.params.MQ;
  span.nrows = std::min(s.r.ILONG, kRegRows);
  std::array<double, kRegLd * kMaxHolidayColumns> counts{};
  // Periods a calendar cannot count (neither months nor quarters) keep no holidays.
  if (count_holidays(span, lists.dates(), s.r.NSER, ColumnBlock{counts, kRegLd}) !=
      ColumnStatus::Ok)
    counts.fill(0.0);
  add_holidays(s, counts, s.r.NSER);
  return RuleOutcome::Continue;
}

// The type code of a type as written: "ao", "tc", "ls" and "io" count as upper case.
bool outlier_type_of(std::string type, OutlierType& code) {
  if (type == "ao" || type == "tc" || type == "ls" || type == "io")
    for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (OutlierType t : {OutlierType::IO, OutlierType::AO, OutlierType::TC, OutlierType::LS}) {
    if (type == outlier_type_name(t)) {
      code = t;
      return true;
    }
  }
  return false;
}

// IUSER = 2: NSER fixed outliers, the leading entries of the outlier list.
RuleOutcome take_fixed_outliers(RegLoop& s) {
  Pass& pass = s.pass;
  const int nser = std::max(s.r.NSER, 0);
  if (!design_has_room(s, nser) || pass.outliers.count + nser > kMaxOutliers)
    return skip_for_memory(s);
  std::vector<GivenOutlier> given;
  if (read_fixed_outliers(fio::kInputUnit, nser, given) != 0)
    return abandon_on_bad_input(s, "THE " + std::to_string(nser) + " OUTLIERS CANNOT BE READ");
  for (const GivenOutlier& g : given) {
    OutlierType type{};
    const bool known = outlier_type_of(g.type, type);
    if (!known) {
      fio::write(kReport, "(/A)", "INPUT FOR OUTLIERS IS NOT");
      fio::write(kReport, "(A)", "WRITTEN CORRECTLY.");
      fio::write(kReport, "(A)", "PROGRAM STOPS.");
      return abandon_with(s, "Input for outliers wrong.",
                          group_label(s) + "OUTLIER TYPE " + g.type + " IS NOT AO, TC, LS OR IO");
    }
    if (g.position < 1 || g.position > pass.series.NZ)
      return abandon_with(s, "Input for outliers wrong.",
                          group_label(s) + "OUTLIER POSITION " + std::to_string(g.position) +
                              " IS NOT BETWEEN 1 AND " + std::to_string(pass.series.NZ));
    OutlierList& o = pass.outliers;
    ++o.count;
    o.position[o.count] = g.position;
    o.type[o.count] = type;
    if (type == OutlierType::IO) ++o.io_count;
  }
  pass.outliers.fixed_count = pass.outliers.count;
  pass.params.IREG = std::max(pass.params.IREG - nser, 0);
  s.expected = std::max(s.expected - nser, 0);
  component_code(s);
  return RuleOutcome::Continue;
}

// IUSER = 0 with ISEQ spans: one intervention variable.
RuleOutcome take_intervention(RegLoop& s) {
  if (s.r.ISEQ < 1) return RuleOutcome::Continue;
  if (!clear_user_columns(s, 1)) return skip_for_memory(s);
  std::vector<InterventionSpan> spans;
  if (read_intervention_spans(fio::kInputUnit, s.r.ISEQ, spans) != 0)
    return abandon_on_bad_input(s, "THE " + std::to_string(s.r.ISEQ) + " SPANS CANNOT BE READ");
  build_intervention_column(spans, s.r.DELTA, s.r.DELTAS, s.r.ID1DS, std::max(s.pass.params.MQ, 1),
                            std::max(column_rows(s.pass), 1),
                            column_of(s.pass, next_user_column(s)));
  return settle_user_variables(s, 1);
}

// One group: the next REG namelist, then its data by kind.
RuleOutcome take_group(RegLoop& s) {
  ++s.group;
  int st = 0;
  read_reg_namelist(fio::kInputUnit, s.r, st);
  if (st != 0)
    return abandon_with(
        s, "Error in Regression parameters.",
        " REG GROUP " + std::to_string(s.group) + ": THE NAMELIST IS MISSING OR CANNOT BE READ");
  switch (s.r.IUSER) {
    case 1:
      return take_inline_values(s);
    case -1:
      return take_regressor_file(s);
    case -2:
      return take_holiday_file(s);
    case -3:
      return take_holiday_dates(s);
    case 2:
      return take_fixed_outliers(s);
    case 0:
      return take_intervention(s);
    default:
      return RuleOutcome::Continue;  // a group of no kind adds nothing
  }
}

// Innovational outliers have no place among the components of the DUVAK file.
bool refuse_io_with_duvak(RegLoop& s) {
  const Pass& pass = s.pass;
  if (pass.params.DUVAK < 1 || pass.outliers.io_count == 0) return false;
  if (pass.rules.internal_out == 1) {
    fio::write(kReport, "(/A)", "ERROR IN INPUT FILE:");
    fio::write(kReport, "(A)", "INNOVATIONAL OUTLIERS");
    fio::write(kReport, "(A)", "CANNOT BE USED IN DUVAK");
    fio::write(kReport, "(A)", "PROGRAM STOPS.");
  }
  return true;
}

}  // namespace

RuleOutcome read_regression_input(RunContext&, Pass& pass, int& status, std::string& message) {
  RunParameters& p = pass.params;
  pass.reg_input = RegressionInput{};
  pass.regression.n_mean = p.IMEAN == 1 ? 1 : 0;
  pass.regression.update_count();
  // IREG counts the missing-observation impulses already; the groups give the rest.
  RegLoop s{pass, status, message, p.IREG - pass.rules.missing_regressors, 0, RegNamelist{}};
  if (s.expected < 1) return RuleOutcome::Continue;
  if (p.IMEAN + p.IREG + p.IEAST >= 32) return skip_for_memory(s);
  while (pass.reg_input.user_variables < s.expected) {
    const RuleOutcome outcome = take_group(s);
    if (outcome != RuleOutcome::Continue) return outcome;
  }
  if (refuse_io_with_duvak(s))
    return abandon_with(s, "Input for outliers wrong.",
                        " FIXED OUTLIERS: INNOVATIONAL OUTLIERS CANNOT BE USED WITH DUVAK", false);
  return RuleOutcome::Continue;
}

RuleOutcome place_fixed_outliers(Pass& pass) {
  RegressionSet& reg = pass.regression;
  OutlierList& o = pass.outliers;
  reg.n_outlier = 0;
  reg.update_count();
  if (o.fixed_count == 0) return RuleOutcome::Continue;
  const int first = reg.n_mean + reg.n_user + reg.n_trading + reg.n_easter + 1;
  if (first + o.fixed_count - 1 + pass.rules.missing_regressors > kMaxRegCols)
    return skip_for_memory_constraints(pass);
  // The innovational outliers follow the starting values of the model; the likelihood rebuilds
  // them for every parameter vector it evaluates.
  ArimaSpec model = pass.arima;
  recompute_degrees(model, pass.params.IFILT);
  const bool model_built = build_polynomials(model, model.x) == 0 && build_differencing(model) == 0;
  const int nrows = std::max(column_rows(pass), 1);
  for (int k = 1; k <= o.fixed_count; ++k) {
    const int j = first + k - 1;
    const int t0 = o.position[k];
    const std::span<double> column = column_of(pass, j);
    ColumnStatus st = ColumnStatus::BadModel;
    if (o.type[k] == OutlierType::IO) {
      if (model_built) st = build_io_column(model, t0, nrows, column);
      reg.io_start[j] = t0;
    } else {
      st = build_outlier_column(outlier_type_name(o.type[k]), t0, nrows, kTcFloorFixed, column);
    }
    if (st != ColumnStatus::Ok)
      for (double& v : column) v = 0.0;
    outlier_date(t0, pass.series.start_period, pass.series.start_year, std::max(pass.params.MQ, 1),
                 o.period[k], o.year[k]);
  }
  reg.n_outlier = o.fixed_count;
  reg.update_count();
  pass.params.IREG += o.fixed_count;
  return RuleOutcome::Continue;
}

}  // namespace virex
