// The quality-control list and the component table.
#include "report/quality_list.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "fixed_text.h"
#include "io/fio.h"
#include "modelling/main_driver.h"
#include "report/batch_matrices.h"
#include "report/component_series.h"
#include "report/duvak_file.h"
#include "report/output_files.h"
#include "run/pass_stages.h"

namespace virex {

namespace {

// Turns the release test stored for each series into a verdict, prints the quality-control list
// from those verdicts, and separately prints a table of component series by date.
// record_release_test fills the entry of the current series; fold_series_list then judges the
// entries gathered so far, keeps those that did not pass and reduces the rest to counts.
// write_quality_list folds what is left before it prints, so the counts cover entries folded
// earlier as well. The component table does not use the list: it is computed from the pass and its
// modelling work.
constexpr int kQualityUnit = 22;
constexpr int kComponentUnit = 23;
constexpr int kListedTitle = 32;

// Only trailing blanks go; a text of nothing but blanks finds no last character and becomes empty.
std::string trimmed(std::string text) {
  const auto end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::string listed_title(const std::string& title) { return fixed_width(title, kListedTitle); }

// The marks are the single-precision constants widened to double; the test value is compared
// with them as it stands, so that only a value at most 1e-8 above a mark (or below it) is read
// as the mark and a genuine standardised error just above it is still judged.
bool at_or_below_mark(double t, double mark) { return t - mark < 1e-8; }

}  // namespace

// SENS 0, 1 and 2 select fixed pairs; any other value hands back K1 and K2 just as given, as t1
// and t2.
QualityThresholds quality_thresholds(int SENS, double K1, double K2) {
  switch (SENS) {
    case 0:
      return {3.0, 4.0};
    case 1:
      return {4.0, 5.0};
    case 2:
      return {5.0, 6.0};
    default:
      return {K1, K2};
  }
}

bool is_exception_mark(double t) { return at_or_below_mark(t, LIST_FAILED); }
bool is_memory_mark(double t) { return at_or_below_mark(t, LIST_SKIPPED); }

ReleaseVerdict judge_release(const SeriesListEntry& e, const QualityThresholds& limits,
                             double MINABS) {
  // The mark tests are one-sided, so a value at or below the lower mark satisfies both; this order
  // makes Exception win. Both must precede the size tests, because fabs below would turn a mark
  // into an ordinary large statistic.
  if (is_exception_mark(e.result)) return ReleaseVerdict::Exception;
  if (is_memory_mark(e.result)) return ReleaseVerdict::Memory;
  const double d = std::fabs(e.observed - e.forecast);
  const double t = std::fabs(e.result);
  // The upper limit is exclusive and the lower one inclusive: with SENS 0, a T-value of -4.0 is
  // Possible, -4.1 is Likely and 3.0 is Possible. A difference smaller than MINABS passes however
  // large the T-value is.
  if (t > limits.t2 && d >= MINABS) return ReleaseVerdict::Likely;
  if (t >= limits.t1 && d >= MINABS) return ReleaseVerdict::Possible;
  return ReleaseVerdict::Passed;
}

// `entries` may hold only the series that did not pass; `tested` then gives the full number, and a
// negative value means that the entries themselves are all there is.
void write_quality_list(std::span<const SeriesListEntry> entries, const RunParameters& p, int unit,
                        int tested) {
  const QualityThresholds limits = quality_thresholds(p.SENS, p.K1, p.K2);
  int likely = 0, possible = 0;
  // Kept aside while the releases are listed, since these series get sections of their own
  // afterwards. The pointers refer into the caller's entries, which must stay in place until the
  // end.
  std::vector<const SeriesListEntry*> exceptions, memory;
  bool header = false;
  for (const SeriesListEntry& e : entries) {
    const ReleaseVerdict v = judge_release(e, limits, p.MINABS);
    if (v == ReleaseVerdict::Exception) exceptions.push_back(&e);
    if (v == ReleaseVerdict::Memory) memory.push_back(&e);
    if (v != ReleaseVerdict::Likely && v != ReleaseVerdict::Possible) continue;
    // The column header, once, before the first listed release; its date column reads "Date"
    // when that release is very suspicious and "date" when it is only suspicious.
    if (!header) {
      header = true;
      fio::write(unit, v == ReleaseVerdict::Likely
                           ? "(/,6x,'SERIES TITLE',17x,'Date',3x,'New Value',2x,'Forecast',3x,"
                             "'Diff.',4x,'StdDev',4x,'T-Value',3x,'Results')"
                           : "(/,6x,'SERIES TITLE',17x,'date',3x,'New Value',2x,'Forecast',3x,"
                             "'Diff.',4x,'StdDev',4x,'T-Value',3x,'Results')");
    }
    // The date code is the period times 10000 plus the year: 32019 prints as 03-2019.
    std::string line = fio::format("(a,2x,i2.2,'-',i4.4)", listed_title(e.title),
                                   e.end_date_code / 10000, e.end_date_code % 10000);
    // Same order as the header's columns. The difference keeps its sign here, while judge_release
    // looks only at its size.
    for (double value :
         {e.observed, e.forecast, e.observed - e.forecast, e.standard_error, e.result})
      append_number(value, line, 7, 1, 1, 1);
    const bool very = v == ReleaseVerdict::Likely;
    fio::write(unit, "(A)", fio::format("(A,2x,A)", line, very ? "Likely" : "Possible"));
    ++(very ? likely : possible);
  }
  if (!exceptions.empty()) {
    fio::write(unit, "(/,2x,'Series produced a Run-Time EXCEPTION :')");
    fio::write(unit, "(/,6x,'SERIES TITLE')");
    for (const SeriesListEntry* e : exceptions) fio::write(unit, "(a)", listed_title(e->title));
  }
  if (!memory.empty()) {
    fio::write(unit, "(/,2x,'Series did not match PROBEX',' memory constraints (Too Many M.O.):')");
    fio::write(unit, "(6x,'SERIES TITLE')");
    for (const SeriesListEntry* e : memory) fio::write(unit, "(a)", listed_title(e->title));
  }
  // Passed series are not counted but left over: 100 tested with 3 possible, 1 likely, 2
  // exceptions and 1 memory case gives 93. So `tested` must include every entry handed over.
  const int n = tested >= 0 ? tested : static_cast<int>(entries.size());
  const int n_exc = static_cast<int>(exceptions.size());
  const int n_mem = static_cast<int>(memory.size());
  fio::write(unit, "(/,2x,'Summary Statistics')");
  fio::write(unit, "(2x,I4,X,'Series were tested.')", n);
  fio::write(unit, "(2x,I4,X,'Releases were suspicious (possibly wrong).')", possible);
  fio::write(unit, "(2x,I4,X,'Releases were very suspicious (likely wrong).')", likely);
  fio::write(unit, "(2x,I4,X,'Series produced a Run-Time EXCEPTION.')", n_exc);
  fio::write(unit, "(2x,I4,X,'Series did not match PROBEX memory constraints.')", n_mem);
  fio::write(unit, "(2x,I4,X,'Series passed the plausibility tests.')",
             n - possible - likely - n_exc - n_mem);
}

// Can be called repeatedly; each call adds to the same tally. Entries that pass are dropped for
// good, and the kept ones are judged again when the list is written, so both steps need the same
// SENS, K1, K2 and MINABS.
void fold_series_list(RunContext& ctx, const RunParameters& p) {
  if (ctx.series_list.empty()) return;
  if (!ctx.list_tally) ctx.list_tally = std::make_shared<SeriesListTally>();
  SeriesListTally& tally = *ctx.list_tally;
  const QualityThresholds limits = quality_thresholds(p.SENS, p.K1, p.K2);
  for (SeriesListEntry& e : ctx.series_list) {
    ++tally.entries;
    tally.processed += !is_exception_mark(e.result) && !is_memory_mark(e.result);
    if (judge_release(e, limits, p.MINABS) != ReleaseVerdict::Passed)
      tally.named.push_back(std::move(e));
  }
  // The size must be added before the clear, which sets it to zero.
  ctx.series_list_folded += static_cast<int>(ctx.series_list.size());
  ctx.series_list.clear();
}

int listed_series(const RunContext& ctx) { return ctx.series_list_size(); }

// Adds the folded count to the entries still waiting, so the answer is the same before and after a
// fold.
int processed_series(const RunContext& ctx) {
  int processed = ctx.list_tally ? ctx.list_tally->processed : 0;
  for (const SeriesListEntry& e : ctx.series_list)
    processed += !is_exception_mark(e.result) && !is_memory_mark(e.result);
  return processed;
}

void write_quality_list(RunContext& ctx, Pass& pass) {
  fold_series_list(ctx, pass.params);
  const std::vector<SeriesListEntry> none;
  // Without a single entry no tally was ever made; the empty list then still yields the summary,
  // with zero counts.
  write_quality_list(ctx.list_tally ? ctx.list_tally->named : none, pass.params, kQualityUnit,
                     listed_series(ctx));
  fio::close(kQualityUnit);
}

void record_release_test(RunContext& ctx, const Pass& pass) {
  if (pass.params.PROBEX != 1 || ctx.series_counter < 1) return;
  SeriesListEntry* entry = ctx.list_entry(ctx.series_counter);
  if (entry == nullptr) return;
  SeriesListEntry& e = *entry;
  const ForecastResult* f = ctx.modelling ? &ctx.modelling->forecast : nullptr;
  // A non-finite statistic is stored as a failure because NaN makes each comparison in
  // judge_release false and would come out as Passed.
  if (f == nullptr || f->qc_stored != 1 || !std::isfinite(f->qc_standardised_error)) {
    e.result = LIST_FAILED;
    return;
  }
  e.result = f->qc_standardised_error;
  e.observed = f->qc_observed;
  e.forecast = f->qc_forecast;
  e.standard_error = f->qc_standard_error;
}

// ---- component table -------------------------------------------------------------------------

namespace {

// Header and values travel together, so that the joined header line and the rows keep the same
// column order.
struct ComponentColumn {
  std::string header;                // the name cell of the header line
  std::vector<double> values;        // model scale, observations 1..NZ at index t - 1
  bool neutral_when_absent = false;  // an absent mean, trading-day or Easter effect
};

// The values 1..nz of a component series.
std::vector<double> observations(const ComponentArray& a, int nz) {
  // Element 0 of the component array is unused; elements 1 to nz land at 0 to nz - 1.
  return std::vector<double>(a.begin() + 1, a.begin() + 1 + nz);
}

// The table's columns: the series, interpolated and linearised series and the effects of the
// mean, trading day and Easter as the components of the final model give them, then the effect
// of each outlier and each user regressor, column by column.
std::vector<ComponentColumn> component_columns(const Pass& pass, const ModellingWork& work,
                                               int nz) {
  const RegressionSet& reg = pass.regression;
  const auto c = std::make_unique<SeriesComponents>();
  decompose_final_model(pass, work, *c);
  const std::vector<double> b = regression_coefficients(pass);
  // Coefficients and regressor columns count from 1. Column 0, passed when there is no mean, or
  // one beyond the coefficients gives zeros.
  const auto column_effect = [&](int j) {
    std::vector<double> e(nz, 0.0);
    if (j < 1 || j >= static_cast<int>(b.size())) return e;
    for (int t = 1; t <= nz; ++t) e[t - 1] = b[j] * reg.at(t, j);
    return e;
  };
  // Each name cell is 24 characters wide, like a value cell (6X and G18.9), so names end at the
  // right edge of their numbers: 20 blanks and "Xint", or 22 and "TD". The first cell has 31, the
  // extra 7 lying over the date.
  std::vector<ComponentColumn> cols = {
      {fio::format("(2x,'DATE',20x,A)", "Xorig"), observations(c->series, nz), false},
      {fio::format("(20x,A)", "Xint"), observations(c->interpolated, nz), false},
      {fio::format("(20x,A)", "Xlin"), observations(c->linearised, nz), false},
      {fio::format("(20x,A)", "Mean"), column_effect(reg.n_mean > 0 ? 1 : 0), reg.n_mean == 0},
      {fio::format("(22x,A)", "TD"), observations(c->trading_effect, nz), reg.n_trading == 0},
      {fio::format("(22x,A)", "EE"), observations(c->easter_effect, nz), reg.n_easter == 0},
  };
  // Bounded by both counts, so that each outlier type read has a regressor column to go with it.
  for (int k = 1; k <= pass.outliers.count && k <= reg.n_outlier; ++k)
    cols.push_back({fio::format("(22x,A)", outlier_type_name(pass.outliers.type[k])),
                    column_effect(reg.first_outlier_column() + k - 1), false});
  // User regressors follow the mean directly: with a mean, the first is column 2, without one
  // column 1. From Reg10 on, one blank fewer keeps the cell at 24 characters.
  for (int k = 1; k <= reg.n_user; ++k)
    cols.push_back(
        {k < 10 ? fio::format("(20x,A,i1)", "Reg", k) : fio::format("(19x,A,i2)", "Reg", k),
         column_effect(reg.n_mean + k), false});
  return cols;
}

}  // namespace

// Rows cover the observations of the series; its forecasts have their own files.
void write_component_table(const Pass& pass, const ModellingWork& work, int unit) {
  const SeriesRecord& s = pass.series;
  // A negative length gives a table without rows, and one above kMaxObs is cut to it.
  const int nz = std::clamp(s.NZ, 0, kMaxObs);
  // Counts in steps of a thousand: an exponent of 2 is reported as 10**6.
  const int k = s.scale_exponent;
  const std::string title = trimmed(s.title.substr(0, std::min<std::size_t>(72, s.title.size())));
  if (k != 0)
    fio::write(unit, "(A,2x,A,i3,A)", title, "(Series in input file has been multiplied by 10**",
               3 * k, ")");
  else
    fio::write(unit, "(A)", title);
  const std::vector<ComponentColumn> cols = component_columns(pass, work, nz);
  std::string header;
  for (const ComponentColumn& c : cols) header += c.header;
  fio::write(unit, "(A)", header);
  const bool logs = pass.params.LAM == 0;
  std::vector<double> row(cols.size());
  for (int t = 1; t <= nz; ++t) {
    for (std::size_t c = 0; c < cols.size(); ++c) {
      // Under logs the values go through exp, but a missing observation keeps MISSING_CODE as it
      // is, so it can still be recognised in the table.
      const double v = cols[c].values[t - 1];
      if (cols[c].neutral_when_absent)
        row[c] = logs ? 100.0 : 0.0;
      else
        row[c] = logs && v != MISSING_CODE ? std::exp(v) : v;
    }
    int period = 0, year = 0;
    outlier_date(t, s.start_period, s.start_year, std::max(pass.params.MQ, 1), period, year);
    std::vector<fio::Item> items{fio::detail::item(period), fio::detail::item(year)};
    for (const double& v : row) items.push_back(fio::detail::item(v));
    // The format has room for 64 values; six go to the fixed columns, leaving 58 for outliers and
    // user regressors.
    fio::write_items(unit, "(I2,'-',I4,64(6X,G18.9))", items);
  }
}

void write_component_table(RunContext& ctx, Pass& pass) {
  // Without modelling work there is nothing to decompose and nothing is written. The unit is left
  // open here, unlike that of the quality list.
  if (!ctx.modelling) return;
  write_component_table(pass, *ctx.modelling, kComponentUnit);
}

}  // namespace virex
