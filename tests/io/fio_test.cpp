// The libf2c bridge: formatted, list-directed, internal and namelist transfers, the guard
// against transfers on streams that are not open, and the text inputs, which must read as
// libf2c reads the file they hold.
#include "io/fio.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Fio, FormatsWithEditDescriptors) {
  EXPECT_EQ(fio::format("(3x,'lam=',I2)", 5), "   lam= 5");
  EXPECT_EQ(fio::format("(1X,A,I2,9X,G11.5)", "MA1 ", 1, 0.123456), " MA1  1          .12346");
  EXPECT_EQ(fio::format("(F12.4)", 2.5), "      2.5000");
  EXPECT_EQ(fio::format("(I3)", 12345), "***");
  const std::array<double, 3> v{1.0, 2.0, 3.0};
  EXPECT_EQ(fio::format("(3F5.1)", std::span<const double>(v)), "  1.0  2.0  3.0");
}

TEST(Fio, BadFormatReturnsErrorInsteadOfAborting) {
  EXPECT_GT(fio::write(6, "(A,Q3)", "x", 1), 0);
  EXPECT_GT(fio::write(6, "(I3", 1), 0);
}

TEST(Fio, TransferOnClosedStreamWritesNoFortFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("fio_closed_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  EXPECT_EQ(fio::write(77, "(A)", "lost"), fio::kNotOpen);
  int x = 0;
  EXPECT_EQ(fio::read(77, "(I5)", x), fio::kNotOpen);
  EXPECT_FALSE(std::filesystem::exists(dir / "fort.77"));
  std::filesystem::current_path(old);
}

TEST(Fio, InternalReadsDistinguishNumbers) {
  double d = 0;
  std::string field = "1.5,2.5" + std::string(173, ' ');
  EXPECT_EQ(fio::read_text(field, "(f60.20)", d), 0);
  EXPECT_DOUBLE_EQ(d, 1.5);
  field = "abc" + std::string(177, ' ');
  EXPECT_GT(fio::read_text(field, "(f60.20)", d), 0);
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(fio::read_text_list("1990 1 12", a, b, c), 0);
  EXPECT_EQ(a * 10000 + b * 100 + c, 1990 * 10000 + 112);
}

TEST(Fio, StreamsWriteRewindBackspaceAndRead) {
  const std::string path = (std::filesystem::temp_directory_path() / ("fio_stream_" + std::to_string(::getpid()) + ".txt")).string();
  ASSERT_EQ(fio::open(40, path), 0);
  fio::write(40, "(A)", "first");
  fio::write(40, "(I4,1X,F6.2)", 12, 3.25);
  fio::close(40);
  EXPECT_EQ(slurp(path), "first\n  12   3.25\n");
  ASSERT_EQ(fio::open(40, path, "OLD"), 0);
  std::string line(10, ' ');
  EXPECT_EQ(fio::read(40, "(A)", line), 0);
  EXPECT_EQ(line, "first     ");
  EXPECT_EQ(fio::read(40, "(A)", line), 0);
  EXPECT_EQ(fio::backspace(40), 0);
  int i = 0;
  double d = 0;
  EXPECT_EQ(fio::read_list(40, i, d), 0);
  EXPECT_EQ(i, 12);
  EXPECT_DOUBLE_EQ(d, 3.25);
  EXPECT_LT(fio::read(40, "(A)", line), 0);  // end of file
  EXPECT_EQ(fio::rewind(40), 0);
  EXPECT_EQ(fio::read(40, "(A)", line), 0);
  EXPECT_EQ(line, "first     ");
  fio::close(40);
  EXPECT_EQ(fio::close(40), 0);  // closing a closed stream does nothing
  EXPECT_TRUE(fio::file_exists(path));
  EXPECT_FALSE(fio::file_exists(path + ".none"));
  EXPECT_GT(fio::open(41, "/nonexistent-dir/x", "OLD"), 0);
  EXPECT_FALSE(fio::is_open(41));
}

TEST(Fio, NamelistRoundTripAndFailedReadLeavesValues) {
  int lam = 999;
  std::array<double, 64> th;
  th.fill(-0.1);
  fio::NamelistVar vars[] = {{"LAM", &lam, false, 1}, {"TH", th.data(), true, 64}};
  ASSERT_EQ(fio::open_scratch(42), 0);
  ASSERT_EQ(fio::write_namelist(42, "INPUT", vars), 0);
  lam = 1;
  th[0] = 5;
  ASSERT_EQ(fio::rewind(42), 0);
  EXPECT_EQ(fio::read_namelist(42, "INPUT", vars), 0);
  EXPECT_EQ(lam, 999);
  EXPECT_DOUBLE_EQ(th[0], -0.1);
  fio::close(42);

  const std::string path = (std::filesystem::temp_directory_path() / ("fio_nl_" + std::to_string(::getpid()) + ".txt")).string();
  {
    std::ofstream out(path);
    out << " &OTHER x=1 /\n &input lam=0, TH(2)=0.5 $end\n $INPUT lam=3 bogus=5 /\n";
  }
  ASSERT_EQ(fio::open(42, path, "OLD"), 0);
  EXPECT_EQ(fio::read_namelist(42, "INPUT", vars), 0);
  EXPECT_EQ(lam, 0);
  EXPECT_DOUBLE_EQ(th[0], -0.1);
  EXPECT_DOUBLE_EQ(th[1], 0.5);
  EXPECT_GT(fio::read_namelist(42, "INPUT", vars), 0);
  EXPECT_EQ(lam, 0);  // the failed group changed nothing
  EXPECT_LT(fio::read_namelist(42, "INPUT", vars), 0);
  fio::close(42);
}

}  // namespace

