/*
 * Draws a one-line progress bar that rewrites itself in place; shown_ holds the line now on
 * display, so Show skips an unchanged one and Finish and Clear do nothing while none is shown.
 */
#include "VLXToolkitProgress.h"

#include <fmt/ostream.h>
#include <unistd.h>

#include <algorithm>

namespace vlxdoc {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void ProgressBar::Show(std::string_view prefix, double fraction, std::string_view suffix) {
  // A NaN fraction fails the comparison and counts as 0.
  const double clamped = fraction > 0 ? std::min(fraction, 1.0) : 0.0;
  const int filled = static_cast<int>(clamped * kWidth);
  std::string line = fmt::format("{} [{:=<{}}{:<{}}] {}", prefix, "", filled, "", kWidth - filled, suffix);
  if (line == shown_) return;
  fmt::print(out_, "\r{}", line);
  out_.flush();
  shown_ = std::move(line);
}

void ProgressBar::Finish() {
  if (shown_.empty()) return;
  out_ << '\n' << std::flush;
  shown_.clear();
}

void ProgressBar::Clear() {
  if (shown_.empty()) return;
  fmt::print(out_, "\r{:{}}\r", "", shown_.size());
  out_.flush();
  shown_.clear();
}

}  // namespace vlxdoc
