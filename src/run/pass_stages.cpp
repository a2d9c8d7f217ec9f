// Stages of a pass provided by the output subsystem, and the places in the loop where the
// regression input, the calendar regressors, the modelling drivers and the batch outputs are
// called. A stage whose subsystem is not part of the program yet leaves the pass unchanged.
#include "run/pass_stages.h"

#include "io/fio.h"

namespace virex {

std::string output_entry_path(const RunContext& ctx, const Pass& /*pass*/, int entry) {
  std::string path(kNameLen, ' ');
  build_output_name(ctx.files, entry, path);
  return path;
}

bool open_series_outputs(RunContext& ctx, Pass& pass) {
  SeriesFileOptions options;
  options.ITER = pass.params.ITER;
  options.single_report = ctx.single_report;
  options.OUT = pass.params.OUT;
  options.output_mode = pass.rules.output_mode;
  options.DUVAK = pass.params.DUVAK;
  options.duvak_file = ctx.duvak_name;
  options.series_number = ctx.model_counter;
  return make_series_file_names(ctx.files, options, pass.series.title, pass.params.PG);
}

// Stages of later subsystems: the batch files and summaries, the regression input, the
// calendar regressors, the modelling drivers and the DUVAK block.
void echo_changed_parameters(const RunParameters&, int) {}
bool open_batch_matrices(RunContext&, Pass&) { return true; }
void echo_parameters_to_matrices(RunContext&, Pass&) {}
void write_failed_series_rows(RunContext&, Pass&) {}
void write_list_file_lines(RunContext&, Pass&) {}
RuleOutcome read_regression_input(RunContext&, Pass&, int&, std::string&) {
  return RuleOutcome::Continue;
}
int build_calendar_regressors(Pass&) { return 0; }
void build_easter_regressor(Pass&) {}
int dispatch_modelling(RunContext&, Pass&, int) { return 0; }
void write_duvak_block(RunContext&, Pass&) {}
void write_component_table(RunContext&, Pass&) {}
void accumulate_run_summary(RunContext&, Pass&) {}
void write_quality_list(RunContext&, Pass&) {}
void write_summary_tables(RunContext&, Pass&) {}

}  // namespace virex
