// Cost of the linear-algebra kernels at the sizes of one likelihood evaluation: the
// triangularisation of a 144 x 15 regression array (twelve years of monthly data, fifteen
// regressors) with and without the explicit Q, the least-squares solve after it, the
// square-root filter's (n + 1) x n time update and CHOLES on a 30 x 30 covariance.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "model/linalg.h"

namespace {

using virex::MatrixView;
using virex::QrFactor;
using virex::RegressionArray;
using virex::SquareMatrix;

// A full-rank design: a constant, a trend, seasonal cosines and sines, a deterministic noise.
void fill_design(MatrixView a, int m, int n) {
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= m; ++i) {
      const double t = i;
      double v = 1.0;
      if (j == 2) v = t / m;
      if (j > 2) v = (j % 2 ? std::cos(t * j * 0.37) : std::sin(t * j * 0.23)) + 0.01 * j;
      a(i, j) = v + 1e-3 * std::sin(17.0 * i * j);
    }
  }
}

// Copies the leading m x n block, the part a factorisation overwrites.
void copy_block(RegressionArray& source, RegressionArray& work, int m, int n) {
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= m; ++i) virex::view(work)(i, j) = virex::view(source)(i, j);
}

// Each iteration restores the design (the factorisation works in place) and factorises it; the
// timer is not paused around the copy, whose cost BM_CopyBlock gives on its own. Arguments:
// m, n, form_q. 144 x 15: a regression array; 14 x 13 and 27 x 26: the square-root filter's
// (n + 1) x n time-update pre-array (airline model with MQ = 12 and its fixed-lag form).
void BM_HouseholderQr(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const int form_q = static_cast<int>(state.range(2));
  auto source = std::make_unique<RegressionArray>();
  auto work = std::make_unique<RegressionArray>();
  fill_design(virex::view(*source), m, n);
  QrFactor qr;
  for (auto _ : state) {
    copy_block(*source, *work, m, n);
    int flag = m;
    benchmark::DoNotOptimize(virex::householder_qr(virex::view(*work), m, n, form_q, flag, qr));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HouseholderQr)
    ->Args({144, 15, 0})
    ->Args({144, 15, 1})
    ->Args({625, 30, 1})
    ->Args({14, 13, 0})
    ->Args({27, 26, 0});

void BM_CopyBlock(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  auto source = std::make_unique<RegressionArray>();
  auto work = std::make_unique<RegressionArray>();
  fill_design(virex::view(*source), m, n);
  for (auto _ : state) {
    copy_block(*source, *work, m, n);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyBlock)->Args({144, 15})->Args({625, 30});

void BM_QrSolve(benchmark::State& state) {
  const int m = 144, n = 15;
  auto work = std::make_unique<RegressionArray>();
  fill_design(virex::view(*work), m, n);
  QrFactor qr;
  int flag = m;
  virex::householder_qr(virex::view(*work), m, n, 1, flag, qr);
  std::array<double, m + 1> b{};
  for (int i = 1; i <= m; ++i) b[i] = std::sin(0.1 * i);
  std::array<double, n + 1> x{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(virex::qr_solve(virex::view(*work), qr, b, x));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_QrSolve);

void BM_Choles(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SquareMatrix source{};
  MatrixView s = virex::view(source);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) s(i, j) = std::pow(0.8, std::abs(i - j)) + (i == j ? 1.0 : 0.0);
  SquareMatrix work{};
  for (auto _ : state) {
    work = source;
    benchmark::DoNotOptimize(virex::CHOLES(virex::view(work), n));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Choles)->Arg(30);

}  // namespace
