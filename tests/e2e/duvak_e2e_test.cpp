// The DUVAK file and the component series through the built binary: the round trip of the
// effect table (linearised series plus effects, or times factors in logs, gives the series as
// read), the header read back by the program's own namelist reader, the blocks of a batch run
// with a failing series, and the component files of series with and without regression
// columns, in logs, in rescaled units and under fixed-lag smoothing.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_virex.h"
#include "io/fio.h"
#include "model/model_fixture.h"

namespace virex::e2e {
namespace {

// One block of the DUVAK file as written.
struct Block {
  std::string name;
  int nz = 0, year = 0, period = 0, mq = 0;
  std::vector<double> linearised;
  std::string header;                    // the namelist text, lines joined by newlines
  std::vector<std::vector<double>> rows;  // the effect table, five values a row
  std::vector<double> codes;              // the seven component-code flags
  std::vector<std::vector<double>> code_rows;  // the user effects by code, seven a row
};

std::vector<double> numbers_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

bool header_says(const std::string& header, const std::string& key_value) {
  return header.find(key_value) != std::string::npos;
}

// The blocks of a DUVAK file, one after the other; `rows` is the number of effect-table rows
// (NZ + H) of a block whose header says VIREX=1.
std::vector<Block> read_blocks(const std::vector<std::string>& lines, int horizon) {
  std::vector<Block> blocks;
  std::size_t i = 0;
  while (i + 1 < lines.size()) {
    Block b;
    b.name = lines[i++];
    std::istringstream dates(lines[i++]);
    dates >> b.nz >> b.year >> b.period >> b.mq;
    for (int t = 0; t < b.nz && i < lines.size(); ++t) b.linearised.push_back(std::stod(lines[i++]));
    while (i < lines.size()) {
      b.header += lines[i] + "\n";
      if (lines[i++].find(",$") != std::string::npos) break;
    }
    if (header_says(b.header, "VIREX=1,")) {
      for (int t = 0; t < b.nz + horizon && i < lines.size(); ++t)
        b.rows.push_back(numbers_of(lines[i++]));
      if (header_says(b.header, "NPAREG=1") && i + 1 < lines.size()) {
        b.codes = numbers_of(lines[i] + " " + lines[i + 1]);
        i += 2;
        for (int t = 0; t < b.nz + horizon && i + 1 < lines.size(); t++, i += 2)
          b.code_rows.push_back(numbers_of(lines[i] + " " + lines[i + 1]));
      }
    }
    blocks.push_back(b);
  }
  return blocks;
}

// The airline passengers with an additive outlier at 30 (+40) and a level shift from 80
// (+35), monthly from January 1949.
std::vector<double> airline_with_outliers() {
  std::vector<double> y = virex::testing::airline_passengers();
  y[29] += 40.0;
  for (std::size_t t = 79; t < y.size(); ++t) y[t] += 35.0;
  return y;
}

const std::string kFixedOutliers = " &REG IUSER=2, NSER=2 /\n 30 AO 80 LS\n";

// Levels and logs: an AO and an LS given, trading day and Easter in the model. The series of
// rows 1..NZ is the series as read, and the linearised series with the effect columns gives
// it back: their sum in levels, their product in logs.
TEST(DuvakFile, EffectTableGivesTheSeriesBack) {
  for (const int lam : {1, 0}) {
    SCOPED_TRACE(lam);
    Workspace ws;
    const std::vector<double> y = airline_with_outliers();
    ws.write("serie", series_text("AIRTEST 1949", "144 1949 1 12", y) + " $INPUT LAM=" +
                          std::to_string(lam) +
                          ", IMEAN=0, ITRAD=1, IEAST=1, DUVAK=1, IREG=2 $END\n" + kFixedOutliers);
    const RunResult r = ws.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<Block> blocks = read_blocks(ws.lines("duvak.itr"), 24);
    ASSERT_EQ(blocks.size(), 1u);
    const Block& b = blocks[0];
    EXPECT_EQ(b.name, "AIRTEST ");
    EXPECT_EQ(b.nz, 144);
    EXPECT_EQ(b.year, 1949);
    EXPECT_EQ(b.mq, 12);
    EXPECT_TRUE(header_says(b.header, "NOUTR=0,NOUIR=0,NEAST=1,NPATD=1,NPAREG=0,")) << b.header;
    ASSERT_EQ(b.rows.size(), 144u + 24u);
    for (int t = 0; t < 144; ++t) {
      const std::vector<double>& row = b.rows[t];
      ASSERT_EQ(row.size(), 5u) << t;
      EXPECT_NEAR(row[0], y[t], 1e-8 * y[t]) << t;
      double back = b.linearised[t];
      for (int k = 1; k <= 4; ++k) back = lam == 1 ? back + row[k] : back * row[k];
      EXPECT_NEAR(back, y[t], 1e-6 * y[t]) << t;
      // In logs the effects are factors around 1.
      if (lam == 0) {
        for (int k = 1; k <= 4; ++k) EXPECT_NEAR(row[k], 1.0, 0.5) << t << " " << k;
      }
    }
    // The effects of the outliers stand where they were given.
    const double none = lam == 1 ? 0.0 : 1.0;
    EXPECT_EQ(b.rows[28][2], none);
    EXPECT_NE(b.rows[29][2], none);
    EXPECT_EQ(b.rows[78][1], none);
    EXPECT_NE(b.rows[79][1], none);
    EXPECT_EQ(b.rows[167][1], b.rows[79][1]);
  }
}

// A user variable with component code 3: NPAREG=1, the flags of the codes, and the effect
// table with the table of the user effects by code give the series back.
TEST(DuvakFile, UserVariableByComponentCode) {
  Workspace ws;
  const std::vector<double> y = virex::testing::airline_passengers();
  std::ostringstream values;
  for (int t = 1; t <= 168; ++t) values << ' ' << (t % 7 == 0 ? 1 : 0) << (t % 8 == 0 ? "\n" : "");
  ws.write("serie", series_text("AIRLINE", "144 1949 1 12", y) +
                        " $INPUT LAM=1, IMEAN=0, DUVAK=1, IREG=1 $END\n"
                        " &REG IUSER=1, ILONG=168, NSER=1, REGEFF=3 /\n" +
                        values.str());
  const RunResult r = ws.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<Block> blocks = read_blocks(ws.lines("duvak.itr"), 24);
  ASSERT_EQ(blocks.size(), 1u);
  const Block& b = blocks[0];
  EXPECT_TRUE(header_says(b.header, "NOUTR=0,NOUIR=0,NEAST=0,NPATD=0,NPAREG=1,")) << b.header;
  EXPECT_EQ(b.codes, (std::vector<double>{0, 0, 0, 1, 0, 0, 0}));
  ASSERT_EQ(b.rows.size(), 168u);
  ASSERT_EQ(b.code_rows.size(), 168u);
  const double effect = b.code_rows[6][3];  // t = 7
  EXPECT_NE(effect, 0.0);
  for (int t = 0; t < 168; ++t) {
    ASSERT_EQ(b.code_rows[t].size(), 7u);
    EXPECT_EQ(b.code_rows[t][3], (t + 1) % 7 == 0 ? effect : 0.0) << t;
    if (t >= 144) continue;
    double back = b.linearised[t];
    for (int k = 1; k <= 4; ++k) back += b.rows[t][k];
    for (double e : b.code_rows[t]) back += e;
    EXPECT_NEAR(back, y[t], 1e-6 * y[t]) << t;
  }
}

// The header of a written block, read back by the program's namelist reader, gives the final
// model and the switches: the airline model in levels without mean, graph files on, the
// monthly IQM and, for DUVAK = 2, the given coefficients of a model with INIT = 2.
TEST(DuvakFile, HeaderReadsBackAsANamelist) {
  Workspace ws;
  ws.write("serie", series_text("AIRTEST", "144 1949 1 12", airline_with_outliers()) +
                        " $INPUT LAM=1, IMEAN=0, ITRAD=1, IEAST=1, DUVAK=2, IREG=2, INIT=2, "
                        "TH=-0.4, BTH=-0.6 $END\n" +
                        kFixedOutliers);
  const RunResult r = ws.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<Block> blocks = read_blocks(ws.lines("duvak.itr"), 24);
  ASSERT_EQ(blocks.size(), 1u);
  int D = -1, BD = -1, P = -1, BP = -1, Q = -1, BQ = -1, LAM = -1, IMEAN = -1, PG = -1, MQ = -1;
  int MODEL = -1, INIT = -1, VIREX = -9, INTERP = -1, NOUTR = -1, NOUIR = -1, NEAST = -1;
  int NPATD = -1, NPAREG = -1, OUT = -1, RSA = -1, QMAX = -1, NOADMISS = -1, BIAS = -1;
  int SMTR = -1, IQM = -1;
  double TH[2] = {0, 0}, BTH[2] = {0, 0}, BLQT = 0, HS = 0, CRMEAN = -1, EPSPHI = 0, THTR = 0, RMOD = 0;
  double MAXBIAS = 0;
  const auto i = [](const char* name, int& v) { return fio::NamelistVar{name, &v, false, 1}; };
  const auto d = [](const char* name, double& v) { return fio::NamelistVar{name, &v, true, 1}; };
  const std::vector<fio::NamelistVar> vars = {
      i("D", D),           i("BD", BD),         i("P", P),         i("BP", BP),
      i("Q", Q),           i("BQ", BQ),         i("LAM", LAM),     i("IMEAN", IMEAN),
      i("PG", PG),         i("MQ", MQ),         i("MODEL", MODEL), i("INIT", INIT),
      {"TH", TH, true, 2}, {"BTH", BTH, true, 2},       i("VIREX", VIREX), i("INTERP", INTERP),
      i("NOUTR", NOUTR),   i("NOUIR", NOUIR),   i("NEAST", NEAST), i("NPATD", NPATD),
      i("NPAREG", NPAREG), d("BLQT", BLQT),     d("HS", HS),       d("CRMEAN", CRMEAN),
      d("EPSPHI", EPSPHI), i("OUT", OUT),       i("RSA", RSA),     i("QMAX", QMAX),
      i("NOADMISS", NOADMISS), i("BIAS", BIAS), i("SMTR", SMTR),   d("THTR", THTR),
      d("RMOD", RMOD),     d("MAXBIAS", MAXBIAS), i("IQM", IQM)};
  ASSERT_EQ(fio::read_text_namelist(blocks[0].header, "INPUT", vars), 0) << blocks[0].header;
  EXPECT_EQ(std::vector<int>({D, BD, P, BP, Q, BQ, LAM, IMEAN, PG, MQ}),
            std::vector<int>({1, 1, 0, 0, 1, 1, 1, 0, 0, 12}));
  EXPECT_EQ(std::vector<int>({MODEL, INIT, VIREX, INTERP, NOUTR, NOUIR, NEAST, NPATD, NPAREG}),
            std::vector<int>({0, 2, 1, 0, 0, 0, 1, 1, 0}));
  EXPECT_EQ(std::vector<int>({OUT, RSA, QMAX, NOADMISS, BIAS, SMTR, IQM}),
            std::vector<int>({0, 0, 50, 1, 1, 0, 24}));
  EXPECT_NEAR(TH[0], -0.4, 1e-6);
  EXPECT_NEAR(BTH[0], -0.6, 1e-6);
  EXPECT_GT(BLQT, 0.0);
  EXPECT_EQ(std::vector<double>({HS, CRMEAN, EPSPHI, THTR, RMOD, MAXBIAS}),
            std::vector<double>({1.5, 0.0, 2.0, -0.4, 0.5, 0.5}));
}

// BLQT is the Ljung-Box Q of the residuals and TMU the t value of the mean, as the report
// gives them; a later series without a mean carries no TMU of an earlier one.
TEST(DuvakFile, StatisticsOfTheFinalModel) {
  Workspace ws;
  const std::vector<double> air = virex::testing::airline_passengers();
  ws.write("serie", series_text("WITHMEAN", "144 1949 1 12", air) +
                        " $INPUT ITER=3, LAM=0, IMEAN=1, DUVAK=1 $END\n" +
                        series_text("NOMEAN", "144 1949 1 12", air) +
                        " $INPUT ITER=3, LAM=0, IMEAN=0, DUVAK=1 $END\n");
  ASSERT_EQ(ws.run().exit_code, 0);
  const std::vector<Block> blocks = read_blocks(ws.lines("duvak.itr"), 24);
  ASSERT_EQ(blocks.size(), 2u);
  const auto value_after = [](const std::string& text, const std::string& key) {
    const auto at = text.find(key);
    return at == std::string::npos ? std::nan("") : std::stod(text.substr(at + key.size()));
  };
  for (int k = 0; k < 2; ++k) {
    const std::vector<std::string> report =
        ws.lines(k == 0 ? "output/withmean.out" : "output/nomean.out");
    const int q = find_line_containing(report, "LJUNG-BOX Q VALUE OF ORDER 24 IS");
    ASSERT_GE(q, 0);
    const double report_q = value_after(report[q], "ORDER 24 IS");
    EXPECT_NEAR(value_after(blocks[k].header, "BLQT="), report_q, 0.005) << blocks[k].header;
  }
  EXPECT_NEAR(value_after(blocks[0].header, "TMU="),
              field_of_line(ws.lines("output/withmean.out"), " MU ", 3), 0.005);
  EXPECT_FALSE(header_says(blocks[1].header, "TMU=")) << blocks[1].header;
}

// The switches of the decomposition as the run leaves them: OUT = 3 (no report kept) is
// written as 2, an automatic preset above 2 as RSA 0, and INIC = -1 asks for RSA 1.
TEST(DuvakFile, SwitchesForTheDecomposition) {
  const struct {
    std::string keys;
    std::string expected;
  } cases[] = {
      {"", "OUT=0,RSA=0,"},
      {"OUT=3, ", "OUT=2,RSA=0,"},
      {"RSA=3, ", "OUT=0,RSA=0,"},
      {"INIC=-1, ", "OUT=0,RSA=1,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Workspace ws;
    ws.write("serie", series_text("AIRLINE", "144 1949 1 12", virex::testing::airline_passengers()) +
                          " $INPUT " + c.keys + "LAM=0, IMEAN=0, DUVAK=1 $END\n");
    ASSERT_EQ(ws.run().exit_code, 0);
    const std::vector<Block> blocks = read_blocks(ws.lines("duvak.itr"), 24);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_TRUE(header_says(blocks[0].header, c.expected)) << blocks[0].header;
  }
}

// A batch of three series with their own namelists (ITER = 3): one block per successful
// series, one after the other in one file, complete when the run has ended; a series whose
// model fails (the quarterly model (0,0,1)(0,1,0) cannot interpolate a quarter that is never
// observed) writes none, and neither does a series whose model fails the memory check (a
// seasonal MA of order 5 on monthly data needs a state of 62).
TEST(DuvakFile, BatchBlocksFollowEachOther) {
  const std::string air = series_text("%", "144 1949 1 12", virex::testing::airline_passengers()) +
                          " $INPUT ITER=3, LAM=0, IMEAN=0, DUVAK=1 $END\n";
  const auto airline = [&air](const std::string& title) { return title + air.substr(1); };
  std::vector<double> gaps(40);
  for (int t = 1; t <= 40; ++t)
    gaps[t - 1] = (t - 1) % 4 == 0 ? -99999.0 : 10.0 + 2.0 * ((t - 1) % 4) + 0.1 * ((t * 7) % 5);
  const std::string gappy =
      series_text("GAPPY", "40 1990 1 4", gaps) +
      " $INPUT ITER=3, LAM=1, IMEAN=0, P=0, D=0, Q=1, BP=0, BD=1, BQ=0, INTERP=1, DUVAK=1 $END\n";
  const std::string too_large =
      series_text("LARGE", "144 1949 1 12", virex::testing::airline_passengers()) +
      " $INPUT ITER=3, LAM=0, IMEAN=0, Q=1, BQ=5, DUVAK=1 $END\n";
  const struct {
    std::string input;
    std::vector<std::string> names;
  } cases[] = {
      {airline("FIRST") + airline("SECOND") + airline("THIRD"),
       {"FIRST   ", "SECOND  ", "THIRD   "}},
      {airline("FIRST") + gappy + airline("THIRD"), {"FIRST   ", "THIRD   "}},
      {airline("FIRST") + too_large + airline("THIRD"), {"FIRST   ", "THIRD   "}},
  };
  for (const auto& c : cases) {
    Workspace ws;
    ws.write("serie", c.input);
    const RunResult r = ws.run();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<Block> blocks = read_blocks(ws.lines("duvak.itr"), 24);
    std::vector<std::string> names;
    for (const Block& b : blocks) {
      names.push_back(b.name);
      EXPECT_EQ(b.nz, 144);
      ASSERT_EQ(b.linearised.size(), 144u);
      EXPECT_NEAR(b.linearised[143], 432.0, 1e-6);
      EXPECT_TRUE(header_says(b.header, "PG=1,ITER=3,MQ=12,")) << b.header;
      EXPECT_TRUE(header_says(b.header, "VIREX=-1,")) << b.header;
    }
    EXPECT_EQ(names, c.names);
  }
}

// The quality control holds back the newest release of every series and tests it against its
// forecast. With the DUVAK file the release stays held back: no series is an exception, the
// list judges the releases as the same run without the DUVAK file does (the same t values;
// the forecasts on the original scale differ, as the DUVAK file asks for forecasts without the
// log-normal bias correction), and the effect tables hold the forecasts of the whole horizon
// beyond the series.
TEST(DuvakFile, QualityControlKeepsItsHeldBackRelease) {
  const std::vector<double> air = virex::testing::airline_passengers();
  const std::string input = series_text("AIR", "144 1949 1 12", air) + "%" +
                            series_text("AIROUT", "144 1949 1 12", airline_with_outliers()) +
                            series_text("WAVE", "120 1990 1 12", seasonal(120)) +
                            series_text("WAVE2", "96 1990 1 12", seasonal(96, 500.0));
  // Thresholds of zero list every tested release with its forecast and t value.
  const auto run = [&](Workspace& ws, const std::string& duvak) {
    const std::string nl = " $INPUT PROBEX=1, SENS=3, K1=0.0, K2=0.0" + duvak + " $END\n";
    ws.write("serie", std::string(input).replace(input.find('%'), 1, nl));
    const RunResult r = ws.run();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  };
  Workspace plain, with_duvak;
  run(plain, "");
  run(with_duvak, ", DUVAK=1");
  // Each listed release without its forecast and difference: title, date, new value, standard
  // deviation, t value and verdict.
  const auto judged = [](const Workspace& ws) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : ws.lines("output/list.out")) {
      std::vector<std::string> f;
      std::istringstream in(line);
      for (std::string x; in >> x;) f.push_back(x);
      if (f.size() != 8 || f[1].find('-') != 2) continue;
      f.erase(f.begin() + 3, f.begin() + 5);
      out.push_back(f);
    }
    return out;
  };
  EXPECT_EQ(judged(with_duvak).size(), 4u);
  EXPECT_EQ(judged(with_duvak), judged(plain));
  const std::vector<std::string> list = with_duvak.lines("output/list.out");
  EXPECT_EQ(find_line_containing(list, "EXCEPTION :"), -1);
  EXPECT_NE(find_line(list, "     4 Series were tested."), -1);
  EXPECT_NE(find_line(list, "     0 Series produced a Run-Time EXCEPTION."), -1);
  EXPECT_NE(find_line(with_duvak.lines("output/sumodels.out"), "  SERIES PROCESSED :    4"), -1);
  // Four blocks of the whole series; past the series the effect table holds its forecasts,
  // near the level of the last observation.
  const std::vector<Block> blocks = read_blocks(with_duvak.lines("duvak.itr"), 24);
  ASSERT_EQ(blocks.size(), 4u);
  const int lengths[] = {144, 144, 120, 96};
  int tables = 0;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const Block& b = blocks[k];
    SCOPED_TRACE(b.name);
    EXPECT_EQ(b.nz, lengths[k]);
    if (b.rows.empty()) continue;
    ++tables;
    ASSERT_EQ(b.rows.size(), static_cast<std::size_t>(b.nz + 24));
    const double last = b.rows[b.nz - 1][0];
    for (int h = 1; h <= 24; ++h) {
      const double forecast = b.rows[b.nz + h - 1][0];
      EXPECT_GT(forecast, 0.5 * last) << h;
      EXPECT_LT(forecast, 2.0 * last) << h;
    }
  }
  EXPECT_GE(tables, 1);
}

