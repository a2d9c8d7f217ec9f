// Observation counts of the automatic procedure.
#include "modelling/feasibility.h"

#include <algorithm>
#include <cmath>

#include "io/fio.h"

namespace virex {

namespace {

constexpr int kReport = 7;
constexpr int kMaxLongAr = 50;

// Degrees of freedom of the model and, for a mixed model, of its MA part on the observations
// left by the AR part: false when either is negative.
bool hr_has_room(const ArimaSpec& m, int NZ) {
  if (hr_dof(NZ, m.D, m.BD, m.P, m.BP, m.Q, m.BQ, m.MQ) < 0) return false;
  if (m.P + m.BP > 0 && m.Q + m.BQ > 0)
    return hr_dof(NZ - m.PFULL, m.D, m.BD, 0, 0, m.Q, m.BQ, m.MQ) >= 0;
  return true;
}

}  // namespace

int hr_dof(int N, int D, int BD, int P, int BP, int Q, int BQ, int MQ) {
  const int f = N - D - MQ * BD;
  if (f <= 0) return f - 1;
  const int p_full = P + MQ * BP;
  const int q_full = Q + MQ * BQ;
  const int log_term = static_cast<int>(std::log(static_cast<double>(f) * f));
  int L = std::max({2 * q_full, p_full, log_term});
  if (L >= f) L = std::min(L, f - f / 4);
  L = std::min(L, kMaxLongAr);
  return f - L - std::max(p_full, q_full) - (P + BP * (P + 1)) - (Q + BQ * (Q + 1));
}

void check_hr_feasible(const ArimaSpec& m, int NZ, int NCONC, int out, int& IATIP, int& IMVX) {
  if (!hr_has_room(m, NZ) && IMVX == 0) {
    IMVX = 1;
    if (out == 1) {
      fio::write(kReport, "(/A)", " TOO FEW OBSERVATIONS TO APPLY ");
      fio::write(kReport, "(A)", " HANNAN-RISSANEN'S METHOD FOR");
      fio::write(kReport, "(A)", " AUTOMATIC OUTLIER DETECTION.");
      fio::write(kReport, "(A)", " EXACT MAXIMUM LIKELIHOOD WILL BE ");
      fio::write(kReport, "(A)", " USED. IMVX CHANGED TO 1.");
    }
  }
  const int room = NZ - std::max(m.PFULL + m.DFULL, m.QFULL) - NCONC - (15 * NZ) / 100 - m.MQ;
  if (room <= 0) IATIP = 0;
}

bool check_hr_initial_feasible(const ArimaSpec& m, int NZ) { return !hr_has_room(m, NZ); }

bool check_arma_id_feasible(const ArimaSpec& m, int NZ, int INIC) {
  // The largest model of the grid of INIC.
  int P = 3, BP = 2, Q = 3, BQ = 2;
  if (INIC <= 3) {
    P = Q = INIC == 2 ? 2 : 3;
    BP = m.BD == 1 ? 0 : 1;
    BQ = 1;
  }
  if (m.MQ <= 1) BP = BQ = 0;
  return hr_dof(NZ, m.D, m.BD, P, BP, Q, BQ, m.MQ) < 0 ||
         hr_dof(NZ - P - m.MQ * BP, m.D, m.BD, 0, 0, Q, BQ, m.MQ) < 0;
}

bool check_diff_id_feasible(int NZ, int MQ, int IDIF) {
  const int P = IDIF >= 4 ? 2 : 0;
  return hr_dof(NZ, 2, 1, P, 0, 0, 0, MQ) < 0 || hr_dof(NZ - P, 2, 1, 0, 0, 0, 0, MQ) < 0;
}

}  // namespace virex
