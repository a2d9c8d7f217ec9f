// The batch outputs of the virex binary: the matrices of a batch of series with different final
// models and the summary file of the same series run alone, the quality-control list of a PROBEX
// run on real series with altered releases, the run summary tables of real series checked
// against counts made from the matrices of the same run, and batches beyond 5000 series.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_virex.h"
#include "model/model_fixture.h"

namespace {

using namespace virex::e2e;

std::vector<std::string> fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

// Values of a monthly series around `level` from its own pseudo-random sequence.
std::vector<double> monthly(int n, double level, unsigned seed) {
  std::vector<double> v(n);
  for (int t = 0; t < n; ++t) {
    seed = seed * 1103515245u + 12345u;
    const double noise = static_cast<double>((seed >> 8) & 0xFFFF) / 32768.0 - 1.0;
    v[t] = level * (1.0 + 0.002 * t + 0.05 * std::sin(2.0 * M_PI * t / 12.0) + 0.01 * noise);
  }
  return v;
}

// Days Monday to Friday of a month (Sakamoto's weekday rule, 0 = Sunday).
int working_days(int year, int month) {
  static const int offset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  static const int length[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = length[month - 1] + (month == 2 && leap ? 1 : 0);
  const int y = month < 3 ? year - 1 : year;
  int weekday = (y + y / 4 - y / 100 + y / 400 + offset[month - 1] + 1) % 7;
  int count = 0;
  for (int d = 0; d < days; ++d, weekday = (weekday + 1) % 7) count += weekday >= 1 && weekday <= 5;
  return count;
}

struct BatchSeries {
  std::string title;
  std::vector<double> values;
  std::string namelist;  // the INPUT keys of the series (without ITER)
  std::string reg;       // REG groups and their data
};

// Six monthly series of 96 observations whose final models differ: the airline model in levels
// with a mean, a (1,1,0)(0,1,1) in logs without mean, six trading-day variables, Easter, an
// additive outlier found by the search, and a user regressor.
std::vector<BatchSeries> six_models() {
  const int n = 96;
  std::vector<BatchSeries> s;
  s.push_back({"PLAIN", monthly(n, 1000, 3), "LAM=1, IDIF=0, INIC=0", ""});
  s.push_back({"ARLOGS", monthly(n, 500, 5), "LAM=0, P=1, Q=0, IMEAN=0, IDIF=0, INIC=0", ""});
  std::vector<double> td = monthly(n, 1000, 1);
  for (int t = 0; t < n; ++t) td[t] += 8.0 * (working_days(1990 + t / 12, t % 12 + 1) - 21.7);
  s.push_back({"TRADING", td, "LAM=1, ITRAD=6, IDIF=0, INIC=0", ""});
  s.push_back({"EASTER", monthly(n, 800, 11), "LAM=1, IEAST=1, IDIF=0, INIC=0", ""});
  std::vector<double> spike = monthly(n, 1000, 7);
  spike[49] *= 1.2;
  s.push_back({"OUTLIER", spike, "LAM=1, IATIP=1, IDIF=0, INIC=0", ""});
  std::vector<double> user = monthly(n, 1000, 99);
  std::ostringstream reg;
  reg << " &REG IUSER=1, ILONG=96 /\n";
  for (int t = 1; t <= n; ++t) {
    const int x = t * t % 11;
    user[t - 1] += 3.0 * x;
    reg << ' ' << x << (t % 8 == 0 ? "\n" : "");
  }
  s.push_back({"USERREG", user, "LAM=1, IREG=1, IDIF=0, INIC=0", reg.str()});
  return s;
}

std::string batch_input(const std::vector<BatchSeries>& series) {
  std::string text;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const BatchSeries& b = series[i];
    text += series_text(b.title, std::to_string(b.values.size()) + " 1990 1 12", b.values);
    text += " $INPUT " + std::string(i == 0 ? "ITER=3, " : "") + b.namelist + " $END\n" + b.reg;
  }
  return text;
}

// The rows of a matrix after its header (or all of them when it has none), by series number.
std::vector<std::string> rows(const Workspace& ws, const std::string& file, bool header) {
  auto lines = ws.lines("output/" + file);
  if (header && !lines.empty()) lines.erase(lines.begin());
  return lines;
}

TEST(BatchMatrices, OneRowPerSeriesAlignedToItsHeader) {
  Workspace ws;
  const auto series = six_models();
  ws.write("serie", batch_input(series));
  const RunResult r = ws.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* file : {"vfit.m", "vdeterm.m", "varmapar.m", "vcalend.m"}) {
    SCOPED_TRACE(file);
    const auto lines = ws.lines(std::string("output/") + file);
    ASSERT_EQ(lines.size(), series.size() + 1);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].size(), lines[0].size()) << lines[i];
      EXPECT_EQ(fields(lines[i])[0], std::to_string(i));
    }
  }
  for (const char* file : {"voutlier.m", "vregvar.m"}) {
    const auto lines = rows(ws, file, false);
    ASSERT_EQ(lines.size(), series.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(fields(lines[i])[0], std::to_string(i + 1));
  }
  // The model of every row: orders and transformation, effects, ARMA slots.
  const auto fit = rows(ws, "vfit.m", true);
  const std::vector<std::string> orders[] = {{"1", "1", "0", "1", "1", "0", "1", "1"},
                                             {"0", "0", "1", "1", "0", "0", "1", "1"}};
  for (int i = 0; i < 2; ++i) {
    const auto f = fields(fit[i]);
    EXPECT_EQ(std::vector<std::string>(f.begin() + 2, f.begin() + 10), orders[i]) << fit[i];
  }
  const auto determ = rows(ws, "vdeterm.m", true);
  const std::vector<std::string> effects[] = {
      {"1", "0", "0", "0", "0", "0", "0", "0", "0"}, {"2", "0", "0", "0", "0", "0", "0", "0", "0"},
      {"3", "6", "0", "0", "0", "0", "0", "0", "0"}, {"4", "0", "1", "0", "0", "0", "0", "0", "0"},
      {"5", "0", "0", "1", "1", "0", "0", "0", "0"}, {"6", "0", "0", "0", "0", "0", "0", "1", "0"}};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fields(determ[i]), effects[i]);
  const auto arma = rows(ws, "varmapar.m", true);
  // (1,1,0)(0,1,1): PHI1 and BTH only; the airline model: TH1 and BTH.
  EXPECT_EQ(arma[1].substr(5 + 17, 6 * 17),
            std::string("         - (   -)         - (   -)         - (   -)         - (   -)"
                        "         - (   -)         - (   -)"));
  EXPECT_NE(arma[1].substr(5, 17).find('.'), std::string::npos);
  EXPECT_NE(arma[0].substr(5 + 4 * 17, 17).find('.'), std::string::npos);
  const auto calendar = rows(ws, "vcalend.m", true);
  for (int k = 0; k < 6; ++k)
    EXPECT_NE(calendar[2].substr(5 + k * 17, 17).find('.'), std::string::npos);
  EXPECT_EQ(calendar[2].substr(5 + 6 * 17), "         - (   -)         - (   -)");
  EXPECT_NE(calendar[3].substr(5 + 7 * 17).find('.'), std::string::npos);
  const auto outliers = rows(ws, "voutlier.m", false);
  EXPECT_EQ(outliers[4].substr(0, 15), "    5 AO01(0294");
  std::string dashes;
  for (int k = 0; k < 50; ++k) dashes += "- ";
  EXPECT_EQ(outliers[0], "    1  " + dashes);
  const auto reg = rows(ws, "vregvar.m", false);
  EXPECT_EQ(reg[5].substr(0, 11), "    6 Reg01");
  // The echo of the changed parameters, one line per series.
  const auto params = ws.lines("output/vparams.m");
  ASSERT_EQ(params.size(), 7u);
  EXPECT_EQ(params[0], "    n   Input Parameters ");
  EXPECT_EQ(params[2], "    2   lam= 0   imean= 0   p= 1   q= 0   inic= 0");
}

