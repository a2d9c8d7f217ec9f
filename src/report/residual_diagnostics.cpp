// Residual diagnostics of a final model. The residuals are copied into a 1-based work array
// (x(t) = e[t - 1], the one conversion of this file), so the caller's array is never changed,
// not even by the analysis of the squared residuals. The report blocks are written on the
// report stream; the graph files are opened, written and closed in one go.
#include "report/residual_diagnostics.h"

#include <algorithm>
#include <cmath>

#include "io/fio.h"
#include "model/incomplete_gamma.h"
#include "model/median.h"
#include "report/text_plot.h"

namespace virex {

namespace {

using Work = std::array<double, kMaxObsPred + 1>;  // x(1) ... x(n), slot 0 unused

constexpr int kBlock = 12;  // lags per printed row

// Values taken from a span: at most the capacity of the work arrays.
int value_count(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, static_cast<std::size_t>(kMaxObsPred)));
}

int copy_values(std::span<const double> e, Work& x) {
  const int n = value_count(e.size());
  for (int t = 1; t <= n; ++t) x[t] = e[t - 1];
  return n;
}

// Mean, mean square and variance (mean square less the squared mean) of x(1) ... x(n).
struct Moments {
  double mean = 0.0;
  double mean_square = 0.0;
  double variance = 0.0;
};

Moments moments_of(const Work& x, int n) {
  Moments m;
  if (n <= 0) return m;
  double sum = 0.0;
  double sumsq = 0.0;
  for (int t = 1; t <= n; ++t) {
    sum += x[t];
    sumsq += x[t] * x[t];
  }
  m.mean = sum / n;
  m.mean_square = sumsq / n;
  m.variance = std::max(m.mean_square - m.mean * m.mean, 0.0);
  return m;
}

// Chi-squared distribution value P(df / 2, q / 2); when the gamma function does not converge
// the previous value stands.
double chi_squared_distribution(double df, double q, double previous) {
  double p = previous;
  incomplete_gamma(df / 2.0, q / 2.0, p);
  return p;
}

void print_not_enough_degrees_of_freedom() {
  fio::write(kReportUnit, "(4X,'NOT ENOUGH DEGREES OF FREEDOM')");
}

// One row of a correlogram block: values of lags first ... last.
void print_row(std::string_view fmt, const std::array<double, kMaxLags + 1>& v, int first,
               int last) {
  fio::write(kReportUnit, fmt, std::span<const double>(&v[first], last - first + 1));
}

// Order of the Ljung-Box statistic: two (eight for annual data) years of lags, IQM for other
// periods, six lags for quarterly series of 18 to 22 observations; always below n.
int ljung_box_order(int M, int n, const AcfOptions& o) {
  int L = o.IQM;
  switch (o.MQ) {
    case 1:
      L = 8;
      break;
    case 2:
    case 3:
    case 4:
    case 6:
      L = 4 * o.MQ;
      break;
    case 12:
      L = 24;
      break;
    default:
      break;
  }
  if (L >= n) L = o.IQM / 2;
  if (o.MQ == 4 && o.NZ > 17 && o.NZ <= 22) {
    L = 6;
  } else {
    L = std::min(M, L);
    if (L == 0) L = o.IQM;
  }
  return std::min(L, n - 1);
}

// Ljung-Box Q of order k from r(1) ... r(k).
double ljung_box_q(const Correlogram& acf, int k) {
  const double n = acf.n;
  double s = 0.0;
  for (int j = 1; j <= k; ++j) s += acf.r[j] * acf.r[j] / (n - j);
  return n * (n + 2.0) * s;
}

void write_correlogram_file(const ResidualCheckOptions& o, int number, std::string_view caption,
                            const Correlogram& acf) {
  if (!single_series_graphs_on(o.PG) || o.files == nullptr) return;
  const int unit = output_file_stream(number);
  open_output_file(*o.files, number);
  write_correlogram_graph_header(unit, acf.M, acf.n, 1, o.title, caption, o.MQ);
  // One value per record: the format reverts to a new record for every value.
  if (acf.M > 0) fio::write(unit, "(F18.9)", std::span<const double>(&acf.r[1], acf.M));
  fio::close(unit);
}

