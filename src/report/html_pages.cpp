// The HTML pages of a run, written from the JSON text of the series' results records.
//
// A series page embeds its record unchanged (made safe inside a <script> element) and the
// pages' script draws the charts from it. The index embeds one compact row per series (the
// columns of the table and the series thinned for its small chart); the rows are written to
// index.html as they arrive, so that the writer keeps only the counts of the run, and the file
// is renamed into place when the run finishes.
#include "report/html_pages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

namespace virex {

// The pages' own script and style sheet (src/report/pages/), built into the program.
extern const char kPagesScript[];
extern const char kPagesStyle[];

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Points of the small chart of a series in the index, and the significant digits of its values.
constexpr std::size_t kSparklinePoints = 160;
constexpr int kSparklineDigits = 4;

std::string library_script_tags() {
  std::string tags;
  for (const ChartLibraryFile& file : chart_library_files())
    if (std::strstr(file.asset_name, ".js"))
      tags += "<script src=\"assets/" + std::string(file.asset_name) + "\"></script>\n";
  return tags + "<script src=\"assets/virex-pages.js\"></script>\n";
}

std::string page_head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" + html_escaped(title) + "</title>\n"
         "<link rel=\"stylesheet\" href=\"assets/virex-pages.css\">\n" +
         library_script_tags() + "</head>\n";
}

