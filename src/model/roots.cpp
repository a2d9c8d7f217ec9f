// Admissibility test and repair of the ARMA blocks, the complex root finder HIBMN with its
// Newton polishing step NEWRAP, and the inverse-root tables of the report.
#include "model/roots.h"

#include <cmath>
#include <complex>

#include "io/fio.h"

namespace virex {
namespace {

constexpr int kReportUnit = 7;
constexpr double kPi = 3.14159265358979323846;

// Complex numbers in plain arithmetic: the root finder runs inside every repaired likelihood
// evaluation, and the library operators would route products through their NaN-checking
// fall-back.
struct Cx {
  double re = 0.0;
  double im = 0.0;
};
inline Cx operator+(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx operator-(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
inline Cx operator*(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cx operator*(double s, Cx a) { return {s * a.re, s * a.im}; }
inline double modulus(Cx a) { return std::hypot(a.re, a.im); }
inline double norm2(Cx a) { return a.re * a.re + a.im * a.im; }
// Quotient a/b scaled by the larger component of b, so that it neither overflows nor
// underflows when b is far from 1 in magnitude.
inline Cx cdiv(Cx a, Cx b) {
  if (std::fabs(b.re) >= std::fabs(b.im)) {
    const double r = b.im / b.re;
    const double den = b.re + r * b.im;
    return {(a.re + r * a.im) / den, (a.im - r * a.re) / den};
  }
  const double r = b.re / b.im;
  const double den = b.im + r * b.re;
  return {(a.re * r + a.im) / den, (a.im * r - a.re) / den};
}
inline Cx csqrt(Cx a) {
  const std::complex<double> s = std::sqrt(std::complex<double>(a.re, a.im));
  return {s.real(), s.imag()};
}

// p(z), p'(z) and p''(z)/2 of the (deflated, complex) monic polynomial a[0..m] by Horner's
// rule.
struct Horner3 {
  Cx p, d, f;
};
inline Horner3 horner3(const Cx* a, int m, Cx z) {
  Cx b = a[0];
  Cx d{};
  Cx f{};
  for (int j = 1; j <= m; ++j) {
    f = f * z + d;
    d = d * z + b;
    b = b * z + a[j];
  }
  return {b, d, f};
}

// Root search on the deflated polynomial a[0..m] (a[0] = 1) from z: Laguerre steps, each one
// shortened by halving until it lowers |p|, so that the search is a descent on |p| and cannot
// cycle (Laguerre alone can swing between the centre and the far field of a polynomial such
// as z^12 + c). Succeeds when |p(z)| <= tol. Fails when no shortened step lowers |p| any more
// or a step only moves z in its last bits (the rounding level of p has been reached above the
// tolerance), or when the iterate leaves the finite numbers; limit_hit reports that the
// iteration limit was exhausted.
constexpr int kSearchMaxIter = 100;
constexpr int kMaxHalvings = 60;
constexpr double kEps = 2.220446049250313e-16;

bool root_search(const Cx* a, int m, Cx& z, double tol, bool& limit_hit) {
  limit_hit = false;
  // Squared moduli throughout: this loop runs for every root of every repaired block. The
  // values at an accepted trial point serve the next step.
  Horner3 v = horner3(a, m, z);
  for (int iter = 1; iter <= kSearchMaxIter; ++iter) {
    const double pz2 = norm2(v.p);
    if (pz2 <= tol * tol) return true;
    if (!std::isfinite(pz2)) return false;
    // Laguerre step m / (G +- sqrt((m - 1)(m H - G^2))), G = p'/p, H = G^2 - p''/p, with the
    // sign that gives the larger denominator.
    const Cx g = cdiv(v.d, v.p);
    const Cx g2 = g * g;
    const Cx h = g2 - 2.0 * cdiv(v.f, v.p);
    const Cx sq = csqrt(static_cast<double>(m - 1) * (static_cast<double>(m) * h - g2));
    const Cx gp = g + sq;
    const Cx gm = g - sq;
    const double abp2 = norm2(gp);
    const double abm2 = norm2(gm);
    const Cx den = abp2 < abm2 ? gm : gp;
    Cx dx = std::max(abp2, abm2) > 0.0
                ? cdiv(Cx{static_cast<double>(m), 0.0}, den)
                : (1.0 + modulus(z)) * Cx{std::cos(iter), std::sin(iter)};
    bool lowered = false;
    for (int k = 0; k < kMaxHalvings; ++k) {
      const Cx z1 = z - dx;
      if (z1.re == z.re && z1.im == z.im) break;
      const Horner3 v1 = horner3(a, m, z1);
      if (norm2(v1.p) < pz2) {
        z = z1;
        v = v1;
        lowered = true;
        break;
      }
      dx = 0.5 * dx;
    }
    // A step lost in the last bits of z only rearranges rounding noise: the search is done.
    if (!lowered || norm2(dx) <= 4.0 * kEps * kEps * norm2(z)) return false;
  }
  limit_hit = true;
  return false;
}

// Rotation of the start point between restarts of a failed search (about 108.9 degrees, an
// angle that does not bring a start back near an earlier one within 10 restarts).
constexpr double kRestartAngle = 1.9;
constexpr int kMaxRestarts = 10;

// Product of (z - z_i) over the roots, in complex arithmetic; the real parts of coefficients
// 1..n go to coef.
void rebuild_from_roots(const double* re, const double* im, int n, double* coef) {
  std::array<Cx, kMaxRootDegree + 1> p;
  p[0] = {1.0, 0.0};
  for (int i = 1; i <= n; ++i) {
    const Cx z{re[i], im[i]};
    p[i] = Cx{} - z * p[i - 1];
    for (int j = i - 1; j >= 1; --j) p[j] = p[j] - z * p[j - 1];
  }
  for (int j = 1; j <= n; ++j) coef[j] = p[j].re;
}

// Repair rule for one inverse root: outside the band 0.99..1.01 and outside the circle it is
// reflected to 1/z; inside the band it is pulled to modulus 0.985.
void repair_root(double& re, double& im) {
  const double m = std::hypot(re, im);
  if (std::fabs(m - 1.0) <= 0.01) {
    re = 0.985 * re / m;
    im = 0.985 * im / m;
  } else if (m > 1.0) {
    const Cx inv = cdiv(Cx{1.0, 0.0}, Cx{re, im});
    re = inv.re;
    im = inv.im;
  }
}

}  // namespace

void NEWRAP(std::span<const double> c, int n, double& re, double& im, double tol, int& flag) {
  constexpr int kMaxIter = 25;
  flag = 0;
  Cx z{re, im};
  for (int iter = 1; iter <= kMaxIter; ++iter) {
    Cx p{1.0, 0.0};
    Cx dp{};
    for (int j = 1; j <= n; ++j) {
      dp = dp * z + p;
      p = p * z + Cx{c[j], 0.0};
    }
    if (norm2(dp) <= 1e-24) {
      fio::write(kReportUnit, "(A)", " DERIVATIVE SHOULD NOT BE ZERO IN NEWRAP");
      fio::write_list(kReportUnit, "ITERATIONS =", iter);
      flag = 1;
      re = z.re;
      im = z.im;
      return;
    }
    const Cx step = cdiv(p, dp);
    z = z - step;
    if (norm2(step) <= tol * tol) {
      re = z.re;
      im = z.im;
      return;
    }
  }
  re = z.re;
  im = z.im;
  flag = 2;
}

namespace {

// The single root of a first-degree factor 1 + c1 B, with the repair rule applied to it (and
// to the coefficient) in the repair mode.
void first_degree_root(double c1, int mode, RootSet& roots) {
  if (mode == kHibmnRepair) {
    const double a = std::fabs(c1);
    if (std::fabs(a - 1.0) <= 0.01) {
      c1 = c1 < 0.0 ? -0.985 : 0.985;
    } else if (a > 1.0) {
      c1 = 1.0 / c1;
    }
    roots.coef[1] = c1;
  }
  roots.re[1] = -c1;
  roots.im[1] = 0.0;
}

// Searches one root at a time on the deflated polynomial, the next search starting from the
// last root found, and a failed search restarting from a rotated start point. False when a
// root cannot be found within the restarts.
bool deflation_roots(std::span<const double> c, int n, double tol, const HibmnOptions& options,
                     RootSet& roots) {
  std::array<Cx, kMaxRootDegree + 1> a;
  a[0] = {1.0, 0.0};
  for (int i = 1; i <= n; ++i) a[i] = {c[i], 0.0};
  Cx start = options.has_start ? Cx{options.start_re, options.start_im}
                               : Cx{kHibmnStartRe, kHibmnStartIm};
  for (int k = 1, m = n; k <= n; ++k, --m) {
    Cx z;
    if (m == 1) {
      z = Cx{} - a[1];
    } else {
      Cx z0 = modulus(start) > 1e-8 ? start : Cx{kHibmnStartRe, kHibmnStartIm};
      const Cx rot{std::cos(kRestartAngle), std::sin(kRestartAngle)};
      bool found = false;
      for (int attempt = 0; attempt <= kMaxRestarts && !found; ++attempt) {
        z = z0;
        bool limit_hit = false;
        found = root_search(a.data(), m, z, tol, limit_hit);
        if (limit_hit) fio::write(kReportUnit, "(A)", " TOO MANY ITERATIONS IN HIBMN");
        z0 = z0 * rot;
      }
      if (!found) return false;
      // Synthetic division by (B - z).
      for (int j = 1; j < m; ++j) a[j] = a[j] + z * a[j - 1];
    }
    roots.re[k] = z.re;
    roots.im[k] = z.im;
    start = z;
  }
  return true;
}

// Polishing on the undeflated polynomial removes the rounding that deflation accumulated; a
// root whose Newton-Raphson iteration goes astray keeps its deflation value.
void polish_roots(std::span<const double> c, int n, double tol, RootSet& roots) {
  for (int k = 1; k <= n; ++k) {
    double re = roots.re[k];
    double im = roots.im[k];
    int flag = 0;
    NEWRAP(c, n, re, im, tol, flag);
    if (flag != 0) NEWRAP(c, n, re, im, tol, flag);
    if (std::isfinite(re) && std::isfinite(im)) {
      roots.re[k] = re;
      roots.im[k] = im;
    }
  }
}

// Ascending modulus (insertion sort, so equal moduli keep the order they were found in).
void sort_by_modulus(RootSet& roots, int n) {
  for (int i = 2; i <= n; ++i) {
    const double re = roots.re[i];
    const double im = roots.im[i];
    const double m = std::hypot(re, im);
    int j = i - 1;
    while (j >= 1 && std::hypot(roots.re[j], roots.im[j]) > m) {
      roots.re[j + 1] = roots.re[j];
      roots.im[j + 1] = roots.im[j];
      --j;
    }
    roots.re[j + 1] = re;
    roots.im[j + 1] = im;
  }
}

// Brings each root's conjugate next to it; the first root of every pair spans the half-degree
// factor, whose coefficients go to pair_re and pair_im.
void pair_conjugates(RootSet& roots, int n) {
  constexpr double kPairTol = 1e-6;
  std::array<double, kMaxRootDegree / 2 + 1> fre;
  std::array<double, kMaxRootDegree / 2 + 1> fim;
  int i = 1;
  while (i < n) {
    int partner = 0;
    for (int j = i + 1; j <= n; ++j) {
      if (std::fabs(roots.re[i] - roots.re[j]) <= kPairTol &&
          std::fabs(roots.im[i] + roots.im[j]) <= kPairTol) {
        partner = j;
        break;
      }
    }
    if (partner == 0) {
      ++i;
      continue;
    }
    const double pre = roots.re[partner];
    const double pim = roots.im[partner];
    for (int j = partner; j > i + 1; --j) {
      roots.re[j] = roots.re[j - 1];
      roots.im[j] = roots.im[j - 1];
    }
    roots.re[i + 1] = pre;
    roots.im[i + 1] = pim;
    ++roots.npairs;
    fre[roots.npairs] = roots.re[i];
    fim[roots.npairs] = roots.im[i];
    i += 2;
  }
  std::array<Cx, kMaxRootDegree / 2 + 1> p;
  p[0] = {1.0, 0.0};
  for (int k = 1; k <= roots.npairs; ++k) {
    const Cx z{fre[k], fim[k]};
    p[k] = Cx{} - z * p[k - 1];
    for (int j = k - 1; j >= 1; --j) p[j] = p[j] - z * p[j - 1];
  }
  for (int k = 1; k <= roots.npairs; ++k) {
    roots.pair_re[k] = p[k].re;
    roots.pair_im[k] = p[k].im;
  }
}

}  // namespace

void HIBMN(std::span<const double> c, int n, double tol, int mode, RootSet& roots, int& fail,
           const HibmnOptions& options) {
  fail = 0;
  roots.n = 0;
  roots.npairs = 0;
  if (n < 0 || n > kMaxRootDegree || static_cast<int>(c.size()) <= n) {
    fail = 1;
    return;
  }
  for (int i = 1; i <= n; ++i) {
    if (!std::isfinite(c[i])) {
      fail = 1;
      return;
    }
  }
  roots.n = n;
  if (n == 0) return;
  if (n == 1) {
    first_degree_root(c[1], mode, roots);
    return;
  }
  if (!deflation_roots(c, n, tol, options, roots)) {
    fail = 1;
    return;
  }
  if (options.polish) polish_roots(c, n, tol, roots);
  sort_by_modulus(roots, n);
  if (mode == kHibmnPairs) {
    pair_conjugates(roots, n);
  } else if (mode == kHibmnRepair) {
    for (int k = 1; k <= n; ++k) repair_root(roots.re[k], roots.im[k]);
    rebuild_from_roots(roots.re.data(), roots.im.data(), n, roots.coef.data());
  }
}

int find_roots_with_retries(std::span<const double> c, int n, int mode, RootSet& roots) {
  double tol = 1e-15;
  for (int attempt = 1; attempt <= 4; ++attempt, tol *= 1000.0) {
    int fail = 0;
    HIBMN(c, n, tol, mode, roots, fail);
    if (fail == 0) return 0;
  }
  return 1;
}

UnitRootCount count_unit_roots(std::span<const double> c, int n, double threshold) {
  UnitRootCount result;
  if (n <= 0 || n > kMaxRootDegree || static_cast<int>(c.size()) <= n) return result;
  RootSet roots;
  if (n == 1) {
    roots.n = 1;
    roots.re[1] = -c[1];
    roots.im[1] = 0.0;
  } else if (find_roots_with_retries(c, n, kHibmnRoots, roots) != 0) {
    return result;
  }
  for (int i = 1; i <= roots.n; ++i) {
    const double re = roots.re[i];
    const double im = roots.im[i];
    if (!(re > 0.0)) continue;
    const double modulus = std::sqrt(re * re + im * im);
    if (modulus >= threshold && std::fabs(im) <= 0.05) {
      ++result.count;
    } else if (std::fabs(im) <= 0.02) {
      result.largest_other = std::max(result.largest_other, modulus);
    }
  }
  return result;
}

bool check_stationary(std::span<const double> x, int start, int n,
                      std::span<double> transforms) {
  if (n <= 0) return true;
  if (n > kMaxRootDegree || start < 1 || static_cast<int>(x.size()) < start + n) return false;
  // Step-down (reverse Levinson) recursion: c_k of the order-k polynomial is its k-th partial
  // autocorrelation; the order-(k-1) polynomial follows from it.
  std::array<double, kMaxRootDegree + 1> c;
  std::array<double, kMaxRootDegree + 1> r;
  for (int i = 1; i <= n; ++i) c[i] = x[start + i - 1];
  for (int k = n; k >= 1; --k) {
    const double rk = c[k];
    if (!(std::fabs(rk) < 1.0)) return false;
    r[k] = rk;
    const double den = 1.0 - rk * rk;
    for (int i = 1; i <= (k - 1) / 2; ++i) {
      const double ci = c[i];
      const double cki = c[k - i];
      c[i] = (ci - rk * cki) / den;
      c[k - i] = (cki - rk * ci) / den;
    }
    if ((k - 1) % 2 == 1) c[k / 2] = c[k / 2] / (1.0 + rk);
  }
  if (static_cast<int>(transforms.size()) > n) {
    for (int k = 1; k <= n; ++k) transforms[k] = std::log((1.0 + r[k]) / (1.0 - r[k]));
  }
  return true;
}

namespace {

struct Block {
  int start;
  int len;
};

// The four ARMA blocks of the parameter vector: regular AR, seasonal AR, regular MA,
// seasonal MA.
std::array<Block, 4> arma_blocks(const ArimaSpec& arima) {
  const int nar = arima.P + arima.BP;
  return {Block{1, arima.P}, Block{arima.P + 1, arima.BP}, Block{nar + 1, arima.Q},
          Block{nar + arima.Q + 1, arima.BQ}};
}

}  // namespace

bool check_stationary(const ArimaSpec& arima, std::span<const double> x) {
  for (const Block& b : arma_blocks(arima)) {
    if (!check_stationary(x, b.start, b.len)) return false;
  }
  return true;
}

AdmissibleResult make_admissible(const ArimaSpec& arima, std::span<double> x, int out) {
  AdmissibleResult result = AdmissibleResult::kUnchanged;
  for (const Block& b : arma_blocks(arima)) {
    if (b.len <= 0 || check_stationary(x, b.start, b.len)) continue;
    std::array<double, kMaxRootDegree + 1> c;
    c[0] = 1.0;
    const bool fits = b.len <= kMaxRootDegree && static_cast<int>(x.size()) >= b.start + b.len;
    if (fits) {
      for (int i = 1; i <= b.len; ++i) c[i] = x[b.start + i - 1];
    }
    RootSet roots;
    if (fits && find_roots_with_retries(c, b.len, kHibmnRepair, roots) == 0) {
      for (int i = 1; i <= b.len; ++i) x[b.start + i - 1] = roots.coef[i];
      result = AdmissibleResult::kRepaired;
      continue;
    }
    if (out == 1) {
      fio::write(kReportUnit, "(/A)", " SOME INITIAL VALUES CANNOT BE OBTAINED");
      fio::write(kReportUnit, "(A/)", "    DEFAULT VALUES USED  ");
    }
    const int nar = arima.P + arima.BP;
    const int npar = nar + arima.Q + arima.BQ;
    const int last = std::min(npar, static_cast<int>(x.size()) - 1);
    for (int i = 1; i <= last; ++i) x[i] = i <= nar ? -0.1 : -0.2;
    return AdmissibleResult::kDefaults;
  }
  return result;
}

void roots_report(const ArimaSpec& arima, std::span<const double> x, int iroot, int out) {
  if (iroot != 1 || out != 1) return;
  static constexpr const char* kTitles[4] = {
      "REGULAR AR INVERSE ROOTS ARE", "SEASONAL AR INVERSE ROOTS ARE",
      "REGULAR MA INVERSE ROOTS ARE", "SEASONAL MA INVERSE ROOTS ARE"};
  const std::array<Block, 4> blocks = arma_blocks(arima);
  for (int blk = 0; blk < 4; ++blk) {
    const Block& b = blocks[blk];
    if (b.len <= 0) continue;
    fio::write(kReportUnit, "(/A)", kTitles[blk]);
    fio::write(kReportUnit, "(A,A)", "NO.     REAL P.     IMAG.P.     MODULUS",
               "    ARGUMENT      PERIOD");
    if (b.len > kMaxRootDegree || static_cast<int>(x.size()) < b.start + b.len) continue;
    std::array<double, kMaxRootDegree + 1> c;
    c[0] = 1.0;
    for (int i = 1; i <= b.len; ++i) c[i] = x[b.start + i - 1];
    RootSet roots;
    if (find_roots_with_retries(c, b.len, kHibmnPairs, roots) != 0) continue;
    for (int i = 1; i <= roots.n; ++i) {
      const double re = roots.re[i];
      const double im = roots.im[i];
      const double m = std::hypot(re, im);
      const double cosv = m < 1e-8 ? 0.0 : re / m;
      double arg;
      if (std::fabs(cosv) >= 1.0) {
        arg = re > 0.0 ? 0.0 : kPi;
      } else {
        arg = std::acos(cosv);
        if (im < 0.0) arg = -arg;
      }
      const double degrees = arg * 180.0 / kPi;
      if (arg == 0.0 || std::fabs(im) <= 1e-8) {
        const char* period = re < 0.0 ? "2.0 " : " -  ";
        fio::write(kReportUnit, "(I3,5X,4(G11.5,1X),4X,A6)", i, re, im, m, degrees, period);
      } else {
        fio::write(kReportUnit, "(I3,5X,5(G11.5,1X))", i, re, im, m, degrees, 2.0 * kPi / arg);
      }
    }
  }
}

}  // namespace virex
