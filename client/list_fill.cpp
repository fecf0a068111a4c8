/*
 * ListFill adds rows inside one update batch, turning the event loop every kStepRows rows. A
 * Restart run during such a turn changes the generation and so ends that fill. RowFeed keeps a
 * batch open for its whole life and closes and reopens it from time to time.
 */
#include "list_fill.h"

#include <algorithm>

#include "forms/application.h"

namespace client {

void ListFill::Restart(forms::TListView& list) {
  ++generation_;
  list.Items().Clear();
}

void ListFill::Fill(forms::TListView& list, std::size_t count, const std::function<void(std::size_t)>& add) {
  const int mine = generation_;
  const forms::TListItemsUpdate batch(list.Items());
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && i % kStepRows == 0 && forms::Application) {
      forms::Application->ProcessMessages();
      if (generation_ != mine || forms::Application->Terminated()) return;
    }
    add(i);
  }
}

RowFeed::RowFeed(forms::TListView& list) : list_(list), lastShown_(Clock::now()) { list_.Items().BeginUpdate(); }

RowFeed::~RowFeed() { list_.Items().EndUpdate(); }

void RowFeed::RowAdded() {
  const Clock::time_point now = Clock::now();
  // The pause grows with what the last reopening cost: a reopening that took 10 ms needs 200 ms
  // since then, above the 100 ms floor.
  if (now - lastShown_ < std::max(kLeastPause, kShare * lastCost_)) return;
  // The batch closed and opened again: the rows so far go in, laid out once.
  list_.Items().EndUpdate();
  list_.Items().BeginUpdate();
  lastShown_ = Clock::now();
  lastCost_ = lastShown_ - now;
}

}  // namespace client
