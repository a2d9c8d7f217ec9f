// Series input: title, header, observations and the checks made on them.
#include "run/series_input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <vector>

#include "io/fio.h"

namespace virex {

int count_tokens(std::string_view line) {
  const int end = last_nonblank(line);
  int n = 0;
  bool in_token = false;
  for (int i = 0; i < end; ++i) {
    const bool blank = line[i] == ' ';
    if (!blank && !in_token) ++n;
    in_token = !blank;
  }
  return n;
}

namespace {

bool holds_control_byte(std::string_view token) {
  return std::any_of(token.begin(), token.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 32 || u == 127;
  });
}

}  // namespace

std::string extract_token(std::string_view line, int k) {
  const int end = last_nonblank(line);
  int n = 0;
  int i = 0;
  while (i < end) {
    while (i < end && line[i] == ' ') ++i;
    const int start = i;
    while (i < end && line[i] != ' ') ++i;
    if (i > start && ++n == k) return std::string(line.substr(start, i - start));
  }
  return {};
}

int read_full_line(int unit, std::string& line) { return fio::read_line(unit, line); }

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Width of the F field a token is read in: only its first 60 characters count.
constexpr std::size_t kNumberFieldWidth = 60;
// The F read fails on an exponent above this when the mantissa has a non-zero digit.
constexpr long kMaxExponent = 99999999;

}  // namespace

// The token, left-justified in a blank field, reads without error under "(f60.20)" exactly when
// its first 60 characters are: an optional sign; digits with at most one decimal point (none at
// all is allowed: a lone sign or point reads as zero); then the end, or a comma (which ends the
// field), or an exponent: E or D with an optional sign, or a sign alone, followed by at least
// one digit and then the end or a comma. Blanks are never part of a token, so the blank-skipping
// of the F read only ever meets the blanks after it.
bool is_number(std::string_view token) {
  if (token.empty() || holds_control_byte(token)) return false;
  const std::string_view field = token.substr(0, std::min(token.size(), kNumberFieldWidth));
  const std::size_t n = field.size();
  std::size_t i = 0;
  if (field[i] == '+' || field[i] == '-') ++i;
  bool nonzero_mantissa = false;
  const auto mantissa_digits = [&] {
    for (; i < n && is_digit(field[i]); ++i) nonzero_mantissa |= field[i] != '0';
  };
  mantissa_digits();
  if (i < n && field[i] == '.') {
    ++i;
    mantissa_digits();
  }
  if (i == n || field[i] == ',') return true;
  const char mark = field[i++];
  if (mark == 'E' || mark == 'e' || mark == 'D' || mark == 'd') {
    if (i < n && (field[i] == '+' || field[i] == '-')) ++i;
  } else if (mark != '+' && mark != '-') {
    return false;
  }
  if (i == n || !is_digit(field[i])) return false;
  long exponent = 0;
  for (; i < n && is_digit(field[i]); ++i) {
    exponent = std::min(10 * exponent + (field[i] - '0'), kMaxExponent + 1);
    if (exponent > kMaxExponent && nonzero_mantissa) return false;
  }
  return i == n || field[i] == ',';
}

namespace {

// The header line, and a line tested for blanks after a broken header, are read as their first
// 180 characters.
constexpr int kHeaderLineLen = kNameLen;

// Tabs, carriage returns and the other white-space controls separate tokens like blanks. Any
// other control byte (a NUL, say) stays: a token that holds one is not a number.
void blank_controls(std::string& line) {
  for (char& c : line)
    if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') c = ' ';
}

// True when none of the first n tokens of a header line holds a control byte or a byte above
// 127: the list-directed reader of the header looks every byte up in a table of 128 entries.
bool header_tokens_are_clean(std::string_view header, int n) {
  for (int k = 1; k <= n; ++k) {
    const std::string token = extract_token(header, k);
    if (holds_control_byte(token) || !is_ascii_text(token)) return false;
  }
  return true;
}

// True when every line from the current position to the end of input is blank. Otherwise the
// blank lines are passed over and the first other line is left unread.
bool only_blank_lines_follow(int unit) {
  std::string line;
  for (;;) {
    const int st = read_full_line(unit, line);
    if (st < 0) return true;
    if (st > 0) return false;
    line.resize(std::min<std::size_t>(line.size(), kHeaderLineLen));
    blank_controls(line);
    if (last_nonblank(line) > 0) {
      fio::backspace(unit);
      return false;
    }
  }
}

}  // namespace

