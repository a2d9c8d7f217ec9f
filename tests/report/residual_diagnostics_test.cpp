// Residual diagnostics: the statistics of a fixed residual vector against numpy / scipy /
// statsmodels (tests/data/residuals_reference.*), the report blocks byte for byte, the lag and
// Ljung-Box order rules, the runs test, the list of large residuals, the graph files and the
// degenerate inputs (no residuals, constant residuals, not-a-number).
#include "report/residual_diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/keyed_numbers.h"
#include "io/fio.h"
#include "model/report_capture.h"

namespace {

namespace fs = std::filesystem;
using virex::AcfMode;
using virex::AcfOptions;
using virex::AcfStatus;
using virex::Correlogram;
using virex::LjungBox;
using virex::ResidualCheckOptions;
using virex::ResidualStats;
using virex::testing::ReportCapture;

using Reference = std::map<std::string, std::vector<double>>;

// "key v1 v2 ..." lines written by tests/data/residuals_reference.py.
Reference load_reference() { return virex::testing::keyed_numbers("residuals_reference.txt"); }

// The reference file is read once, on the first call, and the same const map then serves the other
// tests. A function-local static also delays the read until a test runs, so a missing file shows
// up inside a test rather than during static initialization.
const Reference& ref() {
  static const Reference r = load_reference();
  return r;
}
// Both at() calls throw std::out_of_range for a missing key or an empty value list, so a misspelt
// key fails the test instead of quietly comparing against zero.
double ref1(const std::string& key) { return ref().at(key).at(0); }

// The reference case: 60 monthly residuals of an airline-type model (p = 2), 13 observations
// lost to differencing, series starting in January 1990.
ResidualCheckOptions reference_options() {
  // The numbers must agree with each other: the 60 residuals plus 13 lost observations make NZ =
  // 73, and residual t is reported as observation t + 13. Tests copy these options and change
  // single fields, so a new value here shifts the expected texts of many of them.
  ResidualCheckOptions o;
  o.sigma = ref1("sigma");
  o.SSR = ref1("SSR");
  o.MSE = ref1("MSE");
  o.M = 24;
  o.IQM = 24;
  o.MQ = 12;
  o.NZ = 73;
  o.narma = 2;
  o.QFULL = 13;
  o.start_year = 1990;
  o.lost = 13;
  o.OUT = 1;
  o.PG = 1;
  o.title = "REFERENCE RESIDUALS";
  return o;
}

// Printing is off by default, so a test that examines report text has to set print or OUT itself.
// narma is what the expected degrees of freedom subtract from the lag order, for example 24 - 2 =
// 22.
AcfOptions residual_acf(int MQ, int NZ, int narma, int IQM = 24) {
  AcfOptions a;
  a.mode = AcfMode::Residual;
  a.MQ = MQ;
  a.NZ = NZ;
  a.narma = narma;
  a.IQM = IQM;
  a.print = 0;
  a.OUT = 0;
  return a;
}

// A deterministic, non-constant residual vector of length n.
std::vector<double> wiggle(int n) {
  // The quadratic term in the cosine keeps the values from repeating with a simple period. Nothing
  // is random, so each n gives the same vector on every run; the first element is 0.4.
  std::vector<double> e(n);
  for (int t = 0; t < n; ++t) e[t] = std::sin(1.3 * t) + 0.4 * std::cos(0.7 * t * t);
  return e;
}

// Tolerances follow the kind of quantity: moments and ratios are held to 1e-10 or closer, while
// the chi-squared distribution values get 1e-6. The capture is needed because the reference
// options ask for the full report, which would otherwise go to the normal output.
TEST(ResidualDiagnostics, StatisticsMatchIndependentComputation) {
  const std::vector<double>& e = ref().at("residuals");
  ASSERT_EQ(e.size(), 60u);
  ReportCapture cap("resid_stats");
  ResidualCheckOptions o = reference_options();
  const ResidualStats st = virex::check_residuals(e, o);

  EXPECT_EQ(st.n, 60);
  EXPECT_NEAR(st.mean, ref1("mean"), 1e-12);
  EXPECT_NEAR(st.mean_t, ref1("mean_t"), 1e-10);
  EXPECT_NEAR(st.skewness, ref1("skewness"), 1e-10);
  EXPECT_NEAR(st.kurtosis, ref1("kurtosis"), 1e-10);
  EXPECT_NEAR(st.skewness_t, ref1("skewness_t"), 1e-10);
  EXPECT_NEAR(st.kurtosis_t, ref1("kurtosis_t"), 1e-10);
  // The statistic is the sum of the squared t-values of skewness and kurtosis. With the printed
  // figures, (.8514 / .3162)^2 + ((3.8247 - 3) / .6325)^2 is about 7.25 + 1.70 = 8.95.
  EXPECT_NEAR(st.normality, ref1("normality"), 1e-9);
  EXPECT_NEAR(st.normality_distribution, ref1("normality_distribution"), 1e-6);
  EXPECT_NEAR(st.DW, ref1("DW"), 1e-12);
  EXPECT_EQ(st.Q_order, 24);  // monthly data: two years of lags
  EXPECT_NEAR(st.Q, ref1("Q"), 1e-9);
  EXPECT_NEAR(st.Q_distribution, ref1("Q_distribution"), 1e-6);
  EXPECT_NEAR(st.QS, ref1("QS"), 1e-10);
  EXPECT_NEAR(st.Q_squared, ref1("Q_squared"), 1e-9);
  EXPECT_NEAR(st.runs_t, ref1("runs_t"), 1e-10);
  EXPECT_DOUBLE_EQ(st.sigma, o.sigma);
  EXPECT_EQ(st.M, 24);
  // The caller's residuals are untouched by the squared-residual analysis.
  EXPECT_EQ(e, ref().at("residuals"));
}

TEST(ResidualDiagnostics, AutocorrelationsAndPartialsMatchIndependentComputation) {
  const std::vector<double>& e = ref().at("residuals");
  Correlogram acf;
  LjungBox lb;
  int M = 24;
  // M is passed by reference because the routine may change the number of lags. Both assertions
  // stop the test early, since the loops below index the correlogram up to lag 24.
  ASSERT_EQ(virex::autocorrelations(e, M, residual_acf(12, 73, 2), acf, lb), AcfStatus::Ok);
  ASSERT_EQ(M, 24);
  const std::vector<double>& r = ref().at("acf");
  // The correlogram is indexed from lag 1, while the reference vectors start at 0, hence k against
  // k - 1. In residual mode the standard error is the same at every lag, 1 / sqrt(60) = .1291.
  for (int k = 1; k <= 24; ++k) {
    EXPECT_NEAR(acf.r[k], r[k - 1], 1e-13) << "lag " << k;
    EXPECT_NEAR(acf.se[k], 1.0 / std::sqrt(60.0), 1e-15);
  }
  EXPECT_EQ(lb.order, 24);
  EXPECT_EQ(lb.df, 22);
  EXPECT_NEAR(lb.Q, ref1("Q"), 1e-9);

  Correlogram pacf;
  // The partials are derived from the correlogram, not from the residuals, so autocorrelations()
  // has to have filled acf and settled M first.
  virex::partial_autocorrelations(acf, M, 0, pacf);
  const std::vector<double>& p = ref().at("pacf");
  for (int k = 1; k <= 24; ++k) EXPECT_NEAR(pacf.r[k], p[k - 1], 1e-12) << "lag " << k;
}

TEST(ResidualDiagnostics, FullReportBlocks) {
  const std::vector<double>& e = ref().at("residuals");
  ReportCapture cap("resid_full");
  virex::check_residuals(e, reference_options());
  const std::string text = cap.text();

  // Residual 17 is 3.43 sigma; observation 30 of a series from January 1990 is June 1992.
  const std::string large = "\n\nSTUDENTIZED RESIDUAL OF  3.4291  AT T= 30    ( 6 1992)\n";
  // The figures can be checked against each other: .3094030 / .1751702 = 1.7663, the standard
  // errors are sqrt(6 / 60) = .3162 and sqrt(24 / 60) = .6325, and the last line is 116.2084 / 60
  // = 1.936807. The standard error of the residuals divides by 60 - 2 instead: sqrt(116.2084 / 58)
  // = 1.415484.
  const std::string stats =
      "\n\n TEST-STATISTICS ON RESIDUALS\n ----------------------------\n\n\n"
      "           MEAN=    .3094030\n"
      "        ST.DEV.=    .1751702\n"
      "        OF MEAN\n"
      "        T-VALUE=  1.7663\n\n"
      " NORMALITY TEST=   8.949        ( CHI-SQUARED(2) )\n\n"
      "       SKEWNESS=   .8514          ( SE =   .3162 )\n"
      "       KURTOSIS=  3.8247          ( SE =   .6325 )\n\n"
      " SUM OF SQUARES=    116.2084    \n\n"
      "  DURBIN-WATSON=  1.3134\n\n"
      " STANDARD ERROR=    1.415484    \n"
      " OF RESID.\n"
      "  MSE OF RESID.=    1.936807    \n";
  // Lags 1 and 2 are not larger than p = 2: their PV is printed as -1.00.
  const std::string se_row =
      " SE    .1291    .1291    .1291    .1291    .1291    .1291    .1291    .1291    .1291"
      "    .1291    .1291    .1291\n";
  // Twelve lags fit on a row, so 24 lags give two groups. Q accumulates over the lags: at lag 1 it
  // is 60 * 62 * .2984^2 / 59 = 5.61. PV at lag k uses k - 2 degrees of freedom, so lag 3 is the
  // first with a real probability.
  const std::string acf =
      "\n\n\n\n AUTOCORRELATIONS\n ----------------\n"
      "       .2984    .2085    .0475   -.0711   -.0026   -.0891   -.0218   -.1646    .0733"
      "    .2205    .0955    .0877\n" +
      se_row +
      " Q      5.61     8.40     8.55     8.89     8.89     9.43     9.47    11.40    11.80"
      "    15.41    16.11    16.70\n"
      " PV    -1.00    -1.00      .00      .01      .03      .05      .09      .08      .11"
      "      .05      .06      .08\n"
      "       .0059   -.1481    .0208   -.0453   -.0056   -.0444   -.0596    .1001    .0145"
      "    .0912   -.0065    .0324\n" +
      se_row +
      " Q     16.71    18.48    18.51    18.69    18.69    18.87    19.19    20.12    20.14"
      "    20.95    20.96    21.07\n"
      " PV      .12      .10      .14      .18      .23      .28      .32      .33      .39"
      "      .40      .46      .52\n"
      "\n   LJUNG-BOX Q VALUE OF ORDER 24 IS    21.07 AND IF RESIDUALS ARE RANDOM IT SHOULD BE"
      " DISTRIBUTED AS CHI-SQUARED(22)\n";
  // The first partial equals the first autocorrelation, .2984. The second follows from (.2085 -
  // .2984^2) / (1 - .2984^2), about .131.
  const std::string pacf =
      "\n\n PARTIAL AUTOCORRELATIONS\n ---------------------\n"
      "       .2984    .1312   -.0510   -.1104    .0519   -.0740    .0147   -.1654    .1919"
      "    .2312   -.0703   -.0686\n"
      " SE    .1291    .1291    .1291    .1291    .1291    .1291    .1291    .1291    .1291"
      "    .1291    .1291    .1291\n";
  // With 30 values on each side the expected number of runs is 2 * 30 * 30 / 60 + 1 = 31 and the
  // deviation is sqrt(1800 * 1740 / (3600 * 59)) = 3.84, so 23 runs give (23 - 31) / 3.84 =
  // -2.0833. The block includes the next two headings to pin the squared-residual section directly
  // behind the runs test.
  const std::string runs =
      "\n APPROXIMATE TEST OF RUNS ON RESIDUALS\n -------------------------------------\n"
      "  NUM.DATA=  60\n   NUM.(+)=  30\n   NUM.(-)=  30\n  NUM.RUNS=  23\n   T-VALUE= -2.0833\n"
      "\n\n\n SQUARED RESIDUALS:\n ------------------\n\n\n\n\n AUTOCORRELATIONS\n";

  // The blocks come in this order: large residuals, statistics, ACF, PACF, runs, squared.
  std::size_t at = 0;
  // Each search starts where the previous block ended, so a block printed too early counts as
  // missing. The assertion must stop the test on a miss, because adding a size to npos would wrap
  // around and restart the search near the beginning.
  for (const std::string* block : {&large, &stats, &acf, &pacf, &runs}) {
    const std::size_t found = text.find(*block, at);
    ASSERT_NE(found, std::string::npos) << "missing block:\n" << *block << "\nin:\n" << text;
    at = found + block->size();
  }
  // The squared residuals print their own Ljung-Box line.
  EXPECT_NE(text.find("LJUNG-BOX Q VALUE OF ORDER 24 IS    15.81", at), std::string::npos);
}

TEST(ResidualDiagnostics, CorrelogramPlotsFollowTheirBlocks) {
  ReportCapture cap("resid_plots");
  ResidualCheckOptions o = reference_options();
  o.plot_correlograms = 1;
  virex::check_residuals(ref().at("residuals"), o);
  const std::string text = cap.text();
  // Lag 1: r = 0.2984 at position 65 (cell 66), the band +-1.96/sqrt(60) = +-0.2530 at cells 64
  // and 38; the bar runs from the centre cell 51.
  std::string cells(102, ' ');
  // One cell is .02 wide: .2984 / .02 rounds to 15 cells right of the centre, and .2530 / .02
  // rounds to 13 on either side. The upper band mark at cell 64 lies under the bar, so only the
  // lower one at 38 stays visible.
  cells[38] = '.';
  for (int c = 51; c <= 66; ++c) cells[c] = 'X';
  const std::string lag1 = "           1    " + cells + "       .29839\n";
  // This text is also the tail of the partial autocorrelation heading. The search finds the
  // residual ACF only because that block is printed first; the two order checks below depend on
  // it.
  const std::size_t acf = text.find(" AUTOCORRELATIONS\n");
  const std::size_t pacf = text.find(" PARTIAL AUTOCORRELATIONS\n");
  const std::size_t plot = text.find(lag1);
  ASSERT_NE(plot, std::string::npos) << text;
  EXPECT_LT(acf, plot);
  EXPECT_LT(plot, pacf);
  // Three correlograms: residual ACF, PACF and the ACF of the squared residuals.
  int scales = 0;
  // The scale line appears once per plot, so counting it counts the plots. Searching again from at
  // + 1 moves past the match just found; starting at the same position would loop forever.
  for (std::size_t at = text.find("GRAPHIC INTERVAL IS      .0200"); at != std::string::npos;
       at = text.find("GRAPHIC INTERVAL IS      .0200", at + 1)) {
    ++scales;
  }
  EXPECT_EQ(scales, 3);
}

TEST(ResidualDiagnostics, ShortReportLayout) {
  ReportCapture cap("resid_short");
  ResidualCheckOptions o = reference_options();
  // The whole captured text is compared, so this also shows that the short layout prints no
  // correlogram, runs test or list of large residuals.
  o.OUT = 0;
  virex::check_residuals(ref().at("residuals"), o);
  EXPECT_EQ(cap.text(),
            "\n\n\n  RESIDUALS STATISTICS\n  --------------------\n\n\n"
            "                 MEAN=   .3094E+00          ( SE =   .1752 )\n"
            "             SKEWNESS=   .8514E+00          ( SE =   .3162 )\n"
            "             KURTOSIS=   .3825E+01          ( SE =   .6325 )\n"
            "       STANDARD ERROR=   .1415E+01\n");
}

TEST(ResidualDiagnostics, TooFewResidualsGiveOnlyMeanAndSigma) {
  // n = 20 < 2 MQ = 24.
  std::vector<double> e(20);
  // The mean of the squares is (1 + .25) / 2 = .625 and the mean is .25, which gives the figures
  // worked out below.
  for (int t = 0; t < 20; ++t) e[t] = (t % 2 == 0 ? 1.0 : -0.5);
  ReportCapture cap("resid_few");
  ResidualCheckOptions o = reference_options();
  o.sigma = 0.75;
  const ResidualStats st = virex::check_residuals(e, o);
  // mean 0.25, SE(mean) = sqrt((0.625 - 0.0625) / 20) = 0.1677051, t = 1.4907120.
  EXPECT_EQ(cap.text(),
            "\n\n\n  RESIDUALS STATISTICS\n  --------------------\n\n"
            "                 MEAN=   .2500E+00          ( T-VALUE =  1.4907 )\n"
            "       STANDARD ERROR=   .7500E+00\n"
            "\n  TOO FEW RESIDUALS TO \n"
            "  COMPUTE OTHER STATISTICS ON THEM\n");
  EXPECT_EQ(st.sigma, 0.75);
  // The mean appears in the printed report but is not stored: apart from sigma, the result fields
  // checked here keep their zero defaults. A caller must not take this 0 for a computed mean.
  EXPECT_EQ(st.mean, 0.0);
  EXPECT_EQ(st.Q, 0.0);
  EXPECT_EQ(st.Q_order, 0);
  EXPECT_EQ(st.normality, 0.0);
  EXPECT_EQ(st.DW, 0.0);
}

TEST(ResidualDiagnostics, LjungBoxOrderRules) {
  struct Case {
    int MQ, NZ, n, M, IQM, narma, L, df;
  };
  // In each row df is L - narma, and M is smaller than n so that the lag count itself is not
  // altered. The quarterly rows bracket a special case: NZ of 20 and 22 give six lags, while 17
  // and 23 do not.
  const Case cases[] = {
      {12, 80, 60, 36, 24, 2, 24, 22},  // monthly: two years of lags, df = 24 - p
      {12, 80, 60, 36, 24, 0, 24, 24},
      {4, 20, 20, 10, 24, 1, 6, 5},  // quarterly series of 20 observations
      {4, 22, 20, 10, 24, 1, 6, 5},
      {4, 23, 22, 20, 24, 1, 16, 15},  // 23 observations: four years of quarters
      {4, 17, 16, 14, 24, 1, 12, 11},  // 17 observations: 16 >= n gives IQM / 2
      {1, 40, 40, 20, 24, 1, 8, 7},    // annual: eight lags
      {6, 60, 60, 30, 24, 2, 24, 22},
      {5, 60, 60, 30, 17, 2, 17, 15},   // other periods: IQM
      {12, 30, 20, 15, 24, 2, 12, 10},  // 24 >= n: IQM / 2
      {12, 80, 60, 10, 24, 2, 10, 8},   // more lags than M: min(M, L)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("MQ " + std::to_string(c.MQ) + " NZ " + std::to_string(c.NZ) + " n " +
                 std::to_string(c.n));
    const std::vector<double> e = wiggle(c.n);
    Correlogram acf;
    LjungBox lb;
    int M = c.M;
    EXPECT_EQ(virex::autocorrelations(e, M, residual_acf(c.MQ, c.NZ, c.narma, c.IQM), acf, lb),
              AcfStatus::Ok);
    EXPECT_EQ(lb.order, c.L);
    EXPECT_EQ(lb.df, c.df);
    // Q recomputed here from the printed definition.
    double q = 0.0;
    // This uses the autocorrelations just returned, so it checks only the weighting and the sum,
    // not r itself. The factor n (n + 2) is applied afterwards, and the 2.0 keeps the product in
    // floating point.
    for (int k = 1; k <= c.L; ++k) q += acf.r[k] * acf.r[k] / (c.n - k);
    EXPECT_NEAR(lb.Q, c.n * (c.n + 2.0) * q, 1e-12);
  }
}

