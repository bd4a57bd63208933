// The one progress bar of the engine's long runs (the extraction of replays, the STEP
// import): a line on a terminal's stream, redrawn in place, as
//     PREFIX [==========                    ] SUFFIX
// The caller says what the line shows and when (on a terminal only: the bar writes
// carriage returns); the bar redraws only when the line would change. A line left as it is
// at the end (Finish) ends with a newline; a bar ended otherwise (destroyed, Clear)
// blanks its line, so that what is printed next starts on a clean line.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace vlxdoc {

// Whether standard error is a terminal (where a progress bar belongs).
bool StandardErrorIsTerminal();

class ProgressBar {
 public:
  static constexpr int kWidth = 30;  // the bar's characters between its brackets

  explicit ProgressBar(std::ostream& out) : out_(out) {}
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar() { Clear(); }

  // Draws the line with fraction (clamped to [0, 1]) of the bar filled.
  void Show(std::string_view prefix, double fraction, std::string_view suffix);
  // Ends the line as last shown, with a newline.
  void Finish();
  // Blanks the line shown, if any.
  void Clear();

 private:
  std::ostream& out_;
  std::string shown_;  // the line drawn last; empty when none is on screen
};

}  // namespace vlxdoc
