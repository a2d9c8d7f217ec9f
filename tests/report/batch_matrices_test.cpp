// Number cells, the changed-parameter echo, the last date of a series, the six row writers and
// the model lines, on crafted rows whose texts were laid out by hand from the cell rules (libf2c
// writes no zero before the decimal point of a magnitude below one).
#include "report/batch_matrices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/unit_capture.h"

namespace {

using namespace virex;
using virex::testing::UnitCapture;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(AppendNumber, CellTexts) {
  struct Case {
    std::string line;
    double value;
    int digits, skip_flag, skip, zero_as_number;
    std::string expected;
  };
  const Case cases[] = {
      {"", 5.25, 6, 1, 2, 1, "   5.25000"},   // F8.5 after 2X
      {"", -0.5, 6, 1, 2, 1, "   -.50000"},   // below one in magnitude, negative: d = a - 1
      {"", 0.0, 6, 1, 2, 0, "         -"},    // the dash where the last digit would stand
      {"", 1e-19, 6, 1, 2, 0, "         -"},  // below 1e-18 counts as zero
      {"", 0.0, 3, 1, 2, 1, "   .000"},       // zero written as a number: F5.3
      {"", 12.3456, 3, 1, 2, 1, "   12.3"},   // F5.1 after 2X
      {"", 0.25, 2, 0, 0, 1, " .25"},         // no skip: F4.2
      {"", -12.5, 4, 1, 1, 1, " -12.50"},     // F6.2 after 1X
      {"", 99.99, 2, 0, 0, 0, "100."},        // F4.0
      {"", 1234567.0, 3, 1, 1, 1, " *****"},  // too wide for F5.0
      {"", 5.0, 6, 0, 2, 1, " 5.00000"},      // the skip counts only with its flag
      {"ab   ", 1.5, 2, 0, 0, 1, "ab 1.5"},   // directly after the last non-blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string line = c.line;
    append_number(c.value, line, c.digits, c.skip_flag, c.skip, c.zero_as_number);
    EXPECT_EQ(line, c.expected);
  }
}

TEST(EndDate, LastPeriodAndYear) {
  struct Case {
    int nz, start_period, start_year, mq, period, year;
  };
  const Case cases[] = {{12, 1, 1990, 12, 12, 1990}, {13, 1, 1990, 12, 1, 1991},
                        {120, 7, 1990, 12, 6, 2000}, {1, 4, 1990, 4, 4, 1990},
                        {5, 4, 1990, 4, 4, 1991},    {30, 1, 1950, 1, 1, 1979}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nz);
    EXPECT_EQ(end_period(c.nz, c.start_period, c.start_year, c.mq), c.period);
    EXPECT_EQ(end_year(c.nz, c.start_period, c.start_year, c.mq), c.year);
  }
}

RunParameters defaults_for(int nz) {
  RunParameters p;
  set_parameter_defaults(p, nz);
  return p;
}

TEST(ChangedParameters, DefaultsWriteNoLine) {
  UnitCapture out(91, "echo_defaults");
  RunParameters p = defaults_for(120);
  p.ITER = 1;  // ITER keeps its value in the defaults: never a change
  echo_changed_parameters(p, 91, 120, 4);
  EXPECT_TRUE(out.lines().empty());
}

TEST(ChangedParameters, CellsInKeyOrderAfterTheSeriesNumber) {
  UnitCapture out(91, "echo_order");
  RunParameters p = defaults_for(120);
  p.ITER = 3;
  p.MINABS = 2.0;  // set in reverse order: the echo has its own order
  p.VA = 3.5;
  p.TH[0] = 0.5;
  p.JPR[1] = 1;
  p.CRMEAN = 1;
  p.D = 2;
  p.LAM = 0;
  p.MQ = 4;  // MQ is not echoed
  echo_changed_parameters(p, 91, 120, 7);
  const auto lines = out.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "    7   lam= 0   d= 2   crmean=   1.000   jpr(2)= 1   th(1)=    .500   va=   3.500"
            "   Minabs=   2.000");
  // VA is compared with the default for the length of the series.
  p.VA = default_critical_value(300);
  const auto cells = changed_parameter_cells(p, 300);
  EXPECT_EQ(cells.back(), "   Minabs=   2.000");
  EXPECT_EQ(cells[cells.size() - 2], "   th(1)=    .500");
}