TEST(ResidualDiagnostics, NoDegreesOfFreedomKeepsStoredQ) {
  // Quarterly, L = 6, but 6 ARMA parameters: df = 0.
  const std::vector<double> e = wiggle(20);
  ReportCapture cap("resid_nodf");
  Correlogram acf;
  LjungBox lb;
  // The result is filled with recognisable values beforehand, so the test can tell "left alone"
  // from "set to zero". Q and order must survive the failed call, while distribution is
  // overwritten.
  lb.Q = 7.5;
  lb.order = 3;
  int M = 10;
  AcfOptions a = residual_acf(4, 20, 6);
  a.print = 1;
  a.OUT = 1;
  EXPECT_EQ(virex::autocorrelations(e, M, a, acf, lb), AcfStatus::NotEnoughDegreesOfFreedom);
  EXPECT_EQ(lb.Q, 7.5);
  EXPECT_EQ(lb.order, 3);
  EXPECT_EQ(lb.distribution, 2.0);  // P(0, x): the gamma function's value for a <= 0
  const std::string text = cap.text();
  EXPECT_NE(text.find("\n    NOT ENOUGH DEGREES OF FREEDOM\n"), std::string::npos);
  EXPECT_EQ(text.find("LJUNG-BOX"), std::string::npos);
}

