// `virex --jobs N`: the passes of one input modelled by N worker processes (N = 0: one per
// core), each going through the whole input in a private directory and modelling every N-th
// pass; the parent shows the progress, waits for them, merges their directories into the output
// tree of the serial run and removes them. A worker that dies loses only its own series: they
// are reported by number and title, the other series' outputs are complete, and the run ends
// with status kLostSeriesStatus.
#pragma once

#include <string>

namespace virex {

inline constexpr int kLostSeriesStatus = 2;

struct JobsOptions {
  int jobs = 0;             // N; 0: the number of cores
  std::string input_name;   // -i as given
  std::string duvak_name;   // -k as given
  std::string results_dir;  // --results, may be empty
  bool progress = false;    // the progress line even when stderr is no terminal
};

// Number of cores this process may run on.
int available_cores();

// Runs the batch with workers. Returns false (and does nothing) when the input does not make a
// batch that workers can share (a single series, or an input that cannot be read): the caller
// then runs it serially. Otherwise `status` and `message` are those of the run.
bool run_jobs(const JobsOptions& options, int& status, std::string& message);

}  // namespace virex
