// Speed of the root finder on the moving-average polynomials of monthly models: degree 13
// (1 + t B)(1 + T B^12) and degree 26 (1 + t1 B + t2 B^2)(1 + T1 B^12 + T2 B^24), with and
// without Newton polishing, and the repair of a non-invertible degree-26 polynomial.
#include <benchmark/benchmark.h>

#include <array>

#include "model/roots.h"

namespace {

using virex::HibmnOptions;
using virex::RootSet;

// Monic coefficients of (1 + t1 B + t2 B^2)(1 + T1 B^12 + T2 B^24), c[0] = 1.
std::array<double, virex::kMaxRootDegree + 1> seasonal_ma(double t1, double t2, double T1,
                                                          double T2) {
  std::array<double, virex::kMaxRootDegree + 1> c{};
  const double reg[3] = {1.0, t1, t2};
  const double seas[3] = {1.0, T1, T2};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) c[i + 12 * k] += reg[i] * seas[k];
  }
  return c;
}

void run(benchmark::State& state, const std::array<double, virex::kMaxRootDegree + 1>& c, int n,
         int mode, bool polish) {
  RootSet roots;
  HibmnOptions options;
  options.polish = polish;
  for (auto _ : state) {
    int fail = 0;
    virex::HIBMN(c, n, 1e-12, mode, roots, fail, options);
    benchmark::DoNotOptimize(roots.re[1]);
    if (fail != 0) state.SkipWithError("HIBMN failed");
  }
}

void BM_HIBMN_Degree13(benchmark::State& state) {
  run(state, seasonal_ma(-0.4, 0.0, -0.6, 0.0), 13, virex::kHibmnRoots, state.range(0) != 0);
}
void BM_HIBMN_Degree26(benchmark::State& state) {
  run(state, seasonal_ma(-0.4, 0.2, -0.5, 0.15), 26, virex::kHibmnRoots, state.range(0) != 0);
}
void BM_HIBMN_Degree26_Repair(benchmark::State& state) {
  // Regular factor with the complex pair of modulus 1.25 outside the unit circle.
  run(state, seasonal_ma(-2.3, 1.5625, -0.4, 0.2), 26, virex::kHibmnRepair, true);
}

BENCHMARK(BM_HIBMN_Degree13)->ArgName("polish")->Arg(1)->Arg(0);
BENCHMARK(BM_HIBMN_Degree26)->ArgName("polish")->Arg(1)->Arg(0);
BENCHMARK(BM_HIBMN_Degree26_Repair);

}  // namespace
