// The INPUT namelist of a pass: the defaults of all 87 keys (VA by series length), reading one
// namelist from the input stream (arrays, single elements, repeat counts, either group form,
// failures that leave the record unchanged, the end of input), the modes that restore nothing,
// and the layout of the parameter echo.
#include "run/run_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "io/fio.h"
#include "run/namelist_input.h"

namespace {

using namespace virex;
using namespace virex::testing;
namespace fs = std::filesystem;

// Defaults of the scalar keys; VA and INT2 depend on NZ and are checked apart.
const std::map<std::string, double> kScalarDefaults = {
    {"LAM", 999},     {"IMEAN", 1},
    {"D", 1},         {"BD", 1},
    {"P", 0},         {"BP", 0},
    {"Q", 1},         {"BQ", 1},
    {"PG", 0},        {"MQ", 12},
    {"INIT", 0},      {"IREG", 0},
    {"ITRAD", 0},     {"IEAST", 0},
    {"IDUR", 6},      {"M", 36},
    {"INCON", 0},     {"NBACK", 0},
    {"NPRED", 0},     {"INTERP", 2},
    {"DUVAK", 0},     {"IFILT", 2},
    {"IDENSC", 1},    {"IROOT", 2},
    {"IQM", 999},     {"IGRBAR", 0},
    {"INIC", 9999},   {"TOL", 0.0001},
    {"ICONCE", 1},    {"ICDET", 1},
    {"IATIP", 0},     {"IMVX", 0},
    {"IDIF", 0},      {"UB1", 0.97},
    {"UB2", 0.88},    {"UBP", 0.96},
    {"PC", 0.12},     {"FCT", 1.0126582278481011},
    {"CANCEL", 0.1},  {"AIO", 2},
    {"XL", 0.99},     {"UR", 1.0},
    {"OUT", 0},       {"NBAL", 1},
    {"FULL", 0},      {"INT1", 1},
    {"RSA", 0},       {"QMAX", 50},
    {"TSIG", 1.0},    {"IFAL", 0},
    {"DVA", 0.0},     {"LOGN", 1},
    {"PCR", 0.95},    {"ISTDV", 0},
    {"DELTATC", 0.7}, {"NOADMISS", 1},
    {"BIAS", 1},      {"HS", 1.5},
    {"CRMEAN", 0},    {"EPSPHI", 2.0},
    {"SMTR", 0},      {"THTR", -0.4},
    {"RMOD", 0.5},    {"MAXBIAS", 0.5},
    {"INTD1", 1},     {"INTD2", -1},
    {"PROBEX", 0},    {"K1", 4.0},
    {"K2", 5.0},      {"SENS", 1},
    {"SIMUL", 0},     {"UNITS", 0},
    {"NMATRIX", 1},   {"MINABS", 0.0},
    {"MODELSUMM", 0},
};
// Every element of the parameter blocks.
const std::map<std::string, double> kBlockDefaults = {
    {"TH", -0.1}, {"BTH", -0.1}, {"PHI", -0.1}, {"BPHI", -0.1}, {"RG", 0.1},
    {"JPR", 0},   {"JPS", 0},    {"JQR", 0},    {"JQS", 0},
};

// Every key of `p` holds its default for a series of `nz` values, and ITER is `iter`.
void expect_defaults(RunParameters p, int nz, int iter, double va) {
  double smtr = p.SMTR;
  const auto items = namelist_items(p, smtr);
  EXPECT_EQ(items.size(), static_cast<std::size_t>(kRunParameterKeys));
  int checked = 0;
  for (const fio::NamelistVar& v : items) {
    const std::string key = v.name;
    SCOPED_TRACE(key);
    if (key == "VA") {
      EXPECT_DOUBLE_EQ(item_value(v, 0), va);
    } else if (key == "INT2") {
      EXPECT_EQ(item_value(v, 0), nz);
    } else if (key == "ITER") {
      EXPECT_EQ(item_value(v, 0), iter);
    } else if (kBlockDefaults.count(key)) {
      ASSERT_EQ(v.count, kMaxParBlock);
      for (int i = 0; i < v.count; ++i) EXPECT_EQ(item_value(v, i), kBlockDefaults.at(key)) << i;
    } else {
      ASSERT_TRUE(kScalarDefaults.count(key)) << "unexpected key";
      EXPECT_EQ(v.count, 1);
      EXPECT_EQ(item_value(v, 0), kScalarDefaults.at(key));
    }
    ++checked;
  }
  EXPECT_EQ(checked, 87);
  EXPECT_EQ(p.SMTR, 0);
}

// ---- defaults ---------------------------------------------------------------------------------

// VA is 3.0 up to 50 observations, rises by 0.0025 per observation and is 4.0 from 450 on.
TEST(Defaults, EveryKeyWithCriticalValueByLength) {
  struct Case {
    int nz;
    double va;
  };
  for (const Case& c : {Case{12, 3.0}, Case{50, 3.0}, Case{51, 3.0025}, Case{200, 3.375},
                        Case{449, 3.9975}, Case{450, 4.0}, Case{625, 4.0}}) {
    SCOPED_TRACE(c.nz);
    RunParameters p;
    p.LAM = 0;
    p.TH[63] = 0.9;
    p.JQS[5] = 1;
    p.ITER = 3;  // the run mode is not a default: it is kept
    EXPECT_EQ(read_mode(p, c.nz, ParameterMode::Defaults), 0);
    expect_defaults(p, c.nz, 3, c.va);
  }
}

// An empty namelist changes nothing: the record keeps exactly the defaults.
TEST(ReadNamelist, EmptyGroupKeepsTheDefaults) {
  for (const char* group : {"&INPUT /\n", " $INPUT $END\n", " $input\n $end\n"}) {
    SCOPED_TRACE(group);
    InputStream in(group);
    RunParameters p;
    read_mode(p, 51, ParameterMode::Defaults);
    EXPECT_EQ(read_mode(p, 51, ParameterMode::ReadInput), 0);
    expect_defaults(p, 51, 0, 3.0025);
  }
}

// ---- reading ----------------------------------------------------------------------------------

TEST(ReadNamelist, SingleElementsArraysAndRepeats) {
  InputStream in(
      " $INPUT PHI(2)=0.5, TH=-0.4,-0.2, bphi=3*0.3, JPR(2)=1, lam=0,\n"
      "   ITER=3 NPRED=12 $END\n");
  RunParameters p;
  read_mode(p, 48, ParameterMode::Defaults);
  ASSERT_EQ(read_mode(p, 48, ParameterMode::ReadInput), 0);
  EXPECT_DOUBLE_EQ(p.PHI[0], -0.1);  // PHI(2) alone leaves PHI(1)
  EXPECT_DOUBLE_EQ(p.PHI[1], 0.5);
  EXPECT_DOUBLE_EQ(p.PHI[2], -0.1);
  EXPECT_DOUBLE_EQ(p.TH[0], -0.4);
  EXPECT_DOUBLE_EQ(p.TH[1], -0.2);
  EXPECT_DOUBLE_EQ(p.TH[2], -0.1);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(p.BPHI[i], 0.3) << i;
  EXPECT_DOUBLE_EQ(p.BPHI[3], -0.1);
  EXPECT_EQ(p.JPR[0], 0);
  EXPECT_EQ(p.JPR[1], 1);
  EXPECT_EQ(p.LAM, 0);
  EXPECT_EQ(p.ITER, 3);
  EXPECT_EQ(p.NPRED, 12);
  EXPECT_EQ(p.P, 0);  // keys not given keep their values
}

// A namelist that cannot be read gives status 2 and leaves the record as it was, even for the
// keys that come before the fault.
TEST(ReadNamelist, FailureLeavesTheRecordUnchanged) {
  const char* texts[] = {
      "&INPUT P=3, NOSUCHKEY=1 /\n", "&INPUT P=3, LAM=abc /\n", "&INPUT P=3, PHI(65)=1 /\n",
      "&INPUT P=3, LAM=0\n",  // no end of the group
      " $INPUT P=3, LAM=0,\n Q=2\n",
      "&INPUT P=3, LAM=2\xCB" "9 /\n",  // a byte above 127 never reaches the reader
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    InputStream in(text);
    RunParameters p;
    read_mode(p, 48, ParameterMode::Defaults);
    p.LAM = 5;
    EXPECT_EQ(read_mode(p, 48, ParameterMode::ReadInput), 2);
    EXPECT_EQ(p.P, 0);
    EXPECT_EQ(p.LAM, 5);
    EXPECT_EQ(p.Q, 1);
  }
}

// No further group: the normal end of a run of several models (ITER=1), an error otherwise.
TEST(ReadNamelist, EndOfInput) {
  struct Case {
    int iter;
    int status;
  };
  for (const Case& c : {Case{1, 1}, Case{0, 2}, Case{2, 2}, Case{3, 2}}) {
    SCOPED_TRACE(c.iter);
    InputStream in("\n");
    RunParameters p;
    p.ITER = c.iter;
    read_mode(p, 48, ParameterMode::Defaults);
    EXPECT_EQ(read_mode(p, 48, ParameterMode::ReadInput), c.status);
  }
}

// Where a group of the input file ends, and where the reader stands afterwards: always after a
// group that was taken (read or not), at the line that starts the next group when this one has
// lost its end, and at the first line when the group must start there and does not.
TEST(InputGroup, ExtentAndPositionAfterwards) {
  struct Case {
    const char* name;
    const char* text;
    bool must_start_here;
    GroupScan scan;
    int lines;             // lines taken as the group's
    const char* next;      // the next line the input gives
  };
  const Case cases[] = {
      {"one line", " $INPUT LAM=0 $END\nNEXT\n", false, GroupScan::Complete, 1, "NEXT"},
      {"slash", "&INPUT LAM=0,\n P=1 /\nNEXT\n", false, GroupScan::Complete, 2, "NEXT"},
      {"lone dollar", " $INPUT LAM=0\n $\nNEXT\n", false, GroupScan::Complete, 2, "NEXT"},
      {"other lines first", "notes\n&REG X=1 /\n $input lam=0 $end\nNEXT\n", false,
       GroupScan::Complete, 1, "NEXT"},
      {"must start here", "TITLE OF NEXT\n $INPUT $END\n", true, GroupScan::Missing, 0,
       "TITLE OF NEXT"},
      {"must start here, blank lines first", "\n  \n $INPUT $END\nNEXT\n", true,
       GroupScan::Complete, 1, "NEXT"},
      {"next group before the end", " $INPUT LAM=0\n $INPUT P=1 $END\n", false,
       GroupScan::Unterminated, 1, " $INPUT P=1 $END"},
      {"end of input inside", " $INPUT LAM=0,\n P=1\n", false, GroupScan::Unterminated, 2,
       "<end>"},
      {"no group", "\n  \n", false, GroupScan::EndOfInput, 0, "<end>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputStream in(c.text);
    std::vector<std::string> lines;
    EXPECT_EQ(take_input_group(fio::kInputUnit, c.must_start_here, lines), c.scan);
    EXPECT_EQ(static_cast<int>(lines.size()), c.lines);
    std::string next(80, ' ');
    const int st = fio::read(fio::kInputUnit, "(A)", next);
    EXPECT_EQ(st == 0 ? next.substr(0, next.find_last_not_of(' ') + 1) : "<end>", c.next);
  }
}

// A group is read from its lines as they stand: the last line of the input counts without its
// newline, and a line of more than 1,280 characters is read whole.
TEST(ReadNamelist, LastLineWithoutNewlineAndLongLines) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"no newline at the end", " $INPUT LAM=0, P=2 $END"},
      {"a long line", "&INPUT LAM=0," + std::string(1400, ' ') + "P=2 /\n"},
      {"a long line, then the end", "&INPUT LAM=0," + std::string(1300, ' ') + "P=2\n /\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputStream in(c.text);
    RunParameters p;
    read_mode(p, 48, ParameterMode::Defaults);
    EXPECT_EQ(read_mode(p, 48, ParameterMode::ReadInput), 0);
    EXPECT_EQ(p.LAM, 0);
    EXPECT_EQ(p.P, 2);
  }
}

