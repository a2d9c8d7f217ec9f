// The run driver: opens the input file, loops over series and models according to ITER, and
// hands each prepared series to the modelling dispatcher. It owns every per-run resource: the
// numbered streams, the series list, the saved parameter namelist and the run status.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "run/regression_input.h"
#include "run/run_parameters.h"
#include "run/series_input.h"
#include "series/pass.h"
#include "series/run_context.h"
#include "series/series_result.h"

namespace virex {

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
  std::optional<Step> check_value_magnitudes();
  Step run_modelling();
  Step abandon_series();
  Step skip_series();
  Step close_pass();
  void end_run(bool elapsed_line);
  void report_output_failures();
  void set_status(int code, std::string_view text);
  void fail_series_input(std::string_view message, std::string_view detail);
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


// Command line: "virex [-i INPUT -k DUVAKFILE]". Fills the input and DUVAK file names.
void parse_command_line(int argc, const char* const* argv, std::string& input_name,
                        std::string& duvak_name);

}  // namespace virex
