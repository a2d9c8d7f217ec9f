// Cost of the outlier search: one scan of 240 residuals of an airline model for the four
// types, and a whole search by the fast method (IMVX = 0) on the 180 observations of
// tests/data/outlier_airline.txt, which finds its three outliers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/fio.h"
#include "modelling/main_driver.h"
#include "modelling/outlier_search.h"
#include "run/run_parameters.h"

namespace {

using namespace virex;

void airline_orders(ArimaSpec& arima) {
  arima.MQ = 12;
  arima.P = arima.BP = 0;
  arima.D = arima.BD = arima.Q = arima.BQ = 1;
  recompute_degrees(arima, kFilterDifferenced);
  build_differencing(arima);
  arima.x[1] = -0.4;
  arima.x[2] = -0.6;
  build_polynomials(arima, arima.x);
}

void BM_OutlierTScan240(benchmark::State& state) {
  auto arima = std::make_unique<ArimaSpec>();
  airline_orders(*arima);
  const int n = 240;
  auto filters = std::make_unique<OutlierFilters>();
  outlier_filters(*arima, n, 0.7, *filters);
  // Normal residuals by Box-Muller from a fixed linear congruential sequence.
  std::vector<double> e(n + 1, 0.0);
  unsigned seed = 2024u;
  auto uniform = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (static_cast<double>((seed >> 8) & 0xFFFFFF) + 0.5) / 16777216.0;
  };
  for (int t = arima->DFULL + 1; t <= n; ++t)
    e[t] = std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * M_PI * uniform());
  OutlierScanOptions options;
  options.DFULL = arima->DFULL;
  options.INT2 = n;
  options.AIO = 0;
  auto work = std::make_unique<OutlierScanWork>();
  OutlierScanResult result;
  for (auto _ : state) {
    outlier_t_scan(e, n, *filters, options, *work, result);
    benchmark::DoNotOptimize(result.statistic);
  }
}
BENCHMARK(BM_OutlierTScan240)->Unit(benchmark::kMicrosecond);

// The 180 observations of the fixture (the last block of numbers of the file).
std::vector<double> fixture_series() {
  std::ifstream in(std::string(VIREX_SOURCE_DIR) + "/tests/data/outlier_airline.txt");
  std::vector<double> v;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# the 180", 0) == 0) v.clear();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    double d;
    while (ss >> d) v.push_back(d);
  }
  return v;
}

void BM_SearchOutliersFast(benchmark::State& state) {
  fio::open_or_null(7, "/dev/null");
  auto pass = std::make_unique<Pass>();
  auto work = std::make_unique<ModellingWork>();
  const std::vector<double> y = fixture_series();
  const int nz = static_cast<int>(y.size());
  int status = 0;
  read_run_parameters(pass->params, nz, 0, status);
  RunParameters& p = pass->params;
  p.IATIP = 1;
  p.IMVX = 0;
  p.IMEAN = 0;
  p.TOL = kSearchTolerance;
  pass->rules.internal_out = 0;
  pass->series.NZ = nz;
  pass->series.start_year = 2005;
  pass->series.start_period = 1;
  airline_orders(pass->arima);
  SeriesData& data = work->data;
  data.NZ = nz;
  for (int t = 1; t <= nz; ++t) data.y[t] = y[t - 1];
  data.NW = nz - pass->arima.DFULL;
  LikelihoodModel model{pass->arima, pass->regression, work->data, work->options,
                        work->likelihood};
  int found = 0;
  for (auto _ : state) {
    // Every search starts from the model without outliers.
    pass->outliers = OutlierList{};
    pass->regression.n_outlier = 0;
    pass->regression.io_start.fill(0);
    pass->regression.update_count();
    pass->regression.NCONC = 0;
    search_outliers(*pass, model, work->options, work->estimation, work->outlier_search);
    found = pass->outliers.count;
    benchmark::DoNotOptimize(found);
  }
  state.counters["outliers"] = found;
  fio::close(7);
}
BENCHMARK(BM_SearchOutliersFast)->Unit(benchmark::kMillisecond);

}  // namespace
