// The progress line: a carriage return, the text padded over the previous one, no line end.
#include "run/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace virex {

// Keeps a batch's progress on the error stream. update limits how often draw runs, draw measures
// the elapsed time and formats it through progress_text, and finish blanks the text; drawn_ and
// width_ carry what is on screen between these calls.
bool error_stream_is_terminal() { return isatty(STDERR_FILENO) == 1; }

std::string progress_text(int done, int total, double seconds) {
  // More series done than expected raises the total, so the time left cannot go negative.
  total = std::max(total, done);
  char buf[160];
  if (done == 0 || seconds <= 0.0) {
    std::snprintf(buf, sizeof buf, "virex: %d of %d series", done, total);
    return buf;
  }
  // Both divisors are above zero here: 120 of 1000 after 3 s gives 40 per second and 880 / 40 = 22
  // s left.
  const double rate = done / seconds;
  const double left = (total - done) / rate;
  std::snprintf(buf, sizeof buf, "virex: %d of %d series, %.1f series/s, %.0f s left", done, total,
                rate, std::ceil(left));
  return buf;
}

ProgressLine::ProgressLine(int total, bool enabled)
    : total_(total), enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::update(int done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call draws at once; a call skipped here is not made up later.
  if (drawn_ && now - last_draw_ < std::chrono::milliseconds(200)) return;
  last_draw_ = now;
  draw(done);
}

void ProgressLine::draw(int done) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string text = progress_text(done, total_, seconds);
  const std::size_t shown = text.size();
  if (text.size() < width_) text.append(width_ - text.size(), ' ');
  // The length without padding is kept, since the padding has already blanked the rest.
  width_ = shown;
  std::fprintf(stderr, "\r%s", text.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressLine::finish() {
  // A repeated call, such as the destructor's after an explicit finish, writes nothing.
  if (!enabled_ || !drawn_) return;
  std::fprintf(stderr, "\r%s\r", std::string(width_, ' ').c_str());
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace virex
