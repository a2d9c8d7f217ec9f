// The command line: "-i INPUT -k DUVAKFILE" as exactly four arguments; any other count keeps
// both default names, and a wrong flag keeps only its own default.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/long_options.h"
#include "run/series_driver.h"

namespace {

TEST(CommandLine, FileNames) {
  const std::string long_name(300, 'f');
  struct Case {
    std::vector<std::string> args;  // after the program name
    std::string input, duvak;
  };
  const Case cases[] = {
      {{}, "serie", "duvak.itr"},
      {{"-i", "data.txt"}, "serie", "duvak.itr"},
      {{"-i", "data.txt", "-k"}, "serie", "duvak.itr"},
      {{"-i", "data.txt", "-k", "out.itr"}, "data.txt", "out.itr"},
      {{"-i", "data.txt", "-x", "out.itr"}, "data.txt", "duvak.itr"},
      {{"-x", "data.txt", "-k", "out.itr"}, "serie", "out.itr"},
      {{"-k", "out.itr", "-i", "data.txt"}, "serie", "duvak.itr"},
      {{"-i", "data.txt", "-k", "out.itr", "more"}, "serie", "duvak.itr"},
      // The names keep their case; each keeps at most 179 characters.
      {{"-i", "Data.TXT", "-k", "Out.ITR"}, "Data.TXT", "Out.ITR"},
      {{"-i", long_name, "-k", long_name}, long_name.substr(0, 179), long_name.substr(0, 179)},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"virex"};
    std::string label;
    for (const std::string& a : c.args) {
      argv.push_back(a.c_str());
      label += a.substr(0, 20) + " ";
    }
    SCOPED_TRACE(label);
    std::string input = "unset", duvak = "unset";
    virex::parse_command_line(static_cast<int>(argv.size()), argv.data(), input, duvak);
    EXPECT_EQ(input, c.input);
    EXPECT_EQ(duvak, c.duvak);
  }
}

// "--html DIR" is taken off the command line before the system's arguments are read, wherever
// it stands, and a command line without it reaches parse_command_line unchanged.
TEST(CommandLine, LongOptionsTakenOff) {
  struct Case {
    std::vector<std::string> args;  // after the program name
    bool accepted;
    std::string html, input, duvak;
  };
  const Case cases[] = {
      {{}, true, "", "serie", "duvak.itr"},
      {{"--html", "pages"}, true, "pages", "serie", "duvak.itr"},
      {{"--html=pages"}, true, "pages", "serie", "duvak.itr"},
      {{"--html", "pages", "-i", "data.txt", "-k", "out.itr"}, true, "pages", "data.txt", "out.itr"},
      {{"-i", "data.txt", "-k", "out.itr", "--html", "pages"}, true, "pages", "data.txt", "out.itr"},
      {{"-i", "data.txt", "--html=p", "-k", "out.itr"}, true, "p", "data.txt", "out.itr"},
      {{"--html", "pages", "-i", "data.txt"}, true, "pages", "serie", "duvak.itr"},
      // Other arguments that begin with "--" are the system's.
      {{"--htm", "pages", "-i", "data.txt"}, true, "", "serie", "duvak.itr"},
      {{"-i", "--htmlx", "-k", "out.itr"}, true, "", "--htmlx", "out.itr"},
      // A missing value and a repeated option stop the run.
      {{"--html"}, false, "", "", ""},
      {{"--html", ""}, false, "", "", ""},
      {{"--html="}, false, "", "", ""},
      {{"--html", "-i", "data.txt", "-k", "out.itr"}, false, "", "", ""},
      {{"--html", "a", "--html=b"}, false, "", "", ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"virex"};
    std::string label;
    for (const std::string& a : c.args) {
      argv.push_back(a.c_str());
      label += a + " ";
    }
    SCOPED_TRACE(label);
    virex::LongOptions options;
    std::vector<const char*> system_args;
    std::string error;
    const bool accepted = virex::split_long_options(static_cast<int>(argv.size()), argv.data(),
                                                    options, system_args, error);
    ASSERT_EQ(accepted, c.accepted);
    if (!accepted) {
      EXPECT_NE(error.find("--html"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(options.html_dir, c.html);
    std::string input = "unset", duvak = "unset";
    virex::parse_command_line(static_cast<int>(system_args.size()), system_args.data(), input,
                              duvak);
    EXPECT_EQ(input, c.input);
    EXPECT_EQ(duvak, c.duvak);
  }
}

// --results and --html are taken off together, each in either form; each is refused twice or
// without its directory, naming itself.
TEST(CommandLine, ResultsAndHtmlTakenOffTogether) {
  const std::vector<const char*> both = {"virex", "--results=res", "-i", "data.txt", "-k",
                                         "out.itr", "--html", "pages"};
  virex::LongOptions options;
  std::vector<const char*> system_args;
  std::string error;
  ASSERT_TRUE(virex::split_long_options(static_cast<int>(both.size()), both.data(), options,
                                        system_args, error));
  EXPECT_EQ(options.results_dir, "res");
  EXPECT_EQ(options.html_dir, "pages");
  std::string input, duvak;
  virex::parse_command_line(static_cast<int>(system_args.size()), system_args.data(), input, duvak);
  EXPECT_EQ(input, "data.txt");
  EXPECT_EQ(duvak, "out.itr");
  const std::vector<std::vector<const char*>> refused = {
      {"virex", "--results"}, {"virex", "--results="}, {"virex", "--results", "a", "--results", "b"}};
  for (const auto& argv : refused) {
    virex::LongOptions o;
    std::string e;
    EXPECT_FALSE(virex::split_long_options(static_cast<int>(argv.size()), argv.data(), o,
                                           system_args, e));
    EXPECT_NE(e.find("--results"), std::string::npos) << e;
  }
}

}  // namespace
