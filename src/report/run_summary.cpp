// The run summary tables and histograms.
#include "report/run_summary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "io/fio.h"
#include "modelling/main_driver.h"
#include "report/batch_matrices.h"
#include "report/quality_list.h"
#include "run/pass_stages.h"

namespace virex {

namespace {

// Gathers the model orders, outliers and residual tests of a run's series into counts, sums,
// extremes and bins, then prints five tables on stream 66 and nine histogram files on stream 8.
// accumulate_run_summary skips marked series, turns the batch row of the others into a
// SeriesSummary and passes it to RunSummary::add, which updates the tables and the bins without
// keeping the record. Choices that depend on the whole run, such as the Q scale and the length
// layout, wait until writing. The overloads that take a span of records replay them through the
// same add, so both routes share one calculation.
constexpr int kSummaryUnit = 66;
constexpr int kHistogramUnit = 8;
constexpr double kNormalLimit = 9.21;  // chi-squared(2) at 1 %
constexpr double kTLimit = 2.58;       // two-sided normal at 1 %

// Degrees of freedom 1 to 30 are single-precision values with one decimal.
constexpr std::array<float, 30> kChi2Short{6.63f, 9.21f, 11.3f, 13.3f, 15.1f, 16.8f, 18.5f, 20.1f,
                                           21.7f, 23.2f, 24.7f, 26.2f, 27.7f, 29.1f, 30.6f, 32.0f,
                                           33.4f, 34.8f, 36.2f, 37.6f, 38.9f, 40.3f, 41.6f, 43.0f,
                                           44.3f, 45.6f, 47.0f, 48.3f, 49.6f, 50.9f};
constexpr std::array<double, 20> kChi2Long{
    53.9786, 55.3063, 56.6288, 57.9464, 59.2593, 60.5677, 61.8717, 63.1717, 64.4676, 65.7597,
    67.0482, 68.3331, 69.6146, 70.8928, 72.1679, 73.4398, 74.7088, 75.9749, 77.2383, 78.4989};

// The marker is compared with a tolerance because -99.99 has no exact binary form and may have
// been rounded on its way here.
bool qs_not_computed(double qs) { return std::fabs(qs + 99.99) < 1e-6; }

}  // namespace

double CHI2_1PCT(int df) {
  if (df <= 0) return 0.0;
  // Widening keeps the single-precision rounding: 11.3f becomes about 11.3000002, so a statistic
  // of exactly 11.3 with 3 degrees of freedom still passes. Storing these as doubles could change
  // verdicts at the limit.
  if (df <= 30) return static_cast<double>(kChi2Short[df - 1]);
  // The second table starts at 31 degrees of freedom, so 31 reads index 0 and 50 reads index 19.
  // The three branches must stay contiguous, or an index leaves its array.
  if (df <= 50) return kChi2Long[df - 31];
  // Wilson-Hilferty: chi2_p(k) = k (1 - 2/(9k) + z_p sqrt(2/(9k)))^3, z at 99 %.
  const double k = df;
  // For df = 100, c is about 0.00222 and its root 0.0471, the bracket comes to 1.1074, and its
  // cube times 100 gives about 135.8.
  const double c = 2.0 / (9.0 * k);
  const double z = 2.3263478740408408;
  return k * std::pow(1.0 - c + z * std::sqrt(c), 3);
}

// With IQM 24 and two ARMA parameters this gives 22, for which CHI2_1PCT returns 40.3. The result
// may be zero or negative; CHI2_1PCT accepts that and returns 0.
int q_test_degrees(int IQM, int arma_parameters) { return IQM - arma_parameters; }

// Every limit is inclusive. A NaN statistic fails its test, since each comparison with NaN is
// false.
SeriesTests test_series(const SeriesSummary& s) {
  SeriesTests t;
  t.Q = s.Q_value <= CHI2_1PCT(q_test_degrees(s.IQM, s.arma_parameters()));
  t.N = std::fabs(s.N_test) <= kNormalLimit;
  t.SK = std::fabs(s.SK_t) <= kTLimit;
  t.KUR = std::fabs(s.KUR_t) <= kTLimit;
  // A QS that was not computed counts as a pass, so it raises the pass share of the QS row.
  t.QS = s.QS <= kNormalLimit || qs_not_computed(s.QS);
  // Q2 is judged on the full IQM, without taking off the ARMA parameters as Q does: with IQM 24
  // the limit is 43.0 whatever the model.
  t.Q2 = std::fabs(s.Q2) <= CHI2_1PCT(s.IQM);
  t.RUNS = std::fabs(s.RUNS_t) <= kTLimit;
  return t;
}

// ---- tables ----------------------------------------------------------------------------------

namespace {

// Mean, SD, maximum and minimum of a statistic over the records, and its pass count.
struct Moments {
  double sum = 0.0, sumsq = 0.0;
  // The infinities make the first value added become both maximum and minimum, even when it is
  // negative.
  double max = -std::numeric_limits<double>::infinity();
  double min = std::numeric_limits<double>::infinity();
  int passes = 0;
  void add(double v, bool pass) {
    sum += v;
    sumsq += v * v;
    max = std::max(max, v);
    min = std::min(min, v);
    passes += pass ? 1 : 0;
  }
  // The caller supplies the divisor because this struct keeps no count of its own. S must be the
  // number of values added and must not be 0.
  double mean(int S) const { return sum / S; }
  // This is the population form, dividing by S and not S - 1. For equal values rounding can leave
  // the difference slightly below zero, and the clamp keeps the square root from giving NaN.
  double sd(int S) const { return std::sqrt(std::max(sumsq / S - mean(S) * mean(S), 0.0)); }
};

struct Tables {
  // S stays 0 while series are added; write_tables sets it on its own copy before anything divides
  // by it.
  int S = 0;
  int levels = 0, regular_diff = 0, seasonal_diff = 0, stationary = 0, purely_regular = 0;
  int cut_short = 0, airline = 0;
  std::array<std::array<int, 3>, 2> diff{};   // [BD][D]
  std::array<std::array<int, 4>, 4> order{};  // [P, Q, BP, BQ][0..3]
  std::array<int, 4> order_positive{};
  std::array<long, 5> order_sum{};  // P, Q, BP, BQ, all
  // Series with, sum, maximum and minimum of MO, AO, TC, LS and all outliers.
  std::array<int, 5> with{}, max{}, min{};
  std::array<long, 5> sum{};
  int with_td = 0, with_ee = 0, with_calendar = 0;
  Moments nz, arma, out, q, n, sk, kur, q2, runs;
  int qs_passes = 0;
  long iqm_sum = 0;
};

// The counts, sums and extremes of the tables gain one series.
void add_to_tables(const SeriesSummary& s, Tables& t) {
  {
    const SeriesTests pass = test_series(s);
    t.levels += s.LAM == 1;
    // A series with D = 2 counts once here, because the table shows how many series are
    // differenced and not how many differences were taken.
    t.regular_diff += s.D == 1 || s.D == 2;
    t.seasonal_diff += s.BD >= 1;
    t.stationary += s.D == 0 && s.BD == 0;
    t.purely_regular += s.BP == 0 && s.BD == 0 && s.BQ == 0;
    t.cut_short += s.identification_cut_short;
    // The MA orders may be 0 or 1, so (0,1,0)(0,1,0) counts as well as (0,1,1)(0,1,1).
    t.airline += s.P == 0 && s.BP == 0 && s.D == 1 && s.BD == 1 && s.Q <= 1 && s.BQ <= 1;
    // The range check guards the array index. A series with D outside 0 to 2 is left out of the
    // differences table, totals included, though it still counts in the other tables. Any BD of 1
    // or more goes to the second row.
    if (s.D >= 0 && s.D <= 2) ++t.diff[s.BD >= 1 ? 1 : 0][s.D];
    const std::array<int, 4> orders{s.P, s.Q, s.BP, s.BQ};
    for (int i = 0; i < 4; ++i) {
      // An order above 3 has no row of its own but still enters order_positive and order_sum. A
      // column of the ARMA table can therefore add up to less than 100 %, while its "Total > 0"
      // line stays complete.
      if (orders[i] >= 0 && orders[i] <= 3) ++t.order[i][orders[i]];
      t.order_positive[i] += orders[i] > 0;
      t.order_sum[i] += orders[i];
    }
    t.order_sum[4] += s.arma_parameters();
    // The fifth entry is AO + TC + LS and leaves out MO: a series with MO 3, AO 1 and LS 1 gives a
    // total of 2. This order must match the columns that write_missing_and_regression prints.
    const std::array<int, 5> counts{s.MO, s.AO, s.TC, s.LS, s.outliers()};
    for (int i = 0; i < 5; ++i) {
      t.with[i] += counts[i] > 0;
      t.sum[i] += counts[i];
      t.max[i] = std::max(t.max[i], counts[i]);
      t.min[i] = std::min(t.min[i], counts[i]);
    }
    t.with_td += s.ITRAD >= 1;
    t.with_ee += s.IEAST >= 1;
    // A series with both effects counts once, so this total can be less than the sum of the TD and
    // EE counts.
    t.with_calendar += s.ITRAD >= 1 || s.IEAST >= 1;
    // Length, parameter count and outlier count have no test; they pass false and their pass
    // counts are not printed.
    t.nz.add(s.NZ, false);
    t.arma.add(s.arma_parameters(), false);
    t.out.add(s.outliers(), false);
    t.q.add(s.Q_value, pass.Q);
    t.n.add(s.N_test, pass.N);
    t.sk.add(s.SK_t, pass.SK);
    t.kur.add(s.KUR_t, pass.KUR);
    t.q2.add(s.Q2, pass.Q2);
    t.runs.add(s.RUNS_t, pass.RUNS);
    t.qs_passes += pass.QS;
    t.iqm_sum += s.IQM;
  }
}

Tables empty_tables() {
  Tables t;
  // Zero-initialised extremes would hold the minimum at 0 even if each series had outliers, so the
  // minimum starts at the largest int and the maximum at the smallest. write_tables replaces these
  // start values when nothing was added.
  t.min.fill(std::numeric_limits<int>::max());
  t.max.fill(std::numeric_limits<int>::min());
  return t;
}

// S must be positive. The share is of all processed series, not of those a particular row could
// apply to.
double percent(long count, int S) { return 100.0 * static_cast<double>(count) / S; }

// Degrees of freedom of the Q row: the average IQM (integer division) less the truncated
// average number of ARMA parameters.
int table_q_degrees(const Tables& t) {
  // Both averages are cut to whole numbers before subtracting. IQM values 24, 24, 23 with 3, 2, 3
  // parameters give 71 / 3 = 23 and 8 / 3 = 2, hence 21. write_histograms repeats this rule for
  // the Q scale, so a change here belongs there too.
  return static_cast<int>(t.iqm_sum / t.S) - static_cast<int>(t.arma.sum / t.S);
}

void write_general_features(int u, const Tables& t) {
  const int S = t.S;
  const char* rule = "(2x,42('-'))";
  fio::write(u, "(/,4x,'TABLE 1 : GENERAL FEATURES')");
  fio::write(u, "(4x,'--------------------------')");
  fio::write(u, "(/,22x,'# of series',7x,'%')");
  fio::write(u, rule);
  const auto row = [&](const char* fmt, int count) {
    fio::write(u, fmt, count, percent(count, S));
    fio::write(u, rule);
  };
  row("(2x,'Levels',18x,i4,7x,f6.2)", t.levels);
  row("(2x,'Logs',20x,i4,7x,f6.2)", S - t.levels);
  row("(2x,'Regular Diff.',11x,i4,7x,f6.2)", t.regular_diff);
  row("(2x,'Seasonal Diff.',10x,i4,7x,f6.2)", t.seasonal_diff);
  row("(2x,'Stationary',14x,i4,7x,f6.2)", t.stationary);
  // Logs and Non Stationary are complements of their counterparts, so each pair adds up to S and
  // needs no counter of its own.
  row("(2x,'Non Stationary',10x,i4,7x,f6.2)", S - t.stationary);
  row("(2x,'Purely Regular',10x,i4,7x,f6.2)", t.purely_regular);
  row("(2x,'Nz Too Small',12x,i4,7x,f6.2,/,2x,'for complete AMI')", t.cut_short);
  row("(2x,'Airline Model (Default)',x,i4,7x,f6.2)", t.airline);
}

void write_differences(int u, const Tables& t) {
  const char* rule = "(2x,49('-'))";
  fio::write(u, "(/,4x,'TABLE 2 : DIFFERENCES')");
  fio::write(u, "(4x,'---------------------')");
  fio::write(u, "(/,2x,'# of series')");
  fio::write(u, "(2x,'with',11x,'D = 0',5x,'D = 1',5x,'D = 2',3x,'Total')");
  fio::write(u, rule);
  const char* fmts[] = {"(2x,'BD = 0',8x,i4,6x,i4,6x,i4,6x,i4)",
                        "(2x,'BD = 1',8x,i4,6x,i4,6x,i4,6x,i4)"};
  for (int bd = 0; bd < 2; ++bd) {
    const auto& r = t.diff[bd];
    fio::write(u, fmts[bd], r[0], r[1], r[2], r[0] + r[1] + r[2]);
    fio::write(u, rule);
  }
  std::array<int, 3> total{};
  for (int d = 0; d < 3; ++d) total[d] = t.diff[0][d] + t.diff[1][d];
  fio::write(u, "(2x,'Total',9x,i4,6x,i4,6x,i4,6x,i4)", total[0], total[1], total[2],
             total[0] + total[1] + total[2]);
  fio::write(u, rule);
}

void write_arma_orders(int u, const Tables& t) {
  const int S = t.S;
  const char* rule = "(2x,40('-'))";
  fio::write(u, "(/,4x,'TABLE 3 : ARMA PARAMETERS')");
  fio::write(u, "(4x,'-------------------------')");
  fio::write(u, "(/,2x,'% of series')");
  fio::write(u, "(2x,'with',10x,'P',7x,'Q',6x,'BP',6x,'BQ')");
  fio::write(u, rule);
  const char* fmts[] = {
      "(2x,'0',9x,f5.1,3x,f5.1,3x,f5.1,3x,f5.1)", "(2x,'1',9x,f5.1,3x,f5.1,3x,f5.1,3x,f5.1)",
      "(2x,'2',9x,f5.1,3x,f5.1,3x,f5.1,3x,f5.1)", "(2x,'3',9x,f5.1,3x,f5.1,3x,f5.1,3x,f5.1)"};
  for (int k = 0; k < 4; ++k) {
    fio::write(u, fmts[k], percent(t.order[0][k], S), percent(t.order[1][k], S),
               percent(t.order[2][k], S), percent(t.order[3][k], S));
    fio::write(u, rule);
  }
  fio::write(u, "(2x,'Total > 0',x,f5.1,3x,f5.1,3x,f5.1,3x,f5.1)", percent(t.order_positive[0], S),
             percent(t.order_positive[1], S), percent(t.order_positive[2], S),
             percent(t.order_positive[3], S));
  fio::write(u, "(2x,49('-'))");
  const auto avg = [S](long sum) { return static_cast<double>(sum) / S; };
  fio::write(u,
             "(45x,'Total',/,2x,'Average',2x,f6.1,2x,f6.1,2x,f6.1,2x,f6.1,2x,f6.1/,2x,"
             "'of param.',/,2x,'per series')",
             avg(t.order_sum[0]), avg(t.order_sum[1]), avg(t.order_sum[2]), avg(t.order_sum[3]),
             avg(t.order_sum[4]));
  fio::write(u, "(2x,49('-'))");
}

void write_missing_and_regression(int u, const Tables& t) {
  const int S = t.S;
  const char* rule = "(2x,78('-'))";
  fio::write(u, "(/,4x,'TABLE 4 : MISSING VALUES AND REGRESSION')");
  fio::write(u, "(4x,'---------------------------------------')");
  fio::write(u, "(/,38x,'Outliers',18x,'Calendar Var.')");
  fio::write(u, rule);
  fio::write(u, "(27x,'MO',5x,'AO',5x,'TC',5x,'LS',4x,'Tot',5x,'TD',5x,'EE',4x,'Tot')");
  fio::write(u, rule);
  fio::write(u,
             "(2x,'% of series with',6x,f5.1,2x,f5.1,2x,f5.1,2x,f5.1,2x,f5.1,2x,f5.1,2x,f5.1,"
             "2x,f5.1)",
             percent(t.with[0], S), percent(t.with[1], S), percent(t.with[2], S),
             percent(t.with[3], S), percent(t.with[4], S), percent(t.with_td, S),
             percent(t.with_ee, S), percent(t.with_calendar, S));
  fio::write(u, rule);
  const auto avg = [S](long sum) { return static_cast<double>(sum) / S; };
  fio::write(u, "(2x,'average # per series',2x,f5.1,2x,f5.1,2x,f5.1,2x,f5.1,2x,f5.1)",
             avg(t.sum[0]), avg(t.sum[1]), avg(t.sum[2]), avg(t.sum[3]), avg(t.sum[4]));
  fio::write(u, rule);
  fio::write(u, "(2x,'maximum # per series',2x,i5,2x,i5,2x,i5,2x,i5,2x,i5)", t.max[0], t.max[1],
             t.max[2], t.max[3], t.max[4]);
  fio::write(u, rule);
  fio::write(u, "(2x,'minimum # per series',2x,i5,2x,i5,2x,i5,2x,i5,2x,i5)", t.min[0], t.min[1],
             t.min[2], t.min[3], t.min[4]);
  fio::write(u, rule);
}

void write_statistics(int u, const Tables& t) {
  const int S = t.S;
  const char* rule = "(2x,93('-'))";
  fio::write(u, "(/,4x,'TABLE 5 : SUMMARY STATISTICS')");
  fio::write(u, "(4x,'----------------------------')");
  fio::write(u,
             "(/,22x,'Mean',5x,'SD',9x,'Max',5x,'Min',5x,'Approx',5x,'Beyond',5x,"
             "'% of series',/,59x,'1% CV',6x,'1% CV',5x,'that pass the',/,80x,'test (99%)')");
  fio::write(u, rule);
  const auto count_row = [&](const char* fmt, const Moments& m) {
    fio::write(u, fmt, m.mean(S), m.sd(S), static_cast<int>(m.max), static_cast<int>(m.min));
    fio::write(u, rule);
  };
  count_row("(2x,'Length',13x,f5.1,2x,f5.1,7x,i5,3x,i5)", t.nz);
  count_row("(2x,'# of ARMA',10x,f5.1,2x,f5.1,7x,i5,3x,i5,/,2x,'param. per serie')", t.arma);
  count_row("(2x,'# of outliers',6x,f5.1,2x,f5.1,7x,i5,3x,i5,/,2x,'per serie')", t.out);
  const auto beyond = [S](int passes) { return percent(S - passes, S); };
  // m serves only the printed critical value. The passes were decided in test_series with each
  // series' own degrees of freedom, so the share beyond the limit need not agree with a comparison
  // against this one number.
  const int m = table_q_degrees(t);
  // Without a positive average there is no critical value to show, so the column gets a dash; the
  // other columns stay as they are.
  if (m >= 1)
    fio::write(u, "(2x,'Q',18x,f5.1,x,f6.1,5x,f7.1,2x,f6.1,5x,f5.2,6x,f5.1,9x,f5.1)", t.q.mean(S),
               t.q.sd(S), t.q.max, t.q.min, CHI2_1PCT(m), beyond(t.q.passes),
               percent(t.q.passes, S));
  else
    fio::write(u, "(2x,'Q',18x,f5.1,x,f6.1,5x,f7.1,2x,f6.1,5x,'    -',6x,f5.1,9x,f5.1)",
               t.q.mean(S), t.q.sd(S), t.q.max, t.q.min, beyond(t.q.passes),
               percent(t.q.passes, S));
  fio::write(u, rule);
  const auto stat_row = [&](const char* fmt, const Moments& mo, double cv) {
    fio::write(u, fmt, mo.mean(S), mo.sd(S), mo.max, mo.min, cv, beyond(mo.passes),
               percent(mo.passes, S));
    fio::write(u, rule);
  };
  stat_row("(2x,'N',18x,f5.1,2x,f5.1,3x,f9.2,3x,f5.1,5x,f5.2,6x,f5.1,9x,f5.1)", t.n, kNormalLimit);
  stat_row("(2x,'SK',17x,f5.1,2x,f5.1,5x,f7.1,3x,f5.1,5x,f5.2,6x,f5.1,9x,f5.1)", t.sk, kTLimit);
  stat_row("(2x,'Kur',16x,f5.1,2x,f5.1,5x,f7.1,3x,f5.1,5x,f5.2,6x,f5.1,9x,f5.1)", t.kur, kTLimit);
  // QS shows no mean, SD or extremes: Tables keeps only its pass count, and the -99.99 markers
  // would distort such figures.
  fio::write(u, "(2x,'QS',54x,f5.2,6x,f5.1,9x,f5.1)", kNormalLimit, beyond(t.qs_passes),
             percent(t.qs_passes, S));
  fio::write(u, rule);
  stat_row("(2x,'Q2',17x,f5.1,2x,f5.1,5x,f7.1,3x,f5.1,5x,f5.2,6x,f5.1,9x,f5.1)", t.q2,
           CHI2_1PCT(static_cast<int>(t.iqm_sum / S)));
  stat_row("(2x,'Runs',15x,f5.1,2x,f5.1,5x,f7.1,3x,f5.1,5x,f5.2,6x,f5.1,9x,f5.1)", t.runs, kTLimit);
}

}  // namespace

namespace {

void write_tables(int u, int series_in_file, int processed, Tables t, bool no_series) {
  fio::write(u, "(2x,'SERIES IN FILE : ',i4)", series_in_file);
  fio::write(u, "(2x,'SERIES PROCESSED : ',i4)", processed);
  // The two count lines are written even for an empty run. Returning here also protects the tables
  // from dividing by zero, including the integer division in table_q_degrees.
  if (processed <= 0) return;
  // The tables arrive by value, so setting S and the extremes leaves the caller's summary
  // unchanged and it can be written again.
  t.S = processed;
  if (no_series) {
    // With no series added, the outlier extremes still hold the integer limits they started from;
    // zeros are printed in their place.
    t.min.fill(0);
    t.max.fill(0);
  }
  fio::write(u, "(//,18x,'SUMMARY RESULTS')");
  fio::write(u, "(18x,'---------------')");
  write_general_features(u, t);
  write_differences(u, t);
  write_arma_orders(u, t);
  write_missing_and_regression(u, t);
  write_statistics(u, t);
}

}  // namespace

// ---- histograms ------------------------------------------------------------------------------

namespace {

// Describes one file ready for writing. bins and position must have the same length, because
// write_histogram walks both with one index, and counted is the denominator of the percentages.
struct Histogram {
  int entry = 0;
  std::string title, axis;
  std::vector<std::string> tails;  // the tail label lines, formatted
  double value = 0.0;              // third header line
  double width = 1.0;
  bool with_width = true;
  int count_line = 0;  // the "(I3)" line
  std::vector<int> bins;
  int counted = 0;
  // Each bin line: percentage divided by `density` and position.
  double density = 1.0;
  std::vector<double> position;
  bool length_layout = false;  // bin lines "(2x,f18.8,2x,i3)"
};

// Upper limit and bin width of the Q histograms for m degrees of freedom; an m below 1 takes
// the first row, one above 50 the last.
int q_scale_row(int m) { return m < 10 ? 0 : m < 20 ? 1 : m < 30 ? 2 : m < 40 ? 3 : 4; }
constexpr std::array<double, 5> kQUpper{10.0, 40.0, 60.0, 80.0, 100.0};
constexpr std::array<double, 5> kQWidth{0.5, 1.0, 1.5, 2.0, 2.5};

void write_histogram(const OutputFileTable& files, const Histogram& h) {
  // The histograms share one stream, so each file is closed at the end of this function before the
  // next is opened.
  open_output_file(files, h.entry, kHistogramUnit);
  const int u = kHistogramUnit;
  const int nbins = static_cast<int>(h.bins.size());
  const int ntails = static_cast<int>(h.tails.size());
  if (h.with_width)
    fio::write(u, "(I4,/,I2,/,G16.4,/,A,/,G16.4)", nbins, ntails, h.value, h.title, h.width);
  else
    fio::write(u, "(I4,/,I2,/,G16.4,/,A)", nbins, ntails, h.value, h.title);
  fio::write(u, "(A)", h.axis);
  for (const std::string& t : h.tails) fio::write(u, "(A)", t);
  fio::write(u, "(I3)", h.count_line);
  for (int k = 0; k < nbins; ++k) {
    // An empty histogram writes zeros in place of dividing by zero.
    const double pct = h.counted > 0 ? 100.0 * h.bins[k] / h.counted : 0.0;
    if (h.length_layout)
      fio::write(u, "(2x,f18.8,2x,i3)", pct / h.density, static_cast<int>(h.position[k]));
    else
      fio::write_list(u, pct / h.density, h.position[k]);
  }
  fio::close(u);
}

// The number of series a histogram counts and the mean of its statistic (third header line).
Histogram with_counts(Histogram& h, int counted, double sum) {
  // The argument is moved from on return, so the caller's histogram must not be used afterwards;
  // the callers here return the result at once.
  h.counted = counted;
  h.value = counted > 0 ? sum / counted : 0.0;
  return std::move(h);
}

// Series length in years: bin k for 12(k + 2) <= NZ < 12(k + 3) (monthly) or the same in
// quarters, up to the last bin for 40 years and more. A run of quarterly series only extends
// the bins to 80 years (320 quarters and more in the last bin); a shorter series than three
// years counts in the first bin. Both layouts are counted as the series arrive.
struct LengthBins {
  static constexpr int kShort = 39, kLong = 79;
  // These flags record which frequencies occurred in the run. The choice of layout needs the last
  // series, which is why both sets of bins are filled meanwhile.
  bool monthly = false, quarterly = false;
  std::array<int, kShort> short_bins{};
  std::array<int, kLong> long_bins{};
  int counted = 0;
  double sum = 0.0;