// ---- component series ------------------------------------------------------------------

// Without regression columns only the original series is written: XORIGV.T in a single
// run, <title>.SER (listed in GRAPH.LST) in a batch run with one report per series.
TEST(ComponentSeries, WithoutRegressionOnlyTheOriginalSeries) {
  const std::vector<double> air = virex::testing::airline_passengers();
  {
    Workspace ws;
    ws.write("serie", series_text("AIRLINE", "144 1949 1 12", air) + " $INPUT LAM=0, IMEAN=0 $END\n");
    ASSERT_EQ(ws.run().exit_code, 0);
    const std::set<std::string> series = ws.files_under("graph/series");
    EXPECT_EQ(series.count("graph/series/xorigv.t"), 1u);
    EXPECT_EQ(series.count("graph/series/xlin.t"), 0u);
    EXPECT_TRUE(ws.files_under("graph/regoutse").empty());
    const std::vector<std::string> report = ws.lines("output/airline.out");
    EXPECT_EQ(find_line(report, " LINEAR SERIES"), -1);
  }
  {
    Workspace ws;
    const std::string nl = " $INPUT ITER=3, LAM=0, IMEAN=0 $END\n";
    ws.write("serie", series_text("ONE", "144 1949 1 12", air) + nl +
                          series_text("TWO", "144 1949 1 12", air) + nl);
    ASSERT_EQ(ws.run().exit_code, 0);
    const std::set<std::string> series = ws.files_under("graph/series");
    EXPECT_EQ(series, (std::set<std::string>{"graph/series/graph.lst", "graph/series/one.ser",
                                             "graph/series/two.ser"}));
    // The list names the files as they are written.
    EXPECT_EQ(ws.read("graph/series/graph.lst"), "one.ser\ntwo.ser\n");
  }
}

