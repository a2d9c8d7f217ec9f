// libFuzzer target of the series reader: the title and header lines and the block of
// observations of the first series of an input file, then the checks the series loop makes on
// the values as read (trailing values, missing marks, title folding, data checks, rescaling of
// the units) and the header of what follows the block. Besides the sanitizers, it checks the
// counts that the readers promise.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_scratch.h"
#include "run/series_input.h"

namespace {

using virex::fuzz::require;

// Reads a header with the arguments at the values the series loop starts from.
int read_header(std::string& title, int& nzin, int& year, int& period, int& frequency) {
  nzin = -1;
  year = period = frequency = 0;
  return virex::read_series_header(fio::kInputUnit, title, nzin, year, period, frequency);
}

// The series after its header, as the series loop prepares it.
void read_and_check_series(virex::SeriesRecord& s, std::string title) {
  int count = 0;
  virex::read_series_values(fio::kInputUnit, std::span<double>(s.values.data(), virex::kMaxObs + 1),
                            count);
  require(count >= 0, "read_series_values gave a negative count");
  virex::fold_title(title);
  require(static_cast<int>(title.size()) == virex::kTitleLen, "folding changed the title length");
  for (char c : title)
    require(static_cast<unsigned char>(c) <= 126, "a folded title kept a character above 126");
  if (s.NZIN > virex::kMaxObs || count > virex::kMaxObs) return;  // rejected by the loop
  s.NZ = virex::trim_trailing(s.values, count, s.trailing_dropped);
  require(s.NZ >= 0 && s.NZ <= count && s.trailing_dropped == count - s.NZ,
          "trim_trailing counts are inconsistent");
  s.missing_count = virex::mark_missing(s.values, s.NZ);
  require(s.missing_count >= 0 && s.missing_count <= s.NZ, "mark_missing count out of range");
  virex::check_enough_data(s.values, s.NZ, s.frequency);
  virex::rescale_units(s.values, s.NZ);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const virex::fuzz::ScratchDir scratch("virex-series-input-fuzz");
  virex::fuzz::open_input(fio::kInputUnit, scratch.path() / "serie", data, size);
  std::string title;
  virex::SeriesRecord s;
  const int status = read_header(title, s.NZIN, s.start_year, s.start_period, s.frequency);
  if (status == static_cast<int>(virex::HeaderStatus::Read)) {
    require(static_cast<int>(title.size()) == virex::kTitleLen, "the title is not 80 characters");
    if (title.compare(0, 3, "***") != 0) {
      require(s.frequency >= 1 && s.start_period >= 1,
              "a header was read with a period or frequency below 1");
      read_and_check_series(s, title);
      // What follows the block: a namelist line in a well-formed file, read as a header.
      int nzin, year, period, frequency;
      read_header(title, nzin, year, period, frequency);
    }
  }
  virex::fuzz::close_all_streams();
  return 0;
}
