// Namelist transfer and report echo of the run parameters.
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

namespace {

std::string upper_case(std::string_view text) {
  std::string up(text);
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return up;
}

// Position of the first '&' or '$' that opens the group `group` (upper case) in `up`, npos
// when none.
std::size_t group_start(const std::string& up, std::string_view group) {
  const std::string name(group);
  return std::min(up.find("&" + name), up.find("$" + name));
}

// How the text of a group goes on after `from`: the group is closed by '/', by '&' or '$'
// alone or followed by END; a '&' or '$' followed by another name starts the next group, so
// this one has lost its end.
enum class GroupText { Open, Closed, NextGroup };
GroupText group_text_from(const std::string& up, std::size_t from) {
  const std::size_t at = up.find_first_of("/&$", from);
  if (at == std::string::npos) return GroupText::Open;
  if (up[at] == '/') return GroupText::Closed;
  std::size_t name_end = at + 1;
  while (name_end < up.size() && std::isalnum(static_cast<unsigned char>(up[name_end])))
    ++name_end;
  const std::string name = up.substr(at + 1, name_end - at - 1);
  return name.empty() || name == "END" ? GroupText::Closed : GroupText::NextGroup;
}

}  // namespace

GroupScan take_namelist_group(int unit, std::string_view group, bool must_start_here,
                              std::vector<std::string>& lines) {
  lines.clear();
  std::string line;
  bool in_group = false;
  bool first_line = true;
  while (read_full_line(unit, line) == 0) {
    const std::string up = upper_case(line.substr(0, last_nonblank(line)));
    std::size_t from = 0;
    if (!in_group) {
      const auto first = up.find_first_not_of(' ');
      if (first == std::string::npos) continue;  // blank lines before the group
      const auto start = group_start(up, group);
      if (must_start_here && first_line && start != first) {
        fio::backspace(unit);
        return GroupScan::Missing;
      }
      first_line = false;
      if (start == std::string::npos) continue;  // another group or other lines: passed over
      in_group = true;
      from = start + 1 + group.size();
    } else if (line.find('=') == std::string::npos && starts_series(unit, line)) {
      // A group that has lost its end must not swallow the next series: its title (a line of
      // text without a key, followed by a header line and observations) ends the group.
      fio::backspace(unit);
      return GroupScan::Unterminated;
    }
    switch (group_text_from(up, from)) {
      case GroupText::Open:
        lines.push_back(line);
        break;
      case GroupText::Closed:
        lines.push_back(line);
        return GroupScan::Complete;
      case GroupText::NextGroup:
        // The line that starts the next group is left for the next reader.
        if (!lines.empty()) {
          fio::backspace(unit);
          return GroupScan::Unterminated;
        }
        lines.push_back(line);  // the group's own first line: INPUT followed by a group name
        return GroupScan::Unterminated;
    }
  }
  return in_group ? GroupScan::Unterminated : GroupScan::EndOfInput;
}

GroupScan take_input_group(int unit, bool must_start_here, std::vector<std::string>& lines) {
  return take_namelist_group(unit, "INPUT", must_start_here, lines);
}

// The group is taken line by line up to its end, so that a group that cannot be read never
// leaves the reader inside it, and read from the text of its lines, each without its trailing
// blanks.
int read_namelist_group(int unit, std::string_view group, bool must_start_here,
                        std::span<const fio::NamelistVar> items) {
  std::vector<std::string> lines;
  const GroupScan scan = take_namelist_group(unit, group, must_start_here, lines);
  if (scan == GroupScan::EndOfInput) return -1;
  if (scan != GroupScan::Complete) return 2;
  // Keys and values are plain ASCII; a byte above 127 must never reach the namelist reader.
  std::string text;
  for (const std::string& l : lines) {
    if (!is_ascii_text(l)) return 2;
    text.append(l, 0, last_nonblank(l)).push_back('\n');
  }
  const int st = fio::read_text_namelist(text, group, items);
  return st < 0 ? 2 : st;
}

namespace {

// Reads one INPUT group from `unit` into `p`. On failure `p` is unchanged. A group of the input
// file is read by read_namelist_group; the saved group is always complete. Returns 0, a
// negative value at the end of input before any group, a positive value otherwise.
int transfer_in(RunParameters& p, int unit, bool must_start_here) {
  RunParameters work = p;
  double smtr = work.SMTR;
  const std::vector<fio::NamelistVar> items = namelist_items(work, smtr);
  int st = 0;
  if (unit == kParameterStoreUnit) {
    st = fio::read_namelist(unit, "INPUT", items);
    if (st < 0) st = 2;
  } else {
    st = read_namelist_group(unit, "INPUT", must_start_here, items);
  }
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
      set_parameter_defaults(p, nz);
      return;
    case static_cast<int>(ParameterMode::ReadInput): {
      // In a run of series that each have their own namelist, the group follows the
      // observations: a series whose group is missing must not take the next one's.
      const int st = transfer_in(p, fio::kInputUnit, p.ITER == 3);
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
      if (fio::rewind(kParameterStoreUnit) != 0 || transfer_in(p, kParameterStoreUnit, false) != 0)
        status = 2;
      return;
    }
    default:
      return;
  }
}

std::string parameter_range_problem(const RunParameters& p) {
  RunParameters copy = p;
  double smtr = copy.SMTR;
  const auto outside = [](int v) { return v < -kMaxParameterValue || v > kMaxParameterValue; };
  std::string key;
  int value = 0;
  for (const fio::NamelistVar& item : namelist_items(copy, smtr)) {
    if (item.is_double) {
      // A real literal beyond the range of doubles (1E400) reads as an infinite value.
      const double* v = static_cast<const double*>(item.addr);
      for (int i = 0; i < item.count; ++i) {
        if (std::isfinite(v[i])) continue;
        const std::string name = item.count == 1 ? std::string(item.name)
                                                 : std::string(item.name) + "(" +
                                                       std::to_string(i + 1) + ")";
        return " " + name + (v[i] > 0 ? "=+" : "=-") + "INFINITY IS NOT A FINITE NUMBER";
      }
      continue;
    }
    const int* v = static_cast<const int*>(item.addr);
    for (int i = 0; i < item.count && key.empty(); ++i) {
      if (!outside(v[i])) continue;
      key = item.count == 1 ? std::string(item.name)
                            : std::string(item.name) + "(" + std::to_string(i + 1) + ")";
      value = v[i];
    }
    if (!key.empty()) break;
  }
  if (key.empty() && outside(p.SMTR)) {
    key = "SMTR";
    value = p.SMTR;
  }
  if (key.empty()) return {};
  return " " + key + "=" + std::to_string(value) + " IS NOT BETWEEN " +
         std::to_string(-kMaxParameterValue) + " AND " + std::to_string(kMaxParameterValue);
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
