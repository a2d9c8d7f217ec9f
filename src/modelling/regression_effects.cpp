// Columns of the regression design joining and leaving the model of a pass.
#include "modelling/regression_effects.h"

#include <algorithm>

#include "io/fio.h"
#include "model/calendar.h"
#include "model/regression_columns.h"
#include "modelling/results_record.h"

namespace virex {

namespace {

constexpr int kReport = 7;

// Rows of the columns built while modelling: the observations and the forecast horizon.
int design_rows(const Pass& pass) {
  return std::min(pass.series.NZ + std::max(pass.params.NPRED, 0), kRegRows);
}

// Moves the per-column values first + count .. n down to first .. n - count and clears the
// vacated ones.
template <typename Array>
void close_gap(Array& a, int first, int count, int n) {
  std::copy(a.begin() + first + count, a.begin() + n + 1, a.begin() + first);
  std::fill(a.begin() + n - count + 1, a.begin() + n + 1, typename Array::value_type{});
}

}  // namespace

void remove_regression_columns(Pass& pass, int first, int count) {
  RegressionSet& reg = pass.regression;
  const int nreg = reg.NREG;
  if (count <= 0 || first < 1 || first + count - 1 > nreg) return;
  for (int k = 0; k < count; ++k) remove_regression_column(reg, first);
  if (reg.NCONC > 0) {
    reg.NCONC = std::max(reg.NCONC - count, std::min(1, nreg - count));
  } else {
    // The coefficients (and any missing values estimated after them) follow the N ARMA
    // parameters in x.
    const int n = pass.arima.N;
    if (n + first + count - 1 <= kMaxParams) close_gap(pass.arima.x, n + first, count, kMaxParams);
  }
}

void drop_mean_column(Pass& pass) {
  RegressionSet& reg = pass.regression;
  if (reg.n_mean == 0) return;
  remove_regression_columns(pass, 1, 1);
  reg.n_mean = 0;
  reg.update_count();
  pass.params.IMEAN = 0;
  pass.arima.IMEAN = 0;
}

void add_mean_column(Pass& pass) {
  RegressionSet& reg = pass.regression;
  if (reg.n_mean == 1 || reg.NREG >= kMaxRegCols) return;
  insert_regression_column(reg, 1);
  if (reg.NCONC > 0) {
    ++reg.NCONC;
  } else {
    const int n = pass.arima.N;
    std::copy_backward(pass.arima.x.begin() + n + 1, pass.arima.x.end() - 1, pass.arima.x.end());
    pass.arima.x[n + 1] = 0.0;
  }
  reg.n_mean = 1;
  reg.update_count();
  pass.params.IMEAN = 1;
  pass.arima.IMEAN = 1;
  rebuild_mean_column(pass.arima, design_rows(pass), reg);
}

void drop_trading_day_columns(Pass& pass) {
  RegressionSet& reg = pass.regression;
  remove_regression_columns(pass, reg.n_mean + reg.n_user + 1, reg.n_trading);
  reg.n_trading = 0;
  reg.update_count();
  pass.params.ITRAD = 0;
}

void drop_easter_column(Pass& pass) {
  RegressionSet& reg = pass.regression;
  remove_regression_columns(pass, reg.n_mean + reg.n_user + reg.n_trading + 1, reg.n_easter);
  reg.n_easter = 0;
  reg.update_count();
  pass.params.IEAST = 0;
}

void announce_effect_change(const Pass& pass, const char* verdict, const char* change_format,
                            const char* change, ResultHistory& history) {
  note_model_change(history, {verdict, change});
  if (pass.rules.internal_out != 1) return;
  fio::write(kReport, "(/A)", verdict);
  fio::write(kReport, change_format, change);
}

namespace {

// Rows of the calendar columns: the observations and the forecast horizon.
CalendarSpan calendar_span(const Pass& pass) {
  CalendarSpan span;
  span.start_year = pass.series.start_year;
  span.start_period = pass.series.start_period;
  span.MQ = pass.params.MQ;
  span.nrows = std::min(pass.series.NZ + std::max(pass.params.NPRED, 0), kRegRows);
  span.d_negative = pass.rules.d_negative;
  return span;
}

}  // namespace

int build_calendar_regressors(Pass& pass) {
  RunParameters& p = pass.params;
  RegressionSet& reg = pass.regression;
  // The mean column comes first; the missing-observation impulses follow it.
  reg.n_mean = p.IMEAN == 1 ? 1 : 0;
  reg.update_count();
  rebuild_mean_column(pass.arima, calendar_span(pass).nrows, reg);
  const int ncols = trading_day_column_count(p.ITRAD);
  const int holiday_variables = pass.reg_input.holiday_variables;
  if (p.ITRAD < 1 || ncols == 0 || (p.MQ != 12 && p.MQ != 4)) return holiday_variables;
  const int first = reg.n_mean + reg.n_user + 1;
  if (first + ncols - 1 > kMaxRegCols) return holiday_variables;  // the memory rule reports it
  const RegressionInput& in = pass.reg_input;
  const HolidayCounts holidays{in.holidays, kRegLd, in.holiday_columns};
  if (build_trading_day_columns(calendar_span(pass), p.ITRAD, holidays,
                                regression_block(reg, first)) == ColumnStatus::Ok) {
    reg.n_trading = ncols;
    reg.update_count();
  }
  return holiday_variables;
}

void build_easter_regressor(Pass& pass) {
  RegressionSet& reg = pass.regression;
  if (pass.params.MQ != 12 && pass.params.MQ != 4) return;
  const int first = reg.n_mean + reg.n_user + reg.n_trading + 1;
  if (first > kMaxRegCols) return;
  if (build_easter_column(calendar_span(pass), pass.params.IDUR, pass.rules.internal_out == 1,
                          regression_block(reg, first)) == ColumnStatus::Ok) {
    reg.n_easter = 1;
    reg.update_count();
  } else {
    // No Easter column could be built (a window of no days, a year outside the calendar):
    // the model has no Easter effect, as the parameter echo then shows.
    pass.params.IEAST = 0;
  }
}

}  // namespace virex
