// The checks of an automatically identified model and the rules that fall back from it:
//
//   - compare_with_default_model, after the ARMA search: the identified orders are fitted
//     with a mean; a single insignificant trailing coefficient is dropped first; the default
//     model (0,1,1)(0,1,1) replaces the identified one when its residuals are less
//     autocorrelated at a comparable standard error, or when the identified model is one of two
//     models whose AR factor nearly cancels a difference;
//   - prune_insignificant_arma, after every full estimation: the highest-lag coefficient of the
//     least significant small polynomial leaves the model, unless some inverse root lies near
//     the unit circle;
//   - review_model_adequacy, after the estimation: a model that did worse than the one saved at
//     the previous review gives way to it; residual autocorrelation sends the procedure back to
//     the identification with a lower outlier critical value, and in the end to the fallback
//     model (3,d,1)(0,bd,1).
//
// The autocorrelation probability of a fit is the chi-squared distribution value of the
// Ljung-Box statistic of its residuals (near 1: autocorrelated residuals).
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>

#include "modelling/main_driver.h"
#include "series/pass.h"

namespace virex {

// Residual autocorrelation and standard error of one fit.
struct FitQuality {
  double prob = 0.0;  // Ljung-Box distribution value
  double se = 0.0;    // residual standard error
};

// The default model as the calendar pretest fitted it before the identification.
struct DefaultModelStatistics {
  bool present = false;
  FitQuality quality;
  double t_theta = 0.0;   // t of theta_1
  double t_btheta = 0.0;  // t of THETA_1 (MQ > 1)
  double t_mean = 0.0;    // t of the mean in the calendar and mean test
};

// The quality of the fit in `fit` (its residuals and SE(res)), the diagnostics run silently.
FitQuality fit_quality(const Pass& pass, const ModelFit& fit);

// The two models whose AR factor nearly cancels a difference: (1,0,q)(0,1,1), q <= 1, with
// phi_1 <= -0.82, and (0,1,1)(1,0,bq), bq <= 1, with PHI_1 <= -0.65.
bool near_cancellation(const ArimaSpec& arima, std::span<const double> x);

// How a candidate model (p, s) is judged against a reference (p_ref, s_ref).
struct ComparisonFactors {
  double near = 1.025;      // rule of two mildly autocorrelated fits: near * s > s_ref
  double high = 1.0;        // rule of an autocorrelated candidate: high * s > s_ref
  bool state_one = false;   // the review in state 1: any autocorrelated candidate gives way
};
// True when the reference model is to be preferred to the candidate.
bool reference_preferred(const FitQuality& candidate, const FitQuality& reference,
                         const ComparisonFactors& factors);

// The trailing insignificant coefficients (|t| < 1.8 from the highest lag down) of the four
// polynomials, regular AR, seasonal AR, regular MA, seasonal MA, from the t values of the
// ARMA part of x (1-based).
std::array<int, 4> trailing_insignificant(const ArimaSpec& arima, std::span<const double> t);

// Result of compare_with_default_model.
enum class DefaultComparison {
  NotNeeded,   // default model identified, or its MA terms not significant
  Failed,      // a fit failed: the model stays as it was on entry
  Kept,        // the identified model (perhaps without one trailing coefficient) stays
  Replaced,    // the default model replaces it
};

// Compares the identified model of `pass` with the default model whose pretest statistics are
// `dflt` (a mean significant in the pretest joins the default model). Test fits run inside a
// scope that restores the model of the pass; only the orders (and a mean) chosen reach it.
DefaultComparison compare_with_default_model(Pass& pass, ModellingWork& work,
                                             const DefaultModelStatistics& dflt);

// Pruning: e = 0.15 (NZ <= 150) or 0.1; nothing when the model has one ARMA parameter or an
// inverse root of modulus above 0.95; otherwise candidates are the polynomials whose
// highest-lag coefficient has |t| < TSIG and |value| < e. Returns the number of flags left by
// the scan; when positive the chosen coefficient has left x (positions 1..length, the ones
// behind it moving up) and its order has fallen by one.
int prune_insignificant_arma(ArimaSpec& arima, std::span<double> x, std::span<const double> t,
                             int length, int NZ, double TSIG);

// The outlier critical value lowered by the fraction PC, not below 2.8.
double lowered_critical_value(double VA, double PC);

// The model saved by the review.
struct ReviewedModel {
  bool present = false;
  int P = 0, D = 0, Q = 0, BP = 0, BD = 0, BQ = 0, IMEAN = 0;
  OutlierList outliers;
  ParameterVector x{};
  FitQuality quality;
  double VA = 0.0;
  int restored = 0;  // times the review brought it back since it was saved
  bool same_model(const ArimaSpec& m, int imean) const {
    return P == m.P && D == m.D && Q == m.Q && BP == m.BP && BD == m.BD && BQ == m.BQ &&
           IMEAN == imean;
  }
};

// Where the review sends the procedure.
enum class ReviewResult {
  Accept = 0,
  Differencing = 487,  // back to the differencing search
  ArmaSearch = 488,    // back to the ARMA order search
  Fallback = 885,      // the fallback model: outlier search and estimation again
  // The saved model came back a second time in one state: what changed it after the first
  // revert (the pruning, a unit root of its estimation) changes it again, and the review would
  // bring it back for ever. It is estimated once more and goes to the final checks.
  SavedModelKept = 1,
};

// The decision part of the review on the qualities of the current and the saved model.
struct ReviewDecision {
  bool revert = false;  // the saved model comes back
  ReviewResult result = ReviewResult::Accept;
  int state = 0;        // identification state afterwards
  double VA = 0.0, PCR = 0.0;
  bool va_changed = false;
};
struct ReviewInput {
  int state = 0;
  FitQuality current;
  bool differs = false;       // orders or IMEAN differ from the saved model
  bool enough_outliers = false;  // at least as many outliers as the saved model
  bool cancels = false;       // near_cancellation of the current model
  const ReviewedModel* saved = nullptr;
  double VA = 3.0, PC = 0.12, PCR = 0.95, FCT = 1.0;
  bool duvak = false;
  int IFAL = 0, IDIF = 3;
};
ReviewDecision review_decision(const ReviewInput& in);

// The lines of a bound that ends the review of the model before the review itself accepts
// it: " MODEL REVIEW STOPPED: " and `reason`, in every report, and as a note of `history`.
void write_review_stopped(const std::string& reason, ResultHistory& history);

// "VA CHANGED TO:" with the outlier critical value the review or the pruning lowered, in every
// report, and as a note of `history`.
void announce_critical_value(double VA, ResultHistory& history);

// The review of the driver: the decision on the current fit (`fit`, its model in `pass`),
// the revert with its lines and the restored outlier columns, the lowered VA, the saved model
// and, on the third review, the fallback orders with the outliers of the saved model. `state`,
// VA and PCR are updated; `reverted` tells whether the saved model came back.
ReviewResult review_model_adequacy(Pass& pass, ModellingWork& work, ReviewedModel& saved,
                                   int& state, bool& reverted);

}  // namespace virex
