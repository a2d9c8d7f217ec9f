// Slices and workers: the share of the passes, the look over the input that sizes the blocks,
// the manifest and the per-pass records, and the run of one share into its own directory.
#include "run/slices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "io/fio.h"
#include "report/results_files.h"
#include "run/progress.h"
#include "run/regression_input.h"
#include "run/series_input.h"
#include "run/sha256.h"

namespace virex {

namespace fs = std::filesystem;

// ---- the share --------------------------------------------------------------------------------

namespace {

// First pass of contiguous part k (1-based) of n over t passes.
long block_start(int k, int n, int t) { return static_cast<long>(k - 1) * t / n + 1; }

}  // namespace

// Both edges of a contiguous part come from block_start, so one block ends exactly where the next
// begins. With 3 parts over 10 passes the starts are 1, 4 and 7: part 2 takes 4 to 6 and part 3
// takes 7 and beyond. A single part models every pass whatever expected_passes holds; with
// expected_passes 0 all starts are 1, so the last part takes everything.
bool PassShare::models(int pass) const {
  if (parts <= 1) return true;
  // The remainder counts from 0 and parts from 1: with 4 parts, pass 6 gives 5 % 4 = 1 and belongs
  // to part 2.
  if (kind == Kind::Interleaved) return (pass - 1) % parts == part - 1;
  const long first = block_start(part, parts, expected_passes);
  if (pass < first) return false;
  return part == parts || pass < block_start(part + 1, parts, expected_passes);
}

std::string PassShare::describe() const {
  if (kind == Kind::Interleaved)
    return "every " + std::to_string(parts) + "th from " + std::to_string(part);
  const long first = block_start(part, parts, expected_passes);
  // Left open at the end because models() gives the last part every later pass too.
  if (part == parts) return std::to_string(first) + "-";
  const long last = block_start(part + 1, parts, expected_passes) - 1;
  // Fewer passes than parts leave some blocks empty: with 2 passes over 4 parts, part 1 starts at
  // 1 and so does part 2, which makes last 0.
  if (last < first) return "none";
  return std::to_string(first) + "-" + std::to_string(last);
}

// Sets only part and parts. The kind stays contiguous and expected_passes stays 0, so the caller
// has to fill in the count before models() can cut blocks.
std::optional<PassShare> parse_slice(std::string_view text, std::string& error) {
  const auto slash = text.find('/');
  const auto number = [](std::string_view s, int& out) {
    // Six digits are enough for the limit of 100000 and keep std::stoi from overflowing. Signs,
    // blanks and a second slash fail the digit test below.
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    out = std::stoi(std::string(s));
    return true;
  };
  PassShare share;
  if (slash == std::string_view::npos || !number(text.substr(0, slash), share.part) ||
      !number(text.substr(slash + 1), share.parts) || share.parts < 1 || share.parts > 100000 ||
      share.part < 1 || share.part > share.parts) {
    error = "virex: --slice needs K/N with 1 <= K <= N (for example --slice 2/8), not \"" +
            std::string(text) + "\"";
    return std::nullopt;
  }
  return share;
}

std::string slice_directory(int part, int parts) {
  return "slice-" + std::to_string(part) + "-of-" + std::to_string(parts);
}

// ---- the look over the input --------------------------------------------------------------

namespace {

// A spare stream for the look, never used by a run.
constexpr int kScanUnit = 95;

// Joins the lines of the group into one text and reads it into throwaway parameters. ITER and
// PROBEX reach the scan only when the whole namelist reads without error; otherwise both keep
// their 0.
void read_first_group(const std::vector<std::string>& lines, InputScan& scan) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  RunParameters p;
  double smtr = 0.0;
  const std::vector<fio::NamelistVar> items = namelist_items(p, smtr);
  if (fio::read_text_namelist(text, "INPUT", items) == 0) {
    scan.ITER = p.ITER;
    scan.PROBEX = p.PROBEX;
  }
}

// The block of observations: the lines up to the first one that holds a token that is not a
// number, as the series reader takes them, but without reading the values.
void pass_over_values(int unit) {
  std::string line;
  while (fio::read_line(unit, line) == 0) {
    // Stays true for a line without tokens, so such a line is passed over with the values.
    bool numbers = true;
    const int tokens = count_tokens(line);
    for (int k = 1; k <= tokens && numbers; ++k) numbers = is_number(extract_token(line, k));
    if (!numbers) {
      // Puts the line back, since it belongs to whatever follows the observations and the next
      // reader must meet it again.
      fio::backspace(unit);
      return;
    }
  }
}

}  // namespace