void plot_correlogram(const Correlogram& c) {
  plot_values(std::span<const double>(&c.r[1], c.M), PlotMode::Correlogram,
              std::span<const double>(&c.se[1], c.M));
}

AcfOptions residual_acf_options(const ResidualCheckOptions& o, int IQM, int print) {
  AcfOptions a;
  a.mode = AcfMode::Residual;
  a.IQM = IQM;
  a.print = print;
  a.OUT = o.OUT;
  a.MQ = o.MQ;
  a.NZ = o.NZ;
  a.narma = o.narma;
  a.PFULL = o.PFULL;
  a.QFULL = o.QFULL;
  return a;
}

// Autocorrelations of the squared residuals centred on their mean (a test of remaining
// conditional heteroscedasticity); printed without touching the stored distribution value.
// Returns their Ljung-Box Q.
double squared_residual_autocorrelations(const Work& x, int n, int& M,
                                         const ResidualCheckOptions& o, int IQM,
                                         Correlogram& acf2) {
  const double mean_square = moments_of(x, n).mean_square;
  Work y{};
  for (int t = 1; t <= n; ++t) y[t] = x[t] * x[t] - mean_square;
  if (o.OUT == 1) fio::write(kReportUnit, "(/,/,/,' SQUARED RESIDUALS:',/,' ------------------')");
  LjungBox lb2;
  autocorrelations(std::span<const double>(&y[1], n), M, residual_acf_options(o, IQM, -1), acf2,
                   lb2);
  return lb2.Q;
}

double median_of(const Work& x, int n) {
  if (n <= 0) return 0.0;
  Work s = x;
  return virex::median_of(std::span<double>(&s[1], n));
}

// The values of a correlogram, x(t) = x[t - 1], t = 1 ... len; in series mode a missing value
// takes no part.
struct AcfValues {
  std::span<const double> x;
  int len = 0;
  bool series = false;
  bool present(int t) const { return !series || x[t - 1] != MISSING_CODE; }
};

// Second moment about zero (the series are differenced, or residuals, so no mean is taken),
// floored at 1e-15. Sets acf.n to the values used and clears acf.M.
double second_moment(const AcfValues& v, Correlogram& acf) {
  int n = 0;
  double c0 = 0.0;
  for (int t = 1; t <= v.len; ++t) {
    if (!v.present(t)) continue;
    ++n;
    c0 += v.x[t - 1] * v.x[t - 1];
  }
  if (n > 0) c0 /= n;
  if (!(c0 >= 1e-15)) c0 = 1e-15;
  acf.n = n;
  acf.M = 0;
  return c0;
}

// Lag count: enough lags for the ARMA orders, below the number of values n. False (printed)
// when residuals leave no lag.
bool fit_lag_count(int& M, int n, const AcfOptions& o, bool series) {
  M = std::max(M, o.PFULL + o.QFULL + 1);
  if (series && o.IQM < 0 && n > 0) {
    const double ln = std::log(static_cast<double>(n));
    M = std::max(M, static_cast<int>(ln * ln));
  }
  if (M >= n) {
    M = std::min(M, n - n / 4);
    if (o.OUT == 1) fio::write_list(kReportUnit, "M HAS BEEN MODIFIED TO ", M);
  }
  if (!series && M >= n) {
    M = n - 2;
    if (M <= 0) {
      M = std::max(M, 0);
      print_not_enough_degrees_of_freedom();
      return false;
    }
  }
  M = std::clamp(M, 0, kMaxLags - 1);
  return true;
}

// r(k) = sum x(t) x(t-k) / n / c0 for k = 1 ... lags, over the pairs of present values.
void lag_correlations(const AcfValues& v, int lags, double c0, Correlogram& acf) {
  for (int k = 1; k <= lags; ++k) {
    double s = 0.0;
    for (int t = k + 1; t <= v.len; ++t) {
      if (v.present(t) && v.present(t - k)) s += v.x[t - 1] * v.x[t - k - 1];
    }
    acf.r[k] = s / acf.n / c0;
  }
}

