// Runs that share the passes of one input between processes: a slice K of N (`--slice K/N`,
// contiguous blocks of passes computed from the input alone) or a worker of `--jobs N` (every
// N-th pass). Such a run goes through every pass of the input, so that counters, file names and
// the run-level state stay those of the serial run, but models only its own passes; it writes,
// in its own directory, its output tree, its console lines, the results records of its passes
// and two text files that a merge reads:
//   passes    for every pass it modelled: the files the pass opened and the byte ranges it
//             wrote to each file (the console included), its summary record and series-list
//             entries, one record per pass, flushed when the pass ends;
//   manifest  the input's SHA-256, the parameters of the run, the share, the passes it ran
//             and its status, rewritten when the run ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/run_summary.h"
#include "run/run_parameters.h"
#include "run/series_driver.h"

namespace virex {

// Which passes (1-based) a process models.
struct PassShare {
  enum class Kind { Contiguous, Interleaved };
  Kind kind = Kind::Contiguous;
  int part = 1;             // K, 1 to N
  int parts = 1;            // N
  int expected_passes = 0;  // contiguous blocks are cut from this count of passes

  // Contiguous: part K takes passes floor((K-1)T/N)+1 to floor(KT/N) of the T expected, the
  // last part also every pass beyond T (so that any count of passes is covered once).
  // Interleaved: part K takes the passes K, K+N, K+2N, ...
  bool models(int pass) const;
  // The passes of a contiguous part as "first-last" ("none" when it has none).
  std::string describe() const;
};

// What a look over the input file tells before a run: the number of passes it will make (the
// series, or the INPUT groups of one series under ITER=1) and the ITER and PROBEX of its first
// INPUT group. An estimate that only sizes the blocks: the run itself decides every pass.
struct InputScan {
  bool readable = false;
  int passes = 0;
  int ITER = 0;
  int PROBEX = 0;
  std::vector<std::string> titles;  // trimmed title of the series of each pass
};
InputScan scan_input(const std::string& path);

// "K/N" with 1 <= K <= N <= 100000; nullopt with `error` set otherwise.
std::optional<PassShare> parse_slice(std::string_view text, std::string& error);

// Default directory of slice K of N: "slice-K-of-N".
std::string slice_directory(int part, int parts);

// The manifest of a slice or worker directory.
struct SliceManifest {
  std::string input_sha256;
  std::string input_name;  // as given on the command line
  std::string share_kind;  // "contiguous" or "interleaved"
  int part = 0, parts = 0;
  int expected_passes = 0;
  std::string status;     // "running", "complete" or "failed"
  int passes_closed = 0;  // passes the run went through
  int last_pass = 0;      // the last pass taken up (passes_closed + 1 at an end)
  std::string modelled;   // the passes it models, as PassShare::describe
  int exit_status = 0;    // the run status
  std::string message;    // the run message (trimmed)
  std::vector<std::pair<std::string, std::vector<std::string>>> end_parameters;  // key, values
  int end_nz = 0;  // NZ of the last pass
};
bool write_manifest(const std::string& path, const SliceManifest& m);
// Reads a manifest; nullopt with `error` set when it is missing or not a manifest.
std::optional<SliceManifest> read_manifest(const std::string& path, std::string& error);

// The parameters of the last pass as manifest lines, and back.
std::vector<std::pair<std::string, std::vector<std::string>>> parameter_lines(RunParameters p);
void apply_parameter_lines(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& lines, RunParameters& p);

// One series-list entry and one summary record in a line of text (doubles in hexadecimal, so
// that they read back exactly), and back.
std::string list_entry_text(int index, const SeriesListEntry& e);
bool parse_list_entry(std::string_view text, int& index, SeriesListEntry& e);
std::string summary_text(const SeriesSummary& s);
bool parse_summary(std::string_view text, SeriesSummary& s);

// A run of the passes of `share` into `dir` (made when missing; relative to the working
// directory, in lower case, as every output path is).
struct ShareRunOptions {
  std::string input_name;  // -i as given (default "serie")
  std::string duvak_name;  // -k as given (default "duvak.itr")
  std::string dir;
  PassShare share;
  bool fingerprint = true;     // the input's SHA-256 goes into the manifest (slices)
  int progress_fd = -1;        // one byte is written here for every pass modelled
  bool progress_line = false;  // a progress line of its own passes on stderr
};
// Returns 0 when the share was run and recorded (the run status goes into the manifest, for
// the merge to end with), 1 with a message on stderr when its files cannot be written.
int run_share(const ShareRunOptions& options);

// Name of the DUVAK file inside a slice directory, and the names of the other parts.
inline constexpr const char* kSliceDuvak = "duvak.itr";
inline constexpr const char* kSliceConsole = "console.txt";
inline constexpr const char* kSlicePasses = "passes";
inline constexpr const char* kSliceManifest = "manifest";
inline constexpr const char* kSliceResults = "results";

}  // namespace virex