// In a run of series with their own namelists (ITER = 3) a series whose group is missing must
// not take the next series' group.
TEST(ReadNamelist, MissingGroupOfABatchSeries) {
  InputStream in("NEXT SERIES\n48 1990 1 12\n $INPUT P=2 $END\n");
  RunParameters p;
  p.ITER = 3;
  read_mode(p, 48, ParameterMode::Defaults);
  EXPECT_EQ(read_mode(p, 48, ParameterMode::ReadInput), 2);
  EXPECT_EQ(p.P, 0);
}

// Every integer key and array element is bounded before the rules combine them; the line names
// the first key out of range with its value.
TEST(ParameterRanges, FirstKeyOutsideTheBound) {
  RunParameters p;
  int status = 0;
  read_run_parameters(p, 48, static_cast<int>(ParameterMode::Defaults), status);
  EXPECT_EQ(parameter_range_problem(p), "");
  p.M = kMaxParameterValue;
  p.NBACK = -kMaxParameterValue;
  EXPECT_EQ(parameter_range_problem(p), "");
  p.NPRED = 2147483647;
  p.JQS[2] = -kMaxParameterValue - 1;
  EXPECT_EQ(parameter_range_problem(p), " NPRED=2147483647 IS NOT BETWEEN -1000000 AND 1000000");
  p.NPRED = 0;
  EXPECT_EQ(parameter_range_problem(p), " JQS(3)=-1000001 IS NOT BETWEEN -1000000 AND 1000000");
  // A real literal beyond the doubles reads as infinity: it is refused too, and the copy saved
  // for the later series of an ITER=2 run reads back as it was.
  InputStream in("&INPUT VA=1E400, TH(2)=-1D999 /\n");
  RunParameters q;
  read_mode(q, 48, ParameterMode::Defaults);
  ASSERT_EQ(read_mode(q, 48, ParameterMode::ReadInput), 0);
  EXPECT_EQ(parameter_range_problem(q), " TH(2)=-INFINITY IS NOT A FINITE NUMBER");
  EXPECT_EQ(read_mode(q, 48, ParameterMode::Save), 0);
  RunParameters back;
  read_mode(back, 48, ParameterMode::Defaults);
  ASSERT_EQ(read_mode(back, 48, ParameterMode::Restore), 0);
  EXPECT_TRUE(std::isinf(back.VA) && back.VA > 0);
  EXPECT_TRUE(std::isinf(back.TH[1]) && back.TH[1] < 0);
  EXPECT_EQ(back.TH[0], q.TH[0]);
}