namespace {

int read_one(int unit, const char* name, int& value) {
  fio::NamelistVar vars[] = {{name, &value, false, 1}};
  return fio::read_namelist(unit, "INPUT", vars);
}

// The reader keeps a name table per group; a group read with another list of variables (the
// same frame, so the same stack addresses) must still find its own names.
TEST(Fio, SuccessiveGroupsWithDifferentVariablesAreReadCorrectly) {
  const std::string path = (std::filesystem::temp_directory_path() / ("fio_nl_lists_" + std::to_string(::getpid()) + ".txt")).string();
  {
    std::ofstream out(path);
    out << " &INPUT A=1 /\n &INPUT B=2 /\n &INPUT A=3 /\n";
  }
  ASSERT_EQ(fio::open(43, path, "OLD"), 0);
  int a = 0, b = 0;
  EXPECT_EQ(read_one(43, "A", a), 0);
  EXPECT_EQ(read_one(43, "B", b), 0);
  EXPECT_EQ(read_one(43, "A", a), 0);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 2);
  fio::close(43);
}

}  // namespace

namespace {

std::string temp_file(const std::string& what, const std::string& text) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("fio_text_" + what + "_" + std::to_string(::getpid()) + ".txt"))
                               .string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Runs the reads named by the letters of `ops` on `unit` and tells, read by read, the status
// and what was read: A "(A)" into 8 characters, L three doubles and I two integers
// list-directed, N the group INPUT with keys A and B, F "(2I3)" into three integers (the format
// goes on to a second record), S "(A/A)" into two texts of 4, B backspace, R rewind.
std::string read_trace(int unit, std::string_view ops) {
  std::ostringstream out;
  for (char op : ops) {
    out << op << ':';
    switch (op) {
      case 'A': {
        std::string text(8, ' ');
        const int st = fio::read(unit, "(A)", text);
        out << st << '[' << (st == 0 ? text : "") << ']';
        break;
      }
      case 'L': {
        std::array<double, 3> v{-1, -1, -1};
        std::span<double> values(v);
        out << fio::read_list(unit, values) << '[' << v[0] << ' ' << v[1] << ' ' << v[2] << ']';
        break;
      }
      case 'I': {
        int a = -1, b = -1;
        out << fio::read_list(unit, a, b) << '[' << a << ' ' << b << ']';
        break;
      }
      case 'N': {
        int a = -1, b = -1;
        const fio::NamelistVar vars[] = {{"A", &a, false, 1}, {"B", &b, false, 1}};
        out << fio::read_namelist(unit, "INPUT", vars) << '[' << a << ' ' << b << ']';
        break;
      }
      case 'F': {
        int a = -1, b = -1, c = -1;
        out << fio::read(unit, "(2I3)", a, b, c) << '[' << a << ' ' << b << ' ' << c << ']';
        break;
      }
      case 'S': {
        std::string x(4, ' '), y(4, ' ');
        out << fio::read(unit, "(A/A)", x, y) << '[' << x << '|' << y << ']';
        break;
      }
      case 'B':
        out << fio::backspace(unit);
        break;
      case 'R':
        out << fio::rewind(unit);
        break;
    }
    out << ' ';
  }
  return out.str();
}