// Each series alone (ITER = 0) writes summary.txt with the numbers of its matrix rows.
TEST(BatchMatrices, SummaryFileHoldsTheNumbersOfTheRows) {
  const auto series = six_models();
  Workspace batch;
  batch.write("serie", batch_input(series));
  ASSERT_EQ(batch.run().exit_code, 0);
  const auto fit = rows(batch, "vfit.m", true);
  const auto arma = rows(batch, "varmapar.m", true);
  const auto determ = rows(batch, "vdeterm.m", true);
  const auto calendar = rows(batch, "vcalend.m", true);
  const auto outliers = rows(batch, "voutlier.m", false);
  const auto reg = rows(batch, "vregvar.m", false);
  const auto without_semicolons = [](std::string s) {
    for (std::size_t p; (p = s.find(");")) != std::string::npos;) s.erase(p + 1, 1);
    return s;
  };
  for (std::size_t i = 0; i < series.size(); ++i) {
    SCOPED_TRACE(series[i].title);
    Workspace single;
    const BatchSeries& b = series[i];
    single.write("serie", series_text(b.title, "96 1990 1 12", b.values) + " $INPUT " + b.namelist +
                              " $END\n" + b.reg);
    ASSERT_EQ(single.run().exit_code, 0);
    const auto lines = single.lines("output/summary.txt");
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "   " + padded(b.title, 80));
    EXPECT_EQ(lines[1], "   NZ =096;   PERIOD=01-1990/12-1997;   MQ=12;");
    const auto after = [&](const std::string& heading) {
      const int at = find_line(lines, "  " + heading);
      EXPECT_NE(at, -1) << heading;
      return at < 0 ? std::string() : lines[at + 2];
    };
    EXPECT_EQ(after("Model Fit").substr(3), fit[i].substr(5));
    EXPECT_EQ(after("ARMA Parameters"), arma[i].substr(5));
    EXPECT_EQ(after("Deterministic Effect (total)").substr(3), determ[i].substr(10));
    EXPECT_EQ(after("Calendar Effect"), calendar[i].substr(5));
    const int at = find_line(lines, "  Outliers");
    ASSERT_NE(at, -1);
    const std::string out = lines[at + 1];
    if (outliers[i].find("- -") != std::string::npos) {
      EXPECT_EQ(out.substr(9), outliers[i].substr(7));
    } else {
      EXPECT_EQ(out, without_semicolons(outliers[i].substr(5)));
    }
    const int rg = find_line(lines, "  Regression Variables");
    ASSERT_NE(rg, -1);
    if (reg[i].find("- -") == std::string::npos) {
      EXPECT_EQ(lines[rg + 1], without_semicolons(reg[i].substr(5)));
    }
  }
}

