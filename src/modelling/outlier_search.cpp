// The outlier search: the passes of estimation, removal of an outlier that lost its
// significance, scan and addition; the final removal phase; the listing. The bookkeeping of the
// outlier list and its regression columns, and the settings of the call.
#include "modelling/outlier_search.h"

#include <algorithm>
#include <cmath>

#include "io/fio.h"
#include "model/initial_estimates.h"
#include "model/roots.h"

namespace virex {
namespace {

constexpr int kReport = 7;

// Rows of the regression columns: the observations and the forecast horizon.
int column_rows(const Pass& pass) {
  return std::clamp(pass.series.NZ + std::max(pass.params.NPRED, 0), 1, kRegRows);
}

bool has_gaps(const SeriesData& data) {
  for (int t = 1; t <= data.NZ; ++t)
    if (data.y[t] == MISSING_CODE) return true;
  return false;
}

// What the previous pass did to the outlier list.
enum class LastChange { None, Added, Removed };

// What an estimation pass ended with.
enum class PassResult {
  Estimated,  // t values of the regression coefficients at hand
  Withdrawn,  // the outlier added last made the regression rank deficient and was withdrawn
  Failed,     // the estimation failed for good: the search ends
};

// The switches the search changes for itself, restored when it returns; and the fixed-parameter
// mask, which an estimation with a singular cross-product matrix fills for good.
struct SearchSwitches {
  RunParameters& p;
  LikelihoodOptions& options;
  ArimaSpec& arima;
  int idensc, options_idensc, iroot, incon, ifilt, options_ifilt, imvx, print;
  FixedMask mask;
  SearchSwitches(RunParameters& params, LikelihoodOptions& o, ArimaSpec& a)
      : p(params), options(o), arima(a), idensc(params.IDENSC), options_idensc(o.IDENSC),
        iroot(params.IROOT), incon(o.INCON), ifilt(params.IFILT), options_ifilt(o.IFILT),
        imvx(params.IMVX), print(o.print), mask(a.mask) {}
  ~SearchSwitches() {
    arima.mask = mask;
    p.IDENSC = idensc;
    options.IDENSC = options_idensc;
    p.IROOT = iroot;
    options.INCON = incon;
    p.IFILT = ifilt;
    options.IFILT = options_ifilt;
    p.IMVX = imvx;
    options.print = print;
  }
};

class Search {
 public:
  Search(Pass& pass, LikelihoodModel& model, LikelihoodOptions& options,
         EstimationWork& estimation, OutlierSearchWork& work)
      : pass_(pass), p_(pass.params), list_(pass.outliers), reg_(pass.regression),
        arima_(pass.arima), model_(model), options_(options), est_(estimation), w_(work),
        x_(pass.arima.x.data(), pass.arima.x.size()), out_(pass.rules.internal_out) {}

  bool run();

 private:
  void begin();
  PassResult estimate_pass(LastChange last);
  bool reestimate_arma();
  PassResult estimate_exactly(LastChange last);
  PassResult evaluate_regression(LastChange last);
  int least_significant() const;
  bool remove_after_addition();
  bool scan(OutlierScanResult& best);
  void model_residuals();
  bool memory_fails() const;
  void finish();

