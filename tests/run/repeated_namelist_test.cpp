// Several namelist transfers in one process: successive INPUT groups of the input stream read
// one per call, the same key read from successive files, and the saved namelist of an ITER=2
// run restored exactly (every digit of every real) over another record, as often as asked.
#include <gtest/gtest.h>

#include <string>

#include "io/fio.h"
#include "run/namelist_input.h"
#include "run/run_parameters.h"

namespace {

using namespace virex;
using namespace virex::testing;

// SMTR is read as a real and kept truncated toward zero.
TEST(ReadNamelist, SmtrIsTruncated) {
  struct Case {
    const char* text;
    int smtr;
  };
  for (const Case& c : {Case{"1.7", 1}, Case{"-1.7", -1}, Case{"2", 2}, Case{"0.99", 0}}) {
    SCOPED_TRACE(c.text);
    InputStream in(std::string("&INPUT SMTR=") + c.text + " /\n");
    RunParameters p;
    read_mode(p, 48, ParameterMode::Defaults);
    ASSERT_EQ(read_mode(p, 48, ParameterMode::ReadInput), 0);
    EXPECT_EQ(p.SMTR, c.smtr);
  }
}

// A group with another name is passed over while the INPUT group is sought; two INPUT groups
// are read one per call.
TEST(ReadNamelist, OneGroupPerRead) {
  InputStream in("&REG IUSER=1 /\n&INPUT LAM=0 /\n&INPUT LAM=1, P=2 /\n");
  RunParameters p;
  read_mode(p, 48, ParameterMode::Defaults);
  ASSERT_EQ(read_mode(p, 48, ParameterMode::ReadInput), 0);
  EXPECT_EQ(p.LAM, 0);
  EXPECT_EQ(p.P, 0);
  ASSERT_EQ(read_mode(p, 48, ParameterMode::ReadInput), 0);
  EXPECT_EQ(p.LAM, 1);
  EXPECT_EQ(p.P, 2);
}

// Mode 2 saves the whole record, mode 4 restores exactly that record over any other, as often
// as asked.
TEST(ParameterStore, RestoresTheSavedRecordExactly) {
  RunParameters saved;
  read_mode(saved, 60, ParameterMode::Defaults);
  saved.LAM = 0;
  saved.P = 3;
  saved.ITER = 2;
  saved.VA = 3.7123456789012345;
  saved.TOL = 1.0e-7;
  saved.UB1 = 0.123456789012345678;
  saved.SMTR = 7;
  saved.INT2 = 123;
  saved.MODELSUMM = 1;
  for (int i = 0; i < kMaxParBlock; ++i) {
    saved.TH[i] = -0.5 + i / 64.0;
    saved.RG[i] = 1.0 / (i + 3.0);
    saved.JQS[i] = i % 2;
  }
  RunParameters copy = saved;
  EXPECT_EQ(read_mode(copy, 60, ParameterMode::Save), 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    RunParameters p;
    p.ITER = 2;
    read_mode(p, 100, ParameterMode::Defaults);
    ASSERT_EQ(read_mode(p, 100, ParameterMode::Restore), 0);
    double smtr_a = saved.SMTR, smtr_b = p.SMTR;
    const auto a = namelist_items(saved, smtr_a);
    const auto b = namelist_items(p, smtr_b);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k)
      for (int i = 0; i < a[k].count; ++i)
        EXPECT_EQ(item_value(a[k], i), item_value(b[k], i)) << a[k].name << "(" << i + 1 << ")";
    EXPECT_EQ(p.SMTR, 7);
  }
  fio::close(kParameterStoreUnit);
}

}  // namespace