// Standard errors of lags 1 ... acf.M: white noise for residuals, Bartlett's formula for a
// series.
void correlation_standard_errors(bool series, Correlogram& acf) {
  const double base = acf.n > 0 ? 1.0 / acf.n : 0.0;
  double bartlett = 1.0;
  for (int k = 1; k <= acf.M; ++k) {
    acf.se[k] = std::sqrt((series ? bartlett : 1.0) * base);
    bartlett += 2.0 * acf.r[k] * acf.r[k];
  }
}

// The autocorrelation block: r and SE, and for residuals the Ljung-Box Q of every order with
// its p-value.
void print_autocorrelations(const Correlogram& acf, const AcfOptions& o, bool series) {
  const int M = acf.M;
  fio::write(kReportUnit, "(/,/,/,/,' AUTOCORRELATIONS',/,' ----------------')");
  std::array<double, kMaxLags + 1> q{};
  std::array<double, kMaxLags + 1> pv{};
  if (!series) {
    double previous = 0.0;
    for (int k = 1; k <= M; ++k) {
      q[k] = ljung_box_q(acf, k);
      // The gamma function gives 2 for k <= p, so those lags show -1.00.
      previous = chi_squared_distribution(k - o.narma, q[k], previous);
      pv[k] = 1.0 - previous;
    }
  }
  for (int first = 1; first <= M; first += kBlock) {
    const int last = std::min(M, first + kBlock - 1);
    print_row("('   ',12F9.4)", acf.r, first, last);
    print_row("(' SE',12F9.4)", acf.se, first, last);
    if (!series) {
      print_row("(' Q ',12F9.2)", q, first, last);
      print_row("(' PV',12F9.2)", pv, first, last);
    }
  }
}

// Ljung-Box statistic of order L of the residuals with L - p degrees of freedom, stored in lb
// as the report expects, and its line.
AcfStatus store_ljung_box(const Correlogram& acf, int L, const AcfOptions& o, LjungBox& lb) {
  const double Q = ljung_box_q(acf, std::max(L, 0));
  const int df = L - o.narma;
  if (o.print != -1) lb.distribution = chi_squared_distribution(df, Q, lb.distribution);
  if (df < 1) {
    print_not_enough_degrees_of_freedom();
    return AcfStatus::NotEnoughDegreesOfFreedom;
  }
  lb.Q = Q;
  lb.order = L;
  lb.df = df;
  if (o.print != 0 && o.OUT == 1) {
    fio::write(kReportUnit,
               "(/,3X,'LJUNG-BOX Q VALUE OF ORDER',I3,' IS',F9.2,' AND IF RESIDUALS',' ARE "
               "RANDOM IT SHOULD BE DISTRIBUTED AS CHI-SQUARED(',I2,')')",
               L, Q, df);
  }
  return AcfStatus::Ok;
}

}  // namespace

AcfStatus autocorrelations(std::span<const double> x, int& M, const AcfOptions& o, Correlogram& acf,
                           LjungBox& lb) {
  const AcfValues values{x, value_count(x.size()), o.mode == AcfMode::Series};
  const double c0 = second_moment(values, acf);
  if (!fit_lag_count(M, acf.n, o, values.series)) return AcfStatus::NotEnoughDegreesOfFreedom;

  const int L = values.series ? 0 : ljung_box_order(M, acf.n, o);
  lag_correlations(values, std::max(M, L), c0, acf);
  acf.M = M;
  correlation_standard_errors(values.series, acf);
  if (o.print != 0 && o.OUT == 1) print_autocorrelations(acf, o, values.series);
  if (values.series) return AcfStatus::Ok;
  return store_ljung_box(acf, L, o, lb);
}