std::string json_text(const json& value, const char* key) {
  const auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const json& json_block(const json& value, const char* key) {
  static const json null_value;
  const auto it = value.find(key);
  return it != value.end() ? *it : null_value;
}

// `value` rounded to kSparklineDigits significant digits (enough for a chart a few pixels high).
double sparkline_value(double value) {
  if (value == 0.0 || !std::isfinite(value)) return value;
  const double scale =
      std::pow(10.0, kSparklineDigits - 1 - static_cast<int>(std::floor(std::log10(std::fabs(value)))));
  return std::round(value * scale) / scale;
}

// The data of the series thinned to at most kSparklinePoints evenly spaced observations, the
// missing ones kept as null so that the small chart shows the gap.
json sparkline(const json& series) {
  json points = json::array();
  const json& data = json_block(series, "data");
  if (!data.is_array() || data.empty()) return points;
  const std::size_t n = data.size();
  const std::size_t stride = (n + kSparklinePoints - 1) / kSparklinePoints;
  for (std::size_t i = 0; i < n; i += stride)
    points.push_back(data[i].is_number() ? json(sparkline_value(data[i].get<double>())) : json());
  return points;
}

// What the index shows of a regression effect kind: whether the model holds one.
bool has_regression(const json& record, const char* kind) {
  const json& regression = json_block(record, "regression");
  if (!regression.is_array()) return false;
  for (const json& effect : regression)
    if (json_text(effect, "kind") == kind) return true;
  return false;
}

// The JSON scanner of the index: the index needs a few members of each record, so the others
// are stepped over without being converted (the residuals, forecasts and most of the series make
// up nearly all of a record). Returns the position just past the JSON value that starts at `pos`
// (after blanks); throws a parse error when the text ends first.
bool structural_character(char c) {
  return c == '"' || c == '{' || c == '}' || c == '[' || c == ']';
}

std::size_t skip_json_value(std::string_view text, std::size_t pos) {
  const auto fail = [&] { throw json::parse_error::create(101, pos, "incomplete record", nullptr); };
  pos = text.find_first_not_of(" \t\r\n", pos);
  if (pos == std::string_view::npos) fail();
  int depth = 0;
  do {
    const char c = text[pos];
    if (c == '"') {
      for (++pos; pos < text.size() && text[pos] != '"'; ++pos)
        if (text[pos] == '\\') ++pos;  // the escaped character
      if (pos >= text.size()) fail();
      ++pos;
    } else if (c == '{' || c == '[') {
      ++depth;
      ++pos;
    } else if (c == '}' || c == ']') {
      --depth;
      ++pos;
    } else if (depth > 0) {
      // Separators, numbers and literals inside the value, up to the next string or bracket.
      while (pos < text.size() && !structural_character(text[pos])) ++pos;
    } else {
      while (pos < text.size() && std::strchr(",}] \t\r\n", text[pos]) == nullptr) ++pos;
    }
    if (depth > 0 && pos >= text.size()) fail();
  } while (depth > 0);
  return pos;
}

// The members of the JSON object `text` whose keys `wanted` names, parsed; a key that maps to a
// list of member names keeps only those members of its own object. Anything that is not an
// object is parsed whole.
using WantedMembers = std::map<std::string_view, std::vector<std::string_view>>;
json pick_json_members(std::string_view text, const WantedMembers& wanted) {
  std::size_t pos = text.find_first_not_of(" \t\r\n");
  if (pos == std::string_view::npos || text[pos] != '{') return json::parse(text);
  json picked = json::object();
  ++pos;
  for (;;) {
    pos = text.find_first_not_of(" \t\r\n,", pos);
    if (pos == std::string_view::npos) throw json::parse_error::create(101, pos, "incomplete record", nullptr);
    if (text[pos] == '}') break;
    const std::size_t key_end = skip_json_value(text, pos);
    const std::string key = json::parse(text.substr(pos, key_end - pos)).get<std::string>();
    const std::size_t colon = text.find_first_not_of(" \t\r\n", key_end);
    if (colon == std::string_view::npos || text[colon] != ':')
      throw json::parse_error::create(101, key_end, "a member without its value", nullptr);
    const std::size_t value_end = skip_json_value(text, colon + 1);
    const auto it = wanted.find(key);
    if (it != wanted.end()) {
      const std::string_view value = text.substr(colon + 1, value_end - colon - 1);
      WantedMembers inner;
      for (const std::string_view member : it->second) inner[member] = {};
      picked[key] = it->second.empty() ? json::parse(value) : pick_json_members(value, inner);
    }
    pos = value_end;
  }
  if (text.find_first_not_of(" \t\r\n", pos + 1) != std::string_view::npos)
    throw json::parse_error::create(101, pos + 1, "text after the record", nullptr);
  return picked;
}

// What the index and the page of a series read of its record.
const WantedMembers& index_members() {
  static const WantedMembers members = {
      {"index", {}},     {"title", {}},        {"name", {}},           {"frequency", {}},
      {"start", {}},     {"nobs", {}},         {"status", {}},         {"message", {}},
      {"model", {}},     {"regression", {}},   {"outliers", {}},       {"transformation", {}},
      {"residuals", {"ljung_box"}},            {"series", {"dates", "data"}}};
  return members;
}

// The row of the index for one record.
json index_row(const json& record, const std::string& page) {
  const json& model = json_block(record, "model");
  const json& series = json_block(record, "series");
  const json& dates = json_block(series, "dates");
  json row = {{"index", json_block(record, "index")},
              {"title", json_text(record, "title")},
              {"page", page + ".html"},
              {"frequency", json_block(record, "frequency")},
              {"start", json_text(json_block(record, "start"), "date")},
              {"end", dates.is_array() && !dates.empty() ? dates.back() : json()},
              {"nobs", json_block(record, "nobs")},
              {"status", json_text(record, "status")},
              {"message", json_block(record, "message")},
              {"transformation", json_block(record, "transformation")},
              {"model", model.is_object() ? json_block(model, "text") : json()},
              {"mean", model.is_object() ? json_block(model, "mean") : json()},
              {"trading_day", has_regression(record, "trading_day")},
              {"easter", has_regression(record, "easter")}};
  json outliers = {{"AO", 0}, {"TC", 0}, {"LS", 0}, {"IO", 0}};
  const json& found = json_block(record, "outliers");
  if (found.is_array())
    for (const json& outlier : found) {
      const std::string type = json_text(outlier, "type");
      if (outliers.contains(type)) outliers[type] = outliers[type].get<int>() + 1;
    }
  row["outliers"] = outliers;
  const json& residuals = json_block(record, "residuals");
  const json& ljung_box = residuals.is_object() ? json_block(residuals, "ljung_box") : json();
  row["ljung_box_p"] = ljung_box.is_object() ? json_block(ljung_box, "p") : json();
  row["y"] = sparkline(series);
  return row;
}

std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool make_directory(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    error = path + " exists and is not a directory";
    return false;
  }
  error = "cannot create directory " + path + ": " + std::strerror(errno);
  return false;
}

}  // namespace

