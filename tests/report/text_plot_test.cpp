// Character plots: the scale lines, the cells of values, bars and bands in the three modes
// (positions worked out by hand), and the two error lines.
#include "report/text_plot.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "model/report_capture.h"

namespace {

using virex::plot_values;
using virex::PlotMode;
using virex::PlotStatus;
using virex::testing::ReportCapture;

std::string blanks(int n) { return std::string(n, ' '); }

// The 17 blanks cover the 16 characters of the index field and the margin character, so the 101
// marks lie exactly over cells 1 to 101, with a dot over cells 1, 11, 21 and so on up to 101.
const std::string kRuler = blanks(17) +
                           ".+++++++++.+++++++++.+++++++++.+++++++++.+++++++++"
                           ".+++++++++.+++++++++.+++++++++.+++++++++.+++++++++.\n";

// The three limits must come padded to ten characters with the decimal point in the sixth. Twelve
// blanks then put the points at offsets 17, 67 and 117 of the line, which are cells 1, 51 and 101:
// the two ends and the centre of the scale.
std::string header(const std::string& interval, const std::string& lo, const std::string& mid,
                   const std::string& hi) {
  return " \n" + blanks(16) + "GRAPHIC INTERVAL IS " + interval + "\n\n" + blanks(12) + lo +
         blanks(40) + mid + blanks(40) + hi + "   VALUES\n" + kRuler;
}

// A margin character and 101 cells; marks[c] is drawn in cell c (1 ... 101).
struct Cells {
  std::string s = std::string(102, ' ');
  // Index 0 is the margin, so a cell number is the string index without a shift. A later call
  // overwrites an earlier one, which is why the dots are set first and the value after them.
  Cells& at(int cell, char c) {
    s[cell] = c;
    return *this;
  }
  // Both ends are included: bar(51, 76) fills 26 cells. The bounds must be given in rising order,
  // since from > to draws nothing; a negative value is therefore written as bar(36, 51).
  Cells& bar(int from, int to) {
    for (int c = from; c <= to; ++c) s[c] = 'X';
    return *this;
  }
};

TEST(TextPlot, CorrelogramBarsFromCentreWithSeBand) {
  ReportCapture cap("plot_corr");
  // Interval 0.02: 0.5 is position 75 (cell 76), -0.3 position 35 (cell 36); the band
  // +-0.196 falls in cells 61 and 41.
  const std::vector<double> v = {0.5, -0.3};
  // 1.96 x 0.1 = 0.196 gives the positions (1 + 0.196) / 0.02 = 59.8 and (1 - 0.196) / 0.02 =
  // 40.2. They are rounded to the nearest and one is added, hence cells 61 and 41.
  const std::vector<double> se = {0.1, 0.1};
  EXPECT_EQ(plot_values(v, PlotMode::Correlogram, se), PlotStatus::Ok);
  // The bar overwrites the band where both meet: the upper mark in cell 61 is hidden under 51 to
  // 76 here, and the lower one in cell 41 under 36 to 51 on the next line.
  const std::string line1 = Cells().at(41, '.').bar(51, 76).s;
  const std::string line2 = Cells().at(61, '.').bar(36, 51).s;
  EXPECT_EQ(cap.text(), header("     .0200", "   -1.0000", "     .0000", "    1.0000") + blanks(9) +
                            "  1" + blanks(4) + line1 + "       .50000\n" + blanks(9) + "  2" +
                            blanks(4) + line2 + "      -.30000\n");
}

TEST(TextPlot, CorrelogramExtremesAndBandOffScale) {
  ReportCapture cap("plot_corr_edge");
  // A band of 1.96 x 0.6 lies off the scale and is not drawn; +-1 fill the whole half.
  const std::vector<double> v = {1.0, -1.0};
  const std::vector<double> se = {0.6, 0.6};
  EXPECT_EQ(plot_values(v, PlotMode::Correlogram, se), PlotStatus::Ok);
  const std::string text = cap.text();
  EXPECT_NE(text.find(blanks(9) + "  1" + blanks(4) + Cells().bar(51, 101).s + "      1.00000\n"),
            std::string::npos);
  EXPECT_NE(text.find(blanks(9) + "  2" + blanks(4) + Cells().bar(1, 51).s + "     -1.00000\n"),
            std::string::npos);
}

TEST(TextPlot, SymmetricModeMarksCentreAndIndexesEveryTenthLine) {
  ReportCapture cap("plot_sym");
  // Scale -2 .. 2, interval 0.04: 1 is cell 76, -2 cell 1, 0 cell 51, 2 cell 101.
  std::vector<double> v(11, 0.0);
  v[0] = 1.0;
  v[1] = -2.0;
  v[9] = 2.0;
  // (-0.5 + 2) / 0.04 = 37.5 is a half position; it is rounded up to 38, which gives the cell
  // named here.
  v[10] = -0.5;  // cell 39
  EXPECT_EQ(plot_values(v, PlotMode::Symmetric), PlotStatus::Ok);
  const std::string zero = blanks(16) + Cells().at(51, 'X').s + "       .00000\n";
  std::string expected = header("     .0400", "   -2.0000", "     .0000", "    2.0000") +
                         blanks(16) + Cells().at(51, '.').at(76, 'X').s + "      1.00000\n" +
                         blanks(16) + Cells().at(51, '.').at(1, 'X').s + "     -2.00000\n";
  for (int i = 3; i <= 9; ++i) expected += zero;
  expected +=
      blanks(9) + " 10" + blanks(4) + Cells().at(51, '.').at(101, 'X').s + "      2.00000\n";
  expected += blanks(16) + Cells().at(51, '.').at(39, 'X').s + "      -.50000\n";
  EXPECT_EQ(cap.text(), expected);
}

TEST(TextPlot, MinMaxModeHasDottedMargin) {
  ReportCapture cap("plot_minmax");
  // Scale 3 .. 5, interval 0.02: 4 is cell 51, 3.5 cell 26.
  const std::vector<double> v = {3.0, 5.0, 4.0, 3.5};
  EXPECT_EQ(plot_values(v, PlotMode::MinMax), PlotStatus::Ok);
  EXPECT_EQ(cap.text(), header("     .0200", "    3.0000", "    4.0000", "    5.0000") +
                            blanks(16) + Cells().at(0, '.').at(1, 'X').s + "      3.00000\n" +
                            blanks(16) + Cells().at(0, '.').at(101, 'X').s + "      5.00000\n" +
                            blanks(16) + Cells().at(0, '.').at(51, 'X').s + "      4.00000\n" +
                            blanks(16) + Cells().at(0, '.').at(26, 'X').s + "      3.50000\n");
}

TEST(TextPlot, EmptyScaleAndValuesOffScaleEndThePlot) {
  // With a zero interval neither the scale numbers nor the ruler are printed; the interval line is
  // followed by the error line alone.
  const std::string bad_interval = " \n" + blanks(16) + "GRAPHIC INTERVAL IS      .0000\n\n" +
                                   blanks(17) + "ERROR IN GRAPHIC INTERVAL. END OF PLOT\n";
  const std::vector<double> constant(5, 1.25);
  const std::vector<double> none;
  const struct {
    const std::vector<double>* v;
    PlotMode mode;
  } empty_scales[] = {{&constant, PlotMode::MinMax},  // a constant non-zero series
                      {&none, PlotMode::Symmetric},
                      {&none, PlotMode::MinMax}};
  for (const auto& c : empty_scales) {
    ReportCapture cap("plot_empty");
    EXPECT_EQ(plot_values(*c.v, c.mode), PlotStatus::BadInterval);
    EXPECT_EQ(cap.text(), bad_interval);
  }
  {
    // Zero residuals: a symmetric scale of width 0.
    ReportCapture cap("plot_zero");
    EXPECT_EQ(plot_values(std::vector<double>(4, 0.0), PlotMode::Symmetric),
              PlotStatus::BadInterval);
    EXPECT_EQ(cap.text(), bad_interval);
  }
  const std::string off_scale =
      "\n\n\n" + blanks(10) + "ERROR IN MINIMUM OR MAXIMUM. END OF PLOT  ROUTINE\n\n\n";
  {
    // A correlation above 1 is off the correlogram scale; the first line is kept.
    ReportCapture cap("plot_off");
    // 1.2 would be position (1.2 + 1) / 0.02 = 110, past the last cell. The plot ends there, so
    // the 0.3 after it is not printed either.
    const std::vector<double> v = {0.0, 1.2, 0.3};
    EXPECT_EQ(plot_values(v, PlotMode::Correlogram), PlotStatus::OutOfRange);
    EXPECT_EQ(cap.text(), header("     .0200", "   -1.0000", "     .0000", "    1.0000") +
                              blanks(9) + "  1" + blanks(4) + Cells().at(51, 'X').s +
                              "       .00000\n" + off_scale);
  }
  {
    ReportCapture cap("plot_nan");
    // NaN compares false with every number, so a range test that only asks whether a value lies
    // below or above the scale would let it pass.
    const std::vector<double> v = {1.0, std::numeric_limits<double>::quiet_NaN(), -1.0};
    EXPECT_EQ(plot_values(v, PlotMode::Symmetric), PlotStatus::OutOfRange);
    const std::string text = cap.text();
    EXPECT_EQ(text.substr(text.size() - off_scale.size()), off_scale);
  }
}

}  // namespace
