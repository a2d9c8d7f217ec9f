// The table of the five best models, the parsimony rules on crafted tables and the residuals
// of a candidate against hand calculations.
#include "modelling/arma_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace virex {
namespace {

RankedModel ranked(double bic, int p, int q, int bp, int bq) { return {bic, {p, bp, q, bq}}; }

// A table whose entry 2 is `second` and whose entries 3 to 5 lie far from entries 1 and 2 (the
// spread 0.1 keeps f = 1: tA = 0.01, tB = 0.0025, tC = 0.0075).
BestModelTable table_with(const RankedModel& first, const RankedModel& second) {
  BestModelTable t;
  t.entry[1] = first;
  t.entry[2] = second;
  t.entry[3] = ranked(first.bic + 0.05, 3, 3, 1, 1);
  t.entry[4] = ranked(first.bic + 0.07, 3, 2, 1, 1);
  t.entry[5] = ranked(first.bic + 0.1, 2, 3, 1, 1);
  return t;
}

struct RuleCase {
  int rule;
  RankedModel first, second;
};

// Each case satisfies its rule and none of the rules tried before it (D = 1, BD = 1). The third
// rule (a balance of 0 with the same order sums) is never reached: the first rule, with the same
// sums and tolerance, already accepts every model it would accept.
TEST(ParsimonyRules, EachRuleReplacesTheChoice) {
  const RuleCase cases[] = {
      // u 4 -> 1 with the same sums, 0.008 <= tA.
      {1, ranked(-5.0, 2, 0, 0, 1), ranked(-4.992, 1, 1, 0, 1)},
      // a smaller mixed model with a better balance, 0.002 <= tB.
      {2, ranked(-5.0, 3, 0, 0, 1), ranked(-4.998, 1, 1, 0, 1)},
      // both balances 0: (0,1,1)(0,1,1) against (2,1,0)(1,1,0).
      {4, ranked(-5.0, 2, 0, 1, 0), ranked(-4.998, 0, 1, 0, 1)},
      // a larger regular part with u = 0.
      {5, ranked(-5.0, 0, 0, 1, 0), ranked(-4.998, 1, 2, 1, 0)},
      // entry 2 with one regular term where the choice has none.
      {6, ranked(-5.0, 0, 0, 0, 1), ranked(-4.998, 1, 0, 0, 1)},
      // a larger seasonal part with v = 0.
      {7, ranked(-5.0, 1, 1, 0, 0), ranked(-4.998, 1, 1, 1, 2)},
      // a smaller regular part.
      {8, ranked(-5.0, 3, 1, 0, 1), ranked(-4.998, 2, 0, 0, 1)},
      // one AR term fewer, 0.005: beyond tB, within tC.
      {9, ranked(-5.0, 3, 1, 0, 1), ranked(-4.995, 2, 1, 0, 1)},
      // a smaller seasonal part with v = 0.
      {10, ranked(-5.0, 1, 1, 1, 1), ranked(-4.998, 1, 1, 0, 1)},
      // a smaller seasonal part with v = 2.
      {11, ranked(-5.0, 1, 1, 1, 1), ranked(-4.998, 1, 1, 1, 0)},
  };
  for (const RuleCase& c : cases) {
    const ParsimonyChoice choice =
        apply_parsimony_rules(table_with(c.first, c.second), 1, 1, false);
    ASSERT_EQ(choice.steps, 1) << "rule " << c.rule;
    EXPECT_EQ(choice.entry, 2) << "rule " << c.rule;
    EXPECT_EQ(choice.step[0].rule, c.rule);
    // Beyond every tolerance the same pair keeps entry 1.
    RankedModel far = c.second;
    far.bic = c.first.bic + 0.02;
    EXPECT_EQ(apply_parsimony_rules(table_with(c.first, far), 1, 1, false).entry, 1)
        << "rule " << c.rule;
  }
}

TEST(ParsimonyRules, ComplexUnitRootPairWidensTheFirstTolerance) {
  const BestModelTable t = table_with(ranked(-5.0, 2, 0, 0, 1), ranked(-4.985, 1, 1, 0, 1));
  EXPECT_EQ(apply_parsimony_rules(t, 1, 1, false).entry, 1);  // 0.015 > 0.01
  EXPECT_EQ(apply_parsimony_rules(t, 1, 1, true).entry, 2);   // 0.015 <= 0.018
}

// After a replacement the tolerances shrink by the BIC distance of the new choice from entry 1:
// entry 3 is 0.0045 from entry 2, within tA = 0.01 but not within 0.01 - 0.006.
TEST(ParsimonyRules, ReplacementLowersTheTolerances) {
  BestModelTable t = table_with(ranked(-5.0, 3, 0, 0, 1), ranked(-4.994, 2, 1, 0, 1));
  t.entry[3] = ranked(-4.9895, 1, 2, 0, 1);
  ParsimonyChoice choice = apply_parsimony_rules(t, 1, 1, false);
  EXPECT_EQ(choice.entry, 2);
  EXPECT_EQ(choice.steps, 1);
  t.entry[3].bic = -4.9905;  // 0.0035 from entry 2
  choice = apply_parsimony_rules(t, 1, 1, false);
  EXPECT_EQ(choice.entry, 3);
  ASSERT_EQ(choice.steps, 2);
  EXPECT_EQ(choice.step[1].rule, 1);
}

// Five BIC values within 0.003: f = 1/16, so tA = 0.000625 and tB = 0.00015625.
TEST(ParsimonyRules, NarrowSpreadShrinksTheTolerancesSixteenfold) {
  const auto narrow = [](const RankedModel& second) {
    BestModelTable t;
    t.entry[1] = ranked(-5.0, 2, 0, 1, 0);
    t.entry[2] = second;
    t.entry[3] = ranked(-4.9990, 3, 3, 1, 1);
    t.entry[4] = ranked(-4.9985, 3, 2, 1, 1);
    t.entry[5] = ranked(-4.9980, 2, 3, 1, 1);
    return t;
  };
  // Same sums, better balance (rule 1, tA).
  EXPECT_EQ(apply_parsimony_rules(narrow(ranked(-4.99940, 1, 1, 1, 0)), 1, 1, false).entry, 2);
  EXPECT_EQ(apply_parsimony_rules(narrow(ranked(-4.99930, 1, 1, 1, 0)), 1, 1, false).entry, 1);
  // Both balances 0 (rule 4, tB).
  EXPECT_EQ(apply_parsimony_rules(narrow(ranked(-4.99986, 0, 1, 0, 1)), 1, 1, false).entry, 2);
  EXPECT_EQ(apply_parsimony_rules(narrow(ranked(-4.99983, 0, 1, 0, 1)), 1, 1, false).entry, 1);
}

TEST(BestModelTable, KeepsTheFiveBestInOrderAndEachModelOnce) {
  BestModelTable t;
  const double bics[] = {-3.0, -5.0, -4.0, -6.0, -2.0, -4.5, -1.0};
  for (int k = 0; k < 7; ++k) t.insert(ranked(bics[k], k, 0, 0, 0));
  const double expected[] = {-6.0, -5.0, -4.5, -4.0, -3.0};
  for (int k = 1; k <= kBestModels; ++k) EXPECT_EQ(t.entry[k].bic, expected[k - 1]) << k;
}

// The same BIC again (the winner of a pass met in the next one): the new copy goes in after
// the old one and pushes the last entry out, then the copy leaves and the entries below move
// up, the last place keeping what it held. The entry fitted first keeps its place.
TEST(BestModelTable, ModelMetAgainPushesTheLastEntryOutAndLeaves) {
  const struct {
    double bic;
    double table[kBestModels];  // after the insertion
    int p_at_bic;               // P of the entry holding `bic`
  } cases[] = {
      {-6.0, {-6.0, -5.0, -4.5, -4.0, -4.0}, 3},
      {-5.0, {-6.0, -5.0, -4.5, -4.0, -4.0}, 1},
      {-4.0, {-6.0, -5.0, -4.5, -4.0, -4.0}, 2},
      {-3.0, {-6.0, -5.0, -4.5, -4.0, -3.0}, 0},
  };
  for (const auto& c : cases) {
    BestModelTable t;
    const double start[] = {-3.0, -5.0, -4.0, -6.0, -4.5};
    for (int k = 0; k < 5; ++k) t.insert(ranked(start[k], k, 0, 0, 0));
    t.insert(ranked(c.bic, 9, 9, 0, 0));
    for (int k = 1; k <= kBestModels; ++k) {
      EXPECT_EQ(t.entry[k].bic, c.table[k - 1]) << c.bic << " entry " << k;
      if (t.entry[k].bic == c.bic && (k == 1 || t.entry[k - 1].bic != c.bic)) {
        EXPECT_EQ(t.entry[k].orders.P, c.p_at_bic) << c.bic;
      }
    }
  }
}

// The first residual of a candidate is the standardised innovation of the exact filter, the
// others are conditional.
TEST(ArmaResiduals, ExactStartThenConditional) {
  const double w[] = {0.0, 1.0, -0.5, 2.0, 0.25};
  const auto work = std::make_unique<LikelihoodWork>();
  ArimaSpec m;
  m.MQ = 1;
  m.P = 1;
  recompute_degrees(m, kFilterDifferenced);
  ParameterVector x{};
  x[1] = -0.6;  // (1 - 0.6 B) w(t) = a(t)
  ASSERT_EQ(build_polynomials(m, x), 0);
  double a[5] = {};
  ASSERT_EQ(arma_residuals(m, w, 4, *work, a), 0);
  EXPECT_NEAR(a[1], 1.0 * std::sqrt(1.0 - 0.36), 1e-12);  // var w = 1 / (1 - 0.36)
  EXPECT_NEAR(a[2], -0.5 - 0.6 * 1.0, 1e-12);
  EXPECT_NEAR(a[3], 2.0 + 0.3, 1e-12);
  EXPECT_NEAR(a[4], 0.25 - 1.2, 1e-12);

  m.P = 0;
  m.Q = 1;
  recompute_degrees(m, kFilterDifferenced);
  x[1] = 0.5;  // w(t) = (1 + 0.5 B) a(t)
  ASSERT_EQ(build_polynomials(m, x), 0);
  ASSERT_EQ(arma_residuals(m, w, 4, *work, a), 0);
  EXPECT_NEAR(a[1], 1.0 / std::sqrt(1.25), 1e-12);  // var w = 1 + 0.25
  EXPECT_NEAR(a[2], -0.5 - 0.5 * a[1], 1e-12);
  EXPECT_NEAR(a[3], 2.0 - 0.5 * a[2], 1e-12);
}

}  // namespace
}  // namespace virex
