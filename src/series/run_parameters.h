// The run parameters of one pass: the 87 keys of the INPUT namelist at their defaults. The
// namelist reader, the saved copy of an ITER=2 run and the parameter echo are in
// run/run_parameters.h.
#pragma once

#include <array>

#include "capacity.h"

namespace virex {

using ParBlock = std::array<double, kMaxParBlock>;   // element 0 is lag 1
using FlagBlock = std::array<int, kMaxParBlock>;

struct RunParameters {
  int LAM = 999, IMEAN = 1, D = 1, BD = 1, P = 0, BP = 0, Q = 1, BQ = 1, PG = 0, MQ = 12;
  int INIT = 0, IREG = 0, ITRAD = 0, IEAST = 0, IDUR = 6, M = 36, INCON = 0, NBACK = 0;
  int NPRED = 0, INTERP = 2, DUVAK = 0;
  ParBlock TH{}, BTH{}, PHI{}, BPHI{};
  double VA = 3.0;
  int IFILT = 2;
  ParBlock RG{};
  int IDENSC = 1, IROOT = 2, IQM = 999, IGRBAR = 0, INIC = 9999;
  double TOL = 1.0e-4;
  int ICONCE = 1, ICDET = 1, IATIP = 0, IMVX = 0, IDIF = 0;
  FlagBlock JPR{}, JPS{}, JQR{}, JQS{};
  int ITER = 0;
  double UB1 = 0.97, UB2 = 0.88, UBP = 0.96, PC = 0.12, FCT = 1.0126582278481011;
  double CANCEL = 0.1;
  int AIO = 2;
  double XL = 0.99, UR = 1.0;
  int OUT = 0, NBAL = 1, FULL = 0, INT1 = 1, INT2 = 0, RSA = 0, QMAX = 50;
  double TSIG = 1.0;
  int IFAL = 0;
  double DVA = 0.0;
  int LOGN = 1;
  double PCR = 0.95;
  int ISTDV = 0;
  double DELTATC = 0.7;
  int NOADMISS = 1, BIAS = 1;
  double HS = 1.5;
  int CRMEAN = 0;
  double EPSPHI = 2.0;
  int SMTR = 0;  // read as a real, held truncated toward zero
  double THTR = -0.4, RMOD = 0.5, MAXBIAS = 0.5;
  int INTD1 = 1, INTD2 = -1, PROBEX = 0;
  double K1 = 4.0, K2 = 5.0;
  int SENS = 1, SIMUL = 0, UNITS = 0, NMATRIX = 1;
  double MINABS = 0.0;
  int MODELSUMM = 0;
};

// Every default for a series of `nz` values; ITER keeps its value.
void set_parameter_defaults(RunParameters& p, int nz);

// Critical value of outlier detection for a series of nz values.
double default_critical_value(int nz);

}  // namespace virex
