// The run parameters as the report shows them: the full parameter echo of an empty namelist,
// values decoded or corrected by the consistency rules (negative D, SMTR, the RSA presets, the
// forecasts the DUVAK file needs, missing observations under outlier detection), the rules that
// abandon a series or end the run, unreadable namelists, and the output switches OUT and PG.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/run_virex.h"

namespace {

using namespace virex::e2e;

struct SeriesRun {
  RunResult result;
  std::vector<std::string> report;
};

// Runs one series (title "RULES") with the namelist items `items` and reads its report.
SeriesRun run_series(Workspace& ws, const std::string& header, const std::vector<double>& values,
                     const std::string& items) {
  ws.write("serie", series_text("RULES", header, values) + " $INPUT " + items + " $END\n");
  SeriesRun r;
  r.result = ws.run();
  r.report = ws.lines("output/rules.out");
  return r;
}

// An empty namelist on 50 monthly observations: every default, with the sentinels resolved
// (levels, INIC 0, IQM 24 for monthly data), VA 3.0 and INT2 = NZ.
TEST(ParameterEcho, EmptyNamelistGivesTheDefaults) {
  Workspace ws;
  const SeriesRun r = run_series(ws, "50 1990 1 12", trend(50), "");
  ASSERT_TRUE(r.result.exited);
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
  const std::vector<std::string> echo = {
      "",
      "",
      " MODEL PARAMETERS ",
      " ----------------",
      "  MQ= 12         IMEAN=  1      LAM=  1      D=  1       BD=  1",
      "  P=  0          BP=  0         Q=  1        BQ=  1      IREG=  0",
      "  ITRAD=  0      IEAST=  0      IDUR=  6     M= 36       IQM= 24",
      "  INCON=  0      NBACK=  0      NPRED=  0    INTERP=  2  INIT=  0",
      "  IFILT=  2      IDENSC=  1     IROOT=  2    INIC=  0    ICONCE=  1",
      "  ICDET=  1      IATIP=  0      IMVX=  0     IDIF=  0    PG=  0",
      "  AIO=  2        INT1=  1       INT2=  50    RSA=  0     DUVAK=  0",
      "  VA= 3.00       TOL=   .100E-03             PC=   .120E+00",
      "  NOADMISS= 1    BIAS= 1        SMTR= 0",
      "  THTR=  -.400   RMOD=   .500   MAXBIAS=   .500",
      "",
      "",
      "",
      "TH =         -.10",
      "",
      "BTH =         -.10",
      "",
      "NUMBER OF INITIAL OBS. =  13",
  };
  EXPECT_NE(find_block(r.report, echo), -1);
}

// Single values of the echo after decoding: a negative D gives D = -D - 1 (and the initial
// observations D + 12*BD), SMTR is truncated, VA follows NZ and DVA is added to it.
TEST(ParameterEcho, DecodedValues) {
  struct Case {
    const char* items;
    int nz;
    int mq;
    std::vector<std::pair<std::string, int>> values;
    std::string line;  // a further line of the report
  };
  const Case cases[] = {
      {"D=-1", 48, 12, {{"D", 0}}, "NUMBER OF INITIAL OBS. =  12"},
      {"D=-2", 48, 12, {{"D", 1}}, "NUMBER OF INITIAL OBS. =  13"},
      {"SMTR=1.7", 48, 12, {{"SMTR", 1}}, "  NOADMISS= 1    BIAS= 1        SMTR= 1"},
      {"PHI(2)=0.5, P=2", 48, 12, {{"P", 2}}, "PHI =         -.10         .50"},
      {"", 450, 12, {{"INT2", 450}}, "  VA= 4.00       TOL=   .100E-03             PC=   .120E+00"},
      {"DVA=0.5", 48, 12, {}, "  VA= 3.50       TOL=   .100E-03             PC=   .120E+00"},
      // M is cut to 12, or to NZ - 8 when that is 12 or less.
      {"M=40", 48, 12, {{"M", 12}}, ""},
      {"M=40", 19, 1, {{"M", 11}}, ""},
      {"M=10", 48, 12, {{"M", 10}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.items) + " NZ " + std::to_string(c.nz));
    Workspace ws;
    const SeriesRun r = run_series(ws, std::to_string(c.nz) + " 1960 1 " + std::to_string(c.mq),
                                   trend(c.nz), c.items);
    ASSERT_TRUE(r.result.exited);
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    for (const auto& [key, value] : c.values) EXPECT_EQ(echo_value(r.report, key), value) << key;
    if (!c.line.empty()) {
      EXPECT_NE(find_line(r.report, c.line), -1) << c.line;
    }
  }
}

// ---- RSA presets ---------------------------------------------------------------------------

// RSA=8 needs monthly data: on a quarterly series it becomes 6 (six trading-day variables,
// tested Easter effect, automatic identification) with its notice.
TEST(RsaPresets, Rsa8OnQuarterlySeriesBecomes6) {
  Workspace ws;
  const SeriesRun r = run_series(ws, "24 1990 1 4", trend(24), "RSA=8");
  ASSERT_TRUE(r.result.exited);
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_NE(
      find_block(r.report, {"",
                            "  The automatic procedure RSA=8, which includes 6 TD variables and "
                            "Leap-year ",
                            "  correction,is appropriate only for monthly data.", "",
                            "  RSA is changed to 6."}),
      -1);
  const std::vector<std::pair<std::string, int>> expected = {
      {"RSA", 6}, {"ITRAD", 6}, {"IEAST", 1}, {"INIC", 3}, {"IDIF", 3}, {"IATIP", 1},
      {"AIO", 2}, {"DUVAK", 2}, {"LAM", -1},  {"MQ", 4},   {"NPRED", 8}};
  for (const auto& [key, value] : expected) EXPECT_EQ(echo_value(r.report, key), value) << key;
  EXPECT_TRUE(ws.exists("duvak.itr"));
}

// RSA=1 fixes the airline model: each order that differs gets its own notice.
TEST(RsaPresets, Rsa1ResetsTheOrders) {
  Workspace ws;
  const SeriesRun r = run_series(ws, "48 1990 1 12", trend(48), "RSA=1, P=2, Q=0");
  ASSERT_TRUE(r.result.exited);
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_NE(find_block(r.report, {"", "  SINCE RSA EQUAL 1", "    P SET EQUAL TO 0", "",
                                  "  SINCE RSA EQUAL 1", "    Q SET EQUAL TO 1"}),
            -1);
  EXPECT_EQ(count_lines_containing(r.report, "SINCE RSA EQUAL"), 2);
  EXPECT_EQ(echo_value(r.report, "P"), 0);
  EXPECT_EQ(echo_value(r.report, "Q"), 1);
  EXPECT_EQ(echo_value(r.report, "BQ"), 1);
}

// ---- forecasts for the DUVAK file ----------------------------------------------------------

// The DUVAK file needs 2*MQ forecasts (at least 8): fewer are raised with a notice, more are
// kept with the notice that only 2*MQ are used.
TEST(DuvakForecasts, NpredFollowsTheFrequency) {
  const std::string raised = "  SINCE LONGER FORECAST FUNCTION IS REQUIRED";
  struct Case {
    std::string header;
    int nz;
    int npred;
    std::vector<std::string> notice;
    int npred_after;
  };
  const Case cases[] = {
      {"48 1990 1 12", 48, 0, {"", raised, "  BY DUVAK, NPRED CHANGED TO (24)"}, 24},
      {"48 1990 1 12", 48, 24, {"", raised, "  BY DUVAK, NPRED CHANGED TO (24)"}, 24},
      {"48 1990 1 12", 48, 36, {"", "", "  DUVAK CONSIDERS ONLY (24) FORECASTS", "", ""}, 36},
      {"24 1990 1 4", 24, 0, {"", raised, "  BY DUVAK, NPRED CHANGED TO ( 8)"}, 8},
      {"20 1990 1 1", 20, 0, {"", raised, "  BY DUVAK, NPRED CHANGED TO ( 8)"}, 8},
      {"20 1990 1 1", 20, 9, {"", "", "  DUVAK CONSIDERS ONLY ( 8) FORECASTS", "", ""}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header + " NPRED=" + std::to_string(c.npred));
    Workspace ws;
    const SeriesRun r =
        run_series(ws, c.header, trend(c.nz), "DUVAK=1, NPRED=" + std::to_string(c.npred));
    ASSERT_TRUE(r.result.exited);
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_NE(find_block(r.report, c.notice), -1);
    EXPECT_EQ(count_lines_containing(r.report, "NPRED CHANGED TO") +
                  count_lines_containing(r.report, "DUVAK CONSIDERS ONLY"),
              1);
    EXPECT_EQ(echo_value(r.report, "NPRED"), c.npred_after);
  }
}

// ---- rules that abandon the series or end the run ------------------------------------------

// Observations plus forecasts must fit in 689 values.
TEST(SeriesLimits, LengthPlusForecasts) {
  for (const int npred : {89, 90}) {
    SCOPED_TRACE(npred);
    Workspace ws;
    const SeriesRun r =
        run_series(ws, "600 1950 1 12", trend(600), "NPRED=" + std::to_string(npred));
    ASSERT_TRUE(r.result.exited);
    const std::vector<std::string> notice = {
        "", "", " SERIES LENGTH PLUS NPRED SHOULD NOT BE GREATER THAN ", "689", "", "", ""};
    if (npred == 90) {
      EXPECT_EQ(r.result.exit_code, 1);
      EXPECT_NE(r.result.err.find("Error in Input parameters."), std::string::npos);
      EXPECT_NE(find_block(r.report, notice), -1);
      EXPECT_EQ(find_line(r.report, " MODEL PARAMETERS "), -1);
    } else {
      EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
      EXPECT_EQ(find_line_containing(r.report, "SERIES LENGTH PLUS NPRED"), -1);
      EXPECT_EQ(echo_value(r.report, "NPRED"), 89);
    }
  }
}

// Outlier detection needs the missing observations as additive outliers: INTERP becomes 2,
// the fast outlier method is replaced by maximum likelihood, and the missing observation
// becomes a regression variable.
TEST(MissingObservations, OutlierDetectionTurnsThemIntoRegressors) {
  std::vector<double> v = trend(48);
  v[19] = -99999;
  Workspace ws;
  const SeriesRun r = run_series(ws, "48 1990 1 12", v, "INTERP=0, IATIP=1, IMVX=0");
  ASSERT_TRUE(r.result.exited);
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_NE(find_line(r.report, "MISSING OBSERVATION NUMBER  20"), -1);
  EXPECT_NE(
      find_block(r.report, {"", "  AUTOMATIC OUTLIER DETECTION REQUIRES",
                            "  INTERPOLATION OF MISSING VALUES", "  WITH INTERP=2.", "",
                            "  INTERP SET TO 2.", "", "WITH SKIPPING APPROACH, OUTLIER DETECTION",
                            "IS PERFORMED BY MAXIMUM LIKELIHOOD.", "IMVX CHANGED TO 1", "",
                            " MISSING OBSERVATIONS TREATED ", " AS ADDITIVE OUTLIERS ", ""}),
      -1);
  EXPECT_EQ(echo_value(r.report, "INTERP"), 2);
  EXPECT_EQ(echo_value(r.report, "IMVX"), 1);
  EXPECT_EQ(echo_value(r.report, "IREG"), 1);
}

// Automatic differencing with fixed ARMA parameters cannot work: the run ends.
TEST(RunEndingRules, FixedParametersWithAutomaticDifferencing) {
  Workspace ws;
  const SeriesRun r = run_series(ws, "48 1990 1 12", trend(48), "INIT=2, IDIF=1");
  ASSERT_TRUE(r.result.exited);
  EXPECT_EQ(r.result.exit_code, 1);
  EXPECT_NE(r.result.err.find("Bad Parameters Specification"), std::string::npos);
  EXPECT_NE(find_block(r.report,
                       {"", "IF IDIF = 1, 3, 4, 5 AND IATIP ", "EQUAL 0, IMEAN SHOULD BE 0.",
                        "IMEAN CHANGED TO 0", "", "IF IDIF>0, INIC SHOULD BE GREATER THAN ONE"}),
            -1);
  EXPECT_EQ(find_line(r.report, " MODEL PARAMETERS "), -1);
}

// A namelist that cannot be read ends the run before anything is written.
TEST(RunEndingRules, UnreadableNamelist) {
  for (const char* items : {"NOSUCHKEY=1", "LAM=abc", "PHI(65)=0.5", "LAM=0, /  P=1"}) {
    SCOPED_TRACE(items);
    Workspace ws;
    ws.write("serie",
             series_text("RULES", "48 1990 1 12", trend(48)) + " $INPUT " + items + " $END\n");
    const RunResult r = ws.run();
    ASSERT_TRUE(r.exited);
    const bool unreadable = std::string(items) != "LAM=0, /  P=1";
    if (!unreadable) {
      // '/' closes the group: what follows it is not part of the namelist.
      EXPECT_EQ(r.exit_code, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Error in Model Specification"), std::string::npos) << r.err;
    EXPECT_EQ(ws.files(), std::set<std::string>{"serie"});
  }
}

// ---- output switches -----------------------------------------------------------------------

// OUT=3 keeps no report; PG=1 writes no graph file.
TEST(OutputSwitches, NoReportAndNoGraphs) {
  struct Case {
    const char* items;
    bool report;
  };
  for (const Case& c : {Case{"OUT=3", false}, Case{"PG=1", true}, Case{"OUT=3, PG=1", false}}) {
    SCOPED_TRACE(c.items);
    Workspace ws;
    const SeriesRun r = run_series(ws, "48 1990 1 12", trend(48), c.items);
    ASSERT_TRUE(r.result.exited);
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    int reports = 0;
    for (const std::string& f : ws.files_under("output"))
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ".out") == 0) ++reports;
    EXPECT_EQ(reports, c.report ? 1 : 0);
    EXPECT_TRUE(ws.files_under("graph").empty());
  }
}

}  // namespace
