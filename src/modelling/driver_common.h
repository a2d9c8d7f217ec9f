// Stages shared by the two modelling drivers: the correlograms of the differenced series, the
// residual diagnostics of the final fit and the forecast stage with the out-of-sample test of
// held-back observations.
#pragma once

#include <vector>

#include "model/likelihood.h"
#include "model/unit_root_check.h"
#include "modelling/filled_series.h"

#include "model/outlier_list.h"
#include "model/regression_columns.h"
#include "modelling/main_driver.h"
#include "series/run_context.h"

namespace virex {

// The starting values PHI, BPHI, TH, BTH of the run parameters in the ARMA part of x, in the
// order of the parameter vector.
void fill_given_arma(const RunParameters& p, const ArimaSpec& arima, std::span<double> x);

// The ARMA orders of the model of `pass` become those of `to`, D and BD staying: the parameter
// vector and its fixed mask are re-laid for them (relayout_parameters; the regression and
// missing-observation parameters estimated in x follow the ARMA part, an added lag starts at
// `added`) and the degrees follow the orders for the filter kind.
void change_arma_orders(Pass& pass, const MissingObservations& missing, const ArmaLayout& to,
                        int filter_kind, double added = 0.0);

// The orders of the default model (set_default_orders) replace those of the model of `pass`,
// the parameter vector re-laid for them as change_arma_orders does.
void change_to_default_orders(Pass& pass, const MissingObservations& missing, int filter_kind);

// Sample autocorrelations and partial autocorrelations of the differenced series w (missing
// values MISSING_CODE are skipped) up to lag M of the run parameters, printed with a full
// report, plotted with IGRBAR = 1, and with `files` written to the graph files of the
// differenced series when PG = 0.
void differenced_correlograms(RunContext& ctx, const Pass& pass, std::span<const double> w,
                              bool files);

// The graph of the autocorrelations of a differenced series w up to lag M of the run
// parameters, without their table.
void plot_differenced_acf(const Pass& pass, std::span<const double> w);


// Header of the residual block of a model without concentrated regression: the full-residual
// lines when `full` (full report, FULL = 1, regression in the model), otherwise the white-noise
// lines, which are written also with a short report. `count` residuals follow.
void residual_block_header(bool full, int count);

// Residual diagnostics and their output files for the residuals of work.fit; the statistics
// go to work.residual_stats.
void residual_diagnostics_stage(RunContext& ctx, const Pass& pass, ModellingWork& work);

// The two ways the drivers forecast. The main driver counts the uncertainty of the regression
// coefficients in s(h), tests its one-period-ahead forecasts on the observations held back by
// NBACK < 0 and keeps them in the series; the skipping driver takes the coefficients as known,
// only forecasts the held-back observations and shortens the series again (NBACK := 0).
enum class HeldBack { OutOfSampleTest, Restore };

// The residuals of a final model whose full diagnostics are not run (fixed parameters): the
// final-residual graph file, the autocorrelations of the residuals and of their squares.
void final_residual_files_stage(RunContext& ctx, const Pass& pass, ModellingWork& work);

// The unit-root check of the next estimation of `model` (the likelihood of the pass), with the
// settings of the series as they stand: UBP, INT1, the rows of the columns and the report
// level. The check runs in that estimation when `on` (it was switched on for the series).
void prepare_unit_root_check(Pass& pass, ModellingWork& work, LikelihoodModel& model,
                             UnitRootCheck& check, bool on);

// Forecasts of the final model through the square-root filter (NPRED > 0): the forecast table
// and files, then the treatment of the held-back observations chosen by `held_back`.
void forecast_stage(RunContext& ctx, Pass& pass, ModellingWork& work, LikelihoodModel& model,
                    HeldBack held_back);

}  // namespace virex
