// The HTML pages of `virex --html DIR`: DIR/index.html (one row per series, with a small chart
// of each), DIR/<name>.html for every series (its charts, model, estimates and diagnostics) and
// DIR/assets/ (the charting library and the pages' own script and style, copied once). The pages
// are written from the JSON text of each series' results record alone, as the records arrive;
// the charts are drawn in the browser by Vega-Lite from the record embedded in the page, and
// nothing is fetched from the network when a page is opened.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace virex {

// One file of the charting library: where it lies below the library directory found at run
// time (a node_modules tree or an assets directory of its own) and its name in DIR/assets/.
struct ChartLibraryFile {
  const char* node_modules_path;  // e.g. "vega/build/vega.min.js"
  const char* asset_name;         // e.g. "vega.min.js"
};

// The files of the charting library that a page loads, in the order it loads them, and their
// licences.
const std::vector<ChartLibraryFile>& chart_library_files();

// The directory that holds the charting library: the first of `candidates` in which every file
// of chart_library_files() exists, under its node_modules path or under its asset name. Empty
// when none holds them all.
std::string find_chart_library(const std::vector<std::string>& candidates);

// The default candidates: "assets" beside the executable, then the node_modules tree of the
// source tree that built it.
std::vector<std::string> default_chart_library_candidates();

// A file name for the page of series `name` that stays inside DIR: lower-case letters, digits,
// '-' and '_' only (anything else becomes '_'), at most 64 characters, "series" when nothing is
// left, and never "index". `taken` holds the names given so far; a name already taken gets
// "-2", "-3", ... The name is added to `taken`. Returned without ".html".
std::string page_file_name(const std::string& name, std::set<std::string>& taken);

// `text` with &, <, >, " and ' written as HTML character references.
std::string html_escaped(const std::string& text);

// JSON text made safe inside a <script> element: '<', '>' and '&' (which JSON holds only
// inside strings) become \u003c, \u003e and \u0026, so that no "</script>" or "<!--" closes
// or changes the element.
std::string script_safe_json(const std::string& json);

// The writer. open() creates DIR when it is missing (its parent must exist), copies the assets
// and starts index.html; add() writes the page of one series and its row of the index; finish()
// completes index.html. open() and finish() return false with the reason in error(); add()
// returns false for a record that cannot be read (the reason in error()) and goes on with the
// next one. Without the charting library the pages are still written (their tables and texts
// work, the charts say what is missing) and warning() says where it was looked for.
class HtmlPages {
 public:
  HtmlPages(std::string dir, std::string input_name,
            std::vector<std::string> library_candidates = default_chart_library_candidates());
  HtmlPages(const HtmlPages&) = delete;
  HtmlPages& operator=(const HtmlPages&) = delete;
  ~HtmlPages();

  bool open();
  bool add(const std::string& record_json);
  bool finish();

  const std::string& error() const { return error_; }
  const std::string& warning() const { return warning_; }
  int pages_written() const { return pages_written_; }

 private:
  struct Counts {
    int series = 0, modelled = 0, skipped = 0, failed = 0, with_outliers = 0, with_calendar = 0;
  };
  bool copy_assets();
  bool write_file(const std::string& path, std::initializer_list<std::string_view> parts);
  std::string dir_, input_name_;
  std::vector<std::string> library_candidates_;
  std::FILE* index_ = nullptr;
  std::string index_temp_;
  std::set<std::string> taken_names_;
  Counts counts_;
  int pages_written_ = 0;
  bool write_failed_ = false;
  std::string error_, warning_;
};

}  // namespace virex