// ---- real series -------------------------------------------------------------------------

// " OUT=" with a count in I2.
std::string fio_out(int n) {
  return std::string(" OUT=") + (n < 10 ? " " : "") + std::to_string(n);
}

struct RealSeries {
  std::string title, header;
  std::vector<std::string> lines;  // the value lines as written by R
  std::vector<double> values;
};

std::vector<RealSeries> real_series() {
  std::ifstream in(std::string(VIREX_SOURCE_DIR) + "/tests/data/r_datasets_series.txt");
  std::vector<RealSeries> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (std::isalpha(static_cast<unsigned char>(line[0]))) {
      out.push_back({line, "", {}, {}});
    } else if (out.back().header.empty()) {
      out.back().header = line;
    } else {
      std::istringstream ss(line);
      for (double v; ss >> v;) out.back().values.push_back(v);
    }
  }
  return out;
}

std::string real_input(const std::vector<RealSeries>& series, const std::string& namelist) {
  std::string text;
  for (std::size_t i = 0; i < series.size(); ++i) {
    text += series_text(series[i].title, series[i].header, series[i].values);
    if (i == 0) text += " $INPUT " + namelist + " $END\n";
  }
  return text;
}

struct Listed {
  double observed = 0, forecast = 0, sd = 0, t = 0;
  std::string verdict;
};

// The listed releases of LIST.OUT by title.
std::map<std::string, Listed> listed(const Workspace& ws) {
  std::map<std::string, Listed> out;
  for (const std::string& l : ws.lines("output/list.out")) {
    if (l.size() < 40 || l.find("-", 34) != 36) continue;
    const auto f = fields(l.substr(32));
    if (f.size() != 7) continue;
    std::string title = l.substr(0, 32);
    title.erase(title.find_last_not_of(' ') + 1);
    out[title] = {std::stod(f[1]), std::stod(f[2]), std::stod(f[4]), std::stod(f[5]), f[6]};
  }
  return out;
}

// The new release that moves the standardised forecast error from t to `target`, on the scale
// of the model (logs when LAM = 0).
double release_for(const Listed& l, double target, int lam) {
  const double shift = (target - l.t) * l.sd;
  return lam == 0 ? l.observed * std::exp(shift) : l.observed + shift;
}