// Walks the file series by series: header, observations, then each INPUT group with the regression
// text behind it. Every step leaves the unit where the next one starts reading, so their order
// matters. A file that cannot be opened returns with readable false and no passes.
InputScan scan_input(const std::string& path) {
  InputScan scan;
  if (fio::open_text_input(kScanUnit, path) != 0) return scan;
  scan.readable = true;
  int series = 0, groups = 0;
  for (;;) {
    std::string title;
    int nzin = 0, year = 0, period = 0, freq = 0;
    const int st = read_series_header(kScanUnit, title, nzin, year, period, freq);
    if (st == static_cast<int>(HeaderStatus::End)) break;
    if (title.compare(0, 3, "***") == 0) break;
    ++series;
    title.erase(title.find_last_not_of(' ') + 1);
    scan.titles.push_back(title);
    pass_over_values(kScanUnit);
    std::vector<std::string> lines;
    while (take_input_group(kScanUnit, true, lines) == GroupScan::Complete) {
      // The count runs over all series, so only the very first group of the file supplies ITER and
      // PROBEX.
      if (groups++ == 0) read_first_group(lines, scan);
      pass_over_regression_text(kScanUnit, false);
    }
    // Also serves a series with no complete group, for which the loop body never ran.
    pass_over_regression_text(kScanUnit, false);
  }
  fio::close(kScanUnit);
  // One series with three groups counts as 3 passes under ITER=1 and as 1 otherwise. If the first
  // group could not be read, ITER is 0 and the series are counted.
  scan.passes = scan.ITER == 1 ? groups : series;
  if (scan.ITER == 1 && !scan.titles.empty()) scan.titles.assign(groups, scan.titles.front());
  return scan;
}

// ---- text forms of the records ---------------------------------------------------------------