// ---- saved namelist ----------------------------------------------------------------------------

TEST(ParameterStore, RestoreWithoutSaveFails) {
  fio::close(kParameterStoreUnit);
  RunParameters p;
  EXPECT_EQ(read_mode(p, 48, ParameterMode::Restore), 2);
}

// Any other mode does nothing.
TEST(ParameterStore, OtherModesDoNothing) {
  RunParameters p;
  p.LAM = 7;
  p.VA = 9.0;
  int status = -1;
  read_run_parameters(p, 48, 3, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(p.LAM, 7);
  EXPECT_EQ(p.VA, 9.0);
}

// ---- echo ---------------------------------------------------------------------------------------

std::string echo_text(const RunParameters& p) {
  const fs::path path = temp_path("echo");
  constexpr int kUnit = 43;
  EXPECT_EQ(fio::open(kUnit, path.string(), "UNKNOWN"), 0);
  write_parameter_echo(p, kUnit);
  fio::close(kUnit);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  fs::remove(path);
  return ss.str();
}

// ICONCE is shown as at most 1, INIC 9999 overflows its three digits, INT2 takes four, a
// parameter block of more than six values continues on a second line, and blocks of order 0
// are not shown.
TEST(ParameterEcho, FieldsAndParameterBlocks) {
  RunParameters p;
  read_mode(p, 600, ParameterMode::Defaults);
  p.LAM = 0;
  p.ICONCE = 5;
  p.Q = 7;
  p.BQ = 0;
  p.P = 1;
  p.PHI[0] = -0.35;
  for (int i = 0; i < 7; ++i) p.TH[i] = 0.1 * (i + 1);
  const std::string text = echo_text(p);
  EXPECT_NE(text.find("  IFILT=  2      IDENSC=  1     IROOT=  2    INIC=***    ICONCE=  1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  AIO=  2        INT1=  1       INT2= 600    RSA=  0     DUVAK=  0\n"),
            std::string::npos);
  EXPECT_NE(text.find("  VA= 4.00       TOL="), std::string::npos);
  EXPECT_NE(text.find("\nTH =          .10         .20         .30         .40         .50"
                      "         .60\n         .70\n"),
            std::string::npos);
  EXPECT_EQ(text.find("BTH ="), std::string::npos);
  EXPECT_NE(text.find("\nPHI =         -.35\n"), std::string::npos);
  EXPECT_EQ(text.find("BPHI ="), std::string::npos);
}

}  // namespace
