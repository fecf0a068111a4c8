#pragma once
// The lists of the main window filled from long replies. A list laid out again at each added
// row costs the square of its rows; here the rows go in batches of the list, laid out once per
// batch.
//  - ListFill: rows made from a reply already in, in one batch, the window's loop turning after
//    every step of rows, so that the window stays served however long the reply. A turn may run
//    a handler that starts the list anew (a poll or a day fetch come meanwhile): the fill under
//    way then ends at once, and so it does when the program ends.
//  - RowFeed: rows that come one by one over a long time (the mail check, a header each), the
//    caller turning the loop between them. They go into the list every so often, and never so
//    often that laying the list out takes more than a small share of the time.
#include <chrono>
#include <cstddef>
#include <functional>

#include "forms/listview.h"

namespace client {

class ListFill {
 public:
  // Rows added between two turns of the loop.
  static constexpr std::size_t kStepRows = 1000;

  // Empties `list`; a fill of it under way ends at its next step.
  void Restart(forms::TListView& list);
  // Runs `add(i)` for i from 0 to count - 1, each adding at most a row to `list`.
  void Fill(forms::TListView& list, std::size_t count, const std::function<void(std::size_t)>& add);

 private:
  int generation_ = 0;
};

class RowFeed {
 public:
  using Clock = std::chrono::steady_clock;
  // The rows shown at most this often, and the list laid out for at most 1/kShare of the time.
  static constexpr Clock::duration kLeastPause = std::chrono::milliseconds(100);
  static constexpr int kShare = 20;

  explicit RowFeed(forms::TListView& list);
  // Every row added is in the list.
  ~RowFeed();
  RowFeed(const RowFeed&) = delete;
  RowFeed& operator=(const RowFeed&) = delete;

  // After each row added: the rows so far go into the list when it is time.
  void RowAdded();

 private:
  forms::TListView& list_;
  Clock::time_point lastShown_;
  Clock::duration lastCost_{};
};

}  // namespace client