// libf2c reading a file is the reference: on every text (each ending with a newline) the text
// input gives the same statuses, the same values and the same position afterwards.
TEST(TextInput, ReadsAsTheFileItHolds) {
  struct Case {
    const char* name;
    const char* text;
    const char* ops;
  };
  const Case cases[] = {
      {"list read over two lines, the rest of the line passed over", "1 2\n3 4 5\nrest\n",
       "LABA"},
      {"a failed list read ends its line", "1 x 3\n4 5\n", "IAI"},
      {"comma, slash and repeat counts", "1,\n2 / 9\n2*7 ,\n8\n", "LLLA"},
      {"a group after other lines, over two lines", "junk\n $INPUT A=1,\n B=2 $END tail\nnext\n",
       "NAN"},
      {"a group that cannot be read", "&INPUT A=x /\nnext\n&INPUT B=3 /\n", "NAN"},
      {"a group that reaches the end of the file", " $INPUT A=5\n", "NBA"},
      {"end of file, then backspaces", "a\nb\n", "AAABABBA"},
      {"formats over two records", "1 2 3\n4 5\n\nlast\n", "FABSAF"},
      {"a format past the end", "1 2\n", "FA"},
      {"rewind", "one\ntwo\n", "AARAA"},
      {"numbers that cannot be read", "12e\n+\n1.5,2.5 3\n", "LBBIL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp_file("reference", c.text);
    ASSERT_EQ(fio::open(44, path, "OLD"), 0);
    const std::string from_file = read_trace(44, c.ops);
    fio::close(44);
    ASSERT_EQ(fio::open_text_input(45, path), 0);
    EXPECT_EQ(read_trace(45, c.ops), from_file);
    fio::close(45);
    std::filesystem::remove(path);
  }
}

// A file of many megabytes is read through a window that gives back the pages behind the
// cursor: every line reads as it stands, also a line read again, by line and by a formatted
// read, after a backspace far behind the start of the file.
TEST(TextInput, LargeFileReadsThroughItsWindow) {
  constexpr int kLines = 400000;
  std::string text;
  text.reserve(kLines * 32);
  const auto line_of = [](int k) {
    return "L" + std::to_string(k) + " " + std::to_string(k % 97) + " 2.5 x";
  };
  for (int k = 1; k <= kLines; ++k) text += line_of(k) + "\n";
  const std::string path = temp_file("large", text);
  ASSERT_EQ(fio::open_text_input(45, path), 0);
  std::string line;
  for (int k = 1; k <= kLines; ++k) {
    ASSERT_EQ(fio::read_line(45, line), 0) << k;
    ASSERT_EQ(line, line_of(k)) << k;
    if (k % 50000 == 0) {
      // Back to the line just read, twice.
      ASSERT_EQ(fio::backspace(45), 0);
      ASSERT_EQ(fio::read_line(45, line), 0);
      ASSERT_EQ(line, line_of(k));
      ASSERT_EQ(fio::backspace(45), 0);
      std::string label(8, ' ');
      ASSERT_EQ(fio::read(45, "(A)", label), 0);
      EXPECT_EQ(label.substr(0, line_of(k).find(' ')), line_of(k).substr(0, line_of(k).find(' ')));
    }
  }
  EXPECT_LT(fio::read_line(45, line), 0);
  fio::close(45);
  std::filesystem::remove(path);
}

// A line is handed back as it stands, of any length and with its trailing blanks; the last line
// counts without its newline, for every kind of read.
TEST(TextInput, LinesAsTheyStand) {
  const std::string long_line(1 << 20, '7');
  fio::open_text(45, "first  \n\n" + long_line + "\nlast");
  std::string line = "x";
  EXPECT_EQ(fio::read_line(45, line), 0);
  EXPECT_EQ(line, "first  ");
  EXPECT_EQ(fio::read_line(45, line), 0);
  EXPECT_EQ(line, "");
  EXPECT_EQ(fio::read_line(45, line), 0);
  EXPECT_EQ(line, long_line);
  EXPECT_EQ(fio::read_line(45, line), 0);
  EXPECT_EQ(line, "last");
  EXPECT_LT(fio::read_line(45, line), 0);
  EXPECT_EQ(line, "");
  EXPECT_EQ(fio::backspace(45), 0);  // clears the end of the text
  EXPECT_EQ(fio::backspace(45), 0);
  EXPECT_EQ(fio::read_line(45, line), 0);
  EXPECT_EQ(line, "last");

  fio::open_text(45, "1 2");
  int a = 0, b = 0;
  EXPECT_EQ(fio::read_list(45, a, b), 0);
  EXPECT_EQ(a * 10 + b, 12);
  fio::open_text(45, "title");
  std::string title(6, '*');
  EXPECT_EQ(fio::read(45, "(A)", title), 0);
  EXPECT_EQ(title, "title ");
  fio::open_text(45, " &INPUT A=4 /");
  const fio::NamelistVar vars[] = {{"A", &a, false, 1}};
  EXPECT_EQ(fio::read_namelist(45, "INPUT", vars), 0);
  EXPECT_EQ(a, 4);
  fio::close(45);
}

// Nothing is ever written to a text input (no fort.N appears either); a file that cannot be
// read, or a name that cannot be one, leaves the unit closed; read_line needs a text input.
TEST(TextInput, NeverWrittenAndUnreadableFiles) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("fio_text_dir_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  fio::open_text(46, "x\n");
  EXPECT_TRUE(fio::is_open(46));
  EXPECT_EQ(fio::write(46, "(A)", "lost"), fio::kNotOpen);
  EXPECT_FALSE(std::filesystem::exists(dir / "fort.46"));
  EXPECT_EQ(fio::close(46), 0);
  EXPECT_FALSE(fio::is_open(46));
  std::string line;
  EXPECT_EQ(fio::read_line(46, line), fio::kNotOpen);

  EXPECT_EQ(fio::open_text_input(46, (dir / "none").string()), fio::kCannotRead);
  EXPECT_FALSE(fio::is_open(46));
  EXPECT_EQ(fio::open_text_input(46, dir.string()), fio::kCannotRead);  // a directory
  EXPECT_FALSE(fio::is_open(46));
  EXPECT_EQ(fio::open_text_input(46, "   "), fio::kBadFileName);
  EXPECT_EQ(fio::open_text_input(46, std::string("a\0b", 3)), fio::kBadFileName);

  ASSERT_EQ(fio::open(47, (dir / "plain").string()), 0);  // a stream, not a text input
  EXPECT_EQ(fio::read_line(47, line), fio::kNotOpen);
  fio::close(47);
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

// A byte above 127 reaches the list-directed and namelist readers as an invalid character:
// libf2c's internal readers would take it for another character, and a run of them would
// overrun their buffer. The lines themselves keep it.
TEST(Fio, BytesAbove127AreInvalidForTheListAndNamelistReaders) {
  int a = -1, b = -1, c = -1, d = -1;
  EXPECT_GT(fio::read_text_list("144 1" + std::string(80, '\xbd') + "0 1 12", a, b, c, d), 0);
  EXPECT_GT(fio::read_text_list("1\xbd" "2 3 4 5", a, b, c, d), 0);
  EXPECT_EQ(fio::read_text_list("144 1949 1 12 \xe9\xe9", a, b, c, d), 0);  // never reached
  EXPECT_EQ(d, 12);
  const fio::NamelistVar vars[] = {{"A", &a, false, 1}};
  EXPECT_GT(fio::read_text_namelist("&INPUT A=1\xbd /\n", "INPUT", vars), 0);
  fio::open_text(45, "Sales \xd1orth\n" + std::string(80, '\xbd') + "\n&INPUT A=\xe9 /\n");
  std::string line;
  EXPECT_EQ(fio::read_line(45, line), 0);
  EXPECT_EQ(line, "Sales \xd1orth");
  EXPECT_GT(fio::read_list(45, a), 0);
  EXPECT_GT(fio::read_namelist(45, "INPUT", vars), 0);
  fio::close(45);
}

// A failed internal list-directed or namelist read after reads of a file returns its error:
// libf2c would otherwise end the record through the file read's own hook, on no file.
TEST(Fio, InternalReadErrorsAfterFileReads) {
  const std::string path = temp_file("hook", "abc\n");
  int a = 0, b = 0;
  const auto failed_file_read = [&] {
    ASSERT_EQ(fio::open(44, path, "OLD"), 0);
    EXPECT_GT(fio::read(44, "(I3)", a), 0);
    fio::close(44);
  };
  failed_file_read();
  EXPECT_GT(fio::read_text_list("1 x", a, b), 0);
  const fio::NamelistVar vars[] = {{"A", &a, false, 1}};
  failed_file_read();
  EXPECT_GT(fio::read_text_namelist("&INPUT A=x /\n", "INPUT", vars), 0);
  failed_file_read();
  fio::open_text(45, "&INPUT A=x /\n");
  EXPECT_GT(fio::read_namelist(45, "INPUT", vars), 0);
  fio::close(45);
  EXPECT_EQ(fio::read_text_namelist(" $INPUT A=7 $END\n", "INPUT", vars), 0);
  EXPECT_EQ(a, 7);
  std::filesystem::remove(path);
}

}  // namespace