  Pass& pass_;
  RunParameters& p_;
  OutlierList& list_;
  RegressionSet& reg_;
  ArimaSpec& arima_;
  LikelihoodModel& model_;
  LikelihoodOptions& options_;  // the options model_ reads
  EstimationWork& est_;
  OutlierSearchWork& w_;
  std::span<double> x_;
  int out_;
  bool exact_ = false;          // the exact path on every pass (IMVX = 1, missing observations)
  bool gaps_ = false;           // the series holds MISSING_CODE: starting values from filled_
  bool have_previous_ = false;  // a pass has estimated the ARMA parameters
  int passes_ = 0;              // scans so far
  int removals_ = 0;            // removals after an addition
  int removed_position_ = 0;    // the outlier removed last
  OutlierType removed_type_ = OutlierType::AO;
};

// Start of the call: the critical value, the method and the switches of the search.
void Search::begin() {
  if (p_.VA == 1.0) {
    p_.VA = kVaForOne;
    if (out_ == 1) fio::write_list(kReport, "VA HAS BEEN CHANGED TO ", p_.VA);
  }
  if (p_.IMVX == 3) p_.IMVX = 1;
  p_.IDENSC = 1;
  options_.IDENSC = 1;
  options_.print = 0;
  p_.IROOT = 0;
  list_.rejected_count = 0;
  // With missing observations the ARMA parameters come from the moment estimates of the
  // series with provisional values in its gaps, and every pass is estimated exactly.
  const SeriesData& data = model_.data;
  gaps_ = has_gaps(data);
  exact_ = p_.IMVX == 1 || data.missing.count > 0;
  if (gaps_) fill_gaps(data, arima_, w_.filled);
  reg_.NCONC = reg_.NREG;
}

// The likelihood the starting values are computed from: the series itself, or with gaps the
// series with provisional values in them.
LikelihoodModel starting_model(LikelihoodModel& model, FilledSeries& filled, bool gaps) {
  if (!gaps) return model;
  return LikelihoodModel{model.arima, model.reg, filled.data, filled.options, *filled.work};
}

// Two-stage estimates of the ARMA parameters on the series corrected by the current
// least-squares regression effects. True when this pass has to take the exact path: the
// estimates could not be obtained or had to be made admissible, and no earlier pass left
// parameters to fall back on (with IMVX = 0 those are restored instead).
bool Search::reestimate_arma() {
  const int n = arima_.N;
  std::copy(x_.begin() + 1, x_.begin() + 1 + n, w_.previous.begin() + 1);
  LikelihoodModel start = starting_model(model_, w_.filled, gaps_);
  AdmissibleResult repair = AdmissibleResult::kUnchanged;
  const int flag = initial_arma(start, x_, false, &repair);
  if (flag == 0 && repair == AdmissibleResult::kUnchanged) return false;
  if (!exact_ && have_previous_) {
    std::copy(w_.previous.begin() + 1, w_.previous.begin() + 1 + n, x_.begin() + 1);
    return false;
  }
  return true;
}

// Step 4 of a pass: the regression on the differenced data, the ARMA parameters (not after a
// removal), then the fast or the exact fit and the t values of the regression coefficients.
PassResult Search::estimate_pass(LastChange last) {
  if (reg_.NREG > 0) {
    LikelihoodModel start = starting_model(model_, w_.filled, gaps_);
    initial_regression(start, std::span<double>{}, false);
  }
  bool exact = exact_;
  if (last != LastChange::Removed && arima_.N > 0) exact = reestimate_arma() || exact;
  const PassResult r = exact ? estimate_exactly(last) : evaluate_regression(last);
  if (r == PassResult::Estimated) {
    have_previous_ = true;
    p_.IROOT = -1;
  }
  return r;
}

// Exact maximum likelihood of the whole model. Parameters that are not identified are tried
// again with a tolerance ten times larger and unconditional least squares, three times; an
// optimiser that stops without convergence turns the rest of the search to the fast path.
PassResult Search::estimate_exactly(LastChange last) {
  const int n = arima_.N;
  std::array<double, kMaxParams + 1> start{};
  std::copy(x_.begin() + 1, x_.begin() + 1 + n, start.begin() + 1);
  double tol = p_.TOL;
  EstimationStatus status = EstimationStatus::Normal;
  for (int attempt = 0;; ++attempt) {
    status = estimate_model(model_, x_, tol, w_.fit, est_);
    if (status != EstimationStatus::NotIdentified) break;
    if (attempt == 3) {
      fio::write(kReport, "(4x,A)", "FAILURE IN OUTLIER DETECTION");
      return PassResult::Failed;
    }
    tol *= 10.0;
    options_.INCON = 1;
    std::copy(start.begin() + 1, start.begin() + 1 + n, x_.begin() + 1);
  }
  if (status == EstimationStatus::Stopped) {
    fio::write(kReport, "(A)", "FAILURE IN OUTLIER DETECTION");
    if (p_.IMVX == 1) {
      p_.IMVX = 0;
      exact_ = false;
      fio::write(kReport, "(/A)", "DUE TO NONCONVERGENCE IN THE");
      fio::write(kReport, "(A)", "OPTIMIZATION ALGORITHM, ");
      fio::write(kReport, "(A,I3)", "IMVX CHANGED TO ", p_.IMVX);
      fio::write(kReport, "(A,I3)", "IN THIS SEARCH FOR OUTLIERS.");
    }
  }
  return evaluate_regression(last);
}

// The regression coefficients by generalised least squares at the ARMA parameters in x (the
// fast path, and the point the exact path ended at), their t values, and the withdrawal of the
// outlier added last when the regression is rank deficient with it.
PassResult Search::evaluate_regression(LastChange last) {
  EvaluationCounters counters;
  const ObjectiveStatus st =
      evaluate_objective(model_, x_, w_.scratch_res, w_.filter, counters);
  if (st != ObjectiveStatus::kOk) return PassResult::Failed;
  if (w_.filter.qr_flag != 0 && last == LastChange::Added && list_.count > list_.fixed_count) {
    const int k = list_.count;
    list_.reject(list_.position[k], list_.type[k]);
    remove_outlier(list_, reg_, k);
    return PassResult::Withdrawn;
  }
  const double sigma2 = residual_variance(model_, w_.filter.SSQ, model_.data.NW,
                                          parameter_count(arima_, reg_, model_.data.missing));
  regression_standard_errors(model_.work.qr, reg_.NCONC, sigma2, reg_, MatrixView{});
  return PassResult::Estimated;
}

// The searched outlier (after the fixed ones) with the smallest |t| below VA; ties go to the
// one met first from the newest entry backwards. 0 when there is none.
int Search::least_significant() const {
  const int first_col = reg_.first_outlier_column();
  int best = 0;
  double smallest = p_.VA;
  for (int k = list_.count; k > list_.fixed_count; --k) {
    const double t = std::fabs(reg_.t[first_col + k - 1]);
    if (t < smallest) {
      smallest = t;
      best = k;
    }
  }
  return best;
}

// Step 5: after an addition the least significant searched outlier below VA leaves. True when
// the forward search must stop: the same outlier left twice in a row.
bool Search::remove_after_addition() {
  const int k = least_significant();
  if (k == 0) return false;
  const bool repeated = removals_ >= 1 && list_.position[k] == removed_position_ &&
                        list_.type[k] == removed_type_;
  removed_position_ = list_.position[k];
  removed_type_ = list_.type[k];
  ++removals_;
  remove_outlier(list_, reg_, k);
  return repeated;
}

// Residuals e(1..NZ) of the model with every regression effect removed, aligned on the
// observations: 0 at the first DFULL positions, MISSING_CODE where the observation is missing.
void Search::model_residuals() {
  const SeriesData& data = model_.data;
  const int nz = data.NZ;
  const int dfull = arima_.DFULL;
  SeriesData& z = w_.corrected;
  z = data;
  z.missing = MissingObservations{};
  z.NINIT = 0;
  for (int t = 1; t <= nz; ++t) {
    double effect = 0.0;
    for (int j = 1; j <= reg_.NREG; ++j) effect += reg_.coef[j] * reg_.at(t, j);
    if (data.y[t] == MISSING_CODE) {
      // An initial missing observation is carried by its impulse column: the filter takes 0.
      if (t <= dfull) z.y[t] = -effect;
      else z.missing.position[++z.missing.count] = t;
      continue;
    }
    z.y[t] = data.y[t] - effect;
  }
  z.NINIT = z.missing.count;
  LikelihoodModel plain{arima_, w_.no_regression, z, model_.options, model_.work};
  compute_filter(plain, x_, w_.filter);
  SeriesArray& e = w_.residuals;
  int k = 0;
  for (int t = 1; t <= nz; ++t) {
    if (t <= dfull) e[t] = 0.0;
    else if (z.y[t] == MISSING_CODE || k >= w_.filter.M) e[t] = MISSING_CODE;
    else e[t] = w_.filter.std_res[++k];
  }
  // Missing observations handled as additive outliers have no residual of their own.
  if (data.missing.as_outliers == 1)
    for (int m = 1; m <= data.missing.count; ++m)
      if (data.missing.position[m] > dfull) e[data.missing.position[m]] = MISSING_CODE;
}

// Step 6: the scan of the residuals for the most significant outlier.
bool Search::scan(OutlierScanResult& best) {
  ++passes_;
  const int nz = model_.data.NZ;
  if (build_polynomials(arima_, x_) != 0 || outlier_filters(arima_, nz, p_.DELTATC, w_.filters) != 0)
    return false;
  model_residuals();
  OutlierScanOptions o;
  o.DFULL = arima_.DFULL;
  o.INT1 = p_.INT1;
  o.INT2 = p_.INT2;
  o.AIO = p_.AIO;
  o.ISTDV = p_.ISTDV;
  if (!outlier_t_scan(std::span<const double>(w_.residuals), nz, w_.filters, o, w_.scan, best))
    return false;
  if (best.omit_one_refused) {
    if (out_ == 1) {
      fio::write(kReport, "(/A)", " THE OMIT-ONE METHOD CANNOT BE USED WITH ");
      fio::write(kReport, "(A)", " INT1 <= DEGREE OF DIFFERENCING.");
      fio::write(kReport, "(A)", " ISTDV CHANGED TO 0 ");
    }
    p_.ISTDV = 0;
  }
  return best.position > 0;
}

bool Search::memory_fails() const {
  const bool impulses_as_parameters = model_.data.missing.as_outliers == 0;
  MemoryCounts counts;
  counts.IMEAN = reg_.n_mean;
  counts.IREG = reg_.NREG - reg_.n_mean - (impulses_as_parameters ? reg_.n_missing : 0);
  counts.IMISP = impulses_as_parameters ? reg_.n_missing : model_.data.missing.IMISP;
  counts.NCONC = reg_.NCONC;
  return check_memory(arima_, model_.options.IFILT, counts) != 0;
}

// Dates of the outliers and, with a full report, their listing.
void Search::finish() {
  date_outliers(list_, pass_.series.start_period, pass_.series.start_year,
                std::max(p_.MQ, 1));
  if (out_ == 1) write_outlier_listing(list_, arima_.DFULL, OutlierListingForm::Search, true);
}

// The passes: estimation, then removal after an addition or the scan and the addition, until
// a scan adds nothing; then the final removal phase. Returns the failure flag.
bool Search::run() {
  SearchSwitches switches(p_, options_, arima_);
  begin();
  if (p_.IATIP <= 0) {
    finish();
    return false;
  }
  if (memory_fails()) return true;
  bool forward = true;
  LastChange last = LastChange::None;
  for (;;) {
    const PassResult r = estimate_pass(last);
    if (r == PassResult::Failed) break;
    if (r == PassResult::Withdrawn) {
      last = LastChange::None;
      continue;
    }
    if (forward && last == LastChange::Added) {
      const int before = list_.count;
      forward = !remove_after_addition();
      if (list_.count < before) {
        last = LastChange::Removed;
        continue;
      }
    }
    OutlierScanResult best;
    if (forward && scan(best) && best.statistic > p_.VA) {
      const OutlierAddition a = add_outlier(list_, reg_, arima_, column_rows(pass_), best.position,
                                            best.type, best.estimate, out_);
      if (a == OutlierAddition::Added) {
        if (memory_fails()) return true;
        last = LastChange::Added;
        if (passes_ > kMaxOutlierPasses) {
          fio::write(kReport, "(//,2X,'TOO MANY ITERATIONS   ','TO FIND OUTLIERS:     ',I2)",
                     kMaxOutlierPasses);
          fio::write(kReport, "(2X,'SEARCH STOPPED')");
          forward = false;
        }
        continue;
      }
    }
    // Final removal: the least significant searched outlier below VA leaves, and the model is
    // estimated again, until none is below VA.
    forward = false;
    const int k = least_significant();
    if (k == 0) break;
    remove_outlier(list_, reg_, k);
    last = LastChange::Removed;
  }
  finish();
  return false;
}

}  // namespace

ScopedSearchSettings::ScopedSearchSettings(Pass& pass, LikelihoodOptions& options,
                                           bool differenced_filter)
    : pass_(pass), options_(options), tol_(pass.params.TOL), ubp_(pass.params.UBP),
      ifilt_(pass.params.IFILT), options_ifilt_(options.IFILT), iatip_(pass.params.IATIP) {
  pass.params.TOL = kSearchTolerance;
  if (!differenced_filter) return;
  pass.params.UBP = 1.0;
  pass.params.IFILT = kFilterDifferenced;
  options.IFILT = kFilterDifferenced;
  recompute_degrees(pass.arima, kFilterDifferenced);
  build_differencing(pass.arima);
}

ScopedSearchSettings::~ScopedSearchSettings() {
  RunParameters& p = pass_.params;
  p.TOL = tol_;
  p.UBP = ubp_;
  p.IATIP = iatip_;
  if (p.IFILT == ifilt_ && options_.IFILT == options_ifilt_) return;
  p.IFILT = ifilt_;
  options_.IFILT = options_ifilt_;
  recompute_degrees(pass_.arima, options_ifilt_);
  build_differencing(pass_.arima);
}

bool search_outliers(Pass& pass, LikelihoodModel& model, LikelihoodOptions& options,
                     EstimationWork& estimation, OutlierSearchWork& work) {
  Search search(pass, model, options, estimation, work);
  return search.run();
}

OutlierAddition add_outlier(OutlierList& list, RegressionSet& reg, const ArimaSpec& arima,
                            int nrows, int t, OutlierType type, double estimate, int out) {
  if (list.holds_position(t)) return OutlierAddition::PositionTaken;
  if (reg.NREG + 1 + 2 > kMaxRegCols || list.count >= kMaxOutliers) {
    if (out == 1)
      fio::write(kReport,
                 "(4X,'NUMBER OF REGRESSION VARIABLES TOO LARGE,',/,             4X,'PROGRAM "
                 "ADJUST TO MAXIMUM',/)");
    return OutlierAddition::Capacity;
  }
  const int col = reg.first_outlier_column() + reg.n_outlier;
  if (!insert_regression_column(reg, col)) return OutlierAddition::NoColumn;
  const std::span<double> column(reg.column(col), kRegLd);
  const ColumnStatus st =
      type == OutlierType::IO
          ? build_io_column(arima, t, nrows, column)
          : build_outlier_column(outlier_type_name(type), t, nrows, kTcFloorSearch, column);
  if (st != ColumnStatus::Ok) {
    remove_regression_column(reg, col);
    return OutlierAddition::NoColumn;
  }
  if (type == OutlierType::IO) reg.io_start[col] = t;
  reg.coef[col] = estimate;
  ++reg.n_outlier;
  reg.update_count();
  ++reg.NCONC;
  list.append(t, type);
  return OutlierAddition::Added;
}

void remove_outlier(OutlierList& list, RegressionSet& reg, int k) {
  if (k < 1 || k > list.count || k > reg.n_outlier) return;
  remove_regression_column(reg, reg.first_outlier_column() + k - 1);
  --reg.n_outlier;
  reg.update_count();
  reg.NCONC = std::clamp(reg.NCONC - 1, 0, reg.NREG);
  list.remove(k);
}

void write_outlier_listing(const OutlierList& list, int dfull, OutlierListingForm form,
                           bool searched) {
  if (list.count > 0) {
    fio::write(kReport, "(//' OUTLIERS '/)");
    for (int k = 1; k <= list.count; ++k)
      fio::write(kReport, "(I4,1X,A2,4X,'(',I2,1X,I4,')')", list.position[k],
                 outlier_type_name(list.type[k]), list.period[k], list.year[k]);
    fio::write(kReport, "(//)");
  } else if (form == OutlierListingForm::Search || searched) {
    fio::write(kReport, "(//' NO OUTLIERS DETECTED'/)");
  }
  if (list.rejected_count == 0) return;
  if (form == OutlierListingForm::Search)
    fio::write(kReport,
               "(//,x,'DETECTED BUT NOT CORRECTED OUTLIER ',                    'IN THE SPAN "
               "(1,',i4,')')",
               dfull - 1);
  else
    fio::write(kReport, "(//,x,'DETECTED BUT NOT CORRECTED OUTLIER ')");
  for (int k = 1; k <= list.rejected_count; ++k)
    fio::write(kReport, "(I4,1X,A2,4x,'(',I2,1x,I4,')')", list.rejected_position[k],
               outlier_type_name(list.rejected_type[k]), list.rejected_period[k],
               list.rejected_year[k]);
}

std::vector<ReportOutlier> report_outliers(const OutlierList& list) {
  std::vector<ReportOutlier> v;
  for (int k = 1; k <= list.count; ++k)
    v.push_back({list.position[k], outlier_type_name(list.type[k]), list.period[k], list.year[k]});
  return v;
}

}  // namespace virex