TEST(ResidualDiagnostics, PrintFlagMinusOnePrintsButKeepsDistributionValue) {
  const std::vector<double> e = wiggle(60);
  ReportCapture cap("resid_flag");
  Correlogram acf;
  LjungBox lb;
  // The marker value shows whether the field is written. With print = -1 the table still appears
  // and Q is still computed, but the stored distribution value has to stay as it was.
  lb.distribution = 0.123;
  int M = 24;
  AcfOptions a = residual_acf(12, 73, 2);
  a.print = -1;
  a.OUT = 1;
  virex::autocorrelations(e, M, a, acf, lb);
  EXPECT_EQ(lb.distribution, 0.123);
  EXPECT_GT(lb.Q, 0.0);
  EXPECT_NE(cap.text().find(" AUTOCORRELATIONS\n"), std::string::npos);
}

TEST(ResidualDiagnostics, LagCountRules) {
  ReportCapture cap("resid_lags");
  Correlogram acf;
  LjungBox lb;
  // One option set, correlogram and Ljung-Box result serve all the cases below, so each step
  // inherits what the earlier ones left. PFULL and QFULL are cleared again before the
  // three-residual case, since their minimum of 16 lags would hide the rule under test.
  AcfOptions a = residual_acf(12, 30, 0);
  a.OUT = 1;

  // Residual mode, M >= n: n - n/4 with the message.
  int M = 40;
  // 40 lags are too many for 20 values, so M becomes 20 - 20 / 4 = 15, and the correlogram records
  // the same count. The division is an integer one, which is what makes the three-value case below
  // special.
  virex::autocorrelations(wiggle(20), M, a, acf, lb);
  EXPECT_EQ(M, 15);
  EXPECT_EQ(acf.M, 15);
  // Raised to PFULL + QFULL + 1.
  a.PFULL = 2;
  a.QFULL = 13;
  M = 5;
  virex::autocorrelations(wiggle(40), M, a, acf, lb);
  EXPECT_EQ(M, 16);
  // Three residuals: n - n/4 = 3 is still n, so n - 2 = 1 lag.
  a.PFULL = a.QFULL = 0;
  M = 5;
  virex::autocorrelations(wiggle(3), M, a, acf, lb);
  EXPECT_EQ(M, 1);
  // Two residuals leave no lag.
  M = 5;
  // With n = 2 the quarter is again 0, so the fallback n - 2 leaves M = 0. The call reports
  // failure and the correlogram must not keep the lag count of the previous case.
  EXPECT_EQ(virex::autocorrelations(wiggle(2), M, a, acf, lb),
            AcfStatus::NotEnoughDegreesOfFreedom);
  EXPECT_EQ(M, 0);
  EXPECT_EQ(acf.M, 0);

  // Series mode with negative IQM: at least (ln n)^2 lags; (ln 100)^2 = 21.2.
  a.mode = AcfMode::Series;
  a.IQM = -1;
  M = 10;
  virex::autocorrelations(wiggle(100), M, a, acf, lb);
  EXPECT_EQ(M, 21);

  const std::string text = cap.text();
  EXPECT_NE(text.find(" M HAS BEEN MODIFIED TO  15\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    NOT ENOUGH DEGREES OF FREEDOM\n"), std::string::npos);
}

