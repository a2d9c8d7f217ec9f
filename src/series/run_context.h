// The state of a run that persists from series to series: the output tree and its file table,
// the counters and switches of the series loop, the series list of the batch outputs, the work
// areas of the modelling drivers and the records of the run summary, and the run status. The
// series loop (run/series_driver.h) owns it and hands it to the drivers and the writers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "series/output_files.h"
#include "series/run_parameters.h"

namespace virex {

// Marks of the series list (single-precision literals widened to double).
inline constexpr double LIST_SKIPPED = static_cast<double>(-88888.88f);
inline constexpr double LIST_FAILED = static_cast<double>(-99999.99f);

struct SeriesListEntry {
  std::string title;       // 80 characters, before the '.' replacement
  double result = 0.0;      // the test value of the PROBEX mode, or a mark
  int end_date_code = 0;   // period * 10000 + year of the last observation
  // The tested release: observed value and its one-step forecast (original scale), and the
  // standard error of the forecast (model scale).
  double observed = 0.0, forecast = 0.0, standard_error = 0.0;
};

// The numbered streams owned by the driver.
namespace stream {
inline constexpr int kInput = 5;
inline constexpr int kConsole = 6;
inline constexpr int kReport = 7;
inline constexpr int kListFile = 3;
inline constexpr int kSummary = 21;
inline constexpr int kQualityList = 22;
inline constexpr int kComponentExport = 23;
inline constexpr int kModelSummary = 66;
inline constexpr int kShared = 44;
}  // namespace stream

struct ModellingWork;
struct RunSummary;
struct SeriesListTally;

enum class RunStatus { Normal = 0, InputError = 1, TooLittleData = 100 };

// State of a run that persists across series (never reset between passes).
struct RunContext {
  double start_time = 0.0;
  std::string output_dir, graph_dir;            // "output", "graph" in 180 characters
  int output_dir_len = 0, graph_dir_len = 0;
  std::string output_dir_copy, graph_dir_copy;
  std::string output_root, output_root_copy;    // caller's output root
  std::string duvak_name, duvak_name_copy;      // DUVAK file name
  std::string input_name;
  OutputFileTable files;                        // roots and per-series name parts
  int single_report = 0, single_report_copy = 0;
  int console_quiet = 0;
  int component_export = 0;
  int series_counter = 0;
  int model_counter = 1;
  int series_read = 0;
  bool namelist_saved = false;
  bool modelsumm_opened = false;
  bool probex_opened = false;
  bool matrices_opened = false;
  bool first_series_done = false;
  bool parameter_matrix_header = false;  // VPARAMS.M has its column header
  bool shared_report_open = false;
  bool failure = false;
  bool pass_counted = false;       // the series counter has counted the pass in progress
  bool skipped = false;
  bool fatal_input_error = false;  // the run ended on an input error
  // The first input error of a series that failed alone in a batch (ITER = 1 or 3): the run
  // goes on, and ends with this status and message.
  int batch_input_status = 0;
  std::string batch_input_message;
  // The series list: the entries not yet folded into the tally (the series in progress), the
  // number of entries folded before them, and what the tally keeps of those (its counts and
  // the entries the quality list names).
  std::vector<SeriesListEntry> series_list;
  int series_list_folded = 0;
  std::shared_ptr<SeriesListTally> list_tally;
  std::shared_ptr<ModellingWork> modelling;    // work areas of the modelling drivers
  std::shared_ptr<RunSummary> summary;         // the records of the run summary tables
  int status = 0;
  std::string message = std::string(kNameLen, ' ');

  bool keeps_series_list(const RunParameters& p) const {
    return p.PROBEX == 1 || (p.ITER == 2 && p.MODELSUMM == 1);
  }
  // Entry `index` (1-based) of the series list, made (with the entries before it) when it is
  // missing; null for an entry already folded into the tally.
  SeriesListEntry* list_entry(int index) {
    const int k = index - series_list_folded;
    if (k < 1) return nullptr;
    if (static_cast<int>(series_list.size()) < k) series_list.resize(static_cast<std::size_t>(k));
    return &series_list[static_cast<std::size_t>(k - 1)];
  }
  // Entries of the run, folded or not.
  int series_list_size() const { return series_list_folded + static_cast<int>(series_list.size()); }
};

}  // namespace virex