TEST(QualityControl, AlteredReleasesOfRealSeriesAreListed) {
  auto series = real_series();
  ASSERT_GE(series.size(), 20u);
  // First every release with its forecast: thresholds of zero list them all.
  Workspace probe;
  probe.write("serie", real_input(series, "PROBEX=1, SENS=3, K1=0.0, K2=0.0"));
  ASSERT_EQ(probe.run().exit_code, 0);
  const auto all = listed(probe);
  ASSERT_EQ(all.size(), series.size());
  std::map<std::string, int> lam;
  const auto fit = rows(probe, "vfit.m", true);
  for (std::size_t i = 0; i < series.size(); ++i)
    lam[series[i].title] = std::stoi(fields(fit[i])[2]);
  // Far outside the band: likely; between the limits 4 and 5 of SENS = 1: possible.
  const std::map<std::string, std::pair<double, std::string>> altered = {
      {"AIRPASS", {9.0, "Likely"}},
      {"NILE", {-8.0, "Likely"}},
      {"CO2", {4.5, "Possible"}},
      {"USACCDTH", {-4.5, "Possible"}},
      {"LYNX", {4.4, "Possible"}}};
  for (RealSeries& s : series) {
    const auto a = altered.find(s.title);
    if (a == altered.end()) continue;
    s.values.back() = release_for(all.at(s.title), a->second.first, lam[s.title]);
  }
  Workspace ws;
  ws.write("serie", real_input(series, "PROBEX=1"));
  ASSERT_EQ(ws.run().exit_code, 0);
  const auto found = listed(ws);
  EXPECT_EQ(found.size(), altered.size());
  for (const auto& [title, want] : altered) {
    SCOPED_TRACE(title);
    ASSERT_EQ(found.count(title), 1u);
    EXPECT_EQ(found.at(title).verdict, want.second);
    EXPECT_NEAR(found.at(title).t, want.first, 0.2);
  }
  const auto lines = ws.lines("output/list.out");
  EXPECT_EQ(count_lines_containing(lines, "SERIES TITLE"), 1);
  EXPECT_NE(find_line(lines, "    22 Series were tested."), -1);
  EXPECT_NE(find_line(lines, "     3 Releases were suspicious (possibly wrong)."), -1);
  EXPECT_NE(find_line(lines, "     2 Releases were very suspicious (likely wrong)."), -1);
  EXPECT_NE(find_line(lines, "    17 Series passed the plausibility tests."), -1);
}

// The opening lines of LIST.OUT and SUMODELS.OUT: the input file name in its full field of 180
// characters, the date of the run, and the parameters that differ from their defaults at the
// moment each file is opened (INT2 is already -3; ITER is never echoed).
TEST(QualityControl, OpeningLinesOfTheListAndTheSummary) {
  auto series = real_series();
  series.resize(2);
  Workspace ws;
  ws.write("serie", real_input(series, "PROBEX=1, SENS=0"));
  ASSERT_EQ(ws.run().exit_code, 0);
  const std::string input = "  Input File : " + padded("serie", 180);
  const auto date = [](const std::string& l) {
    const std::string d = l.substr(9);
    return l.rfind("  DATE : ", 0) == 0 && d.size() == 19 && d[4] == '-' && d[7] == '-' &&
           d[10] == ' ' && d[13] == ':' && d[16] == ':';
  };
  const auto list = ws.lines("output/list.out");
  ASSERT_GE(list.size(), 6u);
  EXPECT_EQ(list[0], input);
  EXPECT_EQ(list[1], "  Probex ZEB Series List");
  EXPECT_EQ(list[2], "");
  EXPECT_TRUE(date(list[3])) << list[3];
  EXPECT_EQ(list[4], "  Input Parameters :");
  EXPECT_EQ(list[5], "   int2=-3   probex= 1   sens= 0   modelsumm= 1");
  const auto summary = ws.lines("output/sumodels.out");
  ASSERT_GE(summary.size(), 6u);
  EXPECT_EQ(summary[0], input);
  EXPECT_TRUE(date(summary[1])) << summary[1];
  EXPECT_EQ(summary[2], "  Input Parameters :");
  EXPECT_EQ(summary[3], "   int2=-3   probex= 1   sens= 0   modelsumm= 1");
  EXPECT_EQ(summary[4], "  SERIES IN FILE :    2");
  EXPECT_EQ(summary[5], "  SERIES PROCESSED :    2");
}

// ---- run summary against the matrices -------------------------------------------------------

double table_value(const std::vector<std::string>& lines, const std::string& prefix, int field) {
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) return std::stod(fields(l.substr(prefix.size()))[field]);
  ADD_FAILURE() << "no line " << prefix;
  return std::nan("");
}

