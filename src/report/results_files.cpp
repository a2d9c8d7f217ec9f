// JSON Lines and CSV forms of the results of a run.
#include "report/results_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace virex {

namespace {

// Appends the shortest round-trip text of a finite value; nothing for NaN and infinities.
void append_shortest(std::string& out, double value) {
  if (!std::isfinite(value)) return;
  // The longest shortest-form double, such as -2.2250738585072014e-308, has 24 characters, so
  // to_chars cannot run out of room here and its error code is not looked at.
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

// Formats into a local buffer and appends; a 64-bit long has at most 20 characters with its sign,
// so 24 are enough.
void append_integer(std::string& out, long value) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

// Writes v in decimal with at least `width` digits (leading zeros), a minus sign first; returns
// the end of the text.
char* put_padded(char* out, long v, int width) {
  char buf[24];
  const bool negative = v < 0;
  // The magnitude is taken in unsigned arithmetic because negating the lowest long as a signed
  // value would overflow.
  unsigned long u = negative ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  int n = 0;
  // Digits come out last first. The do-while makes zero yield one digit, where a plain while loop
  // would leave the text empty.
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (negative) *out++ = '-';
  // The width counts digits only, not the minus sign: 7 with width 2 gives 07, and -5 with width 4
  // gives -0005. A number longer than the width is written in full.
  for (int k = n; k < width; ++k) *out++ = '0';
  while (n > 0) *out++ = buf[--n];
  return out;
}

// The date of `period` (1-based) of `year` with `mq` periods a year; at most 30 characters.
char* put_date(char* out, long year, long period, int mq) {
  // The forms are 2020 for one period a year, 2020-03 for twelve, 2020-Q3 for four and 2020-P07
  // for other frequencies. No terminator is written; callers work from the returned end pointer.
  out = put_padded(out, year, 4);
  if (mq == 12) {
    *out++ = '-';
    out = put_padded(out, period, 2);
  } else if (mq == 4) {
    *out++ = '-';
    *out++ = 'Q';
    out = put_padded(out, period, 1);
  } else if (mq != 1) {
    *out++ = '-';
    *out++ = 'P';
    out = put_padded(out, period, 2);
  }
  return out;
}

// Year and period of observation `position` of a series that starts in `start_period` of
// `start_year`.
void date_parts(int start_year, int start_period, int mq, int position, long& year,
                long& period) {
  // Zero-based count of periods since period 1 of start_year. A start in period 11 of 2019 with mq
  // 12 gives offset 10 + 3 = 13 for position 4, hence year 2020 and period 2. The cast keeps the
  // sum in long.
  const long offset = static_cast<long>(start_period) - 1 + position - 1;
  // C++ division truncates toward zero, so negative offsets need their own branch to round down.
  // With start period 1, mq 12 and position 0 the offset is -1: the year moves by -(12 / 12) = -1
  // and the period below becomes (-1 + 12) % 12 + 1 = 12, the last one of the year before.
  year = start_year + (offset >= 0 ? offset / mq : -((mq - 1 - offset) / mq));
  period = ((offset % mq) + mq) % mq + 1;
}

}  // namespace

// Gives an empty string for NaN and infinities, so a caller that needs a word such as null has to
// supply it.
std::string shortest_number(double value) {
  std::string s;
  append_shortest(s, value);
  return s;
}

// A frequency of zero or less is treated as one period a year, which also keeps date_parts from
// dividing by zero. Positions below 1 give dates before the start.
std::string result_date(int start_year, int start_period, int frequency, int position) {
  const int mq = frequency > 0 ? frequency : 1;
  long year = 0, period = 0;
  date_parts(start_year, start_period, mq, position, year, period);
  char buf[32];
  return std::string(buf, put_date(buf, year, period, mq));
}

std::string csv_field(std::string_view text) {
  // Only a comma, a quote or a line break character forces quoting; other text, including the
  // empty one, is returned unchanged.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    // A quote inside a quoted cell is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

namespace {

// ---- texts shared by the JSON line and the CSV rows -------------------------------------------

// The text of one number, formatted once for the JSON line and the CSV row that both hold it;
// empty for NaN and infinities.
struct NumberText {
  // Holds no terminator and is not initialised; only the first `size` characters mean anything.
  // Since a finite number has at least one character, size 0 can stand for null without ambiguity.
  char text[32];
  unsigned char size = 0;
  void set(double v) {
    size = std::isfinite(v)
               ? static_cast<unsigned char>(std::to_chars(text, text + sizeof text, v).ptr - text)
               : 0;
  }
  std::string_view view() const { return {text, size}; }
};

// The six numbers of a forecast that both files hold, in the order of the record.
enum ForecastNumber { kValue, kSe, kValueData, kSeData, kLowerData, kUpperData, kForecastNumbers };

}  // namespace

// What the JSON line and the CSV rows of one record share, formatted once per record: the
// dates of the positions 1..count, the numbers of the forecasts.
struct RecordTexts {
  // Each date gets a slot of fixed width, larger than the 30 characters put_date may need, so a
  // date is found by multiplication and copied as one block.
  static constexpr int kDateStride = 32;
  int start_year = 0, start_period = 1, mq = 1, count = 0;
  std::vector<char> dates;  // date of position t at (t - 1) * kDateStride
  std::vector<unsigned char> date_sizes;
  std::vector<std::array<NumberText, kForecastNumbers>> forecasts;
  // Mutable because date() is const yet has to format somewhere. A view into it holds only until
  // the next date outside the table is asked for.
  mutable char spare[kDateStride];  // a date outside the table

  // Must run before date() or the forecast texts are used for a record, and again for each new
  // record. The vectors are resized rather than replaced, so a reused object keeps its memory;
  // views from an earlier build no longer hold.
  void build(const SeriesResult& r) {
    start_year = r.start_year;
    start_period = r.start_period;
    mq = r.frequency > 0 ? r.frequency : 1;
    count = r.nobs;
    // Forecasts, and possibly other entries, lie beyond the observations, so the table is
    // stretched to the largest position in use. With 100 observations and forecasts up to position
    // 112 it holds 112 dates.
    for (const ResultForecast& f : r.forecasts) count = std::max(count, f.position);
    for (const ResultOutlier& o : r.outliers) count = std::max(count, o.position);
    for (const ResultInterpolation& i : r.interpolations) count = std::max(count, i.position);
    dates.resize(static_cast<std::size_t>(count) * kDateStride);
    date_sizes.resize(static_cast<std::size_t>(count));
    long year = 0, period = 0;
    // Brings the start into the range 1..mq even if start_period lies outside it; the single-digit
    // and two-digit shortcuts in the loop depend on that range.
    date_parts(start_year, start_period, mq, 1, year, period);
    for (int t = 1; t <= count; ++t) {
      char* at = dates.data() + static_cast<std::size_t>(t - 1) * kDateStride;
      const auto k = static_cast<std::size_t>(t - 1);
      // The shortcut needs a date before it in the same year: the first slot has none, and period
      // 1 begins a new year whose digits differ. Only the monthly and quarterly forms have a fixed
      // number of period digits to patch.
      if (t > 1 && period > 1 && (mq == 12 || mq == 4)) {
        // Within a year only the period changes: the date before with its last digits anew.
        std::memcpy(at, at - kDateStride, kDateStride);
        date_sizes[k] = date_sizes[k - 1];
        char* end = at + date_sizes[k];
        if (mq == 12) {
          // Going from 2020-09 to 2020-10, period 10 writes 1 and 0 over the last two characters;
          // the year and the dash come from the copied slot.
          end[-2] = static_cast<char>('0' + period / 10);
          end[-1] = static_cast<char>('0' + period % 10);
        } else {
          end[-1] = static_cast<char>('0' + period);
        }
      } else {
        date_sizes[k] = static_cast<unsigned char>(put_date(at, year, period, mq) - at);
      }
      // Steps the calendar by one observation, which spares a division for each date.
      if (++period > mq) {
        period = 1;
        ++year;
      }
    }
    // Entry k belongs to r.forecasts[k]; json_forecasts and forecast_rows rely on the same index
    // in both.
    forecasts.resize(r.forecasts.size());
    for (std::size_t k = 0; k < r.forecasts.size(); ++k) {
      const ResultForecast& f = r.forecasts[k];
      auto& text = forecasts[k];
      text[kValue].set(f.value);
      text[kSe].set(f.se);
      text[kValueData].set(f.value_data);
      text[kSeData].set(f.se_data);
      text[kLowerData].set(f.lower_data);
      text[kUpperData].set(f.upper_data);
    }
  }

  // Returns a view, not a copy, so it has to be used before the next build(). Positions outside
  // 1..count are computed on demand; this happens for date(1) of a record whose table is empty, as
  // the head of the record asks for that date regardless.
  std::string_view date(int position) const {
    if (position >= 1 && position <= count)
      return {dates.data() + static_cast<std::size_t>(position - 1) * kDateStride,
              date_sizes[static_cast<std::size_t>(position - 1)]};
    long year = 0, period = 0;
    date_parts(start_year, start_period, mq, position, year, period);
    return {spare, static_cast<std::size_t>(put_date(spare, year, period, mq) - spare)};
  }
};

namespace {

// ---- JSON text ------------------------------------------------------------------------------

// Builds one JSON value at the end of `text`; the caller opens and closes objects and arrays
// and names the members, the builder places the commas.
class Json {
 public:
  explicit Json(std::string& text) : text(text) {}
  std::string& text;

  // The name is written without escaping, so it must be a plain word. Exactly one value has to
  // follow: the flag set here makes the next separate() leave out its comma.
  Json& key(std::string_view name) {
    separate();
    text += '"';
    text.append(name);
    text += "\":";
    after_key_ = true;
    return *this;
  }
  Json& begin_object() { return open('{'); }
  Json& end_object() { return close('}'); }
  Json& begin_array() { return open('['); }
  Json& end_array() { return close(']'); }
  Json& null() {
    separate();
    text += "null";
    return *this;
  }
  // JSON has no notation for NaN or infinities, so these become null.
  Json& number(double v) {
    separate();
    if (std::isfinite(v))
      append_shortest(text, v);
    else
      text += "null";
    return *this;
  }
  Json& number(const NumberText& v) {
    separate();
    if (v.size > 0)
      text.append(v.view());
    else
      text += "null";
    return *this;
  }
  Json& integer(long v) {
    separate();
    append_integer(text, v);
    return *this;
  }
  Json& boolean(bool v) {
    separate();
    text += v ? "true" : "false";
    return *this;
  }
  Json& string(std::string_view s) {
    separate();
    quoted(s);
    return *this;
  }
  // A text that needs no escape (a date, a fixed word).
  Json& plain(std::string_view s) {
    separate();
    text += '"';
    text.append(s);
    text += '"';
    return *this;
  }
  // Keeps an absent text apart from an empty one: the first is written as null, the second as a
  // pair of quotes.
  Json& optional_string(const std::optional<std::string>& s) { return s ? string(*s) : null(); }
  Json& optional_bool(const std::optional<bool>& b) { return b ? boolean(*b) : null(); }
  // The array is written straight into room made for its longest text (a comma and 24
  // characters a number at most), then cut to what it holds.
  Json& numbers(const std::vector<double>& values) {
    separate();
    constexpr std::size_t kRoom = 32;
    // Taken after separate(), which may have added a comma. The pointer below stays valid because
    // the string is not resized again until the array is complete.
    const std::size_t start = text.size();
    // Room for the two brackets plus 32 characters a number, with one number to spare: two values
    // get 2 + 3 * 32 = 98 characters. Raising what is written per value means raising kRoom as
    // well.
    text.resize(start + 2 + (values.size() + 1) * kRoom);
    char* out = text.data() + start;
    *out++ = '[';
    for (std::size_t k = 0; k < values.size(); ++k) {
      // Elements bypass separate(), so the commas are placed here: 1.5 followed by NaN gives
      // [1.5,null].
      if (k > 0) *out++ = ',';
      if (std::isfinite(values[k])) {
        out = std::to_chars(out, out + kRoom - 1, values[k]).ptr;
      } else {
        std::memcpy(out, "null", 4);
        out += 4;
      }
    }
    *out++ = ']';
    // Drops the unused room; without this the zero bytes from the resize would stay in the line.
    text.resize(static_cast<std::size_t>(out - text.data()));
    return *this;
  }

 private:
  // Limit on the nesting that has a flag of its own in first_. The records written here go three
  // levels deep, for example the record, an array in it and an object in that array.
  static constexpr int kMaxDepth = 16;
  // Entry d - 1 tells whether the container at depth d is still waiting for its first member.
  std::array<bool, kMaxDepth> first_{};
  int depth_ = 0;
  bool after_key_ = false;

  Json& open(char c) {
    // Runs before the depth grows, so that a comma in front of the bracket is decided by the
    // enclosing container. The new level then starts with its own flag set.
    separate();
    text += c;
    if (depth_ < kMaxDepth) first_[static_cast<std::size_t>(depth_)] = true;
    ++depth_;
    return *this;
  }
  Json& close(char c) {
    // Needs no separate(): the enclosing level's flag was cleared when this container was opened,
    // so the next sibling gets its comma.
    text += c;
    --depth_;
    return *this;
  }
  // Called before each key and value. In {"a":1,"b":2} the key a finds the first flag set and
  // writes no comma, the value 1 uses up after_key_, and the key b finds the flag cleared and
  // writes the comma.
  void separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    // A value at the top level has no siblings and therefore no comma.
    if (depth_ == 0) return;
    bool& first = first_[static_cast<std::size_t>(std::min(depth_, kMaxDepth) - 1)];
    if (!first) text += ',';
    first = false;
  }
  void quoted(std::string_view s) {
    text += '"';
    // Text without special characters, checked in one pass, is appended as a block; only other
    // text takes the character loop below. The cast to unsigned char matters because bytes from
    // 0x80 up may be negative as plain char and would fail the comparison for the wrong reason.
    const bool plain = std::all_of(s.begin(), s.end(), [](char ch) {
      const auto c = static_cast<unsigned char>(ch);
      return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    });
    if (plain) {
      text.append(s);
      text += '"';
      return;
    }
    for (unsigned char c : s) {
      switch (c) {
        case '"':
          text += "\\\"";
          break;
        case '\\':
          text += "\\\\";
          break;
        case '\n':
          text += "\\n";
          break;
        case '\r':
          text += "\\r";
          break;
        case '\t':
          text += "\\t";
          break;
        default:
          if (c < 0x20 || c >= 0x7f) {
            // Titles are folded to plain letters on input; any other byte is escaped so that
            // the line stays valid UTF-8.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            text += buf;
          } else {
            text += static_cast<char>(c);
          }
      }
    }
    text += '"';
  }
};

const char* status_text(ResultStatus s) {
  switch (s) {
    case ResultStatus::Modelled:
      return "modelled";
    case ResultStatus::Skipped:
      return "skipped";
    case ResultStatus::Failed:
      return "failed";
  }
  // Reached only for a value outside the enumerators, which is reported as failed.
  return "failed";
}

// "(p,d,q)(bp,bd,bq)", the seasonal part for a period above 1.
void append_model_text(std::string& s, const ResultModel& m) {
  const int regular[3] = {m.p, m.d, m.q};
  const int seasonal[3] = {m.bp, m.bd, m.bq};
  // Walks the two triples by pointer; comparing with `seasonal` tells which one is at hand. Orders
  // 0,1,1 and 0,1,1 give (0,1,1)(0,1,1) with period 12 and (0,1,1) with period 1.
  for (const int* part : {regular, seasonal}) {
    if (part == seasonal && m.period <= 1) break;
    s += '(';
    for (int k = 0; k < 3; ++k) {
      if (k > 0) s += ',';
      append_integer(s, part[k]);
    }
    s += ')';
  }
}

// Writes members into the record object that the caller has opened. The model comes last because a
// record without one returns early; a member added after it would be missing from such records.
void json_head(Json& j, const SeriesResult& r, const RecordTexts& t) {
  j.key("index").integer(r.index);
  j.key("title").string(r.title);
  j.key("name").string(r.name);
  j.key("frequency").integer(r.frequency);
  j.key("start").begin_object();
  j.key("year").integer(r.start_year);
  j.key("period").integer(r.start_period);
  j.key("date").plain(t.date(1));
  j.end_object();
  j.key("nobs").integer(r.nobs);
  j.key("status").plain(status_text(r.status));
  j.key("message").optional_string(r.message);
  // The choice has three states: null when none is recorded, otherwise log or levels. The key is
  // written first, so each branch must write exactly one value.
  j.key("transformation");
  if (r.logs)
    j.plain(*r.logs ? "log" : "levels");
  else
    j.null();
  j.key("model");
  if (!r.model) {
    j.null();
    return;
  }
  const ResultModel& m = *r.model;
  j.begin_object();
  j.key("p").integer(m.p).key("d").integer(m.d).key("q").integer(m.q);
  j.key("bp").integer(m.bp).key("bd").integer(m.bd).key("bq").integer(m.bq);
  j.key("period").integer(m.period).key("mean").boolean(m.mean);
  std::string text;
  append_model_text(text, m);
  // The text consists of digits, signs, commas and parentheses, so plain() can skip the escaping.
  j.key("text").plain(text);
  j.end_object();
}

// The three arrays are written even when empty, as [], so a reader finds the keys in each record.
// Coefficients of the arma group carry a lag, those of the regression group do not.
void json_coefficients(Json& j, const SeriesResult& r, const RecordTexts& t) {
  j.key("arma").begin_array();
  for (const ResultCoefficient& c : r.arma) {
    j.begin_object();
    j.key("name").string(c.name).key("kind").string(c.kind).key("lag").integer(c.lag);
    j.key("value").number(c.value).key("se").number(c.se).key("t").number(c.t);
    j.end_object();
  }
  j.end_array();
  j.key("regression").begin_array();
  for (const ResultCoefficient& c : r.regression) {
    j.begin_object();
    j.key("kind").string(c.kind).key("name").string(c.name);
    j.key("value").number(c.value).key("se").number(c.se).key("t").number(c.t);
    j.end_object();
  }
  j.end_array();
  j.key("outliers").begin_array();
  for (const ResultOutlier& o : r.outliers) {
    j.begin_object();
    j.key("type").string(o.type).key("position").integer(o.position);
    j.key("date").plain(t.date(o.position));
    j.key("value").number(o.value).key("se").number(o.se).key("t").number(o.t);
    j.end_object();
  }
  j.end_array();
}

void json_residuals(Json& j, const SeriesResult& r) {
  j.key("residuals");
  // A record without residual statistics holds null under this key rather than an object full of
  // nulls.
  if (!r.residuals) {
    j.null();
    return;
  }
  const ResultResiduals& s = *r.residuals;
  j.begin_object();
  j.key("n").integer(s.n).key("se").number(s.se).key("mean").number(s.mean);
  j.key("mean_t").number(s.mean_t);
  j.key("ljung_box").begin_object();
  j.key("q").number(s.ljung_box_q).key("df").integer(s.ljung_box_df);
  j.key("p").number(s.ljung_box_p).key("order").integer(s.ljung_box_order);
  j.end_object();
  j.key("seasonal_q");
  if (s.seasonal_q)
    j.number(*s.seasonal_q);
  else
    j.null();
  j.key("q_squared").number(s.q_squared);
  j.key("normality").begin_object();
  j.key("n").number(s.normality).key("p").number(s.normality_p);
  j.end_object();
  j.key("skewness").number(s.skewness).key("skewness_t").number(s.skewness_t);
  j.key("kurtosis").number(s.kurtosis).key("kurtosis_t").number(s.kurtosis_t);
  j.key("durbin_watson").number(s.durbin_watson).key("runs_t").number(s.runs_t);
  j.key("aic").number(s.aic).key("bic").number(s.bic);
  j.key("acf").numbers(s.acf);
  j.key("acf_se").numbers(s.acf_se);
  j.end_object();
}

void json_forecasts(Json& j, const SeriesResult& r, const RecordTexts& t) {
  j.key("forecasts").begin_array();
  for (std::size_t k = 0; k < r.forecasts.size(); ++k) {
    const ResultForecast& f = r.forecasts[k];
    // Takes the numbers already formatted by RecordTexts::build, so `t` must have been built from
    // this very record; otherwise index k may be out of range.
    const auto& x = t.forecasts[k];
    j.begin_object();
    j.key("date").plain(t.date(f.position)).key("horizon").integer(f.horizon);
    j.key("value").number(x[kValue]).key("se").number(x[kSe]);
    j.key("value_data").number(x[kValueData]).key("se_data").number(x[kSeData]);
    j.key("lower_data").number(x[kLowerData]).key("upper_data").number(x[kUpperData]);
    j.key("position").integer(f.position);
    j.end_object();
  }
  j.end_array();
  j.key("interpolations").begin_array();
  for (const ResultInterpolation& i : r.interpolations) {
    j.begin_object();
    j.key("position").integer(i.position).key("date").plain(t.date(i.position));
    j.key("value").number(i.value).key("se").number(i.se);
    j.key("value_transformed").number(i.value_transformed);
    j.key("se_transformed").number(i.se_transformed);
    j.end_object();
  }
  j.end_array();
}

void json_optional_numbers(Json& j, const std::optional<std::vector<double>>& values) {
  if (values)
    j.numbers(*values);
  else
    j.null();
}

void json_series(Json& j, const SeriesResult& r, const RecordTexts& t) {
  const ResultSeriesArrays& s = r.series;
  j.key("series").begin_object();
  j.key("dates").begin_array();
  // Runs over the data, not over the date table. Should the data be longer than the table, date()
  // falls back to its spare buffer, which works because plain() copies the text at once.
  for (int k = 1; k <= static_cast<int>(s.data.size()); ++k) j.plain(t.date(k));
  j.end_array();
  j.key("data").numbers(s.data);
  j.key("linearised");
  json_optional_numbers(j, s.linearised);
  j.key("residuals").numbers(s.residuals);
  j.key("effects").begin_object();
  j.key("outliers");
  json_optional_numbers(j, s.outlier_effects);
  j.key("calendar");
  json_optional_numbers(j, s.calendar_effects);
  j.end_object();
  j.end_object();
}

// Mirrors the nested history structure. Pretests and effects that were not recorded appear as
// null, while an absent identified model replaces its whole object by null.
void json_history(Json& j, const SeriesResult& r) {
  const ResultHistory& h = r.history;
  j.key("history").begin_object();
  j.key("pretests").begin_object();
  j.key("log_level");
  if (h.pretests.logs)
    j.string(*h.pretests.logs ? "log" : "levels");
  else
    j.null();
  j.key("trading_day").optional_bool(h.pretests.trading_day);
  j.key("easter").optional_bool(h.pretests.easter);
  j.key("mean").optional_bool(h.pretests.mean);
  j.end_object();
  j.key("identified");
  if (h.identified) {
    const ResultOrders& o = *h.identified;
    j.begin_object();
    j.key("d").integer(o.d).key("bd").integer(o.bd).key("p").integer(o.p);
    j.key("q").integer(o.q).key("bp").integer(o.bp).key("bq").integer(o.bq);
    j.end_object();
  } else {
    j.null();
  }
  j.key("outlier_passes").integer(h.outlier_passes);
  j.key("notes").begin_array();
  for (const std::string& note : h.notes) j.string(note);
  j.end_array();
  j.key("identified_model_pretests");
  if (h.identified_model_pretests) {
    // The second pretests carry no log_level here, unlike the first ones above.
    const ResultPretests& second = *h.identified_model_pretests;
    j.begin_object();
    j.key("trading_day").optional_bool(second.trading_day);
    j.key("easter").optional_bool(second.easter);
    j.key("mean").optional_bool(second.mean);
    j.end_object();
  } else {
    j.null();
  }
  j.key("effects").begin_object();
  j.key("trading_day").optional_bool(h.effects.trading_day);
  j.key("easter").optional_bool(h.effects.easter);
  j.key("mean").optional_bool(h.effects.mean);
  j.end_object();
  j.end_object();
}

// ---- CSV rows -------------------------------------------------------------------------------

// Half-width of the 95 % bounds in standard errors, as in the record.
constexpr double kBound95 = 1.96;

// One CSV record at the end of `line`: text cells quoted as RFC 4180 asks, numbers in their
// shortest form, an empty cell for a null; the record ends with CR LF.
class CsvLine {
 public:
  explicit CsvLine(std::string& line) : line_(line) {}
  CsvLine& text(std::string_view cell) {
    // Clean cells are appended directly; csv_field, which builds a temporary string, is called
    // only for cells that need quotes.
    separate();
    if (cell.find_first_of(",\"\r\n") == std::string_view::npos)
      line_.append(cell);
    else
      line_ += csv_field(cell);
    return *this;
  }
  CsvLine& number(double v) {
    separate();
    append_shortest(line_, v);
    return *this;
  }
  CsvLine& number(const NumberText& v) {
    separate();
    line_.append(v.view());
    return *this;
  }
  CsvLine& integer(long v) {
    separate();
    append_integer(line_, v);
    return *this;
  }
  // Adds nothing but the separator, which is enough to hold the column's place.
  CsvLine& empty() {
    separate();
    return *this;
  }
  // Does not reset the cell count, so each row needs a new CsvLine; a reused one would start its
  // next row with a comma.
  void end() { line_ += "\r\n"; }

 private:
  void separate() {
    // Counts cells instead of looking at the string, since the string may already hold earlier
    // rows and a first cell may itself be empty.
    if (cells_++ > 0) line_ += ',';
  }
  std::string& line_;
  int cells_ = 0;
};

// Ends with its own CR LF because open() writes it directly, not through CsvLine.
const char* const kSeriesHeader =
    "index,title,name,frequency,start,nobs,status,message,transformation,model,p,d,q,bp,bd,bq,"
    "period,mean,residuals_n,residual_se,residual_mean,residual_mean_t,ljung_box_q,"
    "ljung_box_df,ljung_box_p,seasonal_q,q_squared,normality,normality_p,skewness,skewness_t,"
    "kurtosis,kurtosis_t,durbin_watson,runs_t,aic,bic,outliers,forecasts,interpolations\r\n";

void series_csv_row(std::string& out, const SeriesResult& r, const RecordTexts& t) {
  CsvLine line(out);
  line.integer(r.index).text(r.title).text(r.name).integer(r.frequency).text(t.date(1));
  // The temporary made by value_or lives until the end of the statement, long enough for text() to
  // copy it. An absent message and an empty one look the same in this file, unlike in the JSON
  // line.
  line.integer(r.nobs).text(status_text(r.status)).text(r.message.value_or(""));
  line.text(r.logs ? (*r.logs ? "log" : "levels") : "");
  if (r.model) {
    const ResultModel& m = *r.model;
    std::string text;
    append_model_text(text, m);
    line.text(text).integer(m.p).integer(m.d).integer(m.q).integer(m.bp);
    line.integer(m.bd).integer(m.bq).integer(m.period).text(m.mean ? "true" : "false");
  } else {
    // Nine cells stand for the model text, its six orders, the period and the mean flag.
    for (int k = 0; k < 9; ++k) line.empty();
  }
  if (r.residuals) {
    const ResultResiduals& s = *r.residuals;
    line.integer(s.n).number(s.se).number(s.mean).number(s.mean_t).number(s.ljung_box_q);
    line.integer(s.ljung_box_df).number(s.ljung_box_p);
    line.number(s.seasonal_q ? *s.seasonal_q : kResultNull).number(s.q_squared);
    line.number(s.normality).number(s.normality_p).number(s.skewness).number(s.skewness_t);
    line.number(s.kurtosis).number(s.kurtosis_t).number(s.durbin_watson).number(s.runs_t);
    line.number(s.aic).number(s.bic);
  } else {
    for (int k = 0; k < 18; ++k) line.empty();
  }
  line.integer(static_cast<long>(r.outliers.size())).integer(static_cast<long>(r.forecasts.size()));
  line.integer(static_cast<long>(r.interpolations.size()));
  line.end();
}

void coefficient_rows(std::string& out, const SeriesResult& r) {
  // The line object lives inside the loop so that its cell count starts at zero for each row. Both
  // groups share one set of columns, which is why the regression rows leave the lag cell empty.
  for (const ResultCoefficient& c : r.arma) {
    CsvLine line(out);
    line.integer(r.index).text(c.kind).text(c.name).integer(c.lag);
    line.number(c.value).number(c.se).number(c.t).end();
  }
  for (const ResultCoefficient& c : r.regression) {
    CsvLine line(out);
    line.integer(r.index).text(c.kind).text(c.name).empty();
    line.number(c.value).number(c.se).number(c.t).end();
  }
}

void outlier_rows(std::string& out, const SeriesResult& r, const RecordTexts& t) {
  for (const ResultOutlier& o : r.outliers) {
    CsvLine line(out);
    line.integer(r.index).text(o.type).integer(o.position).text(t.date(o.position));
    line.number(o.value).number(o.se).number(o.t).end();
  }
}

void forecast_rows(std::string& out, const SeriesResult& r, const RecordTexts& t) {
  for (std::size_t k = 0; k < r.forecasts.size(); ++k) {
    const ResultForecast& f = r.forecasts[k];
    const auto& x = t.forecasts[k];
    CsvLine line(out);
    line.integer(r.index).text(t.date(f.position)).integer(f.horizon);
    line.number(x[kValue]).number(x[kSe]);
    // These bounds are on the scale of `value` and are computed only for the CSV file: value 10
    // with se 2 gives 6.08 and 13.92. If either input is NaN, both cells stay empty.
    line.number(f.value - kBound95 * f.se).number(f.value + kBound95 * f.se);
    line.number(x[kValueData]).number(x[kSeData]).number(x[kLowerData]).number(x[kUpperData]);
    line.end();
  }
}

void interpolation_rows(std::string& out, const SeriesResult& r, const RecordTexts& t) {
  for (const ResultInterpolation& i : r.interpolations) {
    CsvLine line(out);
    line.integer(r.index).integer(i.position).text(t.date(i.position));
    line.number(i.value).number(i.se).number(i.value_transformed).number(i.se_transformed);
    line.end();
  }
}

// The JSON line of a record (without its line end) at the end of `out`.
void append_series_result_json(std::string& out, const SeriesResult& r, const RecordTexts& t) {
  // Appends to whatever `out` holds. The order of the calls below is the order of the members in
  // the line.
  Json j(out);
  j.begin_object();
  json_head(j, r, t);
  json_coefficients(j, r, t);
  json_residuals(j, r);
  json_forecasts(j, r, t);
  json_series(j, r, t);
  json_history(j, r);
  j.end_object();
}

}  // namespace

std::string series_result_json(const SeriesResult& r) {
  RecordTexts texts;
  texts.build(r);
  std::string text;
  // Only an estimate to limit reallocations: 100 observations reserve 4096 + 16000 = 20096
  // characters, and a longer text still grows as needed.
  text.reserve(4096 + 160 * r.series.data.size());
  append_series_result_json(text, r, texts);
  return text;
}

// ---- the files ------------------------------------------------------------------------------

// The texts of a record are formatted into buffers that the writer keeps from one record to
// the next, each written with one call per file.
struct ResultsWriter::Buffers {
  RecordTexts texts;
  std::string json, series, coefficients, outliers, forecasts, interpolations;
};

ResultsWriter::ResultsWriter() = default;
// The result of close() is dropped here, so a caller that must know whether the files were written
// has to call close() itself first.
ResultsWriter::~ResultsWriter() { close(); }

bool ResultsWriter::open(const std::string& dir) {
  // Files from an earlier open() are closed first, while dir_ still names their directory. The
  // error text is cleared only afterwards, since close() may set it; a caller interested in that
  // outcome should close before reopening.
  close();
  error_.clear();
  write_failed_ = false;
  dir_ = dir;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      error_ = "Results directory " + dir + " is not a directory.";
      return false;
    }
  } else if (::mkdir(dir.c_str(), 0777) != 0) {
    // mkdir creates only the last part of the path, so a missing parent directory ends up here as
    // well.
    error_ = "Results directory " + dir + " cannot be created: " + std::strerror(errno) + ".";
    return false;
  }
  struct Target {
    std::FILE** file;
    const char* name;
    const char* header;
  };
  // Ties each file handle to its name and header. The JSON Lines file has no header because each
  // of its lines names its own members.
  const Target targets[] = {
      {&jsonl_, "results.jsonl", nullptr},
      {&series_, "series.csv", kSeriesHeader},
      {&coefficients_, "coefficients.csv", "series,kind,name,lag,value,se,t\r\n"},
      {&outliers_, "outliers.csv", "series,type,position,date,value,se,t\r\n"},
      {&forecasts_, "forecasts.csv",
       "series,date,horizon,value,se,lower,upper,value_data,se_data,lower_data,upper_data\r\n"},
      {&interpolations_, "interpolations.csv",
       "series,position,date,value,se,value_transformed,se_transformed\r\n"},
  };
  for (const Target& t : targets) {
    const std::string path = dir + "/" + t.name;
    *t.file = std::fopen(path.c_str(), "wb");
    if (*t.file == nullptr) {
      error_ = "Results file " + path + " cannot be written: " + std::strerror(errno) + ".";
      // Closes the files this loop has already opened, so a failed open() leaves none behind; the
      // handle that failed is null and is skipped.
      close();
      error_ = "Results file " + path + " cannot be written.";
      return false;
    }
    // Has to precede the first write, as setvbuf may only be used before other operations on a
    // stream. The buffer of 1 << 20 bytes is 1 MiB, so a full disk may show up only in a later
    // write or in fclose.
    std::setvbuf(*t.file, nullptr, _IOFBF, std::size_t{1} << 20);
    if (t.header != nullptr) write(*t.file, t.header);
  }
  return true;
}

