// The quality-control list of a PROBEX run (LIST.OUT): for every series the newest release is
// compared with its one-step forecast from the model fitted to the rest, and the releases far
// outside the forecast band are listed as likely or possibly wrong, with the series whose
// processing broke down and a count of each outcome. Also the table of the original,
// interpolated and linearised series with the estimated effects (TABLE-V.OUT).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "run/run_parameters.h"
#include "run/series_driver.h"

namespace virex {

// Limits of the standardised forecast error: above t2 a release is very suspicious, from t1
// on suspicious. SENS 0, 1 and 2 choose presets; any other value keeps K1 and K2.
struct QualityThresholds {
  double t1 = 4.0;
  double t2 = 5.0;
};
QualityThresholds quality_thresholds(int SENS, double K1, double K2);

// The two marks of the test value: a run-time exception, and a series that did not fit the
// memory limits. A value counts as a mark within 1e-8 above it or anywhere below.
bool is_exception_mark(double t);
bool is_memory_mark(double t);

// What the list says of one release.
enum class ReleaseVerdict { Passed, Possible, Likely, Exception, Memory };
ReleaseVerdict judge_release(const SeriesListEntry& entry, const QualityThresholds& limits,
                             double MINABS);

// The body of LIST.OUT on `unit`: the listed releases under their column header, the exception
// and memory lists, the summary counts. `entries` is the test record of the run in input order,
// or the part of it that is not passed: `tested` then counts every series of the run (-1: the
// entries are all of them).
void write_quality_list(std::span<const SeriesListEntry> entries, const RunParameters& p, int unit,
                        int tested = -1);

// What the run keeps of the series list once its entries are complete: the number of entries,
// those without an exception or memory mark, and the entries the quality list names
// (suspicious releases, exceptions, memory failures) in input order.
struct SeriesListTally {
  int entries = 0;
  int processed = 0;
  std::vector<SeriesListEntry> named;
};

// Folds the complete entries of the series list (all that it holds) into its tally, judged by
// the thresholds of `p`; the list then holds no entry.
void fold_series_list(RunContext& ctx, const RunParameters& p);

// Series of the run in the series list, and those not marked as exceptions or memory failures.
int listed_series(const RunContext& ctx);
int processed_series(const RunContext& ctx);

// The component table of one modelled series on `unit`, one row per observation.
void write_component_table(const Pass& pass, const ModellingWork& work, int unit);

// The test value of the pass in the test record: the standardised error of the one-step
// forecast of the held-back observation, with the observed value, the forecast and its standard
// error. A modelled series without such a forecast is recorded as an exception, so that it is
// never counted as passed.
void record_release_test(RunContext& ctx, const Pass& pass);

}  // namespace virex
