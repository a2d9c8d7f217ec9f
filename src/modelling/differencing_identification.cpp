// Differencing orders by unit-root fits. Every fit runs inside a PretestScope on a model set up
// in the records of the pass (the orders of the round, a mean as the only regression column,
// the fit switches); only the orders, the complex-pair flag and the mean verdict leave it.
#include "modelling/differencing_identification.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "io/fio.h"
#include "model/estimation.h"
#include "model/initial_estimates.h"
#include "model/regression_columns.h"
#include "model/roots.h"
#include "modelling/arma_search.h"
#include "modelling/driver_common.h"
#include "modelling/pretests.h"
#include "modelling/regression_effects.h"

namespace virex {

namespace {

constexpr int kReport = 7;
constexpr double kFitTolerance = 0.001;
constexpr int kNotIdentifiedRetries = 3;
constexpr double kNoRoot = -9999.0;
constexpr int kLastRound = 7;

// ---- the model of a round --------------------------------------------------------------------

LikelihoodModel likelihood_model(Pass& pass, ModellingWork& w) {
  return LikelihoodModel{pass.arima, pass.regression, w.data, w.options, w.likelihood};
}

// The orders of a round; the degrees, the differencing polynomial, the mean column and the
// differenced count follow them.
void use_orders(Pass& pass, ModellingWork& w, int P, int BP, int Q, int BQ) {
  ArimaSpec& m = pass.arima;
  m.P = P, m.BP = BP, m.Q = Q, m.BQ = BQ;
  recompute_degrees(m, kFilterDifferenced);
  build_differencing(m);
  w.data.NW = w.data.NZ - m.DFULL;
  if (pass.regression.n_mean == 1)
    rebuild_mean_column(m, std::min(pass.series.NZ + std::max(pass.params.NPRED, 0), kRegRows),
                        pass.regression);
}

// The ARMA(1,1)(1,1) model of the test rounds (no seasonal part for MQ = 1).
void use_test_model(Pass& pass, ModellingWork& w) {
  const int seasonal = pass.arima.MQ > 1 ? 1 : 0;
  use_orders(pass, w, 1, seasonal, 1, seasonal);
}

// The first model: an AR(2)(1) (AR(2) for MQ = 1, AR(1)(1) for MQ = 2) without MA terms when
// the series is not differenced yet, otherwise the test model.
void use_first_model(Pass& pass, ModellingWork& w) {
  const int mq = pass.arima.MQ;
  if (pass.arima.D + mq * pass.arima.BD > 0) {
    use_test_model(pass, w);
    return;
  }
  use_orders(pass, w, mq == 2 ? 1 : 2, mq > 1 ? 1 : 0, 0, 0);
  w.options.INCON = 1;
}

// The regression of the fits: a mean column and the impulse columns of missing observations,
// all concentrated; the other columns leave (their effects are in the series or not modelled
// here).
void use_mean_regression(Pass& pass) {
  RegressionSet& reg = pass.regression;
  reg.NCONC = reg.NREG;
  const int others = reg.n_user + reg.n_trading + reg.n_easter + reg.n_outlier;
  remove_regression_columns(pass, reg.n_mean + 1, others);
  reg.n_user = reg.n_trading = reg.n_easter = reg.n_outlier = 0;
  reg.update_count();
  if (reg.n_mean == 0) add_mean_column(pass);
  reg.NCONC = reg.NREG;
}

// The differenced series of the orders in force with its mean, standard deviation and t value
// in the report (internal OUT = 1).
void report_differenced_mean(const Pass& pass, const SeriesData& data) {
  std::vector<double> diff(data.NZ + 1, 0.0);
  const ArimaSpec& m = pass.arima;
  difference_and_test_mean(data.y.data(), data.NZ, m.D, m.BD, m.MQ,
                           static_cast<int>(MeanTestMode::Report), pass.rules.internal_out,
                           diff.data());
}

// ---- the fit of a round ---------------------------------------------------------------------

// The ARMA coefficients the tests read: phi1, Phi1, theta1, Theta1 of the model in hand
// (0 for a block the model does not have).
struct RoundValues {
  double phi1 = 0.0, Phi1 = 0.0, theta1 = 0.0, Theta1 = 0.0;
};

RoundValues values_of(const ArimaSpec& m, std::span<const double> x) {
  RoundValues v;
  if (m.P > 0) v.phi1 = x[1];
  if (m.BP > 0) v.Phi1 = x[m.P + 1];
  if (m.Q > 0) v.theta1 = x[m.NAR + 1];
  if (m.BQ > 0) v.Theta1 = x[m.NAR + m.Q + 1];
  return v;
}

struct RoundFit {
  bool ended = false;   // an exact fit failed: the search ends
  bool hr_ok = false;   // the Hannan-Rissanen fit succeeded
  bool exact = false;   // the exact fit was used
  ParameterVector x{};  // the ARMA part the round settled on
  RoundValues values;
};

// The iteration-1 repair test: a repaired regular AR(1) beyond 1.02 in modulus, any repaired
// regular polynomial of higher order, or a seasonal AR beyond 1.02 makes the fit a failure.
bool repair_spoils_fit(const ArimaSpec& m, const ParameterVector& raw) {
  const bool regular = m.P > 1 || (m.P == 1 && std::fabs(raw[1]) > 1.02);
  const bool seasonal = m.BP >= 1 && std::fabs(raw[m.P + 1]) > 1.02;
  return regular || seasonal;
}

// Exact maximum likelihood from the starting values in x; parameters that are not identified
// are tried again with a tolerance ten times larger and unconditional least squares, at most
// three times. False (with the failure line) when no estimate came out.
bool exact_fit(Pass& pass, ModellingWork& w, ParameterVector& x) {
  LikelihoodModel model = likelihood_model(pass, w);
  double tol = kFitTolerance;
  for (int attempt = 0;; ++attempt) {
    const EstimationStatus status =
        estimate_model(model, std::span<double>(x), tol, w.fit, w.estimation);
    if (status == EstimationStatus::Stopped) break;
    if (status != EstimationStatus::NotIdentified) return true;
    if (attempt == kNotIdentifiedRetries) break;
    tol *= 10.0;
    w.options.INCON = 1;
  }
  if (pass.rules.internal_out == 1) fio::write(kReport, "(A)", "FAILURE IN UNIT ROOT ESTIMATION");
  return false;
}

// The fit of round `round` (the iteration counter): Hannan-Rissanen (made admissible on round
// 1, taken as estimated later), the exact fit when that failed, after an explosive root, with
// IMVX > 1 and from round 3 on while the series is not differenced.
RoundFit fit_round(Pass& pass, ModellingWork& w, int round, bool explosive_before) {
  ArimaSpec& m = pass.arima;
  LikelihoodModel model = likelihood_model(pass, w);
  RoundFit f;
  std::fill(f.x.begin(), f.x.end(), 0.0);
  initial_regression(model, std::span<double>(f.x), false);
  ParameterVector raw{};
  AdmissibleResult repair = AdmissibleResult::kUnchanged;
  f.hr_ok = initial_arma(model, std::span<double>(f.x), false, &repair, &raw) == 0;
  if (f.hr_ok && round == 1 && repair != AdmissibleResult::kUnchanged && repair_spoils_fit(m, raw))
    f.hr_ok = false;
  if (!f.hr_ok) {
    for (int i = 1; i <= m.N; ++i) f.x[i] = i <= m.NAR ? -0.1 : -0.2;
  } else if (round > 1) {
    f.values = values_of(m, std::span<const double>(raw));
  }
  f.exact =
      !f.hr_ok || explosive_before || pass.params.IMVX > 1 || (round >= 3 && m.D == 0 && m.BD == 0);
  if (f.exact) {
    if (!exact_fit(pass, w, f.x)) {
      f.ended = true;
      return f;
    }
  }
  if (f.exact || round == 1) f.values = values_of(m, std::span<const double>(f.x));
  return f;
}

// ---- the decisions of a round ---------------------------------------------------------------

// What one round changes: increments of D and BD and explosive roots found.
struct RoundChanges {
  int dD = 0, dBD = 0;
  int explosive = 0;
  int count() const { return dD + dBD + explosive; }
};

// Round 1 on an undifferenced series: the real positive inverse roots of modulus >= UB1 of the
// regular and seasonal AR blocks are differences; r1 and r2 are the largest other ones.
RoundChanges count_roots(const ArimaSpec& m, const ParameterVector& x, double UB1, double& r1,
                         double& r2) {
  const UnitRootCount regular =
      count_unit_roots(std::span<const double>(x.data(), m.P + 1), m.P, UB1);
  const UnitRootCount seasonal =
      count_unit_roots(std::span<const double>(x.data() + m.P, m.BP + 1), m.BP, UB1);
  r1 = regular.largest_other;
  r2 = seasonal.largest_other;
  RoundChanges c;
  c.dD = regular.count;
  c.dBD = seasonal.count;
  return c;
}

// The tests of the test rounds on phi1 and Phi1: near -1 and not cancelled by the MA
// coefficient is a difference, beyond the unit circle is explosive.
RoundChanges unit_root_tests(const ArimaSpec& m, const RoundFit& f, double cancel, double UB2) {
  const RoundValues& v = f.values;
  const double bound = f.hr_ok && UB2 >= 0.869 ? 0.136 : 1.005 - UB2;
  RoundChanges c;
  if (std::fabs(v.phi1 + 1.0) > bound) {
    if (std::fabs(v.phi1) > 1.12) c.explosive = 1;
  } else if (v.phi1 < -1.02) {
    c.explosive = 1;
  } else if (std::fabs(v.phi1 - v.theta1) > cancel) {
    c.dD = 1;
  }
  if (m.MQ < 2) return c;
  if (std::fabs(v.Phi1 + 1.0) <= 0.19) {
    if (v.Phi1 < -1.02) {
      ++c.explosive;
    } else if (std::fabs(v.Phi1 - v.Theta1) > cancel && m.BD == 0) {
      c.dBD = 1;
      c.explosive = 0;
    }
  } else if (std::fabs(v.Phi1) > 1.12) {
    ++c.explosive;
  }
  return c;
}

// Near unit roots on the first test round of an undifferenced series: a root close to the
// circle in a fit that cancelled, or a coefficient near -1, counts as one difference, regular
// when r1 > r2. False when none of the three rules holds.
bool near_unit_root(const ArimaSpec& m, const RoundValues& v, double cancel, double r1, double r2,
                    RoundChanges& c) {
  const bool bp = m.BP == 1;
  const double reg = std::fabs(v.phi1 + 1.0), sea = std::fabs(v.Phi1 + 1.0);
  const bool cancelled =
      std::fabs(v.phi1 - v.theta1) <= cancel || (bp && std::fabs(v.Phi1 - v.Theta1) <= cancel);
  const bool holds = (cancelled && (r1 >= 0.9 || r2 >= 0.9)) ||
                     ((reg <= 0.15 || (bp && sea <= 0.16)) && (r1 >= 0.9 || r2 >= 0.88)) ||
                     ((reg <= 0.16 || (bp && sea <= 0.17)) && (r1 >= 0.91 || r2 >= 0.89));
  if (!holds) return false;
  if (c.dD + c.dBD == 0) c.explosive = 0;
  (r1 > r2 ? c.dD : c.dBD) = 1;
  return true;
}

// The fallback of a test round that leaves the series undifferenced: a coefficient near -1 is
// taken for a difference without counting as a change.
void fallback_difference(ArimaSpec& m, const RoundValues& v, double& r1, double& r2) {
  if (!(std::fabs(v.phi1 + 1.0) <= 0.15 || (m.BP == 1 && std::fabs(v.Phi1 + 1.0) <= 0.25))) return;
  if (m.MQ <= 1) {
    m.D = 1;
    return;
  }
  r1 = -v.phi1;
  r2 = -v.Phi1;
  (r1 > r2 ? m.D : m.BD) = 1;
}

// Two increments in one round become one: the larger coefficient decides after an exact fit,
// otherwise the larger of r1 and r2 when it is a root that was found.
void keep_one_increment(const RoundFit& f, double r1, double r2, RoundChanges& c) {
  if (c.dD == 0 || c.dBD == 0) return;
  if (f.exact) {
    (std::fabs(f.values.phi1) > std::fabs(f.values.Phi1) ? c.dBD : c.dD) = 0;
  } else if (r1 > r2) {
    c.dBD = 0;
    if (!(r1 > kNoRoot)) c.dD = 0;
  } else {
    c.dD = 0;
    if (!(r2 > kNoRoot)) c.dBD = 0;
  }
}

// ---- the stages of the identification ---------------------------------------------------------

// The preliminary scan: an AR(2) on every candidate differencing of the series minus its mean;
// phi2 near 1 with phi1^2 < 3.8 is a pair of complex unit roots (the fit with phi2 closest to 1
// gives phi1). With IDIF 1 and IGRBAR 1 also the graph of the autocorrelations of each
// differenced series.
void preliminary_scan(Pass& pass, ModellingWork& w, int d_max, bool graphs,
                      DifferencingResult& result) {
  ArimaSpec& m = pass.arima;
  const int nz = w.data.NZ;
  std::vector<double> diff(nz + 1, 0.0);
  double best = 1e30;
  for (int d = 0; d <= d_max; ++d)
    for (int bd = 0; bd <= (m.MQ > 1 ? 1 : 0); ++bd) {
      m.D = d, m.BD = bd;
      use_orders(pass, w, 2, 0, 0, 0);
      const int mode =
          graphs ? static_cast<int>(MeanTestMode::Report) : static_cast<int>(MeanTestMode::Silent);
      const DifferencedMean dm = difference_and_test_mean(w.data.y.data(), nz, d, bd, m.MQ, mode,
                                                          pass.rules.internal_out, diff.data());
      if (graphs && dm.n > 1) {
        const int saved_m = pass.params.M;
        pass.params.M = std::min(nz - nz / 4, m.MQ > 1 ? 3 * m.MQ : 10);
        plot_differenced_acf(pass, std::span<const double>(diff.data() + 1, dm.n));
        pass.params.M = saved_m;
      }
      LikelihoodModel model = likelihood_model(pass, w);
      ParameterVector x{}, raw{};
      initial_regression(model, std::span<double>(x), false);
      if (initial_arma(model, std::span<double>(x), false, nullptr, &raw) != 0) continue;
      const double phi1 = raw[1], phi2 = raw[2];
      if (std::fabs(1.0 - phi2) <= 0.05 && phi1 * phi1 < 3.8 && std::fabs(1.0 - phi2) < best) {
        best = std::fabs(1.0 - phi2);
        result.complex_pair = true;
        result.complex_phi1 = phi1;
      }
    }
  m.D = m.BD = 0;
}

// The rounds of fits and tests; false when an exact fit failed.
bool search_orders(Pass& pass, ModellingWork& w) {
  ArimaSpec& m = pass.arima;
  RunParameters& p = pass.params;
  const bool differenced_at_start = m.D + m.MQ * m.BD > 0;
  use_first_model(pass, w);
  report_differenced_mean(pass, w.data);
  double r1 = kNoRoot, r2 = kNoRoot;
  bool explosive = false;
  for (int round = 1;;) {
    const RoundFit f = fit_round(pass, w, round, explosive);
    if (f.ended) return false;
    RoundChanges c;
    if (round == 1 && !differenced_at_start) {
      c = count_roots(m, f.x, p.UB1, r1, r2);
    } else {
      if (round == 1) {
        r1 = -f.values.phi1;
        r2 = -f.values.Phi1;
        round = 2;
      }
      p.CANCEL = static_cast<float>(p.CANCEL - 0.002);
      c = unit_root_tests(m, f, p.CANCEL, p.UB2);
      keep_one_increment(f, r1, r2, c);
      if (m.D + c.dD == 0 && m.BD + c.dBD == 0 &&
          !(round == 2 && near_unit_root(m, f.values, p.CANCEL, r1, r2, c)))
        fallback_difference(m, f.values, r1, r2);
    }
    m.D += c.dD;
    m.BD += c.dBD;
    int changes = c.count();
    if (m.D > 2) m.D = 2, changes = 0;
    if (m.BD > 1) m.BD = 1, changes = 0;
    explosive = c.explosive > 0;
    use_test_model(pass, w);
    w.options.INCON = 0;
    ++round;
    if (!(round == 2 || (changes > 0 && round <= kLastRound))) return true;
  }
}

// The mean of a differenced series: the t value of the mean of the residuals of an
// ARMA(1,1)(1,1) without mean, or the test of difference_and_test_mean on an undifferenced one.
bool mean_is_significant(Pass& pass, ModellingWork& w) {
  ArimaSpec& m = pass.arima;
  const int nz = w.data.NZ;
  std::vector<double> diff(nz + 1, 0.0);
  if (m.DFULL == 0) {
    return difference_and_test_mean(w.data.y.data(), nz, 0, 0, m.MQ,
                                    static_cast<int>(MeanTestMode::Report), pass.rules.internal_out,
                                    diff.data())
        .significant;
  }
  const int n = difference_and_test_mean(w.data.y.data(), nz, m.D, m.BD, m.MQ,
                                         static_cast<int>(MeanTestMode::Report),
                                         pass.rules.internal_out, diff.data())
                    .n;
  if (n < 2) return false;
  drop_mean_column(pass);
  use_test_model(pass, w);
  LikelihoodModel model = likelihood_model(pass, w);
  ParameterVector x{};
  initial_arma(model, std::span<double>(x));
  std::vector<double> a(n + 1, 0.0);
  if (build_polynomials(m, std::span<const double>(x)) != 0 ||
      arma_residuals(m, diff.data(), n, w.likelihood, a.data()) != 0)
    return false;
  double sum = 0.0, sq = 0.0;
  for (int t = 1; t <= n; ++t) sum += a[t], sq += a[t] * a[t];
  const double mean = sum / n;
  const double var = (sq / n - mean * mean) / n;
  if (!(var > 0.0)) return mean != 0.0;
  return std::fabs(mean / std::sqrt(var)) >= residual_mean_critical(nz);
}

void report_orders(const Pass& pass, const DifferencingResult& r, int D, int BD) {
  if (pass.rules.internal_out != 1) return;
  fio::write_list(kReport);
  fio::write_list(kReport, " DIFFERENCE ORDERS ARE ");
  fio::write_list(kReport, "(", D, ",", BD, ")");
  if (r.complex_pair) {
    fio::write_list(kReport);
    fio::write_list(kReport, "THERE IS A PAIR OF COMPLEX UNIT ROOTS ");
    fio::write_list(kReport);
  }
  fio::write_list(kReport,
                  r.mean_significant ? "MEAN IS SIGNIFICANT " : "MEAN IS NOT SIGNIFICANT ");
  fio::write_list(kReport);
}

// The verdict on the mean applied to the regression of the pass (the memory message when it has
// no room for a mean); the differenced series is shown again with a mean that joined.
void apply_mean_verdict(Pass& pass, const SeriesData& data, bool significant) {
  RegressionSet& reg = pass.regression;
  if (!significant) {
    drop_mean_column(pass);
    return;
  }
  if (reg.n_mean == 1) return;
  if (reg.NREG >= kMaxRegCols) {
    fio::write(kReport, "(A)", "MEAN CANNOT BE ADDED BECAUSE");
    fio::write(kReport, "(A)", "OF MEMORY CONSTRAINTS");
    return;
  }
  add_mean_column(pass);
  report_differenced_mean(pass, data);
}

}  // namespace

double differenced_mean_critical(int NZ) { return NZ <= 80 ? 1.96 : NZ <= 200 ? 2.0 : 2.55; }

double residual_mean_critical(int NZ) {
  if (NZ <= 80) return 1.96;
  if (NZ <= 155) return 1.98;
  if (NZ <= 230) return 2.1;
  if (NZ <= 350) return 2.3;
  return 2.5;
}

DifferencedMean difference_and_test_mean(const double* y, int NZ, int D, int BD, int MQ, int mode,
                                         int out, double* w) {
  DifferencedMean r;
  std::copy(y + 1, y + NZ + 1, w + 1);
  r.n = NZ;
  if (mode == static_cast<int>(MeanTestMode::CopyOnly)) return r;
  for (int k = 0; k < BD && r.n > MQ; ++k) {
    for (int t = 1; t <= r.n - MQ; ++t) w[t] = w[t + MQ] - w[t];
    r.n -= MQ;
  }
  for (int k = 0; k < D && r.n > 1; ++k) {
    for (int t = 1; t <= r.n - 1; ++t) w[t] = w[t + 1] - w[t];
    r.n -= 1;
  }
  if (mode == static_cast<int>(MeanTestMode::DifferenceOnly) || r.n < 1) return r;
  double sum = 0.0;
  for (int t = 1; t <= r.n; ++t) sum += w[t];
  r.mean = sum / r.n;
  for (int t = 1; t <= r.n; ++t) r.ss += (w[t] - r.mean) * (w[t] - r.mean);
  r.sd = std::sqrt(r.ss / r.n);
  r.t = r.sd > 0.0 ? r.mean * std::sqrt(static_cast<double>(r.n)) / r.sd
                   : (r.mean == 0.0 ? 0.0 : std::copysign(1e30, r.mean));
  r.significant = std::fabs(r.t) >= differenced_mean_critical(NZ);
  if (mode != static_cast<int>(MeanTestMode::Silent) && out == 1) {
    fio::write_list(kReport, "D BD ", D, BD);
    fio::write_list(kReport, "         MEAN     -    STD. DEV.     -     TVAL ");
    fio::write(kReport, "(F16.6,1X,F16.6,1X,F16.6)", r.mean, r.sd, r.t);
  }
  return r;
}

DifferencingResult identify_differencing(Pass& pass, ModellingWork& work) {
  RunParameters& p = pass.params;
  const int idif_given = p.IDIF;
  const bool scan = idif_given != 3 && !(idif_given == 1 && p.IGRBAR == 0);
  if (p.IDIF == 4) p.IDIF = 1;
  if (p.IDIF == 5) p.IDIF = 3;
  DifferencingResult result;
  int D = pass.arima.D, BD = pass.arima.BD;
  {
    PretestScope scope(pass, work);
    work.options.IFILT = kFilterDifferenced;
    work.options.INCON = 0;
    work.options.print = 0;
    work.options.out = 0;
    work.options.UNIT_ROOT_CHECK = 0;
    pass.arima.mask = FixedMask{};
    use_mean_regression(pass);
    if (scan)
      preliminary_scan(pass, work, idif_given >= 4 ? 1 : 2, p.IDIF == 1 && p.IGRBAR == 1,
                       result);
    pass.arima.D = D, pass.arima.BD = BD;
    result.complete = search_orders(pass, work);
    D = pass.arima.D, BD = pass.arima.BD;
    if (result.complete) result.mean_significant = mean_is_significant(pass, work);
  }
  if (pass.arima.MQ <= 1) D = std::min(D + BD, 2), BD = 0;
  pass.arima.D = D, pass.arima.BD = BD;
  recompute_degrees(pass.arima, work.options.IFILT);
  build_differencing(pass.arima);
  work.data.NW = work.data.NZ - pass.arima.DFULL;
  if (!result.complete) return result;
  report_orders(pass, result, D, BD);
  apply_mean_verdict(pass, work.data, result.mean_significant);
  return result;
}

}  // namespace virex