std::string header_range_problem(int start_year, int start_period, int frequency) {
  const auto line = [](const char* what, int value, int low, int high) {
    return std::string(" THE ") + what + " OF THE SERIES HEADER, " + std::to_string(value) +
           ", IS NOT BETWEEN " + std::to_string(low) + " AND " + std::to_string(high);
  };
  if (frequency < 1 || frequency > kMaxFrequency)
    return line("FREQUENCY", frequency, 1, kMaxFrequency);
  if (start_period < 1 || start_period > kMaxHeaderValue)
    return line("START PERIOD", start_period, 1, kMaxHeaderValue);
  if (start_year < -kMaxHeaderValue || start_year > kMaxHeaderValue)
    return line("START YEAR", start_year, -kMaxHeaderValue, kMaxHeaderValue);
  return {};
}

int read_series_header(int unit, std::string& title, int& nzin, int& start_year,
                       int& start_period, int& frequency) {
  std::string line(kTitleLen, ' ');
  if (fio::read(unit, "(A)", line) != 0) return static_cast<int>(HeaderStatus::End);
  title = line;
  // A title beginning with "***" marks the end of the data: nothing after it is a header.
  if (title.compare(0, 3, "***") == 0) return static_cast<int>(HeaderStatus::Read);
  // The numbers are counted in the first 180 characters and read from the whole line.
  std::string line_text;
  if (read_full_line(unit, line_text) != 0) return static_cast<int>(HeaderStatus::End);
  std::string header = line_text.substr(0, std::min<std::size_t>(line_text.size(), kHeaderLineLen));
  blank_controls(header);
  const int tokens = count_tokens(header);
  int values[4] = {0, 0, 0, 0};
  int st = 0;
  if (tokens > 3) {
    st = fio::read_text_list(line_text, values[0], values[1], values[2], values[3]);
  } else if (tokens == 3) {
    st = fio::read_text_list(line_text, values[1], values[2], values[3]);
    values[0] = -1;
  } else {
    // Nothing can be read from this line: the end of a file padded with blank lines, or a
    // broken header in the middle of the input. The line is passed over.
    if (tokens > 0 || !only_blank_lines_follow(unit))
      return static_cast<int>(HeaderStatus::TooFewNumbers);
    return static_cast<int>(HeaderStatus::End);
  }
  // A header whose numbers cannot be read is broken like one with too few numbers, unless
  // nothing but blank lines follows it.
  if (st != 0 || !header_tokens_are_clean(header, std::min(tokens, 4)))
    return only_blank_lines_follow(unit) ? static_cast<int>(HeaderStatus::End)
                                         : static_cast<int>(HeaderStatus::TooFewNumbers);
  if (values[3] < 1 || values[2] < 1) return static_cast<int>(HeaderStatus::TooFewNumbers);
  nzin = values[0];
  start_year = values[1];
  start_period = values[2];
  frequency = values[3];
  return header_range_problem(start_year, start_period, frequency).empty()
             ? static_cast<int>(HeaderStatus::Read)
             : static_cast<int>(HeaderStatus::OutOfRange);
}

void read_series_values(int unit, std::span<double> values, int& count, int wanted) {
  count = 0;
  const int capacity = static_cast<int>(values.size()) - 1;
  std::string line, tokens;
  std::vector<double> line_values;
  while (wanted < 0 || count < wanted) {
    const int st = read_full_line(unit, line);
    if (st != 0) {
      if (st < 0) fio::backspace(unit);
      return;
    }
    tokens = line;
    blank_controls(tokens);
    // Every token of the line must read as a number, else the block ends before the line.
    const int end = last_nonblank(tokens);
    int n = 0;
    for (int i = 0; i < end;) {
      while (i < end && tokens[i] == ' ') ++i;
      const int start = i;
      while (i < end && tokens[i] != ' ') ++i;
      if (i == start) continue;
      if (!is_number(std::string_view(tokens).substr(start, i - start))) {
        fio::backspace(unit);
        return;
      }
      ++n;
    }
    if (n == 0) continue;  // a blank line is consumed without values
    line_values.assign(n, 0.0);
    std::span<double> got(line_values.data(), n);
    if (fio::read_text_list(line, got) != 0) {
      fio::backspace(unit);
      return;
    }
    for (int k = 0; k < n; ++k) {
      const int pos = count + k + 1;
      if (pos <= capacity) values[pos] = got[k];
    }
    count += n;
  }
}

