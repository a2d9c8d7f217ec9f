// Filling the SeriesResult record of a pass: its head from the series as read, and the rest
// from the final model of the pass when the modelling is done.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "series/series_result.h"

namespace virex {

struct ArimaSpec;
struct ArmaLayout;
struct OutlierList;
struct RunContext;
struct Pass;
struct ModellingWork;
struct SeriesRecord;

// Clears `r` and fills what the series as read gives: title (trimmed list title), frequency,
// start, number of observations and the observations (missing values NaN). The record stands
// as skipped until the modelling fills it.
void start_series_result(const SeriesRecord& series, SeriesResult& r);

// The base name of the series' report and graph files, from its short name.
std::string result_file_name(std::string_view short_name);

// Everything the final model of the pass gives: transformation, orders, ARMA and regression
// estimates, outliers, residual statistics and residuals, forecasts, interpolations, the
// linearised series and the effects, the history of the automatic procedure. `skipping` is
// true for a series modelled by the skipping approach (its missing observations have no
// residual). The status becomes modelled.
void fill_series_result(const RunContext& ctx, const Pass& pass, const ModellingWork& work,
                        bool skipping, SeriesResult& r);

// A model change for the history of the record, in the words of the report: its lines, each
// trimmed, joined by one blank (" MEAN IS NOT SIGNIFICANT: ", " IMEAN CHANGED TO 0 " give
// "MEAN IS NOT SIGNIFICANT: IMEAN CHANGED TO 0").
void note_model_change(ResultHistory& history, std::initializer_list<std::string_view> lines);

// The orders of a model as the notes write them: "(p,d,q)(bp,bd,bq)", the two lines with which
// the report announces a model.
std::string orders_text(const ArimaSpec& m);

// The AR unit roots that an estimation turned into differences (the orders `before` it and
// those of `m` after), in the words of the report.
void note_unit_roots(const ArmaLayout& before, const ArimaSpec& m, ResultHistory& history);

// One more outlier search for the history, with a note of the outliers of the model after it
// as the report lists them ("OUTLIER SEARCH 1: 30 AO (6 1951), 80 LS (8 1955)", or "OUTLIER
// SEARCH 2: NO OUTLIERS DETECTED").
void note_outlier_pass(const OutlierList& list, ResultHistory& history);

// The transformation and the orders the pass reached, without estimates (a driver that ended
// before a final model). The status becomes modelled.
void fill_series_orders(const Pass& pass, SeriesResult& r);

}  // namespace virex
