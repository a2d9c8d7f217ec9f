// Consistency rules of the working parameters, in the order in which they are applied.
#include "run/consistency_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "io/fio.h"
#include "report/series_report.h"

namespace virex {

namespace {

constexpr int kReport = 7;

void write_line(const char* fmt, const char* text) { fio::write(kReport, fmt, text); }

}  // namespace

RuleOutcome skip_for_memory_constraints(Pass& pass) {
  fio::write(kReport, "(/A)", "CHECK MEMORY CONSTRAINTS ");
  fio::write(kReport, "(A)", "THE NUMBER OF REGRESSION VARIABLES ");
  fio::write(kReport, "(A,I3/)", "CANNOT BE GREATER THAN ", kMaxRegCols);
  pass.rules.skip_notice_written = 1;
  return RuleOutcome::SkipSeries;
}

void resolve_sentinel_values(Pass& pass) {
  RunParameters& p = pass.params;
  RuleState& r = pass.rules;
  const int nz = pass.series.NZ;
  r.rsa_given = p.RSA;
  // 1. A negative D asks for the differenced calendar variant.
  if (p.D < 0) {
    r.d_negative = 1;
    p.D = -p.D - 1;
  }
  // 2.
  if (p.INTD2 == -1) {
    p.INTD2 = p.NPRED + nz;
    r.intd2_derived = 1;
  }
  // 3.
  if (p.INIC == -1) {
    r.inic_minus_one = 1;
    p.INIC = 9999;
  } else {
    r.inic_minus_one = 9999;
  }
  // 4-5.
  // The model lines of stream 3: in the list file with OUT = -1 or -2 on this pass, or OUT = 2
  // on an earlier one; in the report file itself, the short report, with OUT = 2.
  r.list_file = pass.short_report_seen == 1 || p.OUT == 2 ? 1 : 0;
  if (p.OUT == -1) {
    r.out_minus_one = 1;
    r.list_file = 1;
    p.OUT = 0;
  }
  if (p.OUT == -2) {
    r.list_file = 1;
    p.OUT = 0;
  }
  // 6.
  r.output_mode = p.OUT;
  p.VA += p.DVA;
  r.internal_out = p.OUT == 0 ? 1 : (p.OUT == 1 ? 0 : p.OUT);
  // 7-8. Presets that need monthly or quarterly data.
  if (p.MQ != 12 && p.RSA == 8) p.RSA = 6;
  if (p.MQ != 4 && p.MQ != 12) {
    if (p.RSA == 2) p.RSA = 1;
    if (p.RSA == 4) p.RSA = 3;
  }
  // 9. RSA presets.
  if (p.RSA >= 1 && p.RSA <= 8) {
    p.IATIP = 1;
    p.AIO = 2;
    p.DUVAK = 2;
    if (p.LAM == 999) p.LAM = -1;
    static constexpr struct {
      int ieast, itrad, inic_idif;  // 0: unchanged
    } presets[9] = {{0, 0, 0},  {0, 0, 0},  {-1, -1, 0}, {0, 0, 3},  {-1, -1, 3},
                    {-1, -2, 3}, {-1, -6, 3}, {-1, -7, 3}, {-1, -7, 0}};
    const auto& ps = presets[p.RSA];
    if (ps.ieast != 0) p.IEAST = ps.ieast;
    if (ps.itrad != 0) p.ITRAD = ps.itrad;
    if (ps.inic_idif != 0) p.INIC = p.IDIF = ps.inic_idif;
  } else if (p.LAM == 999) {
    p.LAM = 1;
  }
  // The calendar requests as given (or preset), before their pretest flags are decoded.
  r.ieast_given = p.IEAST;
  r.itrad_given = p.ITRAD;
}

void apply_output_mode(Pass& pass, int& single_report, int& single_report_copy) {
  RunParameters& p = pass.params;
  RuleState& r = pass.rules;
  const int nz = pass.series.NZ;
  // 10-11. Output mode 3 keeps no report.
  if (p.OUT == 3) r.output_mode = 3;
  if (r.output_mode == 3) {
    single_report = single_report_copy = 1;
    p.PG = 1;
  }
  // A short report (OUT = 2) asks for the list file from the next pass on.
  if (r.output_mode == 2) pass.short_report_seen = 1;
  // 12-13. Concentrated regression where missing values or outliers need it.
  if (p.INTERP == 1 && p.IATIP >= 1 && p.ICONCE == 0) {
    p.ICONCE = 1;
    r.notice_iconce_skipping = 1;
  }
  if (p.INTERP == 2 && p.ICONCE == 0) {
    p.ICONCE = 1;
    r.notice_iconce_intervention = 1;
  }
  // 14. Held-back observations are forecast.
  if (p.NBACK != 0 && p.NPRED < std::abs(p.NBACK)) {
    p.NPRED = std::abs(p.NBACK);
    r.notice_nback_npred = 1;
  }
  // 15. Residual autocorrelations.
  if (p.M >= nz - 8) p.M = (nz - 8 <= 12) ? nz - 8 : 12;
  // 16. What the DUVAK file needs.
  if (p.DUVAK >= 1) {
    p.LOGN = 0;
    if (p.INIC == 4) {
      p.INIC = 3;
      r.notice_duvak_inic = 1;
    }
    if (p.AIO == 0) {
      p.AIO = 2;
      if (p.IATIP == 1) r.notice_duvak_aio = 1;
    }
  }
}

void write_first_group_notices(const Pass& pass, int unit) {
  const RuleState& r = pass.rules;
  if (r.notice_nback_npred) {
    fio::write(unit, "(/A)", "WITH NBACK<>0, NPRED SHOULD BE >0");
    fio::write(unit, "(A,I3)", "NPRED CHANGED TO: ", pass.params.NPRED);
  }
  if (r.notice_duvak_inic)
    fio::write(unit, "(//,6X,'DUVAK CANNOT BE RUN WITH INIC=4',/,6X,' INIC CHANGED TO 3',//)");
  if (r.notice_duvak_aio)
    fio::write(unit, "(//,6X,'DUVAK CANNOT BE RUN WITH AIO=0',/,6X,' AIO CHANGED TO 2',//)");
}

namespace {

int form_parameter_vector(Pass& pass);

// What the DUVAK file needs of the forecasts and the held-back observations.
void fit_forecasts_to_duvak(Pass& pass) {
  RunParameters& p = pass.params;
  RuleState& r = pass.rules;
  const int nz = pass.series.NZ;
  // 17.
  const int n = std::max(2 * p.MQ, 8);
  if (p.DUVAK >= 1) {
    if (n < p.NPRED) {
      fio::write(kReport, "(//,2X,'DUVAK CONSIDERS ONLY',' (',I2,') FORECASTS',//)", n);
    } else {
      r.duvak_forecasts = p.NPRED;
      p.NPRED = n;
      if (r.intd2_derived) p.INTD2 = n + nz;
      fio::write(kReport,
                 "(/,2X,'SINCE LONGER FORECAST FUNCTION IS REQUIRED',/,2X,'BY DUVAK, NPRED "
                 "CHANGED TO (',I2,')')",
                 n);
    }
  }
  // 18. The DUVAK file needs forecasts from the end of the series. The quality control keeps
  // its held-back observation, which it tests: its forecasts reach over that observation to
  // the horizon of the DUVAK file.
  if (p.DUVAK >= 1 && p.NBACK != 0) {
    if (p.PROBEX == 1) {
      p.NPRED = std::max(p.NPRED, n + std::abs(p.NBACK));
    } else {
      p.NBACK = 0;
      fio::write(kReport, "(/,2X,'SINCE DUVAK <> 0, NBACK SET TO ZERO')");
    }
  }
}

// The notices of the presets changed for the frequency, and the airline model that the routine
// adjustment presets fix.
void apply_rsa_corrections(Pass& pass) {
  RunParameters& p = pass.params;
  const RuleState& r = pass.rules;
  // 19. Notices of the presets changed for the frequency.
  if (r.rsa_given == 8 && p.MQ != 12) {
    fio::write(kReport,
               "(/,2X,'The automatic procedure RSA=8, which ','includes 6 TD variables and "
               "Leap-year ',/,2x,'correction,is appropriate only for ','monthly data.')");
    fio::write(kReport, "(/,2X,A)", "RSA is changed to 6.");
  }
  if ((r.rsa_given == 2 || r.rsa_given == 4) && p.MQ != 4 && p.MQ != 12) {
    fio::write(kReport, "(/2X,A)", "SINCE THIS IS NOT A MONTHLY OR QUARTERLY");
    fio::write(kReport, "(2X,A)",
               r.rsa_given == 2 ? " SERIES, RSA SET EQUAL TO 1" : " SERIES, RSA SET EQUAL TO 3");
  }
  // 20. The routine adjustment presets fix the airline model.
  if (p.RSA == 1 || p.RSA == 2) {
    const struct {
      int& value;
      int target;
      const char* label;
    } fixes[] = {{p.P, 0, "  P SET EQUAL TO 0"},     {p.BP, 0, "  BP SET EQUAL TO 0"},
                 {p.BD, 1, "  BD SET EQUAL TO 1"},   {p.D, 1, "  D SET EQUAL TO 1"},
                 {p.Q, 1, "  Q SET EQUAL TO 1"},     {p.BQ, 1, "  BQ SET EQUAL TO 1"},
                 {p.IMEAN, 1, "IMEAN SET EQUAL TO 1"}, {p.IDIF, 0, "  IDIF SET EQUAL TO 0"}};
    for (const auto& f : fixes) {
      if (f.value == f.target) continue;
      f.value = f.target;
      fio::write(kReport, "(/2X,A,I2)", "SINCE RSA EQUAL", p.RSA);
      fio::write(kReport, "(2X,A)", f.label);
    }
    if (p.INIC != 0 && p.INIC != 9999) {
      p.INIC = 0;
      fio::write(kReport, "(/2X,A,I2)", "SINCE RSA EQUAL", p.RSA);
      fio::write(kReport, "(2X,A)", "  INIC SET EQUAL TO 0");
    }
  }
}

// Outlier, Q-statistic and calendar requests: values outside their range are repaired, negative
// requests become pretests, and the Easter effect gets a duration and a four-digit year.
void correct_detection_and_calendar_requests(Pass& pass) {
  RunParameters& p = pass.params;
  RuleState& r = pass.rules;
  SeriesRecord& s = pass.series;
  // 21.
  if (p.IATIP == 2) {
    p.IATIP = 1;
    fio::write(kReport, "(/A)", "IATIP CANNOT BE > 1");
    fio::write(kReport, "(A,I1)", "IATIP CHANGED TO: ", 1);
  }
  // 22.
  if (p.MQ == 4) p.QMAX = 36;
  if (p.MQ == 3) p.QMAX = 30;
  if (p.MQ == 2) p.QMAX = 24;
  // 23.
  if (p.IEAST != 0 && p.IEAST != 1 && p.IEAST != -1) {
    p.IEAST = 0;
    fio::write(kReport, "(/A)", "IEAST SHOULD BE 0, 1 OR -1 ");
    fio::write(kReport, "(A,I1)", "IEAST CHANGED TO: ", 0);
  }
  // 24. A negative ITRAD asks for the trading-day pretest.
  if (p.ITRAD < 0) {
    r.trading_day_test = -p.ITRAD;
    p.ITRAD = -p.ITRAD;
  }
  // 25. Easter effect.
  if (p.IEAST != 0) {
    if (p.IEAST == -1) {
      r.easter_test = 1;
      p.IEAST = 1;
    }
    if (p.IDUR == 0) {
      p.IDUR = 6;
      fio::write(kReport, "(/A)", "IF IEAST NOT = 0, IDUR SHOULD BE > 0");
      fio::write(kReport, "(A,I1)", "IDUR CHANGED TO: ", 6);
    }
    if (s.start_year < 100) {
      s.start_year += 1900;
      fio::write(kReport, "(/A)", "IF IEAST NOT = 0, INIT.YEAR SHOULD BE > 1900");
      fio::write(kReport, "(A,I4)", "INIT. YEAR CHANGED TO: ", s.start_year);
    } else if (s.start_year < 1900) {
      r.easter_test = 0;
      p.IEAST = 0;
      fio::write(kReport, "(/A)", "IF IEAST NOT = 0, INIT.YEAR SHOULD BE > 1900");
      fio::write(kReport, "(A,I1)", "IEAST CHANGED TO: ", 0);
    }
  }
}

// Estimated, started or fixed ARMA parameters by INIT.
void set_estimation_flags(Pass& pass) {
  RunParameters& p = pass.params;
  RuleState& r = pass.rules;
  const auto set_flags = [&](int value) {
    for (int i = 0; i < std::clamp(p.P, 0, kMaxParBlock); ++i) p.JPR[i] = value;
    for (int i = 0; i < std::clamp(p.BP, 0, kMaxParBlock); ++i) p.JPS[i] = value;
    for (int i = 0; i < std::clamp(p.Q, 0, kMaxParBlock); ++i) p.JQR[i] = value;
    for (int i = 0; i < std::clamp(p.BQ, 0, kMaxParBlock); ++i) p.JQS[i] = value;
  };
  if (p.INIT == 0) {
    r.IESTIM = 1;
    if (p.INIC == 9999) p.INIC = 0;
    set_flags(0);
  } else if (p.INIT == 1) {
    r.IESTIM = 1;
    if (p.INIC == 9999) p.INIC = 1;
  } else if (p.INIT == 2) {
    r.IESTIM = 0;
    p.INIC = 1;
    set_flags(1);
  }
}

// Forecasts for DUVAK, RSA corrections, calendar requests, estimation flags; then the length of
// the series with its forecasts and the starting values of the ARMA parameters.
RuleOutcome repair_model_settings(Pass& pass, int& status, std::string& message) {
  RunParameters& p = pass.params;
  const int nz = pass.series.NZ;
  fit_forecasts_to_duvak(pass);
  apply_rsa_corrections(pass);
  correct_detection_and_calendar_requests(pass);
  // 26-28.
  set_estimation_flags(pass);
  // 29. No seasonal part for annual data.
  if (p.MQ == 1) p.BD = p.BP = p.BQ = 0;
  // 30.
  if (nz + p.NPRED > kMaxObsPred) {
    fio::write(kReport, "(/,/,' SERIES LENGTH PLUS NPRED SHOULD NOT BE GREATER THAN ',/,I3,/,/,/)",
               kMaxObsPred);
    status = 1;
    message = fixed_width("Error in Input parameters.", kNameLen);
    return RuleOutcome::AbandonSeries;
  }
  // 31-32. Identical AR and MA starting values would cancel. The change is made on the run
  // parameters, from which the parameter vector and the fixed values are formed next.
  const auto same = [](const ParBlock& a, const ParBlock& b, int n) {
    for (int i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  };
  if (p.Q == p.P && p.P >= 1 && p.P <= kMaxParBlock && same(p.TH, p.PHI, p.P))
    p.TH[p.Q - 1] = -0.2;
  if (p.BQ == p.BP && p.BP >= 1 && p.BP <= kMaxParBlock && same(p.BTH, p.BPHI, p.BP))
    p.BTH[p.BQ - 1] = -0.2;
  // The working parameter vector and its fixed flags, in the order regular AR, seasonal AR,
  // regular MA, seasonal MA.
  if (form_parameter_vector(pass) != 0) {
    fio::write(kReport, "(/A)", "ORDERS OF THE MODEL MUST BE BETWEEN 0 AND 64");
    message = " ORDERS OF THE MODEL MUST BE BETWEEN 0 AND 64";
    return RuleOutcome::EndRun;
  }
  // 33. Every ARMA parameter fixed.
  int nfix = 0;
  for (int i = 0; i < std::clamp(p.P, 0, kMaxParBlock); ++i) nfix += p.JPR[i];
  for (int i = 0; i < std::clamp(p.BP, 0, kMaxParBlock); ++i) nfix += p.JPS[i];
  for (int i = 0; i < std::clamp(p.Q, 0, kMaxParBlock); ++i) nfix += p.JQR[i];
  for (int i = 0; i < std::clamp(p.BQ, 0, kMaxParBlock); ++i) nfix += p.JQS[i];
  if (nfix == p.P + p.BP + p.Q + p.BQ) p.IMVX = 1;
  return RuleOutcome::Continue;
}

// Copies the orders into the model, forms the ARMA part of the parameter vector from the
// starting values and fills the fixed mask. 1 when an order is outside what the parameter
// blocks hold.
int form_parameter_vector(Pass& pass) {
  const RunParameters& p = pass.params;
  for (int order : {p.P, p.BP, p.Q, p.BQ, p.D, p.BD})
    if (order < 0 || order > kMaxParBlock) return 1;
  if (p.P + p.BP + p.Q + p.BQ > kMaxParams) return 1;
  ArimaSpec& m = pass.arima;
  m.MQ = p.MQ;
  m.P = p.P;
  m.BP = p.BP;
  m.Q = p.Q;
  m.BQ = p.BQ;
  m.D = p.D;
  m.BD = p.BD;
  m.IMEAN = p.IMEAN;
  m.LAM = p.LAM;
  recompute_degrees(m, p.IFILT);
  // The run parameters count lags from element 0; the model from 1.
  std::array<double, kMaxParBlock + 1> phi{}, bphi{}, th{}, bth{};
  std::array<int, kMaxParBlock + 1> jpr{}, jps{}, jqr{}, jqs{};
  for (int i = 1; i <= kMaxParBlock; ++i) {
    phi[i] = p.PHI[i - 1];
    bphi[i] = p.BPHI[i - 1];
    th[i] = p.TH[i - 1];
    bth[i] = p.BTH[i - 1];
    jpr[i] = p.JPR[i - 1];
    jps[i] = p.JPS[i - 1];
    jqr[i] = p.JQR[i - 1];
    jqs[i] = p.JQS[i - 1];
  }
  int pos = 0;
  for (int i = 1; i <= p.P; ++i) m.x[++pos] = phi[i];
  for (int i = 1; i <= p.BP; ++i) m.x[++pos] = bphi[i];
  for (int i = 1; i <= p.Q; ++i) m.x[++pos] = th[i];
  for (int i = 1; i <= p.BQ; ++i) m.x[++pos] = bth[i];
  return fill_fixed_mask(m, jpr, phi, jps, bphi, jqr, th, jqs, bth);
}

// How the missing observations are handled: as additive outliers (INTERP = 2) where automatic
// identification, routine adjustment, outlier detection or a pretest needs it, otherwise skipped
// by the filter (with the fixed-lag smoother for a negative INTERP).
void choose_missing_treatment(Pass& pass) {
  RunParameters& p = pass.params;
  RuleState& r = pass.rules;
  if (p.INTERP < 2 && (p.IDIF >= 1 || p.INIC >= 2)) {
    p.INTERP = 2;
    fio::write(kReport,
               "(/,2X,'WITH AUTOMATIC MODEL IDENTIFICATION',/,2X,'MISSING OBSERV. TREATED AS "
               "ADDITIVE',/,2X,'OUTLIERS : INTERP CHANGED TO 2',/)");
  }
  if (p.RSA == 1 && p.INTERP < 2) {
    p.INTERP = 2;
    fio::write(kReport,
               "(/,2X,'WITH ROUTINE SEASONAL ADJUSTMENT',/,2X,'MISSING OBSERV. TREATED AS "
               "ADDITIVE',/,2X,'OUTLIERS : INTERP CHANGED TO 2',/)");
  }
  if (p.INTERP >= 2) return;
  if (p.IATIP == 1) {
    p.INTERP = 2;
    fio::write(kReport, "(/,2x,A)", "AUTOMATIC OUTLIER DETECTION REQUIRES");
    fio::write(kReport, "(2x,A)", "INTERPOLATION OF MISSING VALUES");
    fio::write(kReport, "(2x,A)", "WITH INTERP=2.");
    fio::write(kReport, "(/,2x,A)", "INTERP SET TO 2.");
  }
  const struct {
    bool applies;
    const char* middle;
  } pretests[] = {{p.LAM < 0, "LOGARITHMIC TRANFORMATION IS ALLOWED."},
                  {r.ieast_given == -1, "EASTER EFFECT IS ALLOWED."},
                  {r.itrad_given < 0, "TRADING DAY EFFECT IS ALLOWED."}};
  for (const auto& t : pretests) {
    if (!t.applies || p.INTERP >= 2) continue;
    p.INTERP = 2;
    write_line("(/A)", "WITH SKIPPING APPROACH, NO TEST FOR");
    write_line("(A)", t.middle);
    write_line("(A)", "INTERP CHANGED TO 2");
  }
  if (p.IATIP == 1 && p.IMVX == 0) {
    write_line("(/A)", "WITH SKIPPING APPROACH, OUTLIER DETECTION");
    write_line("(A)", "IS PERFORMED BY MAXIMUM LIKELIHOOD.");
    fio::write(kReport, "(A,I1)", "IMVX CHANGED TO ", 1);
    p.IMVX = 1;
  }
  if (p.INTERP < 0) {
    r.NLAG = -p.INTERP - 1;
    p.INTERP = 1;
    p.INIC = 1;
    p.IFILT = 3;
    p.NPRED = 0;
    p.UBP = 1.0;
  }
}

// Provisional value of a missing observation: the mean of its nearest observed neighbours.
double provisional_value(const SeriesRecord& s, int t) {
  int before = 0, after = 0;
  for (int i = t - 1; i >= 1; --i)
    if (s.values[i] != MISSING_CODE) {
      before = i;
      break;
    }
  for (int i = t + 1; i <= s.NZ; ++i)
    if (s.values[i] != MISSING_CODE) {
      after = i;
      break;
    }
  if (before > 0 && after > 0) return 0.5 * (s.values[before] + s.values[after]);
  if (before > 0) return s.values[before];
  if (after > 0) return s.values[after];
  return 0.0;
}

}  // namespace

namespace {

// Initial missing observations (within the first DFULL) and the others, with their report
// lines. Returns their number.
int locate_missing_observations(Pass& pass) {
  RunParameters& p = pass.params;
  RuleState& r = pass.rules;
  SeriesRecord& s = pass.series;
  r.DFULL = p.D + p.BD * p.MQ;
  // 34. Initial and non-initial missing observations.
  r.initial_missing = r.noninitial_missing = 0;
  for (int t = 1; t <= s.NZ; ++t) {
    if (s.values[t] != MISSING_CODE) continue;
    const bool initial = t <= r.DFULL;
    if (initial)
      r.initial_missing_pos[++r.initial_missing] = t;
    else
      r.noninitial_missing_pos[++r.noninitial_missing] = t;
    if (r.internal_out == 1 && p.INTERP >= 0)
      fio::write(kReport, "(/A,I3)",
                 initial ? "INITIAL MISSING OBSERVATION NUMBER " : "MISSING OBSERVATION NUMBER ",
                 t);
  }
  return r.initial_missing + r.noninitial_missing;
}

// Regression effects with given coefficients (a negative IREG), then the original series and the
// notices of the concentrated regression set for missing values or outliers.
void take_given_coefficients_and_echo_series(Pass& pass, int missing) {
  RunParameters& p = pass.params;
  RuleState& r = pass.rules;
  SeriesRecord& s = pass.series;
  // 35. Regression effects with given coefficients.
  if (p.IREG < 0) {
    r.given_coefficients = std::min(-p.IREG, kMaxParBlock);
    for (int k = 0; k < r.given_coefficients; ++k) r.given_coef[k] = p.RG[k];
    p.IREG = -p.IREG - missing - p.IMEAN - p.ITRAD - p.IEAST;
  } else {
    r.given_coefficients = 0;
  }
  // 36. The original series.
  fio::write(kReport, "(/A)", " ORIGINAL SERIES ");
  if (r.internal_out == 1) {
    fio::write(kReport, "(/A,I3/)", " NUMBER OF OBSERVATIONS: ", s.NZ);
    print_pass_series(pass, kReport);
  }
  // 37. Notices of the concentrated regression set for missing values or outliers.
  if (r.notice_iconce_skipping)
    fio::write(kReport,
               "(/,2X,'WITH SKIPPING APPROACH, IF OUTLIER',/,2X,'DETECTION IS TO BE PERFORMED, "
               "ICONCE',/,2X,'SHOULD BE > 0: ICONCE CHANGED TO 1',/)");
  if (r.notice_iconce_intervention)
    fio::write(kReport,
               "(/,2X,'WITH INTERVENTION ANALYSIS APPROACH,',/,2X,'ICONCE SHOULD BE > 0: ICONCE "
               "CHANGED TO 1',/)");
}

// Fixed ARMA parameters need given starting values and a concentrated regression; automatic
// differencing needs automatic ARMA identification. When the run must end, `reason` receives the
// report line that names the rule.
RuleOutcome check_fixed_and_identified_orders(Pass& pass, std::string& reason) {
  RunParameters& p = pass.params;
  RuleState& r = pass.rules;
  const auto end_run = [&reason](const char* line) {
    write_line("(/A)", line);
    reason = std::string(" ") + line;
    return RuleOutcome::EndRun;
  };
  // 39. Fixed ARMA parameters.
  if (r.IESTIM == 0) {
    if (p.IDIF == 0 && p.INIC != 1) return end_run("IF INIT = 2, INIC SHOULD BE ONE");
    if (p.ICONCE == 0) {
      write_line("(/A)", "IF INIT = 2, ICONCE SHOULD BE ONE");
      fio::write(kReport, "(A,I1)", "ICONCE CHANGED TO ", 1);
    }
    p.ICONCE = 1;
    if (p.INIC >= 2) {
      write_line("(/A)", "WITH AUTOMATIC MODEL IDENTIFICATION");
      write_line("(A)", "IESTIM CANNOT BE ZERO. ");
      fio::write(kReport, "(A,I1)", "IESTIM CHANGED TO: ", 1);
      r.IESTIM = 1;
    }
  }
  // 40. Automatic differencing needs automatic ARMA identification.
  if (p.IDIF >= 1) {
    if (p.IDIF == 2) {
      p.UBP = 1.0;
    } else if (p.IMEAN != 0 && p.IATIP == 0) {
      write_line("(/A)", "IF IDIF = 1, 3, 4, 5 AND IATIP ");
      write_line("(A)", "EQUAL 0, IMEAN SHOULD BE 0.");
      fio::write(kReport, "(A,I1)", "IMEAN CHANGED TO ", 0);
      p.IMEAN = 0;
    }
    if (p.INIC < 2) return end_run("IF IDIF>0, INIC SHOULD BE GREATER THAN ONE");
  } else if (p.IDIF == 0 && p.INIC >= 2) {
    return end_run("IF IDIF=0, INIC SHOULD NOT BE GREATER THAN ONE.");
  }
  return RuleOutcome::Continue;
}

// Missing observations as additive-outlier regressors: provisional values from the observed
// neighbours and one impulse regressor each, within the capacity of the regression columns.
RuleOutcome missing_as_outlier_regressors(Pass& pass, int missing) {
  RunParameters& p = pass.params;
  RuleState& r = pass.rules;
  SeriesRecord& s = pass.series;
  // 41-42. Missing observations as additive-outlier regressors.
  r.missing_regressors = 0;
  if (r.NLAG == 0 && missing >= 1) {
    if (p.IFILT != 1 && p.INTERP != 2) p.IFILT = 3;
    if (p.INTERP == 2) {
      if (r.internal_out == 1) {
        write_line("(/A)", " MISSING OBSERVATIONS TREATED ");
        write_line("(A/)", " AS ADDITIVE OUTLIERS ");
      }
      if (p.IMEAN + p.IREG + r.initial_missing + p.IEAST + r.noninitial_missing >= 32)
        return skip_for_memory_constraints(pass);
      // Provisional values first, from the observed neighbours only.
      std::array<double, kMaxObs + 1> provisional{};
      for (int t = 1; t <= s.NZ; ++t)
        if (s.values[t] == MISSING_CODE) provisional[t] = provisional_value(s, t);
      // One impulse regressor per missing observation (its column is placed once the calendar
      // columns are built: place_missing_impulses).
      for (int t = 1; t <= s.NZ; ++t) {
        if (s.values[t] != MISSING_CODE) continue;
        s.values[t] = provisional[t];
        r.missing_regressor_pos[++r.missing_regressors] = t;
      }
      p.IREG += r.missing_regressors;
      r.initial_missing = r.noninitial_missing = 0;
    }
  } else if (missing == 0) {
    r.missing_regressors = 0;
    r.initial_missing = r.noninitial_missing = 0;
  }
  return RuleOutcome::Continue;
}

}  // namespace

RuleOutcome check_model_and_missing(Pass& pass, int& status, std::string& message) {
  RuleOutcome outcome = repair_model_settings(pass, status, message);
  if (outcome != RuleOutcome::Continue) return outcome;
  // 34-37.
  const int missing = locate_missing_observations(pass);
  take_given_coefficients_and_echo_series(pass, missing);
  // 38.
  if (missing >= 1) choose_missing_treatment(pass);
  // 39-40.
  outcome = check_fixed_and_identified_orders(pass, message);
  if (outcome != RuleOutcome::Continue) return outcome;
  // 41-42.
  return missing_as_outlier_regressors(pass, missing);
}

RuleOutcome check_regression_capacity(Pass& pass, int holiday_variables) {
  const RunParameters& p = pass.params;
  if (p.ITRAD >= 1 && p.ITRAD + p.IMEAN + p.IEAST + p.IREG - holiday_variables >= 32)
    return skip_for_memory_constraints(pass);
  return RuleOutcome::Continue;
}

void place_missing_impulses(Pass& pass) {
  RegressionSet& reg = pass.regression;
  const RuleState& r = pass.rules;
  reg.n_missing = 0;
  reg.update_count();
  if (r.missing_regressors == 0) return;
  const int first = reg.first_missing_column();
  if (first + r.missing_regressors - 1 > kMaxRegCols) return;
  for (int k = 1; k <= r.missing_regressors; ++k) {
    const int t = r.missing_regressor_pos[k];
    for (int row = 1; row <= kRegRows; ++row) reg.at(row, first + k - 1) = row == t ? 1.0 : 0.0;
  }
  reg.n_missing = r.missing_regressors;
  reg.update_count();
}

void write_easter_dates_header(const Pass& pass) {
  if (pass.params.IEAST == 1 && pass.rules.internal_out == 1) {
    write_line("(/A)", "DATES OF EASTER DURING THE REQUESTED TIME SPAN");
    write_line("(/A/)", " YEAR MONTH  DAY");
  }
}

void settle_pass_parameters(Pass& pass) {
  RunParameters& p = pass.params;
  RuleState& r = pass.rules;
  SeriesRecord& s = pass.series;
  // 45. Number of regression columns concentrated out of the likelihood.
  if (p.ICONCE >= 1) {
    p.ICONCE = p.IREG + p.IMEAN + r.initial_missing;
    if (p.ICONCE == 0) p.ICONCE = p.IATIP < 1 ? 0 : 1;
  }
  // 46. Lags of the residual Q statistic by frequency.
  if (p.IQM == 999) {
    if (p.MQ == 12 || p.MQ == 6 || p.MQ > 12) p.IQM = 24;
    else if (p.MQ == 4) p.IQM = 16;
    else if (p.MQ == 3) p.IQM = 12;
    else if (p.MQ == 1 || p.MQ == 2) p.IQM = 8;
  }
  // 47. Notices of the first group and the parameter echo.
  if (r.internal_out == 1) {
    write_first_group_notices(pass, kReport);
    write_parameter_echo(p, kReport);
  }
  // 48. Counts of initial observations and missing observations.
  {
    bool written = false;
    const auto count_line = [&](const char* text, int value) {
      if (written && r.internal_out != 1) return;
      fio::write(kReport, "(/A,I3)", text, value);
      written = true;
    };
    if (p.D + p.BD >= 1) count_line("NUMBER OF INITIAL OBS. = ", p.D + p.MQ * p.BD);
    if (r.NLAG >= 1) {
      if (r.initial_missing != 0)
        count_line("NUMBER OF INITIAL MISSING OBS. = ", r.initial_missing);
      if (r.noninitial_missing != 0)
        count_line("NUMBER OF NON-INITIAL MISSING OBS. = ", r.noninitial_missing);
    }
  }
  // 49. Logs or levels.
  if (p.LAM < 1) {
    bool nonpositive = false;
    for (int t = 1; t <= s.NZ; ++t)
      if (s.values[t] != MISSING_CODE && s.values[t] <= 0.0) nonpositive = true;
    if (nonpositive) {
      p.LAM = 1;
      write_line("(/A)", "Log-Level pretest : LEVELS are Selected");
    } else if (p.LAM == 0) {
      take_logarithms(s, s.NZ);
      if (r.internal_out == 1) {
        write_line("(/A)", "Log-Level pretest : LOGS are Selected");
        write_line("(/A)", "TRANSFORMED SERIES (LOGARITHMS OF THE DATA)");
        print_pass_series(pass, kReport);
      }
    }
  }
  // 50. Held-back observations.
  if (p.NBACK < 0) {
    s.NZ += p.NBACK;
    fio::write(kReport, "(/A,I3/)", " NUMBER OF OBSERVATIONS CHANGED TO: ", s.NZ);
  }
}

}  // namespace virex