// In logs with a level shift the report shows the factors around 100 and OUTSUM.T the
// effect on the log scale.
TEST(ComponentSeries, LevelShiftInLogsAsFactorsAndLogEffect) {
  Workspace ws;
  std::vector<double> y = virex::testing::airline_passengers();
  for (std::size_t t = 79; t < y.size(); ++t) y[t] *= 1.2;
  ws.write("serie", series_text("AIRLINE", "144 1949 1 12", y) +
                        " $INPUT LAM=0, IMEAN=0, IREG=1 $END\n &REG IUSER=2, NSER=1 /\n 80 LS\n");
  ASSERT_EQ(ws.run().exit_code, 0);
  const std::vector<std::string> report = ws.lines("output/airline.out");
  const int at = find_line(report, "TOTAL OUTLIER EFFECT FACTORS");
  ASSERT_GE(at, 0);
  // 1949 to 1955: no shift; August 1955 (t = 80) on: the factor of the shift.
  EXPECT_EQ(report[at + 5].substr(0, 25), " 1949     100.000   100.0");
  const std::vector<double> y1955 = numbers_of(report[at + 5 + 6]);
  ASSERT_EQ(y1955.size(), 13u);
  EXPECT_EQ(y1955[7], 100.0);
  EXPECT_NEAR(y1955[8], 120.0, 3.0);
  const std::vector<std::string> outsum = ws.lines("graph/regoutse/outsum.t");
  ASSERT_EQ(outsum.size(), 6u + 144u);
  EXPECT_EQ(std::stod(outsum[6 + 78]), 0.0);
  EXPECT_NEAR(std::stod(outsum[6 + 79]), std::log(y1955[8] / 100.0), 1e-4);
}

