// The stages of a pass that other subsystems provide, called by the series driver at their
// place in the loop: regression input, calendar regressors (modelling/regression_effects.h),
// the modelling dispatcher, the DUVAK block and the batch outputs. Each stage reads and changes only the pass and the run
// context it is given.
#pragma once

#include <string>

#include "report/batch_matrices.h"
#include "report/duvak_file.h"
#include "report/quality_list.h"
#include "modelling/regression_effects.h"
#include "report/run_summary.h"
#include "run/consistency_rules.h"
#include "run/series_driver.h"

namespace virex {

// Path of output file `entry` of the file table for the current series.
std::string output_entry_path(const RunContext& ctx, const Pass& pass, int entry);

// Opens the report and the per-series streams; true when the report continues an open one.
bool open_series_outputs(RunContext& ctx, Pass& pass);


// The REG groups of the series and their data: the user columns (after the mean), the holiday
// counts, the fixed outliers and the DUVAK component codes. An input error of a group abandons
// the series (status 1, `message`, and pass.reg_input.problem naming the group), with the
// reader passed over the rest of the series' REG text; inconsistent group keys end the run.
RuleOutcome read_regression_input(RunContext& ctx, Pass& pass, int& status,
                                  std::string& message);
// The columns of the fixed outliers after the calendar columns (AO, LS, TC with the decay 0.7,
// IO from the starting values of the model); IREG grows by their number. The series is skipped
// with the memory notice when they do not fit in the regression columns.
RuleOutcome place_fixed_outliers(Pass& pass);

// Sends the series to the skipping-approach driver when `pending_missing` > 0, otherwise to
// the main modelling driver. 0 success (DUVAK block wanted), > 0 failure, < 0 success without
// the DUVAK block.
int dispatch_modelling(RunContext& ctx, Pass& pass, int pending_missing);

// Clears what the batch writers read of the last series (the driver's record, the tested
// release) before the next one is modelled.
void begin_series_record(RunContext& ctx);

// The writers of a modelled series, each handed the results of the modelling drivers
// (report/duvak_file, batch_matrices, quality_list, run_summary): nothing is written for a run
// in which no series reached the modelling.
void write_duvak_block(RunContext& ctx, Pass& pass);
void write_batch_rows(RunContext& ctx, Pass& pass);
void write_list_file_lines(RunContext& ctx, Pass& pass);
void record_release_test(RunContext& ctx, const Pass& pass);
void write_component_table(RunContext& ctx, Pass& pass);
void accumulate_run_summary(RunContext& ctx, Pass& pass);

}  // namespace virex