void partial_autocorrelations(const Correlogram& acf, int M, int OUT, Correlogram& pacf) {
  M = std::clamp(M, 0, acf.M);
  pacf.n = acf.n;
  pacf.M = M;
  const double se = acf.n > 0 ? 1.0 / std::sqrt(static_cast<double>(acf.n)) : 0.0;

  // Durbin-Levinson recursion: phi(k, j) from phi(k-1, j); `prev` holds row k - 1.
  std::array<double, kMaxLags + 1> prev{};
  std::array<double, kMaxLags + 1> cur{};
  bool degenerate = false;
  for (int k = 1; k <= M; ++k) {
    pacf.se[k] = se;
    if (degenerate) {
      pacf.r[k] = 0.0;
      continue;
    }
    double num = acf.r[k];
    double den = 1.0;
    for (int j = 1; j < k; ++j) {
      num -= prev[j] * acf.r[k - j];
      den -= prev[j] * acf.r[j];
    }
    if (den == 0.0 || !std::isfinite(den)) {
      // The correlations are those of a deterministic process: no further partial terms.
      degenerate = true;
      pacf.r[k] = 0.0;
      continue;
    }
    cur[k] = num / den;
    for (int j = 1; j < k; ++j) cur[j] = prev[j] - cur[k] * prev[k - j];
    prev = cur;
    pacf.r[k] = cur[k];
  }

  if (OUT != 1) return;
  fio::write(kReportUnit, "(/,/,' PARTIAL AUTOCORRELATIONS',/,' ---------------------')");
  for (int first = 1; first <= M; first += kBlock) {
    const int last = std::min(M, first + kBlock - 1);
    print_row("('   ',12(2X,F7.4))", pacf.r, first, last);
    print_row("(' SE',12(2X,F7.4))", pacf.se, first, last);
  }
}

RunsTest runs_test(std::span<const double> x, double m, int OUT) {
  RunsTest rt;
  rt.n = value_count(x.size());
  // x[t - 1] is x(t); s(t) = 1 when x(t) >= m.
  int previous = -1;
  for (int t = 1; t <= rt.n; ++t) {
    const int s = x[t - 1] >= m ? 1 : 0;
    rt.n_plus += s;
    if (t > 1 && s != previous) ++rt.runs;
    previous = s;
  }
  if (rt.n > 0) ++rt.runs;
  rt.n_minus = rt.n - rt.n_plus;
  if (OUT == 1) {
    fio::write(kReportUnit,
               "('  NUM.DATA=',I4,/,'   NUM.(+)=',I4,/,'   NUM.(-)=',I4,/,'  NUM.RUNS=',I4)", rt.n,
               rt.n_plus, rt.n_minus, rt.runs);
  }
  // Moments of the number of runs under randomness; the expectation keeps the integer part.
  const double g = 2.0 * rt.n_plus * rt.n_minus;
  const int h = rt.n_plus + rt.n_minus;
  rt.expected = (h > 0 ? 2 * rt.n_plus * rt.n_minus / h : 0) + 1;
  rt.sd = h > 1 ? std::sqrt(g * (g - h) / (static_cast<double>(h) * h * (h - 1))) : 0.0;
  rt.t = (rt.runs - rt.expected) / std::max(rt.sd, 1e-9);
  if (OUT == 1) fio::write(kReportUnit, "('   T-VALUE=',F8.4)", rt.t);
  return rt;
}

void list_large_residuals(std::span<const double> e, const ResidualCheckOptions& o) {
  if (o.OUT != 1 || !(o.sigma > 0.0)) return;
  const double threshold = std::max(o.threshold, 2.5);
  const int MQ = std::max(o.MQ, 1);
  const int n = value_count(e.size());
  for (int t = 1; t <= n; ++t) {
    const double z = e[t - 1] / o.sigma;
    if (!(std::fabs(z) > threshold)) continue;
    const int T = t + o.lost;
    // Calendar position of observation T, counted from period 1 of the start year.
    const int position = T + std::max(o.start_period, 1) - 1;
    const int remainder = position % MQ;
    const int period = remainder == 0 ? MQ : remainder;
    const int year = o.start_year + position / MQ - (remainder == 0 ? 1 : 0);
    fio::write(kReportUnit, "(/,/,'STUDENTIZED RESIDUAL OF',F8.4,'  AT T=',I3,4X,'(',I2,1X,I4,')')",
               z, T, period, year);
  }
}

