// The INPUT namelist of one pass: the 87 run parameters, their defaults, the reading of the
// namelist from the input file, the saved copy shared by the series of an ITER=2 run
// (ParameterStore) and the echo of the parameters in the report.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capacity.h"
#include "io/fio.h"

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

// Number of keys of the INPUT namelist.
inline constexpr int kRunParameterKeys = 87;

// The namelist items of `p` in namelist order. SMTR is transferred through `smtr_real`.
std::vector<fio::NamelistVar> namelist_items(RunParameters& p, double& smtr_real);

enum class ParameterMode { Defaults = 0, ReadInput = 1, Save = 2, Restore = 4 };

// Stream of the saved first namelist of an ITER=2 run.
inline constexpr int kParameterStoreUnit = 32;

// Mode 0: every default for a series of `nz` values (ITER is left alone).
// Mode 1: reads one INPUT namelist from stream 5 (a text input); keys not given keep their
//         values, a failed read changes nothing and leaves the stream after the group. With
//         ITER = 3 from an earlier pass the group must follow at once. Status 0 read, 1 end of
//         input while ITER = 1, 2 any failure.
// Mode 2: writes the record to ParameterStore (stream 32, scratch). Status 0.
// Mode 4: rewinds ParameterStore and reads the record back. Status 0 or 2.
// Any other mode does nothing (status 0).
void read_run_parameters(RunParameters& p, int nz, int mode, int& status);

// Where the next INPUT group of the input file lies.
enum class GroupScan {
  Complete,      // read up to the line that closes it
  Missing,       // the first non-blank line opens no group; it is left unread
  Unterminated,  // the end of input, or the start of the next group, came before its end
  EndOfInput,    // no group before the end of input
};

// Takes the lines of the next namelist group `group` (upper case, "INPUT" or "REG") from the
// text input on `unit`, each as it stands in the input: from the line that opens it to the line
// that closes it ('/', or '&' or '$' alone or followed by END), passing over the lines before
// it. With `must_start_here` the first non-blank line must open that group (Missing otherwise,
// the line left unread). A line that starts the next group before this one is closed is left
// unread. `lines` receives the group's lines.
GroupScan take_namelist_group(int unit, std::string_view group, bool must_start_here,
                              std::vector<std::string>& lines);
// The same for the INPUT group.
GroupScan take_input_group(int unit, bool must_start_here, std::vector<std::string>& lines);

// Reads the next group `group` of `unit` (taken by take_namelist_group) into `items`. Keys
// absent from the text keep their values; on failure no item changes. Returns 0, -1 at the end
// of input before any group, a positive value when the group is missing, has lost its end or
// cannot be read.
int read_namelist_group(int unit, std::string_view group, bool must_start_here,
                        std::span<const fio::NamelistVar> items);

// Bound of every integer key (and array element) in absolute value. The orders, counts, spans
// and switches of a pass that the rules accept or repair are far smaller, and within the bound
// a sum of a thousand such values, or one times a frequency, cannot wrap.
inline constexpr int kMaxParameterValue = 1000000;

// The report line that names the first integer key of `p` (in namelist order, an array
// element as KEY(i)) whose value is outside +-kMaxParameterValue; empty when there is none.
std::string parameter_range_problem(const RunParameters& p);

// Critical value of outlier detection for a series of nz values.
double default_critical_value(int nz);

// The parameter echo of the report, formats 1 to 4, on `unit`.
void write_parameter_echo(const RunParameters& p, int unit);

}  // namespace virex