int trim_trailing(std::span<const double> values, int nz, int& dropped) {
  int kept = nz;
  while (kept >= 1) {
    const double x = values[kept];
    const bool missing = std::fabs(x - MISSING_CODE) < 1e-15;
    const bool zero = x >= -1e-9 && x <= 1e-8;
    if (!missing && !zero) break;
    --kept;
  }
  dropped = nz - kept;
  return kept;
}

int mark_missing(std::span<double> values, int nz) {
  int n = 0;
  for (int t = 1; t <= nz; ++t) {
    if (std::fabs(values[t] - MISSING_CODE) <= 1e-7) {
      values[t] = MISSING_CODE;
      ++n;
    }
  }
  return n;
}

void fold_title(std::string& title) {
  const int end = last_nonblank(title);
  for (int i = 0; i < end; ++i) {
    const int c = static_cast<unsigned char>(title[i]);
    if (c <= 126) continue;
    char r = '-';
    if (c >= 192 && c <= 198) r = 'A';
    else if (c == 199) r = 'C';
    else if (c >= 200 && c <= 203) r = 'E';
    else if (c >= 204 && c <= 207) r = 'I';
    else if (c == 208) r = 'D';
    else if (c == 209) r = 'N';
    else if (c >= 210 && c <= 216) r = 'O';
    else if (c >= 217 && c <= 220) r = 'U';
    else if (c == 221) r = 'Y';
    else if (c >= 224 && c <= 230) r = 'a';
    else if (c == 231) r = 'c';
    else if (c >= 232 && c <= 235) r = 'e';
    else if (c >= 236 && c <= 239) r = 'i';
    else if (c == 241) r = 'n';
    else if (c >= 242 && c <= 246) r = 'o';
    else if (c >= 249 && c <= 252) r = 'u';
    else if (c == 253) r = 'y';
    title[i] = r;
  }
}

int check_enough_data(std::span<const double> values, int nz, int mq) {
  int first = 0, last = 0;
  for (int t = 1; t <= nz; ++t) {
    if (values[t] == MISSING_CODE) continue;
    if (first == 0) first = t;
    last = t;
  }
  int nobs = 0, nmiss = 0;
  if (first > 0) {
    for (int t = first; t <= last; ++t) (values[t] == MISSING_CODE ? nmiss : nobs) += 1;
  }
  int f = 0, e = 0;
  if (mq == 12) {
    f = 36;
    e = 30;
  } else {
    f = std::max(4 * mq, 12);
    e = std::max(3 * mq, 8);
  }
  int ok = (nobs >= f && last - nmiss >= e) ? 1 : 0;
  int zeros = 0;
  for (int t = 1; t <= nz; ++t)
    if (values[t] >= -1e-9 && values[t] <= 1e-8) ++zeros;
  if (zeros > nz / 2) ok = 0;
  return ok;
}

int rescale_units(std::span<double> values, int n) {
  double lo = 0.0, hi = 0.0;
  bool any = false;
  for (int t = 1; t <= n; ++t) {
    if (values[t] == MISSING_CODE) continue;
    const double a = std::fabs(values[t]);
    if (!any) {
      lo = hi = a;
      any = true;
    } else {
      lo = std::min(lo, a);
      hi = std::max(hi, a);
    }
  }
  if (!any) return 0;
  int k = 0;
  if (!std::isfinite(lo) || !std::isfinite(hi)) return 0;
  if (lo >= 100000.0) {
    double c = lo * 0.01;
    k = -1;
    while (c > 10000.0) {
      c *= 0.01;
      --k;
    }
  } else if (hi < 0.01 && hi > 0.0) {
    double d = hi * 10000.0;
    k = 1;
    while (d <= 1.0) {
      d *= 10000.0;
      ++k;
    }
  }
  if (k != 0) {
    const double factor = std::pow(10.0, 3.0 * k);
    for (int t = 1; t <= n; ++t)
      if (values[t] != MISSING_CODE) values[t] *= factor;
  }
  return k;
}

bool whole_number(std::string_view token, int& value) {
  std::size_t i = token.empty() || (token[0] != '+' && token[0] != '-') ? 0 : 1;
  if (i == token.size() || token.size() - i > 9) return false;
  long v = 0;
  for (; i < token.size(); ++i) {
    if (!is_digit(token[i])) return false;
    v = v * 10 + (token[i] - '0');
  }
  value = static_cast<int>(token[0] == '-' ? -v : v);
  return true;
}

