// The writer of the HTML pages: safe page names, titles and records that cannot break out of
// their element, the files of a run (pages, index, assets) and the charting library looked up
// where it may lie. What the pages draw is checked in a browser (tests/browser).
#include "report/html_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads in binary so that copied assets can be compared byte for byte. A file that cannot be
// opened reads as an empty string, so a search for expected text in it fails.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Holds a fresh directory for as long as the test body runs; the destructor removes it with
// everything written below it. mkdtemp fills in the X's in place, which is why the template is a
// modifiable string.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "virex_pages_XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

TEST(HtmlPages, PageFileNamesStayInsideTheDirectory) {
  // The set is shared by all the cases, so their order counts: each returned name stays taken.
  // "AIRLINE" is lower-cased, meets "airline" and becomes "airline-2"; the next "airline" becomes
  // "airline-3".
  std::set<std::string> taken;
  // Characters that could leave the directory become underscores one by one: the six in "../../"
  // give six. The two UTF-8 bytes of the accented letter give two. An empty name and one of dots
  // alone fall back to "series". "index" gets an underscore because index.html is the run's own
  // index, and long names are cut at 64 characters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"airline", "airline"},
      {"AIRLINE", "airline-2"},
      {"airline", "airline-3"},
      {"../../etc/passwd", "______etc_passwd"},
      {"/abs", "_abs"},
      {"", "series"},
      {"...", "series-2"},
      {"index", "index_"},
      {"Index", "index_-2"},
      {"MODEL12", "model12"},
      {"caf\xc3\xa9", "caf__"},
      {"a b\\c:d", "a_b_c_d"},
      {std::string(100, 'x'), std::string(64, 'x')},
  };
  for (const auto& [name, page] : cases) EXPECT_EQ(virex::page_file_name(name, taken), page) << name;
}

TEST(HtmlPages, EscapesForHtmlAndForScriptElements) {
  EXPECT_EQ(virex::html_escaped("A&B <i>\"x\" 'y'</i>"),
            "A&amp;B &lt;i&gt;&quot;x&quot; &#39;y&#39;&lt;/i&gt;");
  EXPECT_EQ(virex::script_safe_json(R"({"title":"</script><!-- & more"})"),
            R"({"title":"\u003c/script\u003e\u003c!-- \u0026 more"})");
}

// Adjacent literals join, so the array has three records. The delimiter j is needed where the text
// holds a parenthesis followed by a quote, which would end a plain raw string. The first two share
// a name to force a numbered page; the second has null blocks and the third leaves most keys out.
const char* const kRecords[] = {
    R"({"index":1,"title":"AIRLINE </script><script>alert(1)</script>","name":"airline",)"
    R"("frequency":12,"start":{"year":1949,"period":1,"date":"1949-01"},"nobs":3,)"
    R"j("status":"modelled","message":null,"transformation":"log","model":{"text":"(0,1,1)"},)j"
    R"("regression":[{"kind":"easter","name":"EE","value":0.03,"se":0.004,"t":9.9}],)"
    R"("outliers":[{"type":"AO","position":2,"date":"1949-02"},{"type":"LS","position":3}],)"
    R"("residuals":{"ljung_box":{"q":24.8,"df":22,"p":0.31}},)"
    R"("series":{"dates":["1949-01","1949-02","1949-03"],"data":[112,null,132]}})",
    R"({"index":2,"title":"AIRLINE AGAIN","name":"airline","status":"failed",)"
    R"("message":"TOO FEW <OBSERVATIONS>","model":null,"residuals":null,"series":null})",
    R"({"index":3,"title":"ESCAPING","name":"../../outside","status":"skipped"})",
};

