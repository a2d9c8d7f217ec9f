// The compact records of a run: the number cells that every batch output lays out
// (append_number), the echo of the parameters that differ from their defaults, the summary file
// of a single-series run, the seven matrices of a batch run with one row per series (VFIT.M,
// VARMAPAR.M, VDETERM.M, VCALEND.M, VOUTLIER.M, VREGVAR.M, VPARAMS.M) and the model lines of
// the list file (stream 3).
//
// The rows are built from a BatchRow, the final model of one series reduced to what the rows
// show, so that they can be written (and tested) apart from the modelling.
#pragma once

#include <string>
#include <vector>

#include "model/outlier_list.h"
#include "series/run_parameters.h"

namespace virex {

struct RunContext;
struct Pass;
struct ModellingResults;

// Appends one number to `line` directly after its last non-blank character, in an Fw.d field
// after an nX skip: n = skip when skip_flag is 1 (else 0), w = digits + 2, and d = digits for a
// value in (0, 1), digits - 1 for one in (-1, 0), and otherwise digits less the number of
// integer digits (0 when there are not fewer of them than digits). A value below 1e-18 in
// magnitude counts as zero; with zero_as_number 0 it becomes a "-" where the last digit of the
// zero would stand. A cell takes n + digits + 2 characters.
void append_number(double value, std::string& line, int digits, int skip_flag, int skip,
                   int zero_as_number);

// Writes on `unit` the lower-case cells of the INPUT keys whose values differ from the defaults
// for a series of `nz` observations (LAM and IQM of 999 and INIC of 9999 are left out), one
// line every 150 cells; nothing when all keys have their defaults. With ITER 1 or 3 (any value
// of 1 or more but 2) the line starts with `series_number` in I5.
void echo_changed_parameters(const RunParameters& p, int unit, int nz, int series_number);
// The cells of one such line without the series number, for the callers that lay it out.
std::vector<std::string> changed_parameter_cells(const RunParameters& p, int nz);

// Period and year of the last of `nz` observations starting in `start_period` of
// `start_year`, `mq` periods a year.
int end_period(int nz, int start_period, int start_year, int mq);
int end_year(int nz, int start_period, int start_year, int mq);

// One estimate of the final model with its t value.
struct Estimate {
  double value = 0.0;
  double t = 0.0;
};

struct BatchOutlier {
  OutlierType type = OutlierType::AO;
  int position = 0;  // observation number
  int period = 0, year = 0;
  double t = 0.0;
};

// The final model of one series as the rows show it.
struct BatchRow {
  int n = 0;  // series number
  int NZ = 0, LAM = 1, IMEAN = 0, P = 0, D = 0, Q = 0, BP = 0, BD = 0, BQ = 0;
  int MQ = 12, IREG = 0;
  // Residual statistics.
  double se_res = 0.0, BIC = 0.0, Q_value = 0.0, N_test = 0.0, SK_t = 0.0, KUR_t = 0.0;
  double QS = -99.99, Q2 = 0.0, RUNS_t = 0.0;
  double Q_distribution = 0.0, N_distribution = 0.0, mean_t = 0.0, DW = 0.0, sigma = 0.0;
  int IQM = 24;  // Ljung-Box order of Q
  // ARMA estimates, lag by lag.
  std::vector<Estimate> phi, bphi, th, bth;
  // Regression estimates: trading-day columns in their order, Easter columns, user regressors.
  int ITRAD = 0, IEAST = 0;
  std::vector<Estimate> trading, easter, user;
  std::vector<BatchOutlier> outliers;
  int missing = 0;  // missing observations of the series
  // What the modelling driver keeps of the automatic procedure.
  double VA = 0.0, BETA = 0.0;
  int IPASS = 0, IMARQ = 0;
  bool identification_cut_short = false;
};

// Row texts. `matrix` selects the matrix layout (beginning with the series number) over the
// summary-file layout.
std::string fit_row(const BatchRow& row, bool matrix);
std::string arma_row(const BatchRow& row, bool matrix);
std::string deterministic_row(const BatchRow& row, bool matrix);
std::string calendar_row(const BatchRow& row, bool matrix);
std::string outlier_row(const BatchRow& row, bool matrix);
std::string regression_row(const BatchRow& row, bool matrix);

// The model lines of the list file: three lines, and the outlier pairs when there are outliers.
// `short_name` is the series' short name.
void write_model_lines(const BatchRow& row, std::string_view short_name, int unit);

// The rows of one modelled series: in the summary file (ITER = 0) each under its section heading
// and column header, in the matrices one row each.
void write_series_rows(const BatchRow& row, int ITER);

// Estimate and t value of regression column j of the final model: from the concentrated fit,
// or from the parameter vector when nothing is concentrated.
struct ModelFit;
Estimate regression_estimate(const Pass& pass, const ModelFit& fit, int j);

// The final model of the pass in the form of the rows.
BatchRow batch_row_of(const RunContext& ctx, const Pass& pass, const ModellingResults& results);

// The summary file of a single-series run, opened with its title, dates and parameter echo.
void open_summary_file(RunContext& ctx, Pass& pass);

// Batch matrix files: opened with their column headers on the first pass of an ITER >= 1 run.
// False when output file 5 cannot be opened (the run then ends).
bool open_batch_matrices(RunContext& ctx, Pass& pass);
void echo_parameters_to_matrices(RunContext& ctx, Pass& pass);
// The row of a failed or skipped series (its number only) in the matrix files.
void write_failed_series_rows(RunContext& ctx, Pass& pass);

// The rows of the modelled series of the pass (summary file or matrices), when these files are
// kept for the run; nothing without the results of a modelling.
void write_batch_rows(RunContext& ctx, Pass& pass, const ModellingResults* results);
// The model lines of the series on the list file (stream 3); nothing without results.
void write_list_file_lines(RunContext& ctx, Pass& pass, const ModellingResults* results);

}  // namespace virex
