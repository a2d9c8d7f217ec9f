// Gauss-Marquardt estimation of the model parameters, covariance matrix of the estimates,
// information criteria and the estimation report.
#include "model/estimation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "io/fio.h"
#include "model/roots.h"

namespace virex {
namespace {

constexpr int kReportUnit = 7;

std::string padded(const char* s) {
  std::string m(s);
  m.resize(35, ' ');
  return m;
}

bool printing(const LikelihoodOptions& opt) { return opt.print == 1 && opt.out == 1; }

// Label and index within its block of parameter i, and its lag (0 for regression terms).
struct ParamLabel {
  const char* label;
  int index;
  int lag;
  bool indexed;
};

ParamLabel label_of(const ArimaSpec& s, const RegressionSet& reg, int i) {
  if (i <= s.P) return {"AR1 ", i, i, true};
  if (i <= s.NAR) return {"AR2 ", i - s.P, (i - s.P) * s.MQ, true};
  if (i <= s.NAR + s.Q) return {"MA1 ", i - s.NAR, i - s.NAR, true};
  if (i <= s.N) return {"MA2 ", i - s.NAR - s.Q, (i - s.NAR - s.Q) * s.MQ, true};
  int j = i - s.N;  // regression column, then missing values
  if (j <= reg.n_mean) return {"MU ", 0, 0, false};
  j -= reg.n_mean;
  if (j <= reg.n_user) return {"REG ", j, 0, true};
  j -= reg.n_user;
  if (j <= reg.n_trading) return {"TRAD", j, 0, true};
  j -= reg.n_trading;
  if (j <= reg.n_easter) return {"EAST", j, 0, true};
  j -= reg.n_easter;
  if (j <= reg.n_outlier) return {"OUT ", j, 0, true};
  j -= reg.n_outlier;
  if (j <= reg.n_missing) return {"IEV ", j, 0, true};
  return {"IEV ", j - reg.n_missing, 0, true};
}

void write_parameter_table(const LikelihoodModel& model, const ModelFit& fit) {
  fio::write_list(kReportUnit, "METHOD OF ESTIMATION:", fit.method);
  fio::write(kReportUnit, "(A,A,A,A,A)", " PARAMETER", "     ESTIMATE", "          STD ERROR",
             "     T RATIO", " LAG");
  const auto& mask = model.arima.mask;
  for (int i = 1; i <= fit.NPAR; ++i) {
    const ParamLabel p = label_of(model.arima, model.reg, i);
    const bool fixed = mask.flag[i] == 1;
    if (!p.indexed) {
      if (fixed) {
        fio::write(kReportUnit, "(1X,A,9X,G11.5)", p.label, fit.x[i]);
      } else {
        fio::write(kReportUnit, "(1X,A,9X,G11.5,6X,G11.5,3X,F9.2)", p.label, fit.x[i], fit.se[i],
                   fit.t[i]);
      }
    } else if (fixed) {
      fio::write(kReportUnit, "(1X,A,I2,9X,G11.5)", p.label, p.index, fit.x[i]);
    } else if (i <= model.arima.N) {
      fio::write(kReportUnit, "(1X,A,I2,9X,G11.5,6X,G11.5,3X,F9.2,5X,I2)", p.label, p.index,
                 fit.x[i], fit.se[i], fit.t[i], p.lag);
    } else {
      fio::write(kReportUnit, "(1X,A,I2,9X,G11.5,6X,G11.5,3X,F9.2)", p.label, p.index, fit.x[i],
                 fit.se[i], fit.t[i]);
    }
  }
}

// Free positions of x: mask flag 0.
int collect_free(const FixedMask& mask, int npar, std::array<int, kMaxParams + 1>& pos) {
  int n = 0;
  for (int i = 1; i <= npar; ++i) {
    if (mask.flag[i] != 1) pos[++n] = i;
  }
  return n;
}

double& cov_at(SquareMatrix& c, int i, int j) { return view(c)(i, j); }
// Element (i, j) of a covariance matrix that is only read.
double cov_at(const SquareMatrix& c, int i, int j) {
  return view(const_cast<SquareMatrix&>(c))(i, j);
}

// Position k of parameter i among the free ones (0 when fixed).
int free_index(const ModelFit& fit, int i) {
  for (int k = 1; k <= fit.nfree; ++k) {
    if (fit.free_pos[k] == i) return k;
  }
  return 0;
}

// Closed-form covariances for moving-average parameters close to non-invertibility; the
// numerical information matrix is unreliable there. scale = sigma2 * n * factor.
void override_covariances(const ArimaSpec& s, ModelFit& fit, double scale) {
  SquareMatrix& c = fit.cov;
  const auto& x = fit.x;
  if (fit.nfree == 1 && fit.free_pos[1] <= s.N) {
    const double v = x[fit.free_pos[1]];
    cov_at(c, 1, 1) = (1.0 - v * v) / scale;
    return;
  }
  const int th = s.NAR + 1;         // theta_1
  const int bth = s.NAR + s.Q + 1;  // THETA_1
  const int kth = s.Q >= 1 ? free_index(fit, th) : 0;
  const int kbth = s.BQ >= 1 ? free_index(fit, bth) : 0;
  if (s.Q == 1 && s.BQ == 1 && s.P == 0 && s.BP == 0 && kth > 0 && kbth > 0 &&
      (std::fabs(x[th]) >= 0.9 || std::fabs(x[bth]) >= 0.9)) {
    // Information matrix of the airline model.
    const double t1 = x[th], t2 = x[bth];
    const double i11 = 1.0 / (1.0 - t1 * t1);
    const double i12 = std::pow(-t1, s.MQ - 1) / (std::pow(-t1, s.MQ) * t2 + 1.0);
    const double i22 = 1.0 / (1.0 - t2 * t2);
    const double det = i11 * i22 - i12 * i12;
    for (int k = 1; k <= fit.nfree; ++k) {
      cov_at(c, k, kth) = cov_at(c, kth, k) = 0.0;
      cov_at(c, k, kbth) = cov_at(c, kbth, k) = 0.0;
    }
    cov_at(c, kth, kth) = i22 / det / scale;
    cov_at(c, kbth, kbth) = i11 / det / scale;
    cov_at(c, kth, kbth) = cov_at(c, kbth, kth) = -i12 / det / scale;
    return;
  }
  int km = 0, ka = 0;
  if (s.BQ == 1 && kbth > 0 && std::fabs(x[bth]) >= 0.9) {
    km = kbth;
    if (s.BP == 1) ka = free_index(fit, s.P + 1);
  } else if (s.P <= 1 && s.Q == 1 && kth > 0 && std::fabs(x[th]) >= 0.9) {
    km = kth;
    if (s.P == 1) ka = free_index(fit, 1);
  }
  if (km > 0) {
    const double m = x[fit.free_pos[km]];
    for (int k = 1; k <= fit.nfree; ++k) cov_at(c, k, km) = cov_at(c, km, k) = 0.0;
    cov_at(c, km, km) = (1.0 - m * m) / scale;
    if (ka > 0) {
      const double a = x[fit.free_pos[ka]];
      const double am = (a - m) * (a - m);
      cov_at(c, ka, km) = cov_at(c, km, ka) =
          -((1.0 - m * m) * (1.0 - a * m) * (1.0 - a * a)) / (scale * am);
      cov_at(c, ka, ka) = (1.0 - a * m) * (1.0 - a * m) * cov_at(c, ka, ka) / am;
    }
    return;
  }
  if (fit.nfree == 2 && s.P + s.Q == 1 && s.BP + s.BQ == 1) {
    const double c11 = cov_at(c, 1, 1), c22 = cov_at(c, 2, 2);
    if (c11 > 0.0 && c22 > 0.0 && std::fabs(cov_at(c, 1, 2) / std::sqrt(c11 * c22)) >= 0.99) {
      cov_at(c, 1, 2) = cov_at(c, 2, 1) = 0.0;
    }
  }
}

}  // namespace

ObjectiveStatus numeric_jacobian(LikelihoodModel& model, std::span<double> x, std::span<double> e,
                                 FilterOutput& out, EvaluationCounters& counters,
                                 const ModelFit& fit, EstimationWork& work) {
  const ObjectiveStatus base_status = evaluate_objective(model, x, e, out, counters);
  if (base_status == ObjectiveStatus::kModelChanged) return base_status;
  const int m = out.M;
  const MatrixView jac = view(work.jac);
  auto& xt = work.x_trial;
  for (int k = 1; k <= fit.nfree; ++k) {
    const int i = fit.free_pos[k];
    double base = x[i];
    if (base >= 0.0 && base < 0.1) base = 0.1;
    if (base < 0.0 && base > -0.1) base = -0.1;
    std::copy(x.begin(), x.begin() + fit.NPAR + 1, xt.begin());
    volatile double stored = x[i] + base * kJacobianStep;
    xt[i] = stored;
    const double h = stored - x[i];
    FilterOutput& trial = work.filter;
    const ObjectiveStatus st = evaluate_objective(model, xt, work.e_trial, trial, counters);
    if (st == ObjectiveStatus::kModelChanged) return st;
    for (int r = 1; r <= m; ++r) {
      jac(r, k) = st == ObjectiveStatus::kOk && trial.M == m ? (work.e_trial[r] - e[r]) / h : 0.0;
    }
  }
  // Gradient J'e.
  for (int k = 1; k <= fit.nfree; ++k) {
    double g = 0.0;
    for (int r = 1; r <= m; ++r) g += jac(r, k) * e[r];
    work.gradient[k] = g;
  }
  return base_status;
}

namespace {

std::string estimation_method(const LikelihoodOptions& opt) {
  if (opt.IFILT == 4) return padded("CONDITIONAL LEAST SQUARES");
  return padded(opt.INCON == 1 ? "UNCONDITIONAL LEAST SQUARES" : "EXACT MAXIMUM LIKELIHOOD");
}

// The state the stages of one estimation share: the point x being improved (the caller's
// array, 1-based), the result record and work arrays, and the variables of the iteration.
struct Estimation {
  Estimation(LikelihoodModel& m, std::span<double> point, double tolerance, ModelFit& f,
             EstimationWork& w)
      : model(m), x(point), tol(tolerance), fit(f), work(w), print(printing(m.options)) {}

