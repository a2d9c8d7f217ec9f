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
  // With no seasonal lags the factor is 1, so poly stays as it is and nothing above its last
  // coefficient is written or cleared.
  if (n == 0) return ncoef;
  std::array<double, kMaxPolyLen> factor;
  const int nf = mq * n + 1;
  // The array starts uninitialised and only multiples of mq get a coefficient, so the gaps between
  // them need zeros. With mq = 4 and n = 1 the factor is 1, 0, 0, 0, s[1].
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

int state_dimension(const ArimaSpec& arima, int filter_kind) {
  // The differenced filter never sees delta(B), so DFULL drops out. With P = 3, D = 1 and no other
  // orders the dimension is 3 for kind 2 and 4 for the others. The degrees must be current,
  // because they are read here and not derived from the orders.
  if (filter_kind == kFilterDifferenced) return std::max(arima.PFULL, arima.QFULL + 1);
  return std::max(arima.PFULL + arima.DFULL, arima.QFULL + 1);
}

void recompute_degrees(ArimaSpec& arima, int filter_kind) {
  arima.DFULL = arima.D + arima.MQ * arima.BD;
  arima.PFULL = arima.P + arima.MQ * arima.BP;
  arima.NAR = arima.P + arima.BP;
  arima.QFULL = arima.Q + arima.MQ * arima.BQ;
  arima.NMA = arima.Q + arima.BQ;
  arima.N = arima.NAR + arima.NMA;
  // This reads the PFULL, DFULL and QFULL assigned above, so it has to follow them.
  arima.IR = state_dimension(arima, filter_kind);
  arima.IR_NLAG = arima.IR + arima.NLAG;
}

int fill_fixed_mask(ArimaSpec& arima, std::span<const int> jpr, std::span<const double> phi,
                    std::span<const int> jps, std::span<const double> bphi,
                    std::span<const int> jqr, std::span<const double> th,
                    std::span<const int> jqs, std::span<const double> bth) {
  FixedMask& m = arima.mask;
  // Clearing first means that both error returns below leave no flag of an earlier model in force.
  m = FixedMask{};
  struct Block {
    std::span<const int> flag;
    std::span<const double> value;
    int len;
  };
  const Block blocks[4] = {{jpr, phi, arima.P}, {jps, bphi, arima.BP}, {jqr, th, arima.Q},
                           {jqs, bth, arima.BQ}};
  if (arima.N > kMaxParams) return 1;
  for (const Block& b : blocks) {
    // Lag i sits at index i, so a block of len lags needs len + 1 elements. All four blocks are
    // tested before the first write, which keeps a failure from leaving a half-filled mask.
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
      // Only the AR blocks have counts of their own; the fixed MA parameters are NFIX less these
      // two.
      if (blk == 0) m.nfix_regular_ar += m.flag[pos];
      if (blk == 1) m.nfix_seasonal_ar += m.flag[pos];
    }
  }
  return 0;
}

ArmaLayout arma_layout(const ArimaSpec& arima) {
  return ArmaLayout{arima.P, arima.BP, arima.Q, arima.BQ};
}

void ParameterMoves::stay(int n) {
  length = std::clamp(n, 0, kMaxParams);
  for (int i = 1; i <= length; ++i) to[i] = i;
}

void ParameterMoves::then(const ParameterMoves& next) {
  for (int i = 1; i <= length; ++i)
    if (to[i] > 0) to[i] = to[i] <= next.length ? next.to[to[i]] : 0;
}

namespace {

// The moves of re-laying a vector from the layout `from` to `to` with `tail` positions behind
// the ARMA part: block by block the lags both layouts have, then the tail.
void relayout_moves(const ArmaLayout& from, const ArmaLayout& to, int tail, ParameterMoves& moves) {
  // Example: from P = 2, Q = 1 to P = 1, Q = 2 with a tail of 1 gives to = 1, 0, 2, 4. The second
  // AR lag leaves, the MA lag closes up to position 2, and the tail stays at 4 because the new MA
  // lag takes position 3.
  const std::array<int, 4> old_len{from.P, from.BP, from.Q, from.BQ};
  const std::array<int, 4> new_len{to.P, to.BP, to.Q, to.BQ};
  moves.length = from.N() + tail;
  int src = 0, dst = 0;
  for (int b = 0; b < 4; ++b) {
    for (int lag = 1; lag <= old_len[b]; ++lag)
      moves.to[src + lag] = lag <= new_len[b] ? dst + lag : 0;
    src += old_len[b];
    dst += new_len[b];
  }
  for (int k = 1; k <= tail; ++k) moves.to[src + k] = dst + k;
}

}  // namespace

