// The multiplicative seasonal ARIMA error model of the regression
//
//   phi(B) delta(B) z(t) = theta(B) a(t),
//   phi(B)   = (1 + phi_1 B + ... + phi_P B^P)(1 + PHI_1 B^MQ + ... + PHI_BP B^(MQ*BP)),
//   theta(B) = (1 + theta_1 B + ... + theta_Q B^Q)(1 + THETA_1 B^MQ + ... + THETA_BQ B^(MQ*BQ)),
//   delta(B) = (1 - B)^D (1 - B^MQ)^BD,
//
// with its orders, the degrees derived from them, the parameter vector the estimation iterates
// on, the fixed-parameter mask, the lag polynomials built from a parameter vector and the
// memory check run by the drivers before an estimation.
//
// The parameter vector counts from 1 (element 0 unused): positions 1..P regular AR, P+1..NAR
// seasonal AR, NAR+1..NAR+Q regular MA, NAR+Q+1..N seasonal MA, then the regression
// coefficients and the missing observations estimated as parameters. Polynomials are stored by
// powers of B (element 0 is the constant 1), see polynomial.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "capacity.h"
#include "model/polynomial.h"

namespace virex {

// Length of the parameter vector: the memory check bounds the ARMA part by 31 and the
// regression and missing-observation part by 63, so 128 positions always suffice.
inline constexpr int kMaxParams = 2 * kMaxParBlock;
using ParameterVector = std::array<double, kMaxParams + 1>;  // 1-based, element 0 unused

// Filter kinds of the likelihood: 2 runs on the differenced series, the others (1, 3, 4) on
// the undifferenced one; the state dimension IR depends on which.
inline constexpr int kFilterDifferenced = 2;

// Fixed parameters: per position of the parameter vector a flag (1 = fixed) and its value.
struct FixedMask {
  std::array<std::int16_t, kMaxParams + 1> flag{};  // 1-based
  std::array<double, kMaxParams + 1> value{};       // 1-based
  int NFIX = 0;                // sum of the flags
  int nfix_regular_ar = 0;     // flags set among positions 1..P
  int nfix_seasonal_ar = 0;    // flags set among positions P+1..NAR
};

struct ArimaSpec {
  // Orders, as set by the drivers.
  int MQ = 1;  // observations per year, the seasonal period
  int P = 0, Q = 0;    // regular AR and MA orders
  int BP = 0, BQ = 0;  // seasonal AR and MA orders (powers of B^MQ)
  int D = 0, BD = 0;   // regular and seasonal differences
  int IMEAN = 0;       // 1: the regression has a mean column
  int LAM = 1;         // transformation of the series (0 logs, 1 levels)
  int NLAG = 0;        // lagged state copies for fixed-lag smoothing

  // Derived by recompute_degrees, never set directly.
  int DFULL = 0;    // D + MQ*BD
  int PFULL = 0;    // P + MQ*BP
  int NAR = 0;      // P + BP
  int QFULL = 0;    // Q + MQ*BQ
  int NMA = 0;      // Q + BQ
  int N = 0;        // NAR + NMA, the ARMA parameters
  int IR = 1;       // state dimension of the filter in use
  int IR_NLAG = 1;  // IR + NLAG, the dimension the filters work with

  ParameterVector x{};  // the working parameter vector
  FixedMask mask;