  void add(const SeriesSummary& s) {
    monthly = monthly || s.MQ == 12;
    quarterly = quarterly || s.MQ == 4;
    // Series of other frequencies are left out of counted as well, so the percentages refer to
    // monthly and quarterly series only.
    if (s.MQ != 12 && s.MQ != 4) return;
    const auto bin = [&s](int last) {
      // Integer division gives whole years: 120 monthly values are 10 years and go to bin 8, which
      // histogram() places at 10. Below three years the result would be 0 or negative, and the
      // clamp lifts it to 1.
      return s.NZ >= s.MQ * (last + 1) ? last : std::clamp(s.NZ / s.MQ - 2, 1, last);
    };
    ++short_bins[bin(kShort) - 1];
    ++long_bins[bin(kLong) - 1];
    ++counted;
    sum += s.NZ;
  }
  Histogram histogram() const {
    // One monthly series is enough to keep the short layout, even among many quarterly ones.
    const int last = quarterly && !monthly ? kLong : kShort;
    Histogram h;
    h.entry = output_file::kLengthHistogram;
    h.title = "Distribution of Series Length";
    h.axis = "Years";
    h.tails = {fio::format("(A,x,i3,x,A)", "> ", last + 1, "Years")};
    h.count_line = 0;
    h.length_layout = true;
    if (last == kLong)
      h.bins.assign(long_bins.begin(), long_bins.end());
    else
      h.bins.assign(short_bins.begin(), short_bins.end());
    for (int k = 1; k <= last; ++k) h.position.push_back(k + 2);
    return with_counts(h, counted, sum);
  }
};

// A count (0, 1, 2, ... up to the largest), width 1.
struct CountBins {
  // Starting with one bin means that a histogram of nothing but zeros still has a line.
  std::vector<int> bins = std::vector<int>(1, 0);
  int counted = 0;
  double sum = 0.0;

