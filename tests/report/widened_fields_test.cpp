// Integer fields of a FORMAT widened for the values that outgrow them, checked on the texts
// libf2c writes with the widened FORMAT.
#include "report/widened_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "io/fio.h"

namespace {

using virex::widen_integer_fields;

TEST(WidenedFields, FieldsGrowOnlyForTheValuesThatOutgrowThem) {
  const struct {
    const char* format;
    std::initializer_list<long long> values;
    const char* widened;
  } cases[] = {
      {"(I4)", {9999}, "(I4)"},
      {"(I4)", {10000}, "(I5)"},
      {"(I4)", {-999}, "(I4)"},
      {"(I4)", {-1000}, "(I5)"},
      {"(i5,5x,i3)", {123456, 7}, "(i6,5x,i3)"},
      {"(2x,i4,6x,i4,6x,i4)", {12, 34567, 0}, "(2x,i4,6x,i5,6x,i4)"},
      // Only the descriptors outside the literals; the letters of a literal stay.
      {"(2x,'Series I4 In ',I4,X,'Tested I5')", {123456}, "(2x,'Series I4 In ',I6,X,'Tested I5')"},
      {"(2x,'it''s',i4)", {100000}, "(2x,'it''s',i6)"},
      // The digits asked for by Iw.m count; a minus sign comes on top of them.
      {"(I2.2)", {5}, "(I2.2)"},
      {"(I2.2)", {-5}, "(I3.2)"},
      {"(I3.3)", {12345}, "(I5.3)"},
      // A descriptor without a value of its own stands as it is.
      {"(I4,I4)", {100000}, "(I6,I4)"},
      {"(A,1X,I1,F6.3)", {42}, "(A,1X,I2,F6.3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(widen_integer_fields(c.format, c.values), c.widened);
  }
}

TEST(WidenedFields, ValuesAreWrittenWholeAndSmallerOnesAsBefore) {
  const char* format = "(2x,'SERIES IN FILE : ',i4)";
  EXPECT_EQ(fio::format(widen_integer_fields(format, {14}), 14), fio::format(format, 14));
  EXPECT_EQ(fio::format(widen_integer_fields(format, {9999}), 9999), "  SERIES IN FILE : 9999");
  EXPECT_EQ(fio::format(format, 10002), "  SERIES IN FILE : ****");
  EXPECT_EQ(fio::format(widen_integer_fields(format, {10002}), 10002), "  SERIES IN FILE : 10002");
  EXPECT_EQ(fio::format(widen_integer_fields("(I5,A)", {-123456}), -123456, " PLBOX="),
            "-123456 PLBOX=");
}

}  // namespace
