// The component table of a run started with the component-export switch (TABLE-V.OUT), read
// back and recomputed: the columns of a modelled series add back to the series.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/model_fixture.h"
#include "run/series_driver.h"

namespace {

using namespace virex;

// The values of a table row after its date.
std::vector<double> values_of(const std::string& row) {
  std::istringstream in(row.substr(7));
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// A whole run with the component table: the airline passengers with an additive outlier and a
// level shift given, trading day and Easter, in levels and in logs. On every row the
// interpolated series equals the series, and the linearised series with the effect columns
// gives it back: their sum in levels, their product in logs, where a mean, trading-day or
// Easter effect that is not in the model shows 100.
TEST(ComponentExport, ColumnsOfAModelledSeriesAddBackToTheSeries) {
  std::vector<double> y = virex::testing::airline_passengers();
  y[29] += 40.0;
  for (std::size_t t = 79; t < y.size(); ++t) y[t] += 35.0;
  const std::filesystem::path home = std::filesystem::current_path();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("virex_table_v_" + std::to_string(::getpid()));
  for (const int lam : {1, 0}) {
    SCOPED_TRACE(lam);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    {
      std::ofstream in("serie");
      in << "AIRLINE\n144 1949 1 12\n";
      for (double v : y) in << ' ' << v << '\n';
      in << " $INPUT LAM=" << lam << ", IMEAN=1, ITRAD=1, IEAST=1, IREG=2, OUT=3 $END\n"
         << " &REG IUSER=2, NSER=2 /\n 30 AO 80 LS\n";
    }
    int status = -1;
    std::string message;
    auto driver = std::make_unique<SeriesDriver>();
    driver->start_run(1, 0, "duvak.itr", 1, "serie", "", status, message);
    std::ifstream out("output/table-v.out");
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    std::filesystem::current_path(home);
    EXPECT_EQ(status, 0) << message;
    ASSERT_EQ(lines.size(), 2u + y.size());
    const std::string s20(20, ' '), s22(22, ' ');
    EXPECT_EQ(lines[1], "  DATE" + s20 + "Xorig" + s20 + "Xint" + s20 + "Xlin" + s20 + "Mean" +
                            s22 + "TD" + s22 + "EE" + s22 + "AO" + s22 + "LS");
    for (std::size_t t = 0; t < y.size(); ++t) {
      SCOPED_TRACE(t);
      // Xorig, Xint, Xlin, Mean, TD, EE, AO, LS.
      const auto v = values_of(lines[2 + t]);
      ASSERT_EQ(v.size(), 8u);
      EXPECT_NEAR(v[0], y[t], 1e-6 * y[t]);
      EXPECT_NEAR(v[1], v[0], 1e-6 * y[t]);
      double together = v[2];
      for (std::size_t c = 3; c < v.size(); ++c) {
        if (lam == 1) together += v[c];
        if (lam == 0 && !(c <= 5 && v[c] == 100.0)) together *= v[c];
      }
      EXPECT_NEAR(together, v[1], 1e-6 * y[t]);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