TEST(ResidualDiagnostics, SeriesModeSkipsMissingValuesAndUsesBartlettErrors) {
  const double miss = virex::MISSING_CODE;
  const std::vector<double> x = {1.0, 2.0, miss, 3.0, -1.0};
  Correlogram acf;
  LjungBox lb;
  AcfOptions a;
  a.mode = AcfMode::Series;
  a.print = 0;
  a.OUT = 0;
  // Products are taken without subtracting the mean, which would be 1.25 here; that is why the
  // denominator is the plain sum of squares 1 + 4 + 9 + 1 = 15.
  int M = 2;
  EXPECT_EQ(virex::autocorrelations(x, M, a, acf, lb), AcfStatus::Ok);
  // Four values, sum of squares 15; lag 1: 1*2 + 3*(-1); lag 2: 3*2 (the pairs with the
  // missing value drop out).
  EXPECT_EQ(acf.n, 4);
  EXPECT_NEAR(acf.r[1], -1.0 / 15.0, 1e-15);
  EXPECT_NEAR(acf.r[2], 6.0 / 15.0, 1e-15);
  // The errors grow with the lag, unlike in residual mode. Lag 1 has 1 / sqrt(4); lag 2 adds twice
  // the squared first autocorrelation, 2 * (1 / 15)^2 = 2 / 225, and n counts the four present
  // values, not the five positions.
  EXPECT_NEAR(acf.se[1], 0.5, 1e-15);
  EXPECT_NEAR(acf.se[2], std::sqrt((1.0 + 2.0 / 225.0) / 4.0), 1e-15);
  EXPECT_EQ(lb.order, 0);  // no Ljung-Box statistic for a series
}