// A unit-scale exponent k = -2 (values of 10^6 and more divided by 10^6 on input): XORIGV.T
// holds the series in those units.
TEST(ComponentSeries, OriginalSeriesInTheUnitsOfTheRun) {
  Workspace ws;
  std::vector<double> y = virex::testing::airline_passengers();
  for (double& v : y) v *= 1e4;
  ws.write("serie", series_text("AIRLINE", "144 1949 1 12", y) +
                        " $INPUT LAM=0, IMEAN=0, UNITS=1 $END\n");
  ASSERT_EQ(ws.run().exit_code, 0);
  const std::vector<std::string> report = ws.lines("output/airline.out");
  EXPECT_NE(find_line(report, "    the series should be divided by 10**-6."), -1);
  const std::vector<std::string> lines = ws.lines("graph/series/xorigv.t");
  ASSERT_EQ(lines.size(), 6u + 144u);
  EXPECT_EQ(lines[6], "        1.12000000");
  EXPECT_EQ(lines[149], "        4.32000000");
}

// Fixed-lag smoothing (INTERP = -3, lag 2) under the skipping approach: the interpolated
// series, with the smoothed values at the gaps, is the last table of the report.
TEST(ComponentSeries, FixedLagSmoothingEndsWithTheInterpolatedSeries) {
  Workspace ws;
  std::string text = read_file(std::string(VIREX_SOURCE_DIR) + "/tests/data/air_miss_skip_serie");
  text.replace(text.find("INTERP=1"), 8, "INTERP=-3");
  ws.write("serie", text);
  ASSERT_EQ(ws.run().exit_code, 0);
  const std::vector<std::string> report = ws.lines("output/airline.out");
  const int at = find_line(report, " INTERPOLATED SERIES");
  ASSERT_GE(at, 0);
  // Heading, header, 12 years, then the elapsed-time line.
  EXPECT_EQ(at + 1 + 3 + 12 + 2, static_cast<int>(report.size()) - 1);
  EXPECT_NE(report.back().find("ELAPSED TIME IS"), std::string::npos);
  // Observation 30 (June 1951) as in the smoothing table of the report.
  int row = -1;
  for (std::size_t k = 0; k < report.size() && row < 0; ++k)
    if (report[k].rfind("  30        ", 0) == 0) row = static_cast<int>(k);
  ASSERT_GE(row, 0);
  const std::vector<double> smoothed = numbers_of(report[row]);
  const std::vector<double> y1951 = numbers_of(report[at + 4 + 3]);
  ASSERT_EQ(y1951.size(), 13u);
  EXPECT_EQ(y1951[0], 1951.0);
  EXPECT_NEAR(y1951[6], smoothed.back(), 0.05);
}

}  // namespace
}  // namespace virex::e2e
