// The command line: "-i INPUT -k DUVAKFILE" as exactly four arguments; any other count keeps
// both default names, and a wrong flag keeps only its own default.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
