// The "***" title that ends an input file, whatever line follows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_virex.h"

namespace {

using namespace virex::e2e;

// The end marker is a title: what follows it (here a one-word note, not a header) is never
// read as a series, so the run still ends normally.
TEST(EndOfInput, TripleStarTitleFollowedByText) {
  Workspace ws;
  ws.write("serie", series_text("FIRST", "48 1990 1 12", trend(48)) + " $INPUT ITER=3 $END\n" +
                        "*** END OF DATA\n(closed)\n");
  const RunResult r = ws.run();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ws.exists("output/first.out"));
}

}  // namespace
