// Number cells, the echo of changed parameters, the summary file, the batch matrices and the
// model lines of the list file.
#include "report/batch_matrices.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "fixed_text.h"
#include "io/fio.h"
#include "report/modelling_results.h"
#include "series/output_files.h"
#include "series/pass.h"
#include "series/run_context.h"
#include "report/widened_fields.h"

namespace virex {

namespace {

// Turns the final model of one series into fixed-width text: `batch_row_of` gathers orders,
// estimates, statistics and outliers into a `BatchRow`, and the row functions format it. With ITER
// = 0 `write_series_rows` puts all sections into one summary on unit 21; with other values it
// writes one line to each of six matrix files, unit 21 then being the fit matrix. The list file
// lines come from the same `BatchRow`. Files must be opened and their headers written before rows
// arrive, and the parameter echo precedes the modelling, which is why it uses the series counter
// plus one.
constexpr int kFitUnit = 21;            // VFIT.M, or summary.txt in a single-series run
constexpr int kDeterministicUnit = 13;  // VDETERM.M
constexpr int kArmaUnit = 14;           // VARMAPAR.M
constexpr int kCalendarUnit = 62;       // VCALEND.M
constexpr int kOutlierUnit = 63;        // VOUTLIER.M
constexpr int kRegressionUnit = 64;     // VREGVAR.M
constexpr int kParameterUnit = 65;      // VPARAMS.M
constexpr int kCellsPerLine = 150;
// Magnitudes below this count as zero in `append_number`, which then writes either a dash or a
// plain 0, depending on the caller.
constexpr double kZero = 1e-18;
// Largest magnitude of a t value in the ARMA and calendar rows: its cell is an F4.0 field from
// 10 on, which holds two digits with a minus sign.
constexpr double kMaxT = 99.0;

// `text` after the last non-blank character of `line`.
void append_after_last_nonblank(std::string& line, std::string_view text) {
  // Trailing blanks of the line are lost before each cell is added, so the space between columns
  // has to come from the leading blanks of the next cell. A line of blanks only becomes empty.
  const auto end = line.find_last_not_of(' ');
  line.resize(end == std::string::npos ? 0 : end + 1);
  line += text;
}

// Only trailing blanks go; leading ones stay, and a text of blanks only becomes empty.
std::string trimmed(std::string text) {
  const auto end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

// A FORMAT whose one integer field is the series number `n`, with that field widened for a
// number that outgrows it.
std::string series_number_cell(std::string_view format, int n) {
  return fio::format(widen_integer_fields(format, {n}), n);
}

// Number of integer digits of a magnitude of at least 1.
int integer_digits(double magnitude) {
  int k = 1;
  double bound = 10.0;
  // 999.5 stays below the bound 1000 and gives 3, while 1000 reaches it and gives 4. The limit of
  // 40 ends the loop for an infinite magnitude, since the bound would grow to infinity too and the
  // comparison would stay true.
  while (magnitude >= bound && k < 40) {
    ++k;
    bound *= 10.0;
  }
  return k;
}

}  // namespace

// Writes a cell of `digits` + 2 characters, preceded by `skip` blanks when `skip_flag` is 1. The
// decimals shrink as the integer part grows, so the width stays fixed: with 6 digits, 12.3456 has
// two integer digits and is written as F8.4. The column headers rely on these widths, so a change
// of `digits` or `skip` in a caller must be matched there.
void append_number(double value, std::string& line, int digits, int skip_flag, int skip,
                   int zero_as_number) {
  const int a = digits;
  const double magnitude = std::fabs(value);
  // The negated comparison also holds for a NaN, which is therefore shown like a zero.
  const bool zero = !(magnitude >= kZero);
  int d = 0;
  if (!zero && magnitude < 1.0) {
    // A negative fraction gives up one decimal for its sign: with 6 digits 0.5 is 0.500000 and
    // -0.5 is -0.50000, both 8 characters wide.
    d = value >= 0.0 ? a : a - 1;
  } else {
    const int k = zero ? 0 : integer_digits(magnitude);
    d = k < a ? a - k : 0;
  }
  // The edit descriptors come from the numbers 0 to 11.
  const int n = std::clamp(skip_flag == 1 ? skip : 0, 0, 11);
  const int w = std::clamp(a + 2, 0, 11);
  d = std::clamp(d, 0, 11);
  const int length = n + w;
  if (zero && zero_as_number == 0) {
    // The dash stands in the last position of the cell, under the last digit of the numbers in the
    // same column.
    append_after_last_nonblank(line, std::string(std::max(length - 1, 0), ' ') + "-");
    return;
  }
  std::string fmt = "(";
  if (n > 0) fmt += std::to_string(n) + "X,";
  fmt += "F" + std::to_string(w) + "." + std::to_string(d) + ")";
  // The buffer is wider than the largest possible cell, 11 blanks plus a field of 11, and only the
  // first `length` characters are kept.
  std::string cell(80, ' ');
  fio::format_into(cell, fmt, zero ? 0.0 : value);
  append_after_last_nonblank(line, std::string_view(cell).substr(0, length));
}

// Counts periods from zero and wraps at `mq`: 24 monthly observations from period 3 give (2 + 23)
// % 12 + 1 = 2. A length of zero or less is treated as one observation, and an `mq` below 1 as 1,
// which avoids a division by zero.
int end_period(int nz, int start_period, int /*start_year*/, int mq) {
  const int m = std::max(mq, 1);
  return (start_period - 1 + std::max(nz - 1, 0)) % m + 1;
}

// Uses the same zero-based count as `end_period`, so the two must change together. For 24 monthly
// observations from period 3 of 2000, 25 / 12 adds two years and the end is period 2 of 2002.
int end_year(int nz, int start_period, int start_year, int mq) {
  const int m = std::max(mq, 1);
  return start_year + (start_period - 1 + std::max(nz - 1, 0)) / m;
}

// ---- parameter echo ------------------------------------------------------------------------

namespace {

// Pairs a format with a pointer to member, so that one table entry reads the same parameter from
// both the actual and the default set.
struct IntKey {
  const char* fmt;
  int RunParameters::*member;
};
struct RealKey {
  const char* fmt;
  double RunParameters::*member;
};
// The format of an array key takes two items, the index counted from 1 and the value.
struct FlagArrayKey {
  const char* fmt;
  FlagBlock RunParameters::*member;
};
struct RealArrayKey {
  const char* fmt;
  ParBlock RunParameters::*member;
};

// The integer keys in the order of the echo; CRMEAN, an integer key, is written as a real.
constexpr std::array<IntKey, 55> kIntKeys{{
    {"(3x,'lam=',I2)", &RunParameters::LAM},
    {"(3x,'imean=',I2)", &RunParameters::IMEAN},
    {"(3x,'d=',I2)", &RunParameters::D},
    {"(3x,'bd=',I2)", &RunParameters::BD},
    {"(3x,'p=',I2)", &RunParameters::P},
    {"(3x,'bp=',I2)", &RunParameters::BP},
    {"(3x,'q=',I2)", &RunParameters::Q},
    {"(3x,'bq=',I2)", &RunParameters::BQ},
    {"(3x,'pg=',I2)", &RunParameters::PG},
    {"(3x,'init=',I2)", &RunParameters::INIT},
    {"(3x,'ireg=',I2)", &RunParameters::IREG},
    {"(3x,'itrad=',I2)", &RunParameters::ITRAD},
    {"(3x,'ieast=',I2)", &RunParameters::IEAST},
    {"(3x,'idur=',I2)", &RunParameters::IDUR},
    {"(3x,'m=',I2)", &RunParameters::M},
    {"(3x,'incon=',I2)", &RunParameters::INCON},
    {"(3x,'nback=',I2)", &RunParameters::NBACK},
    {"(3x,'npred=',I2)", &RunParameters::NPRED},
    {"(3x,'interp=',I2)", &RunParameters::INTERP},
    {"(3x,'duvak=',I2)", &RunParameters::DUVAK},
    {"(3x,'ifilt=',I2)", &RunParameters::IFILT},
    {"(3x,'idensc=',I2)", &RunParameters::IDENSC},
    {"(3x,'iroot=',I2)", &RunParameters::IROOT},
    {"(3x,'iqm=',I2)", &RunParameters::IQM},
    {"(3x,'igrbar=',I2)", &RunParameters::IGRBAR},
    {"(3x,'inic=',I2)", &RunParameters::INIC},
    {"(3x,'iconce=',I2)", &RunParameters::ICONCE},
    {"(3x,'icdet=',I2)", &RunParameters::ICDET},
    {"(3x,'iatip=',I2)", &RunParameters::IATIP},
    {"(3x,'imvx=',I2)", &RunParameters::IMVX},
    {"(3x,'idif=',I2)", &RunParameters::IDIF},
    {"(3x,'iter=',I2)", &RunParameters::ITER},
    {"(3x,'aio=',I2)", &RunParameters::AIO},
    {"(3x,'out=',I2)", &RunParameters::OUT},
    {"(3x,'nbal=',I2)", &RunParameters::NBAL},
    {"(3x,'full=',I2)", &RunParameters::FULL},
    {"(3x,'int1=',I2)", &RunParameters::INT1},
    {"(3x,'int2=',I2)", &RunParameters::INT2},
    {"(3x,'rsa=',I2)", &RunParameters::RSA},
    {"(3x,'qmax=',I2)", &RunParameters::QMAX},
    {"(3x,'ifal=',I2)", &RunParameters::IFAL},
    {"(3x,'logn=',I2)", &RunParameters::LOGN},
    {"(3x,'istdv=',I2)", &RunParameters::ISTDV},
    {"(3x,'noadmiss=',I2)", &RunParameters::NOADMISS},
    {"(3x,'bias=',I2)", &RunParameters::BIAS},
    {"(3x,'crmean=',f8.3)", &RunParameters::CRMEAN},
    {"(3x,'smtr=',I2)", &RunParameters::SMTR},
    {"(3x,'intd1=',I2)", &RunParameters::INTD1},
    {"(3x,'intd2=',I2)", &RunParameters::INTD2},
    {"(3x,'probex=',I2)", &RunParameters::PROBEX},
    {"(3x,'sens=',I2)", &RunParameters::SENS},
    {"(3x,'simul=',I2)", &RunParameters::SIMUL},
    {"(3x,'units=',I2)", &RunParameters::UNITS},
    {"(3x,'nmatrix=',I2)", &RunParameters::NMATRIX},
    {"(3x,'modelsumm=',I2)", &RunParameters::MODELSUMM},
}};

constexpr std::array<FlagArrayKey, 4> kFlagArrays{{
    {"(3x,'jpr(',I1,')=',I2)", &RunParameters::JPR},
    {"(3x,'jps(',I1,')=',I2)", &RunParameters::JPS},
    {"(3x,'jqr(',I1,')=',I2)", &RunParameters::JQR},
    {"(3x,'jqs(',I1,')=',I2)", &RunParameters::JQS},
}};

constexpr std::array<RealArrayKey, 4> kRealArrays{{
    {"(3x,'th(',I1,')=',f8.3)", &RunParameters::TH},
    {"(3x,'bth(',I1,')=',f8.3)", &RunParameters::BTH},
    {"(3x,'phi(',I1,')=',f8.3)", &RunParameters::PHI},
    {"(3x,'bphi(',I1,')=',f8.3)", &RunParameters::BPHI},
}};

constexpr std::array<RealKey, 22> kRealKeys{{
    {"(3x,'va=',f8.3)", &RunParameters::VA},
    {"(3x,'tol=',f8.3)", &RunParameters::TOL},
    {"(3x,'ub1=',f8.3)", &RunParameters::UB1},
    {"(3x,'ub2=',f8.3)", &RunParameters::UB2},
    {"(3x,'ubp=',f8.3)", &RunParameters::UBP},
    {"(3x,'pc=',f8.3)", &RunParameters::PC},
    {"(3x,'fct=',f8.3)", &RunParameters::FCT},
    {"(3x,'cancel=',f8.3)", &RunParameters::CANCEL},
    {"(3x,'xl=',f8.3)", &RunParameters::XL},
    {"(3x,'ur=',f8.3)", &RunParameters::UR},
    {"(3x,'tsig=',f8.3)", &RunParameters::TSIG},
    {"(3x,'dva=',f8.3)", &RunParameters::DVA},
    {"(3x,'pcr=',f8.3)", &RunParameters::PCR},
    {"(3x,'deltatc=',f8.3)", &RunParameters::DELTATC},
    {"(3x,'hs=',f8.3)", &RunParameters::HS},
    {"(3x,'epsphi=',f8.3)", &RunParameters::EPSPHI},
    {"(3x,'thtr=',f8.3)", &RunParameters::THTR},
    {"(3x,'rmod=',f8.3)", &RunParameters::RMOD},
    {"(3x,'maxbias=',f8.3)", &RunParameters::MAXBIAS},
    {"(3x,'k1=',f8.3)", &RunParameters::K1},
    {"(3x,'k2=',f8.3)", &RunParameters::K2},
    {"(3x,'Minabs=',f8.3)", &RunParameters::MINABS},
}};

// LAM and IQM of 999 and INIC of 9999 ask the program to choose; they are not echoed.
bool left_to_the_program(int RunParameters::*member, int value) {
  // The pointer to member identifies the key, so the same number in another parameter, such as 999
  // elsewhere, is still echoed.
  if (member == &RunParameters::LAM || member == &RunParameters::IQM) return value == 999;
  if (member == &RunParameters::INIC) return value == 9999;
  return false;
}

}  // namespace

// Returns one cell for each parameter that differs from its default, integers first, then flag
// arrays, real arrays and single reals. The defaults are computed for this series length, so the
// same parameters may be echoed differently for another `nz`.
std::vector<std::string> changed_parameter_cells(const RunParameters& p, int nz) {
  // The defaults are laid over a copy of the actual parameters. A member that
  // `set_parameter_defaults` leaves untouched thus compares equal and is not echoed.
  RunParameters d = p;
  set_parameter_defaults(d, nz);
  std::vector<std::string> cells;
  for (const IntKey& key : kIntKeys) {
    const int value = p.*key.member;
    if (value == d.*key.member || left_to_the_program(key.member, value)) continue;
    // CRMEAN has an F8.3 format, so its integer value is converted to a real before it is
    // formatted.
    if (key.member == &RunParameters::CRMEAN)
      cells.push_back(fio::format(key.fmt, static_cast<double>(value)));
    else
      cells.push_back(fio::format(key.fmt, value));
  }
  for (const FlagArrayKey& key : kFlagArrays)
    for (int i = 0; i < kMaxParBlock; ++i)
      if ((p.*key.member)[i] != (d.*key.member)[i])
        cells.push_back(fio::format(key.fmt, i + 1, (p.*key.member)[i]));
  for (const RealArrayKey& key : kRealArrays)
    for (int i = 0; i < kMaxParBlock; ++i)
      if ((p.*key.member)[i] != (d.*key.member)[i])
        cells.push_back(fio::format(key.fmt, i + 1, (p.*key.member)[i]));
  for (const RealKey& key : kRealKeys)
    if (p.*key.member != d.*key.member) cells.push_back(fio::format(key.fmt, p.*key.member));
  return cells;
}

void echo_changed_parameters(const RunParameters& p, int unit, int nz, int series_number) {
  // The number leads the line for ITER = 1 and for 3 and above; otherwise `series_number` is
  // ignored. `echo_parameters_to_matrices` leaves the 'n' out of its header when ITER = 2 to
  // match.
  const bool numbered = p.ITER >= 1 && p.ITER != 2;
  std::string line = numbered ? series_number_cell("(I5)", series_number) : std::string();
  int cells_in_line = 0;
  for (const std::string& cell : changed_parameter_cells(p, nz)) {
    append_after_last_nonblank(line, cell);
    // The series number does not count as a cell, and continuation lines do not repeat it. With
    // 151 cells the first line holds 150 and the second holds one.
    if (++cells_in_line == kCellsPerLine) {
      fio::write(unit, "(A)", line);
      line.clear();
      cells_in_line = 0;
    }
  }
  // Without changed parameters nothing is written, not even the series number. After exactly 150
  // cells the count is back at 0, so no empty line follows.
  if (cells_in_line > 0) fio::write(unit, "(A)", line);
}

// ---- rows ------------------------------------------------------------------------------------

namespace {

// One slot of the ARMA and calendar rows: the estimate, its t value in parentheses (capped at
// 99 in magnitude, keeping its sign); an absent estimate shows a dash in both places.
void append_slot(std::string& line, const Estimate& e) {
  // A slot is 17 characters wide: 2 blanks and 8 for the value, 2 for the opening parenthesis with
  // its blank, 4 for the t value and 1 to close. Each pair of column titles in the headers, such
  // as 'PHI1' and '(t)' with their blanks, takes the same 17.
  append_number(e.value, line, 6, 1, 2, 0);
  append_after_last_nonblank(line, " (");
  append_number(std::clamp(e.t, -kMaxT, kMaxT), line, 2, 0, 0, 0);
  append_after_last_nonblank(line, ")");
}

// Slots are numbered 1 to 8 like the columns; element 0 is not used.
std::string slot_row(const BatchRow& row, bool matrix, const std::array<Estimate, 9>& slot) {
  std::string line = matrix ? series_number_cell("(I5)", row.n) : std::string();
  for (int k = 1; k <= 8; ++k) append_slot(line, slot[k]);
  return line;
}

// `i` counts from 0. A lag the model does not have yields an empty estimate, which `append_slot`
// shows as dashes, so the columns keep their places.
Estimate lag(const std::vector<Estimate>& block, std::size_t i) {
  return i < block.size() ? block[i] : Estimate{};
}

// The line of a row without cells, as its format writes it: it ends in the blank of its last
// '- ', which the trimmed record of the formatter drops.
std::string dash_line(const BatchRow& row, bool matrix) {
  return (matrix ? series_number_cell("(I5,2x,50('- '))", row.n) : fio::format("(9x,50('- '))")) +
         ' ';
}

}  // namespace

// Writes the orders and then nine statistics, whose zeros appear as numbers and not as dashes. The
// orders, LAM and IMEAN have one-digit fields. The numbered form puts the series number in place
// of the leading blanks.
std::string fit_row(const BatchRow& r, bool matrix) {
  std::string line =
      matrix ? fio::format(widen_integer_fields(
                               "(i4,x,i3,3x,i1,3x,i1,3x,i1,2x,i1,2x,i1,2x,i1,2x,i1,2x,i1)", {r.n}),
                           r.n, r.NZ, r.LAM, r.IMEAN, r.P, r.D, r.Q, r.BP, r.BD, r.BQ)
             : fio::format("(3x,i3,3x,i1,3x,i1,3x,i1,2x,i1,2x,i1,2x,i1,2x,i1,2x,i1)", r.NZ, r.LAM,
                           r.IMEAN, r.P, r.D, r.Q, r.BP, r.BD, r.BQ);
  // A QS of -99.99 marks a statistic that was not computed; its column then shows 0.000. The
  // tolerance avoids an exact comparison of reals.
  const bool qs_computed = std::fabs(r.QS + 99.99) > 1e-9;
  append_number(r.se_res, line, 7, 1, 1, 1);
  append_number(r.BIC, line, 6, 1, 1, 1);
  append_number(r.Q_value, line, 4, 1, 1, 1);
  append_number(r.N_test, line, 3, 1, 2, 1);
  append_number(r.SK_t, line, 3, 1, 2, 1);
  append_number(r.KUR_t, line, 3, 1, 2, 1);
  append_number(qs_computed ? r.QS : 0.0, line, 3, 1, 2, 1);
  append_number(r.Q2, line, 4, 1, 1, 1);
  append_number(r.RUNS_t, line, 3, 1, 2, 1);
  return line;
}

// Columns 1 to 3 take the regular AR lags, 4 the first seasonal AR lag, 5 to 7 the regular MA lags
// and 8 the first seasonal MA lag. Lags beyond these are left out. A model with P = 1 has dashes
// in columns 2 and 3.
std::string arma_row(const BatchRow& r, bool matrix) {
  std::array<Estimate, 9> slot{};
  for (int i = 0; i < 3; ++i) slot[1 + i] = lag(r.phi, i);
  slot[4] = lag(r.bphi, 0);
  for (int i = 0; i < 3; ++i) slot[5 + i] = lag(r.th, i);
  slot[8] = lag(r.bth, 0);
  return slot_row(r, matrix, slot);
}

std::string deterministic_row(const BatchRow& r, bool matrix) {
  int ao = 0, tc = 0, ls = 0;
  for (const BatchOutlier& o : r.outliers) {
    ao += o.type == OutlierType::AO;
    tc += o.type == OutlierType::TC;
    ls += o.type == OutlierType::LS;
  }
  // The total counts every entry of the list. An outlier of type IO is in it but in none of the
  // three separate counts, so the total can exceed their sum.
  const int total = static_cast<int>(r.outliers.size());
  const int users = static_cast<int>(r.user.size());
  if (matrix)
    return fio::format(
        widen_integer_fields("(i5,5x,i3,5x,i3,5x,i3,5x,i3,5x,i3,5x,i3,5x,i3,5x,i3)", {r.n}), r.n,
        r.ITRAD, r.IEAST, total, ao, tc, ls, users, r.missing);
  return fio::format("(3x,i3,5x,i3,5x,i3,5x,i3,5x,i3,5x,i3,5x,i3,5x,i3)", r.ITRAD, r.IEAST, total,
                     ao, tc, ls, users, r.missing);
}

std::string calendar_row(const BatchRow& r, bool matrix) {
  std::array<Estimate, 9> slot{};
  // Trading-day estimates fill the slots from 1 on, which puts a seventh one in the leap-year
  // column.
  for (std::size_t i = 0; i < r.trading.size() && i < 7; ++i) slot[1 + i] = r.trading[i];
  // With ITRAD = 2 the second column is the leap-year effect.
  if (r.ITRAD == 2 && r.trading.size() >= 2) {
    // The copy must come before slot 2 is cleared only in effect on the row: the estimate is moved
    // from the TD2 column to the LY column, leaving dashes under TD2.
    slot[7] = r.trading[1];
    slot[2] = Estimate{};
  }
  // Only the last Easter estimate is shown when there are several.
  if (!r.easter.empty()) slot[8] = r.easter.back();
  return slot_row(r, matrix, slot);
}

// Numbers the outliers separately within each type and gives period, two-digit year and t value.
// The first AO, in period 3 of 1998 with t = 4.25, becomes AO01(0398,  4.25), followed by a
// semicolon in the matrix form.
std::string outlier_row(const BatchRow& r, bool matrix) {
  std::string line = matrix ? series_number_cell("(I5)", r.n) : std::string();
  int k_ao = 0, k_tc = 0, k_ls = 0;
  bool any = false;
  for (const BatchOutlier& o : r.outliers) {
    const char* fmt = nullptr;
    int k = 0;
    switch (o.type) {
      case OutlierType::AO:
        fmt = matrix ? "(x,'AO',I2.2,'(',I2.2,I2.2,',',F6.2,');')"
                     : "(x,'AO',I2.2,'(',I2.2,I2.2,',',F6.2,')')";
        k = ++k_ao;
        break;
      case OutlierType::TC:
        fmt = matrix ? "(x,'TC',I2.2,'(',I2.2,I2.2,',',F6.2,');')"
                     : "(x,'TC',I2.2,'(',I2.2,I2.2,',',F6.2,')')";
        k = ++k_tc;
        break;
      case OutlierType::LS:
        fmt = matrix ? "(x,'LS',I2.2,'(',I2.2,I2.2,',',F6.2,');')"
                     : "(x,'LS',I2.2,'(',I2.2,I2.2,',',F6.2,')')";
        k = ++k_ls;
        break;
      case OutlierType::IO:
        break;
    }
    // An IO has no cell format and is skipped. If the list holds nothing else, `any` stays false
    // and the row is written as dashes.
    if (fmt == nullptr) continue;
    append_after_last_nonblank(line, fio::format(fmt, k, o.period, o.year % 100, o.t));
    any = true;
  }
  return any ? line : dash_line(r, matrix);
}

std::string regression_row(const BatchRow& r, bool matrix) {
  if (r.user.empty()) return dash_line(r, matrix);
  std::string line = matrix ? series_number_cell("(I5)", r.n) : std::string();
  const char* fmt =
      matrix ? "(x,'Reg',I2.2,'(',F9.4,',',F6.2,');')" : "(x,'Reg',I2.2,'(',F9.4,',',F6.2,')')";
  // The regressors are numbered from 1 in their column order, each with its coefficient and t
  // value.
  for (std::size_t k = 0; k < r.user.size(); ++k)
    append_after_last_nonblank(
        line, fio::format(fmt, static_cast<int>(k + 1), r.user[k].value, r.user[k].t));
  return line;
}

// Writes three lines for the model, its statistics and its settings, and a list of outliers if
// there are any. Unlike `outlier_row`, the list covers every type, including IO, and gives
// positions in the series instead of dates.
void write_model_lines(const BatchRow& r, std::string_view short_name, int unit) {
  const std::string name = trimmed(std::string(short_name));
  fio::write(unit, "(A,1X,A,I1,A,I1,A,I1,A,A,I1,A,I1,A,I1,A,A,I3,A,I2,A,I2,A,I2,A,I2,A,I2)", name,
             "(", r.P, ",", r.D, ",", r.Q, ")", "(", r.BP, ",", r.BD, ",", r.BQ, ")",
             " REG=", r.IREG, " MEAN=", r.IMEAN, " LAM=", r.LAM, " TRAD=", r.ITRAD,
             " EAST=", r.IEAST, " OUT=", static_cast<int>(r.outliers.size()));
  // The distribution values are turned into upper-tail probabilities: a `Q_distribution` of 0.95
  // is written as PLBOX = 0.050.
  fio::write(unit, widen_integer_fields("(I5,A,F6.3,A,F6.3,A,F6.2,A,F6.2,A,F14.7)", {r.n}), r.n,
             " PLBOX=", 1.0 - r.Q_distribution, " PNT=", 1.0 - r.N_distribution, " TVM=", r.mean_t,
             " DW=", r.DW, " RSD=", r.sigma);
  fio::write(unit, "(5X,A,I3,A,I3,A,F7.2,A,I3,A,I3,A,F7.3)", " NZ=", r.NZ, " MQ=", r.MQ,
             " VA=", r.VA, " IPASS=", r.IPASS, " IMARQ=", r.IMARQ, " BETA=", r.BETA);
  if (r.outliers.empty()) return;
  // Pairs of type and position, ten to a line by the reversion of the format.
  std::vector<std::string> names;
  std::vector<int> positions;
  for (const BatchOutlier& o : r.outliers) {
    names.emplace_back(outlier_type_name(o.type));
    positions.push_back(o.position);
  }
  std::vector<fio::Item> items;
  for (std::size_t k = 0; k < names.size(); ++k) {
    items.push_back(fio::detail::item(names[k]));
    items.push_back(fio::detail::item(positions[k]));
  }
  // Twelve outliers fill one line of ten pairs and a second line with the remaining two.
  fio::write_items(unit, "(5X,10(1X,A,I4))", items);
}

void write_series_rows(const BatchRow& row, int ITER) {
  if (ITER == 0) {
    // The summary file: one section per kind of result, each under its heading and column
    // header (the outlier and regression cells carry their own labels), then an empty line.
    struct Section {
      const char* heading;
      const char* header;
      std::string row;
    };
    // The rows are built in the unnumbered form, and their headers have no 'n' column; the matrix
    // headers in `open_batch_matrices` are the numbered counterparts.
    const Section sections[] = {
        {"Model Fit",
         "(4x,'Nz',1x,'Lam',1x,'Mean',2x,'P',2x,'D',2x,'Q',1x,'BP',1x,'BD',1x,'BQ',3x,"
         "'SE(res)',6x,'BIC',2x,'Q-val',x,'N-test',2x,'SK(t)',x,'KUR(t)',5x,'QS',5x,'Q2',3x,"
         "'RUNS')",
         fit_row(row, false)},
        {"ARMA Parameters",
         "(6x,'PHI1',4x,'(t)',6x,'PHI2',4x,'(t)',6x,'PHI3',4x,'(t)',6x,'BPHI',4x,'(t)',7x,"
         "'TH1',4x,'(t)',7x,'TH2',4x,'(t)',7x,'TH3',4x,'(t)',7x,'BTH',4x,'(t)')",
         arma_row(row, false)},
        {"Deterministic Effect (total)",
         "(4x,'TD',6x,'EE',4x,'#OUT',6x,'AO',6x,'TC',6x,'LS',5x,'REG',6x,'MO')",
         deterministic_row(row, false)},
        {"Calendar Effect",
         "(7x,'TD1',4x,'(t)',7x,'TD2',4x,'(t)',7x,'TD3',4x,'(t)',7x,'TD4',4x,'(t)',7x,'TD5',"
         "4x,'(t)',7x,'TD6',4x,'(t)',8x,'LY',4x,'(t)',8x,'EE',4x,'(t)')",
         calendar_row(row, false)},
        {"Outliers", nullptr, outlier_row(row, false)},
        {"Regression Variables", nullptr, regression_row(row, false)},
    };
    for (const Section& section : sections) {
      fio::write(kFitUnit, "(2x,A)", section.heading);
      if (section.header != nullptr) fio::write(kFitUnit, section.header);
      fio::write(kFitUnit, "(A)", section.row);
      fio::write(kFitUnit, "(A)", "");
    }
    return;
  }
  // Each matrix receives one line per call, so the lines of one series share the same number
  // across the six files.
  fio::write(kFitUnit, "(A)", fit_row(row, true));
  fio::write(kArmaUnit, "(A)", arma_row(row, true));
  fio::write(kDeterministicUnit, "(A)", deterministic_row(row, true));
  fio::write(kCalendarUnit, "(A)", calendar_row(row, true));
  fio::write(kOutlierUnit, "(A)", outlier_row(row, true));
  fio::write(kRegressionUnit, "(A)", regression_row(row, true));
}

// ---- the final model of a pass --------------------------------------------------------------

Estimate regression_estimate(const Pass& pass, const ModelFit& fit, int j) {
  const RegressionSet& reg = pass.regression;
  // `j` is the regression column, counted from 1. With NCONC above 0 the coefficients and t values
  // are held in the regression set; otherwise they follow the N ARMA parameters in `arima.x`. With
  // N = 2, column 3 is then parameter 5, and an index outside 1 to `kMaxParams` gives an empty
  // estimate.
  if (reg.NCONC > 0) return {reg.coef[j], reg.t[j]};
  const int i = pass.arima.N + j;
  if (i < 1 || i > kMaxParams) return {};
  return {pass.arima.x[i], fit.t[i]};
}

namespace {

// `first` counts from 1. The block is cut off at `kMaxParams`, so it can be shorter than `count`,
// and a count of 0 gives an empty block.
std::vector<Estimate> arma_block(const Pass& pass, const ModelFit& fit, int first, int count) {
  std::vector<Estimate> block;
  for (int i = first; i < first + count && i <= kMaxParams; ++i)
    block.push_back({pass.arima.x[i], fit.t[i]});
  return block;
}

// Reads the columns through `regression_estimate`, so callers need not know where the coefficients
// are held. The block ends at `kMaxRegCols` even if `count` asks for more.
std::vector<Estimate> regression_block(const Pass& pass, const ModelFit& fit, int first,
                                       int count) {
  std::vector<Estimate> block;
  for (int j = first; j < first + count && j <= kMaxRegCols; ++j)
    block.push_back(regression_estimate(pass, fit, j));
  return block;
}

}  // namespace

// Copies what the rows need out of the pass and the results. `ctx.series_counter` must already
// stand at this series, since it becomes the number in the rows.
BatchRow batch_row_of(const RunContext& ctx, const Pass& pass, const ModellingResults& work) {
  const RunParameters& p = pass.params;
  const ArimaSpec& m = pass.arima;
  const RegressionSet& reg = pass.regression;
  const ResidualStats& rs = work.residual_stats;
  const ModelFit& fit = work.fit;
  BatchRow r;
  r.n = ctx.series_counter;
  r.NZ = pass.series.NZ;
  // A LAM of 0 or 1 in the parameters is kept; for any other value, such as 999, the choice held
  // in the model is reported.
  r.LAM = p.LAM == 0 || p.LAM == 1 ? p.LAM : m.LAM;
  // The mean, trading-day and Easter entries follow the regressors actually in the model, so an
  // effect that was requested but has no column is reported as 0.
  r.IMEAN = reg.n_mean > 0 ? 1 : 0;
  r.P = m.P;
  r.D = m.D;
  r.Q = m.Q;
  r.BP = m.BP;
  r.BD = m.BD;
  r.BQ = m.BQ;
  r.MQ = p.MQ;
  r.IREG = p.IREG;
  r.se_res = rs.sigma;
  r.BIC = fit.BIC;
  r.Q_value = rs.Q;
  r.N_test = rs.normality;
  r.SK_t = rs.skewness_t;
  r.KUR_t = rs.kurtosis_t;
  r.QS = rs.QS;
  r.Q2 = rs.Q_squared;
  r.RUNS_t = rs.runs_t;
  r.Q_distribution = rs.Q_distribution;
  r.N_distribution = rs.normality_distribution;
  r.mean_t = rs.mean_t;
  r.DW = rs.DW;
  r.sigma = rs.sigma;
  // The parameters lie in the order regular AR, seasonal AR, regular MA, seasonal MA. With P = 2,
  // BP = 1, NAR = 3, Q = 1 and BQ = 1 the blocks start at 1, 3, 4 and 5.
  r.phi = arma_block(pass, fit, 1, m.P);
  r.bphi = arma_block(pass, fit, m.P + 1, m.BP);
  r.th = arma_block(pass, fit, m.NAR + 1, m.Q);
  r.bth = arma_block(pass, fit, m.NAR + m.Q + 1, m.BQ);
  r.ITRAD = reg.n_trading > 0 ? p.ITRAD : 0;
  // When Easter columns are present the value is raised to at least 1, so a zero or negative
  // parameter still shows that the effect is there.
  r.IEAST = reg.n_easter > 0 ? std::max(p.IEAST, 1) : 0;
  // The columns run mean, user, trading day, Easter. With one mean and two user columns, the user
  // block covers 2 and 3 and trading day starts at 4. These offsets must follow any change in the
  // column order.
  r.user = regression_block(pass, fit, reg.n_mean + 1, reg.n_user);
  r.trading = regression_block(pass, fit, reg.n_mean + reg.n_user + 1, reg.n_trading);
  r.easter = regression_block(pass, fit, reg.n_mean + reg.n_user + reg.n_trading + 1, reg.n_easter);
  const OutlierList& out = pass.outliers;
  // The outlier list counts from 1. Outlier `k` belongs to the column `k` - 1 places after the
  // first outlier column, so the list and the columns must be in the same order.
  for (int k = 1; k <= out.count; ++k) {
    BatchOutlier o;
    o.type = out.type[k];
    o.position = out.position[k];
    outlier_date(o.position, pass.series.start_period, pass.series.start_year, std::max(p.MQ, 1),
                 o.period, o.year);
    o.t = regression_estimate(pass, fit, reg.first_outlier_column() + k - 1).t;
    r.outliers.push_back(o);
  }
  r.missing = pass.series.missing_count;
  r.VA = p.VA;
  r.IQM = rs.IQM;
  r.identification_cut_short = work.record.identification_cut_short;
  r.IPASS = work.record.IPASS;
  r.IMARQ = work.record.IMARQ;
  r.BETA = work.record.BETA;
  return r;
}

// ---- the files of the run -------------------------------------------------------------------

void open_summary_file(RunContext& ctx, Pass& pass) {
  const RunParameters& p = pass.params;
  const SeriesRecord& s = pass.series;
  // Unit 21 is shared with the fit matrix and with earlier summaries, so it is closed before it is
  // attached to the new file.
  fio::close(kFitUnit);
  open_output_file(ctx.files, output_file::kSingleSummary, kFitUnit);
  fio::write(kFitUnit, "(3x,A)", s.title);
  // The end of the span is derived from start and length: 96 monthly observations from period 1 of
  // 1990 end in period 12 of 1997.
  fio::write(kFitUnit,
             "(3x,'NZ =',I3.3,';',3x,'PERIOD=',I2.2,'-'I4.4,'/',I2.2,'-',I4.4,';',3x,'MQ='I2.2,"
             "';',/)",
             s.NZ, s.start_period, s.start_year,
             end_period(s.NZ, s.start_period, s.start_year, p.MQ),
             end_year(s.NZ, s.start_period, s.start_year, p.MQ), p.MQ);
  fio::write(kFitUnit, "(x,'Input Parameters ')");
  echo_changed_parameters(p, kFitUnit, s.NZ, 0);
  fio::write(kFitUnit, "(A)", "");
}

// Opens the seven matrix files and writes the column headers of the first four. The outlier and
// regression cells carry their own labels, and the parameter header waits for the first echo. The
// function leaves `ctx.matrices_opened` as it is, although the writers below depend on it.
bool open_batch_matrices(RunContext& ctx, Pass& /*pass*/) {
  const OutputFileTable& t = ctx.files;
  open_output_file(t, output_file::kFitMatrix);
  fio::write(kFitUnit,
             "(3x,'n',2x,'Nz',1x,'Lam',1x,'Mean',2x,'P',2x,'D',2x,'Q',1x,'BP',1x,'BD',1x,'BQ',3x,"
             "'SE(res)',6x,'BIC',2x,'Q-val',x,'N-test',2x,'SK(t)',x,'KUR(t)',5x,'QS',5x,'Q2',3x,"
             "'RUNS')");
  open_output_file(t, output_file::kDeterministicMatrix);
  fio::write(kDeterministicUnit,
             "(4x,'n',6x,'TD',6x,'EE',4x,'#OUT',6x,'AO',6x,'TC',6x,'LS',5x,'REG',6x,'MO')");
  // Without VARMAPAR.M the run ends, and the files after it are not opened.
  if (open_output_file(t, output_file::kArmaMatrix) != 0) return false;
  fio::write(kArmaUnit,
             "(4x,'n',6x,'PHI1',4x,'(t)',6x,'PHI2',4x,'(t)',6x,'PHI3',4x,'(t)',6x,'BPHI',4x,"
             "'(t)',7x,'TH1',4x,'(t)',7x,'TH2',4x,'(t)',7x,'TH3',4x,'(t)',7x,'BTH',4x,'(t)')");
  open_output_file(t, output_file::kCalendarMatrix);
  fio::write(kCalendarUnit,
             "(4x,'n',7x,'TD1',4x,'(t)',7x,'TD2',4x,'(t)',7x,'TD3',4x,'(t)',7x,'TD4',4x,'(t)',7x,"
             "'TD5',4x,'(t)',7x,'TD6',4x,'(t)',8x,'LY',4x,'(t)',8x,'EE',4x,'(t)')");
  open_output_file(t, output_file::kOutlierMatrix);
  open_output_file(t, output_file::kRegressionMatrix);
  open_output_file(t, output_file::kParameterMatrix);
  return true;
}

void echo_parameters_to_matrices(RunContext& ctx, Pass& pass) {
  const RunParameters& p = pass.params;
  if (!ctx.matrices_opened) return;
  // The flag lives in the run context, so the header is written once and not again for later
  // series.
  if (!ctx.parameter_matrix_header) {
    ctx.parameter_matrix_header = true;
    if (p.ITER == 2)
      fio::write(kParameterUnit, "(3x,'Input Parameters ')");
    else
      fio::write(kParameterUnit, "(4x,'n',3x,'Input Parameters ')");
  }
  // The series of this pass is counted when it reaches the modelling.
  echo_changed_parameters(p, kParameterUnit, pass.series.NZ, ctx.series_counter + 1);
}

void write_batch_rows(RunContext& ctx, Pass& pass, const ModellingResults* results) {
  const int iter = pass.params.ITER;
  // For ITER = 0 the open summary unit shows that there is a file to write to; for the matrices
  // the flag in the context does. Without results nothing is written.
  const bool kept = iter == 0 ? fio::is_open(kFitUnit) : ctx.matrices_opened;
  if (!kept || !results) return;
  write_series_rows(batch_row_of(ctx, pass, *results), iter);
}

// Writes a line with just the series number to each of the six result matrices, so a failed series
// keeps its place in them. The parameter matrix is not touched, and with ITER = 0 there is nothing
// to write.
void write_failed_series_rows(RunContext& ctx, Pass& pass) {
  if (pass.params.ITER == 0 || !ctx.matrices_opened) return;
  const int n = ctx.series_counter;
  // The fit matrix has a number field of 4 characters, the others one of 5, as in their normal
  // rows.
  fio::write(kFitUnit, widen_integer_fields("(I4)", {n}), n);
  for (int unit : {kDeterministicUnit, kArmaUnit, kCalendarUnit, kOutlierUnit, kRegressionUnit})
    fio::write(unit, widen_integer_fields("(I5)", {n}), n);
}

// Does not depend on ITER or on the matrices being open; only missing results keep the lines from
// being written.
void write_list_file_lines(RunContext& ctx, Pass& pass, const ModellingResults* results) {
  if (!results) return;
  write_model_lines(batch_row_of(ctx, pass, *results), ctx.files.SeriesShortName,
                    kShortReportUnit);
}

}  // namespace virex