TEST(ChangedParameters, SharedNamelistRunsHaveNoNumberAndLinesHold150Cells) {
  RunParameters p = defaults_for(120);
  p.ITER = 2;
  p.TH.fill(0.5);
  p.BTH.fill(0.5);
  for (int i = 0; i < 22; ++i) p.PHI[i] = 0.5;
  {
    UnitCapture out(91, "echo_150");
    echo_changed_parameters(p, 91, 120, 9);
    const auto lines = out.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("   th(1)=", 0), 0u);
  }
  p.PHI[22] = 0.5;
  p.ITER = 1;
  UnitCapture out(91, "echo_151");
  echo_changed_parameters(p, 91, 120, 9);
  const auto lines = out.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("    9   th(1)=", 0), 0u);
  // The 151st cell starts a cleared line; an index above 9 overflows its I1 field.
  EXPECT_EQ(lines[1], "   phi(*)=    .500");
}

const std::string kDashSlot = "         - (   -)";

BatchRow model_row() {
  BatchRow r;
  r.n = 3;
  r.NZ = 120;
  r.LAM = 0;
  r.IMEAN = 1;
  r.D = 1;
  r.Q = 1;
  r.BD = 1;
  r.BQ = 1;
  r.se_res = 0.0123456;
  r.BIC = -8.123;
  r.Q_value = 25.5;
  r.N_test = 1.25;
  r.SK_t = -0.5;
  r.KUR_t = 0.0;
  r.QS = -99.99;
  r.Q2 = 12.0;
  r.RUNS_t = 1.0;
  return r;
}

TEST(BatchRows, FitRowWithUncomputedSeasonalQ) {
  const BatchRow r = model_row();
  const std::string cells = "  .0123456 -8.12300  25.50   1.25   -.50   .000   .000  12.00   1.00";
  EXPECT_EQ(fit_row(r, true), "   3 120   0   1   0  1  1  0  1  1" + cells);
  EXPECT_EQ(fit_row(r, false), "   120   0   1   0  1  1  0  1  1" + cells);
}

TEST(BatchRows, ArmaSlots) {
  BatchRow r = model_row();
  // P = 1, Q = 0, BP = 0, BQ = 1: slots 1 and 8.
  r.n = 7;
  r.phi = {{0.5, 3.0}};
  r.th.clear();
  r.bth = {{-0.6, -8.0}};
  EXPECT_EQ(arma_row(r, true),
            "    7   .500000 ( 3.0)" + repeat(kDashSlot, 6) + "   -.60000 (-8.0)");
}

// From 10 on the t value has an F4.0 field: two digits with a sign. A larger magnitude is capped
// at 99 with its sign, so that it neither rounds to 100 nor overflows into asterisks.
TEST(BatchRows, CappedTValuesKeepTheirSignAndFitTheirField) {
  const struct {
    double t;
    const char* cell;
  } cases[] = {{-2479.0, "(-99.)"}, {-150.0, "(-99.)"}, {-99.7, "(-99.)"}, {-99.2, "(-99.)"},
               {-42.0, "(-42.)"},   {42.0, "( 42.)"},   {99.7, "( 99.)"},  {99.99, "( 99.)"},
               {150.0, "( 99.)"},   {1e6, "( 99.)"}};
  BatchRow r = model_row();
  r.phi.clear();
  r.bth.clear();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    r.th = {{-0.4, c.t}};
    EXPECT_EQ(arma_row(r, false),
              repeat(kDashSlot, 4) + "   -.40000 " + c.cell + repeat(kDashSlot, 3));
  }
}

TEST(BatchRows, CalendarSlots) {
  BatchRow r = model_row();
  // ITRAD = 2: the leap-year coefficient stands under LY and TD2 is a dash.
  r.ITRAD = 2;
  r.trading = {{0.01, 2.5}, {0.03, 1.2}};
  EXPECT_EQ(calendar_row(r, false),
            "   .010000 ( 2.5)" + repeat(kDashSlot, 5) + "   .030000 ( 1.2)" + kDashSlot);
  // Six trading days and the last of several Easter columns.
  r.ITRAD = 6;
  r.trading = {{0.1, 1}, {0.2, 2}, {0.3, 3}, {0.4, 4}, {0.5, 5}, {0.6, 6}};
  r.easter = {{1.0, 1.0}, {0.2, 3.1}};
  const std::string row = calendar_row(r, true);
  EXPECT_EQ(row.substr(0, 5 + 17), "    3   .100000 ( 1.0)");
  EXPECT_EQ(row.substr(5 + 5 * 17, 17), "   .600000 ( 6.0)");
  EXPECT_EQ(row.substr(5 + 6 * 17, 17), kDashSlot);
  EXPECT_EQ(row.substr(5 + 7 * 17), "   .200000 ( 3.1)");
}

