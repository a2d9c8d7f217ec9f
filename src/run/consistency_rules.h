// The consistency rules applied to the working parameters of a pass: decoding of the special
// values, the RSA presets, what the DUVAK file needs, and the reconciliation of missing
// observations, differencing, initial values and outlier detection. Each rule may change a
// value silently, change it with a notice in the report, or end the series or the run.
#pragma once

#include "run/run_parameters.h"
#include "series/pass.h"

namespace virex {

enum class RuleOutcome {
  Continue,       // the pass goes on
  AbandonSeries,  // input error inside the series: status and message set
  SkipSeries,     // the series is skipped
  EndRun,         // inconsistent parameters the rules cannot repair: the run ends, status 1
};

// A regression design larger than the 31 columns the work arrays hold: the three-line notice
// on the series report, and the series is skipped (the notice stands for the skip message).
RuleOutcome skip_for_memory_constraints(Pass& pass);

// Before the output files of the series are opened: the special values of D, INTD2, INIC and
// OUT are decoded, VA gets DVA, and the RSA presets are set for the frequency.
void resolve_sentinel_values(Pass& pass);

// The output mode (mode 3 sets `single_report` and its kept copy to 1), the concentrated
// regression for missing values and outliers, forecasts of held-back observations, the number
// of residual autocorrelations, and what the DUVAK file needs of INIC and AIO.
void apply_output_mode(Pass& pass, int& single_report, int& single_report_copy);

// The notices of the first group written before the parameter echo (internal OUT = 1).
void write_first_group_notices(const Pass& pass, int unit);

// After the data checks and the " SERIES TITLE=" line: the model settings are repaired (DUVAK
// forecasts, RSA corrections, calendar requests, estimation flags, the series length and the
// starting values), the missing observations located and their treatment chosen, fixed and
// identified orders checked, and missing observations turned into outlier regressors where
// they are handled so. `message` receives the text of an abandoned series, or, when the rules
// end the run, the report line that names the rule.
RuleOutcome check_model_and_missing(Pass& pass, int& status, std::string& message);

// After the regression input and the calendar regressors: a trading-day model must leave room
// in the regression columns; the series is skipped with the memory notice otherwise.
RuleOutcome check_regression_capacity(Pass& pass, int holiday_variables);
// The header of the Easter dates, written just before the Easter column is built.
void write_easter_dates_header(const Pass& pass);
// The impulse columns of the missing observations turned into regressors, as the last block
// of the regression columns.
void place_missing_impulses(Pass& pass);
// The last settings of the pass: the number of concentrated columns, the lags of the Q
// statistic, the notices and the parameter echo, the counts of initial and missing
// observations, logs or levels, and the held-back observations.
void settle_pass_parameters(Pass& pass);

}  // namespace virex
