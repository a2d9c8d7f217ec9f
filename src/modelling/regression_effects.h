// Regression effects that join or leave the model of a pass while it is being built: the mean
// column in front of the design, the block of calendar columns and the Easter column. The
// block counts, the run parameters that announce the effects (IMEAN, ITRAD, IEAST), the number
// of concentrated columns and the coefficient part of the parameter vector are kept in step
// with the columns. An effect that leaves is gone for the rest of the series.
#pragma once

#include "series/pass.h"
#include "series/series_result.h"

namespace virex {

// Removes `count` columns of the regression from column `first` on: the later columns, their
// estimates and innovational-outlier marks move down and the vacated columns are cleared. With
// concentrated columns NCONC drops by `count` but stays at least 1 while any column is left;
// without (NCONC = 0) the coefficients in the parameter vector after position N move down
// alike. The block counts are the caller's; nothing happens when the range is not in use.
void remove_regression_columns(Pass& pass, int first, int count);

// The mean column leaves the regression: IMEAN = 0 (run parameters and model).
void drop_mean_column(Pass& pass);

// A mean column joins the regression in front of the other columns, built for the current
// differencing orders and concentrated like the others (coefficient 0 in the parameter vector
// when nothing is concentrated): IMEAN = 1. Nothing happens when the design is full.
void add_mean_column(Pass& pass);

// The trading-day, leap-year and holiday columns join the regression after the mean and the
// user columns, for the observations and the forecast horizon, when ITRAD asks for them and the
// series is monthly or quarterly. Returns the number of holiday variables of the REG groups.
int build_calendar_regressors(Pass& pass);
// The Easter column joins after the trading-day columns for a monthly or quarterly series;
// when none can be built (a window of no days, a year outside the calendar) IEAST becomes 0.
void build_easter_regressor(Pass& pass);

// The trading-day columns leave the regression: ITRAD = 0.
void drop_trading_day_columns(Pass& pass);

// The Easter column leaves the regression: IEAST = 0.
void drop_easter_column(Pass& pass);

// The two lines that announce a change of an effect, with a full report: the verdict in "(/A)"
// and the new value of its parameter in `change_format`; the change is a note of `history`
// whatever the report.
void announce_effect_change(const Pass& pass, const char* verdict, const char* change_format,
                            const char* change, ResultHistory& history);

}  // namespace virex