namespace {

std::string hex_double(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

// Goes through strtod because stream extraction is not dependable for the hexadecimal form that
// hex_double writes. The whole token must be used up, so trailing characters make it fail.
bool read_double(std::istream& in, double& v) {
  std::string token;
  if (!(in >> token)) return false;
  char* end = nullptr;
  v = std::strtod(token.c_str(), &end);
  return end != nullptr && *end == '\0';
}

// Text as hexadecimal bytes ("-" when empty), so that blanks and any byte survive a line.
std::string hex_text(std::string_view s) {
  if (s.empty()) return "-";
  std::string out;
  char buf[3];
  // Unsigned, because a negative char would be widened with its sign and print as more than two
  // digits.
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// Undoes hex_text. A lone "-" cannot be mistaken for data, which always has an even number of
// digits.
bool read_hex_text(std::istream& in, std::string& s) {
  std::string token;
  if (!(in >> token)) return false;
  s.clear();
  if (token == "-") return true;
  if (token.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < token.size(); i += 2) {
    const std::string byte = token.substr(i, 2);
    // Checked before std::stoi, which would throw on a pair with no leading digit and accept one
    // such as "4x".
    if (byte.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    s.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
  }
  return true;
}

}  // namespace

std::string list_entry_text(int index, const SeriesListEntry& e) {
  return std::to_string(index) + " " + hex_text(e.title) + " " + hex_double(e.result) + " " +
         std::to_string(e.end_date_code) + " " + hex_double(e.observed) + " " +
         hex_double(e.forecast) + " " + hex_double(e.standard_error);
}

// The && chain reads the fields in the order list_entry_text writes them and stops at the first
// failure, which can leave index and e partly filled.
bool parse_list_entry(std::string_view text, int& index, SeriesListEntry& e) {
  std::istringstream in{std::string(text)};
  return static_cast<bool>(in >> index) && read_hex_text(in, e.title) &&
         read_double(in, e.result) && static_cast<bool>(in >> e.end_date_code) &&
         read_double(in, e.observed) && read_double(in, e.forecast) &&
         read_double(in, e.standard_error) && index >= 1;
}

// The values carry no names, only their position: 17 integers, the last being the cut-short flag
// as 0 or 1, then 7 doubles. Any change to either list must be made in parse_summary as well.
std::string summary_text(const SeriesSummary& s) {
  std::ostringstream out;
  for (int v : {s.LAM, s.P, s.D, s.Q, s.BP, s.BD, s.BQ, s.NZ, s.MQ, s.IQM, s.MO, s.AO, s.TC, s.LS,
                s.ITRAD, s.IEAST, s.identification_cut_short ? 1 : 0})
    out << v << ' ';
  for (double v : {s.Q_value, s.N_test, s.SK_t, s.KUR_t, s.QS, s.Q2, s.RUNS_t})
    out << hex_double(v) << ' ';
  std::string text = out.str();
  text.pop_back();
  return text;
}

bool parse_summary(std::string_view text, SeriesSummary& s) {
  std::istringstream in{std::string(text)};
  int cut = 0;
  for (int* v : {&s.LAM, &s.P, &s.D, &s.Q, &s.BP, &s.BD, &s.BQ, &s.NZ, &s.MQ, &s.IQM, &s.MO, &s.AO,
                 &s.TC, &s.LS, &s.ITRAD, &s.IEAST, &cut})
    if (!(in >> *v)) return false;
  s.identification_cut_short = cut != 0;
  for (double* v : {&s.Q_value, &s.N_test, &s.SK_t, &s.KUR_t, &s.QS, &s.Q2, &s.RUNS_t})
    if (!read_double(in, *v)) return false;
  return true;
}

// Takes its own copy because namelist_items hands out addresses into the parameters. SMTR travels
// through a separate double, the type namelist_items expects for it.
std::vector<std::pair<std::string, std::vector<std::string>>> parameter_lines(RunParameters p) {
  double smtr = p.SMTR;
  std::vector<std::pair<std::string, std::vector<std::string>>> lines;
  for (const fio::NamelistVar& v : namelist_items(p, smtr)) {
    std::vector<std::string> values;
    for (int i = 0; i < v.count; ++i)
      values.push_back(v.is_double ? hex_double(static_cast<const double*>(v.addr)[i])
                                   : std::to_string(static_cast<const int*>(v.addr)[i]));
    lines.emplace_back(v.name, std::move(values));
  }
  return lines;
}

// Matches lines to parameters by name, so their order is free, and a parameter without a line
// keeps the value it has in p.
void apply_parameter_lines(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& lines, RunParameters& p) {
  double smtr = p.SMTR;
  for (const fio::NamelistVar& v : namelist_items(p, smtr)) {
    const auto line =
        std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == v.name; });
    if (line == lines.end()) continue;
    // Surplus values in the line are ignored, and elements beyond a short line stay as they were.
    const int n = std::min<int>(v.count, static_cast<int>(line->second.size()));
    for (int i = 0; i < n; ++i) {
      const std::string& text = line->second[i];
      if (v.is_double)
        static_cast<double*>(v.addr)[i] = std::strtod(text.c_str(), nullptr);
      else
        static_cast<int*>(v.addr)[i] = std::atoi(text.c_str());
    }
  }
  // The loop writes to the local double, so SMTR reaches p only here.
  p.SMTR = static_cast<int>(smtr);
}

// ---- the manifest -----------------------------------------------------------------------------

namespace {
// read_manifest compares the first line with this text exactly, so changing it makes existing
// manifests unreadable.
constexpr const char* kManifestHeader = "virex slice manifest 1";
}

bool write_manifest(const std::string& path, const SliceManifest& m) {
  // Beside the target, so that the rename stays within one file system.
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << kManifestHeader << "\n";
    // An empty value would leave the reader nothing to extract and the line would count as
    // damaged; read_manifest turns the "-" back into an empty string.
    out << "input_sha256 " << (m.input_sha256.empty() ? "-" : m.input_sha256) << "\n";
    out << "input_name " << hex_text(m.input_name) << "\n";
    out << "share " << m.share_kind << " " << m.part << " " << m.parts << " " << m.expected_passes
        << "\n";
    out << "modelled " << m.modelled << "\n";
    out << "status " << m.status << "\n";
    out << "passes " << m.passes_closed << " " << m.last_pass << "\n";
    out << "exit_status " << m.exit_status << "\n";
    out << "message " << hex_text(m.message) << "\n";
    out << "end_nz " << m.end_nz << "\n";
    for (const auto& [key, values] : m.end_parameters) {
      out << "parameter " << key;
      for (const std::string& v : values) out << ' ' << v;
      out << "\n";
    }
    out << "end\n";
    // A failed write returns before the rename, so an earlier manifest at this path stays in
    // place.
    if (!out.flush()) return false;
  }
  // Replaced in one step, so that a reader never meets half a manifest.
  std::error_code ec;
  fs::rename(temp, path, ec);
  return !ec;
}

