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
  const int th = s.NAR + 1;       // theta_1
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

ObjectiveStatus numeric_jacobian(LikelihoodModel& model, std::span<double> x,
                                 std::span<double> e, FilterOutput& out,
                                 EvaluationCounters& counters, const ModelFit& fit,
                                 EstimationWork& work) {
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

EstimationStatus estimate_model(LikelihoodModel& model, std::span<double> x, double tol,
                                ModelFit& fit, EstimationWork& work) {
  ArimaSpec& arima = model.arima;
  const LikelihoodOptions& opt = model.options;
  const bool print = printing(opt);
  fit = ModelFit{};
  fit.method = padded(opt.INCON == 1 ? "UNCONDITIONAL LEAST SQUARES" : "EXACT MAXIMUM LIKELIHOOD");
  if (opt.IFILT == 4) fit.method = padded("CONDITIONAL LEAST SQUARES");
  build_differencing(arima);

  fit.NPAR = parameter_count(arima, model.reg, model.data.missing);
  fit.nfree = collect_free(arima.mask, fit.NPAR, fit.free_pos);
  EvaluationCounters counters;
  FilterOutput at_x;
  auto& e = fit.residuals;

  // Start: admissible x with the fixed values, F, residuals and the Jacobian there.
  make_admissible(arima, x, opt.out);
  apply_fixed(arima.mask, x);
  // F and the residuals at x, then the Jacobian (which evaluates the residuals at x again).
  ObjectiveStatus st = evaluate_objective(model, x, e, at_x, counters);
  if (fit.nfree > 0 && st == ObjectiveStatus::kOk)
    st = numeric_jacobian(model, x, e, at_x, counters, fit, work);
  if (st == ObjectiveStatus::kModelChanged) {
    fit.status = EstimationStatus::ModelChanged;
    fit.evaluations = counters.evaluations;
    std::copy(x.begin(), x.begin() + fit.NPAR + 1, fit.x.begin());
    return fit.status;
  }
  if (st == ObjectiveStatus::kNoValue) {
    // No stationary covariance at the starting values: nothing to iterate from.
    fit.status = EstimationStatus::Stopped;
    fit.evaluations = counters.evaluations;
    fit.F = at_x.F;
    std::copy(x.begin(), x.begin() + fit.NPAR + 1, fit.x.begin());
    return fit.status;
  }
  double F = at_x.F;
  fit.M = at_x.M;

  const MatrixView jac = view(work.jac);
  const MatrixView sys = view(work.system);
  double lambda = 0.0;
  int iteration = 1;
  int rank_passes = kMaxIterations;
  bool evaluations_zero = false;
  if (fit.nfree == 0) {
    if (print) fio::write(kReportUnit, "(/,2X,A,I3,2X,G11.5)", "ITERATION, LAMBDA", 1, lambda);
    if (print) fio::write_list(kReportUnit, "ALL PARAMETERS FIXED");
    iteration = 0;
  }

  while (fit.nfree > 0) {
    const double F0 = F;
    if (print) fio::write(kReportUnit, "(/,2X,A,I3,2X,G11.5)", "ITERATION, LAMBDA", iteration, lambda);
    const int m = fit.M;
    const int n = fit.nfree;
    // Least-squares system [J ; sqrt(lambda) I] delta = [-e ; 0].
    const int rows = lambda > 0.0 ? m + n : m;
    for (int k = 1; k <= n; ++k) {
      for (int r = 1; r <= m; ++r) sys(r, k) = jac(r, k);
      if (lambda > 0.0) {
        for (int r = 1; r <= n; ++r) sys(m + r, k) = r == k ? std::sqrt(lambda) : 0.0;
      }
    }
    for (int r = 1; r <= m; ++r) work.rhs[r] = -e[r];
    for (int r = m + 1; r <= rows; ++r) work.rhs[r] = 0.0;
    int flag = rows;
    const QrStatus qs = householder_qr(sys, rows, n, 1, flag, work.qr);
    if (flag != 0 || qs != QrStatus::Ok) {
      // A zero column at the very start means a parameter the likelihood does not depend on;
      // an overflowing step system is only a failed step.
      if (iteration == 1 && lambda == 0.0 && rank_passes == kMaxIterations &&
          qs != QrStatus::Overflow) {
        // The likelihood does not depend on some parameter: report them and give up.
        if (print) {
          const int nreg_x = model.reg.NCONC > 0 ? 0 : model.reg.NREG;
          for (int k = 1; k <= n; ++k) {
            if (std::fabs(work.qr.d[k]) > 1e-30) continue;
            const int i = fit.free_pos[k];
            fio::write_list(kReportUnit, "  THE LIKELIHOOD DOES NOT ");
            fio::write_list(kReportUnit, "  DEPEND ON PARAMETER");
            const int miss = i - arima.N - nreg_x;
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
        fit.status = EstimationStatus::NotIdentified;
        fit.evaluations = counters.evaluations;
        std::copy(x.begin(), x.begin() + fit.NPAR + 1, fit.x.begin());
        fit.F = F;
        return fit.status;
      }
      lambda = lambda == 0.0 ? 0.001 : 4.0 * lambda;
      if (--rank_passes < 0) {
        fit.status = EstimationStatus::Stopped;
        evaluations_zero = true;
        break;
      }
      st = evaluate_objective(model, x, e, at_x, counters);
      if (st == ObjectiveStatus::kModelChanged) {
        fit.status = EstimationStatus::ModelChanged;
        evaluations_zero = true;
        break;
      }
      F = at_x.F;
      continue;
    }
    qr_solve(sys, work.qr, std::span<const double>(work.rhs.data(), rows + 1),
             std::span<double>(work.delta.data(), n + 1));

    // Trial point, predicted reduction and relative step.
    auto& xt = work.x_trial;
    std::copy(x.begin(), x.begin() + fit.NPAR + 1, xt.begin());
    double S = 0.0, rel = 0.0;
    for (int k = 1; k <= n; ++k) {
      const int i = fit.free_pos[k];
      const double d = work.delta[k];
      xt[i] = x[i] + d;
      S += -work.gradient[k] * d + lambda * d * d;
      rel = std::max(rel, std::fabs(d) / (std::fabs(x[i]) + 1.0));
    }
    FilterOutput trial;
    st = evaluate_objective(model, xt, work.e_trial, trial, counters);
    if (st == ObjectiveStatus::kModelChanged) {
      for (int i = arima.N + 1; i <= fit.NPAR; ++i) x[i] = xt[i];
      fit.status = EstimationStatus::ModelChanged;
      evaluations_zero = true;
      break;
    }
    const double Fn = trial.F;
    const bool have_value = st == ObjectiveStatus::kOk;
    // With TOL = 0 only the iteration limit ends the loop, even when F repeats exactly.
    if (have_value && tol > 0.0 &&
        (std::fabs(Fn - F0) / (std::fabs(F0) + 1.0) <= tol || rel <= std::sqrt(tol))) {
      // Converged: keep the better of the two points.
      if (Fn <= F0) {
        std::copy(xt.begin(), xt.begin() + fit.NPAR + 1, x.begin());
        std::copy(work.e_trial.begin(), work.e_trial.begin() + trial.M + 1, e.begin());
        at_x = trial;
        F = Fn;
      }
      break;
    }
    const double R = have_value && S != 0.0 ? (F0 - Fn) / S : -1.0;
    if (print) {
      fio::write(kReportUnit, "(2X,A,2X,G11.5,2X,G11.5)", "F0 FP", F0, Fn);
      fio::write(kReportUnit, "(2X,A,2X,G11.5,2X,G11.5,2X,G11.5)", "F0-FP SUM S", F0 - Fn, S, R);
    }
    if (R < 0.25) lambda = lambda == 0.0 ? 0.001 : 4.0 * lambda;
    if (R > 0.75) lambda /= 2.0;
    if (R > 0.0) std::copy(xt.begin(), xt.begin() + fit.NPAR + 1, x.begin());
    st = numeric_jacobian(model, x, e, at_x, counters, fit, work);
    if (st == ObjectiveStatus::kModelChanged) {
      fit.status = EstimationStatus::ModelChanged;
      evaluations_zero = true;
      break;
    }
    F = at_x.F;
    fit.M = at_x.M;
    ++iteration;
    if (iteration == kMaxIterations + 1) {
      fit.status = EstimationStatus::IterationLimit;
      fio::write_list(kReportUnit, " TOO MANY ITERATIONS IN GAUSS-MARQUARDT");
      fio::write_list(kReportUnit, " THE PARAMETERS MAY NOT HAVE CONVERGED");
      break;
    }
  }

  // Final computations.
  fit.iterations = std::min(iteration, kMaxIterations);
  fit.evaluations = evaluations_zero ? 0 : counters.evaluations;
  std::copy(x.begin(), x.begin() + fit.NPAR + 1, fit.x.begin());
  fit.F = F;
  fit.SSQ = at_x.SSQ;
  fit.factor = at_x.factor;
  fit.sqrt_factor = std::sqrt(at_x.factor);
  fit.M = at_x.M;
  const SeriesData& data = model.data;
  fit.NW = data.NW - (opt.IFILT == 4 ? arima.PFULL : 0);

  // Covariance of the free parameters from the inverse of J'J.
  const int n = fit.nfree;
  if (n > 0) {
    const MatrixView cp = view(work.cross);
    cross_product(jac, fit.M, n, cp);
    int flag = n;
    const QrStatus qs = householder_qr(cp, n, n, 1, flag, work.cross_qr);
    if (flag != 0 || qs != QrStatus::Ok) {
      if (opt.out == 1) fio::write(kReportUnit, "(2X,'MATRIX X''X SINGULAR ',/)");
      fit.singular = 1;
      for (int k = 1; k <= n; ++k) {
        const int i = fit.free_pos[k];
        arima.mask.flag[i] = 1;
        arima.mask.value[i] = x[i];
        ++arima.mask.NFIX;
      }
    } else {
      for (int j = 1; j <= n; ++j) {
        for (int r = 1; r <= n; ++r) work.unit[r] = r == j ? 1.0 : 0.0;
        qr_solve(cp, work.cross_qr, std::span<const double>(work.unit.data(), n + 1),
                 std::span<double>(work.delta.data(), n + 1));
        for (int r = 1; r <= n; ++r) cov_at(fit.cov, r, j) = work.delta[r];
      }
    }
  }

  // Residual variance and the effective number of observations.
  const int nfix = arima.mask.NFIX;
  const int nconc = model.reg.NCONC;
  const double denom = opt.IDENSC == 0 ? fit.NW - data.NINIT
                                       : fit.NW - fit.NPAR + nfix - data.NINIT - nconc;
  fit.sigma2 = denom > 0 ? fit.SSQ / denom : 0.0;
  int n_eff = fit.NW - data.NINIT;
  const MissingObservations& miss = data.missing;
  if (miss.as_outliers == 1 && miss.count > 0) {
    int initial = 0;
    for (int k = 1; k <= miss.count; ++k) initial += miss.position[k] <= arima.DFULL ? 1 : 0;
    n_eff = fit.NW - miss.count + initial;
  }
  fit.n_eff = n_eff;

  if (n > 0 && fit.singular == 0 && fit.sigma2 > 0.0 && n_eff > 0) {
    override_covariances(arima, fit, fit.sigma2 * n_eff * fit.factor);
  }

  // Standard errors and t values.
  for (int i = 1; i <= fit.NPAR; ++i) {
    fit.se[i] = 1e-6;
    fit.t[i] = 0.0;
  }
  if (fit.singular == 0) {
    for (int k = 1; k <= n; ++k) {
      const int i = fit.free_pos[k];
      const double v = fit.sigma2 * fit.factor * cov_at(fit.cov, k, k);
      fit.se[i] = std::sqrt(std::max(v, 0.0));
      fit.t[i] = fit.se[i] > 0.0 ? x[i] / fit.se[i] : 0.0;
    }
  }

  // Information criteria, with k = NPAR + NCONC - NFIX free parameters.
  const int kpar = fit.NPAR + nconc - nfix;
  if (n_eff > 0 && fit.SSQ > 0.0) {
    const double dn = n_eff;
    fit.AIC = dn * std::log(2.0 * std::numbers::pi) + dn * std::log(fit.SSQ / dn) + dn +
              dn * std::log(fit.factor) + 2.0 * kpar;
    fit.BIC = std::log(fit.SSQ / dn) + kpar * std::log(dn) / dn;
  }
  fit.se_res = std::sqrt(fit.sigma2);

  if (print) {
    write_parameter_table(model, fit);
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
  return fit.status;
}

void final_report(const LikelihoodModel& model, const ModelFit& fit, int iroot) {
  write_parameter_table(model, fit);
  roots_report(model.arima, fit.x, iroot, model.options.out);
}

}  // namespace virex