TEST(ResidualDiagnostics, RunsTest) {
  ReportCapture cap("resid_runs");
  // n+ = 3, n- = 4, two runs: expected 24/7 -> 3, plus 1 = 4; sd = sqrt(24*17/(49*6)).
  const std::vector<double> x = {0.5, 2.0, 0.0, -1.0, -0.2, -3.0, -0.1};
  // The value 0.0 equals the reference level and counts as plus, which gives three plus and four
  // minus. The sequence changes side once, so there are two runs.
  const virex::RunsTest rt = virex::runs_test(x, 0.0, 1);
  EXPECT_EQ(rt.n_plus, 3);
  EXPECT_EQ(rt.n_minus, 4);
  EXPECT_EQ(rt.runs, 2);
  EXPECT_EQ(rt.expected, 4);
  EXPECT_NEAR(rt.t, -2.0 / std::sqrt(408.0 / 294.0), 1e-12);
  EXPECT_EQ(cap.text(),
            "  NUM.DATA=   7\n   NUM.(+)=   3\n   NUM.(-)=   4\n  NUM.RUNS=   2\n"
            "   T-VALUE= -1.6977\n");

  // All values on one side: no deviation, t from the 1e-9 floor of the deviation.
  const virex::RunsTest one = virex::runs_test(std::vector<double>{1.0, 1.0, 1.0}, 1.0, 0);
  // Values equal to the level again fall on the plus side, so all three form one run. Observed and
  // expected are both 1, and the zero difference stays zero even when divided by the tiny floor.
  EXPECT_EQ(one.runs, 1);
  EXPECT_EQ(one.expected, 1);
  EXPECT_EQ(one.t, 0.0);
  const virex::RunsTest none = virex::runs_test(std::vector<double>{}, 0.0, 0);
  EXPECT_EQ(none.runs, 0);
  EXPECT_TRUE(std::isfinite(none.t));
}