TEST(RunSummary, TablesAgreeWithCountsFromTheMatrices) {
  const auto series = real_series();
  Workspace ws;
  ws.write("serie", real_input(series, "ITER=2, MODELSUMM=1, LAM=-1, IATIP=1, IDIF=0, INIC=0"));
  ASSERT_EQ(ws.run().exit_code, 0);
  const auto fit = rows(ws, "vfit.m", true);
  const auto determ = rows(ws, "vdeterm.m", true);
  ASSERT_EQ(fit.size(), series.size());
  ASSERT_EQ(determ.size(), series.size());
  // Counts made from the rows.
  const double S = static_cast<double>(fit.size());
  int levels = 0, regular = 0, seasonal_diff = 0, stationary = 0, purely = 0, airline = 0;
  int cells[2][3] = {};
  int order[4][4] = {};
  int with[5] = {}, maxc[5] = {}, sum[5] = {};
  double nz_sum = 0, nz_max = 0, nz_min = 1e9;
  int pass_n = 0, pass_sk = 0, pass_kur = 0, pass_runs = 0;
  for (std::size_t i = 0; i < fit.size(); ++i) {
    const auto f = fields(fit[i]);
    const auto d = fields(determ[i]);
    const int lam = std::stoi(f[2]), p = std::stoi(f[4]), dd = std::stoi(f[5]), q = std::stoi(f[6]);
    const int bp = std::stoi(f[7]), bd = std::stoi(f[8]), bq = std::stoi(f[9]);
    levels += lam == 1;
    regular += dd == 1 || dd == 2;
    seasonal_diff += bd >= 1;
    stationary += dd == 0 && bd == 0;
    purely += bp == 0 && bd == 0 && bq == 0;
    airline += p == 0 && bp == 0 && dd == 1 && bd == 1 && q <= 1 && bq <= 1;
    ++cells[bd >= 1][dd];
    const int ords[4] = {p, q, bp, bq};
    for (int k = 0; k < 4; ++k) ++order[k][ords[k]];
    const int ao = std::stoi(d[4]), tc = std::stoi(d[5]), ls = std::stoi(d[6]),
              mo = std::stoi(d[8]);
    const int counts[5] = {mo, ao, tc, ls, ao + tc + ls};
    for (int k = 0; k < 5; ++k) {
      with[k] += counts[k] > 0;
      sum[k] += counts[k];
      maxc[k] = std::max(maxc[k], counts[k]);
    }
    const double nz = std::stod(f[1]);
    nz_sum += nz;
    nz_max = std::max(nz_max, nz);
    nz_min = std::min(nz_min, nz);
    pass_n += std::fabs(std::stod(f[13])) <= 9.21;
    pass_sk += std::fabs(std::stod(f[14])) <= 2.58;
    pass_kur += std::fabs(std::stod(f[15])) <= 2.58;
    pass_runs += std::fabs(std::stod(f[18])) <= 2.58;
  }
  // The models of the run differ: both transformations, seasonal and purely regular models,
  // series with and without outliers.
  EXPECT_GT(levels, 0);
  EXPECT_LT(levels, S);
  EXPECT_GT(purely, 0);
  EXPECT_GT(with[4], 0);
  const auto lines = ws.lines("output/sumodels.out");
  EXPECT_NE(find_line(lines, "  SERIES IN FILE :   22"), -1);
  EXPECT_NE(find_line(lines, "  SERIES PROCESSED :   22"), -1);
  const auto pct = [S](double c) { return 100.0 * c / S; };
  EXPECT_EQ(table_value(lines, "  Levels", 0), levels);
  EXPECT_EQ(table_value(lines, "  Logs", 0), S - levels);
  EXPECT_EQ(table_value(lines, "  Regular Diff.", 0), regular);
  EXPECT_EQ(table_value(lines, "  Seasonal Diff.", 0), seasonal_diff);
  EXPECT_EQ(table_value(lines, "  Stationary", 0), stationary);
  EXPECT_EQ(table_value(lines, "  Purely Regular", 0), purely);
  EXPECT_EQ(table_value(lines, "  Airline Model (Default)", 0), airline);
  EXPECT_NEAR(table_value(lines, "  Levels", 1), pct(levels), 0.005);
  for (int bd = 0; bd < 2; ++bd)
    for (int dd = 0; dd < 3; ++dd)
      EXPECT_EQ(table_value(lines, bd == 0 ? "  BD = 0" : "  BD = 1", dd), cells[bd][dd]);
  for (int k = 0; k < 4; ++k)
    for (int o = 0; o < 4; ++o)
      EXPECT_NEAR(table_value(lines, "  " + std::to_string(o) + " ", k), pct(order[k][o]), 0.05);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(table_value(lines, "  % of series with", k), pct(with[k]), 0.05);
    EXPECT_NEAR(table_value(lines, "  average # per series", k), sum[k] / S, 0.05);
    EXPECT_EQ(table_value(lines, "  maximum # per series", k), maxc[k]);
  }
  EXPECT_NEAR(table_value(lines, "  Length", 0), nz_sum / S, 0.05);
  EXPECT_EQ(table_value(lines, "  Length", 2), nz_max);
  EXPECT_EQ(table_value(lines, "  Length", 3), nz_min);
  EXPECT_NEAR(table_value(lines, "  N ", 6), pct(pass_n), 0.05);
  EXPECT_NEAR(table_value(lines, "  SK ", 6), pct(pass_sk), 0.05);
  EXPECT_NEAR(table_value(lines, "  Kur ", 6), pct(pass_kur), 0.05);
  EXPECT_NEAR(table_value(lines, "  Runs ", 6), pct(pass_runs), 0.05);
  // The histograms of the run: series lengths binned by years.
  const auto hist = ws.lines("graph/hist/serlen.h");
  ASSERT_GT(hist.size(), 8u);
  EXPECT_EQ(hist[3], "Distribution of Series Length");
  double monthly_or_quarterly = 0;
  for (const RealSeries& s : series)
    monthly_or_quarterly += fields(s.header)[3] == "12" || fields(s.header)[3] == "4";
  double total = 0;
  for (std::size_t i = 8; i < hist.size(); ++i) total += std::stod(fields(hist[i])[0]);
  EXPECT_NEAR(total, 100.0, 1e-6);
  EXPECT_GT(monthly_or_quarterly, 0);
}

