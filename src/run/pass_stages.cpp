// Stages of a pass provided by the output subsystem, and the places in the loop where the
// calendar regressors, the modelling drivers and the batch outputs are called (the regression
// input is read in run/regression_input.cpp). A stage whose subsystem is not part of the
// program yet leaves the pass unchanged.
#include "run/pass_stages.h"

#include <algorithm>

#include "io/fio.h"
#include "model/calendar.h"
#include "model/regression_columns.h"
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

namespace {

// Rows of the calendar columns: the observations and the forecast horizon.
CalendarSpan calendar_span(const Pass& pass) {
  CalendarSpan span;
  span.start_year = pass.series.start_year;
  span.start_period = pass.series.start_period;
  span.MQ = pass.params.MQ;
  span.nrows = std::min(pass.series.NZ + std::max(pass.params.NPRED, 0), kRegRows);
  span.d_negative = pass.rules.d_negative;
  return span;
}

}  // namespace

int build_calendar_regressors(Pass& pass) {
  RunParameters& p = pass.params;
  RegressionSet& reg = pass.regression;
  // The mean column comes first; the missing-observation impulses follow it.
  reg.n_mean = p.IMEAN == 1 ? 1 : 0;
  reg.update_count();
  rebuild_mean_column(pass.arima, calendar_span(pass).nrows, reg);
  const int ncols = trading_day_column_count(p.ITRAD);
  const int holiday_variables = pass.reg_input.holiday_variables;
  if (p.ITRAD < 1 || ncols == 0 || (p.MQ != 12 && p.MQ != 4)) return holiday_variables;
  const int first = reg.n_mean + reg.n_user + 1;
  if (first + ncols - 1 > kMaxRegCols) return holiday_variables;  // the memory rule reports it
  const RegressionInput& in = pass.reg_input;
  const HolidayCounts holidays{in.holidays, kRegLd, in.holiday_columns};
  if (build_trading_day_columns(calendar_span(pass), p.ITRAD, holidays,
                                regression_block(reg, first)) == ColumnStatus::Ok) {
    reg.n_trading = ncols;
    reg.update_count();
  }
  return holiday_variables;
}

void build_easter_regressor(Pass& pass) {
  RegressionSet& reg = pass.regression;
  if (pass.params.MQ != 12 && pass.params.MQ != 4) return;
  const int first = reg.n_mean + reg.n_user + reg.n_trading + 1;
  if (first > kMaxRegCols) return;
  if (build_easter_column(calendar_span(pass), pass.params.IDUR, pass.rules.internal_out == 1,
                          regression_block(reg, first)) == ColumnStatus::Ok) {
    reg.n_easter = 1;
    reg.update_count();
  } else {
    // No Easter column could be built (a window of no days, a year outside the calendar):
    // the model has no Easter effect, as the parameter echo then shows.
    pass.params.IEAST = 0;
  }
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