TEST(ResidualDiagnostics, LargeResidualsStrictlyAboveThreshold) {
  ResidualCheckOptions o;
  o.sigma = 2.0;
  o.MQ = 12;
  o.start_year = 1990;
  o.lost = 13;
  o.OUT = 1;
  std::vector<double> e(30, 0.1);
  e[4] = 5.0;         // exactly 2.5 sigma: not listed
  // The value is just beyond the limit, -2.5000005 sigma, and prints as -2.5000. It shows that the
  // comparison uses the full value rather than the rounded one, and that negative residuals are
  // judged by size.
  e[10] = -5.000001;  // t = 11, T = 24: December 1991
  e[20] = 7.0;        // t = 21, T = 34: October 1992
  {
    ReportCapture cap("resid_large");
    virex::list_large_residuals(e, o);
    EXPECT_EQ(cap.text(),
              "\n\nSTUDENTIZED RESIDUAL OF -2.5000  AT T= 24    (12 1991)\n"
              "\n\nSTUDENTIZED RESIDUAL OF  3.5000  AT T= 34    (10 1992)\n");
  }
  {
    // A threshold above 2.5 is kept; the series starting in April moves the dates.
    o.threshold = 3.0;
    // Observation 34 lies 33 months after April 1990, which is January 1993. The residual at -2.5
    // sigma is no longer listed because the limit is now 3.
    o.start_period = 4;
    ReportCapture cap("resid_large3");
    virex::list_large_residuals(e, o);
    EXPECT_EQ(cap.text(), "\n\nSTUDENTIZED RESIDUAL OF  3.5000  AT T= 34    ( 1 1993)\n");
  }
  {
    // Not with OUT = 0, nor without a positive sigma.
    ReportCapture cap("resid_large0");
    // OUT is set back to 1 before sigma becomes 0, so each condition is tested alone. Both calls
    // share one capture, which must stay empty.
    o.OUT = 0;
    virex::list_large_residuals(e, o);
    o.OUT = 1;
    o.sigma = 0.0;
    virex::list_large_residuals(e, o);
    EXPECT_EQ(cap.text(), "");
  }
}

TEST(ResidualDiagnostics, ComputeOnlyPrintsAndWritesNothing) {
  ReportCapture cap("resid_quiet");
  ResidualCheckOptions o = reference_options();
  // A value of -1 suppresses the report even though OUT = 1 in these options. The moments and the
  // Durbin-Watson value are still returned.
  o.plot_residuals = -1;
  const ResidualStats st = virex::check_residuals(ref().at("residuals"), o);
  EXPECT_EQ(cap.text(), "");
  EXPECT_NEAR(st.skewness, ref1("skewness"), 1e-10);
  EXPECT_NEAR(st.DW, ref1("DW"), 1e-12);
  EXPECT_EQ(st.Q, 0.0);  // the correlogram is not computed
}

