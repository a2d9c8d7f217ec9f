// The consistency rules applied to the working parameters of a pass: decoding of the special
// values, the RSA presets, what the DUVAK file needs, and the reconciliation of missing
// observations, differencing, initial values and outlier detection. Each rule may change a
// value silently, change it with a notice in the report, or end the series or the run.
#pragma once

#include "run/pass.h"

namespace virex {

enum class RuleOutcome {
  Continue,       // the pass goes on
  AbandonSeries,  // input error inside the series: status and message set (step I)
  SkipSeries,     // the series is skipped (step S)
  EndRun,         // inconsistent parameters the rules cannot repair: the run ends, status 1
};

// Rules 1 to 9, before the output files of the series are opened.
void apply_rules_1_to_9(Pass& pass);

// Rules 10 to 16. Output mode 3 sets `single_report` (and its kept copy) to 1.
void apply_rules_10_to_16(Pass& pass, int& single_report, int& single_report_copy);

// The notices of the first group written before the parameter echo (internal OUT = 1).
void write_first_group_notices(const Pass& pass, int unit);

// Rules 17 to 42, after the data checks and the " SERIES TITLE=" line. `message` receives the
// text of an abandoned series.
RuleOutcome apply_rules_17_to_42(Pass& pass, int& status, std::string& message);

// Rules 43 to 50, after the regression input and the calendar regressors; the Easter dates
// header (rule 44) is written by apply_rule_44 just before the Easter column is built.
RuleOutcome apply_rule_43(Pass& pass, int holiday_variables);
void apply_rule_44(const Pass& pass);
// The impulse columns of the missing observations that rule 41 turned into regressors, as the
// last block of the regression columns.
void place_missing_impulses(Pass& pass);
void apply_rules_45_to_50(Pass& pass);

}  // namespace virex