  LikelihoodModel& model;
  std::span<double> x;
  double tol;  // TOL; 0: only the iteration limit ends the iteration
  ModelFit& fit;
  EstimationWork& work;
  bool print;  // the detailed report is written
  EvaluationCounters counters;
  FilterOutput at_x;    // objective, residual count and factors at x
  double F = 0.0;       // objective at x
  double lambda = 0.0;  // Marquardt parameter, the weight of the step penalty
  int iteration = 1;
  int rank_passes = kMaxIterations;  // passes left to overcome a rank-deficient step system
  bool evaluations_zero = false;     // the iteration was stopped: the record shows no evaluations
};

// What ends a pass of the iteration.
enum class StepResult {
  Next,           // another pass follows
  Done,           // the iteration is over; fit.status says why, the final computations follow
  NotIdentified,  // no estimates: the estimation returns at once
};

// Resets the record, builds the differencing, counts the parameters and collects the free ones;
// x is made admissible and takes the fixed values.
void set_up_free_parameters(Estimation& s) {
  ArimaSpec& arima = s.model.arima;
  ModelFit& fit = s.fit;
  fit = ModelFit{};
  fit.method = estimation_method(s.model.options);
  build_differencing(arima);
  fit.NPAR = parameter_count(arima, s.model.reg, s.model.data.missing);
  fit.nfree = collect_free(arima.mask, fit.NPAR, fit.free_pos);
  make_admissible(arima, s.x, s.model.options.out);
  apply_fixed(arima.mask, s.x);
}

// Records an estimation that ends without estimates: its status, the evaluations and x as it
// stands.
void end_without_estimates(Estimation& s, EstimationStatus status) {
  s.fit.status = status;
  s.fit.evaluations = s.counters.evaluations;
  std::copy(s.x.begin(), s.x.begin() + s.fit.NPAR + 1, s.fit.x.begin());
}

// F, the residuals and the Jacobian at the starting point. False when the estimation ends there
// (fit.status says why).
bool evaluate_start(Estimation& s) {
  ModelFit& fit = s.fit;
  // F and the residuals at x, then the Jacobian (which evaluates the residuals at x again).
  ObjectiveStatus st = evaluate_objective(s.model, s.x, fit.residuals, s.at_x, s.counters);
  if (fit.nfree > 0 && st == ObjectiveStatus::kOk)
    st = numeric_jacobian(s.model, s.x, fit.residuals, s.at_x, s.counters, fit, s.work);
  if (st == ObjectiveStatus::kModelChanged) {
    end_without_estimates(s, EstimationStatus::ModelChanged);
    return false;
  }
  if (st == ObjectiveStatus::kNoValue) {
    // No stationary covariance at the starting values: nothing to iterate from.
    end_without_estimates(s, EstimationStatus::Stopped);
    fit.F = s.at_x.F;
    return false;
  }
  s.F = s.at_x.F;
  fit.M = s.at_x.M;
  return true;
}

void print_iteration(int iteration, double lambda) {
  fio::write(kReportUnit, "(/,2X,A,I3,2X,G11.5)", "ITERATION, LAMBDA", iteration, lambda);
}

// Lambda after a failed or poor step.
double raised_lambda(double lambda) { return lambda == 0.0 ? 0.001 : 4.0 * lambda; }

// Ends the iteration early with `status`; the record then shows no evaluations.
StepResult stop_iteration(Estimation& s, EstimationStatus status) {
  s.fit.status = status;
  s.evaluations_zero = true;
  return StepResult::Done;
}

// The triangularised least-squares system of the step: its rows, and the rank flag and status
// of householder_qr (both clear when the step can be solved).
struct StepSystem {
  int rows = 0;
  int rank_flag = 0;
  QrStatus status = QrStatus::Ok;
  bool solvable() const { return rank_flag == 0 && status == QrStatus::Ok; }
};

// Least-squares system [J ; sqrt(lambda) I] delta = [-e ; 0], triangularised in work.system
// (the rows of the penalty only when lambda > 0).
StepSystem factor_step_system(Estimation& s) {
  const int m = s.fit.M;
  const int n = s.fit.nfree;
  const MatrixView jac = view(s.work.jac);
  const MatrixView sys = view(s.work.system);
  StepSystem step;
  step.rows = s.lambda > 0.0 ? m + n : m;
  for (int k = 1; k <= n; ++k) {
    for (int r = 1; r <= m; ++r) sys(r, k) = jac(r, k);
    if (s.lambda > 0.0) {
      for (int r = 1; r <= n; ++r) sys(m + r, k) = r == k ? std::sqrt(s.lambda) : 0.0;
    }
  }
  for (int r = 1; r <= m; ++r) s.work.rhs[r] = -s.fit.residuals[r];
  for (int r = m + 1; r <= step.rows; ++r) s.work.rhs[r] = 0.0;
  step.rank_flag = step.rows;
  step.status = householder_qr(sys, step.rows, n, 1, step.rank_flag, s.work.qr);
  return step;
}

// The free parameters with a zero column in the first step system, and what to do about them.
void report_unidentified_parameters(const Estimation& s) {
  const LikelihoodModel& model = s.model;
  const int nreg_x = model.reg.NCONC > 0 ? 0 : model.reg.NREG;
  for (int k = 1; k <= s.fit.nfree; ++k) {
    if (std::fabs(s.work.qr.d[k]) > 1e-30) continue;
    const int i = s.fit.free_pos[k];
    fio::write_list(kReportUnit, "  THE LIKELIHOOD DOES NOT ");
    fio::write_list(kReportUnit, "  DEPEND ON PARAMETER");
    const int miss = i - model.arima.N - nreg_x;
    if (miss >= 1 && miss <= model.data.missing.IMISP && model.reg.NCONC == 0) {
      fio::write_list(kReportUnit, "  (MISSING INITIAL OBS.) NUMBER", miss);
    } else {
      fio::write_list(kReportUnit, "  NUMBER ", i);
    }
  }
  fio::write_list(kReportUnit, "  THESE MISSING INITIAL OBS.");
  fio::write_list(kReportUnit, "  SHOULD BE ASSIGNED VALUES ACCORDING ");
  fio::write_list(kReportUnit, "  TO ADDITIONAL INFORMATION. IN ORDER ");
  fio::write_list(kReportUnit, "  TO SEE ITS EFFECT ON THE FILTER, THEY");
  fio::write_list(kReportUnit, "  SHOULD BE ASSIGNED VERY BIG OF VERY ");
  fio::write_list(kReportUnit, "  SMALL VALUES.");
}

// A step system without full rank. A zero column at the very start means a parameter the
// likelihood does not depend on: no estimates. Otherwise (an overflowing step system is only a
// failed step) lambda grows and the pass is repeated at x, at most kMaxIterations more times.
StepResult after_rank_deficient_system(Estimation& s, QrStatus status) {
  if (s.iteration == 1 && s.lambda == 0.0 && s.rank_passes == kMaxIterations &&
      status != QrStatus::Overflow) {
    if (s.print) report_unidentified_parameters(s);
    end_without_estimates(s, EstimationStatus::NotIdentified);
    s.fit.F = s.F;
    return StepResult::NotIdentified;
  }
  s.lambda = raised_lambda(s.lambda);
  if (--s.rank_passes < 0) return stop_iteration(s, EstimationStatus::Stopped);
  const ObjectiveStatus st = evaluate_objective(s.model, s.x, s.fit.residuals, s.at_x, s.counters);
  if (st == ObjectiveStatus::kModelChanged) {
    return stop_iteration(s, EstimationStatus::ModelChanged);
  }
  s.F = s.at_x.F;
  return StepResult::Next;
}

struct TrialStep {
  double predicted = 0.0;  // S = -g'delta + lambda delta'delta, the reduction the model predicts
  double relative = 0.0;   // largest |delta(i)| / (|x(i)| + 1)
};

// Trial point x + delta in work.x_trial, predicted reduction and relative step.
TrialStep propose_trial_point(Estimation& s) {
  auto& xt = s.work.x_trial;
  std::copy(s.x.begin(), s.x.begin() + s.fit.NPAR + 1, xt.begin());
  TrialStep step;
  for (int k = 1; k <= s.fit.nfree; ++k) {
    const int i = s.fit.free_pos[k];
    const double d = s.work.delta[k];
    xt[i] = s.x[i] + d;
    step.predicted += -s.work.gradient[k] * d + s.lambda * d * d;
    step.relative = std::max(step.relative, std::fabs(d) / (std::fabs(s.x[i]) + 1.0));
  }
  return step;
}

// Relative change of F or relative step within the tolerance. With TOL = 0 only the iteration
// limit ends the iteration, even when F repeats exactly.
bool converged(double F0, double Fn, double relative_step, double tol) {
  return tol > 0.0 &&
         (std::fabs(Fn - F0) / (std::fabs(F0) + 1.0) <= tol || relative_step <= std::sqrt(tol));
}

// Converged: keep the better of the two points.
void keep_better_point(Estimation& s, double F0, const FilterOutput& trial) {
  if (trial.F > F0) return;
  auto& xt = s.work.x_trial;
  std::copy(xt.begin(), xt.begin() + s.fit.NPAR + 1, s.x.begin());
  std::copy(s.work.e_trial.begin(), s.work.e_trial.begin() + trial.M + 1, s.fit.residuals.begin());
  s.at_x = trial;
  s.F = trial.F;
}

// A trial point that did not end the iteration: the ratio R of the actual to the predicted
// reduction adapts lambda, a reduction (R > 0) moves x to the trial point, and the Jacobian is
// taken at x for the next iteration.
StepResult update_after_trial(Estimation& s, double F0, double Fn, double S, bool have_value) {
  const double R = have_value && S != 0.0 ? (F0 - Fn) / S : -1.0;
  if (s.print) {
    fio::write(kReportUnit, "(2X,A,2X,G11.5,2X,G11.5)", "F0 FP", F0, Fn);
    fio::write(kReportUnit, "(2X,A,2X,G11.5,2X,G11.5,2X,G11.5)", "F0-FP SUM S", F0 - Fn, S, R);
  }
  if (R < 0.25) s.lambda = raised_lambda(s.lambda);
  if (R > 0.75) s.lambda /= 2.0;
  auto& xt = s.work.x_trial;
  if (R > 0.0) std::copy(xt.begin(), xt.begin() + s.fit.NPAR + 1, s.x.begin());
  const ObjectiveStatus st =
      numeric_jacobian(s.model, s.x, s.fit.residuals, s.at_x, s.counters, s.fit, s.work);
  if (st == ObjectiveStatus::kModelChanged) {
    return stop_iteration(s, EstimationStatus::ModelChanged);
  }
  s.F = s.at_x.F;
  s.fit.M = s.at_x.M;
  ++s.iteration;
  if (s.iteration == kMaxIterations + 1) {
    s.fit.status = EstimationStatus::IterationLimit;
    fio::write_list(kReportUnit, " TOO MANY ITERATIONS IN GAUSS-MARQUARDT");
    fio::write_list(kReportUnit, " THE PARAMETERS MAY NOT HAVE CONVERGED");
    return StepResult::Done;
  }
  return StepResult::Next;
}

// One pass of the Gauss-Marquardt iteration: the step from the least-squares system, the
// objective at the trial point, the convergence test, then the update of lambda, x and J.
StepResult marquardt_step(Estimation& s) {
  const double F0 = s.F;
  if (s.print) print_iteration(s.iteration, s.lambda);
  const StepSystem system = factor_step_system(s);
  if (!system.solvable()) return after_rank_deficient_system(s, system.status);
  qr_solve(view(s.work.system), s.work.qr,
           std::span<const double>(s.work.rhs.data(), system.rows + 1),
           std::span<double>(s.work.delta.data(), s.fit.nfree + 1));

  const TrialStep step = propose_trial_point(s);
  auto& xt = s.work.x_trial;
  FilterOutput trial;
  const ObjectiveStatus st = evaluate_objective(s.model, xt, s.work.e_trial, trial, s.counters);
  if (st == ObjectiveStatus::kModelChanged) {
    for (int i = s.model.arima.N + 1; i <= s.fit.NPAR; ++i) s.x[i] = xt[i];
    return stop_iteration(s, EstimationStatus::ModelChanged);
  }
  const bool have_value = st == ObjectiveStatus::kOk;
  if (have_value && converged(F0, trial.F, step.relative, s.tol)) {
    keep_better_point(s, F0, trial);
    return StepResult::Done;
  }
  return update_after_trial(s, F0, trial.F, step.predicted, have_value);
}

// The iteration from the evaluated starting point to convergence, a stop or the iteration
// limit. False when the parameters are not identified (no estimates).
bool run_marquardt(Estimation& s) {
  if (s.fit.nfree == 0) {
    if (s.print) print_iteration(1, s.lambda);
    if (s.print) fio::write_list(kReportUnit, "ALL PARAMETERS FIXED");
    s.iteration = 0;
    return true;
  }
  StepResult result = StepResult::Next;
  while (result == StepResult::Next) result = marquardt_step(s);
  return result != StepResult::NotIdentified;
}

// An estimation that the unit-root check interrupted ends on the changed model: the parameters
// it no longer has leave the free list and the Jacobian, the others take their new positions,
// and the parameter count is that of the new model.
void follow_changed_model(Estimation& s) {
  ModelFit& fit = s.fit;
  const ParameterMoves* moves = s.model.options.unit_root.moves;
  const int npar = parameter_count(s.model.arima, s.model.reg, s.model.data.missing);
  const MatrixView jac = view(s.work.jac);
  int kept = 0;
  for (int k = 1; k <= fit.nfree; ++k) {
    const int old_pos = fit.free_pos[k];
    int new_pos = old_pos <= npar ? old_pos : 0;
    if (moves != nullptr) new_pos = old_pos <= moves->length ? moves->to[old_pos] : 0;
    if (new_pos < 1 || new_pos > npar) continue;
    ++kept;
    fit.free_pos[kept] = new_pos;
    if (kept != k)
      for (int r = 1; r <= fit.M; ++r) jac(r, kept) = jac(r, k);
  }
  fit.nfree = kept;
  fit.NPAR = npar;
}

// The record of the final point: the counts, x, F and the filter's quantities there, and the
// observations after the estimation.
void record_final_point(Estimation& s) {
  ModelFit& fit = s.fit;
  fit.iterations = std::min(s.iteration, kMaxIterations);
  fit.evaluations = s.evaluations_zero ? 0 : s.counters.evaluations;
  std::copy(s.x.begin(), s.x.begin() + fit.NPAR + 1, fit.x.begin());
  fit.F = s.F;
  fit.SSQ = s.at_x.SSQ;
  fit.factor = s.at_x.factor;
  fit.sqrt_factor = std::sqrt(s.at_x.factor);
  fit.M = s.at_x.M;
  fit.NW = s.model.data.NW - (s.model.options.IFILT == 4 ? s.model.arima.PFULL : 0);
}

// Covariance of the free parameters from the inverse of J'J, one column at a time. A singular
// J'J instead marks every free parameter fixed at its value.
void invert_cross_product(Estimation& s) {
  ModelFit& fit = s.fit;
  EstimationWork& work = s.work;
  const int n = fit.nfree;
  if (n <= 0) return;
  const MatrixView cp = view(work.cross);
  cross_product(view(work.jac), fit.M, n, cp);
  int flag = n;
  const QrStatus qs = householder_qr(cp, n, n, 1, flag, work.cross_qr);
  if (flag != 0 || qs != QrStatus::Ok) {
    if (s.model.options.out == 1) fio::write(kReportUnit, "(2X,'MATRIX X''X SINGULAR ',/)");
    fit.singular = 1;
    FixedMask& mask = s.model.arima.mask;
    for (int k = 1; k <= n; ++k) {
      const int i = fit.free_pos[k];
      mask.flag[i] = 1;
      mask.value[i] = s.x[i];
      ++mask.NFIX;
    }
    return;
  }
  for (int j = 1; j <= n; ++j) {
    for (int r = 1; r <= n; ++r) work.unit[r] = r == j ? 1.0 : 0.0;
    qr_solve(cp, work.cross_qr, std::span<const double>(work.unit.data(), n + 1),
             std::span<double>(work.delta.data(), n + 1));
    for (int r = 1; r <= n; ++r) cov_at(fit.cov, r, j) = work.delta[r];
  }
}

// Residual variance and the effective number of observations; missing observations estimated
// as outliers leave the count, except those within the first DFULL observations.
void variance_and_effective_count(const LikelihoodModel& model, ModelFit& fit) {
  const SeriesData& data = model.data;
  fit.sigma2 = residual_variance(model, fit.SSQ, fit.NW, fit.NPAR);
  int n_eff = fit.NW - data.NINIT;
  const MissingObservations& miss = data.missing;
  if (miss.as_outliers == 1 && miss.count > 0) {
    int initial = 0;
    for (int k = 1; k <= miss.count; ++k) {
      initial += miss.position[k] <= model.arima.DFULL ? 1 : 0;
    }
    n_eff = fit.NW - miss.count + initial;
  }
  fit.n_eff = n_eff;
}

// Standard errors and t values of the free parameters; a fixed parameter (every parameter after
// a singular J'J) keeps 1e-6 and 0.
void standard_errors(std::span<const double> x, ModelFit& fit) {
  for (int i = 1; i <= fit.NPAR; ++i) {
    fit.se[i] = 1e-6;
    fit.t[i] = 0.0;
  }
  if (fit.singular != 0) return;
  for (int k = 1; k <= fit.nfree; ++k) {
    const int i = fit.free_pos[k];
    const double v = fit.sigma2 * fit.factor * cov_at(fit.cov, k, k);
    fit.se[i] = std::sqrt(std::max(v, 0.0));
    fit.t[i] = fit.se[i] > 0.0 ? x[i] / fit.se[i] : 0.0;
  }
}

// Information criteria, with k = NPAR + NCONC - NFIX free parameters, and the residual
// standard error.
void information_criteria(const LikelihoodModel& model, ModelFit& fit) {
  const int kpar = fit.NPAR + model.reg.NCONC - model.arima.mask.NFIX;
  const int n_eff = fit.n_eff;
  if (n_eff > 0 && fit.SSQ > 0.0) {
    const double dn = n_eff;
    fit.AIC = dn * std::log(2.0 * std::numbers::pi) + dn * std::log(fit.SSQ / dn) + dn +
              dn * std::log(fit.factor) + 2.0 * kpar;
    fit.BIC = std::log(fit.SSQ / dn) + kpar * std::log(dn) / dn;
  }
  fit.se_res = std::sqrt(fit.sigma2);
}

// The detailed estimation report: parameter table, correlations of the estimates, criteria and
// the counts of the iteration.
void write_estimation_report(const LikelihoodModel& model, const ModelFit& fit) {
  write_parameter_table(model, fit);
  const int n = fit.nfree;
  if (n > 0 && fit.singular == 0) {
    fio::write_list(kReportUnit, " CORRELATIONS OF THE ESTIMATES");
    std::array<double, kWorkDim> row{};
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) {
        const double d = std::sqrt(cov_at(fit.cov, i, i) * cov_at(fit.cov, j, j));
        row[j - 1] = d > 0.0 ? cov_at(fit.cov, i, j) / d : 0.0;
      }
      fio::write(kReportUnit, "(15(F7.3,2X))", std::span<const double>(row.data(), n));
    }
  }
  fio::write(kReportUnit, "(A,F12.3)", "AIC", fit.AIC);
  fio::write(kReportUnit, "(A,F12.4)", "BIC", fit.BIC);
  fio::write_list(kReportUnit, "FINAL VALUE OF OBJECTIVE FUNCTION:");
  fio::write(kReportUnit, "(14X,G11.5)", fit.F);
  fio::write_list(kReportUnit, "ITERATIONS:", fit.iterations);
  fio::write_list(kReportUnit, " NUMBER OF FUNCTION EVALUATIONS:", fit.evaluations);
}

}  // namespace

