// Stages of a pass provided by the output subsystem, and the places in the loop where the
// modelling drivers and the batch outputs are called, with the drivers' results handed to the
// writers (the regression input is read in run/regression_input.cpp, the calendar columns are
// built in modelling/regression_effects.cpp).
#include "run/pass_stages.h"

#include <algorithm>

#include "io/fio.h"
#include "modelling/main_driver.h"
#include "modelling/skipping_driver.h"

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

void begin_series_record(RunContext& ctx) {
  if (!ctx.modelling) ctx.modelling = std::make_shared<ModellingWork>();
  ctx.modelling->record = DriverRecord{};
  ctx.modelling->forecast.qc_stored = 0;
  // A model without ARMA parameters is never estimated: its row must not show the BIC of the
  // series before.
  ctx.modelling->fit.BIC = 0.0;
}

int dispatch_modelling(RunContext& ctx, Pass& pass, int pending_missing) {
  if (!ctx.modelling) ctx.modelling = std::make_shared<ModellingWork>();
  // The statistics and forecasts of an earlier series never stand for this one.
  ctx.modelling->residual_stats = ResidualStats{};
  ctx.modelling->forecast.NPRED = 0;
  // Missing observations left to the skipping approach: the square-root filter on the
  // undifferenced series passes over them.
  if (pending_missing > 0) return model_with_skipped_missing(ctx, pass, *ctx.modelling);
  return model_automatically(ctx, pass, *ctx.modelling);
}

void write_duvak_block(RunContext& ctx, Pass& pass) {
  write_duvak_block(ctx, pass, ctx.modelling.get());
}

void write_batch_rows(RunContext& ctx, Pass& pass) {
  write_batch_rows(ctx, pass, ctx.modelling.get());
}

void write_list_file_lines(RunContext& ctx, Pass& pass) {
  write_list_file_lines(ctx, pass, ctx.modelling.get());
}

void record_release_test(RunContext& ctx, const Pass& pass) {
  record_release_test(ctx, pass, ctx.modelling.get());
}

void write_component_table(RunContext& ctx, Pass& pass) {
  write_component_table(pass, ctx.modelling.get());
}

void accumulate_run_summary(RunContext& ctx, Pass& pass) {
  accumulate_run_summary(ctx, pass, ctx.modelling.get());
}

}  // namespace virex
