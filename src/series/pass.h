// The state of one pass of the series loop: the series, the working copy of the run
// parameters and the working values that the consistency rules derive from them. The driver
// resets it at the start of every pass and hands it by reference to every stage.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "capacity.h"
#include "model/arima_spec.h"
#include "model/outlier_list.h"
#include "model/regression_set.h"
#include "series/regression_input.h"
#include "series/run_parameters.h"
#include "series/series_record.h"

namespace virex {

// Working values of the consistency rules for one pass.
struct RuleState {
  int internal_out = 1;      // 1 full report, 0 short report, otherwise OUT as given
  int output_mode = 0;       // OUT as given (-1, -2 counted as 0); 3 keeps no report
  int IESTIM = 1;            // 1 ARMA parameters estimated, 0 fixed (INIT = 2)
  int d_negative = 0;        // D was given negative
  int inic_minus_one = 9999; // 1 when INIC = -1 was given
  int out_minus_one = 0;     // OUT = -1 was given
  int trading_day_test = 0;  // |ITRAD| when ITRAD was given negative
  int easter_test = 0;       // IEAST = -1 was given
  int DFULL = 0;
  int intd2_derived = 0;     // INTD2 was derived from NZ + NPRED
  int initial_missing = 0;
  int noninitial_missing = 0;
  std::array<int, kMaxObs + 1> initial_missing_pos{};
  std::array<int, kMaxObs + 1> noninitial_missing_pos{};
  int NLAG = 0;
  int duvak_forecasts = -1;  // the NPRED given by the user when the DUVAK rule changed it
  int given_coefficients = 0;  // regression effects whose coefficients come from RG
  std::array<double, kMaxParBlock> given_coef{};  // their coefficients
  int list_file = 0;  // the model lines of the pass go to the list file (output file 3)
  // Notices raised by the first group of rules and written with the parameter echo.
  int notice_nback_npred = 0;
  int notice_duvak_inic = 0;
  int notice_duvak_aio = 0;
  int notice_iconce_skipping = 0;   // notice A
  int notice_iconce_intervention = 0;  // notice B
  int missing_regressors = 0;  // missing observations turned into impulse regressors
  std::array<int, kMaxObs + 1> missing_regressor_pos{};
  int skip_notice_written = 0;  // the skip notice has been written by the rule itself
  int rsa_given = 0;  // RSA as given, before the presets are set for the frequency
  int ieast_given = 0;
  int itrad_given = 0;
};

struct Pass {
  RunParameters params;
  SeriesRecord series;
  RuleState rules;
  ArimaSpec arima;          // working orders, parameter vector and fixed mask
  RegressionSet regression;  // regression columns of the pass
  OutlierList outliers;      // fixed and detected outliers, in the order of their columns
  RegressionInput reg_input;  // what the REG groups give beside the columns: holidays, codes
  int short_report_seen = 0;  // an earlier pass of the run had OUT = 2

  // Per-series reset at the start of a pass. The large records (the regression columns and
  // the holidays are a few hundred KB) are rebuilt where they lie: an assignment from a
  // temporary would clear the temporary and then copy it.
  void reset() {
    renew(rules);
    // Every pass starts from the airline model in levels with nothing fixed; the rules set
    // the orders of the pass.
    renew(arima);
    arima.LAM = 1;
    arima.D = arima.BD = arima.Q = arima.BQ = 1;
    renew(regression);
    renew(outliers);
    renew(reg_input);
  }

 private:
  template <class T>
  static void renew(T& record) {
    std::destroy_at(&record);
    std::construct_at(&record);
  }
};

}  // namespace virex