double residual_variance(const LikelihoodModel& model, double ssq, int nw, int npar) {
  const SeriesData& data = model.data;
  const int denom = model.options.IDENSC == 0
                        ? nw - data.NINIT
                        : nw - npar + model.arima.mask.NFIX - data.NINIT - model.reg.NCONC;
  return denom > 0 ? ssq / denom : 0.0;
}

EstimationStatus estimate_model(LikelihoodModel& model, std::span<double> x, double tol,
                                ModelFit& fit, EstimationWork& work) {
  Estimation s(model, x, tol, fit, work);
  set_up_free_parameters(s);
  const HeldColumns differenced_once(model, work.differenced);
  if (!evaluate_start(s) || !run_marquardt(s)) return fit.status;

  if (fit.status == EstimationStatus::ModelChanged) follow_changed_model(s);
  record_final_point(s);
  invert_cross_product(s);
  variance_and_effective_count(model, fit);
  if (fit.nfree > 0 && fit.singular == 0 && fit.sigma2 > 0.0 && fit.n_eff > 0) {
    override_covariances(model.arima, fit, fit.sigma2 * fit.n_eff * fit.factor);
  }
  standard_errors(x, fit);
  information_criteria(model, fit);
  if (s.print) write_estimation_report(model, fit);
  return fit.status;
}

void final_report(const LikelihoodModel& model, const ModelFit& fit, int iroot) {
  write_parameter_table(model, fit);
  roots_report(model.arima, fit.x, iroot, model.options.out);
}

}  // namespace virex
