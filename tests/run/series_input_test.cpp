// Reading one series: tokens and numbers of an input line, the header and observation block
// read from a stream, trailing missing or zero values, the marking of missing observations,
// the folding of Latin-1 titles, the data sufficiency check by frequency and the rescaling of
// the units by powers of 1000.
#include "run/series_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/fio.h"

namespace {

using namespace virex;
namespace fs = std::filesystem;

// 1-based values: element 0 is unused, as in the series record.
std::vector<double> one_based(const std::vector<double>& v) {
  std::vector<double> out(v.size() + 1, 0.0);
  std::copy(v.begin(), v.end(), out.begin() + 1);
  return out;
}

std::vector<double> constant(int n, double value) { return std::vector<double>(n, value); }

// An observation block: its values (element 1 first, room for kMaxObs) and its count.
struct Block {
  std::vector<double> values = std::vector<double>(kMaxObs + 1, 0.0);
  int count = 0;
};

// An input file opened as a text input on a stream for the lifetime of the object.
class InputFile {
 public:
  static constexpr int kUnit = 41;
  explicit InputFile(const std::string& text) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() /
            ("virex_series_input_" + std::string(info->name()) + "_" + std::to_string(getpid()));
    std::ofstream(path_, std::ios::binary) << text;
    EXPECT_EQ(fio::open_text_input(kUnit, path_.string()), 0);
  }
  ~InputFile() {
    fio::close(kUnit);
    fs::remove(path_);
  }
  // The observation block at the reader's position.
  Block read_block() {
    Block b;
    read_series_values(kUnit, b.values, b.count);
    return b;
  }
  // The next line of the stream, without trailing blanks ("<end>" at the end of input).
  std::string next_line() {
    std::string line(kNameLen, ' ');
    if (fio::read(kUnit, "(A)", line) != 0) return "<end>";
    return line.substr(0, last_nonblank(line));
  }

 private:
  fs::path path_;
};

// ---- tokens ----------------------------------------------------------------------------------

TEST(Tokens, OnlyBlanksSeparateTokens) {
  EXPECT_EQ(count_tokens(""), 0);
  EXPECT_EQ(count_tokens("     "), 0);
  EXPECT_EQ(count_tokens("1.5,2.5"), 1);
  EXPECT_EQ(count_tokens("  12  3.5 -7   "), 3);
  EXPECT_EQ(count_tokens("&INPUT LAM=0, P=1 /"), 4);
  EXPECT_EQ(extract_token("  12  3.5 -7   ", 1), "12");
  EXPECT_EQ(extract_token("  12  3.5 -7   ", 2), "3.5");
  EXPECT_EQ(extract_token("  12  3.5 -7   ", 3), "-7");
  EXPECT_EQ(extract_token("  12  3.5 -7   ", 4), "");
  EXPECT_EQ(extract_token("1.5,2.5", 1), "1.5,2.5");
}

