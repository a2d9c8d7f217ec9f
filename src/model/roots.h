// Admissibility of the ARMA blocks and the roots of their polynomials.
//
// A block holds c_1..c_n of the lag polynomial 1 + c_1 B + ... + c_n B^n (one of the regular AR,
// seasonal AR, regular MA, seasonal MA blocks of the parameter vector). Its inverse roots are
// the roots of the monic polynomial z^n + c_1 z^(n-1) + ... + c_n; the block is stationary (AR)
// or invertible (MA) when they all lie inside the unit circle. check_stationary tests this
// without roots (step-down recursion to the partial autocorrelations); make_admissible repairs
// a failing block by moving its inverse roots inside the circle (HIBMN in repair mode).
//
// Coefficient and root arrays count from 1 (element 0 unused, or the implied leading 1). The
// kernels allocate nothing; messages go to the series report (stream 7).
#pragma once

#include <array>
#include <span>

#include "capacity.h"
#include "model/arima_spec.h"

namespace virex {

inline constexpr int kMaxRootDegree = kMaxParBlock;

// Start of the first root search of HIBMN.
inline constexpr double kHibmnStartRe = 0.7071067811865465;
inline constexpr double kHibmnStartIm = 0.7071067811855475;

// Roots found by HIBMN, 1-based, in ascending modulus (mode 1: conjugate pairs adjacent).
struct RootSet {
  int n = 0;
  std::array<double, kMaxRootDegree + 1> re;
  std::array<double, kMaxRootDegree + 1> im;
  // Mode 2: c_1..c_n of the monic polynomial rebuilt from the repaired roots.
  std::array<double, kMaxRootDegree + 1> coef;
  // Mode 1: number of conjugate pairs and the complex coefficients 1..npairs of the monic
  // polynomial whose roots are the first root of each pair.
  int npairs = 0;
  std::array<double, kMaxRootDegree / 2 + 1> pair_re;
  std::array<double, kMaxRootDegree / 2 + 1> pair_im;
};

enum HibmnMode : int {
  kHibmnRoots = 0,   // roots only
  kHibmnPairs = 1,   // roots, conjugate pairs side by side, half-degree polynomial
  kHibmnRepair = 2,  // roots moved inside the unit circle and the polynomial rebuilt
};

struct HibmnOptions {
  bool polish = true;      // refine every root with NEWRAP on the undeflated polynomial
  bool has_start = false;  // start the first search at (start_re, start_im)
  double start_re = kHibmnStartRe;
  double start_im = kHibmnStartIm;
};

// All roots of z^n + c_1 z^(n-1) + ... + c_n (c[1..n]; c[0] not read), n <= kMaxRootDegree.
// Each root is searched until |p(z)| <= tol on the deflated polynomial; a failed search is
// restarted from a rotated start at most 10 times, after which fail = 1 and roots is
// incomplete. Mode 2 repairs the roots (modulus above 1.01 -> 1/z, within 0.01 of 1 ->
// 0.985 z/|z|; for n = 1 the same on c_1) and rebuilds roots.coef. fail = 1 also on bad input
// (n out of range, a coefficient that is not finite). Writes " TOO MANY ITERATIONS IN HIBMN"
// when a search exhausts its iteration limit.
void HIBMN(std::span<const double> c, int n, double tol, int mode, RootSet& roots, int& fail,
           const HibmnOptions& options = {});

// Newton refinement of the root (re, im) of z^n + c_1 z^(n-1) + ... + c_n, stopping when the
// step is at or below tol. flag: 0 converged, 1 derivative at or below 1e-12 (message
// " DERIVATIVE SHOULD NOT BE ZERO IN NEWRAP" and "ITERATIONS ="), 2 iteration limit.
void NEWRAP(std::span<const double> c, int n, double& re, double& im, double tol, int& flag);

// HIBMN with the tolerance schedule of the model code: 1e-15, then times 1000 after each
// failure, four attempts (1e-15, 1e-12, 1e-9, 1e-6). Returns 0, or 1 when all four fail.
int find_roots_with_retries(std::span<const double> c, int n, int mode, RootSet& roots);

// Unit roots of one AR block c[1..n] (lag polynomial 1 + c_1 B + ... + c_n B^n).
struct UnitRootCount {
  int count = 0;          // real positive inverse roots with modulus >= threshold, |im| <= 0.05
  double largest_other = -9999.0;  // largest modulus of the other real positive inverse roots
                                   // with |im| <= 0.02; -9999 when there is none
};

// Inverse roots by -c_1 (n = 1) or HIBMN with its four tolerances (n >= 2); when every attempt
// fails no root is counted. n <= 0 counts nothing.
UnitRootCount count_unit_roots(std::span<const double> c, int n, double threshold);

// Step-down test of the block x[start .. start + n - 1] (1-based x): true when every partial
// autocorrelation lies strictly inside (-1, 1) (a NaN fails). When the test passes and
// transforms is not empty, transforms[k] = log((1 + r_k)/(1 - r_k)) for k = 1..n.
bool check_stationary(std::span<const double> x, int start, int n,
                      std::span<double> transforms = {});
// The four ARMA blocks of x in order (regular AR, seasonal AR, regular MA, seasonal MA).
bool check_stationary(const ArimaSpec& arima, std::span<const double> x);

enum class AdmissibleResult : int {
  kUnchanged = 0,  // every block was admissible
  kRepaired = 1,   // at least one block had its roots moved inside the unit circle
  kDefaults = 2,   // the roots of a block could not be found: AR set to -0.1, MA to -0.2
};

// Makes every ARMA block of x (1-based) admissible, block by block. out is the report level:
// with out = 1 the fall-back to default values is announced in the series report.
AdmissibleResult make_admissible(const ArimaSpec& arima, std::span<double> x, int out);

// Inverse-root tables of the regular AR, seasonal AR, regular MA and seasonal MA polynomials of
// x (those of order > 0), written to the series report when iroot = 1 and out = 1. Seasonal
// roots are those of the polynomial in B^MQ.
void roots_report(const ArimaSpec& arima, std::span<const double> x, int iroot, int out);

}  // namespace virex
