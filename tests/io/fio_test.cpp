// The libf2c bridge: formatted, list-directed, internal and namelist transfers, and the guard
// against transfers on streams that are not open.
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
