// The SeriesResult record of a pass, from the series as read and the final model.
#include "modelling/results_record.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "fixed_text.h"
#include "modelling/main_driver.h"
#include "report/component_series.h"
#include "report/duvak_file.h"
#include "series/pass.h"
#include "series/run_context.h"

namespace virex {

namespace {

constexpr double kNormalQuantile975 = 1.96;  // two-sided 95 % bounds, as the report's bands

double or_null(double v) { return std::isfinite(v) ? v : kResultNull; }

// A standard error the estimation did not give (fixed parameters carry 1e-6 or 0).
bool has_standard_error(double se) { return std::isfinite(se) && se > 1e-6; }

std::string trimmed_text(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

// Label and index as the report prints them, with one blank between them ("MA1 1", "TRAD 2").
std::string label_name(std::string_view label, int index) {
  return trimmed_text(label) + " " + std::to_string(index);
}

// ---- the model ------------------------------------------------------------------------------

void fill_model(const Pass& pass, SeriesResult& r) {
  const ArimaSpec& m = pass.arima;
  const RunParameters& p = pass.params;
  const int lam = p.LAM == 0 || p.LAM == 1 ? p.LAM : m.LAM;
  r.logs = lam == 0;
  ResultModel model;
  model.p = m.P;
  model.d = m.D;
  model.q = m.Q;
  model.bp = m.BP;
  model.bd = m.BD;
  model.bq = m.BQ;
  model.period = p.MQ;
  model.mean = pass.regression.n_mean > 0;
  r.model = model;
}

// The four ARMA blocks in the order of the parameter vector, as the estimation table lists
// them: AR1, AR2 (seasonal), MA1, MA2 (seasonal).
void fill_arma(const Pass& pass, const ModelFit& fit, SeriesResult& r) {
  const ArimaSpec& m = pass.arima;
  struct Block {
    const char* kind;
    const char* label;
    int first, count, lag_step;
  };
  const Block blocks[] = {{"ar", "AR1", 1, m.P, 1},
                          {"seasonal_ar", "AR2", m.P + 1, m.BP, m.MQ},
                          {"ma", "MA1", m.NAR + 1, m.Q, 1},
                          {"seasonal_ma", "MA2", m.NAR + m.Q + 1, m.BQ, m.MQ}};
  for (const Block& b : blocks) {
    for (int k = 1; k <= b.count; ++k) {
      const int i = b.first + k - 1;
      if (i < 1 || i > kMaxParams) continue;
      ResultCoefficient c;
      c.kind = b.kind;
      c.name = label_name(b.label, k);
      c.lag = k * b.lag_step;
      c.value = or_null(m.x[i]);
      const bool free = m.mask.flag[i] != 1 && has_standard_error(fit.se[i]);
      c.se = free ? fit.se[i] : kResultNull;
      c.t = free ? or_null(fit.t[i]) : kResultNull;
      r.arma.push_back(c);
    }
  }
}

struct RegressionValue {
  double value = kResultNull, se = kResultNull, t = kResultNull;
};

// Coefficient of regression column j: the concentrated estimates, or the parameter vector.
RegressionValue regression_value(const Pass& pass, const ModelFit& fit, int j) {
  const RegressionSet& reg = pass.regression;
  RegressionValue v;
  if (reg.NCONC > 0) {
    v.value = or_null(reg.coef[j]);
    if (has_standard_error(reg.se[j])) {
      v.se = reg.se[j];
      v.t = or_null(reg.t[j]);
    }
    return v;
  }
  const int i = pass.arima.N + j;
  if (i < 1 || i > kMaxParams) return v;
  v.value = or_null(pass.arima.x[i]);
  if (pass.arima.mask.flag[i] != 1 && has_standard_error(fit.se[i])) {
    v.se = fit.se[i];
    v.t = or_null(fit.t[i]);
  }
  return v;
}

void add_regression(SeriesResult& r, const char* kind, std::string name, RegressionValue v) {
  ResultCoefficient c;
  c.kind = kind;
  c.name = std::move(name);
  c.value = v.value;
  c.se = v.se;
  c.t = v.t;
  r.regression.push_back(std::move(c));
}

// Trading-day column k of ITRAD columns: the leap-year column is the second of two and the
// seventh of seven.
bool is_leap_year_column(int ITRAD, int k) {
  return (ITRAD == 2 && k == 2) || (ITRAD == 7 && k == 7);
}

// The regression columns in their order (mean, user, trading day, Easter, outliers); the
// impulses of missing observations are given as interpolations instead.
void fill_regression(const Pass& pass, const ModelFit& fit, SeriesResult& r) {
  const RegressionSet& reg = pass.regression;
  int j = 0;
  for (int k = 1; k <= reg.n_mean; ++k)
    add_regression(r, "mean", "MU", regression_value(pass, fit, ++j));
  for (int k = 1; k <= reg.n_user; ++k) {
    const bool intervention = k <= kMaxRegCols && pass.reg_input.intervention[k];
    add_regression(r, intervention ? "intervention" : "user", label_name("REG", k),
                   regression_value(pass, fit, ++j));
  }
  for (int k = 1; k <= reg.n_trading; ++k) {
    const char* kind = is_leap_year_column(pass.params.ITRAD, k) ? "leap_year" : "trading_day";
    add_regression(r, kind, label_name("TRAD", k), regression_value(pass, fit, ++j));
  }
  for (int k = 1; k <= reg.n_easter; ++k)
    add_regression(r, "easter", label_name("EAST", k), regression_value(pass, fit, ++j));
  const OutlierList& out = pass.outliers;
  for (int k = 1; k <= reg.n_outlier; ++k) {
    const RegressionValue v = regression_value(pass, fit, ++j);
    add_regression(r, "outlier", label_name("OUT", k), v);
    if (k > out.count) continue;
    ResultOutlier o;
    o.type = outlier_type_name(out.type[k]);
    o.position = out.position[k];
    o.value = v.value;
    o.se = v.se;
    o.t = v.t;
    r.outliers.push_back(o);
  }
}

// ---- residuals ------------------------------------------------------------------------------

void fill_residual_statistics(const Pass& pass, const ModellingWork& w, int n, SeriesResult& r) {
  const ResidualStats& s = w.residual_stats;
  ResultResiduals res;
  res.n = n;
  res.se = or_null(s.sigma > 0.0 ? s.sigma : w.fit.se_res);
  res.aic = or_null(w.fit.AIC);
  res.bic = or_null(w.fit.BIC);
  // The autocorrelations of the residuals, their Ljung-Box statistic and that of the squared
  // residuals: also with fixed parameters, whose report prints these correlograms alone.
  if (s.M > 0) {
    res.ljung_box_q = or_null(s.Q);
    res.ljung_box_order = s.Q_order;
    res.ljung_box_df = s.Q_order - pass.arima.N;
    res.ljung_box_p = or_null(1.0 - s.Q_distribution);
    res.q_squared = or_null(s.Q_squared);
    res.acf = s.acf;
    res.acf_se = s.acf_se;
  }
  if (s.n > 0 && s.M > 0) {
    res.mean = or_null(s.mean);
    res.mean_t = or_null(s.mean_t);
    if (s.QS != -99.99) res.seasonal_q = or_null(s.QS);
    res.normality = or_null(s.normality);
    res.normality_p = or_null(1.0 - s.normality_distribution);
    res.skewness = or_null(s.skewness);
    res.skewness_t = or_null(s.skewness_t);
    res.kurtosis = or_null(s.kurtosis);
    res.kurtosis_t = or_null(s.kurtosis_t);
    res.durbin_watson = or_null(s.DW);
    res.runs_t = or_null(s.runs_t);
  }
  r.residuals = std::move(res);
}

// The residuals of the final model at the observations they belong to: the last one at the
// last observation of the estimation, each earlier one at the observation before, passing
// over the missing observations that the skipping approach leaves without a residual.
void place_residuals(const Pass& pass, const ModelFit& fit, int n, bool skipping, SeriesResult& r) {
  std::vector<double>& out = r.series.residuals;
  out.assign(static_cast<std::size_t>(r.nobs), kResultNull);
  const RunParameters& p = pass.params;
  int t = std::min(r.nobs, p.NBACK < 0 ? r.nobs + p.NBACK : pass.series.NZ);
  for (int k = fit.M; k > fit.M - n && k >= 1 && t >= 1; --k, --t) {
    while (skipping && t >= 1 && pass.series.as_read[t] == MISSING_CODE) --t;
    if (t < 1) break;
    out[static_cast<std::size_t>(t - 1)] = or_null(fit.residuals[k]);
  }
}

// ---- forecasts and interpolations -----------------------------------------------------------

void fill_forecasts(const ModellingWork& w, bool logs, SeriesResult& r) {
  const ForecastResult& f = w.forecast;
  if (f.NPRED <= 0 || f.status != FilterStatus::kOk) return;
  for (int h = 1; h <= f.NPRED && h <= kMaxObsPred; ++h) {
    ResultForecast x;
    x.horizon = h;
    x.position = f.origin + h;
    x.value = or_null(f.f[h]);
    x.se = or_null(f.s[h]);
    x.value_data = or_null(f.F[h]);
    x.se_data = or_null(f.S[h]);
    const double half = kNormalQuantile975 * f.s[h];
    x.lower_data = or_null(logs ? std::exp(f.f[h] - half) : f.F[h] - kNormalQuantile975 * f.S[h]);
    x.upper_data = or_null(logs ? std::exp(f.f[h] + half) : f.F[h] + kNormalQuantile975 * f.S[h]);
    r.forecasts.push_back(x);
  }
}

// A value on the scale of the data and its standard error: for logs exp(v) and the log-normal
// standard error exp(v) sqrt(exp(se^2) - 1).
void to_data_scale(double v, double se, bool logs, ResultInterpolation& out) {
  out.value_transformed = or_null(v);
  out.se_transformed = or_null(se);
  if (!logs) {
    out.value = or_null(v);
    out.se = or_null(se);
    return;
  }
  out.value = or_null(std::exp(v));
  out.se = std::isfinite(se) ? or_null(std::exp(v) * std::sqrt(std::expm1(se * se))) : kResultNull;
}

void fill_interpolations(const Pass& pass, const ModellingWork& w, bool skipping, bool logs,
                         SeriesResult& r) {
  if (skipping) {
    const InterpolationResult& in = w.interpolation;
    if (w.interpolated.present == 0) return;
    for (int k = 1; k <= in.count && k <= kMaxObs; ++k) {
      ResultInterpolation x;
      x.position = in.obs[k].t;
      to_data_scale(in.obs[k].value, in.obs[k].se, logs, x);
      r.interpolations.push_back(x);
    }
    return;
  }
  // Missing observations as additive outliers: the interpolated series at each impulse, the
  // standard error of its coefficient.
  const RegressionSet& reg = pass.regression;
  if (w.interpolated.present == 0 || reg.n_missing == 0) return;
  for (int k = 1; k <= reg.n_missing && k <= kMaxObs; ++k) {
    const int t = w.data.missing.position[k];
    if (t < 1 || t > kMaxObs) continue;
    ResultInterpolation x;
    x.position = t;
    const RegressionValue v = regression_value(pass, w.fit, reg.first_missing_column() + k - 1);
    to_data_scale(w.interpolated.model_scale[t], v.se, logs, x);
    r.interpolations.push_back(x);
  }
}

// ---- the series and its effects -------------------------------------------------------------

std::vector<double> on_data_scale(const ComponentArray& a, int n, int lam) {
  std::vector<double> v(static_cast<std::size_t>(n), kResultNull);
  for (int t = 1; t <= n; ++t)
    if (a[t] != MISSING_CODE)
      v[static_cast<std::size_t>(t - 1)] = or_null(on_original_scale(a[t], lam));
  return v;
}

void fill_components(const Pass& pass, const ModellingWork& w, SeriesResult& r) {
  // The parts of a series fill some hundred kilobytes: one buffer per thread serves every
  // series (the decomposition sets it whole each time).
  thread_local const std::unique_ptr<SeriesComponents> components =
      std::make_unique<SeriesComponents>();
  SeriesComponents* c = components.get();
  decompose_final_model(pass, w, *c);
  const int n = std::min(r.nobs, c->NZ);
  const int lam = c->LAM;
  r.series.linearised = on_data_scale(c->linearised, n, lam);
  if (c->has_outliers) r.series.outlier_effects = on_data_scale(c->outlier_effect, n, lam);
  if (c->has_trading || c->has_easter) {
    ComponentArray calendar{};
    for (int t = 1; t <= n; ++t) calendar[t] = c->trading_effect[t] + c->easter_effect[t];
    r.series.calendar_effects = on_data_scale(calendar, n, lam);
  }
}

}  // namespace

void note_model_change(ResultHistory& history, std::initializer_list<std::string_view> lines) {
  std::string note;
  for (std::string_view line : lines) {
    const std::string part = trimmed_text(line);
    if (part.empty()) continue;
    if (!note.empty()) note += ' ';
    note += part;
  }
  history.notes.push_back(std::move(note));
}

std::string orders_text(const ArimaSpec& m) {
  const auto three = [](int a, int b, int c) {
    return "(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + ")";
  };
  return three(m.P, m.D, m.Q) + three(m.BP, m.BD, m.BQ);
}

void note_unit_roots(const ArmaLayout& before, const ArimaSpec& m, ResultHistory& history) {
  if (m.P < before.P)
    note_model_change(history, {" UNIT ROOT IN REGULAR AR PART: ", " D CHANGED TO " +
                                std::to_string(m.D), " P CHANGED TO " + std::to_string(m.P)});
  if (m.BP < before.BP)
    note_model_change(history, {" UNIT ROOT IN SEASONAL AR PART: ", " BD CHANGED TO " +
                                std::to_string(m.BD), " BP CHANGED TO " + std::to_string(m.BP)});
}

void note_outlier_pass(const OutlierList& list, ResultHistory& history) {
  ++history.outlier_passes;
  std::string note = "OUTLIER SEARCH " + std::to_string(history.outlier_passes) + ":";
  if (list.count <= 0) note += " NO OUTLIERS DETECTED";
  for (int k = 1; k <= list.count && k <= kMaxOutliers; ++k) {
    note += k > 1 ? ", " : " ";
    note += std::to_string(list.position[k]) + " " + outlier_type_name(list.type[k]) + " (" +
            std::to_string(list.period[k]) + " " + std::to_string(list.year[k]) + ")";
  }
  history.notes.push_back(std::move(note));
}

std::string result_file_name(std::string_view short_name) {
  std::string name = trimmed_text(short_name);
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return name;
}

void start_series_result(const SeriesRecord& s, SeriesResult& r) {
  r = SeriesResult{};
  r.title = trimmed_text(s.list_title);
  r.frequency = s.frequency;
  r.start_year = s.start_year;
  r.start_period = s.start_period;
  r.nobs = std::clamp(s.as_read_nz, 0, kMaxObs);
  r.series.data.assign(static_cast<std::size_t>(r.nobs), kResultNull);
  r.series.residuals.assign(static_cast<std::size_t>(r.nobs), kResultNull);
  for (int t = 1; t <= r.nobs; ++t)
    if (s.as_read[t] != MISSING_CODE) r.series.data[static_cast<std::size_t>(t - 1)] = s.as_read[t];
}

void fill_series_orders(const Pass& pass, SeriesResult& r) {
  r.status = ResultStatus::Modelled;
  fill_model(pass, r);
}

void fill_series_result(const RunContext& /*ctx*/, const Pass& pass, const ModellingWork& w,
                        bool skipping, SeriesResult& r) {
  fill_series_orders(pass, r);
  fill_arma(pass, w.fit, r);
  fill_regression(pass, w.fit, r);
  const int n =
      w.residual_stats.n > 0 ? w.residual_stats.n : std::max(w.fit.M - pass.regression.NCONC, 0);
  fill_residual_statistics(pass, w, n, r);
  place_residuals(pass, w.fit, n, skipping, r);
  fill_forecasts(w, *r.logs, r);
  fill_interpolations(pass, w, skipping, *r.logs, r);
  fill_components(pass, w, r);
  r.history = w.record.history;
  const RegressionSet& reg = pass.regression;
  if (reg.n_trading > 0) r.history.effects.trading_day = true;
  if (reg.n_easter > 0) r.history.effects.easter = true;
  r.history.effects.mean = reg.n_mean > 0;
}

}  // namespace virex
