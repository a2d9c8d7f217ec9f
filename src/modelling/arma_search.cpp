// ARMA order search by BIC on Hannan-Rissanen fits, with the parsimony rules.
#include "modelling/arma_search.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "io/fio.h"
#include "model/initial_estimates.h"
#include "model/state_space.h"

namespace virex {

namespace {

constexpr int kReport = 7;

// ---- the table and the parsimony rules ------------------------------------------------------

struct Tolerances {
  double a, b, c;
};

// Order sums and balances of a model for the differencing orders D, BD.
struct Shape {
  int P, Q, r, s, u, v;
};

Shape shape_of(const ArmaOrders& o, int D, int BD) {
  return {o.P, o.Q, o.P + o.Q, o.BP + o.BQ, std::abs(o.P + D - o.Q), std::abs(o.BP + BD - o.BQ)};
}

// The first parsimony rule by which entry number k (shape m, BIC distance delta) replaces the
// current choice (shape c); 0 when none holds.
int replacing_rule(int k, const Shape& m, const Shape& c, double delta, int D, int BD,
                   const Tolerances& t) {
  const bool same_r = m.r == c.r, same_s = m.s == c.s;
  if ((m.v < c.v || m.u < c.u) && same_r && same_s && delta <= t.a) return 1;
  if (m.u < c.u && m.r <= c.r && same_s && delta <= t.b && m.P > 0 && m.Q > 0) return 2;
  if (((m.u == 0 && c.u > 0 && D > 0) || (m.v == 0 && c.v > 0 && BD > 0)) && same_r && same_s &&
      delta <= t.a)
    return 3;
  if (m.u == 0 && m.v == 0 && delta < t.b) return 4;
  if (c.r < m.r && m.u == 0 && same_s && delta < t.b) return 5;
  if (k == 2 && c.r == 0 && m.r == 1 && same_s && delta < t.b) return 6;
  if (c.s < m.s && m.v == 0 && same_r && delta < t.b) return 7;
  if (m.r > 0 && m.r < c.r && same_s && delta < t.b) return 8;
  if (m.P < c.P && m.Q == c.Q && m.r > 0 && same_s && delta < t.c) return 9;
  if (m.s > 0 && m.s < c.s && same_r && m.v == 0 && delta <= t.b) return 10;
  if (m.s > 0 && m.s < c.s && same_r && delta < t.b) return 11;
  return 0;
}

// ---- candidate fits ------------------------------------------------------------------------

// The model of the likelihood on the records of the pass.
LikelihoodModel likelihood_model(Pass& pass, ModellingWork& w) {
  return LikelihoodModel{pass.arima, pass.regression, w.data, w.options, w.likelihood};
}

// Grid limits of one pass.
struct Grid {
  int p_max = 0, q_max = 0, bp_max = 0, bq_max = 0;
};

enum class SearchPass { FirstSeasonal, Regular, LastSeasonal, RegularOnly };

Grid grid_of(int INIC, SearchPass kind, int BD) {
  const int inic = std::clamp(INIC, 2, 4);
  const int b = BD == 0 ? 1 : 0;
  Grid g;
  g.p_max = g.q_max = inic == 2 ? 2 : 3;
  if (kind == SearchPass::FirstSeasonal) {
    g.bp_max = inic == 3 ? b : 1;
    g.bq_max = 1;
  } else if (kind == SearchPass::LastSeasonal) {
    g.bp_max = inic == 4 ? 2 : b;
    g.bq_max = inic == 4 ? 2 : 1;
  }
  return g;
}

// What the candidate fits share: the corrected differenced series and its residual buffer.
struct SearchData {
  std::vector<double> w;  // w(1..n)
  std::vector<double> a;  // residuals of the candidate in hand
  int n = 0;
};

// The series of the likelihood corrected by the regression coefficients and differenced.
void corrected_differenced(Pass& pass, ModellingWork& work, SearchData& d) {
  const SeriesData& data = work.data;
  const RegressionSet& reg = pass.regression;
  std::vector<double> z(data.y.begin(), data.y.begin() + data.NZ + 1);
  for (int j = 1; j <= reg.NREG; ++j) {
    const double b = reg.coef[j];
    if (b == 0.0) continue;
    for (int t = 1; t <= data.NZ; ++t) z[t] -= b * reg.at(t, j);
  }
  d.n = std::max(data.NZ - pass.arima.DFULL, 0);
  d.w.assign(d.n + 1, 0.0);
  d.a.assign(d.n + 1, 0.0);
  if (d.n > 0) difference_series(pass.arima, z.data(), d.n, d.w.data());
}

enum class CandidateFit { Scored, Skipped, MemoryFailure };

// Fits the orders `o` and scores them; the model of the pass holds the orders afterwards.
CandidateFit fit_candidate(Pass& pass, ModellingWork& work, SearchData& d, const ArmaOrders& o,
                           double& bic) {
  ArimaSpec& m = pass.arima;
  m.P = o.P, m.BP = o.BP, m.Q = o.Q, m.BQ = o.BQ;
  recompute_degrees(m, kFilterDifferenced);
  if (m.N == 0) {
    std::copy(d.w.begin(), d.w.end(), d.a.begin());
  } else {
    LikelihoodModel model = likelihood_model(pass, work);
    AdmissibleResult repair = AdmissibleResult::kUnchanged;
    // The candidates are scored with the correction stage for pure moving-average models as
    // well: from the first stage alone their MA coefficients come out shrunk (by about a third
    // for the airline model of the airline passengers), which inflates their residual variance
    // and hands the choice to autoregressive models that the first stage fits without that bias.
    // Estimates that could not be obtained are scored at their default values; estimates that
    // were not admissible are not scored.
    initial_arma(model, std::span<double>(m.x), false, &repair, nullptr, true);
    if (repair != AdmissibleResult::kUnchanged) return CandidateFit::Skipped;
    MemoryCounts counts;
    counts.IREG = pass.regression.NREG - pass.regression.n_mean;
    counts.IMEAN = pass.regression.n_mean;
    if (check_memory(m, kFilterDifferenced, counts) != 0) return CandidateFit::MemoryFailure;
    if (build_polynomials(m, std::span<const double>(m.x)) != 0 ||
        arma_residuals(m, d.w.data(), d.n, work.likelihood, d.a.data()) != 0)
      return CandidateFit::Skipped;
  }
  double ss = 0.0;
  for (int t = 1; t <= d.n; ++t) ss += d.a[t] * d.a[t];
  const double n = d.n;
  bic = std::log(ss / n) + m.N * std::log(n) / n;
  return std::isfinite(bic) ? CandidateFit::Scored : CandidateFit::Skipped;
}

// ---- the search ------------------------------------------------------------------------------

struct SearchState {
  Pass& pass;
  ModellingWork& work;
  SearchData data;
  ArmaSearchResult result;
  ArmaOrders current;  // the orders the next pass starts from
  ArmaOrders at_start;
  int identification_state = 0;
};

// One pass over a grid: the regular orders (kind Regular or RegularOnly) or the seasonal ones,
// AR order outer, MA order inner, both upward from 0. False when a memory check failed.
bool run_pass(SearchState& s, const Grid& g, SearchPass kind) {
  const bool regular = kind == SearchPass::Regular || kind == SearchPass::RegularOnly;
  const int ar_max = regular ? g.p_max : g.bp_max;
  const int ma_max = regular ? g.q_max : g.bq_max;
  for (int ar = 0; ar <= ar_max; ++ar)
    for (int ma = 0; ma <= ma_max; ++ma) {
      ArmaOrders o = s.current;
      if (regular)
        o.P = ar, o.Q = ma;
      else
        o.BP = ar, o.BQ = ma;
      double bic = kEmptyBic;
      const CandidateFit fit = fit_candidate(s.pass, s.work, s.data, o, bic);
      if (fit == CandidateFit::MemoryFailure) return false;
      if (fit == CandidateFit::Scored) s.result.table.insert({bic, o});
    }
  return true;
}

// The choice at the end of a pass, from entry `chosen`: an all-zero model is replaced by the
// next entry (last pass), by entry 2 (regular pass) or by an MA(1); from identification state
// 3 on by the orders in force at the call.
void end_pass(SearchState& s, SearchPass kind, int chosen) {
  const BestModelTable& t = s.result.table;
  s.current = t.entry[chosen].orders;
  s.result.bic = t.entry[chosen].bic;
  if (!s.current.all_zero()) return;
  if (s.identification_state >= 3) {
    s.current = s.at_start;
    return;
  }
  if (kind == SearchPass::LastSeasonal && chosen < kBestModels) {
    s.current = t.entry[chosen + 1].orders;
    s.result.bic = t.entry[chosen + 1].bic;
  } else if (kind == SearchPass::Regular) {
    s.current = t.entry[2].orders;
    s.result.bic = t.entry[2].bic;
  }
  if (s.current.all_zero()) {
    s.current.Q = 1;
    s.result.ma1_added = true;
  }
}

// The two order lines of a model, P shown 2 higher for a complex unit-root pair (the driver
// adds those two AR terms).
void write_orders(const ArimaSpec& m, const ArmaOrders& o, int p_shift) {
  fio::write_list(kReport, "(", o.P + p_shift, ",", m.D, ",", o.Q, ")");
  fio::write_list(kReport, "(", o.BP, ",", m.BD, ",", o.BQ, ")");
}

void report_search(const SearchState& s, bool complex_pair) {
  const ArimaSpec& m = s.pass.arima;
  const BestModelTable& t = s.result.table;
  for (int k = 1; k <= kBestModels; ++k) {
    fio::write_list(kReport, " --- MODEL NUMBER ", k, " IS");
    write_orders(m, t.entry[k].orders, 0);
    fio::write_list(kReport);
    fio::write_list(kReport, " BIC IS ", t.entry[k].bic);
    fio::write_list(kReport);
  }
  fio::write_list(kReport, " MODEL IS");
  write_orders(m, s.current, complex_pair ? 2 : 0);
  fio::write_list(kReport, " BIC IS ", s.result.bic);
  if (s.result.ma1_added) fio::write_list(kReport, "MA(1) TERM ADDED ");
  if (complex_pair) {
    fio::write_list(kReport);
    fio::write_list(kReport, " THERE IS A PAIR OF COMPLEX UNIT ROOTS ");
    fio::write_list(kReport);
  }
}

// The last pass of a seasonal series: the parsimony rules pick the entry, each replacement
// reported with a full report.
int parsimonious_entry(const SearchState& s, bool complex_pair) {
  const ArimaSpec& m = s.pass.arima;
  const ParsimonyChoice choice = apply_parsimony_rules(s.result.table, m.D, m.BD, complex_pair);
  if (s.pass.rules.internal_out == 1)
    for (int k = 0; k < choice.steps; ++k) {
      fio::write_list(kReport, " MODEL IS");
      write_orders(m, s.result.table.entry[choice.step[k].entry].orders, complex_pair ? 2 : 0);
    }
  return choice.entry;
}

}  // namespace

void BestModelTable::insert(const RankedModel& model) {
  int at = 1;
  while (at <= kBestModels && entry[at].bic <= model.bic) ++at;
  if (at <= kBestModels) {
    for (int k = kBestModels; k > at; --k) entry[k] = entry[k - 1];
    entry[at] = model;
  }
  // A BIC met exactly twice is the same model fitted again (each pass re-evaluates the winner
  // of the pass before): the later copy leaves and the entries below it move up one place,
  // the last place keeping what it held.
  for (int k = 1; k < kBestModels; ++k)
    if (entry[k].bic == entry[k + 1].bic)
      for (int j = k + 1; j < kBestModels; ++j) entry[j] = entry[j + 1];
}

ParsimonyChoice apply_parsimony_rules(const BestModelTable& table, int D, int BD,
                                      bool complex_pair) {
  const auto& e = table.entry;
  const double spread = std::fabs(e[1].bic - e[kBestModels].bic);
  const double f = spread < 0.003 ? 0.0625 : spread < 0.03 ? 0.25 : 1.0;
  Tolerances t{f * (complex_pair ? 0.018 : 0.01), f * 0.0025, f * 0.0075};
  ParsimonyChoice choice;
  for (int k = 2; k <= kBestModels; ++k) {
    const int c = choice.entry;
    const double delta = std::fabs(e[k].bic - e[c].bic);
    const int rule = replacing_rule(k, shape_of(e[k].orders, D, BD), shape_of(e[c].orders, D, BD),
                                    delta, D, BD, t);
    if (rule == 0) continue;
    choice.entry = k;
    choice.step[choice.steps++] = {k, rule};
    const double lowered = std::fabs(e[1].bic - e[k].bic);
    t.a -= lowered, t.b -= lowered, t.c -= lowered;
  }
  return choice;
}

int arma_residuals(const ArimaSpec& arima, const double* w, int n, LikelihoodWork& work,
                   double* a) {
  const int m = std::min(std::max(arima.PFULL, arima.QFULL), n);
  if (m > 0) {
    double* col = work.cols.column(0);
    std::copy(w + 1, w + m + 1, col + 1);
    InnovationsResult ir;
    if (innovations_filter(arima, m, 1, work.cols, work.innovations, ir) != FilterStatus::kOk)
      return 1;
    std::copy(col + 1, col + m + 1, a + 1);
  }
  const PolyCoeffs& phi = arima.ar_poly;
  const PolyCoeffs& theta = arima.ma_poly;
  for (int t = m + 1; t <= n; ++t) {
    double v = w[t];
    for (int k = 1; k <= arima.PFULL && k < t; ++k) v += phi[k] * w[t - k];
    for (int k = 1; k <= arima.QFULL && k < t; ++k) v -= theta[k] * a[t - k];
    a[t] = v;
  }
  return 0;
}

ArmaSearchResult search_arma_orders(Pass& pass, ModellingWork& work, int INIC, bool complex_pair,
                                    int identification_state) {
  ArimaSpec& m = pass.arima;
  SearchState s{
      pass, work, {}, {}, {m.P, m.BP, m.Q, m.BQ}, {m.P, m.BP, m.Q, m.BQ}, identification_state};
  const int ifilt = work.options.IFILT;
  work.options.IFILT = kFilterDifferenced;
  recompute_degrees(m, kFilterDifferenced);
  build_differencing(m);
  work.data.NW = work.data.NZ - m.DFULL;
  corrected_differenced(pass, work, s.data);
  bool ok = s.data.n > 0;
  if (ok && m.MQ <= 1) {
    s.current = ArmaOrders{};
    ok = run_pass(s, grid_of(INIC, SearchPass::RegularOnly, m.BD), SearchPass::RegularOnly);
    if (ok) end_pass(s, SearchPass::RegularOnly, 1);
  } else if (ok) {
    s.current = ArmaOrders{3, 0, 0, 0};
    ok = run_pass(s, grid_of(INIC, SearchPass::FirstSeasonal, m.BD), SearchPass::FirstSeasonal);
    if (ok) end_pass(s, SearchPass::FirstSeasonal, 1);
    if (ok && std::clamp(INIC, 2, 4) == 2) s.result.table.entry[1].bic = kEmptyBic;
    ok = ok && run_pass(s, grid_of(INIC, SearchPass::Regular, m.BD), SearchPass::Regular);
    if (ok) end_pass(s, SearchPass::Regular, 1);
    ok = ok && run_pass(s, grid_of(INIC, SearchPass::LastSeasonal, m.BD), SearchPass::LastSeasonal);
    if (ok) end_pass(s, SearchPass::LastSeasonal, parsimonious_entry(s, complex_pair));
  }
  s.result.failed = !ok && s.data.n > 0;
  m.P = s.current.P, m.BP = s.current.BP, m.Q = s.current.Q, m.BQ = s.current.BQ;
  recompute_degrees(m, kFilterDifferenced);
  if (!s.result.failed) {
    LikelihoodModel model = likelihood_model(pass, work);
    initial_arma(model, std::span<double>(m.x));
    if (pass.rules.internal_out == 1) report_search(s, complex_pair);
  }
  work.options.IFILT = ifilt;
  recompute_degrees(m, ifilt);
  return s.result;
}

}  // namespace virex
