// Outlier detection and correction for the model of one series: the residuals of the current
// regression-ARIMA model are scanned for the most significant additive outlier, level shift,
// transitory change or innovational outlier (outlier_scan.h); a significant one joins the
// regression as an intervention column and the model is estimated again; an outlier that loses
// its significance leaves again; the search ends when the set is stable.
//
// During the search every regression column is concentrated out of the likelihood. The ARMA
// parameters follow either a fast path (two-stage Hannan-Rissanen estimates on the series
// corrected by the least-squares regression effects, then only the regression coefficients
// refitted by the filter; IMVX = 0) or the exact path (maximum likelihood of the whole model on
// every pass; IMVX = 1, and always when the series has missing observations).
#pragma once

#include <vector>

#include "model/estimation.h"
#include "model/likelihood.h"
#include "model/outlier_scan.h"
#include "model/regression_columns.h"
#include "modelling/filled_series.h"
#include "series/pass.h"

namespace virex {

// Passes of the scan after which the forward search stops.
inline constexpr int kMaxOutlierPasses = 32;
// Default critical value of a VA given as exactly 1.0.
inline constexpr double kVaForOne = 3.5;
// Tolerance the drivers give the search.
inline constexpr double kSearchTolerance = 0.001;

// Work areas of the search (allocate once per run).
struct OutlierSearchWork {
  OutlierFilters filters;
  OutlierScanWork scan;
  SeriesArray residuals{};   // residuals of the model aligned on the observations
  SeriesArray scratch_res{};
  SeriesData corrected;      // the series corrected for every regression effect
  RegressionSet no_regression;
  FilterOutput filter;
  ModelFit fit;
  ParameterVector previous{};  // ARMA parameters of the previous pass
  FilledSeries filled;         // the series with provisional values in its gaps
};

// The settings a driver gives the search for the duration of the call: TOL = 0.001 and, with
// `differenced_filter`, UBP = 1.0 and filter kind 2 (the orders' state dimension with it). On
// destruction TOL, UBP, IFILT and IATIP are restored and the state dimension with them.
class ScopedSearchSettings {
 public:
  ScopedSearchSettings(Pass& pass, LikelihoodOptions& options, bool differenced_filter);
  ~ScopedSearchSettings();
  ScopedSearchSettings(const ScopedSearchSettings&) = delete;
  ScopedSearchSettings& operator=(const ScopedSearchSettings&) = delete;

 private:
  Pass& pass_;
  LikelihoodOptions& options_;
  double tol_, ubp_;
  int ifilt_, options_ifilt_, iatip_;
};

// Searches the outliers of the model of `pass` (model is the likelihood of pass.arima and
// pass.regression, `options` the switches it reads). With IATIP = 0 only the listing is written. On return pass.outliers, the
// outlier block of pass.regression (concentrated: NCONC = NREG) and the ARMA part of
// pass.arima.x hold the result, with the dates filled. Returns true (the failure flag) when the
// memory bounds of the filter fail; the driver then ends.
bool search_outliers(Pass& pass, LikelihoodModel& model, LikelihoodOptions& options,
                     EstimationWork& estimation, OutlierSearchWork& work);

// What became of an outlier offered to the model.
enum class OutlierAddition {
  Added,
  PositionTaken,  // an entry or a withdrawn outlier stands at that position already
  Capacity,       // the regression has no room: the capacity message was written (out = 1)
  NoColumn,       // its column could not be built
};

// Appends the outlier (t, type) to `list` and its column to the outlier block of `reg` (before
// the missing-observation block), for rows 1..nrows; an IO column takes the psi weights of the
// built polynomials of arima. `estimate` becomes its coefficient. NREG and NCONC grow by one.
// Refused when an entry or a withdrawn outlier stands at t, or when NREG + 2 would exceed 31
// once it is appended (with out = 1 the capacity message is then written).
OutlierAddition add_outlier(OutlierList& list, RegressionSet& reg, const ArimaSpec& arima,
                            int nrows, int t, OutlierType type, double estimate, int out);

// Removes entry k of `list` and its column; NREG and NCONC drop by one.
void remove_outlier(OutlierList& list, RegressionSet& reg, int k);

// The two forms of the outlier listing.
enum class OutlierListingForm {
  Search,      // end of a search: " NO OUTLIERS DETECTED" when empty, withdrawn ones "IN THE SPAN"
  FinalModel,  // final model: " NO OUTLIERS DETECTED" only with `searched`, plain heading
};

// The listing of the outliers of `list` and of the withdrawn ones on the series report; `dfull`
// is printed in the span of the withdrawn ones' heading.
void write_outlier_listing(const OutlierList& list, int dfull, OutlierListingForm form,
                           bool searched);

// The report lines of the outlier columns, in the order of the entries.
std::vector<ReportOutlier> report_outliers(const OutlierList& list);

}  // namespace virex