// A token is a number when it reads as one F60.20 field.
TEST(Tokens, IsNumber) {
  struct Case {
    const char* token;
    bool number;
  };
  const Case cases[] = {
      {"12", true},      {"-7", true},      {"+7", true},     {"3.5", true},
      {".5", true},      {"-99999", true},  {"1.5E3", true},  {"2.5D-2", true},
      {"1e-9", true},    {"1.5,2.5", true}, {"abc", false},   {"&INPUT", false},
      {"$INPUT", false}, {"12x", false},    {"LAM=0", false}, {"SALES", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_number(c.token), c.number) << c.token;
}

// The reference of is_number: the F60.20 read itself, of the token left-justified in a
// 180-character field (a token with a control byte is never a number and never read).
bool reads_as_f60_20(const std::string& token) {
  if (token.empty()) return false;
  for (char c : token)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
  double value = 0.0;
  return fio::read_text(fixed_width(token, kNameLen), "(f60.20)", value) == 0;
}

// Tokens for the comparison: odd ones; every token of up to four characters over the characters
// that matter to the F read; and number-shaped tokens of up to about 100 characters (sign,
// digits, point, exponent mark, exponent digits, something after), made by a fixed generator.
std::vector<std::string> tokens_to_compare() {
  std::vector<std::string> tokens = {
      "1e", "+", "-", ".", "-.", "+.e1", "+e5", "e5", "1.5,2.5", "1,x", ",", ",5", "1d3", "1D-3",
      "1+3", "1-3", "--1", "+-1", "-+", "1e+", "1e-", "1.2.3", "12x", "1q3", "1.e5", "inf",
      "nan", "Infinity", "NaN", "-inf", "0x10", "1_000", "1e99999999", "1e100000000",
      "0e100000000", "-0.00e999999999", "1e5,", "1e5x", "1e5.", "1/2", "1*2", "2*7",
      std::string(60, '1'), std::string(61, '1'), std::string(60, '1') + "x",
      std::string(59, '1') + "x", std::string(59, '1') + "e", std::string(58, '1') + "e5",
      std::string(59, '1') + "e5", std::string(200, '9'), "1\xe9", "\xb2", "\xff" "1",
      std::string("1\0", 2), std::string("\0", 1), std::string("1,\0", 3), "1\x7f", "1\x01"};
  const std::string alphabet = "07+-.eEdDq,xin/*";
  std::vector<std::string> shorter = {""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& t : shorter)
      for (char c : alphabet) longer.push_back(t + c);
    tokens.insert(tokens.end(), longer.begin(), longer.end());
    shorter = std::move(longer);
  }
  unsigned long state = 2024;
  const auto next = [&state](unsigned n) {
    state = state * 6364136223846793005UL + 1442695040888963407UL;
    return static_cast<unsigned>(state >> 33) % n;
  };
  const auto digits = [&](unsigned most) {
    std::string d;
    for (unsigned i = next(most + 1); i > 0; --i) d += static_cast<char>('0' + next(10) % (next(4) ? 10 : 1));
    return d;
  };
  const char* signs[] = {"", "", "+", "-"};
  const char* marks[] = {"", "", "e", "E", "d", "D", "+", "-", "e+", "e-", "D-", "q"};
  const char* after[] = {"", "", "", ",", ",5", "x", ".", "e", "+", "/"};
  for (int k = 0; k < 20000; ++k) {
    std::string t = signs[next(4)] + digits(next(3) ? 8 : 40);
    if (next(2)) t += ".";
    t += digits(next(3) ? 8 : 40) + marks[next(12)] + digits(next(4) ? 3 : 12) + after[next(10)];
    if (!t.empty()) tokens.push_back(t);
  }
  return tokens;
}

std::string printable(const std::string& token) {
  std::string out;
  for (char c : token) {
    const auto u = static_cast<unsigned char>(c);
    out += u >= 32 && u < 127 ? std::string(1, c) : "\\x" + std::to_string(u);
  }
  return out;
}

// is_number decides from the characters exactly as the F60.20 read does, on every token.
TEST(Tokens, IsNumberDecidesAsTheF60Read) {
  EXPECT_EQ(count_tokens("1 .5"), 2);  // a blank always separates: two tokens, two numbers
  EXPECT_TRUE(is_number("1") && is_number(".5"));
  int numbers = 0, others = 0, disagreements = 0;
  for (const std::string& t : tokens_to_compare()) {
    const bool expected = reads_as_f60_20(t);
    (expected ? numbers : others) += 1;
    if (is_number(t) != expected && ++disagreements <= 20)
      ADD_FAILURE() << printable(t) << ": the F60.20 read says " << expected;
  }
  EXPECT_EQ(disagreements, 0);
  EXPECT_GT(numbers, 10000);
  EXPECT_GT(others, 50000);
}

TEST(Text, LastNonblankAndFixedWidth) {
  EXPECT_EQ(last_nonblank(""), 0);
  EXPECT_EQ(last_nonblank("    "), 0);
  EXPECT_EQ(last_nonblank("ab c  "), 4);
  EXPECT_EQ(fixed_width("abc", 5), "abc  ");
  EXPECT_EQ(fixed_width("abcdef", 4), "abcd");
}

// ---- header and observation block ---------------------------------------------------------