TEST(BatchRows, DeterministicOutlierAndRegressionRows) {
  BatchRow r = model_row();
  r.ITRAD = 1;
  r.IEAST = 1;
  r.outliers = {{OutlierType::AO, 27, 3, 1995, 4.5},
                {OutlierType::LS, 83, 11, 2001, -3.25},
                {OutlierType::AO, 72, 12, 2000, 10.0}};
  r.user = {{1.5, 2.25}};
  r.missing = 2;
  EXPECT_EQ(deterministic_row(r, true),
            "    3       1       1       3       2       0       1       1       2");
  EXPECT_EQ(deterministic_row(r, false),
            "     1       1       3       2       0       1       1       2");
  EXPECT_EQ(outlier_row(r, true), "    3 AO01(0395,  4.50); LS01(1101, -3.25); AO02(1200, 10.00);");
  EXPECT_EQ(outlier_row(r, false), " AO01(0395,  4.50) LS01(1101, -3.25) AO02(1200, 10.00)");
  EXPECT_EQ(regression_row(r, true), "    3 Reg01(   1.5000,  2.25);");
  EXPECT_EQ(regression_row(r, false), " Reg01(   1.5000,  2.25)");
  // Neither outliers nor user regressors: the dash lines, with the blank of the last '- '.
  r.outliers.clear();
  r.user.clear();
  const std::string dashes = repeat("- ", 50);
  EXPECT_EQ(outlier_row(r, true), "    3  " + dashes);
  EXPECT_EQ(outlier_row(r, false), "         " + dashes);
  EXPECT_EQ(regression_row(r, true), "    3  " + dashes);
}

// A series number keeps its field while it fits (I4 in VFIT.M, I5 elsewhere) and widens to its
// digits beyond it; the rest of the row stays as it is.
TEST(BatchRows, SeriesNumbersBeyondTheirFieldsAreWrittenWhole) {
  const struct {
    int n;
    const char* in_i4;
    const char* in_i5;
  } cases[] = {{9999, "9999", " 9999"},
               {10000, "10000", "10000"},
               {99999, "99999", "99999"},
               {100000, "100000", "100000"},
               {2000000, "2000000", "2000000"}};
  const BatchRow three = model_row();
  const std::string dashes = "  " + repeat("- ", 50);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    BatchRow r = model_row();
    r.n = c.n;
    const std::string i5 = c.in_i5;
    EXPECT_EQ(fit_row(r, true), c.in_i4 + fit_row(three, true).substr(4));
    EXPECT_EQ(arma_row(r, true), i5 + arma_row(three, true).substr(5));
    EXPECT_EQ(calendar_row(r, true), i5 + calendar_row(three, true).substr(5));
    EXPECT_EQ(deterministic_row(r, true), i5 + deterministic_row(three, true).substr(5));
    EXPECT_EQ(outlier_row(r, true), i5 + dashes);
    EXPECT_EQ(regression_row(r, true), i5 + dashes);
    UnitCapture out(92, "model_lines_number");
    write_model_lines(r, "ABC     ", 92);
    const auto lines = out.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(0, i5.size() + 7), i5 + " PLBOX=");
  }
  // The series number of the parameter echo of a batch with a namelist per series.
  RunParameters p = defaults_for(120);
  p.ITER = 3;
  p.D = 2;
  UnitCapture out(91, "echo_number");
  echo_changed_parameters(p, 91, 120, 123456);
  EXPECT_EQ(out.lines(), std::vector<std::string>{"123456   d= 2"});
}

TEST(BatchRows, ModelLines) {
  BatchRow r = model_row();
  r.P = 1;
  r.IREG = 2;
  r.IMEAN = 0;
  r.ITRAD = 6;
  r.IEAST = 1;
  r.Q_distribution = 0.25;
  r.N_distribution = 0.9;
  r.mean_t = -1.5;
  r.DW = 2.01;
  r.sigma = 0.0123456;
  r.MQ = 12;
  r.VA = 3.5;
  r.IPASS = 1;
  r.IMARQ = 0;
  r.BETA = 0.25;
  for (int k = 1; k <= 12; ++k)
    r.outliers.push_back({k <= 10 ? OutlierType::AO : OutlierType::TC, 10 * k, 1, 2000, 5.0});
  UnitCapture out(92, "model_lines");
  write_model_lines(r, "ABC     ", 92);
  const auto lines = out.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "ABC (1,1,1)(0,1,1) REG=  2 MEAN= 0 LAM= 0 TRAD= 6 EAST= 1 OUT=12");
  EXPECT_EQ(lines[1], "    3 PLBOX=  .750 PNT=  .100 TVM= -1.50 DW=  2.01 RSD=      .0123456");
  EXPECT_EQ(lines[2], "      NZ=120 MQ= 12 VA=   3.50 IPASS=  1 IMARQ=  0 BETA=   .250");
  EXPECT_EQ(lines[3],
            "      AO  10 AO  20 AO  30 AO  40 AO  50 AO  60 AO  70 AO  80 AO  90 AO 100");
  // Ten pairs a line: the format reverts to its repeated group.
  EXPECT_EQ(lines[4], " TC 110 TC 120");
}

}  // namespace