  // Lag polynomials: phi(B) to B^PFULL, theta(B) to B^QFULL (build_polynomials), delta(B) to
  // B^DFULL and the power series of 1/delta(B) to B^inv_diff_len (build_differencing).
  PolyCoeffs ar_poly{1.0};
  PolyCoeffs ma_poly{1.0};
  PolyCoeffs diff_poly{1.0};
  PolyCoeffs inv_diff{1.0};
  int inv_diff_len = 0;
};

// Recomputes DFULL, PFULL, NAR, QFULL, NMA, N, IR and IR + NLAG, in that order, after an order
// changed. IR = max(PFULL, QFULL + 1) for filter kind 2 (differenced series), otherwise
// max(PFULL + DFULL, QFULL + 1).
void recompute_degrees(ArimaSpec& arima, int filter_kind);

// State dimension for a filter kind, as recompute_degrees stores it in IR.
int state_dimension(const ArimaSpec& arima, int filter_kind);

// Fills the fixed mask from the run parameters of the four ARMA blocks: flags (JPR, JPS, JQR,
// JQS) and values (PHI, BPHI, TH, BTH), lag i at index i (element 0 unused). The orders and N
// must be current (recompute_degrees). Positions above N are cleared. Returns 0, or 1 (mask
// cleared) when an array is shorter than its block.
int fill_fixed_mask(ArimaSpec& arima, std::span<const int> jpr, std::span<const double> phi,
                    std::span<const int> jps, std::span<const double> bphi,
                    std::span<const int> jqr, std::span<const double> th,
                    std::span<const int> jqs, std::span<const double> bth);

// The numbers of coefficients of the four ARMA blocks of a parameter vector, in the order of
// the vector: regular AR, seasonal AR, regular MA, seasonal MA.
struct ArmaLayout {
  int P = 0, BP = 0, Q = 0, BQ = 0;
  int N() const { return P + BP + Q + BQ; }
};

// The layout of the orders of `arima`.
ArmaLayout arma_layout(const ArimaSpec& arima);

// Where the positions 1..length of a parameter vector went when the vector was re-laid:
// to[i] is the new position of old position i, 0 when that parameter left the vector.
struct ParameterMoves {
  int length = 0;
  std::array<int, kMaxParams + 1> to{};  // 1-based
  // Every position stays where it is.
  void stay(int n);
  // The positions go on to where `next`, a later change of the re-laid vector, moves them.
  void then(const ParameterMoves& next);
};

// Re-lays the parameter vector x (1-based) and its fixed mask, laid out for the orders `from`,
// for the orders `to`: each ARMA block keeps the coefficients of the lags both orders have, a
// lag that `to` adds starts at `added` (free), the `tail` positions behind the ARMA part (the
// regression coefficients and missing observations estimated in x) follow the ARMA part, and
// the positions the vector no longer uses are cleared. NFIX and the AR counts of the mask follow
// the flags kept; `moves`, when given, receives where each old position went. Returns 0, or 1
// (nothing changed) when a layout does not fit the vector.
int relayout_parameters(std::span<double> x, FixedMask& mask, const ArmaLayout& from,
                        const ArmaLayout& to, int tail, double added = 0.0,
                        ParameterMoves* moves = nullptr);

// Copies the fixed value into x (1-based) at every position whose flag is 1, so that a fixed
// parameter never moves.
void apply_fixed(const FixedMask& mask, std::span<double> x);

// Builds ar_poly (degree PFULL) and ma_poly (degree QFULL) from the ARMA part of x (1-based):
// the regular block times the seasonal block expanded to powers of B^MQ. Returns 0, or 1
// (polynomials untouched) when a degree exceeds the polynomial capacity or x is too short.
int build_polynomials(ArimaSpec& arima, std::span<const double> x);

// Builds diff_poly = (1 - B)^D (1 - B^MQ)^BD and, when DFULL > 0, the power series of
// 1/delta(B) up to B^L with L = max(NLAG + 1, DFULL + 1) + IR - DFULL - 2 (the weights the
// filters on the undifferenced series use). IR must be current. Returns 0, or 1 (nothing
// changed) when a degree exceeds the polynomial capacity.
int build_differencing(ArimaSpec& arima);

// Full autoregressive operator phi(B) delta(B) from the built polynomials into out; returns
// its degree PFULL + DFULL, or -1 when out is too short.
int full_ar_operator(const ArimaSpec& arima, std::span<double> out);

// Psi weights psi(0) = 1 .. psi(L) of theta(B)/(phi(B) delta(B)) (with_differencing) or of
// theta(B)/phi(B), from the built polynomials. Returns 0, or 1 on a span that is too short.
int psi_weights(const ArimaSpec& arima, bool with_differencing, int L, std::span<double> psi);

// Counts handed to the memory check by the driver.
struct MemoryCounts {
  int IREG = 0;   // user and outlier regression columns
  int IMEAN = 0;  // mean column
  int IMISP = 0;  // missing observations estimated as parameters
  int NCONC = 0;  // concentrated regression columns
};

// Memory check run before an estimation: with IMRTE = IREG + IMEAN and
// ICON = min(NCONC, 1) (IMISP + IMRTE) + 1, every tested quantity must stay below 65:
//   kind 2:  2 + 2 IMRTE,  IR + 2 + ICON           (IR = max(PFULL, QFULL + 1))
//   others:  1 + 2 IMRTE + IMISP,  max(IR + 1, ICON) + ICON   (IR = max(DFULL + PFULL, QFULL + 1))
//   all:     max(N, ICON) + N + 1.
// On the first failing test writes "CHECK MEMORY CONSTRAINTS" and the quantities to the series
// report (stream 7) and returns 1; otherwise returns 0. The stored IR is not changed.
int check_memory(const ArimaSpec& arima, int filter_kind, const MemoryCounts& counts);

}  // namespace virex
