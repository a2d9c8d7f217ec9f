// Cost of the outlier search: one scan of 240 residuals of an airline model for the four
// types, and a whole search by the fast method (IMVX = 0) on the 180 observations of
// tests/data/outlier_airline.txt, which finds its three outliers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "io/fio.h"
#include "model/model_fixture.h"
#include "modelling/main_driver.h"
#include "modelling/outlier_search.h"
#include "run/run_parameters.h"

namespace {

using namespace virex;

// Times the scan alone: the model, its filters, the residuals and the work record are built once
// before the loop, and each iteration overwrites the same result.
void BM_OutlierTScan240(benchmark::State& state) {
  auto arima = std::make_unique<ArimaSpec>();
  virex::testing::set_airline(*arima, -0.4, -0.6);
  const int n = 240;
  auto filters = std::make_unique<OutlierFilters>();
  outlier_filters(*arima, n, 0.7, *filters);
  // One slot more than n because positions count from 1; e[0] stays unused.
  std::vector<double> e(n + 1, 0.0);
  virex::testing::Normals normals(2024);
  // Differencing uses up the first DFULL positions, so they keep residual 0 and the draws start
  // after them. The fixed seed gives the same residuals on every run.
  for (int t = arima->DFULL + 1; t <= n; ++t) e[t] = normals.next();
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

void BM_SearchOutliersFast(benchmark::State& state) {
  // Stream 7 takes the report; sending it to the null device keeps report lines out of the
  // benchmark's output.
  fio::open_or_null(7, "/dev/null");
  auto pass = std::make_unique<Pass>();
  auto work = std::make_unique<ModellingWork>();
  const std::vector<double> y = virex::testing::outlier_airline_series();
  const int nz = static_cast<int>(y.size());
  int status = 0;
  read_run_parameters(pass->params, nz, 0, status);
  RunParameters& p = pass->params;
  // These settings come after read_run_parameters so that they replace what it stored.
  p.IATIP = 1;
  p.IMVX = 0;
  p.IMEAN = 0;
  p.TOL = kSearchTolerance;
  pass->rules.internal_out = 0;
  pass->series.NZ = nz;
  pass->series.start_year = 2005;
  pass->series.start_period = 1;
  virex::testing::set_airline(pass->arima, -0.4, -0.6);
  SeriesData& data = work->data;
  data.NZ = nz;
  // Shifts the 0-based vector to the 1-based series: y[0] goes to position 1, y[179] to position
  // 180.
  for (int t = 1; t <= nz; ++t) data.y[t] = y[t - 1];
  data.NW = nz - pass->arima.DFULL;
  LikelihoodModel model{pass->arima, pass->regression, work->data, work->options,
                        work->likelihood};
  int found = 0;
  for (auto _ : state) {
    // Every search starts from the model without outliers.
    pass->outliers = OutlierList{};
    // These resets run inside the timed loop, so their cost is part of the reported time.
    pass->regression.n_outlier = 0;
    pass->regression.io_start.fill(0);
    pass->regression.update_count();
    pass->regression.NCONC = 0;
    search_outliers(*pass, model, work->options, work->estimation, work->outlier_search);
    found = pass->outliers.count;
    benchmark::DoNotOptimize(found);
  }
  // Each iteration overwrites found, so the counter shows the last search only.
  state.counters["outliers"] = found;
  fio::close(7);
}
BENCHMARK(BM_SearchOutliersFast)->Unit(benchmark::kMillisecond);

}  // namespace