namespace {

// Standard error of the mean of the residuals and its t value.
struct MeanTest {
  double se = 0.0;
  double t = 0.0;
};

MeanTest mean_test(const Moments& mom, int n) {
  MeanTest m;
  m.se = n > 0 ? std::sqrt(mom.variance / n) : 0.0;
  m.t = m.se > 0.0 ? mom.mean / m.se : 0.0;
  return m;
}

void write_too_few_residuals(double mean, double mean_t, double sigma) {
  fio::write(kReportUnit,
             "(/,/,/,2X,'RESIDUALS STATISTICS',/,2X,'--------------------',/,/,2X,'        "
             "       MEAN=',D12.4,10X,'( T-VALUE =',F8.4,' )',/,2X,'     STANDARD ERROR=',"
             "D12.4)",
             mean, mean_t, sigma);
  fio::write(kReportUnit, "(/,2X,A)", "TOO FEW RESIDUALS TO ");
  fio::write(kReportUnit, "(2X,A)", "COMPUTE OTHER STATISTICS ON THEM");
}

// Standard errors of skewness and kurtosis under normality.
struct ShapeErrors {
  double skewness = 0.0;  // sqrt(6 / n)
  double kurtosis = 0.0;  // sqrt(24 / n)
};

// Skewness and kurtosis of x(1) ... x(n), their t values and the normality statistic N with its
// chi-squared(2) distribution value, into the record. Returns the standard errors.
ShapeErrors normality_test(const Work& x, int n, const Moments& mom, ResidualStats& st) {
  const double mean = mom.mean;
  const double v = mom.variance;
  // Moments about the mean; a constant series has neither skewness nor excess kurtosis.
  double m3 = 0.0;
  double m4 = 0.0;
  for (int t = 1; t <= n; ++t) {
    const double d = x[t] - mean;
    m3 += d * d * d;
    m4 += d * d * d * d;
  }
  ShapeErrors se;
  st.skewness = v > 0.0 ? m3 / (std::pow(v, 1.5) * n) : 0.0;
  st.kurtosis = v > 0.0 ? m4 / (v * v * n) : 0.0;
  se.skewness = std::sqrt(6.0 / n);
  se.kurtosis = std::sqrt(24.0 / n);
  st.skewness_t = st.skewness / se.skewness;
  st.kurtosis_t = v > 0.0 ? (st.kurtosis - 3.0) / se.kurtosis : 0.0;
  st.normality = st.skewness_t * st.skewness_t + st.kurtosis_t * st.kurtosis_t;
  st.normality_distribution = chi_squared_distribution(2.0, st.normality, 0.0);
  return se;
}

// Durbin-Watson statistic: the sum of squared first differences over the residual sum of
// squares SSR (0 when SSR is not positive).
double durbin_watson(const Work& x, int n, double SSR) {
  double dw = 0.0;
  for (int t = 1; t < n; ++t) dw += (x[t + 1] - x[t]) * (x[t + 1] - x[t]);
  return SSR > 0.0 ? dw / SSR : 0.0;
}

// The block of the residual statistics: a short one with OUT = 0, the test statistics with
// OUT = 1.
void write_residual_statistics(const ResidualStats& st, double se_mean, const ShapeErrors& se,
                               const ResidualCheckOptions& o) {
  if (o.OUT == 0) {
    fio::write(kReportUnit,
               "(/,/,/,2X,'RESIDUALS STATISTICS',/,2X,'--------------------',/,/,/,2X,'       "
               "        MEAN=',D12.4,10X,'( SE =',F8.4,' )',/,2X,'           SKEWNESS=',D12.4,"
               "10X,'( SE =',F8.4,' )',/,2X,'           KURTOSIS=',D12.4,10X,'( SE =',F8.4,' )"
               "',/,2X,'     STANDARD ERROR=',D12.4)",
               st.mean, se_mean, st.skewness, se.skewness, st.kurtosis, se.kurtosis, o.sigma);
  } else if (o.OUT == 1) {
    fio::write(kReportUnit,
               "(/,/,' TEST-STATISTICS ON RESIDUALS',/,' ----------------------------',/,/,/,'"
               "           MEAN=',F12.7,/,'        ST.DEV.=',F12.7,/,'        OF MEAN',/,'    "
               "    T-VALUE=',F8.4,/,/,' NORMALITY TEST=',G12.4,4X,'( CHI-SQUARED(2) )',/,/,'  "
               "     SKEWNESS=',F8.4,10X,'( SE =',F8.4,' )',/,'       KURTOSIS=',F8.4,10X,'( SE"
               " =',F8.4,' )',/,/,' SUM OF SQUARES=',G16.7,/,/,'  DURBIN-WATSON=',F8.4,/,/,' S"
               "TANDARD ERROR=',G16.7,/,' OF RESID.',/,'  MSE OF RESID.=',G16.7)",
               st.mean, se_mean, st.mean_t, st.normality, st.skewness, se.skewness, st.kurtosis,
               se.kurtosis, o.SSR, st.DW, o.sigma, o.MSE);
  }
}

// Graph file of the residuals, with the 95 % band.
void write_residuals_file(const Work& x, int n, const ResidualCheckOptions& o) {
  if (!single_series_graphs_on(o.PG) || o.files == nullptr) return;
  const int unit = output_file_stream(output_file::kResiduals);
  open_output_file(*o.files, output_file::kResiduals);
  const bool partial = o.NCONC == 0 && o.regression_columns > 0;
  write_residual_graph_header(unit, n, 0, 1.96 * o.sigma, o.title,
                              partial ? "FULL RESIDUALS" : "RESIDUALS", o.MQ);
  if (n > 0) fio::write(unit, "(E18.9)", std::span<const double>(&x[1], n));
  fio::close(unit);
}

// Autocorrelations of the residuals (printed), with their Ljung-Box fields and lag count in the
// record. M is in/out as for autocorrelations().
void record_residual_autocorrelations(const Work& x, int n, int& M, const ResidualCheckOptions& o,
                                      int IQM, Correlogram& acf, ResidualStats& st) {
  LjungBox lb;
  autocorrelations(std::span<const double>(&x[1], n), M, residual_acf_options(o, IQM, 1), acf, lb);
  st.M = acf.M;
  st.acf.assign(acf.r.begin() + 1, acf.r.begin() + 1 + std::clamp(acf.M, 0, kMaxLags));
  st.acf_se.assign(acf.se.begin() + 1, acf.se.begin() + 1 + std::clamp(acf.M, 0, kMaxLags));
  st.Q = lb.Q;
  st.Q_order = lb.order;
  st.Q_distribution = lb.distribution;
}

// Seasonal Ljung-Box statistic of lags MQ and 2 MQ, when both are in the correlogram (and the
// data are not annual); -99.99 when r(MQ) < 0. Otherwise the record keeps its value.
void record_seasonal_q(const Correlogram& acf, int n, int MQ, ResidualStats& st) {
  if (acf.M < 2 * MQ || MQ == 1) return;
  const double nn = n;
  st.QS = nn * (nn + 2.0) *
          (acf.r[MQ] * acf.r[MQ] / (nn - MQ) + acf.r[2 * MQ] * acf.r[2 * MQ] / (nn - 2 * MQ));
  if (acf.r[MQ] < 0.0) st.QS = -99.99;
}

// Autocorrelations of the residuals with the seasonal Q, the partial autocorrelations, their
// plots and the graph file of the autocorrelations. Returns the lags of the autocorrelations.
int residual_correlograms(const Work& x, int n, int M, int IQM, int MQ,
                          const ResidualCheckOptions& o, ResidualStats& st) {
  Correlogram acf;
  record_residual_autocorrelations(x, n, M, o, IQM, acf, st);
  record_seasonal_q(acf, n, MQ, st);
  if (o.plot_correlograms == 1) plot_correlogram(acf);

  Correlogram pacf;
  partial_autocorrelations(acf, acf.M, o.OUT, pacf);
  if (o.plot_correlograms == 1) plot_correlogram(pacf);

  write_correlogram_file(o, output_file::kResidualAcf, "ACF OF RESIDUALS", acf);
  return acf.M;
}

// Runs test of the residuals around their median, with its heading. Returns its t value.
double runs_test_around_median(const Work& x, int n, int OUT) {
  if (OUT == 1) {
    fio::write(kReportUnit,
               "(/,' APPROXIMATE TEST OF RUNS ON RESIDUALS',/,' --------------------------------"
               "-----')");
  }
  return runs_test(std::span<const double>(&x[1], n), median_of(x, n), OUT).t;
}

// Autocorrelations of the squared residuals at the lags of the residuals' correlogram, their
// Ljung-Box Q in the record, the graph file and the plot.
void squared_residual_correlogram(const Work& x, int n, int M, int IQM,
                                  const ResidualCheckOptions& o, ResidualStats& st) {
  Correlogram acf2;
  st.Q_squared = squared_residual_autocorrelations(x, n, M, o, IQM, acf2);
  write_correlogram_file(o, output_file::kSquaredResidualAcf, "ACF OF SQUARED RESIDUALS", acf2);
  if (o.plot_correlograms == 1) plot_correlogram(acf2);
}

}  // namespace

