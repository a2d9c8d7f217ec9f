// Model checks and fallback rules of the automatic procedure.
#include "modelling/model_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "io/fio.h"
#include "model/roots.h"
#include "model/unit_root_check.h"
#include "modelling/driver_common.h"
#include "modelling/outlier_search.h"
#include "modelling/pretests.h"
#include "modelling/regression_effects.h"
#include "modelling/results_record.h"

namespace virex {

namespace {

constexpr int kReport = 7;
// The |t| limit for the default model's MA coefficients and mean; 1.96 is the two-sided 5% point
// of the normal distribution.
constexpr double kSignificant = 1.96;
constexpr double kTrailingLimit = 1.8;      // |t| of a trailing coefficient worth keeping
constexpr double kCompareTolerance = 0.001;
constexpr double kRefitTolerance = 0.0001;  // the fit after a dropped coefficient
constexpr double kRootBlock = 0.95;         // an inverse root beyond it blocks all pruning
constexpr double kLowestVA = 2.8;

// The four ARMA blocks of the parameter vector in scan order: regular AR, seasonal AR,
// regular MA, seasonal MA; first position and order of each.
struct Block {
  // Positions count from 1, so the highest-lag coefficient of a block sits at first + n - 1; n = 0
  // marks an empty block.
  int first = 1;
  int n = 0;
};
// The starts follow from the orders in front of each block and need NAR to be in step with P and
// BP. With P = 2, BP = 1, NAR = 3 and Q = 1 the blocks start at 1, 3, 4 and 5. The orders are
// copied, so a block list taken before an order change is out of date after it.
std::array<Block, 4> arma_blocks(const ArimaSpec& m) {
  return {{{1, m.P}, {m.P + 1, m.BP}, {m.NAR + 1, m.Q}, {m.NAR + m.Q + 1, m.BQ}}};
}
// Uses the same index order as arma_blocks, so a block number found there can be passed here. The
// result is a reference into m, which lets the caller change the order in place.
int& block_order(ArimaSpec& m, int b) {
  switch (b) {
    case 0: return m.P;
    case 1: return m.BP;
    case 2: return m.Q;
    default: return m.BQ;
  }
}

// The highest-lag coefficient of block b leaves x[1..length] (the parameters behind it move
// up); the order falls by one.
void drop_last_coefficient(ArimaSpec& m, std::span<double> x, int b, int length) {
  // The old layout must be taken before the order falls, because the move needs both the old and
  // the new positions. The last argument of the move, length - from.N(), is the number of
  // parameters behind the ARMA ones. Block b must hold at least one coefficient, as the order is
  // lowered without a test.
  const ArmaLayout from = arma_layout(m);
  --block_order(m, b);
  relayout_parameters(x, m.mask, from, arma_layout(m), length - from.N());
  recompute_degrees(m, kFilterDifferenced);
}

// The two order lines of a model change.
void write_orders(const ArimaSpec& m) {
  fio::write_list(kReport, "(", m.P, ",", m.D, ",", m.Q, ")");
  fio::write_list(kReport, "(", m.BP, ",", m.BD, ",", m.BQ, ")");
}

void announce_model(const Pass& pass, const char* heading, ResultHistory& history) {
  // The history gets the change whatever the output switch says; only the printed lines depend on
  // internal_out.
  note_model_change(history, {heading, orders_text(pass.arima)});
  if (pass.rules.internal_out != 1) return;
  fio::write(kReport, "(/A)", heading);
  write_orders(pass.arima);
}

// The largest modulus of the inverse roots of block x[first .. first + n - 1]; 0 for an
// empty block or when the roots cannot be found.
double largest_inverse_root(std::span<const double> x, int first, int n) {
  if (n <= 0) return 0.0;
  // The inverse root of 1 + xB is -x, so the modulus is the coefficient's absolute value and no
  // root finder is needed.
  if (n == 1) return std::fabs(x[first]);
  RootSet roots;
  // The span is shifted so that its element 1 is the first coefficient of the block. A failed
  // search yields 0, which stays below kRootBlock and so does not stop the pruning.
  if (find_roots_with_retries(x.subspan(first - 1), n, kHibmnRoots, roots) != 0) return 0.0;
  double largest = 0.0;
  for (int i = 1; i <= roots.n; ++i) largest = std::max(largest, std::hypot(roots.re[i], roots.im[i]));
  return largest;
}

// Writes the six orders only. The caller still has to recompute the degrees and the differencing
// polynomial, as revert_to_saved does.
void set_orders(ArimaSpec& m, int p, int d, int q, int bp, int bd, int bq) {
  m.P = p;
  m.D = d;
  m.Q = q;
  m.BP = bp;
  m.BD = bd;
  m.BQ = bq;
}

}  // namespace

FitQuality fit_quality(const Pass& pass, const ModelFit& fit) {
  const RunParameters& p = pass.params;
  const int n = std::max(fit.M, 0);
  // A probability of 0 stands when no statistic is computed, so a short series reads as having no
  // residual autocorrelation in the comparisons.
  FitQuality q{0.0, fit.se_res};
  // The Ljung-Box statistic as the diagnostics of the final model compute it, in silence:
  // none for fewer than two years of residuals, the lags halved for short samples.
  if (n < 2 * std::max(p.MQ, 1)) return q;
  int M = p.M;
  int IQM = p.IQM;
  // Both lag counts are cut even if just one is too large: 30 residuals with M = 36 and IQM = 24
  // give 15 for both.
  if (n < M || n < IQM) M = IQM = n / 2;
  AcfOptions o;
  o.mode = AcfMode::Residual;
  o.IQM = IQM;
  o.print = 0;
  o.OUT = 0;
  o.MQ = p.MQ;
  o.NZ = pass.series.NZ;
  o.narma = pass.arima.N;
  o.PFULL = pass.arima.PFULL;
  o.QFULL = pass.arima.QFULL;
  Correlogram acf;
  LjungBox lb;
  // Residuals start at index 1, hence the offset. The stored value is the cumulative probability,
  // so a high one speaks against the model; revert_to_saved prints 1 - prob as the tail
  // probability.
  if (autocorrelations(std::span<const double>(fit.residuals.data() + 1, n), M, o, acf, lb) ==
      AcfStatus::Ok)
    q.prob = lb.distribution;
  return q;
}

// With D = 0 the pattern has P = 1, so x[1] is the regular AR coefficient. With D = 1 it has P = 0
// and BP = 1, so x[1] is the seasonal AR coefficient. Any other D gives false.
bool near_cancellation(const ArimaSpec& m, std::span<const double> x) {
  if (m.D == 0)
    return m.P == 1 && m.Q <= 1 && m.BP == 0 && m.BD == 1 && m.BQ == 1 && x[1] <= -0.82;
  return m.P == 0 && m.D == 1 && m.Q == 1 && m.BP == 1 && m.BD == 0 && m.BQ <= 1 &&
         x[1] <= -0.65;
}

bool reference_preferred(const FitQuality& c, const FitQuality& r, const ComparisonFactors& f) {
  const double p = c.prob, s = c.se, pr = r.prob, sr = r.se;
  if (p < 0.95 && pr < 0.75 && s > sr) return true;
  if (f.state_one && p >= 0.95 && pr < 0.95) return true;
  if (p < 0.95 && pr < 0.75 && p > pr && f.near * s > sr) return true;
  return p >= 0.95 && pr < 0.95 && f.high * s > sr;
}

// Only an unbroken run at the high-lag end counts. A block with t-values 5.0, 1.2, 0.9 gives 2,
// while 1.2, 5.0 gives 0, because the significant last coefficient closes the block at once.
std::array<int, 4> trailing_insignificant(const ArimaSpec& m, std::span<const double> t) {
  std::array<int, 4> counts{};
  const std::array<Block, 4> blocks = arma_blocks(m);
  // Each scan looks one coefficient further down every block whose trailing run is unbroken.
  std::array<bool, 4> open{true, true, true, true};
  for (bool counted = true; counted;) {
    counted = false;
    for (int b = 0; b < 4; ++b) {
      const Block blk = blocks[b];
      if (!open[b] || counts[b] >= blk.n) continue;
      // Steps back from the end of the block by what is already counted: first = 1, n = 3 and one
      // counted give position 2.
      const int i = blk.first + blk.n - 1 - counts[b];
      if (std::fabs(t[i]) < kTrailingLimit) {
        ++counts[b];
        counted = true;
      } else {
        open[b] = false;
      }
    }
  }
  return counts;
}

namespace {

// The orders and parameters a comparison fit ends with.
struct ComparedModel {
  ArimaSpec orders;
  FitQuality quality;
  ParameterVector x{};
  bool dropped = false;
};

// The comparison fits of the identified orders with a mean as the only regressor, inside a
// scope that restores the model of the pass. A single trailing insignificant coefficient is
// dropped and the orders fitted again. False when a fit fails (its line written).
bool fit_identified_orders(Pass& pass, ModellingWork& w, ComparedModel& result) {
  PretestScope scope(pass, w);
  ArimaSpec& m = pass.arima;
  const RegressionSet& entry = scope.regression();
  const bool calendar = entry.n_trading > 0 || entry.n_easter > 0;
  double tol = kCompareTolerance;
  // At most two fits are made, since the branch that continues requires fit_no == 1.
  for (int fit_no = 1;; ++fit_no) {
    use_test_switches(pass, w);
    w.options.IDENSC = 1;
    use_test_regression(pass, entry, true);
    const TestFit fit = fit_test_model(pass, w, tol, fit_no > 1);
    if (fit.status == EstimationStatus::Stopped) {
      fio::write(kReport, "(A)", "FAILURE IN MODEL TESTING.");
      return false;
    }
    if (!fit.estimated()) {
      fio::write(kReport, "(A)", "FAILURE IN MODEL TESTING");
      return false;
    }
    const std::array<int, 4> counts = trailing_insignificant(m, fit.t);
    const int total = counts[0] + counts[1] + counts[2] + counts[3];
    // The drop needs exactly one weak coefficient, at least one other ARMA coefficient to remain,
    // and no trading-day or Easter effects in the regression the pass came in with.
    if (fit_no == 1 && total == 1 && m.N >= 2 && !calendar) {
      // A total of 1 means exactly one block has count 1, so the search always finds it and its
      // index is the block number.
      const int b = static_cast<int>(std::find(counts.begin(), counts.end(), 1) - counts.begin());
      drop_last_coefficient(m, std::span<double>(m.x), b, m.N);
      announce_model(pass, " MODEL CHANGED TO: ", w.record.history);
      result.dropped = true;
      tol = kRefitTolerance;
      continue;
    }
    // Everything the caller needs is copied out here, because the scope puts the earlier model
    // back into the pass on return.
    result.orders = m;
    result.quality = fit.quality;
    result.x = fit.x;
    return true;
  }
}

}  // namespace

DefaultComparison compare_with_default_model(Pass& pass, ModellingWork& w,
                                             const DefaultModelStatistics& d) {
  ArimaSpec& m = pass.arima;
  if (is_default_model(m) || !d.present) return DefaultComparison::NotNeeded;
  // Replacing the model is considered only if the default model has a significant MA coefficient.
  // The seasonal one is ignored when MQ is 1. With MQ = 12, t_theta = 1.5 and t_btheta = 2.4 the
  // comparison goes on.
  if (std::fabs(d.t_theta) < kSignificant && (m.MQ == 1 || std::fabs(d.t_btheta) < kSignificant))
    return DefaultComparison::NotNeeded;
  auto compared = std::make_unique<ComparedModel>();
  if (!fit_identified_orders(pass, w, *compared)) return DefaultComparison::Failed;
  const ArimaSpec& c = compared->orders;
  // The scope has restored the entry orders, so a coefficient dropped during the comparison is
  // dropped again here. This comes before the choice, so a Kept result can still leave the pass
  // with reduced orders.
  change_arma_orders(pass, w.data.missing, arma_layout(c), w.options.IFILT);
  const bool replace =
      reference_preferred(compared->quality, d.quality, ComparisonFactors{1.025, 1.0, false}) ||
      near_cancellation(c, compared->x);
  if (!replace) return DefaultComparison::Kept;
  change_to_default_orders(pass, w.data.missing, w.options.IFILT);
  m.mask = FixedMask{};
  build_differencing(m);
  announce_model(pass, " MODEL CHANGED TO DEFAULT: ", w.record.history);
  // The default model gets a mean only if its own statistics showed one to be significant and the
  // regression has none yet.
  if (std::fabs(d.t_mean) >= kSignificant && pass.regression.n_mean == 0) {
    announce_effect_change(pass, " MEAN IS SIGNIFICANT: ", "(A)", " IMEAN CHANGED TO 1 ",
                           w.record.history);
    add_mean_column(pass);
  }
  return DefaultComparison::Replaced;
}

int prune_insignificant_arma(ArimaSpec& m, std::span<double> x, std::span<const double> t,
                             int length, int NZ, double TSIG) {
  // The last remaining ARMA coefficient is never pruned.
  if (m.N <= 1) return 0;
  const double e = NZ <= 150 ? 0.15 : 0.1;
  const std::array<Block, 4> blocks = arma_blocks(m);
  for (const Block& blk : blocks)
    if (largest_inverse_root(x, blk.first, blk.n) > kRootBlock) return 0;
  std::array<int, 4> flag{};
  int choice = -1;
  double best = std::numeric_limits<double>::infinity();
  for (int b = 0; b < 4; ++b) {
    const Block blk = blocks[b];
    if (blk.n <= 0) continue;
    const int i = blk.first + blk.n - 1;
    const double at = std::fabs(t[i]);
    // A candidate must be free, have |t| below TSIG and also be small in size: under 0.15 for up
    // to 150 observations, under 0.1 for longer series.
    if (m.mask.flag[i] != 0 || at >= TSIG || std::fabs(x[i]) >= e) continue;
    flag[b] = 1;
    // The weakest candidate wins, and on equal |t| the earlier block stays chosen. One coefficient
    // at most is dropped per call, even if the returned count is higher.
    if (at < best) {
      best = at;
      choice = b;
      for (int k = 0; k < b; ++k) flag[k] = 0;
    }
  }
  const int result = flag[0] + flag[1] + flag[2] + flag[3];
  if (result > 0) drop_last_coefficient(m, x, choice, length);
  return result;
}

void write_review_stopped(const std::string& reason, ResultHistory& history) {
  note_model_change(history, {" MODEL REVIEW STOPPED: ", reason});
  fio::write(kReport, "(/A)", " MODEL REVIEW STOPPED: ");
  fio::write(kReport, "(A)", reason);
}

// VA = 3.5 with PC = 0.12 gives 3.08; VA = 3.0 would give 2.64 and is held at 2.8.
double lowered_critical_value(double VA, double PC) { return std::max(VA - VA * PC, kLowestVA); }

// Decides without touching the pass; review_model_adequacy carries the decision out. The state
// counts the reviews that sent the model back: 0 and 1 lead to another search, 2 leads to the
// fallback model.
ReviewDecision review_decision(const ReviewInput& in) {
  ReviewDecision d;
  d.state = in.state;
  d.VA = in.VA;
  d.PCR = in.PCR;
  FitQuality q = in.current;
  const bool comparable = in.state >= 1 && in.saved != nullptr && in.saved->present &&
                          in.enough_outliers && in.differs;
  if (comparable) {
    const ComparisonFactors f{in.FCT, in.duvak ? in.FCT : 1.0, in.state == 1};
    if (reference_preferred(q, in.saved->quality, f) || in.cancels) {
      d.revert = true;
      // From here on the saved model's quality is judged, since that is the model the pass will
      // hold after the revert.
      q = in.saved->quality;
    }
  }
  // The limit is loosened before the test below, and the caller stores it, so the rises add up:
  // starting from 0.95, state 1 tests against 0.975 and state 2 against 0.99.
  if (in.state == 1) d.PCR += 0.025;
  if (in.state > 1) d.PCR += 0.015;
  // At state 0 an adequate model still goes on to another search unless IFAL is 1; in later states
  // an adequate model ends the review.
  const bool final_review = in.state == 0 && in.IFAL == 1;
  if (q.prob > d.PCR) {
    if (in.state == 1) {
      d.VA = lowered_critical_value(in.VA, in.PC);
      d.va_changed = d.VA != in.VA;
    }
  } else if (!(in.state == 0 && !final_review)) {
    // A revert implies that in.saved is not null. A positive count means this saved model had
    // already been restored before this review, so the alternation ends here.
    if (d.revert && in.saved->restored > 0) d.result = ReviewResult::SavedModelKept;
    return d;
  }
  d.state = in.state + 1;
  if (d.state < 3)
    d.result = in.IDIF > 2 ? ReviewResult::Differencing : ReviewResult::ArmaSearch;
  else
    d.result = ReviewResult::Fallback;
  return d;
}

namespace {

int design_rows(const Pass& pass) {
  // Columns must also cover the forecast horizon; a negative NPRED counts as none, and kRegRows
  // caps the total.
  return std::min(pass.series.NZ + std::max(pass.params.NPRED, 0), kRegRows);
}

// The outliers of `list` replace those of the model, their columns built anew for the orders
// and parameters in the model; the withdrawn ones of the model stay.
void restore_outliers(Pass& pass, const OutlierList& list) {
  RegressionSet& reg = pass.regression;
  OutlierList& current = pass.outliers;
  // Removal runs from the last to the first so that the remaining indices stay valid. `list` must
  // not be the pass's own outlier list, which is emptied here before `list` is read.
  for (int k = current.count; k >= 1; --k) remove_outlier(current, reg, k);
  current.count = current.io_count = 0;
  ArimaSpec& m = pass.arima;
  // The polynomials must match the current orders and m.x before any column is added, so callers
  // set both first.
  build_polynomials(m, std::span<const double>(m.x));
  for (int k = 1; k <= list.count; ++k)
    add_outlier(current, reg, m, design_rows(pass), list.position[k], list.type[k], 0.0, 0);
  current.fixed_count = std::min(list.fixed_count, current.count);
  date_outliers(current, pass.series.start_period, pass.series.start_year,
                std::max(pass.params.MQ, 1));
}

// The model of the pass, whose autocorrelation probability was `prob`, becomes the saved one:
// orders, mean, parameters and outliers.
void revert_to_saved(Pass& pass, const ReviewedModel& saved, double prob,
                     ResultHistory& history) {
  ArimaSpec& m = pass.arima;
  if (pass.rules.internal_out == 1) {
    fio::write_list(kReport, "PROB. > LJUNG-BOX STATISTIC: ", 1.0 - prob);
    fio::write(kReport, "(/A)", " MODEL CHANGED TO: ");
  }
  set_orders(m, saved.P, saved.D, saved.Q, saved.BP, saved.BD, saved.BQ);
  m.mask = FixedMask{};
  recompute_degrees(m, kFilterDifferenced);
  build_differencing(m);
  const char* mean = saved.IMEAN == 1 ? "WITH MEAN" : "WITHOUT MEAN";
  note_model_change(history, {" MODEL CHANGED TO: ", orders_text(m), mean});
  if (pass.rules.internal_out == 1) {
    write_orders(m);
    fio::write_list(kReport, mean);
  }
  if (saved.IMEAN == 1 && pass.regression.n_mean == 0) add_mean_column(pass);
  if (saved.IMEAN == 0 && pass.regression.n_mean == 1) drop_mean_column(pass);
  // The mean column depends on the differencing, which may have changed with the orders, so it is
  // rebuilt even when the mean itself stays.
  rebuild_mean_column(m, design_rows(pass), pass.regression);
  // The parameters go in before the outliers, whose columns are built from them.
  m.x = saved.x;
  restore_outliers(pass, saved.outliers);
}

void save_model(const Pass& pass, const FitQuality& q, ReviewedModel& saved) {
  const ArimaSpec& m = pass.arima;
  saved.present = true;
  saved.P = m.P;
  saved.D = m.D;
  saved.Q = m.Q;
  saved.BP = m.BP;
  saved.BD = m.BD;
  saved.BQ = m.BQ;
  saved.IMEAN = pass.regression.n_mean;
  saved.outliers = pass.outliers;
  saved.x = m.x;
  saved.quality = q;
  saved.VA = pass.params.VA;
  // A newly saved model starts with no restorations, so SavedModelKept needs an earlier revert to
  // this same save.
  saved.restored = 0;
}

}  // namespace

void announce_critical_value(double VA, ResultHistory& history) {
  fio::write(kReport, "(/A,1X,F12.3/)", "VA CHANGED TO:", VA);
  std::string value(12, ' ');
  const fio::Item items[] = {fio::detail::item(VA)};
  fio::write_internal_items(value, "(F12.3)", items);
  note_model_change(history, {"VA CHANGED TO:", value});
}

ReviewResult review_model_adequacy(Pass& pass, ModellingWork& w, ReviewedModel& saved,
                                   int& state, bool& reverted) {
  RunParameters& p = pass.params;
  ArimaSpec& m = pass.arima;
  ReviewInput in;
  in.state = state;
  in.current = fit_quality(pass, w.fit);
  in.saved = &saved;
  in.differs = saved.present && !saved.same_model(m, pass.regression.n_mean);
  in.enough_outliers = pass.outliers.count >= saved.outliers.count;
  in.cancels = near_cancellation(m, std::span<const double>(m.x));
  in.VA = p.VA;
  in.PC = p.PC;
  in.PCR = p.PCR;
  in.FCT = p.FCT;
  in.duvak = p.DUVAK > 0;
  in.IFAL = p.IFAL;
  in.IDIF = p.IDIF;
  // The decision is complete before anything in the pass changes, so its input describes the model
  // as it was fitted.
  const ReviewDecision d = review_decision(in);
  FitQuality q = in.current;
  reverted = d.revert;
  if (d.revert) {
    revert_to_saved(pass, saved, in.current.prob, w.record.history);
    ++saved.restored;
    q = saved.quality;
  }
  // Stored ahead of the early return, so the loosened limit also holds after an accepted model;
  // VA, the state and the saved model change only when the review continues.
  p.PCR = d.PCR;
  if (d.result == ReviewResult::SavedModelKept)
    write_review_stopped(" SAVED MODEL KEPT.", w.record.history);
  if (d.result == ReviewResult::Accept || d.result == ReviewResult::SavedModelKept) return d.result;
  p.VA = d.VA;
  state = d.state;
  // The outliers of the model saved at the previous review, for the fallback model.
  const auto previous = std::make_unique<OutlierList>(saved.outliers);
  const bool had_previous = saved.present;
  save_model(pass, q, saved);
  if (state < 3) {
    if (d.va_changed) announce_critical_value(p.VA, w.record.history);
    note_model_change(w.record.history, {d.result == ReviewResult::Differencing
                                             ? "MODEL REVIEW: BACK TO THE DIFFERENCING SEARCH"
                                             : "MODEL REVIEW: BACK TO THE ARMA ORDER SEARCH"});
    return d.result;
  }
  // P = 3 and Q = 1, with a seasonal AR only without seasonal differencing and a seasonal MA of
  // order 1 for seasonal data. MQ = 12, D = 1 and BD = 1 give (3,1,1)(0,1,1).
  ArmaLayout fallback{3, m.BD > 0 ? 0 : m.BP, 1, m.MQ > 1 ? 1 : m.BQ};
  change_arma_orders(pass, w.data.missing, fallback, kFilterDifferenced);
  m.mask = FixedMask{};
  build_differencing(m);
  // Starting values are needed before restore_outliers, which builds its polynomials from m.x.
  for (int i = 1; i <= m.N; ++i) m.x[i] = i <= m.NAR ? -0.1 : -0.2;
  note_model_change(w.record.history, {"MODEL REVIEW: FALLBACK MODEL", orders_text(m)});
  if (had_previous) {
    restore_outliers(pass, *previous);
  } else {
    // Without an earlier saved model, only the first fixed_count outliers stay; the others are
    // removed from the end.
    for (int k = pass.outliers.count; k > pass.outliers.fixed_count; --k)
      remove_outlier(pass.outliers, pass.regression, k);
  }
  return d.result;
}

}  // namespace virex
