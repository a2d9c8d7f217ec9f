// Output tree: the table of output files, path composition, the per-series report streams and
// the graph file headers. A path is the trimmed root followed by the pieces of its entry; the
// title-derived pieces are made safe as file names so that no path leaves its root.
#include "series/output_files.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "fixed_text.h"
#include "io/fio.h"

namespace virex {
namespace {

enum class Root { Report, Graph };
// The per-series piece spliced between the fixed text before and after it.
enum class Piece { None, Title, ShortName, ReportFileName, SharedName };

struct Entry {
  int number;
  Root root;
  std::string_view before;
  Piece piece;
  std::string_view after;
  int stream;
};

constexpr Root R = Root::Report;
constexpr Root G = Root::Graph;

constexpr std::array kEntries = {
    Entry{1, R, "/VFIT.M", Piece::None, "", 21},
    Entry{2, R, "/TABLE-V.OUT", Piece::None, "", 23},
    Entry{3, R, "/", Piece::Title, ".OUT", 3},
    Entry{4, R, "/VDETERM.M", Piece::None, "", 13},
    Entry{5, R, "/VARMAPAR.M", Piece::None, "", 14},
    Entry{6, G, "/SERIES/RESIDV.T", Piece::None, "", 8},
    Entry{7, G, "/ACF/AUTO.T2", Piece::None, "", 8},
    Entry{9, G, "/SERIES/GRAPH.LST", Piece::None, "", 17},
    Entry{10, R, "/", Piece::ReportFileName, "", 7},
    Entry{11, R, "/", Piece::SharedName, ".OUT", 7},
    Entry{12, R, "/", Piece::SharedName, ".CMP", 44},
    Entry{13, R, "/", Piece::ShortName, ".OUT", 7},
    Entry{14, R, "/LIST.OUT", Piece::None, "", 22},
    Entry{15, G, "/FORECAST/", Piece::Title, ".FTX", 39},
    Entry{16, G, "/FORECAST/PRED.T6", Piece::None, "", 8},
    Entry{18, G, "/SERIES/FRESID.T", Piece::None, "", 9},
    Entry{19, G, "/ACF/AUTOS.T2", Piece::None, "", 8},
    Entry{20, G, "/SERIES/XLIN.T", Piece::None, "", 9},
    Entry{24, G, "/REGOUTSE/TRADSUM.T", Piece::None, "", 8},
    Entry{25, G, "/REGOUTSE/ETDSUM.T", Piece::None, "", 8},
    Entry{26, G, "/REGOUTSE/OUTSUM.T", Piece::None, "", 8},
    Entry{27, G, "/REGOUTSE/REGSUM.T", Piece::None, "", 8},
    Entry{28, G, "/REGOUTSE/TOTROSE.T", Piece::None, "", 8},
    Entry{29, G, "/SERIES/XINT.T", Piece::None, "", 8},
    Entry{30, G, "/SERIES/XCOUT.T", Piece::None, "", 8},
    Entry{31, G, "/SERIES/XCETD.T", Piece::None, "", 8},
    Entry{32, G, "/SERIES/XCREG.T", Piece::None, "", 8},
    Entry{33, G, "/SERIES/XORIGV.T", Piece::None, "", 9},
    Entry{34, G, "/SERIES/", Piece::Title, ".SER", 9},
    Entry{35, G, "/SERIES/", Piece::Title, ".LIN", 9},
    Entry{36, G, "/ACF/DAUTOV.T2", Piece::None, "", 8},
    Entry{37, G, "/FORECAST/GRAPH.LST", Piece::None, "", 27},
    Entry{38, G, "/ACF/DPAUTOV.T2", Piece::None, "", 8},
    Entry{39, R, "/VCALEND.M", Piece::None, "", 62},
    Entry{40, R, "/VOUTLIER.M", Piece::None, "", 63},
    Entry{41, R, "/VREGVAR.M", Piece::None, "", 64},
    Entry{42, R, "/summary.txt", Piece::None, "", 21},
    Entry{43, R, "/VPARAMS.M", Piece::None, "", 65},
    Entry{44, R, "/SUMODELS.OUT", Piece::None, "", 66},
    Entry{45, G, "/HIST/SERLEN.H", Piece::None, "", 8},
    Entry{46, G, "/HIST/PARLEN.H", Piece::None, "", 8},
    Entry{47, G, "/HIST/OUTLEN.H1", Piece::None, "", 8},
    Entry{48, G, "/HIST/QVALUE.H", Piece::None, "", 8},
    Entry{49, G, "/HIST/ZNORM.H", Piece::None, "", 8},
    Entry{50, G, "/HIST/SKEWN.H", Piece::None, "", 8},
    Entry{51, G, "/HIST/KURTO.H", Piece::None, "", 8},
    Entry{52, G, "/HIST/RUNDS.H", Piece::None, "", 8},
    Entry{53, G, "/HIST/LINRES.H", Piece::None, "", 8},
};

const Entry* find_entry(int number) {
  const auto it = std::find_if(kEntries.begin(), kEntries.end(),
                               [number](const Entry& e) { return e.number == number; });
  return it == kEntries.end() ? nullptr : &*it;
}

// A title-derived piece of a path: path separators would move the file out of its directory.
std::string without_separators(std::string_view piece) {
  std::string out(piece);
  std::replace(out.begin(), out.end(), '/', '_');
  std::replace(out.begin(), out.end(), '\\', '_');
  return out;
}

// Characters of a report name that are unsafe in file names on some systems.
bool is_unsafe_name_char(char c) {
  return std::string_view("\"/[]<>+;,*?:=").find(c) != std::string_view::npos;
}

std::string_view trimmed(std::string_view text) { return text.substr(0, last_nonblank(text)); }

}  // namespace

void set_output_roots(OutputFileTable& table, std::string_view report_root,
                      std::string_view graph_root) {
  table.REPORT_ROOT = fixed_width(report_root, kNameLen);
  table.report_root_len = last_nonblank(table.REPORT_ROOT);
  table.GRAPH_ROOT = fixed_width(graph_root, kNameLen);
  table.graph_root_len = last_nonblank(table.GRAPH_ROOT);
}

void set_shared_report_name(OutputFileTable& table, std::string_view name) {
  table.shared_report_name = fixed_width(name, kNameLen);
  table.shared_report_len = last_nonblank(table.shared_report_name);
}

bool build_output_name(const OutputFileTable& table, int number, std::string& path) {
  const Entry* entry = find_entry(number);
  if (entry == nullptr) return false;
  std::string out = entry->root == Root::Report
                        ? table.REPORT_ROOT.substr(0, table.report_root_len)
                        : table.GRAPH_ROOT.substr(0, table.graph_root_len);
  out += entry->before;
  switch (entry->piece) {
    case Piece::None:
      break;
    case Piece::Title:
      out += without_separators(trimmed(table.title));
      break;
    case Piece::ShortName:
      out += without_separators(trimmed(table.SeriesShortName));
      break;
    case Piece::ReportFileName:
      // All 20 characters: the trailing blanks are not part of the name when it is opened.
      out += without_separators(table.ReportFileName);
      break;
    case Piece::SharedName:
      out += without_separators(table.shared_report_name.substr(0, table.shared_report_len));
      break;
  }
  out += entry->after;
  path = fixed_width(out, kNameLen);
  return true;
}

int output_file_stream(int number) {
  const Entry* entry = find_entry(number);
  return entry == nullptr ? 0 : entry->stream;
}

void lower_case_path(std::string& path) {
  const int end = last_nonblank(path);
  for (int i = 0; i < end; ++i) {
    if (path[i] >= 'A' && path[i] <= 'Z') path[i] = static_cast<char>(path[i] - 'A' + 'a');
  }
}

std::string written_file_name(const OutputFileTable& table, int number) {
  std::string path(kNameLen, ' ');
  if (!build_output_name(table, number, path)) return {};
  lower_case_path(path);
  const std::string_view name = trimmed(path);
  return std::string(name.substr(name.find_last_of('/') + 1));
}

int open_output_path(std::string path, int unit) {
  lower_case_path(path);
  const std::filesystem::path file(std::string(trimmed(path)));
  if (file.has_parent_path()) {
    // A new user's first run starts in an empty directory: the tree is made on demand. A
    // failure shows up as a failed open below.
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
  }
  return fio::open_or_null(unit, path);
}

int open_output_file(const OutputFileTable& table, int number, int unit) {
  std::string path(kNameLen, ' ');
  if (!build_output_name(table, number, path)) return fio::kNotOpen;
  return open_output_path(path, unit != 0 ? unit : output_file_stream(number));
}

int open_duvak_file(std::string_view name) {
  // The file lies where the command line names it, outside the output tree: it is lower-cased
  // like every other path, but no directory is made for it.
  std::string path(name);
  lower_case_path(path);
  return fio::open_or_null(kDuvakUnit, path);
}

bool make_series_file_names(OutputFileTable& table, const SeriesFileOptions& options,
                            std::string& title, int& PG) {
  // Batch runs write no graph files of their own series; the list files of the per-series
  // graph files stay open across the series.
  if (options.ITER != 0) {
    PG = 1;
    if (options.single_report == 0) {
      if (!fio::is_open(kSeriesListUnit))
        open_output_file(table, output_file::kSeriesList, kSeriesListUnit);
      if (!fio::is_open(kForecastListUnit))
        open_output_file(table, output_file::kForecastList, kForecastListUnit);
    }
  }
  // The decomposition file: a batch run keeps it open, so that the blocks of its series
  // follow each other; a single-series run closes it after its block.
  if (options.DUVAK > 0 && !fio::is_open(kDuvakUnit)) open_duvak_file(options.duvak_file);

  // Short name: "MODEL" and the series number, or the first word of the title.
  // The first word of the title names the files; a name ends at a control byte, and a title
  // that yields no name is named as a blank title is.
  std::string word;
  std::string report_name;
  const auto first_char = title.find_first_not_of(' ');
  const bool no_name = first_char == std::string::npos ||
                       static_cast<unsigned char>(title[first_char]) < 32 ||
                       title[first_char] == 127;
  if (options.ITER == 1 || no_name) {
    std::string number(12, ' ');
    fio::format_into(number, "(I12)", options.series_number);
    const auto first = number.find_first_of("123456789");
    std::string digits;
    if (first != std::string::npos) digits = number.substr(first, number.find(' ', first) - first);
    word = "MODEL" + digits;
    report_name = word;
  } else {
    const auto f = first_char;
    std::size_t b = f;
    while (b < title.size() && title[b] != ' ' && static_cast<unsigned char>(title[b]) >= 32 &&
           title[b] != 127)
      ++b;
    word = title.substr(f, std::min<std::size_t>(b - f, kShortNameLen));
    report_name = word;
    for (char& c : report_name) {
      if (is_unsafe_name_char(c)) c = '_';
    }
  }
  if (options.ITER >= 1 && options.ITER <= 3) title = fixed_width(word, kTitleLen);
  table.SeriesShortName = fixed_width(report_name, kShortNameLen);
  table.ReportFileName = fixed_width(report_name + ".OUT", kReportFileNameLen);
  table.name_length = std::min(static_cast<int>(report_name.size()), kShortNameLen);
  table.title = fixed_width(title, kTitleLen);

  // The report: one file per series, or one shared by all series; OUT = 2 puts the report file
  // on stream 3 and discards the full report of stream 7; output mode 3 keeps no report.
  const bool short_report = options.OUT == 2;
  if (options.single_report == 0) {
    if (options.output_mode == 3) {
      fio::open_scratch(kReportUnit);
    } else {
      const int entry =
          options.ITER == 1 ? output_file::kNumberedReport : output_file::kNamedReport;
      if (short_report) {
        open_output_file(table, entry, kShortReportUnit);
        fio::open_scratch(kReportUnit);
      } else {
        open_output_file(table, entry, kReportUnit);
      }
    }
    return false;
  }
  if (table.shared_report_open) return true;
  if (options.output_mode == 3) {
    fio::open_scratch(kReportUnit);
    fio::open_scratch(kComparisonUnit);
  } else {
    if (short_report) {
      open_output_file(table, output_file::kSharedReport, kShortReportUnit);
      fio::open_scratch(kReportUnit);
    } else {
      open_output_file(table, output_file::kSharedReport, kReportUnit);
    }
    open_output_file(table, output_file::kSharedComparison, kComparisonUnit);
  }
  table.shared_report_open = true;
  return false;
}

bool single_series_graphs_on(int PG) { return PG == 0; }

bool per_series_graphs_on(int ITER, int single_report) {
  return ITER > 0 && ITER != 4 && single_report == 0;
}

int write_series_graph_header(int unit, int count, int lam, double value, std::string_view title,
                              std::string_view caption, int period) {
  fio::write(unit, "(I4,/,I2,/,G16.4,/,A,/,A)", count, lam, value,
             fixed_width(title, kTitleLen), caption);
  return fio::write(unit, "(I3)", period);
}

int write_correlogram_graph_header(int unit, int count, int nobs, int flag,
                                   std::string_view title, std::string_view caption,
                                   int period) {
  return fio::write(unit, "(I4,/,I3,/,I3,/,A,/,A,/,I3)", count, nobs, flag,
                    fixed_width(title, kTitleLen), caption, period);
}

int write_residual_graph_header(int unit, int count, int second, double value,
                                std::string_view title, std::string_view caption, int period,
                                std::string_view real_edit) {
  const std::string header = "(I4,/,I4,/," + std::string(real_edit) + ",/,A)";
  fio::write(unit, header, count, second, value, fixed_width(title, kTitleLen));
  fio::write(unit, "(A)", caption);
  return fio::write(unit, "(I3)", period);
}

}  // namespace virex