TEST(SeriesHeader, FourOrThreeNumbers) {
  struct Case {
    const char* header;
    int nzin, year, period, freq;
  };
  const Case cases[] = {
      {"48 1990 1 12", 48, 1990, 1, 12},      {"  120   1985  3   4", 120, 1985, 3, 4},
      {"48 1990 1 12 99 7", 48, 1990, 1, 12},  // extra numbers are ignored
      {"1990 1 12", -1, 1990, 1, 12},         {"1975 2 1", -1, 1975, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    InputFile in(std::string("SALES. TOTAL\n") + c.header + "\n1 2 3\n");
    std::string title;
    int nzin = 0, year = 0, period = 0, freq = 0;
    ASSERT_EQ(read_series_header(InputFile::kUnit, title, nzin, year, period, freq), 0);
    EXPECT_EQ(title, fixed_width("SALES. TOTAL", kTitleLen));
    EXPECT_EQ(nzin, c.nzin);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(period, c.period);
    EXPECT_EQ(freq, c.freq);
    EXPECT_EQ(in.next_line(), "1 2 3");  // the observations are left for the next reader
  }
}

// The end of input at the title or header is the normal end of a file; a header line with
// fewer than three numbers followed by more input is a broken series.
TEST(SeriesHeader, EndOfInputAndShortHeaders) {
  struct Case {
    const char* name;
    std::string text;
    int status;
  };
  const Case cases[] = {
      {"empty", "", 2},
      {"title only", "SALES\n", 2},
      {"blank lines only", "\n\n   \n", 2},
      {"title then blank lines", "SALES\n\n  \n\n", 2},
      {"two numbers then values", "SALES\n1990 1\n1 2 3\n", 3},
      {"text header then values", "SALES\nno_header\n1 2 3\n", 3},
      // Three words cannot be read as numbers: with further input this is a broken header,
      // not the end of the file; followed only by blank lines it is the end.
      {"three words", "SALES\nno header here\n1 2 3\n", 3},
      {"three words at the end", "SALES\nno header here\n\n  \n", 2},
      {"NUL in a header number", std::string("SALES\n144 1949 1 1\0002\n1 2 3\n", 27), 3},
      {"byte above 127 in a header number", "SALES\n144 1949 1 1\xCB" "2\n1 2 3\n", 3},
      {"frequency too large", "SALES\n144 1949 1 2147483647\n1 2 3\n", 4},
      {"frequency 157", "SALES\n1949 1 157\n1 2 3\n", 4},
      {"frequency 156", "SALES\n1949 1 156\n1 2 3\n", 0},
      {"start year too large", "SALES\n144 2147483647 1 12\n1 2 3\n", 4},
      {"start period too large", "SALES\n144 1949 2147483647 12\n1 2 3\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputFile in(c.text);
    std::string title;
    int nzin = 0, year = 0, period = 0, freq = 0;
    EXPECT_EQ(read_series_header(InputFile::kUnit, title, nzin, year, period, freq), c.status);
  }
}

// Lines of numbers up to the first line with a token that is not a number, which stays
// unread; blank lines give no values; "1.5,2.5" is one token and one value.
TEST(SeriesValues, BlockEndsBeforeFirstNonNumericLine) {
  InputFile in("1 2 3\n\n  4.5  -99999\n1.5,2.5\n7 8 9 10\n $INPUT LAM=0 $END\nNEXT\n");
  std::vector<double> values(kMaxObs + 1, 0.0);
  int count = 0;
  read_series_values(InputFile::kUnit, values, count);
  EXPECT_EQ(count, 10);
  const std::vector<double> expected = {1, 2, 3, 4.5, -99999, 1.5, 7, 8, 9, 10};
  for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(values[i + 1], expected[i]) << i + 1;
  EXPECT_EQ(in.next_line(), " $INPUT LAM=0 $END");
}

// Tabs and carriage returns separate values like blanks; a NUL or another control byte makes
// its token a non-number, so the block ends before its line.
TEST(SeriesValues, ControlBytesEndTheBlockButTabsSeparate) {
  InputFile in(std::string("1\t2 3\r\n4 5\n6 \0007\n8\n", 18));
  std::vector<double> values(kMaxObs + 1, 0.0);
  int count = 0;
  read_series_values(InputFile::kUnit, values, count);
  EXPECT_EQ(count, 5);
  for (int i = 1; i <= 5; ++i) EXPECT_DOUBLE_EQ(values[i], i);
  EXPECT_EQ(in.next_line(), std::string("6 \0007", 4));
}

TEST(SeriesValues, EndOfInputEndsTheBlock) {
  InputFile in("1 2\n3\n");
  std::vector<double> values(kMaxObs + 1, 0.0);
  int count = 0;
  read_series_values(InputFile::kUnit, values, count);
  EXPECT_EQ(count, 3);
  EXPECT_DOUBLE_EQ(values[3], 3.0);
}

// A data line longer than a header line (here 60 values, about 300 characters) is read in
// full: no value beyond the first 180 characters is lost.
TEST(SeriesValues, LongLinesAreReadInFull) {
  std::string line;
  for (int i = 1; i <= 60; ++i) line += " " + std::to_string(1000 + i);
  InputFile in(line + "\n" + line + "\n&INPUT /\n");
  std::vector<double> values(kMaxObs + 1, 0.0);
  int count = 0;
  read_series_values(InputFile::kUnit, values, count);
  EXPECT_EQ(count, 120);
  EXPECT_DOUBLE_EQ(values[60], 1060.0);
  EXPECT_DOUBLE_EQ(values[61], 1001.0);
  EXPECT_DOUBLE_EQ(values[120], 1060.0);
  EXPECT_EQ(in.next_line(), "&INPUT /");
}

// A line is read whole whatever its length: 144 values on a line of 1,296 characters whose
// column 1280 is blank, and 20,000 values on a line of 120,000 characters.
TEST(SeriesValues, LinesOfAnyLengthAreReadWhole) {
  struct Case {
    int count;
    int width;  // characters per value
  };
  for (const Case& c : {Case{144, 9}, Case{20000, 6}}) {
    SCOPED_TRACE(c.count);
    std::string line;
    for (int i = 1; i <= c.count; ++i) {
      const std::string v = std::to_string(100 + i % 500);
      line += std::string(c.width - v.size(), ' ') + v;
    }
    InputFile in(line + "\n&INPUT /\n");
    const Block b = in.read_block();
    EXPECT_EQ(b.count, c.count);
    EXPECT_DOUBLE_EQ(b.values[144], 244.0);
    EXPECT_DOUBLE_EQ(b.values[kMaxObs], c.count >= kMaxObs ? 100.0 + kMaxObs % 500 : 0.0);
    EXPECT_EQ(in.next_line(), "&INPUT /");
  }
}

// The last line of the input counts whether a newline ends it or not.
TEST(SeriesValues, LastLineWithoutNewline) {
  {
    InputFile in("1 2\n3 4");
    const Block b = in.read_block();
    EXPECT_EQ(b.count, 4);
    EXPECT_DOUBLE_EQ(b.values[4], 4.0);
  }
  InputFile in("SALES\n1990 1 12");
  std::string title;
  int nzin = 0, year = 0, period = 0, freq = 0;
  EXPECT_EQ(read_series_header(InputFile::kUnit, title, nzin, year, period, freq), 0);
  EXPECT_EQ(year * 100 + period * 10 + freq, 199000 + 10 + 12);
}

// A block longer than the array is counted in full but stored only up to the capacity.
TEST(SeriesValues, LongBlockIsCountedNotStoredPastTheArray) {
  std::string text;
  for (int i = 1; i <= 100; ++i) text += std::to_string(i) + (i % 10 == 0 ? "\n" : " ");
  InputFile in(text + "&INPUT /\n");
  std::vector<double> values(21, -1.0);  // room for 20 values
  int count = 0;
  read_series_values(InputFile::kUnit, std::span<double>(values.data(), 21), count);
  EXPECT_EQ(count, 100);
  EXPECT_DOUBLE_EQ(values[20], 20.0);
  EXPECT_EQ(in.next_line(), "&INPUT /");
}

// ---- trailing values and missing observations -----------------------------------------------

TEST(TrailingValues, MissingOrZeroValuesAreDropped) {
  struct Case {
    const char* name;
    std::vector<double> values;
    int kept;
  };
  const Case cases[] = {
      {"missing, zero, tiny", {5, 6, 7, -99999, 0, 0.000000005}, 3},
      {"none", {5, 6, 7}, 3},
      {"zero interval upper end", {5, 1e-8}, 1},
      {"above the zero interval", {5, 1.1e-8}, 2},
      {"zero interval lower end", {5, -1e-9}, 1},
      {"below the zero interval", {5, -2e-9}, 2},
      // Trailing values are dropped only when exactly missing.
      {"nearly missing", {5, -99999.00000005}, 2},
      {"inner zero kept", {5, 0, 6, 0}, 3},
      {"all dropped", {0, -99999, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> v = one_based(c.values);
    int dropped = -1;
    const int n = static_cast<int>(c.values.size());
    EXPECT_EQ(trim_trailing(v, n, dropped), c.kept);
    EXPECT_EQ(dropped, n - c.kept);
  }
}

TEST(MissingValues, MarkedWithinTolerance) {
  std::vector<double> v = one_based({-99999.00000005, -99999.001, 5, -99999, -99998.99999995});
  EXPECT_EQ(mark_missing(v, 5), 3);
  EXPECT_EQ(v[1], MISSING_CODE);
  EXPECT_DOUBLE_EQ(v[2], -99999.001);
  EXPECT_EQ(v[4], MISSING_CODE);
  EXPECT_EQ(v[5], MISSING_CODE);
}

// ---- titles ----------------------------------------------------------------------------------

TEST(FoldTitle, Latin1LettersBecomePlainLetters) {
  std::string title = fixed_width("Sales. Region \xD1orth", kTitleLen);
  fold_title(title);
  EXPECT_EQ(title, fixed_width("Sales. Region North", kTitleLen));
  struct Case {
    int code;
    char plain;
  };
  const Case cases[] = {
      {126, '~'}, {127, '-'}, {160, '-'}, {191, '-'}, {192, 'A'}, {198, 'A'}, {199, 'C'},
      {200, 'E'}, {203, 'E'}, {204, 'I'}, {207, 'I'}, {208, 'D'}, {209, 'N'}, {210, 'O'},
      {215, 'O'}, {216, 'O'}, {217, 'U'}, {220, 'U'}, {221, 'Y'}, {222, '-'}, {223, '-'},
      {224, 'a'}, {230, 'a'}, {231, 'c'}, {232, 'e'}, {235, 'e'}, {236, 'i'}, {239, 'i'},
      {240, '-'}, {241, 'n'}, {242, 'o'}, {246, 'o'}, {247, '-'}, {248, '-'}, {249, 'u'},
      {252, 'u'}, {253, 'y'}, {254, '-'}, {255, '-'},
  };
  for (const Case& c : cases) {
    std::string t = fixed_width(std::string("x") + static_cast<char>(c.code) + "y", kTitleLen);
    fold_title(t);
    EXPECT_EQ(t, fixed_width(std::string("x") + c.plain + "y", kTitleLen)) << c.code;
  }
}

// ---- data sufficiency -------------------------------------------------------------------------

// f observed values are needed (36 for monthly data, 4*MQ but at least 12 otherwise).
TEST(EnoughData, ObservedValuesByFrequency) {
  struct Case {
    int mq;
    int f;
  };
  const Case cases[] = {{1, 12}, {2, 12}, {3, 12}, {4, 16}, {6, 24}, {12, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mq);
    EXPECT_EQ(check_enough_data(one_based(constant(c.f - 1, 10.0)), c.f - 1, c.mq), 0);
    EXPECT_EQ(check_enough_data(one_based(constant(c.f, 10.0)), c.f, c.mq), 1);
  }
}

// Missing observations do not count as observed values.
TEST(EnoughData, MissingValuesDoNotCount) {
  std::vector<double> v = constant(40, 10.0);
  for (int i : {0, 1, 10, 20, 39}) v[i] = MISSING_CODE;  // 35 observed
  EXPECT_EQ(check_enough_data(one_based(v), 40, 12), 0);
  v[20] = 10.0;  // 36 observed
  EXPECT_EQ(check_enough_data(one_based(v), 40, 12), 1);
}

// More than half zeros (values in [-1e-9, 1e-8]) make the series unusable.
TEST(EnoughData, TooManyZeros) {
  std::vector<double> v = constant(41, 10.0);
  for (int i = 0; i < 20; ++i) v[2 * i] = i % 2 == 0 ? 0.0 : 1e-8;
  EXPECT_EQ(check_enough_data(one_based(v), 41, 12), 1);  // 20 zeros, not more than 41/2
  v[1] = -1e-9;
  EXPECT_EQ(check_enough_data(one_based(v), 41, 12), 0);  // 21 zeros
  v[1] = -2e-9;                                           // not a zero
  EXPECT_EQ(check_enough_data(one_based(v), 41, 12), 1);
}

// ---- unit rescaling ---------------------------------------------------------------------------

TEST(RescaleUnits, PowersOfThousand) {
  struct Case {
    const char* name;
    std::vector<double> values;
    int k;
  };
  const Case cases[] = {
      {"between 2e6 and 9e6", {2e6, 5e6, 9e6}, -2},
      {"smallest 1e5", {1e5, 3e5}, -1},
      {"smallest 1e6", {1e6, 3e6}, -1},
      {"smallest 1.1e6", {1.1e6, 3e6}, -2},
      {"negative large values", {-2e6, 5e6}, -2},
      {"largest 0.005", {0.001, 0.005}, 1},
      {"largest 1e-4", {1e-5, 1e-4}, 2},
      {"largest 1e-5", {2e-6, 1e-5}, 2},
      {"largest 0.01", {0.001, 0.01}, 0},
      {"ordinary values", {50, 2e6}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> v = one_based(c.values);
    const int n = static_cast<int>(c.values.size());
    EXPECT_EQ(rescale_units(v, n), c.k);
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(v[i + 1], c.values[i] * std::pow(10.0, 3 * c.k),
                  1e-12 * std::fabs(c.values[i] * std::pow(10.0, 3 * c.k)));
  }
}

TEST(RescaleUnits, MissingValuesStayMissing) {
  std::vector<double> v = one_based({2e6, MISSING_CODE, 9e6});
  EXPECT_EQ(rescale_units(v, 3), -2);
  EXPECT_EQ(v[2], MISSING_CODE);
  EXPECT_DOUBLE_EQ(v[1], 2.0);
  EXPECT_DOUBLE_EQ(v[3], 9.0);
}

}  // namespace