const std::vector<ChartLibraryFile>& chart_library_files() {
  static const std::vector<ChartLibraryFile> files = {
      {"vega/build/vega.min.js", "vega.min.js"},
      {"vega-lite/build/vega-lite.min.js", "vega-lite.min.js"},
      {"vega-embed/build/vega-embed.min.js", "vega-embed.min.js"},
      {"vega/LICENSE", "vega.LICENSE"},
      {"vega-lite/LICENSE", "vega-lite.LICENSE"},
      {"vega-embed/LICENSE", "vega-embed.LICENSE"}};
  return files;
}

namespace {

// Path of `file` inside library directory `dir`, empty when it is in neither layout.
std::string library_file_path(const std::string& dir, const ChartLibraryFile& file) {
  for (const std::string& path : {dir + "/" + file.node_modules_path, dir + "/" + file.asset_name})
    if (fs::is_regular_file(path)) return path;
  return {};
}

}  // namespace

std::string find_chart_library(const std::vector<std::string>& candidates) {
  for (const std::string& dir : candidates) {
    bool complete = !dir.empty();
    for (const ChartLibraryFile& file : chart_library_files())
      complete = complete && !library_file_path(dir, file).empty();
    if (complete) return dir;
  }
  return {};
}

std::vector<std::string> default_chart_library_candidates() {
  std::vector<std::string> candidates;
  std::error_code ec;
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back((executable.parent_path() / "assets").string());
#ifdef VIREX_CHART_LIBRARY_DIR
  candidates.push_back(VIREX_CHART_LIBRARY_DIR);
#endif
  return candidates;
}

std::string page_file_name(const std::string& name, std::set<std::string>& taken) {
  std::string base;
  for (const char c : name) {
    if (base.size() == 64) break;
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) && u < 128)
      base += static_cast<char>(std::tolower(u));
    else if (c == '-' || c == '_')
      base += c;
    else
      base += '_';
  }
  if (base.empty() || base.find_first_not_of('_') == std::string::npos) base = "series";
  if (base == "index") base = "index_";
  std::string candidate = base;
  for (int k = 2; taken.count(candidate) > 0; ++k) candidate = base + "-" + std::to_string(k);
  taken.insert(candidate);
  return candidate;
}

std::string html_escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string script_safe_json(const std::string& json_text) {
  std::string out;
  out.reserve(json_text.size() + 16);
  std::size_t done = 0;
  for (std::size_t at = 0; at < json_text.size(); ++at) {
    const char c = json_text[at];
    if (c != '<' && c != '>' && c != '&') continue;
    out.append(json_text, done, at - done);
    out += c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026";
    done = at + 1;
  }
  out.append(json_text, done, std::string::npos);
  return out;
}

HtmlPages::HtmlPages(std::string dir, std::string input_name,
                     std::vector<std::string> library_candidates)
    : dir_(std::move(dir)),
      input_name_(std::move(input_name)),
      library_candidates_(std::move(library_candidates)) {}

HtmlPages::~HtmlPages() {
  if (index_ != nullptr) {
    std::fclose(index_);
    std::remove(index_temp_.c_str());
  }
}

bool HtmlPages::write_file(const std::string& path, std::initializer_list<std::string_view> parts) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error_ = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool written = true;
  for (const std::string_view part : parts)
    written = written && std::fwrite(part.data(), 1, part.size(), file) == part.size();
  if (std::fclose(file) != 0 || !written) {
    error_ = "cannot write " + path;
    return false;
  }
  return true;
}

bool HtmlPages::copy_assets() {
  const std::string assets = dir_ + "/assets";
  if (!make_directory(assets, error_)) return false;
  if (!write_file(assets + "/virex-pages.js", {kPagesScript}) ||
      !write_file(assets + "/virex-pages.css", {kPagesStyle}))
    return false;
  const std::string library = find_chart_library(library_candidates_);
  if (library.empty()) {
    warning_ = "the charting library (vega, vega-lite, vega-embed) was not found in";
    for (const std::string& dir : library_candidates_) warning_ += " " + dir;
    warning_ += "; the pages are written without their charts (scripts/install-deps.sh installs "
                "the library)";
    return true;
  }
  for (const ChartLibraryFile& file : chart_library_files()) {
    std::error_code ec;
    fs::copy_file(library_file_path(library, file), assets + "/" + file.asset_name,
                  fs::copy_options::overwrite_existing, ec);
    if (ec) {
      error_ = "cannot copy " + std::string(file.asset_name) + " to " + assets + ": " + ec.message();
      return false;
    }
  }
  return true;
}