// With OUT = -1 the list file named after the first series holds the model lines of every
// series: the model, the residual tests, the sizes and the outliers when there are any. The
// one-word title would give it the name of the first series' report, so it is written to
// airpass.lst and the report airpass.out stays whole.
TEST(ModelLines, EverySeriesOfTheBatchInTheListFile) {
  const auto series = real_series();
  Workspace ws;
  ws.write("serie", real_input(series, "ITER=2, OUT=-1, LAM=-1, IATIP=1, IDIF=0, INIC=0"));
  ASSERT_EQ(ws.run().exit_code, 0);
  const auto report = ws.lines("output/airpass.out");
  EXPECT_NE(find_line_containing(report, " ORIGINAL SERIES "), -1);
  EXPECT_NE(find_line_containing(report, "NORMALITY TEST="), -1);
  const auto lines = ws.lines("output/airpass.lst");
  const auto fit = rows(ws, "vfit.m", true);
  const auto determ = rows(ws, "vdeterm.m", true);
  std::size_t at = 0;
  for (std::size_t i = 0; i < series.size(); ++i) {
    SCOPED_TRACE(series[i].title);
    ASSERT_LT(at + 2, lines.size());
    const auto f = fields(fit[i]);
    const std::string orders =
        "(" + f[4] + "," + f[5] + "," + f[6] + ")(" + f[7] + "," + f[8] + "," + f[9] + ")";
    EXPECT_EQ(lines[at].substr(0, series[i].title.size() + 1 + orders.size()),
              series[i].title + " " + orders);
    EXPECT_NE(lines[at].find(" LAM= " + f[2]), std::string::npos);
    const int outliers = std::stoi(fields(determ[i])[3]);
    EXPECT_EQ(lines[at].substr(lines[at].size() - 7), fio_out(outliers));
    EXPECT_EQ(fields(lines[at + 1])[0], std::to_string(i + 1));
    EXPECT_EQ(lines[at + 2].rfind("      NZ=" + std::string(3 - f[1].size(), ' ') + f[1], 0), 0u);
    at += 3;
    if (outliers > 0) {
      EXPECT_EQ(fields(lines[at]).size(), 2u * std::min(outliers, 10));
      at += (outliers + 9) / 10;
    }
  }
  EXPECT_EQ(at, lines.size());
}

// With OUT = 2 the report file is the short report: the model lines of its series, for a
// single series as for every series of a batch, the first one included.
TEST(ModelLines, EveryShortReportHoldsTheLinesOfItsSeries) {
  const std::vector<double> air = virex::testing::airline_passengers();
  {
    Workspace ws;
    ws.write("serie", series_text("AIRLINE PASSENGERS", "144 1949 1 12", air) +
                          " $INPUT OUT=2, LAM=0, IMEAN=0 $END\n");
    ASSERT_EQ(ws.run().exit_code, 0);
    const auto lines = ws.lines("output/airline.out");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "AIRLINE (0,1,1)(0,1,1) REG=  0 MEAN= 0 LAM= 0 TRAD= 0 EAST= 0 OUT= 0");
    EXPECT_EQ(lines[1].substr(0, 12), "    1 PLBOX=");
    EXPECT_EQ(lines[2].substr(0, 19), "      NZ=144 MQ= 12");
  }
  Workspace ws;
  ws.write("serie", series_text("FIRST", "144 1949 1 12", air) +
                        " $INPUT ITER=2, OUT=2, LAM=0, IMEAN=0 $END\n" +
                        series_text("SECOND", "144 1949 1 12", air) +
                        series_text("THIRD", "120 1949 1 12",
                                    std::vector<double>(air.begin(), air.begin() + 120)));
  ASSERT_EQ(ws.run().exit_code, 0);
  const struct {
    const char* file;
    const char* first;
    const char* number;
    const char* sizes;
  } reports[] = {{"output/first.out", "FIRST (0,1,1)(0,1,1)", "    1 PLBOX=", "      NZ=144"},
                 {"output/second.out", "SECOND (0,1,1)(0,1,1)", "    2 PLBOX=", "      NZ=144"},
                 {"output/third.out", "THIRD (0,1,1)(0,1,1)", "    3 PLBOX=", "      NZ=120"}};
  for (const auto& report : reports) {
    SCOPED_TRACE(report.file);
    const auto lines = ws.lines(report.file);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind(report.first, 0), 0u);
    EXPECT_EQ(lines[1].rfind(report.number, 0), 0u);
    EXPECT_EQ(lines[2].rfind(report.sizes, 0), 0u);
  }
}

