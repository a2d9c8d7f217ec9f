// Defaults, namelist transfer and report echo of the run parameters.
#include "run/run_parameters.h"

#include "run/series_input.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace virex {

namespace {

fio::NamelistVar int_item(const char* name, int& v) { return {name, &v, false, 1}; }
fio::NamelistVar real_item(const char* name, double& v) { return {name, &v, true, 1}; }
fio::NamelistVar block_item(const char* name, ParBlock& v) {
  return {name, v.data(), true, kMaxParBlock};
}
fio::NamelistVar flag_item(const char* name, FlagBlock& v) {
  return {name, v.data(), false, kMaxParBlock};
}

int truncate_toward_zero(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::clamp(v, -2147483647.0, 2147483647.0);
  return static_cast<int>(std::trunc(v));
}

}  // namespace

std::vector<fio::NamelistVar> namelist_items(RunParameters& p, double& smtr_real) {
  return {
      int_item("LAM", p.LAM),         int_item("IMEAN", p.IMEAN),
      int_item("D", p.D),             int_item("BD", p.BD),
      int_item("P", p.P),             int_item("BP", p.BP),
      int_item("Q", p.Q),             int_item("BQ", p.BQ),
      int_item("PG", p.PG),           int_item("MQ", p.MQ),
      int_item("INIT", p.INIT),       int_item("IREG", p.IREG),
      int_item("ITRAD", p.ITRAD),     int_item("IEAST", p.IEAST),
      int_item("IDUR", p.IDUR),       int_item("M", p.M),
      int_item("INCON", p.INCON),     int_item("NBACK", p.NBACK),
      int_item("NPRED", p.NPRED),     int_item("INTERP", p.INTERP),
      int_item("DUVAK", p.DUVAK),     block_item("TH", p.TH),
      block_item("BTH", p.BTH),       block_item("PHI", p.PHI),
      block_item("BPHI", p.BPHI),     real_item("VA", p.VA),
      int_item("IFILT", p.IFILT),     block_item("RG", p.RG),
      int_item("IDENSC", p.IDENSC),   int_item("IROOT", p.IROOT),
      int_item("IQM", p.IQM),         int_item("IGRBAR", p.IGRBAR),
      int_item("INIC", p.INIC),       real_item("TOL", p.TOL),
      int_item("ICONCE", p.ICONCE),   int_item("ICDET", p.ICDET),
      int_item("IATIP", p.IATIP),     int_item("IMVX", p.IMVX),
      int_item("IDIF", p.IDIF),       flag_item("JPR", p.JPR),
      flag_item("JPS", p.JPS),        flag_item("JQR", p.JQR),
      flag_item("JQS", p.JQS),        int_item("ITER", p.ITER),
      real_item("UB1", p.UB1),        real_item("UB2", p.UB2),
      real_item("UBP", p.UBP),        real_item("PC", p.PC),
      real_item("FCT", p.FCT),        real_item("CANCEL", p.CANCEL),
      int_item("AIO", p.AIO),         real_item("XL", p.XL),
      real_item("UR", p.UR),          int_item("OUT", p.OUT),
      int_item("NBAL", p.NBAL),       int_item("FULL", p.FULL),
      int_item("INT1", p.INT1),       int_item("INT2", p.INT2),
      int_item("RSA", p.RSA),         int_item("QMAX", p.QMAX),
      real_item("TSIG", p.TSIG),      int_item("IFAL", p.IFAL),
      real_item("DVA", p.DVA),        int_item("LOGN", p.LOGN),
      real_item("PCR", p.PCR),        int_item("ISTDV", p.ISTDV),
      real_item("DELTATC", p.DELTATC), int_item("NOADMISS", p.NOADMISS),
      int_item("BIAS", p.BIAS),       real_item("HS", p.HS),
      int_item("CRMEAN", p.CRMEAN),   real_item("EPSPHI", p.EPSPHI),
      real_item("SMTR", smtr_real),   real_item("THTR", p.THTR),
      real_item("RMOD", p.RMOD),      real_item("MAXBIAS", p.MAXBIAS),
      int_item("INTD1", p.INTD1),     int_item("INTD2", p.INTD2),
      int_item("PROBEX", p.PROBEX),   real_item("K1", p.K1),
      real_item("K2", p.K2),          int_item("SENS", p.SENS),
      int_item("SIMUL", p.SIMUL),     int_item("UNITS", p.UNITS),
      int_item("NMATRIX", p.NMATRIX), real_item("MINABS", p.MINABS),
      int_item("MODELSUMM", p.MODELSUMM),
  };
}

double default_critical_value(int nz) {
  if (nz <= 50) return 3.0;
  if (nz < 450) return 3.0 + 0.0025 * (nz - 50);
  return 4.0;
}

