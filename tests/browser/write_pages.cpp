// write_pages DIR INPUT_NAME RECORDS.jsonl: writes the HTML pages of the records of a
// results.jsonl file (one JSON record per line) through HtmlPages, as virex --html writes them
// from the records of a run. The browser test and the page benchmark use it.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "report/html_pages.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: write_pages DIR INPUT_NAME RECORDS.jsonl\n";
    return 2;
  }
  std::ifstream records(argv[3]);
  if (!records) {
    std::cerr << "write_pages: cannot read " << argv[3] << "\n";
    return 2;
  }
  virex::HtmlPages pages(argv[1], argv[2]);
  if (!pages.open()) {
    std::cerr << "write_pages: " << pages.error() << "\n";
    return 1;
  }
  if (!pages.warning().empty()) std::cerr << "write_pages: " << pages.warning() << "\n";
  std::string line;
  int bad = 0;
  while (std::getline(records, line)) {
    if (line.empty()) continue;
    if (!pages.add(line)) {
      std::cerr << "write_pages: " << pages.error() << "\n";
      ++bad;
    }
  }
  if (!pages.finish()) {
    std::cerr << "write_pages: " << pages.error() << "\n";
    return 1;
  }
  return bad == 0 ? 0 : 1;
}
