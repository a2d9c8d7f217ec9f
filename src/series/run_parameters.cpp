// The defaults of the run parameters for a series.
#include "series/run_parameters.h"

namespace virex {

double default_critical_value(int nz) {
  if (nz <= 50) return 3.0;
  if (nz < 450) return 3.0 + 0.0025 * (nz - 50);
  return 4.0;
}

void set_parameter_defaults(RunParameters& p, int nz) {
  const int iter = p.ITER;
  p = RunParameters{};
  p.ITER = iter;
  p.TH.fill(-0.1);
  p.BTH.fill(-0.1);
  p.PHI.fill(-0.1);
  p.BPHI.fill(-0.1);
  p.RG.fill(0.1);
  p.JPR.fill(0);
  p.JPS.fill(0);
  p.JQR.fill(0);
  p.JQS.fill(0);
  p.VA = default_critical_value(nz);
  p.INT2 = nz;
}

}  // namespace virex
