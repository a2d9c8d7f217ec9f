// Search of the ARMA orders P, Q (regular) and BP, BQ (seasonal) for the differencing orders in
// hand. Every candidate of a grid is fitted by the Hannan-Rissanen method and scored by
//   BIC = ln(SS/n) + (NAR + NMA) ln(n)/n
// over the n differenced observations, SS the sum of squares of its residuals (the first
// max(PFULL, QFULL) from the exact innovations filter, the others conditional). The five best
// candidates are kept; for a seasonal series the search runs in three passes (seasonal orders
// under an AR(3), regular orders, seasonal orders again) and a set of parsimony rules may then
// prefer a simpler or more balanced model whose BIC is almost as good.
#pragma once

#include <array>

#include "modelling/main_driver.h"
#include "series/pass.h"

namespace virex {

inline constexpr double kEmptyBic = 9999999.0;
inline constexpr int kBestModels = 5;

struct ArmaOrders {
  int P = 0, BP = 0, Q = 0, BQ = 0;
  bool all_zero() const { return P == 0 && BP == 0 && Q == 0 && BQ == 0; }
  bool operator==(const ArmaOrders&) const = default;
};

struct RankedModel {
  double bic = kEmptyBic;
  ArmaOrders orders;
};

// The five best candidates by increasing BIC, 1-based (entry[0] unused); an entry that was
// never filled holds kEmptyBic and the orders 0.
struct BestModelTable {
  std::array<RankedModel, kBestModels + 1> entry{};

  // Inserts `model` before the first entry with a strictly greater BIC (the last entry falls
  // out); then of two neighbouring entries with exactly the same BIC (the same model met in two
  // passes) the later one is removed and the table closes up, its last entry staying as it was.
  void insert(const RankedModel& model);
};

// A replacement made by the parsimony rules: entry `entry` became the choice by rule `rule`
// (1 to 11, in the order the rules are tried).
struct ParsimonyStep {
  int entry = 0;
  int rule = 0;
};

struct ParsimonyChoice {
  int entry = 1;  // the chosen entry of the table
  int steps = 0;  // replacements made, in steps[0 .. steps - 1]
  std::array<ParsimonyStep, kBestModels> step{};
};

// The parsimony rules on a full table for the differencing orders D, BD. With the spread
// |BIC1 - BIC5| the tolerances tA = f 0.01 (f 0.018 with a complex unit-root pair), tB = f 0.0025
// and tC = f 0.0075 use f = 0.0625 below a spread of 0.003, 0.25 below 0.03 and 1 otherwise.
// Entries 2 to 5 are compared in turn with the current choice c (entry 1 at first) by their
// order sums r = P + Q, s = BP + BQ, balances u = |P + D - Q|, v = |BP + BD - BQ| and the BIC
// distance; each replacement lowers the three tolerances by |BIC1 - BIC_c| of the new choice.
ParsimonyChoice apply_parsimony_rules(const BestModelTable& table, int D, int BD,
                                      bool complex_pair);

// Residuals a(1..n) of the ARMA model of `arima` (polynomials built) for the differenced series
// w(1..n): the first m = max(PFULL, QFULL) standardised innovations of the exact filter, then
// the conditional residuals a(t) = phi(B) w(t) - (theta(B) - 1) a(t). Returns 1 (a undefined)
// when the filter cannot run the ARMA part, 0 otherwise.
int arma_residuals(const ArimaSpec& arima, const double* w, int n, LikelihoodWork& work, double* a);

struct ArmaSearchResult {
  bool failed = false;     // the memory check of a candidate failed: the driver ends
  bool ma1_added = false;  // an all-zero choice became Q = 1
  double bic = kEmptyBic;  // BIC of the entry the choice came from
  BestModelTable table;
};

// Chooses P, BP, Q, BQ of pass.arima for its D, BD from the series of work.data corrected by
// the regression coefficients in pass.regression.coef (held fixed), on the grid of INIC (2 to 4;
// larger values search the grid of 4). `identification_state` is the state of the driver: from
// 3 on an all-zero choice gives back the orders in force at the call. On return the chosen
// orders and their derived degrees are in pass.arima, with Hannan-Rissanen starting values in
// pass.arima.x; the report gets the five best models and the choice (internal OUT = 1).
ArmaSearchResult search_arma_orders(Pass& pass, ModellingWork& work, int INIC, bool complex_pair,
                                    int identification_state);

}  // namespace virex