TEST(ResidualDiagnostics, DegenerateResidualsGiveFiniteStatistics) {
  ResidualCheckOptions o = reference_options();
  o.plot_residuals = 1;
  o.plot_correlograms = 1;
  {
    // Constant residuals: zero variance; the residual plot has an empty scale.
    ReportCapture cap("resid_const");
    // The options object is shared by the three blocks, so sigma and SSR changed here have to be
    // set again in the next one. Zero for both exercises every ratio checked below with a zero
    // numerator and denominator.
    o.sigma = 0.0;
    o.SSR = 0.0;
    const ResidualStats st = virex::check_residuals(std::vector<double>(48, 0.0), o);
    EXPECT_EQ(st.skewness, 0.0);
    EXPECT_EQ(st.kurtosis_t, 0.0);
    EXPECT_EQ(st.mean_t, 0.0);
    EXPECT_EQ(st.DW, 0.0);
    EXPECT_TRUE(std::isfinite(st.Q));
    EXPECT_TRUE(std::isfinite(st.runs_t));
    const std::string text = cap.text();
    EXPECT_NE(text.find("PLOT OF RESIDUALS \n \n                GRAPHIC INTERVAL IS      .0000\n"
                        "\n                 ERROR IN GRAPHIC INTERVAL. END OF PLOT\n"),
              std::string::npos)
        << text;
  }
  {
    // Not a number among the residuals ends the plot with its error line, without a crash.
    ReportCapture cap("resid_nan");
    std::vector<double> e = wiggle(48);
    e[7] = std::numeric_limits<double>::quiet_NaN();
    o.sigma = 1.0;
    o.SSR = 20.0;
    virex::check_residuals(e, o);
    EXPECT_NE(cap.text().find("ERROR IN MINIMUM OR MAXIMUM. END OF PLOT  ROUTINE"),
              std::string::npos);
  }
  {
    // No residuals at all, annual data (2 MQ = 2).
    ReportCapture cap("resid_none");
    // With MQ = 1 the minimum sample is only two residuals, so an empty vector is tested against
    // the smallest such limit used here.
    o.MQ = 1;
    const ResidualStats st = virex::check_residuals(std::vector<double>{}, o);
    EXPECT_EQ(st.n, 0);
    EXPECT_NE(cap.text().find("TOO FEW RESIDUALS TO"), std::string::npos);
    ResidualStats fin;
    virex::file_final_residuals(std::vector<double>{}, o, fin);
    EXPECT_EQ(fin.Q, 0.0);
  }
}

TEST(ResidualDiagnostics, ShortSampleReducesLagsToHalf) {
  // n = 30 < M = 36: M and IQM become 15, and the Ljung-Box order min(M, 24) = 15.
  ReportCapture cap("resid_half");
  // Thirty residuals still pass the minimum of 2 * 12 = 24, so the full analysis runs. The halving
  // happens before the correlogram is computed; the rule in autocorrelations() alone would give 30
  // - 30 / 4 = 23 lags.
  ResidualCheckOptions o = reference_options();
  o.M = 36;
  const ResidualStats st = virex::check_residuals(wiggle(30), o);
  EXPECT_EQ(st.M, 15);
  EXPECT_EQ(st.IQM, 15);
  EXPECT_EQ(st.Q_order, 15);
}

