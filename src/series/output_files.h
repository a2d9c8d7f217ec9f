// The output tree of a run: the numbered table of output files (report files, batch matrices and
// summaries under the report root, numeric files for a graphical viewer under the graph root),
// the composition of their paths from the roots and the per-series name parts, the per-series
// report streams opened before anything is written for a series, the two switches that decide
// which graph files a series produces, and the three header layouts of the graph files.
#pragma once

#include <string>
#include <string_view>

#include "capacity.h"

namespace virex {

// Numbers of the output files. Writers ask for a file by its number; the number fixes the path
// and the stream it is written on (output_file_stream).
namespace output_file {
inline constexpr int kFitMatrix = 1;             // output/VFIT.M
inline constexpr int kComponentTable = 2;        // output/TABLE-V.OUT
inline constexpr int kModelLines = 3;            // output/<title>.OUT
inline constexpr int kDeterministicMatrix = 4;   // output/VDETERM.M
inline constexpr int kArmaMatrix = 5;            // output/VARMAPAR.M
inline constexpr int kResiduals = 6;             // graph/SERIES/RESIDV.T
inline constexpr int kResidualAcf = 7;           // graph/ACF/AUTO.T2
inline constexpr int kSeriesList = 9;            // graph/SERIES/GRAPH.LST
inline constexpr int kNumberedReport = 10;       // output/<ReportFileName>
inline constexpr int kSharedReport = 11;         // output/<shared name>.OUT
inline constexpr int kSharedComparison = 12;     // output/<shared name>.CMP
inline constexpr int kNamedReport = 13;          // output/<SeriesShortName>.OUT
inline constexpr int kRunList = 14;              // output/LIST.OUT
inline constexpr int kSeriesForecasts = 15;      // graph/FORECAST/<title>.FTX
inline constexpr int kLastForecasts = 16;        // graph/FORECAST/PRED.T6
inline constexpr int kFinalResiduals = 18;       // graph/SERIES/FRESID.T
inline constexpr int kSquaredResidualAcf = 19;   // graph/ACF/AUTOS.T2
inline constexpr int kLinearised = 20;           // graph/SERIES/XLIN.T
inline constexpr int kTradingDayTotal = 24;      // graph/REGOUTSE/TRADSUM.T
inline constexpr int kEasterTotal = 25;          // graph/REGOUTSE/ETDSUM.T
inline constexpr int kOutlierTotal = 26;         // graph/REGOUTSE/OUTSUM.T
inline constexpr int kRegressionTotal = 27;      // graph/REGOUTSE/REGSUM.T
inline constexpr int kDeterministicTotal = 28;   // graph/REGOUTSE/TOTROSE.T
inline constexpr int kInterpolated = 29;         // graph/SERIES/XINT.T
inline constexpr int kOutlierCorrected = 30;     // graph/SERIES/XCOUT.T
inline constexpr int kCalendarCorrected = 31;    // graph/SERIES/XCETD.T
inline constexpr int kRegressionCorrected = 32;  // graph/SERIES/XCREG.T
inline constexpr int kOriginal = 33;             // graph/SERIES/XORIGV.T
inline constexpr int kSeriesOriginal = 34;       // graph/SERIES/<title>.SER
inline constexpr int kSeriesLinear = 35;         // graph/SERIES/<title>.LIN
inline constexpr int kDifferencedAcf = 36;       // graph/ACF/DAUTOV.T2
inline constexpr int kForecastList = 37;         // graph/FORECAST/GRAPH.LST
inline constexpr int kDifferencedPacf = 38;      // graph/ACF/DPAUTOV.T2
inline constexpr int kCalendarMatrix = 39;       // output/VCALEND.M
inline constexpr int kOutlierMatrix = 40;        // output/VOUTLIER.M
inline constexpr int kRegressionMatrix = 41;     // output/VREGVAR.M
inline constexpr int kSingleSummary = 42;        // output/summary.txt
inline constexpr int kParameterMatrix = 43;      // output/VPARAMS.M
inline constexpr int kModelSummary = 44;         // output/SUMODELS.OUT
inline constexpr int kLengthHistogram = 45;      // graph/HIST/SERLEN.H
inline constexpr int kParameterHistogram = 46;   // graph/HIST/PARLEN.H
inline constexpr int kOutlierHistogram = 47;     // graph/HIST/OUTLEN.H1
inline constexpr int kQHistogram = 48;           // graph/HIST/QVALUE.H
inline constexpr int kNormalityHistogram = 49;   // graph/HIST/ZNORM.H
inline constexpr int kSkewnessHistogram = 50;    // graph/HIST/SKEWN.H
inline constexpr int kKurtosisHistogram = 51;    // graph/HIST/KURTO.H
inline constexpr int kRunsHistogram = 52;        // graph/HIST/RUNDS.H
inline constexpr int kLinearityHistogram = 53;   // graph/HIST/LINRES.H
}  // namespace output_file

// Streams that are not the stream of one table entry.
inline constexpr int kReportUnit = 7;         // the series report (scratch when none is kept)
inline constexpr int kShortReportUnit = 3;    // the report file itself when OUT = 2
inline constexpr int kComparisonUnit = 44;    // shared comparison table (single_report = 1)
inline constexpr int kDuvakUnit = 10;         // the decomposition-program input file
inline constexpr int kSeriesListUnit = 17;    // entry 9 in batch runs
inline constexpr int kForecastListUnit = 27;  // entry 37 in batch runs

inline constexpr int kShortNameLen = 8;
inline constexpr int kReportFileNameLen = 20;

// The roots of the output tree and the per-series parts spliced into the file names. Owned by
// the run driver; the roots are set once per run, the name parts by make_series_file_names.
// All texts are blank-padded to their width.
struct OutputFileTable {
  std::string REPORT_ROOT = std::string("output") + std::string(kNameLen - 6, ' ');
  int report_root_len = 6;
  std::string GRAPH_ROOT = std::string("graph") + std::string(kNameLen - 5, ' ');
  int graph_root_len = 5;

