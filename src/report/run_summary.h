// The run summary of the model-summary mode: what models the series of a batch got and how
// their residual diagnostics came out, as five tables on SUMODELS.OUT (features, differences,
// ARMA orders, missing values and regression, residual statistics with the share of series that
// pass each test at the 1 % level) and nine histogram files.
//
// Every modelled series adds one record; the tables and bins are computed from the records at
// the end of the run, so that a batch of any size is counted whole.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "report/output_files.h"

namespace virex {

struct RunContext;
struct Pass;
struct ModellingWork;

// Critical value of the chi-squared distribution at the 1 % level for `df` degrees of freedom:
// the built-in table for 0 to 50, the Wilson-Hilferty approximation above. No degree of
// freedom (or fewer) gives entry 0, the value 0.
double CHI2_1PCT(int df);

// Degrees of freedom of the Q test of a series: IQM less the ARMA parameters. A model with as
// many parameters as autocorrelations (or more) has none left, and its Q test is passed only
// by a Q of 0.
int q_test_degrees(int IQM, int arma_parameters);

// What one modelled series adds to the summary.
struct SeriesSummary {
  int LAM = 1, P = 0, D = 0, Q = 0, BP = 0, BD = 0, BQ = 0;
  int NZ = 0, MQ = 12, IQM = 24;
  int MO = 0, AO = 0, TC = 0, LS = 0;
  int ITRAD = 0, IEAST = 0;
  bool identification_cut_short = false;  // the series was too short for the full procedure
  double Q_value = 0.0, N_test = 0.0, SK_t = 0.0, KUR_t = 0.0, QS = -99.99, Q2 = 0.0;
  double RUNS_t = 0.0;

  int arma_parameters() const { return P + Q + BP + BQ; }
  int outliers() const { return AO + TC + LS; }
};

// The pass tests of one series at the 1 % level.
struct SeriesTests {
  bool Q = false, N = false, SK = false, KUR = false, QS = false, Q2 = false, RUNS = false;
};
SeriesTests test_series(const SeriesSummary& s);

// What the summary tables and the histograms keep of the series of a run: counts, sums,
// extremes and bins, updated as each series arrives, so that the memory of a run does not grow
// with its number of series.
struct RunSummary {
  RunSummary();
  ~RunSummary();
  RunSummary(RunSummary&&) noexcept = default;
  void add(const SeriesSummary& s);

  int count = 0;  // series added
  struct State;
  std::unique_ptr<State> state;
};

// The count lines and, with at least one series processed, the five tables on `unit`.
// `series_in_file` counts every series of the run, `processed` those that were not marked as
// exceptions or memory failures; the summary (or the records) holds the processed series.
void write_summary_tables(int unit, int series_in_file, int processed, const RunSummary& summary);
void write_summary_tables(int unit, int series_in_file, int processed,
                          std::span<const SeriesSummary> records);

// The nine histogram files, each opened on stream 8, written and closed.
void write_histograms(const OutputFileTable& files, const RunSummary& summary);
void write_histograms(const OutputFileTable& files, std::span<const SeriesSummary> records);

// One series from the rows of its final model.
struct BatchRow;
SeriesSummary summary_of(const BatchRow& row);

// The run driver's calls: clearing when SUMODELS.OUT is opened, one record per modelled series
// that carries no mark in the series list, and the tables and histograms at the end of the run.
void clear_run_summary(RunContext& ctx);

}  // namespace virex
