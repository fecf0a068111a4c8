// The progress bar as the window system draws it.
#include <gtest/gtest.h>

#include <QProgressBar>

#include "app_fixture.h"
#include "forms/progressbar.h"

namespace forms {
namespace {

using FormsBar = testing::FormTest;

// A bar whose ends meet (an empty download announces a size of 0) shows empty, never the busy
// bar that runs on and on; a bar with room between its ends shows its position.
TEST_F(FormsBar, ABarWithNoRoomShowsEmpty) {
  struct Case {
    int min, max, position;
    int shownMin, shownMax, shownValue;
  };
  for (const Case& c : {Case{0, 0, 0, 0, 1, 0}, Case{5, 5, 5, 0, 1, 0}, Case{0, 100, 40, 0, 100, 40},
                        Case{0, 10, 0, 0, 10, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " at " << c.position);
    auto& bar = form->Create<TProgressBar>("Bar" + std::to_string(c.min) + "_" + std::to_string(c.max) + "_" +
                                               std::to_string(c.position),
                                           form);
    bar.SetMax(c.max);
    bar.SetMin(c.min);
    bar.SetPosition(c.position);
    const auto* shown = static_cast<const QProgressBar*>(bar.NativeWidget());
    EXPECT_EQ(shown->minimum(), c.shownMin);
    EXPECT_EQ(shown->maximum(), c.shownMax);
    EXPECT_EQ(shown->value(), c.shownValue);
    EXPECT_EQ(bar.Max(), c.max) << "the bar keeps what it was given";
  }
}

}  // namespace
}  // namespace forms
