// Shared set-up of the likelihood and estimation tests: the model records on the heap, a
// reader for the airline fixture, and dense Gaussian computations (covariance matrix of the
// observations, its Cholesky factor) that serve as the independent reference.
#pragma once

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/estimation.h"
#include "model/initial_estimates.h"
#include "model/likelihood.h"

namespace virex::testing {

struct ModelFixture {
  std::unique_ptr<ArimaSpec> arima = std::make_unique<ArimaSpec>();
  std::unique_ptr<RegressionSet> reg = std::make_unique<RegressionSet>();
  std::unique_ptr<SeriesData> data = std::make_unique<SeriesData>();
  std::unique_ptr<LikelihoodOptions> options = std::make_unique<LikelihoodOptions>();
  std::unique_ptr<LikelihoodWork> work = std::make_unique<LikelihoodWork>();
  std::unique_ptr<EstimationWork> est = std::make_unique<EstimationWork>();
  std::unique_ptr<ModelFit> fit = std::make_unique<ModelFit>();
  LikelihoodModel model{*arima, *reg, *data, *options, *work};

  // Orders (MQ, P, D, Q, BP, BD, BQ) for filter kind 2; ARMA parameters into arima->x.
  void set_model(int mq, int p, int d, int q, int bp, int bd, int bq,
                 const std::vector<double>& x = {}) {
    arima->MQ = mq;
    arima->P = p;
    arima->D = d;
    arima->Q = q;
    arima->BP = bp;
    arima->BD = bd;
    arima->BQ = bq;
    recompute_degrees(*arima, kFilterDifferenced);
    build_differencing(*arima);
    for (size_t i = 0; i < x.size(); ++i) arima->x[i + 1] = x[i];
  }
  // The series; NW = NZ - DFULL differenced observations.
  void set_series(const std::vector<double>& y) {
    data->NZ = static_cast<int>(y.size());
    for (size_t t = 0; t < y.size(); ++t) data->y[t + 1] = y[t];
    data->NW = data->NZ - arima->DFULL;
  }
  std::span<double> x() { return std::span<double>(arima->x); }
};

// The 144 monthly airline passenger totals of tests/data/air_passengers.txt.
inline std::vector<double> airline_passengers() {
  std::ifstream in(std::string(VIREX_SOURCE_DIR) + "/tests/data/air_passengers.txt");
  std::vector<double> v;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    double d;
    while (ss >> d) v.push_back(d);
  }
  return v;
}

// The airline model (0,1,1)(0,1,1)12 with theta_1 = th and THETA_1 = bth in x, for filter
// kind 2, with its differencing and polynomials built.
inline void set_airline(ArimaSpec& a, double th, double bth) {
  a.MQ = 12;
  a.P = a.BP = 0;
  a.D = a.BD = a.Q = a.BQ = 1;
  recompute_degrees(a, kFilterDifferenced);
  build_differencing(a);
  a.x[1] = th;
  a.x[2] = bth;
  build_polynomials(a, a.x);
}

// The blocks of numbers of tests/data/outlier_airline.txt, one after each comment line: R's
// estimates on the series without outliers; those with the three true dummies followed by
// their t values; the largest standardised residual of the clean series; the 180 observations.
inline std::vector<std::vector<double>> outlier_airline_blocks() {
  std::ifstream in(std::string(VIREX_SOURCE_DIR) + "/tests/data/outlier_airline.txt");
  std::vector<std::vector<double>> blocks;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') {
      blocks.emplace_back();
      continue;
    }
    std::istringstream ss(line);
    double v;
    while (!blocks.empty() && ss >> v) blocks.back().push_back(v);
  }
  return blocks;
}

// The 180 observations with outliers of that file.
inline std::vector<double> outlier_airline_series() {
  const auto blocks = outlier_airline_blocks();
  return blocks.size() == 4 ? blocks[3] : std::vector<double>{};
}

// Their natural logarithms, the series of the airline model.
inline std::vector<double> log_airline() {
  auto y = airline_passengers();
  for (double& v : y) v = std::log(v);
  return y;
}

// Autocovariances of the ARMA part of arima (polynomials built) by the psi-weight sums.
inline std::vector<double> acov_by_psi(const ArimaSpec& s, int maxlag) {
  const int L = 600;
  std::vector<double> psi(L + 1);
  poly_divide(s.ma_poly, s.QFULL, s.ar_poly, s.PFULL, L, psi);
  std::vector<double> g(maxlag + 1, 0.0);
  for (int h = 0; h <= maxlag; ++h) {
    for (int k = 0; k + h <= L; ++k) g[h] += psi[k] * psi[k + h];
  }
  return g;
}

// Dense Gaussian quantities of observations at the given 0-based times of a stationary
// process with autocovariances g: log det Omega, and Omega^-1 applied through the Cholesky
// factor (solve returns L^-1 v).
struct DenseGaussian {
  int n = 0;
  std::vector<double> L;
  double logdet = 0.0;
  DenseGaussian(const std::vector<double>& g, const std::vector<int>& times) {
    n = static_cast<int>(times.size());
    L.assign(n * n, 0.0);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j <= i; ++j) {
        double s = g[std::abs(times[i] - times[j])];
        for (int k = 0; k < j; ++k) s -= L[i * n + k] * L[j * n + k];
        L[i * n + j] = i == j ? std::sqrt(s) : s / L[j * n + j];
      }
      logdet += 2.0 * std::log(L[i * n + i]);
    }
  }
  std::vector<double> solve(const std::vector<double>& v) const {
    std::vector<double> e(n);
    for (int i = 0; i < n; ++i) {
      double s = v[i];
      for (int k = 0; k < i; ++k) s -= L[i * n + k] * e[k];
      e[i] = s / L[i * n + i];
    }
    return e;
  }
};

inline double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// Deterministic standard normal draws (LCG and Box-Muller), for simulated series.
struct Normals {
  unsigned long long s;
  explicit Normals(unsigned long long seed) : s(seed) {}
  double uniform() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return ((s >> 11) + 0.5) / 9007199254740992.0;
  }
  double next() {
    const double u = uniform(), v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
};

}  // namespace virex::testing
