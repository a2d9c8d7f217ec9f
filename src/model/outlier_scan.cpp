// Outlier statistics of the residuals of a model: the pi-weight responses of the additive
// outlier, the level shift and the transitory change, the robust or omit-one scale, and the
// scan over the candidate positions with its tie rules.
#include "model/outlier_scan.h"

#include <algorithm>
#include <cmath>

#include "model/median.h"

namespace virex {
namespace {

bool takes_part(std::span<const double> e, int t, int dfull) {
  return t > dfull && e[t] != MISSING_CODE;
}

// t statistic of a weight sum S with norm N at scale sigma.
double statistic(double S, double N, double sigma) {
  const double d = std::max(sigma * std::sqrt(std::max(N, 0.0)), kStatisticDenominatorFloor);
  return std::fabs(S) / d;
}

double floored_scale(double s) { return s < kScaleFloor ? kScaleReplacement : s; }

// The statistics of the four types at one position and the choice among them.
struct PositionStatistics {
  OutlierType type = OutlierType::AO;
  double statistic = -1.0;
  double estimate = 0.0;
};

}  // namespace

int outlier_filters(const ArimaSpec& arima, int n, double deltatc, OutlierFilters& filters) {
  if (n < 1 || n > kMaxObsPred) return 1;
  std::array<double, kMaxPolyLen> num;
  const int deg_num = full_ar_operator(arima, num);
  const int q = arima.QFULL;
  if (deg_num < 0 || q + 2 > kMaxPolyLen) return 1;
  const int L = n - 1;
  // Denominators theta(B)(1 - B) and theta(B)(1 - DELTATC B).
  std::array<double, kMaxPolyLen> den_ls, den_tc;
  const std::array<double, 2> level{1.0, -1.0};
  const std::array<double, 2> transitory{1.0, -deltatc};
  poly_multiply(arima.ma_poly, q + 1, level, 2, den_ls);
  poly_multiply(arima.ma_poly, q + 1, transitory, 2, den_tc);
  if (poly_divide(num, deg_num, arima.ma_poly, q, L, filters.ao) != 0 ||
      poly_divide(num, deg_num, den_ls, q + 1, L, filters.ls) != 0 ||
      poly_divide(num, deg_num, den_tc, q + 1, L, filters.tc) != 0) {
    return 1;
  }
  filters.length = n;
  return 0;
}

bool outlier_type_admitted(int aio, OutlierType t) {
  switch (t) {
    case OutlierType::AO: return true;
    case OutlierType::IO: return aio == 0;
    case OutlierType::LS: return aio != 1;
    case OutlierType::TC: return aio != 3;
  }
  return false;
}

double robust_sigma(std::span<const double> e, int n, int dfull, OutlierScanWork& work) {
  int m = 0;
  for (int t = 1; t <= n; ++t)
    if (takes_part(e, t, dfull)) work.sorted[m++] = e[t];
  const std::span<double> values(work.sorted.data(), m);
  const double centre = median_of(values);
  for (double& v : values) v = std::fabs(v - centre);
  return floored_scale(kRobustSigmaFactor * median_of(values));
}

bool outlier_t_scan(std::span<const double> e, int n, const OutlierFilters& filters,
                    const OutlierScanOptions& options, OutlierScanWork& work,
                    OutlierScanResult& result) {
  result = OutlierScanResult{};
  if (n < 1 || n > kMaxObsPred || static_cast<int>(e.size()) <= n || filters.length < n)
    return false;
  const int dfull = std::max(options.DFULL, 0);

  // value(t) enters the weight sums S, present(t) the norms N: both leave out the first DFULL
  // positions and the missing residuals.
  double sum_squares = 0.0;
  int m = 0;
  for (int t = 1; t <= n; ++t) {
    const bool part = takes_part(e, t, dfull);
    work.value[t] = part ? e[t] : 0.0;
    work.present[t] = part ? 1.0 : 0.0;
    if (part) {
      sum_squares += e[t] * e[t];
      ++m;
    }
  }
  bool omit_one = options.ISTDV == 1;
  if (omit_one && options.INT1 <= dfull) {
    omit_one = false;
    result.omit_one_refused = true;
  }
  const double robust = omit_one ? 0.0 : robust_sigma(e, n, dfull, work);

  const int aio = options.AIO;
  const bool io_admitted = outlier_type_admitted(aio, OutlierType::IO);
  const bool ls_admitted = outlier_type_admitted(aio, OutlierType::LS);
  const bool tc_admitted = outlier_type_admitted(aio, OutlierType::TC);
  const int first = std::max(options.INT1, 1);
  const int last = std::min(options.INT2, n);
  const double* ao = filters.ao.data();
  const double* ls = filters.ls.data();
  const double* tc = filters.tc.data();

  for (int t = last; t >= first; --t) {
    if (e[t] == MISSING_CODE) continue;
    double sigma = robust;
    if (omit_one) {
      const double rest = m > 1 ? (sum_squares - work.value[t] * work.value[t]) / (m - 1) : 0.0;
      sigma = floored_scale(std::sqrt(std::max(rest, 0.0)));
    }
    // Weight sums and norms of the three responses from t to the end of the series.
    const double* v = work.value.data() + t;
    const double* p = work.present.data() + t;
    double s_ao = 0.0, n_ao = 0.0, s_ls = 0.0, n_ls = 0.0, s_tc = 0.0, n_tc = 0.0;
    for (int j = 0; j <= n - t; ++j) {
      s_ao += ao[j] * v[j];
      n_ao += ao[j] * ao[j] * p[j];
      s_ls += ls[j] * v[j];
      n_ls += ls[j] * ls[j] * p[j];
      s_tc += tc[j] * v[j];
      n_tc += tc[j] * tc[j] * p[j];
    }
    const double stat_io = io_admitted && t > dfull ? std::fabs(e[t]) / sigma : -1.0;
    const double stat_ls = ls_admitted && t > 1 ? statistic(s_ls, n_ls, sigma) : -1.0;
    const double stat_tc = tc_admitted ? statistic(s_tc, n_tc, sigma) : -1.0;

    PositionStatistics here;
    here.statistic = statistic(s_ao, n_ao, sigma);
    here.estimate = n_ao > 0.0 ? s_ao / n_ao : 0.0;
    if (stat_io > here.statistic) here = {OutlierType::IO, stat_io, e[t]};
    if (stat_ls > here.statistic) here = {OutlierType::LS, stat_ls, n_ls > 0.0 ? s_ls / n_ls : 0.0};
    if (stat_tc > here.statistic) here = {OutlierType::TC, stat_tc, n_tc > 0.0 ? s_tc / n_tc : 0.0};

    if (here.statistic > result.statistic) {
      result.position = t;
      result.type = here.type;
      result.statistic = here.statistic;
      result.estimate = here.estimate;
      result.sigma = sigma;
    }
  }
  return true;
}

}  // namespace virex