bool HtmlPages::open() {
  if (!make_directory(dir_, error_) || !copy_assets()) return false;
  index_temp_ = dir_ + "/index.html.part";
  index_ = std::fopen(index_temp_.c_str(), "wb");
  if (index_ == nullptr) {
    error_ = "cannot write " + index_temp_ + ": " + std::strerror(errno);
    return false;
  }
  const std::string head = page_head("VIREX: " + input_name_) +
                           "<body class=\"index-page\">\n<div id=\"page\"></div>\n"
                           "<script type=\"application/json\" id=\"rows\">[";
  write_failed_ = std::fputs(head.c_str(), index_) < 0;
  return !write_failed_;
}

bool HtmlPages::add(const std::string& record_json) {
  json record;
  try {
    record = pick_json_members(record_json, index_members());
  } catch (const json::exception& e) {
    error_ = std::string("a results record that is not JSON: ") + e.what();
    return false;
  }
  if (!record.is_object()) {
    error_ = "a results record that is not a JSON object";
    return false;
  }
  const std::string page = page_file_name(json_text(record, "name"), taken_names_);
  // A record without '<', '>' or '&' (nearly every one) goes into its page as it is.
  const bool safe = record_json.find('<') == std::string::npos &&
                    record_json.find('>') == std::string::npos &&
                    record_json.find('&') == std::string::npos;
  const std::string head = page_head(json_text(record, "title") + " - VIREX") +
                           "<body class=\"series-page\">\n<div id=\"page\"></div>\n"
                           "<script type=\"application/json\" id=\"record\">";
  const std::string tail =
      "</script>\n<script>VirexPages.seriesPage();</script>\n</body>\n</html>\n";
  const std::string escaped = safe ? std::string() : script_safe_json(record_json);
  if (!write_file(dir_ + "/" + page + ".html", {head, safe ? record_json : escaped, tail}))
    return false;
  ++pages_written_;

  const json row = index_row(record, page);
  const std::string text = (counts_.series > 0 ? ",\n" : "\n") + script_safe_json(dump(row));
  if (index_ != nullptr && std::fputs(text.c_str(), index_) < 0) write_failed_ = true;
  ++counts_.series;
  const std::string status = json_text(record, "status");
  counts_.modelled += status == "modelled";
  counts_.skipped += status == "skipped";
  counts_.failed += status == "failed";
  const json& outliers = json_block(record, "outliers");
  counts_.with_outliers += outliers.is_array() && !outliers.empty();
  counts_.with_calendar += has_regression(record, "trading_day") ||
                           has_regression(record, "leap_year") ||
                           has_regression(record, "easter") || has_regression(record, "holiday");
  return true;
}

bool HtmlPages::finish() {
  if (index_ == nullptr) {
    error_ = "the pages were not opened";
    return false;
  }
  const json run = {{"input", input_name_},
                    {"series", counts_.series},
                    {"modelled", counts_.modelled},
                    {"skipped", counts_.skipped},
                    {"failed", counts_.failed},
                    {"with_outliers", counts_.with_outliers},
                    {"with_calendar", counts_.with_calendar},
                    {"charts", warning_.empty()}};
  const std::string tail = "\n]</script>\n<script type=\"application/json\" id=\"run\">" +
                           script_safe_json(dump(run)) +
                           "</script>\n<script>VirexPages.indexPage();</script>\n"
                           "</body>\n</html>\n";
  if (std::fputs(tail.c_str(), index_) < 0) write_failed_ = true;
  const bool closed = std::fclose(index_) == 0;
  index_ = nullptr;
  const std::string index = dir_ + "/index.html";
  if (write_failed_ || !closed) {
    error_ = "cannot write " + index;
    std::remove(index_temp_.c_str());
    return false;
  }
  if (std::rename(index_temp_.c_str(), index.c_str()) != 0) {
    error_ = "cannot write " + index + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace virex