namespace {

// Returns false for an unknown key as well as for a missing value, so a key added to
// write_manifest must be added here too.
bool read_manifest_line(const std::string& key, std::istringstream& in, SliceManifest& m) {
  if (key == "input_sha256") return static_cast<bool>(in >> m.input_sha256);
  if (key == "input_name") return read_hex_text(in, m.input_name);
  if (key == "share")
    return static_cast<bool>(in >> m.share_kind >> m.part >> m.parts >> m.expected_passes);
  if (key == "modelled") return static_cast<bool>(in >> m.modelled);
  if (key == "status") return static_cast<bool>(in >> m.status);
  if (key == "passes") return static_cast<bool>(in >> m.passes_closed >> m.last_pass);
  if (key == "exit_status") return static_cast<bool>(in >> m.exit_status);
  if (key == "message") return read_hex_text(in, m.message);
  if (key == "end_nz") return static_cast<bool>(in >> m.end_nz);
  // One such line per parameter, kept in file order; a name without values is accepted.
  if (key == "parameter") {
    std::string name, v;
    if (!(in >> name)) return false;
    std::vector<std::string> values;
    while (in >> v) values.push_back(v);
    m.end_parameters.emplace_back(name, std::move(values));
    return true;
  }
  return false;
}

}  // namespace

// The error text begins with "has", leaving the caller to put the subject in front of it.
std::optional<SliceManifest> read_manifest(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "has no manifest (" + path + ")";
    return std::nullopt;
  }
  std::string line;
  if (!std::getline(in, line) || line != kManifestHeader) {
    error = "has no slice manifest (" + path + " is not one)";
    return std::nullopt;
  }
  SliceManifest m;
  bool ended = false;
  while (std::getline(in, line)) {
    if (line == "end") {
      ended = true;
      break;
    }
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (!read_manifest_line(key, fields, m)) {
      error = "has a damaged manifest (" + path + ": \"" + line.substr(0, 60) + "\")";
      return std::nullopt;
    }
  }
  // Without the closing "end" the file was cut off. Without a share line, part and parts are still
  // 0 and fail here; other missing lines just leave their defaults.
  if (!ended || m.parts < 1 || m.part < 1 || m.part > m.parts) {
    error = "has a damaged manifest (" + path + ")";
    return std::nullopt;
  }
  if (m.input_sha256 == "-") m.input_sha256.clear();
  return m;
}

}  // namespace virex