  std::string title = std::string(kTitleLen, ' ');                          // T
  std::string SeriesShortName = std::string(kShortNameLen, ' ');            // S
  std::string ReportFileName = std::string(kReportFileNameLen, ' ');
  int name_length = 0;                                                      // of S
  std::string shared_report_name = std::string(kNameLen, ' ');              // R
  int shared_report_len = 0;
  bool shared_report_open = false;  // set when the shared report has been opened
};

// Sets both roots (blank-padded to 180 characters) and their trimmed lengths.
void set_output_roots(OutputFileTable& table, std::string_view report_root,
                      std::string_view graph_root);
// Sets the name of the report shared by all series of a single_report run.
void set_shared_report_name(OutputFileTable& table, std::string_view name);

// Composes the path of entry `number` into `path` (180 characters, blank-padded, longer results
// cut). Title-derived parts have '/' and '\' replaced by '_', so every path stays below its
// root. Nothing is opened or checked. A number that is not in the table leaves `path` unchanged
// and gives false.
bool build_output_name(const OutputFileTable& table, int number, std::string& path);

// Stream of entry `number`, 0 for a number that is not in the table.
int output_file_stream(int number);

// Changes the letters A to Z up to the last non-blank character to lower case.
void lower_case_path(std::string& path);

// The name of the file of entry `number` as it is written (the last part of its lower-cased
// path), as the list files of the per-series graph files name it. Empty for a number that is
// not in the table.
std::string written_file_name(const OutputFileTable& table, int number);

// Lower-cases `path`, creates its missing parent directories and opens it on `unit`. When the
// open fails the console gets one warning and the stream writes nowhere; the result is then
// the nonzero open status, otherwise 0.
int open_output_path(std::string path, int unit);

// Composes entry `number` and opens it (open_output_path) on its own stream, or on `unit` when
// given. A number that is not in the table opens nothing and gives fio::kNotOpen.
int open_output_file(const OutputFileTable& table, int number, int unit = 0);

// Opens the decomposition-program input file `name` (lower-cased) on stream 10; when the open
// fails the stream writes nowhere (open_output_path). Returns the open status.
int open_duvak_file(std::string_view name);

// What make_series_file_names needs to know of the pass.
struct SeriesFileOptions {
  int ITER = 0;
  int single_report = 0;
  int OUT = 0;                   // OUT in force for the pass
  int output_mode = 0;           // OUT as saved when the series was read; 3: no report kept
  int DUVAK = 0;
  std::string_view duvak_file = {};  // decomposition-program input file
  int series_number = 1;         // the driver's model counter
};

// Derives SeriesShortName, ReportFileName and the name length of the series and opens its
// streams: the graph list files 17 and 27 in batch runs, the decomposition file 10, and the
// report on stream 7 (a scratch stream when no report is kept; stream 3 carries the report file
// when OUT = 2) with stream 44 for a shared report. `title` (80 characters) is the series title;
// with ITER 1, 2 or 3 it is replaced by SeriesShortName. With ITER not 0, PG becomes 1.
// Returns true when the series continues a shared report that is already open (no banner).
bool make_series_file_names(OutputFileTable& table, const SeriesFileOptions& options,
                            std::string& title, int& PG);

// Graph switches. Files of the last series only (entries 6, 7, 16, 18 to 20, 24 to 33, 36, 38)
// are written when PG is 0; files named after the title (entries 15, 34, 35) and their lines in
// the list files 9 and 37 only in batch runs (ITER above 0 and not 4) with one report per series.
bool single_series_graphs_on(int PG);
bool per_series_graphs_on(int ITER, int single_report);

// Graph file headers, one item per line; `title` is written as 80 characters, `caption` as
// given. Each returns the status of its last write.
// Series layout: count, transformation flag, a real (G16.4), title, caption, seasonal period.
int write_series_graph_header(int unit, int count, int lam, double value, std::string_view title,
                              std::string_view caption, int period);
// Correlogram layout: count, observations used, a flag, title, caption, seasonal period.
int write_correlogram_graph_header(int unit, int count, int nobs, int flag,
                                   std::string_view title, std::string_view caption,
                                   int period);
// Residual layout: count, a second integer, a real written with `real_edit` (E18.9 unless a
// writer asks for another field), title, caption, seasonal period.
int write_residual_graph_header(int unit, int count, int second, double value,
                                std::string_view title, std::string_view caption, int period,
                                std::string_view real_edit = "E18.9");

}  // namespace virex