void ResultsWriter::write(std::FILE* file, std::string_view text) {
  if (file == nullptr) return;
  // A short write is remembered, not returned; close() reports it. An empty text counts as
  // written, which is the case for a record without outliers, for example.
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) write_failed_ = true;
}

// Does nothing unless the writer is open. The texts are built first because the JSON line and the
// CSV rows both read them, and write errors do not stop the remaining files.
void ResultsWriter::add(const SeriesResult& r) {
  if (!is_open()) return;
  if (!buffers_) buffers_ = std::make_unique<Buffers>();
  Buffers& b = *buffers_;
  b.texts.build(r);
  // clear() keeps the capacity, so after the first records the buffers seldom need new memory.
  for (std::string* s :
       {&b.json, &b.series, &b.coefficients, &b.outliers, &b.forecasts, &b.interpolations})
    s->clear();
  append_series_result_json(b.json, r, b.texts);
  b.json += '\n';
  write(jsonl_, b.json);
  series_csv_row(b.series, r, b.texts);
  write(series_, b.series);
  coefficient_rows(b.coefficients, r);
  write(coefficients_, b.coefficients);
  outlier_rows(b.outliers, r, b.texts);
  write(outliers_, b.outliers);
  forecast_rows(b.forecasts, r, b.texts);
  write(forecasts_, b.forecasts);
  interpolation_rows(b.interpolations, r, b.texts);
  write(interpolations_, b.interpolations);
}

// Gives the last record's line without the newline that add() appended. The view points into the
// kept buffer: it holds until the next add() and still works after close(), which leaves the
// buffers alone.
std::string_view ResultsWriter::last_json() const {
  if (!buffers_ || buffers_->json.empty()) return {};
  return std::string_view(buffers_->json).substr(0, buffers_->json.size() - 1);
}

bool ResultsWriter::close() {
  bool ok = !write_failed_;
  for (std::FILE** f :
       {&jsonl_, &series_, &coefficients_, &outliers_, &forecasts_, &interpolations_}) {
    if (*f == nullptr) continue;
    // fclose flushes what is still buffered, so its result counts as a write result. A failure
    // does not end the loop; the other files are closed too, and the handles set to null make a
    // repeated close() harmless.
    if (std::fclose(*f) != 0) ok = false;
    *f = nullptr;
  }
  // A more specific message that is already present is kept.
  if (!ok && error_.empty()) error_ = "Results files in " + dir_ + " could not be written.";
  write_failed_ = false;
  return ok;
}

}  // namespace virex
