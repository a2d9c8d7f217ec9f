// The scan of the residuals of a regression-ARIMA model for one outlier: at every candidate
// position the statistics of an additive outlier (AO), a level shift (LS), a transitory change
// (TC) and an innovational outlier (IO), and the largest of them over the positions.
//
// With e(t) the residuals of the model, aligned on the observations, and pi(B) =
// phi(B) delta(B) / theta(B) the pi weights, an outlier of size w at t0 whose regression column
// is x(t) leaves w (pi(B) x)(t) in the residuals. For the AO the response is pi(B) itself, for
// the LS pi(B)/(1 - B), for the TC pi(B)/(1 - DELTATC B); the least-squares estimate of w is
// S/N with S = sum_j r_j e(t0 + j), N = sum_j r_j^2 over the response r, and |S| / (sigma
// sqrt(N)) is its t statistic. The IO is a shock in the innovations: |e(t0)| / sigma.
//
// Residuals, weights and positions count from 1 (element 0 unused) except the filter weights,
// which are power series (element j is the coefficient of B^j). Nothing here allocates or
// throws.
#pragma once

#include <span>

#include "capacity.h"
#include "model/arima_spec.h"
#include "model/outlier_list.h"
#include "model/polynomial.h"

namespace virex {

// The robust scale is 1.483 times the median absolute deviation (consistent for the normal).
inline constexpr double kRobustSigmaFactor = 1.483;
// A scale below kScaleFloor (residuals that are all equal) is replaced by kScaleReplacement.
inline constexpr double kScaleFloor = 1e-15;
inline constexpr double kScaleReplacement = 1e-5;
// Denominators sigma sqrt(N) of the statistics are raised to this value.
inline constexpr double kStatisticDenominatorFloor = 1e-8;

// The responses of the residuals to the three outliers with a regression pattern, weights
// 0 .. length - 1.
struct OutlierFilters {
  int length = 0;
  PolyCoeffs ao{};  // pi(B) = phi(B) delta(B) / theta(B)
  PolyCoeffs ls{};  // pi(B) / (1 - B)
  PolyCoeffs tc{};  // pi(B) / (1 - DELTATC B)
};

// The three filters of the model for a scan of n residuals (1 <= n <= 689), from the built
// polynomials of arima (build_polynomials, build_differencing): power-series quotients of
// phi(B) delta(B) by theta(B), theta(B)(1 - B) and theta(B)(1 - deltatc B). Returns 0, or 1
// (filters untouched) when n is out of range or a degree exceeds the capacity.
int outlier_filters(const ArimaSpec& arima, int n, double deltatc, OutlierFilters& filters);

// Which outliers a scan looks for.
struct OutlierScanOptions {
  int DFULL = 0;  // residuals 1..DFULL stand for the observations lost by differencing
  int INT1 = 1;   // candidate positions INT1 .. INT2 (clamped to 1 .. n)
  int INT2 = 0;
  int AIO = 2;    // 0 all four types; 1 AO and TC; 2 AO, LS and TC; 3 AO and LS
  int ISTDV = 0;  // 0 robust scale; 1 omit-one scale (needs INT1 > DFULL)
};

// Whether AIO admits type t (any AIO other than 0, 1 and 3 admits the types of 2).
bool outlier_type_admitted(int aio, OutlierType t);

// Work areas of a scan.
struct OutlierScanWork {
  std::array<double, kMaxObsPred + 1> value{};    // e(t), 0 where it takes no part
  std::array<double, kMaxObsPred + 1> present{};  // 1 where e(t) takes part in the sums
  std::array<double, kMaxObsPred + 1> sorted{};   // scratch of the median
};

// The best outlier of a scan.
struct OutlierScanResult {
  int position = 0;  // 0: no candidate position
  OutlierType type = OutlierType::AO;
  double statistic = -1.0;
  double estimate = 0.0;  // S/N of the chosen AO, LS or TC; e(t) of an IO
  double sigma = 0.0;     // the scale at that position
  bool omit_one_refused = false;  // ISTDV = 1 with INT1 <= DFULL: the robust scale was used
};

// Robust scale 1.483 median(|e - median(e)|) over the residuals that take part (positions
// above dfull that do not hold MISSING_CODE), replaced by 1e-5 when below 1e-15.
double robust_sigma(std::span<const double> e, int n, int dfull, OutlierScanWork& work);

// Scans e(1..n) (positions 1..DFULL hold 0, missing residuals MISSING_CODE) for the outlier
// with the largest statistic. Positions INT1 <= t <= INT2 whose residual is not missing are
// candidates, from t = n down to 1. For each, the weight sums run over j = 0 .. n - t and leave
// out the terms whose residual is missing or within the first DFULL positions; a type that AIO
// excludes, an LS at t = 1 and an IO at t <= DFULL get the statistic -1. At one position the AO
// is taken when its statistic is at least that of the IO, otherwise the IO; an LS and then a TC
// replace it only when strictly larger. Over the positions a statistic replaces the best only
// when strictly larger, so that ties go to the later position. With ISTDV = 1 and INT1 > DFULL
// position t uses sqrt((sum e^2 - e(t)^2) / (m - 1)) over the m residuals that take part; with
// INT1 <= DFULL the robust scale is used and omit_one_refused is set. Returns false (result
// cleared) when n or the filters do not fit.
bool outlier_t_scan(std::span<const double> e, int n, const OutlierFilters& filters,
                    const OutlierScanOptions& options, OutlierScanWork& work,
                    OutlierScanResult& result);

}  // namespace virex