int relayout_parameters(std::span<double> x, FixedMask& mask, const ArmaLayout& from,
                        const ArmaLayout& to, int tail, double added, ParameterMoves* moves) {
  const int size = std::min(static_cast<int>(x.size()) - 1, kMaxParams);
  // Each order is tested by itself, since a negative one could be hidden in the sum N() by the
  // others.
  for (const int n : {from.P, from.BP, from.Q, from.BQ, to.P, to.BP, to.Q, to.BQ})
    if (n < 0) return 1;
  if (tail < 0 || from.N() + tail > size || to.N() + tail > size) return 1;
  ParameterMoves map;
  relayout_moves(from, to, tail, map);
  // The old vector and mask are copied, the new positions cleared (an added lag starts at
  // `added`, free), then every kept parameter written to its new position.
  std::array<double, kMaxParams + 1> old_x{};
  const int old_end = map.length, new_end = to.N() + tail;
  std::copy(x.begin() + 1, x.begin() + 1 + old_end, old_x.begin() + 1);
  // Blocks can shift up or down, so writing in place could overwrite a flag or value before it was
  // moved. The copy keeps every source intact.
  const FixedMask old_mask = mask;
  // The range runs to the longer of the two layouts: a shrinking vector must lose its old end, a
  // growing one must have its new positions set. Anything beyond both is left alone.
  for (int i = 1; i <= std::max(old_end, new_end); ++i) {
    x[i] = i <= to.N() ? added : 0.0;
    mask.flag[i] = 0;
    mask.value[i] = 0.0;
  }
  for (int i = 1; i <= old_end; ++i) {
    const int j = map.to[i];
    if (j == 0) continue;
    x[j] = old_x[i];
    mask.flag[j] = old_mask.flag[i];
    mask.value[j] = old_mask.value[i];
  }
  // The counts are taken afresh because flags may have left with dropped lags. NFIX also takes in
  // flags on the tail, which belong to neither AR count.
  mask.NFIX = mask.nfix_regular_ar = mask.nfix_seasonal_ar = 0;
  for (int i = 1; i <= new_end; ++i) {
    mask.NFIX += mask.flag[i];
    if (i <= to.P)
      mask.nfix_regular_ar += mask.flag[i];
    else if (i <= to.P + to.BP)
      mask.nfix_seasonal_ar += mask.flag[i];
  }
  if (moves != nullptr) *moves = map;
  return 0;
}

// Covers the regression and missing-observation positions as well as the ARMA part. Flags other
// than 1 leave x as it is.
void apply_fixed(const FixedMask& mask, std::span<double> x) {
  const int n = std::min(static_cast<int>(x.size()) - 1, kMaxParams);
  for (int i = 1; i <= n; ++i) {
    if (mask.flag[i] == 1) x[i] = mask.value[i];
  }
}

int build_polynomials(ArimaSpec& arima, std::span<const double> x) {
  // The limits are worked out from the orders, not from PFULL and QFULL, and are tested before any
  // coefficient is written.
  if (bad_orders(arima) || arima.P + arima.MQ * arima.BP + 1 > kMaxPolyLen ||
      arima.Q + arima.MQ * arima.BQ + 1 > kMaxPolyLen ||
      static_cast<int>(x.size()) <= arima.P + arima.BP + arima.Q + arima.BQ) {
    return 1;
  }
  // phi(B): regular block, then times the seasonal block in powers of B^MQ.
  arima.ar_poly[0] = 1.0;
  for (int i = 1; i <= arima.P; ++i) arima.ar_poly[i] = x[i];
  // The subspan starts at x[P], so its element 1 is the first seasonal coefficient, matching the
  // 1-based s. With P = BP = 1, MQ = 4 and x = 0.5, 0.2 the product is 1 + 0.5B + 0.2B^4 + 0.1B^5.
  // Without a seasonal block nothing above B^P is reset, so readers must stop at PFULL.
  times_seasonal_factor(arima.ar_poly, arima.P + 1, x.subspan(arima.P), arima.BP, arima.MQ);
  // theta(B) likewise from the MA part.
  const int q0 = arima.P + arima.BP;
  arima.ma_poly[0] = 1.0;
  for (int i = 1; i <= arima.Q; ++i) arima.ma_poly[i] = x[q0 + i];
  times_seasonal_factor(arima.ma_poly, arima.Q + 1, x.subspan(q0 + arima.Q), arima.BQ, arima.MQ);
  return 0;
}