  void add(int v) {
    const int k = std::max(v, 0);
    // The vector grows to the largest count seen and the new bins start at 0, so skipped values
    // appear as empty lines.
    if (k >= static_cast<int>(bins.size())) bins.resize(static_cast<std::size_t>(k) + 1, 0);
    ++bins[static_cast<std::size_t>(k)];
    ++counted;
    sum += v;
  }
  Histogram histogram(int entry, const char* title, const char* axis) const {
    Histogram h;
    h.entry = entry;
    h.title = title;
    h.axis = axis;
    h.bins = bins;
    for (int k = 0; k < static_cast<int>(bins.size()); ++k) h.position.push_back(k);
    return with_counts(h, counted, sum);
  }
};

// A Q-type statistic: 40 bins of width w from 0 and a line for U and above, (U, w) chosen at
// the end of the run by the degrees of freedom; every row of the scale is counted.
struct QBins {
  std::array<std::array<int, 41>, 5> bins{};
  int counted = 0;
  double sum = 0.0;

  void add(double v) {
    for (std::size_t row = 0; row < bins.size(); ++row) {
      const double U = kQUpper[row], w = kQWidth[row];
      // In the third row, with U = 60 and w = 1.5, a value of 20 gives floor(13.33) + 1 = 14. A
      // value at U or above goes to slot 41, and a negative one to the first.
      const int k = v >= U ? 41 : std::clamp(static_cast<int>(std::floor(v / w)) + 1, 1, 40);
      ++bins[row][static_cast<std::size_t>(k - 1)];
    }
    ++counted;
    sum += v;
  }
  Histogram histogram(int entry, const char* title, const char* axis, int m) const {
    // All five rows were filled from the same values, so choosing one here loses nothing. m = 21
    // selects the third row.
    const int row = q_scale_row(m);
    const double U = kQUpper[static_cast<std::size_t>(row)];
    const double w = kQWidth[static_cast<std::size_t>(row)];
    Histogram h;
    h.entry = entry;
    h.title = title;
    h.axis = axis;
    h.tails = {fio::format("(A,x,f9.3)", "> ", U)};
    h.width = w;
    h.count_line = m;
    h.density = w;
    h.bins.assign(bins[static_cast<std::size_t>(row)].begin(),
                  bins[static_cast<std::size_t>(row)].end());
    // Each position is the middle of its bin: bin 14 of width 1.5 lies at 21 - 0.75 = 20.25.
    for (int k = 1; k <= 41; ++k) h.position.push_back(k * w - w / 2.0);
    return with_counts(h, counted, sum);
  }
};

// A t-value statistic: bin 0 below -4.1, 41 bins of width 0.2 up to 4.1, bin 42 from 4.1 on.
struct TBins {
  std::array<int, 43> bins{};
  int counted = 0;
  double sum = 0.0;