// The list files of a batch name the per-series graph files as they are written: the series and
// linear series files in graph/series, the forecast files in graph/forecast.
TEST(GraphLists, NameTheFilesAsTheyAreWritten) {
  const std::vector<double> air = virex::testing::airline_passengers();
  Workspace ws;
  ws.write("serie", series_text("Alpha series", "144 1949 1 12", air) +
                        " $INPUT ITER=2, LAM=0, IMEAN=0, ITRAD=1, NPRED=12 $END\n" +
                        series_text("BETA", "144 1949 1 12", air) +
                        series_text("gamma", "144 1949 1 12", air));
  ASSERT_EQ(ws.run().exit_code, 0);
  const struct {
    const char* dir;
    std::vector<std::string> listed;
  } lists[] = {{"graph/series",
                {"alpha.ser", "alpha.lin", "beta.ser", "beta.lin", "gamma.ser", "gamma.lin"}},
               {"graph/forecast", {"alpha.ftx", "beta.ftx", "gamma.ftx"}}};
  for (const auto& list : lists) {
    SCOPED_TRACE(list.dir);
    const std::string dir = list.dir;
    EXPECT_EQ(ws.lines(dir + "/graph.lst"), list.listed);
    std::set<std::string> written = ws.files_under(dir);
    written.erase(dir + "/graph.lst");
    std::set<std::string> named;
    for (const std::string& name : list.listed) named.insert(dir + "/" + name);
    EXPECT_EQ(written, named);
  }
}

// ---- beyond 5000 series -------------------------------------------------------------------

// `count` short annual series for the quality control; series `too_short` is too short to be
// modelled.
std::string many_series(int count, int too_short) {
  std::ostringstream out;
  unsigned seed = 1;
  for (int i = 1; i <= count; ++i) {
    const int n = i == too_short ? 11 : 16 + i % 5;
    std::vector<double> v(n);
    for (int t = 0; t < n; ++t) {
      seed = seed * 1103515245u + 12345u;
      v[t] = 100.0 + t + static_cast<double>((seed >> 8) % 1000) / 200.0;
    }
    char title[16];
    std::snprintf(title, sizeof title, "S%05d", i);
    out << series_text(title, std::to_string(n) + " 2000 1 1", v);
    if (i == 1) out << " $INPUT PROBEX=1 $END\n";
  }
  return out.str();
}