int build_differencing(ArimaSpec& arima) {
  if (bad_orders(arima)) return 1;
  const int dfull = arima.D + arima.MQ * arima.BD;
  if (dfull + 1 > kMaxPolyLen) return 1;
  // This equals IR - 1 + max(NLAG - DFULL, 0), so it is not negative while IR is at least 1. With
  // D = BD = 1, MQ = 12, Q = BQ = 1 and NLAG = 0, DFULL is 13, IR is 14 and L is 13.
  const int L = std::max(arima.NLAG + 1, dfull + 1) + arima.IR - dfull - 2;
  if (dfull > 0 && L + 1 > kMaxPolyLen) return 1;

  arima.diff_poly[0] = 1.0;
  int n = 1;
  const std::array<double, 2> regular{1.0, -1.0};
  for (int i = 0; i < arima.D; ++i) n = poly_multiply(arima.diff_poly, n, regular, 2, arima.diff_poly);
  // Inside this branch MQ is at most DFULL, so the capacity test above also bounds the fill below.
  // With D = BD = 1 and MQ = 4 the result is 1 - B - B^4 + B^5.
  if (arima.BD > 0) {
    std::array<double, kMaxPolyLen> seasonal;
    std::fill(seasonal.begin(), seasonal.begin() + arima.MQ + 1, 0.0);
    seasonal[0] = 1.0;
    seasonal[arima.MQ] = -1.0;
    const std::span<const double> s(seasonal.data(), arima.MQ + 1);
    for (int i = 0; i < arima.BD; ++i) {
      n = poly_multiply(arima.diff_poly, n, s, arima.MQ + 1, arima.diff_poly);
    }
  }

  arima.inv_diff[0] = 1.0;
  arima.inv_diff_len = 0;
  if (dfull > 0) {
    const std::array<double, 1> one{1.0};
    // The arguments 0 and dfull are degrees, not coefficient counts. For D = 1 the series is 1, 1,
    // 1 and so on up to B^L.
    poly_divide(one, 0, arima.diff_poly, dfull, L, arima.inv_diff);
    arima.inv_diff_len = L;
  }
  return 0;
}

int full_ar_operator(const ArimaSpec& arima, std::span<double> out) {
  // Relies on the stored degrees, so recompute_degrees and both build functions must have run for
  // the current orders.
  const int deg = arima.PFULL + arima.DFULL;
  if (static_cast<int>(out.size()) < deg + 1) return -1;
  poly_multiply(arima.ar_poly, arima.PFULL + 1, arima.diff_poly, arima.DFULL + 1, out);
  return deg;
}

int psi_weights(const ArimaSpec& arima, bool with_differencing, int L, std::span<double> psi) {
  if (!with_differencing) {
    // Coefficients carry a plus sign in the polynomials, so P = 1 with coefficient -0.5 and no MA
    // part gives the weights 1, 0.5, 0.25.
    return poly_divide(arima.ma_poly, arima.QFULL, arima.ar_poly, arima.PFULL, L, psi);
  }
  std::array<double, kMaxPolyLen> full;
  const int deg = full_ar_operator(arima, full);
  if (deg < 0) return 1;
  return poly_divide(arima.ma_poly, arima.QFULL, full, deg, L, psi);
}

int check_memory(const ArimaSpec& arima, int filter_kind, const MemoryCounts& counts) {
  constexpr int kLimit = 64;
  const int imrte = counts.IREG + counts.IMEAN;
  // NCONC acts only as a switch. With IREG = 3, IMEAN = 1 and IMISP = 2, ICON is 7 when any column
  // is concentrated and 1 when none is.
  const int icon = std::min(counts.NCONC, 1) * (counts.IMISP + imrte) + 1;
  const int ir = state_dimension(arima, filter_kind);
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
  // Even with ICON = 1 this limits N to 31: 31 + 31 + 1 = 63 passes, while 32 + 32 + 1 = 65 fails.
  const int last = std::max(arima.N, icon) + arima.N + 1;
  if (label == nullptr && last <= kLimit) return 0;

  fio::write_list(kReportUnit, "CHECK MEMORY CONSTRAINTS");
  fio::write_list(kReportUnit, "IMRTE", imrte);
  if (!differenced) fio::write_list(kReportUnit, "IMISP", counts.IMISP);
  fio::write_list(kReportUnit, "ICON", icon);
  fio::write_list(kReportUnit, "IR", ir);
  // A failed filter test takes precedence, so the N quantities are reported only when the filter
  // tests passed.
  if (label != nullptr) {
    fio::write_list(kReportUnit, label, value);
  } else {
    fio::write_list(kReportUnit, "N", arima.N);
    fio::write_list(kReportUnit, "MAX0(N,ICON)+N+1", last);
  }
  return 1;
}

}  // namespace virex
