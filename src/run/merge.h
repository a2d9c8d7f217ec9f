// The merge of the directories of the slices (or workers) of one input into the output tree of
// the serial run: every file is rebuilt from the byte ranges the passes wrote to it, in the
// order of the passes (a file a pass opened starts again from that pass, as a later series of
// the same name overwrites an earlier one), per-series files are linked, moved or copied whole,
// the console lines are replayed, and the files of the end of the run (the quality-control
// list, the summary tables and histograms) are written from the series-list entries and summary
// records of all passes. Everything is checked before anything is written: a merge that is
// refused writes nothing.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace virex {

struct MergeOptions {
  std::vector<std::string> dirs;
  std::string duvak_name = "duvak.itr";  // where the DUVAK file goes (lower-cased, as a run does)
  std::string results_dir;               // the results files of the merged run, when given
  std::string input_sha256;              // when given, every slice must be of this input
  bool move_files = false;   // per-series files are moved out of the directories (--jobs)
  bool accept_lost = false;  // passes no directory holds are reported, not refused (--jobs)
  // Files (by pass and path) already moved into the tree by an EarlyPlacement.
  const std::set<std::pair<int, std::string>>* placed = nullptr;
};

struct MergeOutcome {
  bool merged = false;
  std::string refusal;           // why nothing was merged
  int status = 0;                // the run status of the merged run
  std::string message;           // its message
  std::vector<int> lost_passes;  // passes that no directory recorded (accept_lost only)
};

MergeOutcome merge_slices(const MergeOptions& options);

// Moves into the output tree, while the workers of --jobs run, the files their finished passes
// opened, wrote whole and closed, in the order of the passes, so that the merge at the end has
// only the files put together from ranges left to do. A file a later pass opens again is moved
// over the earlier one, as the serial run overwrites it; the first pass that no directory has
// recorded yet stops the moves until it is there.
class EarlyPlacement {
 public:
  explicit EarlyPlacement(const std::vector<std::string>& dirs);
  ~EarlyPlacement();
  EarlyPlacement(const EarlyPlacement&) = delete;
  EarlyPlacement& operator=(const EarlyPlacement&) = delete;
  // Reads the records finished since the last call and moves what they allow.
  void advance();
  const std::set<std::pair<int, std::string>>& placed() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace virex
