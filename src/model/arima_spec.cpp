// Orders and derived degrees of the seasonal ARIMA error model, the fixed-parameter mask, the
// lag polynomials phi(B), theta(B), delta(B) and 1/delta(B), and the memory check.
#include "model/arima_spec.h"

#include <algorithm>

#include "io/fio.h"

namespace virex {
namespace {

constexpr int kReportUnit = 7;

// Multiplies poly (ncoef coefficients, in place) by the seasonal factor
// 1 + s_1 B^MQ + ... + s_n B^(MQ*n) whose coefficients are s[1..n]; returns the new number of
// coefficients.
int times_seasonal_factor(std::span<double> poly, int ncoef, std::span<const double> s, int n,
                          int mq) {
  if (n == 0) return ncoef;
  std::array<double, kMaxPolyLen> factor;
  const int nf = mq * n + 1;
  std::fill(factor.begin(), factor.begin() + nf, 0.0);
  factor[0] = 1.0;
  for (int k = 1; k <= n; ++k) factor[k * mq] = s[k];
  return poly_multiply(poly, ncoef, std::span<const double>(factor.data(), nf), nf, poly);
}

// Orders that cannot describe a model: negative orders or a period below 1.
bool bad_orders(const ArimaSpec& s) {
  return s.MQ < 1 || s.P < 0 || s.Q < 0 || s.BP < 0 || s.BQ < 0 || s.D < 0 || s.BD < 0 ||
         s.NLAG < 0;
}

}  // namespace

int state_dimension(const ArimaSpec& spec, int filter_kind) {
  if (filter_kind == kFilterDifferenced) return std::max(spec.PFULL, spec.QFULL + 1);
  return std::max(spec.PFULL + spec.DFULL, spec.QFULL + 1);
}

void recompute_degrees(ArimaSpec& spec, int filter_kind) {
  spec.DFULL = spec.D + spec.MQ * spec.BD;
  spec.PFULL = spec.P + spec.MQ * spec.BP;
  spec.NAR = spec.P + spec.BP;
  spec.QFULL = spec.Q + spec.MQ * spec.BQ;
  spec.NMA = spec.Q + spec.BQ;
  spec.N = spec.NAR + spec.NMA;
  spec.IR = state_dimension(spec, filter_kind);
  spec.IR_NLAG = spec.IR + spec.NLAG;
}

int fill_fixed_mask(ArimaSpec& spec, std::span<const int> jpr, std::span<const double> phi,
                    std::span<const int> jps, std::span<const double> bphi,
                    std::span<const int> jqr, std::span<const double> th,
                    std::span<const int> jqs, std::span<const double> bth) {
  FixedMask& m = spec.mask;
  m = FixedMask{};
  struct Block {
    std::span<const int> flag;
    std::span<const double> value;
    int len;
  };
  const Block blocks[4] = {{jpr, phi, spec.P}, {jps, bphi, spec.BP}, {jqr, th, spec.Q},
                           {jqs, bth, spec.BQ}};
  if (spec.N > kMaxParams) return 1;
  for (const Block& b : blocks) {
    if (b.len < 0 || static_cast<int>(b.flag.size()) <= b.len ||
        static_cast<int>(b.value.size()) <= b.len) {
      return 1;
    }
  }
  int pos = 0;
  for (int blk = 0; blk < 4; ++blk) {
    for (int i = 1; i <= blocks[blk].len; ++i) {
      ++pos;
      m.flag[pos] = static_cast<std::int16_t>(blocks[blk].flag[i]);
      m.value[pos] = blocks[blk].value[i];
      m.NFIX += m.flag[pos];
      if (blk == 0) m.nfix_regular_ar += m.flag[pos];
      if (blk == 1) m.nfix_seasonal_ar += m.flag[pos];
    }
  }
  return 0;
}

void apply_fixed(const FixedMask& mask, std::span<double> x) {
  const int n = std::min(static_cast<int>(x.size()) - 1, kMaxParams);
  for (int i = 1; i <= n; ++i) {
    if (mask.flag[i] == 1) x[i] = mask.value[i];
  }
}

int build_polynomials(ArimaSpec& spec, std::span<const double> x) {
  if (bad_orders(spec) || spec.P + spec.MQ * spec.BP + 1 > kMaxPolyLen ||
      spec.Q + spec.MQ * spec.BQ + 1 > kMaxPolyLen ||
      static_cast<int>(x.size()) <= spec.P + spec.BP + spec.Q + spec.BQ) {
    return 1;
  }
  // phi(B): regular block, then times the seasonal block in powers of B^MQ.
  spec.ar_poly[0] = 1.0;
  for (int i = 1; i <= spec.P; ++i) spec.ar_poly[i] = x[i];
  times_seasonal_factor(spec.ar_poly, spec.P + 1, x.subspan(spec.P), spec.BP, spec.MQ);
  // theta(B) likewise from the MA part.
  const int q0 = spec.P + spec.BP;
  spec.ma_poly[0] = 1.0;
  for (int i = 1; i <= spec.Q; ++i) spec.ma_poly[i] = x[q0 + i];
  times_seasonal_factor(spec.ma_poly, spec.Q + 1, x.subspan(q0 + spec.Q), spec.BQ, spec.MQ);
  return 0;
}

int build_differencing(ArimaSpec& spec) {
  if (bad_orders(spec)) return 1;
  const int dfull = spec.D + spec.MQ * spec.BD;
  if (dfull + 1 > kMaxPolyLen) return 1;
  const int L = std::max(spec.NLAG + 1, dfull + 1) + spec.IR - dfull - 2;
  if (dfull > 0 && L + 1 > kMaxPolyLen) return 1;

  spec.diff_poly[0] = 1.0;
  int n = 1;
  const std::array<double, 2> regular{1.0, -1.0};
  for (int i = 0; i < spec.D; ++i) n = poly_multiply(spec.diff_poly, n, regular, 2, spec.diff_poly);
  if (spec.BD > 0) {
    std::array<double, kMaxPolyLen> seasonal;
    std::fill(seasonal.begin(), seasonal.begin() + spec.MQ + 1, 0.0);
    seasonal[0] = 1.0;
    seasonal[spec.MQ] = -1.0;
    const std::span<const double> s(seasonal.data(), spec.MQ + 1);
    for (int i = 0; i < spec.BD; ++i) {
      n = poly_multiply(spec.diff_poly, n, s, spec.MQ + 1, spec.diff_poly);
    }
  }

  spec.inv_diff[0] = 1.0;
  spec.inv_diff_len = 0;
  if (dfull > 0) {
    const std::array<double, 1> one{1.0};
    poly_divide(one, 0, spec.diff_poly, dfull, L, spec.inv_diff);
    spec.inv_diff_len = L;
  }
  return 0;
}

int full_ar_operator(const ArimaSpec& spec, std::span<double> out) {
  const int deg = spec.PFULL + spec.DFULL;
  if (static_cast<int>(out.size()) < deg + 1) return -1;
  poly_multiply(spec.ar_poly, spec.PFULL + 1, spec.diff_poly, spec.DFULL + 1, out);
  return deg;
}

int psi_weights(const ArimaSpec& spec, bool with_differencing, int L, std::span<double> psi) {
  if (!with_differencing) {
    return poly_divide(spec.ma_poly, spec.QFULL, spec.ar_poly, spec.PFULL, L, psi);
  }
  std::array<double, kMaxPolyLen> full;
  const int deg = full_ar_operator(spec, full);
  if (deg < 0) return 1;
  return poly_divide(spec.ma_poly, spec.QFULL, full, deg, L, psi);
}

int check_memory(const ArimaSpec& spec, int filter_kind, const MemoryCounts& counts) {
  constexpr int kLimit = 64;
  const int imrte = counts.IREG + counts.IMEAN;
  const int icon = std::min(counts.NCONC, 1) * (counts.IMISP + imrte) + 1;
  const int ir = state_dimension(spec, filter_kind);
  const bool differenced = filter_kind == kFilterDifferenced;

  const char* label = nullptr;
  int value = 0;
  if (differenced) {
    if (2 + 2 * imrte > kLimit) {
      label = "2+2*IMRTE";
      value = 2 + 2 * imrte;
    } else if (ir + 2 + icon > kLimit) {
      label = "IR+2+ICON";
      value = ir + 2 + icon;
    }
  } else {
    if (1 + 2 * imrte + counts.IMISP > kLimit) {
      label = "1+2*IMRTE+IMISP";
      value = 1 + 2 * imrte + counts.IMISP;
    } else if (std::max(ir + 1, icon) + icon > kLimit) {
      label = "MAX0(IR+1,ICON)+ICON";
      value = std::max(ir + 1, icon) + icon;
    }
  }
  const int last = std::max(spec.N, icon) + spec.N + 1;
  if (label == nullptr && last <= kLimit) return 0;

  fio::write_list(kReportUnit, "CHECK MEMORY CONSTRAINTS");
  fio::write_list(kReportUnit, "IMRTE", imrte);
  if (!differenced) fio::write_list(kReportUnit, "IMISP", counts.IMISP);
  fio::write_list(kReportUnit, "ICON", icon);
  fio::write_list(kReportUnit, "IR", ir);
  if (label != nullptr) {
    fio::write_list(kReportUnit, label, value);
  } else {
    fio::write_list(kReportUnit, "N", spec.N);
    fio::write_list(kReportUnit, "MAX0(N,ICON)+N+1", last);
  }
  return 1;
}

}  // namespace virex
