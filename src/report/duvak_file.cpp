// The DUVAK input block of a series: the bounding of the ARMA coefficients, the text of the
// block, and the stage of the series loop that gathers the final model, writes the block and
// hands the components to the component series writers.
#include "report/duvak_file.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "io/fio.h"

namespace virex {
namespace {

constexpr int kConsole = 6;

bool near(double a, double b) { return std::fabs(a - b) < 1e-9; }

// A quotient of the bounded form. A vanishing denominator (a term on a unit root) gives the
// infinite quotient of floating-point division, which the bound then brings to -bound or
// bound; 0 / 0 gives 0 instead of a NaN that no bound would catch.
double ratio(double num, double den) {
  if (den != 0.0) return num / den;
  return num == 0.0 ? 0.0 : std::copysign(std::numeric_limits<double>::infinity(), num);
}

// The bound of one term: the edges of its admissible range, measured on (-XL, XL), come to
// -bound or bound.
double bounded_term(double a, double bound, double XL) {
  const double relative = (a + XL) / (2.0 * XL);
  if (relative < 0.01) return -bound;
  if (relative > 0.99) return bound;
  return a;
}

// Newton steps from z = 1 for the real root of z^3 + c1 z^2 + c2 z + c3; true when a step of
// at most kCubicStepTolerance comes within kCubicSteps steps.
bool cubic_root_converges(double c1, double c2, double c3) {
  double z = 1.0;
  for (int step = 1; step <= kCubicSteps; ++step) {
    const double f = ((z + c1) * z + c2) * z + c3;
    const double df = (3.0 * z + 2.0 * c1) * z + c2;
    if (f == 0.0) return true;
    if (df == 0.0) return false;
    const double dz = f / df;
    z -= dz;
    if (std::fabs(dz) <= kCubicStepTolerance) return true;
  }
  return false;
}

}  // namespace

bool bound_arma_block(std::span<double> c, int n, bool moving_average, double XL, double UR) {
  if (n < 1 || n > 3 || static_cast<int>(c.size()) <= n) return true;
  const double bound = moving_average ? XL : UR;
  const auto bounded = [&](double a) { return bounded_term(a, bound, XL); };
  double s1 = -c[1];
  double s2 = n >= 2 ? -c[2] : 0.0;
  double s3 = n >= 3 ? -c[3] : 0.0;
  bool converged = true;
  if (n == 1) {
    s1 = bounded(s1);
  } else if (n == 2) {
    double a2 = near(s2, 1.0) ? UR : s2;
    double a1 = ratio(s1, 1.0 - a2);
    a1 = bounded(a1);
    a2 = bounded(a2);
    s1 = (1.0 - a2) * a1;
    s2 = a2;
  } else {
    double a3 = near(s3, 1.0) ? UR : s3;
    double a1 = (ratio(s1 + s2, 1.0 - a3) + 1.0) / 2.0;
    if (near(a1, -1.0)) a1 = -UR;
    double a2 = ratio(ratio(s1 - s2, a3 + 1.0) + 1.0, a1 + 1.0) - 1.0;
    a1 = bounded(a1);
    a2 = bounded(a2);
    a3 = bounded(a3);
    const double u = (1.0 - a3) * (2.0 * a1 - 1.0);
    const double v = (1.0 + a3) * ((a1 + 1.0) * (a2 + 1.0) - 1.0);
    s1 = (u + v) / 2.0;
    s2 = (u - v) / 2.0;
    s3 = a3;
    converged = cubic_root_converges(-s1, -s2, -s3);
  }
  c[1] = -s1;
  if (n >= 2) c[2] = -s2;
  if (n >= 3) c[3] = -s3;
  return converged;
}

int duvak_iqm(int MQ, int IQM) {
  if (MQ == 12) return 24;
  if (MQ == 2 || MQ == 3 || MQ == 4 || MQ == 6) return 4 * MQ;
  if (MQ == 1) return 8;
  return IQM;
}

namespace {

// The header records up to the MODEL line.
void write_model_header(int unit, const DuvakBlockInput& b) {
  const int pg = b.PG != 0 ? 1 : 0;
  if (b.ITER == 0) {
    fio::write(unit,
               "(' $INPUT D=',I1,',BD=',I1,',P=',I1,',BP=',I1,',Q=',I1,',BQ=',I1,',',/,2X,"
               "'LAM=',I1,',IMEAN=',I1,',PG=',I1,',MQ=',I2,',')",
               b.D, b.BD, b.P, b.BP, b.Q, b.BQ, b.LAM, b.IMEAN, pg, b.MQ);
  } else {
    const int iter = b.ITER == 2 ? 3 : b.ITER;
    fio::write(unit,
               "(' $INPUT D=',I1,',BD=',I1,',P=',I1,',BP=',I1,',Q=',I1,',BQ=',I1,',',/,2X,"
               "'LAM=',I1,',IMEAN=',I1,',PG=',I1,',ITER=',I1,',MQ=',I2,',')",
               b.D, b.BD, b.P, b.BP, b.Q, b.BQ, b.LAM, b.IMEAN, pg, iter, b.MQ);
  }
  fio::write(unit, "(2X,'MODEL=',I1,',')", 0);
}

// INIT=2 and the four coefficient blocks, each bounded for the decomposition.
void write_coefficients(int unit, const DuvakBlockInput& b) {
  fio::write(unit, "(1X,'INIT=2,')");
  struct Block {
    const char* format;
    int first, n;
    bool moving_average;
  };
  const int nar = b.P + b.BP;
  const Block blocks[] = {{"(1X,'PHI(',I1,')=',F12.6,',')", 1, b.P, false},
                          {"(1X,'BPHI(',I1,')=',F12.6,',')", 1 + b.P, b.BP, false},
                          {"(1X,'TH(',I1,')=',F12.6,',')", 1 + nar, b.Q, true},
                          {"(1X,'BTH(',I1,')=',F12.6,',')", 1 + nar + b.Q, b.BQ, true}};
  for (const Block& block : blocks) {
    std::vector<double> c(block.n + 1, 0.0);
    for (int i = 1; i <= block.n; ++i) {
      const int pos = block.first + i - 1;
      c[i] = pos < static_cast<int>(b.x.size()) ? b.x[pos] : 0.0;
    }
    if (!bound_arma_block(c, block.n, block.moving_average, b.XL, b.UR))
      fio::write(kConsole, "(/,'  CUBIC ITERATIONS EXCEEDED')");
    for (int i = 1; i <= block.n; ++i) fio::write(unit, block.format, i, c[i]);
  }
}

// The regression switches, the statistics and the parameters of the decomposition, closed by
// the "$" that ends the namelist.
void write_switches(int unit, const DuvakBlockInput& b, const SeriesComponents& c) {
  if (c.has_effects()) {
    const bool interpolated = c.INTERP == 1 || (c.INTERP == 2 && c.has_missing);
    fio::write(unit, "(2X,'VIREX=',I1,',')", 1);
    fio::write(unit, "(2X,'INTERP=',I1,',')", interpolated ? 1 : 0);
    fio::write(unit,
               "(2X,'NOUTR=',I1,',','NOUIR=',I1,',','NEAST=',I1,',','NPATD=',I1,',','NPAREG=',"
               "I1,',')",
               0, 0, c.has_easter ? 1 : 0, c.has_trading ? 1 : 0, c.has_user ? 1 : 0);
  } else {
    fio::write(unit, "(2X,'VIREX=',I2,',')", -1);
  }
  if (b.BLQT != 0.0) fio::write(unit, "(2X,'BLQT=',F11.6,',')", b.BLQT);
  if (b.TMU != 0.0) fio::write(unit, "(2X,'TMU=',F11.6,',')", b.TMU);
  fio::write(unit, "(2X,'HS=',F11.6,',','CRMEAN=',F6.2,',','EPSPHI=',F11.6,',')", b.HS,
             b.CRMEAN, b.EPSPHI);
  fio::write(unit,
             "(2X,'OUT=',I1,',','RSA=',I1,',','QMAX=',I2,',','NOADMISS=',I2,',','BIAS=',I2,',',"
             "/,2X,'SMTR=',I1,',','THTR=',F11.6,',','RMOD=',F11.6,',','MAXBIAS=',F11.6,',',"
             "'IQM=',I4,',',A)",
             b.OUT, b.RSA, b.QMAX, b.NOADMISS, b.BIAS, b.SMTR, b.THTR, b.RMOD, b.MAXBIAS, b.IQM,
             "$");
}

// The effect table over NZ + H rows: the series (its forecasts beyond NZ), the level shifts,
// the additive and transitory outliers, Easter and trading day; then, with user variables, the
// code flags and their effects by code. Factors exp(.) in logs, except the series as read.
// The series is the interpolated one when missing observations were estimated (INTERP 1) or
// carried as impulses (INTERP 2), and otherwise the series as read.
void write_effect_tables(int unit, const DuvakBlockInput& b, const SeriesComponents& c) {
  const bool logs = c.LAM == 0;
  const auto shown = [logs](double v) { return logs ? std::exp(v) : v; };
  const bool interpolated = c.INTERP == 1 || c.INTERP == 2;
  const auto observed = [&](int t) {
    return interpolated ? on_original_scale(c.interpolated[t], c.LAM)
                        : original_series_value(b.as_read, b.scale_exponent, c, t);
  };
  for (int t = 1; t <= c.rows; ++t) {
    const double series = t <= c.NZ ? observed(t) : shown(c.forecast[t - c.NZ]);
    const double row[5] = {series, shown(c.level_shift_effect[t]), shown(c.additive_effect[t]),
                           shown(c.easter_effect[t]), shown(c.trading_effect[t])};
    fio::write(unit, "(5(F18.8,2X))", std::span<const double>(row));
  }
  if (!c.has_user) return;
  fio::write(unit, "(6(I2,2X))", std::span<const int>(c.code_present));
  for (int t = 1; t <= c.rows; ++t) {
    double row[kComponentCodes];
    for (int k = 0; k < kComponentCodes; ++k) row[k] = shown(c.code_effect[k][t]);
    fio::write(unit, "(6(F18.8,2X))", std::span<const double>(row));
  }
}

}  // namespace

void write_duvak_text(int unit, const DuvakBlockInput& b, const SeriesComponents& c) {
  fio::write(unit, "(A)", b.short_name);
  fio::write(unit, "(2X,I3,2X,I4,2X,I2,2X,I2)", b.NZ, b.start_year, b.start_period, b.MQ);
  for (int t = 1; t <= c.NZ; ++t) fio::write_list(unit, on_original_scale(c.linearised[t], c.LAM));
  write_model_header(unit, b);
  if (b.DUVAK == 2) write_coefficients(unit, b);
  write_switches(unit, b, c);
  if (c.has_effects()) write_effect_tables(unit, b, c);
}

std::vector<double> regression_coefficients(const Pass& pass) {
  const RegressionSet& reg = pass.regression;
  std::vector<double> b(reg.NREG + 1, 0.0);
  for (int j = 1; j <= reg.NREG; ++j) {
    const int pos = pass.arima.N + j;
    b[j] = reg.NCONC > 0 ? reg.coef[j] : (pos <= kMaxParams ? pass.arima.x[pos] : 0.0);
  }
  return b;
}

namespace {

// The point forecasts of the H steps beyond the series, model and original scale (1-based);
// empty when the forecasts of this series do not reach that far.
void horizon_forecasts(const Pass& pass, const ForecastResult& r, int H,
                       std::vector<double>& model, std::vector<double>& original) {
  model.clear();
  original.clear();
  if (pass.params.NPRED <= 0 || r.NPRED <= 0 || r.status != FilterStatus::kOk) return;
  std::vector<double> f(H + 1, 0.0), F(H + 1, 0.0);
  for (int k = 1; k <= H; ++k) {
    const int h = pass.series.NZ + k - r.origin;
    if (h < 1 || h > r.NPRED) return;
    f[k] = r.f[h];
    F[k] = r.F[h];
  }
  model = std::move(f);
  original = std::move(F);
}

}  // namespace

void decompose_final_model(const Pass& pass, const ModellingResults& w, SeriesComponents& out) {
  const RunParameters& p = pass.params;
  const std::vector<double> b = regression_coefficients(pass);
  std::vector<double> f, F;
  const int H = effect_horizon(p.MQ);
  horizon_forecasts(pass, w.forecast, H, f, F);
  ComponentInput in;
  in.y = std::span<const double>(pass.series.values);
  in.NZ = pass.series.NZ;
  in.H = H;
  in.LAM = p.LAM;
  in.INTERP = p.INTERP;
  in.regression = &pass.regression;
  in.coefficients = b;
  in.outliers = &pass.outliers;
  in.component_codes = std::span<const int>(pass.reg_input.regeff);
  if (p.INTERP == 1 && w.interpolated.present == 1)
    in.interpolated = std::span<const double>(w.interpolated.model_scale);
  in.forecasts = f;
  in.forecasts_original = F;
  decompose_series(in, out);
}

namespace {

// t value of the mean of the final model, 0 without one.
double mean_t_value(const Pass& pass, const ModellingResults& w) {
  const RegressionSet& reg = pass.regression;
  if (reg.n_mean != 1) return 0.0;
  if (reg.NCONC > 0) return reg.t[1];
  const int pos = pass.arima.N + 1;
  return pos <= kMaxParams ? w.fit.t[pos] : 0.0;
}

DuvakBlockInput block_input(const RunContext& ctx, const Pass& pass, const ModellingResults& w) {
  const RunParameters& p = pass.params;
  const ArimaSpec& m = pass.arima;
  DuvakBlockInput b;
  b.short_name = ctx.files.SeriesShortName;
  b.NZ = pass.series.NZ;
  b.start_year = pass.series.start_year;
  b.start_period = pass.series.start_period;
  b.MQ = p.MQ;
  b.D = m.D;
  b.BD = m.BD;
  b.P = m.P;
  b.BP = m.BP;
  b.Q = m.Q;
  b.BQ = m.BQ;
  b.LAM = p.LAM;
  b.IMEAN = pass.regression.n_mean;
  b.PG = p.PG;
  b.ITER = p.ITER;
  b.DUVAK = p.DUVAK;
  b.x = std::span<const double>(m.x);
  b.XL = p.XL;
  b.UR = p.UR;
  b.BLQT = w.residual_stats.Q;
  b.TMU = mean_t_value(pass, w);
  b.HS = p.HS;
  b.CRMEAN = p.CRMEAN;
  b.EPSPHI = p.EPSPHI;
  b.OUT = p.OUT;
  // INIC = -1 asks the decomposition for its automatic procedure; presets above 2 are not
  // the decomposition's.
  b.RSA = pass.rules.inic_minus_one == 1 ? 1 : (p.RSA > 2 ? 0 : p.RSA);
  b.QMAX = p.QMAX;
  b.NOADMISS = p.NOADMISS;
  b.BIAS = p.BIAS;
  b.SMTR = p.SMTR;
  b.THTR = p.THTR;
  b.RMOD = p.RMOD;
  b.MAXBIAS = p.MAXBIAS;
  b.IQM = p.IQM;
  b.as_read = std::span<const double>(pass.series.as_read);
  b.scale_exponent = pass.series.scale_exponent;
  return b;
}

// The block on stream 10, opened by make_series_file_names (or here, when the switch was off
// then). A single-series run closes the file after its one block; a batch run keeps it open
// to the end of the run.
void write_block_to_file(RunContext& ctx, Pass& pass, const ModellingResults& w,
                         const SeriesComponents& c) {
  RunParameters& p = pass.params;
  if (p.OUT == 3) p.OUT = 2;
  p.IQM = duvak_iqm(p.MQ, p.IQM);
  const bool single = p.ITER == 0;
  if (!fio::is_open(kDuvakUnit)) open_duvak_file(ctx.duvak_name);
  write_duvak_text(kDuvakUnit, block_input(ctx, pass, w), c);
  if (single) fio::close(kDuvakUnit);
}

ComponentFileOptions component_file_options(const RunContext& ctx, const Pass& pass) {
  const RunParameters& p = pass.params;
  ComponentFileOptions o;
  o.files = &ctx.files;
  o.title = pass.series.title;
  o.short_name = ctx.files.SeriesShortName;
  o.MQ = p.MQ;
  o.start_year = pass.series.start_year;
  o.start_period = pass.series.start_period;
  o.PG = p.PG;
  o.ITER = p.ITER;
  o.single_report = ctx.single_report;
  o.NLAG = pass.arima.NLAG;
  o.missing_observations = pass.series.missing_count > 0;
  o.scale_exponent = pass.series.scale_exponent;
  o.as_read = std::span<const double>(pass.series.as_read);
  return o;
}

}  // namespace

void write_duvak_block(RunContext& ctx, Pass& pass, const ModellingResults* results) {
  if (!results) return;
  const ModellingResults& w = *results;
  const auto components = std::make_unique<SeriesComponents>();
  decompose_final_model(pass, w, *components);
  if (pass.params.DUVAK == 1 || pass.params.DUVAK == 2)
    write_block_to_file(ctx, pass, w, *components);
  const ComponentFileOptions options = component_file_options(ctx, pass);
  write_effect_graph_files(options, *components);
  write_component_series(options, *components);
}

}  // namespace virex
