// Component series of the final model: the group effects of the regression design, the
// interpolated, linearised and corrected series, their graph files and their report tables.
#include "report/component_series.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fixed_text.h"
#include "io/fio.h"
#include "report/series_table.h"

namespace virex {
namespace {

constexpr int kReport = 7;

bool is_missing(double v) { return v == MISSING_CODE; }

// Sum of b(j) X(t, j) over the columns first .. first + count - 1 at rows 1..rows into `effect`.
void add_group_effect(const RegressionSet& reg, std::span<const double> b, int first, int count,
                      int rows, ComponentArray& effect) {
  for (int j = first; j < first + count; ++j) {
    const double bj = j < static_cast<int>(b.size()) ? b[j] : 0.0;
    if (bj == 0.0) continue;
    for (int t = 1; t <= rows; ++t) effect[t] += bj * reg.at(t, j);
  }
}

// The user variables by their component codes, and the outliers by their kinds.
void split_user_and_outlier_effects(const ComponentInput& in, SeriesComponents& out) {
  const RegressionSet& reg = *in.regression;
  const int first_user = reg.n_mean + 1;
  for (int k = 1; k <= reg.n_user; ++k) {
    int code = k < static_cast<int>(in.component_codes.size()) ? in.component_codes[k] : 0;
    if (code < 0 || code >= kComponentCodes) code = 0;
    out.code_present[code] = 1;
    add_group_effect(reg, in.coefficients, first_user + k - 1, 1, out.rows, out.code_effect[code]);
  }
  const int first_outlier = reg.first_outlier_column();
  for (int k = 1; k <= reg.n_outlier; ++k) {
    const bool known = in.outliers != nullptr && k <= in.outliers->count;
    const OutlierType type = known ? in.outliers->type[k] : OutlierType::LS;
    const bool additive = type == OutlierType::AO || type == OutlierType::TC;
    add_group_effect(reg, in.coefficients, first_outlier + k - 1, 1, out.rows,
                     additive ? out.additive_effect : out.level_shift_effect);
  }
}

// The series minus `effect`, where the series is observed.
double corrected(double value, double effect) { return is_missing(value) ? value : value - effect; }

// ---- graph files ------------------------------------------------------------------------

enum class ValueForm { ListDirected, Exponent, Fixed };

// Graph file `entry` with the series header (NZ, LAM, 0.0, title, caption, MQ) and the values
// 1..NZ of `value(t)`, one per line.
template <class ValueAt>
void write_graph_series(const ComponentFileOptions& o, const SeriesComponents& c, int entry,
                        std::string_view caption, ValueForm form, ValueAt value) {
  const int unit = output_file_stream(entry);
  open_output_file(*o.files, entry, unit);
  write_series_graph_header(unit, c.NZ, c.LAM, 0.0, o.title, caption, o.MQ);
  if (form == ValueForm::ListDirected) {
    for (int t = 1; t <= c.NZ; ++t) fio::write_list(unit, value(t));
  } else {
    std::vector<double> v(std::max(c.NZ, 0));
    for (int t = 1; t <= c.NZ; ++t) v[t - 1] = value(t);
    fio::write(unit, form == ValueForm::Exponent ? "(E18.8)" : "(F18.8)",
               std::span<const double>(v));
  }
  fio::close(unit);
}

double original_value(const ComponentFileOptions& o, const SeriesComponents& c, int t) {
  return original_series_value(o.as_read, o.scale_exponent, c, t);
}

// Files 33 (and 34 in batch runs) and 35 share the series layout with its caption.
void write_original_file(const ComponentFileOptions& o, const SeriesComponents& c, int entry) {
  write_graph_series(o, c, entry, "ORIGINAL SERIES", ValueForm::Fixed,
                     [&](int t) { return original_value(o, c, t); });
}

// A line of the list file of the per-series graph files: the name of the file of `entry`.
void list_series_file(const ComponentFileOptions& o, int entry) {
  fio::write(kSeriesListUnit, "(A)", written_file_name(*o.files, entry));
}

// ---- report tables ----------------------------------------------------------------------

// A heading and the year-by-period table of value(t), t = 1..NZ, with 3 decimals.
template <class ValueAt>
void print_component_table(const ComponentFileOptions& o, const SeriesComponents& c,
                           std::string_view heading, ValueAt value) {
  fio::write(kReport, "(//,A,/)", heading);
  std::vector<double> v(std::max(c.NZ, 0));
  for (int t = 1; t <= c.NZ; ++t) v[t - 1] = value(t);
  print_series_table(kReport, v, 3, o.start_year, o.start_period, o.MQ, o.missing_observations);
}

// The effect totals of the report: the effect in levels, percent factors in logs.
void print_effect_tables(const ComponentFileOptions& o, const SeriesComponents& c) {
  const bool logs = c.LAM == 0;
  const auto shown = [logs](double e) { return logs ? 100.0 * std::exp(e) : e; };
  if (c.has_outliers)
    print_component_table(o, c, logs ? "TOTAL OUTLIER EFFECT FACTORS" : "TOTAL OUTLIER EFFECT",
                          [&](int t) { return shown(c.outlier_effect[t]); });
  if (c.has_trading || c.has_easter)
    print_component_table(o, c, "TOTAL TRADING DAY - EASTER EFFECT FACTORS", [&](int t) {
      return shown(c.trading_effect[t] + c.easter_effect[t]);
    });
  if (c.has_user)
    print_component_table(o, c,
                          logs ? "TOTAL REGRESSION EFFECT FACTORS" : "TOTAL REGRESSION EFFECT",
                          [&](int t) { return shown(c.user_effect[t]); });
}

// The original and the linear series side by side, then the forecasts, in the comparison
// table of a shared report.
void write_comparison_table(const ComponentFileOptions& o, const SeriesComponents& c) {
  fio::write(kComparisonUnit, "(//,2X,A,//)", o.short_name);
  fio::write(kComparisonUnit, "(3X,'ORIG. SERIES + FORECAST',8X,'LINEAR SERIES',/)");
  for (int t = 1; t <= c.NZ; ++t)
    fio::write(kComparisonUnit, "(4X,G11.6,4X,G11.6)", on_original_scale(c.series[t], c.LAM),
               on_original_scale(c.linearised[t], c.LAM));
  for (int k = 1; k <= c.H; ++k)
    fio::write(kComparisonUnit, "(4X,G11.6)", c.forecast_original[k]);
}

}  // namespace

int effect_horizon(int MQ) { return std::max(2 * MQ, 8); }

double on_original_scale(double value, int lam) {
  if (is_missing(value) || lam != 0) return value;
  return std::exp(value);
}

double original_series_value(std::span<const double> as_read, int scale_exponent,
                             const SeriesComponents& c, int t) {
  if (t >= static_cast<int>(as_read.size())) return on_original_scale(c.series[t], c.LAM);
  const double v = as_read[t];
  return is_missing(v) ? v : v * std::pow(10.0, 3.0 * scale_exponent);
}

void decompose_series(const ComponentInput& in, SeriesComponents& out) {
  out = SeriesComponents{};
  const RegressionSet& reg = *in.regression;
  out.NZ = in.NZ;
  out.H = in.H;
  out.rows = std::min(in.NZ + in.H, kRegRows);
  out.LAM = in.LAM;
  out.INTERP = in.INTERP;
  out.has_mean = reg.n_mean > 0;
  out.has_user = reg.n_user > 0;
  out.has_trading = reg.n_trading > 0;
  out.has_easter = reg.n_easter > 0;
  out.has_outliers = reg.n_outlier > 0;
  out.has_missing = reg.n_missing > 0;
  // Group effects over the observations and the forecast horizon.
  const int first_trading = reg.n_mean + reg.n_user + 1;
  add_group_effect(reg, in.coefficients, reg.n_mean + 1, reg.n_user, out.rows, out.user_effect);
  add_group_effect(reg, in.coefficients, first_trading, reg.n_trading, out.rows,
                   out.trading_effect);
  add_group_effect(reg, in.coefficients, first_trading + reg.n_trading, reg.n_easter, out.rows,
                   out.easter_effect);
  add_group_effect(reg, in.coefficients, reg.first_outlier_column(), reg.n_outlier, out.rows,
                   out.outlier_effect);
  add_group_effect(reg, in.coefficients, reg.first_missing_column(), reg.n_missing, out.rows,
                   out.missing_effect);
  split_user_and_outlier_effects(in, out);
  // The interpolated series: the estimates of the skipping approach, or the series without
  // the effects of the missing-observation impulses; the linearised series without the rest.
  const bool skipping = !in.interpolated.empty();
  out.interpolated_present = skipping || (in.INTERP == 2 && out.has_missing);
  for (int t = 1; t <= in.NZ; ++t) {
    out.series[t] = in.y[t];
    const double v = skipping && t < static_cast<int>(in.interpolated.size())
                         ? in.interpolated[t]
                         : corrected(in.y[t], out.missing_effect[t]);
    out.interpolated[t] = v;
    out.linearised[t] = corrected(v, out.user_effect[t] + out.trading_effect[t] +
                                         out.easter_effect[t] + out.outlier_effect[t]);
  }
  out.forecasts_present = static_cast<int>(in.forecasts.size()) > in.H &&
                          static_cast<int>(in.forecasts_original.size()) > in.H;
  if (out.forecasts_present) {
    for (int k = 1; k <= in.H; ++k) {
      out.forecast[k] = in.forecasts[k];
      out.forecast_original[k] = in.forecasts_original[k];
    }
  }
}

void write_effect_graph_files(const ComponentFileOptions& o, const SeriesComponents& c) {
  if (o.files == nullptr || !single_series_graphs_on(o.PG)) return;
  const int lam = c.LAM;
  const auto list = ValueForm::ListDirected;
  const auto exponent = ValueForm::Exponent;
  if (c.has_regression())
    write_graph_series(o, c, output_file::kLinearised, "LINEARIZED SERIES", list,
                       [&](int t) { return on_original_scale(c.linearised[t], lam); });
  if (c.has_trading)
    write_graph_series(o, c, output_file::kTradingDayTotal, "TOTAL TRADE REGRESSORS", exponent,
                       [&](int t) { return c.trading_effect[t]; });
  if (c.has_outliers)
    write_graph_series(o, c, output_file::kOutlierTotal, "TOTAL OUTLIER REGRESSORS", exponent,
                       [&](int t) { return c.outlier_effect[t]; });
  if (c.has_user)
    write_graph_series(o, c, output_file::kRegressionTotal, "TOTAL REGRESSION EFFECT", exponent,
                       [&](int t) { return c.user_effect[t]; });
  if (c.has_trading || c.has_easter || c.code_present[5] == 1)
    write_graph_series(o, c, output_file::kEasterTotal, "TOTAL CALENDAR EFFECTS REGRESSORS",
                       exponent, [&](int t) {
                         return c.trading_effect[t] + c.easter_effect[t] + c.code_effect[5][t];
                       });
  if (c.has_effects())
    write_graph_series(o, c, output_file::kDeterministicTotal, "TOTAL REG-OUT-CalendarEffect",
                       exponent, [&](int t) {
                         return c.user_effect[t] + c.trading_effect[t] + c.easter_effect[t] +
                                c.outlier_effect[t];
                       });
  if (c.interpolated_present)
    write_graph_series(o, c, output_file::kInterpolated, "INTERPOLATED SERIES", list,
                       [&](int t) { return on_original_scale(c.interpolated[t], lam); });
  if (c.has_outliers)
    write_graph_series(o, c, output_file::kOutlierCorrected, "OUTLIER CORRECTED SERIES", list,
                       [&](int t) {
                         return on_original_scale(
                             corrected(c.interpolated[t], c.outlier_effect[t]), lam);
                       });
  if (c.has_trading || c.has_easter)
    write_graph_series(o, c, output_file::kCalendarCorrected,
                       "CALENDAR EFFECTS CORRECTED SERIES", list, [&](int t) {
                         return on_original_scale(
                             corrected(c.interpolated[t], c.trading_effect[t] + c.easter_effect[t]),
                             lam);
                       });
  if (c.has_user)
    write_graph_series(o, c, output_file::kRegressionCorrected,
                       "REGRESSION VARIABLES CORRECTED SERIES", list, [&](int t) {
                         return on_original_scale(corrected(c.interpolated[t], c.user_effect[t]),
                                                  lam);
                       });
}

void write_component_series(const ComponentFileOptions& o, const SeriesComponents& c) {
  const bool graphs = o.files != nullptr && single_series_graphs_on(o.PG);
  const bool batch = o.files != nullptr && per_series_graphs_on(o.ITER, o.single_report);
  // 1-2. The original series, and its per-series file in batch runs.
  if (graphs) write_original_file(o, c, output_file::kOriginal);
  if (batch) {
    list_series_file(o, output_file::kSeriesOriginal);
    write_original_file(o, c, output_file::kSeriesOriginal);
  }
  // 3. The interpolated series; fixed-lag smoothing shows nothing after it.
  const auto interpolated = [&](int t) { return on_original_scale(c.interpolated[t], c.LAM); };
  if (c.INTERP == 1 && o.missing_observations) {
    print_component_table(o, c, " INTERPOLATED SERIES", interpolated);
    if (o.NLAG > 0) return;
  } else if (c.INTERP == 2 && c.has_missing) {
    print_component_table(o, c, " INTERPOLATED SERIES", interpolated);
  }
  // 4. The linear series, and its per-series file in batch runs.
  const auto linear = [&](int t) { return on_original_scale(c.linearised[t], c.LAM); };
  if (c.has_regression()) {
    print_component_table(o, c, " LINEAR SERIES", linear);
    if (batch) {
      list_series_file(o, output_file::kSeriesLinear);
      write_graph_series(o, c, output_file::kSeriesLinear, "LINEAR SERIES", ValueForm::Fixed,
                         linear);
    }
  }
  // 5. The comparison table of a shared report.
  if (o.single_report == 1 && o.ITER > 0 && o.ITER != 4 && c.forecasts_present)
    write_comparison_table(o, c);
  // 6. The effect tables.
  print_effect_tables(o, c);
}

}  // namespace virex
