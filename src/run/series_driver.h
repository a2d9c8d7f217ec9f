// The run driver: opens the input file, loops over series and models according to ITER, and
// hands each prepared series to the modelling dispatcher. It owns every per-run resource: the
// numbered streams, the series list, the saved parameter namelist and the run status.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/output_files.h"
#include "run/pass.h"
#include "series/series_result.h"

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

class SeriesDriver {
 public:
  // Normal entry: runs every series of `input_name`. Returns the status and the message.
  void start_run(int console_quiet, int single_report, std::string_view duvak_name,
                 int component_export, std::string_view input_name,
                 std::string_view output_root, int& status, std::string& message);

  // Second entry: continues an interrupted run at the end of the current series. The caller
  // has set the failure flag (mark_current_failed) before.
  void resume_run(int& status, std::string& message);

  // Marks the series in progress as failed, as a caller trapping a fatal error must do.
  void mark_current_failed();

  // Receives the record of every pass (modelled, skipped or failed) when the pass ends, in
  // input order. Without a sink no record is filled.
  void set_result_sink(std::function<void(const SeriesResult&)> sink) {
    result_sink_ = std::move(sink);
  }

  // Hooks of a run whose passes are shared between processes (--jobs, --slice) or followed by
  // a progress line. `pass_started` is called when pass `pass` (1-based) is taken up and tells
  // whether this process models it: a pass it does not model is still read and checked, with
  // its report written nowhere, so that every counter, file name and run-level state of the
  // later passes stays that of the whole run, but it is not modelled and adds nothing to the
  // batch files or the results. `pass_closed` follows the bookkeeping of every pass;
  // `run_ending` comes before the end-of-run files, with the number of the last pass taken up.
  struct PassHooks {
    std::function<bool(int pass)> pass_started;
    std::function<void(int pass)> pass_closed;
    std::function<void(int pass)> run_ending;
  };
  void set_pass_hooks(PassHooks hooks) { hooks_ = std::move(hooks); }

  // The roots of the output tree in place of "output" and "graph" (a worker's private tree).
  void set_tree_roots(std::string report_root, std::string graph_root) {
    report_root_ = std::move(report_root);
    graph_root_ = std::move(graph_root);
  }
  // The file the input is read from, when it is not the input name given to start_run (which
  // the report headers keep).
  void set_input_source(std::string path) { input_source_ = std::move(path); }

  const RunContext& context() const { return ctx_; }
  const Pass& pass() const { return pass_; }

 private:
  // The stages of the series loop.
  enum class Step {
    ReadNextSeries,   // header, title and observations of the next series
    ModelSeries,      // parameters, checks and modelling of one pass
    AbandonSeries,    // input error inside the series (status set)
    SkipSeries,       // the series is skipped (status set)
    ClosePass,        // bookkeeping of the pass, continuation by ITER
    EndRun,           // end of the run with the elapsed-time line
    EndRunAtEndMark,  // end of the run at a "***" title, without it
    Done
  };

  Step run_loop(Step step);
  Step read_next_series();
  Step model_series();
  std::optional<Step> read_pass_parameters();
  std::optional<Step> open_run_files(bool first_pass);
  std::optional<Step> check_parameter_ranges();
  void open_series_report(bool first_pass);
  std::optional<Step> check_series_data();
  std::optional<Step> apply_pass_rules();
  Step run_modelling();
  Step abandon_series();
  Step skip_series();
  Step close_pass();
  void end_run(bool elapsed_line);
  void set_status(int code, std::string_view text);
  void fail_series_input(std::string_view message, std::string_view detail);
  void pass_over_series_text();
  void close_report_between_passes();
  void consume_rejected_series();
  void store_list_entry(double result);
  void start_result();
  void end_result(ResultStatus status, std::string_view message);
  void emit_result();

  void begin_pass_if_new();
  void restore_saved_namelist(RunParameters& p, int nz, int& status);

  RunContext ctx_;
  Pass pass_;
  PassHooks hooks_;
  std::string report_root_, graph_root_, input_source_;
  std::optional<RunParameters> restored_namelist_;  // the saved namelist as first read back
  bool pass_in_progress_ = false;
  bool models_pass_ = true;    // this process models the pass in progress
  bool pass_not_modelled_ = false;  // the pass reached the dispatcher and was left to another
  std::function<void(const SeriesResult&)> result_sink_;
  SeriesResult result_;
  bool result_open_ = false;  // a record was started and not yet handed to the sink
};

// The files written at the end of a run: the quality-control list of the PROBEX mode and the
// tables and histograms of the model-summary mode, from the run's series list and summary and
// the parameters of its last pass. Streams 22 and 66 are those the run opened for them.
void write_run_end_files(RunContext& ctx, Pass& pass);

// Clock time of the day in seconds, with milliseconds.
double seconds_of_day();

// Lower-cases A-Z of `path` up to its last non-blank and opens it on `unit`. With check 1 the
// file must exist (2 when it does not). 1 when the open fails, 0 otherwise.
int open_named_file(std::string_view path, int unit, int check);

// The long options of this version, taken out of the command line before its own rules apply:
// --results DIR (or --results=DIR), --jobs N, --slice K/N, --slice-dir DIR, --merge DIR...
// (the directories up to the next argument that begins with '-'), --progress. `error` is set
// when an option lacks its value.
struct LongOptions {
  std::string results_dir;
  int jobs = -1;                          // -1: not given
  std::string slice;                      // "K/N"
  std::string slice_dir;
  std::vector<std::string> merge_dirs;
  bool merge = false;
  bool progress = false;
  std::string error;
};
std::vector<const char*> take_long_options(int argc, const char* const* argv, LongOptions& options);

// Command line: "virex [-i INPUT -k DUVAKFILE]". Fills the input and DUVAK file names.
void parse_command_line(int argc, const char* const* argv, std::string& input_name,
                        std::string& duvak_name);

}  // namespace virex