  void add(double t) {
    int k = 0;
    if (t >= 4.1)
      k = 42;
    else if (t >= -4.1)
      k = std::clamp(static_cast<int>(std::ceil((t + 4.1) / 0.2 - 1e-9)), 1, 41);
    ++bins[static_cast<std::size_t>(k)];
    ++counted;
    sum += t;
  }
  Histogram histogram(int entry, const char* title, const char* axis, const char* above,
                      const char* below) const {
    Histogram h;
    h.entry = entry;
    h.title = title;
    h.axis = axis;
    h.tails = {above, below};
    h.width = 0.2;
    h.density = 0.2;
    h.bins.assign(bins.begin(), bins.end());
    for (int k = 0; k <= 42; ++k) h.position.push_back((k - 1) * 0.2 - 4.1);
    return with_counts(h, counted, sum);
  }
};

// The normality statistic: bins k - 1 <= N < k for k = 1 to 20, the last for N > 20.
struct NormalityBins {
  std::array<int, 21> bins{};
  int counted = 0;
  double sum = 0.0;

  void add(double n) {
    // A whole number opens the next bin: 3.0 goes to bin 4, placed at 3.5, and 20.0 itself already
    // falls in the last one.
    const int k = n >= 20.0 ? 21 : std::clamp(static_cast<int>(std::floor(n)) + 1, 1, 20);
    ++bins[static_cast<std::size_t>(k - 1)];
    ++counted;
    sum += n;
  }
  Histogram histogram() const {
    Histogram h;
    h.entry = output_file::kNormalityHistogram;
    h.title = "NORMALITY of Residuals";
    h.axis = "NORMALITY";
    h.tails = {"% of series with N > 20.0"};
    h.bins.assign(bins.begin(), bins.end());
    for (int k = 1; k <= 21; ++k) h.position.push_back(k - 0.5);
    return with_counts(h, counted, sum);
  }
};

}  // namespace

// What the tables and histograms keep of the series of a run.
struct RunSummary::State {
  Tables tables = empty_tables();
  LengthBins length;
  CountBins parameters, outliers;
  QBins q, q2;
  NormalityBins normality;
  TBins skewness, kurtosis, runs;
  // These totals repeat those inside tables, so that write_histograms can work out its degrees of
  // freedom without reading the tables.
  long iqm = 0, arma = 0;
  int first_MQ = 12;
};

RunSummary::RunSummary() : state(std::make_unique<State>()) {}
// The destructor is defined here because unique_ptr needs the complete State to delete it, and the
// header only declares that type. A moved-from summary holds a null state, so add() and the
// writers must not be called on it.
RunSummary::~RunSummary() = default;

void RunSummary::add(const SeriesSummary& s) {
  State& a = *state;
  // This must run before count is raised. Only the first series sets the frequency, which later
  // appears in the outlier histogram's header.
  if (count == 0) a.first_MQ = s.MQ;
  ++count;
  add_to_tables(s, a.tables);
  a.length.add(s);
  a.parameters.add(s.arma_parameters());
  a.outliers.add(s.outliers());
  a.q.add(s.Q_value);
  a.q2.add(s.Q2);
  a.normality.add(s.N_test);
  a.skewness.add(s.SK_t);
  a.kurtosis.add(s.KUR_t);
  a.runs.add(s.RUNS_t);
  a.iqm += s.IQM;
  a.arma += s.arma_parameters();
}

void write_summary_tables(int unit, int series_in_file, int processed, const RunSummary& summary) {
  // The tables divide by processed and not by summary.count, so the averages and shares hold only
  // when the two agree.
  write_tables(unit, series_in_file, processed, summary.state->tables, summary.count == 0);
}

void write_histograms(const OutputFileTable& files, const RunSummary& summary) {
  // An empty summary opens no file, and the averages below can divide by S.
  if (summary.count == 0) return;
  const RunSummary::State& a = *summary.state;
  const int S = summary.count;
  const int m_q = static_cast<int>(a.iqm / S) - static_cast<int>(a.arma / S);
  const int m_q2 = static_cast<int>(a.iqm / S);
  Histogram outliers =
      a.outliers.histogram(output_file::kOutlierHistogram, "Outliers", "# Outliers/Series");
  // The outlier file differs from the others in two header lines: it has no bin width, and its
  // count line carries the frequency of the first series.
  outliers.with_width = false;
  outliers.count_line = a.first_MQ;
  const Histogram all[] = {
      a.length.histogram(),
      a.parameters.histogram(output_file::kParameterHistogram, "ARMA Parameters per model",
                             "# of Parameters"),
      outliers,
      a.q.histogram(output_file::kQHistogram, "Residual Autocorrelation", "Q-Stat.", m_q),
      a.normality.histogram(),
      a.skewness.histogram(output_file::kSkewnessHistogram, "SKEWNESS of Residuals (t-value)",
                           "SKEWNESS", "% with SK > 4.1", "% with SK < -4.1"),
      a.kurtosis.histogram(output_file::kKurtosisHistogram, "KURTOSIS of Residuals (t-value)",
                           "KURTOSIS", "% with Kur > 4.1", "% with Kur < -4.1"),
      a.runs.histogram(output_file::kRunsHistogram, "RANDOMNESS in Sign of Residuals (t-value)",
                       "RANDOMNESS", "% Run > 4.1", "% Run < -4.1"),
      a.q2.histogram(output_file::kLinearityHistogram, "Linearity of residuals", "Linearity", m_q2),
  };
  for (const Histogram& h : all) write_histogram(files, h);
}

namespace {

RunSummary summary_of_records(std::span<const SeriesSummary> records) {
  RunSummary summary;
  for (const SeriesSummary& s : records) summary.add(s);
  return summary;
}

}  // namespace

void write_summary_tables(int unit, int series_in_file, int processed,
                          std::span<const SeriesSummary> records) {
  // The temporary summary lives until the call returns, which is long enough because the writer
  // keeps no reference to it.
  write_summary_tables(unit, series_in_file, processed, summary_of_records(records));
}

void write_histograms(const OutputFileTable& files, std::span<const SeriesSummary> records) {
  write_histograms(files, summary_of_records(records));
}

// ---- the run driver's calls ------------------------------------------------------------------

SeriesSummary summary_of(const BatchRow& row) {
  SeriesSummary s;
  s.LAM = row.LAM;
  s.P = row.P;
  s.D = row.D;
  s.Q = row.Q;
  s.BP = row.BP;
  s.BD = row.BD;
  s.BQ = row.BQ;
  s.NZ = row.NZ;
  s.MQ = row.MQ;
  s.IQM = row.IQM;
  s.MO = row.missing;
  // Outliers of any other type are not counted, so outliers() can be smaller than the size of this
  // list.
  for (const BatchOutlier& o : row.outliers) {
    s.AO += o.type == OutlierType::AO;
    s.TC += o.type == OutlierType::TC;
    s.LS += o.type == OutlierType::LS;
  }
  s.ITRAD = row.ITRAD;
  s.IEAST = row.IEAST;
  s.identification_cut_short = row.identification_cut_short;
  s.Q_value = row.Q_value;
  s.N_test = row.N_test;
  s.SK_t = row.SK_t;
  s.KUR_t = row.KUR_t;
  s.QS = row.QS;
  s.Q2 = row.Q2;
  s.RUNS_t = row.RUNS_t;
  return s;
}

// A new object replaces the old one instead of being reset, so another holder of the shared
// pointer keeps the earlier figures.
void clear_run_summary(RunContext& ctx) { ctx.summary = std::make_shared<RunSummary>(); }

void accumulate_run_summary(RunContext& ctx, Pass& pass) {
  const int index = ctx.series_counter;
  // Series numbers start at 1. Without modelling work or a matching list entry there is nothing to
  // record, and the dereference of ctx.modelling below relies on this check.
  if (!ctx.modelling || index < 1 || index > ctx.series_list_size()) return;
  const SeriesListEntry* entry = ctx.list_entry(index);
  if (entry == nullptr) return;
  // The mark is read from the series list, so the result of the series must be stored there before
  // this call; otherwise a failed series would enter the averages.
  const double mark = entry->result;
  if (is_exception_mark(mark) || is_memory_mark(mark)) return;
  if (!ctx.summary) clear_run_summary(ctx);
  ctx.summary->add(summary_of(batch_row_of(ctx, pass, *ctx.modelling)));
}

void write_summary_tables(RunContext& ctx, Pass& /*pass*/) {
  // A run in which no series was recorded may have no summary yet; an empty one lets the count
  // lines still be written.
  if (!ctx.summary) clear_run_summary(ctx);
  const int processed = processed_series(ctx);
  write_summary_tables(kSummaryUnit, listed_series(ctx), processed, *ctx.summary);
  // Stream 66 must be open on entry and is closed here, so nothing more can be added to the tables
  // after this call.
  fio::close(kSummaryUnit);
  if (processed > 0) write_histograms(ctx.files, *ctx.summary);
}

}  // namespace virex
