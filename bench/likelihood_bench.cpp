// Cost of the airline model on the logs of the 144 airline passenger totals: one evaluation of
// the exact likelihood (filter kind 2) and one full estimation from the default start.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/estimation.h"
#include "model/model_fixture.h"

namespace {

using namespace virex;

// The airline model (0,1,1)(0,1,1)12 on the logs of the airline fixture.
struct Airline : virex::testing::ModelFixture {
  Airline() {
    set_model(12, 0, 1, 1, 0, 1, 1);
    std::vector<double> y = virex::testing::airline_passengers();
    for (double& v : y) v = std::log(v);
    set_series(y);
  }
};

void BM_AirlineLikelihood(benchmark::State& state) {
  Airline a;
  a.arima->x[1] = -0.4;
  a.arima->x[2] = -0.56;
  SeriesArray e{};
  FilterOutput out;
  EvaluationCounters c;
  for (auto _ : state) {
    evaluate_objective(a.model, std::span<double>(a.arima->x), e, out, c);
    benchmark::DoNotOptimize(out.F);
  }
}
BENCHMARK(BM_AirlineLikelihood);

void BM_AirlineEstimation(benchmark::State& state) {
  Airline a;
  for (auto _ : state) {
    a.arima->x[1] = -0.1;
    a.arima->x[2] = -0.1;
    estimate_model(a.model, std::span<double>(a.arima->x), 1e-4, *a.fit, *a.est);
    benchmark::DoNotOptimize(a.fit->F);
  }
}
BENCHMARK(BM_AirlineEstimation);

}  // namespace
