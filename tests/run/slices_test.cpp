// The pieces of shared runs: the fingerprint of the input, the share of the passes, the slice
// argument and the long options, the text forms of the records and of the manifest, and the
// look over the input that sizes the blocks.
#include "run/slices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "run/long_options.h"
#include "run/merge.h"
#include "run/progress.h"
#include "run/series_driver.h"
#include "run/sha256.h"

namespace virex {
namespace {

// FIPS 180-2 examples (also what sha256sum prints for them).
TEST(Sha256, PublishedExamples) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits in the first padded block.
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million times 'a', read from a file in pieces.
  const std::string path = ::testing::TempDir() + "/sha_million_a";
  { std::ofstream(path, std::ios::binary) << std::string(1000000, 'a'); }
  // A file that cannot be read shows up as a digest mismatch, since value_or replaces the empty
  // result instead of the test dereferencing it.
  EXPECT_EQ(sha256_file_hex(path).value_or(""),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  std::remove(path.c_str());
  // An unreadable file gives no value at all, so a caller can tell it from an empty file, which
  // has a digest of its own.
  EXPECT_FALSE(sha256_file_hex(path + ".none").has_value());
}

// The passes of every part, as "first-last" of the parts in turn.
std::vector<std::vector<int>> passes_by_part(PassShare::Kind kind, int parts, int expected,
                                             int upto) {
  // Element k-1 holds the pass numbers of part k in rising order, because the outer loop runs over
  // the passes. The range tested goes to upto, which may exceed the expected total.
  std::vector<std::vector<int>> by_part(parts);
  for (int pass = 1; pass <= upto; ++pass) {
    int owners = 0;
    for (int k = 1; k <= parts; ++k) {
      if (!PassShare{kind, k, parts, expected}.models(pass)) continue;
      by_part[k - 1].push_back(pass);
      ++owners;
    }
    // The check sits in the helper, so each call proves that every pass up to upto has one owner.
    // A pass with no owner would be left out of the merged run, and one with two would be modelled
    // twice.
    EXPECT_EQ(owners, 1) << "pass " << pass << " of " << parts << " parts";
  }
  return by_part;
}

TEST(PassShare, ContiguousBlocksOfNearEqualSizeCoverEveryPassOnce) {
  using V = std::vector<std::vector<int>>;
  // The expected blocks end at expected*k/parts rounded down: 10*1/3 gives 3 and 10*2/3 gives 6,
  // and the last part takes the rest. With 2 passes in 4 parts the ends are 0, 1, 1 and 2, so
  // parts 1 and 3 are empty.
  EXPECT_EQ(passes_by_part(PassShare::Kind::Contiguous, 3, 10, 10),
            (V{{1, 2, 3}, {4, 5, 6}, {7, 8, 9, 10}}));
  // More passes than the look counted: the last block takes them.
  EXPECT_EQ(passes_by_part(PassShare::Kind::Contiguous, 2, 4, 6), (V{{1, 2}, {3, 4, 5, 6}}));
  // More parts than passes: some blocks are empty.
  EXPECT_EQ(passes_by_part(PassShare::Kind::Contiguous, 4, 2, 2), (V{{}, {1}, {}, {2}}));
  // The returned lists are dropped because the helper checks the ownership itself. Going to t + 3
  // tests the open last block, even for an expected total of 0.
  for (int parts : {1, 2, 7, 8})
    for (int t : {0, 1, 9, 200}) passes_by_part(PassShare::Kind::Contiguous, parts, t, t + 3);
  EXPECT_EQ((PassShare{PassShare::Kind::Contiguous, 2, 3, 10}.describe()), "4-6");
  // The last block is written without an end because it also takes passes beyond the expected
  // total.
  EXPECT_EQ((PassShare{PassShare::Kind::Contiguous, 3, 3, 10}.describe()), "7-");
  EXPECT_EQ((PassShare{PassShare::Kind::Contiguous, 1, 4, 2}.describe()), "none");
}

TEST(PassShare, InterleavedTakesEveryNthPass) {
  using V = std::vector<std::vector<int>>;
  // The parts take turns, so pass 7 falls to part (7-1)%3+1 = 1. The split needs no expected
  // total, which is given as 0 here.
  EXPECT_EQ(passes_by_part(PassShare::Kind::Interleaved, 3, 0, 8),
            (V{{1, 4, 7}, {2, 5, 8}, {3, 6}}));
}

TEST(SliceArgument, KOfN) {
  std::string error;
  const auto s = parse_slice("2/8", error);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->part, 2);
  EXPECT_EQ(s->parts, 8);
  // The refused forms are a part below 1 or above the number of parts, zero parts, a missing half,
  // letters, and characters left after the number.
  for (const char* bad : {"0/3", "4/3", "3", "a/b", "1/0", "/3", "1/", "-1/3", "1/3x", ""}) {
    // Clearing the text first keeps the message of the previous bad argument from satisfying the
    // check below.
    error.clear();
    EXPECT_FALSE(parse_slice(bad, error).has_value()) << bad;
    EXPECT_NE(error.find("--slice needs K/N"), std::string::npos) << bad;
  }
  EXPECT_EQ(slice_directory(3, 8), "slice-3-of-8");
}

// The long options leave the system's own command line as it was given.
TEST(LongOptions, TakenOutBeforeTheCommandLineRules) {
  struct Case {
    std::vector<const char*> argv;
    std::vector<std::string> rest;
    std::string error;
  };
  // A value may follow its option as the next word or after an equals sign, and 0 is an accepted
  // number of jobs. The directories of --merge run up to the next word that starts with a dash.
  // For a refused line only the message is compared, not the rest.
  const std::vector<Case> cases = {
      {{"virex", "--jobs", "4", "-i", "in", "-k", "d"}, {"virex", "-i", "in", "-k", "d"}, ""},
      {{"virex", "--jobs=0"}, {"virex"}, ""},
      {{"virex", "--jobs", "many"}, {"virex"}, "--jobs needs a number"},
      {{"virex", "--jobs"}, {"virex"}, "--jobs needs a number"},
      {{"virex", "--slice", "2/8", "--slice-dir", "s2"}, {"virex"}, ""},
      {{"virex", "--merge", "a", "b", "-i", "x", "-k", "y"}, {"virex", "-i", "x", "-k", "y"}, ""},
      {{"virex", "--merge"}, {"virex"}, "--merge needs the directories"},
      {{"virex", "--progress", "-x", "y"}, {"virex", "-x", "y"}, ""},
      {{"virex", "--results=r", "--slice"}, {"virex"}, "--slice needs K/N"},
  };
  for (const Case& c : cases) {
    LongOptions o;
    std::vector<const char*> rest;
    std::string error;
    const bool accepted =
        split_long_options(static_cast<int>(c.argv.size()), c.argv.data(), o, rest, error);
    EXPECT_EQ(accepted, c.error.empty()) << c.argv[1];
    if (c.error.empty()) {
      // The words are copied into strings because comparing const char* would compare addresses,
      // not text.
      std::vector<std::string> got(rest.begin(), rest.end());
      EXPECT_EQ(got, c.rest) << c.argv[1];
      EXPECT_EQ(error, "") << c.argv[1];
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.argv[1] << ": " << error;
    }
  }
  LongOptions o;
  // Here another long option, not a system option, ends the directory list, so --progress must not
  // be taken as a third directory.
  const std::vector<const char*> argv = {"virex", "--merge", "a", "b", "--progress", "--jobs", "3"};
  std::vector<const char*> rest;
  std::string error;
  ASSERT_TRUE(split_long_options(static_cast<int>(argv.size()), argv.data(), o, rest, error));
  EXPECT_EQ(o.merge_dirs, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(o.progress);
  EXPECT_EQ(o.jobs, 3);
}

TEST(SliceRecords, ReadBackExactly) {
  SeriesListEntry e;
  // Blanks at both ends and between the words show that the title is neither trimmed nor split
  // when the record is read back.
  e.title = "  A TITLE WITH BLANKS  ";
  e.result = LIST_FAILED;
  e.end_date_code = 120004;
  // These values need a text form that loses nothing: 1/3 has no finite decimal form, the sign of
  // -0.0 is easily dropped, and 1e-300 would become 0 with fixed decimals.
  e.observed = 1.0 / 3.0;
  e.forecast = -0.0;
  e.standard_error = 1e-300;
  int index = 0;
  SeriesListEntry back;
  ASSERT_TRUE(parse_list_entry(list_entry_text(17, e), index, back));
  EXPECT_EQ(index, 17);
  EXPECT_EQ(back.title, e.title);
  EXPECT_EQ(back.result, e.result);
  EXPECT_EQ(back.end_date_code, e.end_date_code);
  EXPECT_EQ(back.observed, e.observed);
  // Comparing with == would accept +0.0 for -0.0, so the sign bit is tested instead.
  EXPECT_TRUE(std::signbit(back.forecast));
  EXPECT_EQ(back.standard_error, e.standard_error);
  EXPECT_FALSE(parse_list_entry("17 zz 0 0 0 0 0", index, back));

  SeriesSummary s;
  s.LAM = 0, s.P = 2, s.BQ = 1, s.NZ = 144, s.IQM = 24, s.AO = 3, s.identification_cut_short = true;
  s.Q_value = 0.1 + 0.2, s.QS = -99.99, s.RUNS_t = -1.25;
  SeriesSummary sb;
  ASSERT_TRUE(parse_summary(summary_text(s), sb));
  // Comparing the two texts covers every field that the text form carries, but not digits lost in
  // writing, which would be missing from both. The exact comparison of Q_value, 0.1 + 0.2, covers
  // that for one value.
  EXPECT_EQ(summary_text(sb), summary_text(s));
  EXPECT_EQ(sb.Q_value, s.Q_value);
  EXPECT_TRUE(sb.identification_cut_short);
  EXPECT_FALSE(parse_summary("1 2 3", sb));
}

TEST(SliceManifest, WrittenAndReadBackAndDamageNamed) {
  const std::string path = ::testing::TempDir() + "/manifest_test";
  SliceManifest m;
  m.input_sha256 = std::string(64, 'a');
  m.input_name = "my input";
  m.share_kind = "contiguous";
  m.part = 2;
  m.parts = 3;
  m.expected_passes = 220;
  // The range agrees with the contiguous split: 220*1/3 rounds down to 73 and 220*2/3 to 146, so
  // part 2 of 3 has passes 74 to 146.
  m.modelled = "74-146";
  m.status = "complete";
  m.passes_closed = 220;
  m.last_pass = 221;
  m.exit_status = 1;
  m.message = "Error in GetSerie";
  RunParameters p;
  p.ITER = 2;
  p.K1 = 0.1;
  p.TH[3] = -0.7;
  // The parameters travel as lines of text inside the manifest; TH[3] shows that an array element
  // returns to its own index.
  m.end_parameters = parameter_lines(p);
  ASSERT_TRUE(write_manifest(path, m));
  std::string error;
  const auto back = read_manifest(path, error);
  ASSERT_TRUE(back.has_value()) << error;
  EXPECT_EQ(back->input_name, "my input");
  EXPECT_EQ(back->modelled, "74-146");
  EXPECT_EQ(back->message, "Error in GetSerie");
  EXPECT_EQ(back->last_pass, 221);
  RunParameters q;
  apply_parameter_lines(back->end_parameters, q);
  EXPECT_EQ(q.ITER, 2);
  EXPECT_EQ(q.K1, 0.1);
  EXPECT_EQ(q.TH[3], -0.7);
  // A manifest cut before its end is damaged, another file is none.
  { std::ofstream(path, std::ios::binary) << "virex slice manifest 1\nstatus complete\n"; }
  // The first line marks the file as a manifest, so the error speaks of damage. The status line
  // saying complete does not make up for the lines that are absent.
  EXPECT_FALSE(read_manifest(path, error).has_value());
  EXPECT_NE(error.find("damaged manifest"), std::string::npos) << error;
  { std::ofstream(path, std::ios::binary) << "something else\n"; }
  EXPECT_FALSE(read_manifest(path, error).has_value());
  EXPECT_NE(error.find("has no slice manifest"), std::string::npos) << error;
  std::remove(path.c_str());
}

TEST(InputScan, CountsThePassesOfEachRunMode) {
  const std::string path = ::testing::TempDir() + "/scan_input";
  const std::string series = "1 2 3 4 5 6 7 8 9 10 11 12\n13 14 15 16 17 18 19 20 21 22 23 24\n";
  struct Case {
    std::string text;
    int passes, iter;
  };
  // With ITER=3 each series has its own parameter line. With ITER=2 one line serves the series
  // that follow, and "***" ends the input, so C is not counted and 2 passes remain. With ITER=1
  // one series is run once for each of its two parameter lines.
  const std::vector<Case> cases = {
      {"A\n24 1990 1 12\n" + series + " $INPUT ITER=3 $END\nB\n24 1990 1 12\n" + series +
           " $INPUT ITER=3 $END\nC\n24 1990 1 12\n" + series + " $INPUT ITER=3 $END\n",
       3, 3},
      {"A\n24 1990 1 12\n" + series + " $INPUT ITER=2 $END\nB\n24 1990 1 12\n" + series +
           "***\nC\n24 1990 1 12\n" + series,
       2, 2},
      {"A\n24 1990 1 12\n" + series + " $INPUT ITER=1, P=1 $END\n $INPUT ITER=1, Q=2 $END\n", 2, 1},
  };
  for (const Case& c : cases) {
    { std::ofstream(path, std::ios::binary) << c.text; }
    const InputScan scan = scan_input(path);
    EXPECT_TRUE(scan.readable);
    EXPECT_EQ(scan.passes, c.passes) << c.text;
    EXPECT_EQ(scan.ITER, c.iter) << c.text;
    // There is a title for each pass, not for each series: the single series A of the last case
    // gives two.
    EXPECT_EQ(static_cast<int>(scan.titles.size()), c.passes);
  }
  std::remove(path.c_str());
  EXPECT_FALSE(scan_input(path).readable);
}

// The files of finished passes move into the tree in pass order while the workers run: a later
// pass of the same name replaces the earlier one, and a pass not yet recorded holds back those
// after it.
TEST(EarlyPlacement, MovesClosedFilesInPassOrder) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(::testing::TempDir()) / "early_placement";
  fs::remove_all(root);
  fs::create_directories(root / "w1/output");
  fs::create_directories(root / "w2/output");
  const fs::path before = fs::current_path();
  // The worker directories and the output tree are named relative to the current directory, so the
  // test moves into its own root and keeps the old path to return to.
  fs::current_path(root);
  const auto write = [](const std::string& path, const std::string& text, bool append) {
    std::ofstream(path, append ? std::ios::app | std::ios::binary : std::ios::binary) << text;
  };
  // The range line gives the bytes of the file that belong to the pass, from 0 to its size, and
  // the end line completes the record.
  const auto record = [](int pass, const std::string& path, int size) {
    return "pass " + std::to_string(pass) + "\nopen " + path + "\nclosed " + path + "\nrange " +
           path + " 0 " + std::to_string(size) + "\nend " + std::to_string(pass) + "\n";
  };
  write("w1/output/a.out", "first", false);
  write("w1/output/c.out", "third", false);
  write("w2/output/a.out", "second", false);
  // Worker 1 has finished passes 1 and 3 while pass 2 belongs to worker 2, so the order of the
  // passes has to be kept across workers.
  write("w1/passes", record(1, "output/a.out", 5) + record(3, "output/c.out", 5), false);
  write("w2/passes", "pass 2\nopen output/a.out\n", false);  // pass 2 still being written
  EarlyPlacement placement({"w1", "w2"});
  placement.advance();
  std::stringstream a1;
  a1 << std::ifstream("output/a.out").rdbuf();
  EXPECT_EQ(a1.str(), "first");
  EXPECT_FALSE(fs::exists("output/c.out"));  // waits for pass 2
  // The rest of the record is appended, as a running worker would do. The range ends at 6, the
  // length of "second".
  write("w2/passes", "closed output/a.out\nrange output/a.out 0 6\nend 2\n", true);
  // The same object goes on from pass 2: its a.out replaces the one of pass 1, and pass 3 is then
  // free to follow.
  placement.advance();
  std::stringstream a2, c3;
  a2 << std::ifstream("output/a.out").rdbuf();
  c3 << std::ifstream("output/c.out").rdbuf();
  EXPECT_EQ(a2.str(), "second");
  EXPECT_EQ(c3.str(), "third");
  // Entries are kept by pass and path, so a.out counts once for pass 1 and once for pass 2, giving
  // three entries for two files.
  EXPECT_EQ(placement.placed().size(), 3u);
  EXPECT_TRUE(placement.placed().count({3, "output/c.out"}));
  // The old directory is restored before the tree is removed, or later tests would run in a
  // directory that no longer exists.
  fs::current_path(before);
  fs::remove_all(root);
}

TEST(ProgressLine, Text) {
  // With nothing finished there is no rate to divide by, so the speed and the time left are
  // omitted.
  EXPECT_EQ(progress_text(0, 1000, 0.0), "virex: 0 of 1000 series");
  // 250 series in 5 seconds are 50 per second, and the remaining 750 at that rate take 15 seconds.
  EXPECT_EQ(progress_text(250, 1000, 5.0), "virex: 250 of 1000 series, 50.0 series/s, 15 s left");
  // A count past the expected total shows the count as the total.
  EXPECT_EQ(progress_text(12, 10, 1.0), "virex: 12 of 12 series, 12.0 series/s, 0 s left");
}

}  // namespace
}  // namespace virex