// Runs the quality control on many_series(count, too_short) in `ws`.
void run_large_batch(const Workspace& ws, int count, int too_short) {
  ws.write("serie", many_series(count, too_short));
  const RunResult r = ws.run({}, 600);
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

// The series the quality-control list judged: passed, possibly and likely wrong.
int judged_series(const std::vector<std::string>& list) {
  int judged = 0;
  for (const std::string& l : list) {
    if (l.find("passed the plausibility") != std::string::npos ||
        l.find("(possibly wrong)") != std::string::npos ||
        l.find("(likely wrong)") != std::string::npos)
      judged += std::stoi(fields(l)[0]);
  }
  return judged;
}

TEST(LargeBatch, SixThousandSeriesAreCountedWhole) {
  Workspace ws;
  ASSERT_NO_FATAL_FAILURE(run_large_batch(ws, 6000, 5501));
  const auto list = ws.lines("output/list.out");
  EXPECT_NE(find_line(list, "  6000 Series were tested."), -1);
  EXPECT_NE(find_line(list, "     1 Series did not match PROBEX memory constraints."), -1);
  const int memory = find_line(list, "      SERIES TITLE");
  ASSERT_NE(memory, -1);
  EXPECT_EQ(list[memory + 1], padded("S05501", 32));
  EXPECT_EQ(judged_series(list), 5999);
  const auto summary = ws.lines("output/sumodels.out");
  EXPECT_NE(find_line(summary, "  SERIES IN FILE : 6000"), -1);
  EXPECT_NE(find_line(summary, "  SERIES PROCESSED : 5999"), -1);
  // One matrix row per series, the unmodelled one with its number only.
  const auto fit = ws.lines("output/vfit.m");
  ASSERT_EQ(fit.size(), 6001u);
  EXPECT_EQ(fit[5501], "5501");
  EXPECT_EQ(fields(fit[6000])[0], "6000");
}

// From series 10000 on the series numbers and the counts outgrow their four-digit fields:
// such a field widens for its value, while the fields of smaller values stay as they are.
TEST(LargeBatch, SeriesNumbersAndCountsBeyondFourDigitsAreWrittenWhole) {
  Workspace ws;
  ASSERT_NO_FATAL_FAILURE(run_large_batch(ws, 10002, 10001));
  // VFIT.M numbers its rows in I4: 9999 fills the field, 10000 widens it by one; the rest of
  // the row keeps its layout. The unmodelled series 10001 has its number alone.
  const auto fit = ws.lines("output/vfit.m");
  ASSERT_EQ(fit.size(), 10003u);
  EXPECT_EQ(fit[9999].substr(0, 5), "9999 ");
  EXPECT_EQ(fit[10000].substr(0, 6), "10000 ");
  EXPECT_EQ(fit[10000].size(), fit[9999].size() + 1);
  EXPECT_EQ(fields(fit[10000]).size(), fields(fit[9999]).size());
  EXPECT_EQ(fit[10001], "10001");
  EXPECT_EQ(fields(fit[10002])[0], "10002");
  for (const char* file : {"vdeterm.m", "varmapar.m", "vcalend.m", "voutlier.m", "vregvar.m"}) {
    SCOPED_TRACE(file);
    const bool header = std::string(file) != "voutlier.m" && std::string(file) != "vregvar.m";
    const auto lines = rows(ws, file, header);
    ASSERT_EQ(lines.size(), 10002u);
    for (int n = 9998; n <= 10002; ++n) EXPECT_EQ(fields(lines[n - 1])[0], std::to_string(n));
  }
  // The counts of the quality-control list.
  const auto list = ws.lines("output/list.out");
  EXPECT_NE(find_line(list, "  10002 Series were tested."), -1);
  EXPECT_NE(find_line(list, "     1 Series did not match PROBEX memory constraints."), -1);
  EXPECT_EQ(judged_series(list), 10001);
  // The counts of the run summary.
  const auto summary = ws.lines("output/sumodels.out");
  EXPECT_NE(find_line(summary, "  SERIES IN FILE : 10002"), -1);
  EXPECT_NE(find_line(summary, "  SERIES PROCESSED : 10001"), -1);
  const int total = find_line_containing(summary, "  Total   ");
  ASSERT_NE(total, -1);
  const auto t = fields(summary[total]);
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(std::stoi(t[1]) + std::stoi(t[2]) + std::stoi(t[3]), 10001);
  EXPECT_EQ(t[4], "10001");
}

}  // namespace

namespace {

// The run summary counts the series whose automatic identification the observations cut short:
// 40 months fall back to the default model, 64 months to a smaller ARMA grid; the 144 months of
// the airline passengers get the whole procedure.
TEST(SummaryTables, SeriesTooShortForTheWholeIdentificationAreCounted) {
  const std::vector<double> air = virex::testing::airline_passengers();
  const std::vector<double> short40(air.begin(), air.begin() + 40);
  const std::vector<double> short64(air.begin(), air.begin() + 64);
  Workspace ws;
  ws.write("serie", series_text("AIRLINE", "144 1949 1 12", air) +
                        " $INPUT ITER=2, MODELSUMM=1, LAM=-1, IDIF=3, INIC=3 $END\n" +
                        series_text("SHORT40", "40 1949 1 12", short40) +
                        series_text("SHORT64", "64 1949 1 12", short64));
  ASSERT_EQ(ws.run().exit_code, 0);
  const auto summary = ws.lines("output/sumodels.out");
  const int row = find_line_containing(summary, "  Nz Too Small");
  ASSERT_NE(row, -1);
  EXPECT_EQ(fields(summary[row]), (std::vector<std::string>{"Nz", "Too", "Small", "2", "66.67"}));
  EXPECT_EQ(summary[row + 1], "  for complete AMI");
}

}  // namespace