namespace {

void set_defaults(RunParameters& p, int nz) {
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

// True when the next INPUT group of `unit` is closed by '/', '&END' or '$END' before the end
// of input (the reader of the group would otherwise accept a truncated group). The position of
// the stream is kept. A missing group counts as closed: the reader then reports end of input.
bool input_group_terminated(int unit) {
  int lines = 0;
  bool in_group = false;
  bool closed = true;
  std::string line;
  while (read_full_line(unit, line) == 0) {
    ++lines;
    std::string up = line;
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::size_t from = 0;
    if (!in_group) {
      const auto a = up.find("&INPUT");
      const auto b = up.find("$INPUT");
      const auto start = std::min(a, b);
      if (start == std::string::npos) continue;
      in_group = true;
      closed = false;
      from = start + 6;
    }
    const std::string rest = up.substr(from);
    if (rest.find('/') != std::string::npos || rest.find("&END") != std::string::npos ||
        rest.find("$END") != std::string::npos || rest.find('&') != std::string::npos ||
        rest.find('$') != std::string::npos) {
      closed = true;
      break;
    }
  }
  for (int i = 0; i < lines; ++i) fio::backspace(unit);
  return closed;
}

// Reads one INPUT group from `unit` into `p`. On failure `p` is unchanged. A group of the
// input file is first checked for its end; the saved group is always complete.
int transfer_in(RunParameters& p, int unit) {
  if (unit != kParameterStoreUnit && !input_group_terminated(unit)) return 2;
  RunParameters work = p;
  double smtr = work.SMTR;
  const std::vector<fio::NamelistVar> items = namelist_items(work, smtr);
  const int st = fio::read_namelist(unit, "INPUT", items);
  if (st != 0) return st;
  work.SMTR = truncate_toward_zero(smtr);
  p = work;
  return 0;
}

}  // namespace

void read_run_parameters(RunParameters& p, int nz, int mode, int& status) {
  status = 0;
  switch (mode) {
    case static_cast<int>(ParameterMode::Defaults):
      set_defaults(p, nz);
      return;
    case static_cast<int>(ParameterMode::ReadInput): {
      const int st = transfer_in(p, fio::kInputUnit);
      if (st == 0) return;
      status = (st < 0 && p.ITER == 1) ? 1 : 2;
      return;
    }
    case static_cast<int>(ParameterMode::Save): {
      fio::close(kParameterStoreUnit);
      fio::open_scratch(kParameterStoreUnit);
      RunParameters copy = p;
      double smtr = copy.SMTR;
      const std::vector<fio::NamelistVar> items = namelist_items(copy, smtr);
      fio::write_namelist(kParameterStoreUnit, "INPUT", items);
      return;
    }
    case static_cast<int>(ParameterMode::Restore): {
      if (fio::rewind(kParameterStoreUnit) != 0 || transfer_in(p, kParameterStoreUnit) != 0)
        status = 2;
      return;
    }
    default:
      return;
  }
}

void write_parameter_echo(const RunParameters& p, int unit) {
  fio::write(unit,
             "(/,/,' MODEL PARAMETERS ',/,' ----------------',/,2X,'MQ=',I3,9X,'IMEAN=',I3,6X,"
             "'LAM=',I3,6X,'D=',I3,7X,'BD=',I3,/,2X,'P=',I3,10X,'BP=',I3,9X,'Q=',I3,8X,'BQ=',"
             "I3,6X,'IREG=',I3,/,2X,'ITRAD=',I3,6X,'IEAST=',I3,6X,'IDUR=',I3,5X,'M=',I3,7X,"
             "'IQM=',I3)",
             p.MQ, p.IMEAN, p.LAM, p.D, p.BD, p.P, p.BP, p.Q, p.BQ, p.IREG, p.ITRAD, p.IEAST,
             p.IDUR, p.M, p.IQM);
  fio::write(unit,
             "(2X,'INCON=',I3,6X,'NBACK=',I3,6X,'NPRED=',I3,4X,'INTERP=',I3,2X,'INIT=',I3,/,"
             "2X,'IFILT=',I3,6X,'IDENSC=',I3,5X,'IROOT=',I3,4X,'INIC=',I3,4X,'ICONCE=',I3,/,"
             "2X,'ICDET=',I3,6X,'IATIP=',I3,6X,'IMVX=',I3,5X,'IDIF=',I3,4X,'PG=',I3,/,2X,"
             "'AIO=',I3,8X,'INT1=',I3,7X,'INT2=',I4,4X,'RSA=',I3,5X,'DUVAK=',I3,/,2X,'VA=',"
             "F5.2,7X,'TOL=',E11.3,13X,'PC=',E11.3)",
             p.INCON, p.NBACK, p.NPRED, p.INTERP, p.INIT, p.IFILT, p.IDENSC, p.IROOT, p.INIC,
             std::min(p.ICONCE, 1), p.ICDET, p.IATIP, p.IMVX, p.IDIF, p.PG, p.AIO, p.INT1,
             p.INT2, p.RSA, p.DUVAK, p.VA, p.TOL, p.PC);
  fio::write(unit,
             "(2X,'NOADMISS=',I2,4X,'BIAS=',I2,8X,'SMTR=',I2,/,2X,'THTR=',F7.3,3X,'RMOD=',"
             "F7.3,3X,'MAXBIAS=',F7.3,/,/)",
             p.NOADMISS, p.BIAS, p.SMTR, p.THTR, p.RMOD, p.MAXBIAS);
  // Only the blocks of the working orders are shown.
  const struct {
    const char* label;
    const ParBlock& values;
    int count;
  } blocks[] = {{"TH = ", p.TH, p.Q}, {"BTH = ", p.BTH, p.BQ}, {"PHI = ", p.PHI, p.P},
                {"BPHI = ", p.BPHI, p.BP}};
  for (const auto& b : blocks) {
    const int n = std::clamp(b.count, 0, kMaxParBlock);
    if (n == 0) continue;
    fio::write(unit, "(/A,(6F12.2))", b.label, std::span<const double>(b.values.data(), n));
  }
}

}  // namespace virex