ResidualStats check_residuals(std::span<const double> e, const ResidualCheckOptions& o) {
  ResidualStats st;
  st.sigma = o.sigma;
  Work x{};
  const int n = copy_values(e, x);
  st.n = n;
  const bool report = o.plot_residuals != -1;
  const int MQ = std::max(o.MQ, 1);

  const Moments mom = moments_of(x, n);
  const MeanTest mean = mean_test(mom, n);
  if (n < 2 * MQ) {
    if (report && o.OUT == 1) write_too_few_residuals(mom.mean, mean.t, o.sigma);
    st.QS = 0.0;  // the record keeps only sigma
    return st;
  }

  // Lags of the correlograms and order of the Ljung-Box statistic, halved for short samples.
  int M = o.M;
  int IQM = o.IQM;
  if (n < M || n < IQM) {
    M = n / 2;
    IQM = n / 2;
  }
  st.M = M;
  st.IQM = IQM;

  if (report && o.suppress_large != 1 && o.NCONC == 0) {
    list_large_residuals(std::span<const double>(&x[1], n), o);
  }

  st.mean = mom.mean;
  st.mean_t = mean.t;
  const ShapeErrors shape = normality_test(x, n, mom, st);
  st.DW = durbin_watson(x, n, o.SSR);
  if (!report) return st;

  write_residual_statistics(st, mean.se, shape, o);
  write_residuals_file(x, n, o);
  if (o.plot_residuals == 1 && o.OUT == 1) {
    fio::write(kReportUnit, "(/A)", "PLOT OF RESIDUALS ");
    plot_values(std::span<const double>(&x[1], n), PlotMode::Symmetric);
  }
  const int lags = residual_correlograms(x, n, M, IQM, MQ, o, st);
  st.runs_t = runs_test_around_median(x, n, o.OUT);
  squared_residual_correlogram(x, n, lags, IQM, o, st);
  return st;
}

void file_final_residuals(std::span<const double> e, const ResidualCheckOptions& o,
                          ResidualStats& stats) {
  Work x{};
  const int n = copy_values(e, x);

  if (single_series_graphs_on(o.PG) && o.files != nullptr) {
    const double sd = std::sqrt(moments_of(x, n).variance);
    const int unit = output_file_stream(output_file::kFinalResiduals);
    open_output_file(*o.files, output_file::kFinalResiduals);
    write_residual_graph_header(unit, n, 0, sd, o.title, "FULL RESIDUALS ", o.MQ, "F12.7");
    for (int t = 1; t <= n; ++t) fio::write_list(unit, x[t]);
    fio::close(unit);
  }

  Correlogram acf;
  int M = o.M;
  record_residual_autocorrelations(x, n, M, o, o.IQM, acf, stats);

  Correlogram acf2;
  stats.Q_squared = squared_residual_autocorrelations(x, n, M, o, o.IQM, acf2);
  if (o.DUVAK == 0) {
    write_correlogram_file(o, output_file::kSquaredResidualAcf, "ACF OF SQUARED RESIDUALS", acf2);
  }
}

}  // namespace virex