TEST(HtmlPages, WritesOnePagePerRecordAndTheIndex) {
  TempDir tmp;
  const fs::path dir = tmp.path / "pages";
  virex::HtmlPages pages(dir.string(), "my <input>", {(tmp.path / "nowhere").string()});
  ASSERT_TRUE(pages.open()) << pages.error();
  // A library that is not found is only a warning: open() still succeeds and the pages are written
  // without it.
  EXPECT_NE(pages.warning().find("nowhere"), std::string::npos) << pages.warning();
  for (const char* record : kRecords) EXPECT_TRUE(pages.add(record)) << pages.error();
  // Cut-off JSON and valid JSON that is not an object are both refused. A refused record does not
  // spoil the run: finish() still succeeds and the count stays at 3.
  EXPECT_FALSE(pages.add("{\"index\": 4, \"title\": "));
  EXPECT_NE(pages.error().find("not JSON"), std::string::npos) << pages.error();
  EXPECT_FALSE(pages.add("[1, 2]"));
  ASSERT_TRUE(pages.finish()) << pages.error();
  EXPECT_EQ(pages.pages_written(), 3);

  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().filename());
  // Directory iteration has no fixed order. In byte order the underscore precedes the letters, and
  // "airline-2.html" precedes "airline.html" because '-' sorts before '.'.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"______outside.html", "airline-2.html",
                                              "airline.html", "assets", "index.html"}));
  EXPECT_TRUE(fs::exists(dir / "assets" / "virex-pages.js"));
  EXPECT_TRUE(fs::exists(dir / "assets" / "virex-pages.css"));
  EXPECT_FALSE(fs::exists(dir / "assets" / "vega.min.js"));

  const std::string page = read_text(dir / "airline.html");
  EXPECT_EQ(page.find("</script><script>alert"), std::string::npos);
  EXPECT_NE(page.find("<title>AIRLINE &lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt; - VIREX"),
            std::string::npos);
  EXPECT_NE(page.find(R"("title":"AIRLINE \u003c/script\u003e\u003cscript\u003ealert(1))"),
            std::string::npos);
  const std::string index = read_text(dir / "index.html");
  EXPECT_EQ(index.find("</script><script>alert"), std::string::npos);
  EXPECT_EQ(index.find("<OBSERVATIONS>"), std::string::npos);
  EXPECT_NE(index.find("<title>VIREX: my &lt;input&gt;</title>"), std::string::npos);
  // The index carries a digest of each record: outliers counted by type with zeros for absent
  // types, a flag taken from the regressor of kind "easter", and the data with its null kept.
  // Whole numbers come out as 112.0.
  for (const char* row : {R"("page":"airline.html")", R"("page":"airline-2.html")",
                          R"("page":"______outside.html")",
                          R"("outliers":{"AO":1,"IO":0,"LS":1,"TC":0})", R"("easter":true)",
                          R"("ljung_box_p":0.31)", R"("y":[112.0,null,132.0])"})
    EXPECT_NE(index.find(row), std::string::npos) << row;
  // The three statuses add up to the series count, 1 + 1 + 1 = 3; the two refused records are in
  // none of the totals.
  EXPECT_NE(index.find(R"("failed":1,"input":"my \u003cinput\u003e","modelled":1,)"
                       R"("series":3,"skipped":1,"with_calendar":1,"with_outliers":1})"),
            std::string::npos);
}

TEST(HtmlPages, CopiesTheChartingLibraryFromWhereItLies) {
  const std::string node_modules = std::string(VIREX_SOURCE_DIR) + "/node_modules";
  if (virex::find_chart_library({node_modules}).empty())
    GTEST_SKIP() << "no charting library in " << node_modules << " (scripts/install-deps.sh)";
  TempDir tmp;
  // A candidate directory that does not exist is passed over and the next one is tried.
  EXPECT_EQ(virex::find_chart_library({(tmp.path / "none").string(), node_modules}), node_modules);
  virex::HtmlPages first((tmp.path / "a").string(), "serie", {node_modules});
  // finish() runs only if open() succeeded. A run without records can still be finished, and its
  // assets are in place.
  ASSERT_TRUE(first.open() && first.finish()) << first.error();
  EXPECT_TRUE(first.warning().empty());
  for (const virex::ChartLibraryFile& file : virex::chart_library_files())
    EXPECT_EQ(read_text(tmp.path / "a" / "assets" / file.asset_name),
              read_text(node_modules + "/" + file.node_modules_path))
        << file.asset_name;
  // An assets directory of pages already written serves as the library too.
  const std::string assets = (tmp.path / "a" / "assets").string();
  EXPECT_EQ(virex::find_chart_library({assets}), assets);
}

TEST(HtmlPages, ADirectoryThatCannotBeMadeIsAnError) {
  TempDir tmp;
  // Only the last level of the path may be absent: here the parent is missing too, and open()
  // fails rather than creating both.
  virex::HtmlPages orphan((tmp.path / "missing" / "pages").string(), "serie", {});
  EXPECT_FALSE(orphan.open());
  EXPECT_NE(orphan.error().find("missing/pages"), std::string::npos) << orphan.error();
  // The temporary stream is closed at the end of this statement, so the file exists with its
  // content before open() meets it.
  std::ofstream(tmp.path / "file") << "x";
  virex::HtmlPages on_file((tmp.path / "file").string(), "serie", {});
  EXPECT_FALSE(on_file.open());
  EXPECT_NE(on_file.error().find("not a directory"), std::string::npos) << on_file.error();
  // After a failed open(), finish() must report failure as well.
  EXPECT_FALSE(on_file.finish());
}

}  // namespace