namespace {

std::vector<std::string> line_tokens(std::string_view line) {
  std::string text(line);
  blank_controls(text);
  std::vector<std::string> tokens;
  for (int k = 1, n = count_tokens(text); k <= n; ++k) tokens.push_back(extract_token(text, k));
  return tokens;
}

}  // namespace

bool is_numbers_line(std::string_view line) {
  const std::vector<std::string> tokens = line_tokens(line);
  return !tokens.empty() && std::all_of(tokens.begin(), tokens.end(),
                                        [](const std::string& t) { return is_number(t); });
}

bool is_header_line(std::string_view line) {
  const std::vector<std::string> tokens = line_tokens(line);
  if (tokens.size() != 3 && tokens.size() != 4) return false;
  std::array<int, 4> v{};
  for (std::size_t k = 0; k < tokens.size(); ++k)
    if (!whole_number(tokens[k], v[k])) return false;
  const int frequency = v[tokens.size() - 1];
  const int period = v[tokens.size() - 2];
  return frequency >= 1 && frequency <= kMaxFrequency && period >= 1;
}

bool opens_group(std::string_view line, std::string_view group) {
  const auto first = line.find_first_not_of(' ');
  if (first == std::string_view::npos || (line[first] != '&' && line[first] != '$')) return false;
  if (group.empty()) return true;
  std::size_t end = first + 1;
  while (end < line.size() && std::isalnum(static_cast<unsigned char>(line[end]))) ++end;
  std::string name(line.substr(first + 1, end - first - 1));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name == group;
}

bool starts_series(int unit, std::string_view line) {
  if (line_tokens(line).empty() || is_numbers_line(line) || opens_group(line) ||
      line.substr(0, 3) == "***")
    return false;
  std::string header, observations;
  if (read_full_line(unit, header) != 0) {
    fio::backspace(unit);
    return false;
  }
  bool title = false;
  if (is_header_line(header)) {
    if (read_full_line(unit, observations) == 0) {
      title = is_numbers_line(observations);
      fio::backspace(unit);
    } else {
      fio::backspace(unit);  // the end of input is undone by a backspace of its own
    }
  }
  fio::backspace(unit);
  return title;
}

void write_data_check_lines(SeriesRecord& s, int unit) {
  if (s.trailing_dropped > 0) {
    fio::write(unit,
               "(2x,'WARNING : The last values of the series are ','all Missing Observation or "
               "Zero. The last ',i3,' values are discarded.')",
               s.trailing_dropped);
  } else if (s.NZIN != -1 && s.NZIN > s.NZ) {
    fio::write(unit,
               "(2x,'WARNING : The value entered for NZ is greater ','than the number of "
               "observations in the series.')");
    fio::write(unit, "(12x, 'The program will use ',i3,' observations.')", s.NZ);
    fio::write(unit, "(//)");
    s.NZIN = s.NZ;
  } else if (s.NZIN != -1 && s.NZIN < s.read_count) {
    fio::write(unit,
               "(2x,'WARNING : The value entered for NZ is smaller ','than the number of "
               "observations in the series.')");
    fio::write(unit, "(12x,   'The program will use ',i3,' observations.')", s.NZ);
    fio::write(unit, "(//)");
    s.NZIN = s.NZ;
  }
  const int k = s.scale_exponent;
  if (k >= 1) {
    fio::write(unit, "(/,4x,A)", "Units in input series are too small.");
    fio::write(unit, "(4x,A,A,i2,A)", "It is recommended that the series be",
               " multiplied by 10**", 3 * k, ";");
    fio::write(unit, "(4x,A,/,4x,A)", "the program will do it automatically.",
               "(If correction is not desired, set UNITS=0)");
    fio::write(unit, "(4x,A,A,i2,A,//)", "The output of the program refers to ",
               "series multiplied by 10**", 3 * k, ".");
  } else if (k < 0) {
    fio::write(unit, "(/,4x,A)", "Units in input series are too large.");
    fio::write(unit, "(/,4x,A,A,i2,A)", "It is recommended that the series be",
               " divided by 10**", -3 * k, ";");
    fio::write(unit, "(4x,A,/,4x,A)", "the program will do it automatically.",
               "(If correction is not desired, set UNITS=0)");
    fio::write(unit, "(/,4x,A,A,i2,A,//)", "The output of the program refers to ",
               "series divided by 10**", -3 * k, ".");
  }
  fio::write(unit, "(' SERIES TITLE=',A,/)", s.title);
}

}  // namespace virex