// Graph files are written below a temporary working directory.
class ResidualGraphFiles : public ::testing::Test {
 protected:
  // The graph paths in these tests are relative, so changing the working directory redirects them.
  // The directory carries the test name and is emptied first, otherwise a leftover file could
  // satisfy or break the existence checks. The old directory must be saved before the change.
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           (std::string("virex_resid_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  // The working directory is restored before the temporary one is deleted, so the process is not
  // left standing in a directory that no longer exists.
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // A file that cannot be opened yields an empty vector, not an error. Callers therefore assert
  // the size before indexing, or use at(), which throws.
  static std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
  }
  static std::string title80() {
    std::string t = "REFERENCE RESIDUALS";
    t.resize(80, ' ');
    return t;
  }
  fs::path old_;
  fs::path dir_;
  virex::OutputFileTable table_;
};

TEST_F(ResidualGraphFiles, CheckResidualsWritesFiles6And7And19) {
  ReportCapture cap("resid_graph");
  ResidualCheckOptions o = reference_options();
  o.PG = 0;
  o.files = &table_;
  o.regression_columns = 2;  // regression not concentrated: the full residuals
  virex::check_residuals(ref().at("residuals"), o);

  const auto resid = lines("graph/series/residv.t");
  // The file has six head lines followed by one value per line, so residual t is found at index 5
  // + t and the last of 60 at index 65.
  ASSERT_EQ(resid.size(), 6u + 60u);
  EXPECT_EQ(resid[0], "  60");
  EXPECT_EQ(resid[1], "   0");
  EXPECT_EQ(resid[2], "    .277434775E+01");  // 1.96 sigma
  EXPECT_EQ(resid[3], title80());
  EXPECT_EQ(resid[4], "FULL RESIDUALS");
  EXPECT_EQ(resid[5], " 12");
  EXPECT_EQ(resid[6], "    .147558300E+01");
  EXPECT_EQ(resid[65], "    .287353700E+01");

  const auto acf = lines("graph/acf/auto.t2");
  ASSERT_EQ(acf.size(), 6u + 24u);
  EXPECT_EQ(acf[0], "  24");
  EXPECT_EQ(acf[1], " 60");
  EXPECT_EQ(acf[2], "  1");
  EXPECT_EQ(acf[3], title80());
  EXPECT_EQ(acf[4], "ACF OF RESIDUALS");
  EXPECT_EQ(acf[5], " 12");
  for (int k = 1; k <= 24; ++k) {
    EXPECT_EQ(acf[5 + k].size(), 18u);
    // The file carries nine decimals in the mantissa, so for values below 1 rounding costs at most
    // 5e-10. The tolerance sits just above that.
    EXPECT_NEAR(std::stod(acf[5 + k]), ref().at("acf")[k - 1], 6e-10);
  }

  const auto acf2 = lines("graph/acf/autos.t2");
  ASSERT_EQ(acf2.size(), 6u + 24u);
  EXPECT_EQ(acf2[4], "ACF OF SQUARED RESIDUALS");
  for (int k = 1; k <= 24; ++k) {
    EXPECT_NEAR(std::stod(acf2[5 + k]), ref().at("squared_acf")[k - 1], 6e-10);
  }
}

TEST_F(ResidualGraphFiles, ConcentratedRegressionCaptionAndNoFilesWithPG1) {
  ReportCapture cap("resid_graph_pg");
  ResidualCheckOptions o = reference_options();
  o.files = &table_;
  virex::check_residuals(ref().at("residuals"), o);
  // These checks must precede the run with PG = 0 below, which creates the directory.
  EXPECT_FALSE(fs::exists("graph"));
  ResidualStats st;
  virex::file_final_residuals(ref().at("residuals"), o, st);
  EXPECT_FALSE(fs::exists("graph"));

  o.PG = 0;
  // NCONC now equals the number of regression columns, and the caption loses the word FULL. The
  // previous test has two columns with NCONC unset and gets the other caption.
  o.NCONC = 1;
  o.regression_columns = 1;
  virex::check_residuals(ref().at("residuals"), o);
  EXPECT_EQ(lines("graph/series/residv.t").at(4), "RESIDUALS");
}

TEST_F(ResidualGraphFiles, FileFinalResidualsWritesFiles18And19) {
  ReportCapture cap("resid_final");
  ResidualCheckOptions o = reference_options();
  o.PG = 0;
  o.files = &table_;
  ResidualStats st;
  virex::file_final_residuals(ref().at("residuals"), o, st);
  EXPECT_NEAR(st.Q, ref1("Q"), 1e-9);
  EXPECT_EQ(st.Q_order, 24);
  EXPECT_NEAR(st.Q_distribution, ref1("Q_distribution"), 1e-6);
  EXPECT_NEAR(st.Q_squared, ref1("Q_squared"), 1e-9);

  const auto fin = lines("graph/series/fresid.t");
  ASSERT_EQ(fin.size(), 6u + 60u);
  EXPECT_EQ(fin[0], "  60");
  EXPECT_EQ(fin[1], "   0");
  // This third head line is not the 1.96 sigma band of residv.t. It is sqrt(1.936807 - .309403^2)
  // = 1.356863, from the mean square and the mean of the reference residuals.
  EXPECT_EQ(fin[2], "   1.3568629");  // standard deviation about the mean
  EXPECT_EQ(fin[3], title80());
  EXPECT_EQ(fin[4], "FULL RESIDUALS ");
  EXPECT_EQ(fin[5], " 12");
  for (int t = 1; t <= 60; ++t) {
    EXPECT_NEAR(std::stod(fin[5 + t]), ref().at("residuals")[t - 1], 1e-12);
  }
  EXPECT_EQ(lines("graph/acf/autos.t2").at(4), "ACF OF SQUARED RESIDUALS");

  // The report has both correlograms, the squared one under its heading.
  const std::string text = cap.text();
  // The heading splits the report: searching backwards from it must find the ACF of the residuals,
  // and searching forwards the ACF of their squares. A single forward search could not tell the
  // two apart.
  const std::size_t sq = text.find(" SQUARED RESIDUALS:\n");
  ASSERT_NE(sq, std::string::npos);
  EXPECT_NE(text.rfind(" AUTOCORRELATIONS\n", sq), std::string::npos);
  EXPECT_NE(text.find(" AUTOCORRELATIONS\n", sq), std::string::npos);
}

TEST_F(ResidualGraphFiles, FileFinalResidualsWithDecompositionFileSkipsFile19) {
  ReportCapture cap("resid_final_duvak");
  ResidualCheckOptions o = reference_options();
  o.PG = 0;
  // Only the file with the squared-residual ACF is dropped by this setting; the final residuals
  // are still written, so the two checks belong together.
  o.DUVAK = 1;
  o.files = &table_;
  ResidualStats st;
  virex::file_final_residuals(ref().at("residuals"), o, st);
  EXPECT_TRUE(fs::exists("graph/series/fresid.t"));
  EXPECT_FALSE(fs::exists("graph/acf/autos.t2"));
}

}  // namespace
