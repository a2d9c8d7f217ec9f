// Forecast stage of the final model: forecasts and standard errors on the model and the
// original scale from one pass of the square-root filter, the regression-uncertainty term,
// the held-back observations, the continuation of the forecast function, the report table and
// the forecast files.
#include "forecast/forecasts.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "io/fio.h"

namespace virex {
namespace {

constexpr double kNegligibleWeight = 1e-60;

// Clears the filter's forecast switches when the stage leaves, whatever the path.
struct RequestGuard {
  SquareRootRequest& request;
  ~RequestGuard() {
    request.NPRED = 0;
    request.NBACK = 0;
  }
};

// Variance contribution of the estimated concentrated coefficients at position t: with d the
// regression design at t minus the part the filter predicted from the sample (the columns'
// own predictions), and R the triangular factor of the filtered standardised columns, the
// coefficient covariance is sigma2 (R'R)^-1, so r = sigma2 |R'^-1 d|^2 (forward substitution).
double regression_variance(const RegressionSet& reg, const ForecastPath& path, const QrFactor& qr,
                           int t, double sigma2) {
  const int nc = path.NCONC;
  std::array<double, kMaxRegCols + 1> w{};
  double sum = 0.0;
  for (int i = 1; i <= nc; ++i) {
    double v = reg.at(t, i) - path.col_pred_at(i, t);
    for (int k = 1; k < i; ++k) {
      const double rk = qr.r(k, i);
      if (std::fabs(rk) >= kNegligibleWeight) v -= rk * w[k];
    }
    const double di = qr.d[i];
    w[i] = std::fabs(di) >= kNegligibleWeight ? v / di : 0.0;
    sum += w[i] * w[i];
  }
  return sigma2 * sum;
}

// Regression effect at position t that the filter's prediction does not contain.
double regression_effect(const ArimaSpec& arima, const RegressionSet& reg, const ForecastPath& path,
                         std::span<const double> x, int t) {
  double s = 0.0;
  if (reg.NCONC > 0) {
    for (int j = 1; j <= reg.NCONC; ++j) {
      const double b = reg.coef[j];
      if (b != 0.0) s += b * (reg.at(t, j) - path.col_pred_at(j, t));
    }
    return s;
  }
  for (int j = 1; j <= reg.NREG; ++j) {
    const int pos = arima.N + j;
    const double b = pos < static_cast<int>(x.size()) ? x[pos] : 0.0;
    if (b != 0.0) s += b * reg.at(t, j);
  }
  return s;
}

// Header records shared by PRED.T6 and the .FTX file, then the observed lines: the original
// series at the NPRED + 1 positions that end at the forecast origin, each written three times.
int write_file_head(int unit, const ForecastSettings& st, const ForecastResult& r) {
  int status = 0;
  auto keep = [&status](int s) {
    if (status == 0 && s != 0) status = s;
  };
  keep(fio::write(unit, "(I4)", r.NPRED));
  keep(fio::write(unit, "(I4)", r.NZ - std::abs(r.NBACK)));
  keep(fio::write(unit, "(I2)", st.MQ));
  keep(fio::write(unit, "(I2)", st.LAM));
  std::string title = st.title;
  title.resize(kTitleLen, ' ');
  keep(fio::write(unit, "(A)", title));
  keep(fio::write(unit, "(A)", " FORECASTS ORIGINAL SERIES"));
  for (int t = r.origin - r.NPRED; t <= r.origin; ++t) {
    if (t < 1 || t >= static_cast<int>(st.original.size())) continue;
    const double v = st.original[t];
    keep(fio::write_list(unit, v, v, v));
  }
  return status;
}

}  // namespace

void original_scale(double f, double s, int lam, int logn, double& F, double& S) {
  if (lam != 0) {
    F = f;
    S = s;
    return;
  }
  const double g = logn == 1 ? f + 0.5 * s * s : f;
  F = std::exp(g);
  S = F * std::sqrt(std::exp(s * s) - 1.0);
}

FilterStatus compute_forecasts(LikelihoodModel& model, std::span<const double> x,
                               const ForecastSettings& st, SquareRootFilterWork& work,
                               ForecastResult& res) {
  res = ForecastResult{};
  const int nz = model.data.NZ;
  res.NZ = nz;
  res.NBACK = st.NBACK;
  res.origin = nz - std::max(st.NBACK, 0);
  if (st.NPRED <= 0) return res.status = FilterStatus::kOk;

  work.request.NPRED = st.NPRED;
  work.request.NBACK = st.NBACK;
  RequestGuard guard{work.request};
  FilterOutput out;
  const FilterStatus fs = square_root_pass(model, x, out, work);
  if (fs != FilterStatus::kOk) return res.status = fs;

  const ArimaSpec& arima = model.arima;
  const RegressionSet& reg = model.reg;
  const ForecastPath& path = work.path;
  const QrFactor& qr = model.work.qr;
  const bool regression_term = st.given_variance == 0 && reg.NCONC > 0;
  res.NPRED = st.NPRED;
  res.origin = path.origin;

  // f(h), s(h) on the model scale, F(h), S(h) on the original scale.
  for (int h = 1; h <= st.NPRED; ++h) {
    const int t = path.origin + h;
    res.f[h] = path.pred[t] + regression_effect(arima, reg, path, x, t);
    res.r[h] = regression_term ? regression_variance(reg, path, qr, t, st.sigma2) : 0.0;
    const double v = st.sigma2 * path.mse[t] + res.r[h];
    res.s[h] = v > 0.0 ? std::sqrt(v) : kTinyForecastSe;
    original_scale(res.f[h], res.s[h], st.LAM, st.LOGN, res.F[h], res.S[h]);
    if (t > nz && t - nz <= kKeptForecasts) {
      const int k = t - nz;
      res.kept_f[k] = res.f[h];
      res.kept_s[k] = res.s[h];
      res.kept_S[k] = res.S[h];
      res.n_kept = k;
    }
  }

  // The first held-back observation for the quality-control list.
  if (st.PROBEX == 1 && st.NBACK > 0 && path.origin + 1 <= nz) {
    const int t = path.origin + 1;
    res.qc_stored = 1;
    res.qc_standardised_error = (model.data.y[t] - res.f[1]) / res.s[1];
    res.qc_observed = t < static_cast<int>(st.original.size()) ? st.original[t] : 0.0;
    res.qc_forecast = res.F[1];
    res.qc_standard_error = res.s[1];
  }

  // Continuation: the final state holds the predictions of the positions after the last
  // step. The regression columns end with the forecast horizon, so with regression the
  // continuation stops there, which leaves no position.
  if (st.NBACK == 0) {
    for (int j = 2; j <= path.n_state; ++j) {
      const int pos = path.last + j - 1;
      if (pos > kMaxObsPred || (reg.NREG > 0 && pos > nz + st.NPRED)) break;
      const int c = ++res.n_continuation;
      res.continuation_position[c] = pos;
      res.continuation[c] = path.final_state[j];
      res.continuation_original[c] =
          st.LAM == 0 ? std::exp(res.continuation[c]) : res.continuation[c];
    }
  }
  return res.status = FilterStatus::kOk;
}

void print_forecast_table(const ForecastResult& res, std::span<const double> y) {
  if (res.NPRED <= 0) return;
  constexpr int u = kReportUnit;
  fio::write_list(u, "");
  fio::write_list(u, "FORECASTS: ");
  fio::write_list(u, "");
  fio::write_list(u, "ORIGIN: ", res.origin, " NUMBER: ", res.NPRED);
  fio::write_list(u, "");
  // The two column-title records are wider than the 80 characters after which libf2c's
  // list-directed output starts a new record; written as one formatted record each (a
  // leading blank and the texts, as the list-directed record would be) they stay above their
  // columns.
  fio::write(u, "(1X,7A)", "OBS ", "      FORECAST ", "       STD ERROR ", "          ACTUAL    ",
             "         RESIDUAL ", "      FORECAST", "          STD ERROR ");
  fio::write(u, "(1X,6A)", "      (TR. SERIES) ", std::string(10, ' '), std::string(11, ' '),
             std::string(37, ' '), "(", "ORIGINAL SERIES)");
  auto observed = [&](int t) { return t < static_cast<int>(y.size()) ? y[t] : 0.0; };
  for (int h = 1; h <= res.NPRED; ++h) {
    const int t = res.origin + h;
    if (t <= res.NZ) {
      const double yt = observed(t);
      const double resid = yt - res.f[h];
      fio::write(u, "(1X,I3,2X,G16.6,2X,G16.6,2X,G16.6,2X,G16.6,2X,G16.6,       2X,G16.6)", t,
                 res.f[h], res.s[h], yt, resid, res.F[h], res.S[h]);
    } else {
      fio::write(u, "(1X,I3,2X,G16.6,2X,G16.6,38X,G16.6,2X,G16.6)", t, res.f[h], res.s[h], res.F[h],
                 res.S[h]);
    }
  }
  for (int c = 1; c <= res.n_continuation; ++c) {
    const int pos = res.continuation_position[c];
    if (pos <= res.NZ) {
      const double yt = observed(pos);
      fio::write(u, "(1X,I3,2X,G16.6,2X,18X,G16.6,2X,G16.6,2X,G16.6)", pos, res.continuation[c], yt,
                 yt - res.continuation[c], res.continuation_original[c]);
    } else {
      fio::write(u, "(1X,I3,2X,G16.6,2X,54X,G16.6)", pos, res.continuation[c],
                 res.continuation_original[c]);
    }
  }
}

int write_forecast_files(const OutputFileTable& table, const ForecastSettings& st,
                         const ForecastResult& res) {
  if (res.NPRED <= 0) return 0;
  int status = 0;
  auto keep = [&status](int s) {
    if (status == 0 && s != 0) status = s;
  };

  // PRED.T6: the forecasts of the last series, third value F(h) on logs, f(h) on levels.
  if (single_series_graphs_on(st.PG)) {
    const int unit = output_file_stream(output_file::kLastForecasts);
    const int open = open_output_file(table, output_file::kLastForecasts);
    keep(open);
    if (open == 0) {
      keep(write_file_head(unit, st, res));
      for (int h = 1; h <= res.NPRED; ++h) {
        keep(fio::write_list(unit, res.f[h], res.s[h], st.LAM == 0 ? res.F[h] : res.f[h]));
      }
      fio::close(unit);
    }
  }

  // <title>.FTX, listed first in the forecast list file.
  if (per_series_graphs_on(st.ITER, st.single_report)) {
    keep(fio::write(kForecastListUnit, "(A)",
                    written_file_name(table, output_file::kSeriesForecasts)));
    const int unit = output_file_stream(output_file::kSeriesForecasts);
    const int open = open_output_file(table, output_file::kSeriesForecasts);
    keep(open);
    if (open == 0) {
      keep(write_file_head(unit, st, res));
      for (int h = 1; h <= res.NPRED; ++h) {
        keep(fio::write_list(unit, res.f[h], res.s[h], res.F[h]));
      }
      fio::close(unit);
    }
  }
  return status;
}

FilterStatus run_forecasts(LikelihoodModel& model, std::span<const double> x,
                           const ForecastSettings& settings, const OutputFileTable& table,
                           SquareRootFilterWork& work, ForecastResult& result) {
  const FilterStatus st = compute_forecasts(model, x, settings, work, result);
  if (st != FilterStatus::kOk || result.NPRED <= 0) return st;
  if (settings.OUT == 1) {
    print_forecast_table(result, std::span<const double>(model.data.y.data(), model.data.NZ + 1));
  }
  write_forecast_files(table, settings, result);
  return st;
}

}  // namespace virex
