// virex --html DIR: the run writes the same files as without it, byte for byte (apart from the
// elapsed time and the date of the run, which are measurements), plus the pages in DIR; a
// directory that cannot be made or a missing value stops before anything is run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "e2e/run_virex.h"

namespace {

using namespace virex::e2e;

// The runs compared here are of this build: under tests/compare_builds.sh (another binary in
// VIREX_E2E_BINARY, which may not know --html) the cases are left out.
bool comparing_builds() {
  const char* other = std::getenv("VIREX_E2E_BINARY");
  return other != nullptr && *other != '\0';
}

std::string without_measurements(const std::string& text) {
  std::string kept;
  for (const std::string& line : split_lines(text))
    if (line.find("ELAPSED TIME IS") == std::string::npos && line.rfind("  DATE : ", 0) != 0)
      kept += line + "\n";
  return kept;
}

TEST(HtmlPagesRun, TheSystemsFilesDoNotChange) {
  if (comparing_builds()) GTEST_SKIP() << "runs of this build only";
  const std::string example = read_file(std::string(VIREX_SOURCE_DIR) + "/examples/serie");
  Workspace plain, with_pages;
  plain.write("serie", example);
  with_pages.write("serie", example);
  const RunResult a = plain.run();
  const RunResult b = with_pages.run({"--html", "pages"});
  ASSERT_TRUE(a.exited && b.exited);
  EXPECT_EQ(a.exit_code, 0);
  EXPECT_EQ(b.exit_code, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  std::set<std::string> system_files = with_pages.files();
  std::erase_if(system_files, [](const std::string& f) { return f.rfind("pages/", 0) == 0; });
  EXPECT_EQ(plain.files(), system_files);
  for (const std::string& file : plain.files())
    EXPECT_EQ(without_measurements(plain.read(file)), without_measurements(with_pages.read(file)))
        << file;
  EXPECT_TRUE(with_pages.exists("pages/index.html"));
  // The run hands every series record to the pages: the example's series has its page.
  EXPECT_TRUE(with_pages.exists("pages/airline.html"));
  EXPECT_TRUE(with_pages.exists("pages/assets/virex-pages.js"));
  EXPECT_FALSE(with_pages.exists("pages/index.html.part"));
  EXPECT_NE(with_pages.read("pages/index.html").find("\"input\":\"serie\""), std::string::npos);
}

// The pages of a run shared by worker processes are written from the merged records: they are
// the serial run's pages, file for file (the serial run here also writes the results files,
// whose JSON lines its pages take).
TEST(HtmlPagesRun, PagesOfWorkersAreThoseOfTheSerialRun) {
  if (comparing_builds()) GTEST_SKIP() << "runs of this build only";
  const std::string airline = read_file(std::string(VIREX_SOURCE_DIR) + "/examples/serie");
  const std::string body = airline.substr(airline.find('\n') + 1);
  // Three series of the airline passengers under ITER=2 (the namelist of the first is shared).
  std::string batch;
  const std::size_t group = body.find(" $INPUT");
  ASSERT_NE(group, std::string::npos);
  const std::string data = body.substr(0, group);
  std::string namelist = body.substr(group);
  namelist.insert(namelist.find(" $END"), ", ITER=2");
  for (const char* title : {"FIRST", "SECOND", "THIRD"})
    batch += std::string(title) + "\n" + data + (batch.empty() ? namelist : "");
  Workspace serial, shared;
  serial.write("serie", batch);
  shared.write("serie", batch);
  const RunResult a = serial.run({"--html", "pages", "--results", "records"});
  const RunResult b = shared.run({"--jobs", "2", "--html", "pages"});
  ASSERT_TRUE(a.exited && b.exited);
  EXPECT_EQ(a.exit_code, 0) << a.err;
  EXPECT_EQ(b.exit_code, 0) << b.err;
  const std::set<std::string> pages = serial.files_under("pages");
  EXPECT_EQ(pages, shared.files_under("pages"));
  for (const char* page : {"pages/index.html", "pages/first.html", "pages/third.html"}) {
    ASSERT_TRUE(serial.exists(page)) << page;
    EXPECT_EQ(serial.read(page), shared.read(page)) << page;
  }
}

TEST(HtmlPagesRun, UnusablePagesStopTheRunBeforeItStarts) {
  if (comparing_builds()) GTEST_SKIP() << "runs of this build only";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--html", "no/such/dir"}, "virex: --html no/such/dir: cannot create directory"},
      {{"--html"}, "virex: --html needs the name of a directory"},
      {{"-i", "serie", "-k", "duvak.itr", "--html="}, "virex: --html needs the name of a directory"},
      {{"--html", "a", "--html", "b"}, "virex: --html is given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    Workspace ws;
    ws.write("serie", read_file(std::string(VIREX_SOURCE_DIR) + "/examples/serie"));
    const RunResult r = ws.run(c.args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(ws.files(), std::set<std::string>{"serie"});
  }
}

}  // namespace
