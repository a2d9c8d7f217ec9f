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

namespace {

using namespace virex;

struct Airline {
  std::unique_ptr<ArimaSpec> spec = std::make_unique<ArimaSpec>();
  std::unique_ptr<RegressionSet> reg = std::make_unique<RegressionSet>();
  std::unique_ptr<SeriesData> data = std::make_unique<SeriesData>();
  std::unique_ptr<LikelihoodOptions> options = std::make_unique<LikelihoodOptions>();
  std::unique_ptr<LikelihoodWork> work = std::make_unique<LikelihoodWork>();
  std::unique_ptr<EstimationWork> est = std::make_unique<EstimationWork>();
  std::unique_ptr<ModelFit> fit = std::make_unique<ModelFit>();
  LikelihoodModel model{*spec, *reg, *data, *options, *work};

  Airline() {
    // The fixture lies beside this file: <source>/bench/.. /tests/data.
    const auto root = std::filesystem::path(__FILE__).parent_path().parent_path();
    std::ifstream in(root / "tests/data/air_passengers.txt");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream ss(line);
      double v;
      while (ss >> v) data->y[++n] = std::log(v);
    }
    data->NZ = n;
    spec->MQ = 12;
    spec->D = spec->BD = spec->Q = spec->BQ = 1;
    recompute_degrees(*spec, kFilterDifferenced);
    build_differencing(*spec);
    data->NW = n - spec->DFULL;
  }
};

void BM_AirlineLikelihood(benchmark::State& state) {
  Airline a;
  a.spec->x[1] = -0.4;
  a.spec->x[2] = -0.56;
  SeriesArray e{};
  FilterOutput out;
  EvaluationCounters c;
  for (auto _ : state) {
    evaluate_objective(a.model, std::span<double>(a.spec->x), e, out, c);
    benchmark::DoNotOptimize(out.F);
  }
}
BENCHMARK(BM_AirlineLikelihood);

void BM_AirlineEstimation(benchmark::State& state) {
  Airline a;
  for (auto _ : state) {
    a.spec->x[1] = -0.1;
    a.spec->x[2] = -0.1;
    estimate_model(a.model, std::span<double>(a.spec->x), 1e-4, *a.fit, *a.est);
    benchmark::DoNotOptimize(a.fit->F);
  }
}
BENCHMARK(BM_AirlineEstimation);

}  // namespace
