// The REG namelist: every group starts from the reset values, and a group that cannot be read
// is a failure.
#include "run/regression_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using virex::RegNamelist;

TEST(RegNamelist, EachGroupStartsFromTheResetValues) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("virex_reg_" + std::to_string(::getpid()) + ".txt");
  {
    std::ofstream out(path);
    out << " &REG IUSER=-1, ILONG=60, NSER=2, DELTA=0.7, REGEFF=3 /\n"
        << " $REG ISEQ=1 $END\n"
        << " &REG NSER=1, BOGUS=2 /\n";
  }
  ASSERT_EQ(fio::open(44, path.string(), "OLD"), 0);
  RegNamelist r;
  int status = -1;
  virex::read_reg_namelist(44, r, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(r.IUSER, -1);
  EXPECT_EQ(r.ILONG, 60);
  EXPECT_EQ(r.NSER, 2);
  EXPECT_DOUBLE_EQ(r.DELTA, 0.7);
  EXPECT_EQ(r.REGEFF, 3);
  virex::read_reg_namelist(44, r, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(r.ISEQ, 1);
  EXPECT_EQ(r.IUSER, 0);  // not carried over from the first group
  EXPECT_EQ(r.REGEFF, 999);
  virex::read_reg_namelist(44, r, status);  // unknown key
  EXPECT_EQ(status, 1);
  EXPECT_EQ(r.NSER, 0);
  virex::read_reg_namelist(44, r, status);  // end of input
  EXPECT_EQ(status, 1);
  fio::close(44);
  std::filesystem::remove(path);
}

}  // namespace
