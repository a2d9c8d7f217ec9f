// libFuzzer target of the automatic procedure on real data: a real series of tests/data with
// some of its values moved by the fuzz input, modelled with the automatic identification, the
// outlier search at a low critical value and the review (IDIF=3, INIC=3, IATIP=1), as a whole
// run of the series loop (whole_run.h). Every such series must end with a final model: status 0
// and " MODEL FINALLY CHOSEN:" in its report. A run that does not end is reported by libFuzzer's
// -timeout as a timeout.
//
// The input bytes:
//   0      the series (the series of batch_real.txt, then seatbelts_review_cycle_serie)
//   1      the outlier critical value VA, from kCriticalValues
//   2      options: bits 0-1 LAM (-1, 0, 1, -1), bit 2 no calendar pretest (ITRAD=0, IEAST=0
//          instead of -6, -1), bit 3 AIO=1 instead of 2
//   3...   groups of three bytes, at most kMaxMoves: an observation (two bytes, little endian,
//          modulo the length of the series) and its factor 1 + (b mod 101 - 50) / 100, between
//          0.5 and 1.5
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "whole_run.h"

namespace {

using virex::fuzz::require;

constexpr double kCriticalValues[] = {2.0, 2.25, 2.5, 2.75, 3.0, 3.5};
constexpr int kMaxMoves = 16;

struct RealSeries {
  std::string title;   // the title line as it stands
  std::string header;  // "NZ year period MQ"
  std::vector<double> values;
};

// The series of an input file: title line, header line, observations; a namelist after them
// is passed over.
std::vector<RealSeries> read_series(const std::string& path) {
  std::ifstream in(path);
  require(static_cast<bool>(in), "cannot read a file of real series");
  std::vector<RealSeries> out;
  std::string title, header;
  while (std::getline(in, title) && std::getline(in, header)) {
    RealSeries s{title, header, {}};
    std::istringstream fields(header);
    int n = 0;
    fields >> n;
    std::string line;
    while (static_cast<int>(s.values.size()) < n && std::getline(in, line)) {
      std::istringstream values(line);
      for (double v = 0; values >> v;) s.values.push_back(v);
    }
    require(n > 0 && static_cast<int>(s.values.size()) == n, "a real series is incomplete");
    out.push_back(s);
    // A namelist line after the values ends the file (seatbelts_review_cycle_serie).
    if (in.peek() == ' ') break;
  }
  return out;
}

const std::vector<RealSeries>& real_series() {
  static const std::vector<RealSeries> all = [] {
    const std::string data = std::string(VIREX_SOURCE_DIR) + "/tests/data/";
    std::vector<RealSeries> s = read_series(data + "batch_real.txt");
    for (RealSeries& r : read_series(data + "seatbelts_review_cycle_serie")) s.push_back(r);
    return s;
  }();
  return all;
}

// The input file of one run: the chosen series with its values moved, and the namelist.
std::string input_file(const uint8_t* data, size_t size) {
  const std::vector<RealSeries>& all = real_series();
  const RealSeries& s = all[size > 0 ? data[0] % all.size() : 0];
  const double va = kCriticalValues[size > 1 ? data[1] % std::size(kCriticalValues) : 0];
  const int options = size > 2 ? data[2] : 0;
  std::vector<double> v = s.values;
  const size_t n = v.size();
  for (size_t at = 3, moves = 0; at + 2 < size && moves < kMaxMoves; at += 3, ++moves) {
    const size_t t = (data[at] | (data[at + 1] << 8)) % n;
    v[t] *= 1.0 + (data[at + 2] % 101 - 50) / 100.0;
  }
  std::string text = s.title + "\n" + s.header + "\n";
  char cell[48];
  for (size_t t = 0; t < n; ++t) {
    std::snprintf(cell, sizeof cell, " %.4f", v[t]);
    text += cell;
    if (t % 6 == 5 || t + 1 == n) text += "\n";
  }
  static const char* const kLam[] = {"-1", "0", "1", "-1"};
  text += std::string(" $INPUT LAM=") + kLam[options & 3] +
          ", IDIF=3, INIC=3, IATIP=1, AIO=" + ((options & 8) != 0 ? "1" : "2") +
          ((options & 4) != 0 ? ", ITRAD=0, IEAST=0" : ", ITRAD=-6, IEAST=-1") +
          ", NPRED=24, VA=" + std::to_string(va) + " $END\n";
  return text;
}

// Whether a report of the output tree holds the final model.
bool final_model_reported() {
  namespace fs = std::filesystem;
  if (!fs::exists("output")) return false;
  for (const auto& entry : fs::directory_iterator("output")) {
    if (entry.path().extension() != ".out") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);)
      if (line == " MODEL FINALLY CHOSEN:") return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  real_series();  // read before the process leaves the directory it was started in
  virex::fuzz::enter_work_dir(argc, argv, "virex-automatic-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = input_file(data, size);
  virex::fuzz::run_whole_input(
      reinterpret_cast<const uint8_t*>(text.data()), text.size(), [](int status) {
        require(status == 0, "a real series with moved values ended with a non-zero status");
        require(final_model_reported(), "a real series with moved values got no final model");
      });
  return 0;
}
