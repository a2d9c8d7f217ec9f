// The progress line of a batch on the error stream: series done of the total, the rate and the
// time left, redrawn in place at most five times a second and cleared at the end. It is shown
// when the error stream is a terminal or when it is forced (--progress), and never goes into a
// file of the run.
#pragma once

#include <chrono>
#include <string>

namespace virex {

// True when the error stream is a terminal.
bool error_stream_is_terminal();

// The text of the line: "virex: 120 of 1000 series, 40.0 series/s, 22 s left".
std::string progress_text(int done, int total, double seconds);

class ProgressLine {
 public:
  // `total` is the number of series expected (the line shows at least `done`).
  ProgressLine(int total, bool enabled);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // `done` series are finished; the line is redrawn when the last draw is old enough.
  void update(int done);
  // Removes the line.
  void finish();

 private:
  void draw(int done);
  int total_ = 0;
  bool enabled_ = false;
  bool drawn_ = false;
  std::size_t width_ = 0;
  std::chrono::steady_clock::time_point start_, last_draw_;
};

}  // namespace virex
