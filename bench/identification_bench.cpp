// Cost of the automatic identification on the 144 logarithms of the airline passengers: the
// search for the differencing orders and the mean (which finds (1,1) without mean), and the
// BIC search of the ARMA orders on the grid of INIC = 3 for D = BD = 1.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "io/fio.h"
#include "model/model_fixture.h"
#include "modelling/arma_search.h"
#include "modelling/differencing_identification.h"
#include "run/run_parameters.h"

namespace {

using namespace virex;

// A pass on the airline logarithms with the airline orders and no regression, silent.
void set_up(Pass& pass, ModellingWork& work) {
  const std::vector<double> y = virex::testing::airline_passengers();
  const int nz = static_cast<int>(y.size());
  int status = 0;
  read_run_parameters(pass.params, nz, 0, status);
  pass.params.IMEAN = 0;
  pass.rules.internal_out = 0;
  pass.series.NZ = nz;
  pass.arima.MQ = 12;
  pass.arima.D = pass.arima.BD = pass.arima.Q = pass.arima.BQ = 1;
  recompute_degrees(pass.arima, kFilterDifferenced);
  build_differencing(pass.arima);
  work.data.NZ = nz;
  for (int t = 1; t <= nz; ++t) work.data.y[t] = std::log(y[t - 1]);
  work.data.NW = nz - pass.arima.DFULL;
}

void BM_IdentifyDifferencingAirline(benchmark::State& state) {
  fio::open_or_null(7, "/dev/null");
  auto ctx = std::make_unique<RunContext>();
  auto pass = std::make_unique<Pass>();
  auto work = std::make_unique<ModellingWork>();
  set_up(*pass, *work);
  const double cancel = pass->params.CANCEL;
  int orders = 0;
  for (auto _ : state) {
    pass->arima.D = pass->arima.BD = 0;
    pass->params.CANCEL = cancel;  // lowered by every test round
    pass->params.IDIF = 3;
    identify_differencing(*pass, *work);
    orders = 10 * pass->arima.D + pass->arima.BD;
    benchmark::DoNotOptimize(orders);
  }
  state.counters["D_BD"] = orders;
  fio::close(7);
}
BENCHMARK(BM_IdentifyDifferencingAirline)->Unit(benchmark::kMicrosecond);

void BM_SearchArmaOrdersAirlineInic3(benchmark::State& state) {
  fio::open_or_null(7, "/dev/null");
  auto pass = std::make_unique<Pass>();
  auto work = std::make_unique<ModellingWork>();
  set_up(*pass, *work);
  int orders = 0;
  for (auto _ : state) {
    const ArmaSearchResult r = search_arma_orders(*pass, *work, 3, false, 0);
    const ArimaSpec& m = pass->arima;
    orders = 1000 * m.P + 100 * m.Q + 10 * m.BP + m.BQ;
    benchmark::DoNotOptimize(r.bic);
  }
  state.counters["PQBPBQ"] = orders;
  fio::close(7);
}
BENCHMARK(BM_SearchArmaOrdersAirlineInic3)->Unit(benchmark::kMicrosecond);

}  // namespace
