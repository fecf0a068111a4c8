// The controls' properties and events, driven the way the user and the program drive them.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPalette>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "shown_text.h"
#include "forms/buttons.h"
#include "forms/datetimepicker.h"
#include "forms/edits.h"
#include "forms/form.h"
#include "forms/label.h"
#include "forms/lists.h"
#include "forms/menus.h"
#include "forms/pagecontrol.h"
#include "forms/panels.h"
#include "forms/progressbar.h"
#include "forms/spinedit.h"
#include "forms/statusbar.h"
#include "forms/stringgrid.h"
#include "forms/timer.h"
#include "forms/test_support/user_input.h"
#include "forms/trayicon.h"

namespace forms {
namespace {

// Each test creates its controls on the fixture's `form`.
class FormsControls : public testing::FormTest {};

// Trace of `seen`: two user clicks give true then false. SetChecked(true) gives true, the repeat
// adds nothing, and SetChecked(false) gives false. Once disabled, the user's click changes
// nothing.
TEST_F(FormsControls, ACheckBoxClickTogglesThenRunsOnClickAndCodeRunsItOnlyOnAChange) {
  TCheckBox& box = form->Create<TCheckBox>("message_ov", form);
  std::vector<bool> seen;
  box.OnClick = [&](TObject*) { seen.push_back(box.Checked()); };
  box.UserClick();
  box.UserClick();
  box.SetChecked(true);
  box.SetChecked(true);  // no change, no click
  box.SetChecked(false);
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
  box.SetEnabled(false);
  box.UserClick();
  EXPECT_FALSE(box.Checked());
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(FormsControls, CoupledCheckBoxesSeeEachOthersStateFromTheirHandlers) {
  // The pair of the settings page: unticking one unticks the other, ticking the other
  // ticks the first.
  TCheckBox& messages = form->Create<TCheckBox>("message_ov", form);
  TCheckBox& urgent = form->Create<TCheckBox>("urgent_mess", form);
  messages.OnClick = [&](TObject*) {
    if (!messages.Checked()) urgent.SetChecked(false);
  };
  urgent.OnClick = [&](TObject*) {
    if (urgent.Checked()) messages.SetChecked(true);
  };
  // Urgent becomes checked, so its handler checks messages. Messages' OnClick then sees itself
  // checked and leaves urgent alone.
  urgent.UserClick();
  EXPECT_TRUE(messages.Checked());
  // Unchecking messages runs its handler, which unchecks urgent.
  messages.UserClick();
  EXPECT_FALSE(urgent.Checked());
  // Checking messages again does not tick urgent: the coupling only works from urgent to messages.
  messages.UserClick();
  EXPECT_FALSE(urgent.Checked());
}

TEST_F(FormsControls, RadioButtonsOfOneParentExcludeEachOtherAndCanBeUncheckedFromCode) {
  TPanel& panel = form->Create<TPanel>("Panel1", form);
  TRadioButton& a = form->Create<TRadioButton>("a", &panel);
  TRadioButton& b = form->Create<TRadioButton>("b", &panel);
  TRadioButton& elsewhere = form->Create<TRadioButton>("c", form);
  std::vector<std::string> clicks;
  // Each handler records its own button's name. `r` is copied into the lambda so each handler
  // keeps its own button.
  for (TRadioButton* r : {&a, &b, &elsewhere}) r->OnClick = [&clicks, r](TObject*) { clicks.push_back(r->Name()); };
  // Checking from code runs OnClick too, which is the "c" at the head of `clicks`.
  elsewhere.SetChecked(true);
  a.UserClick();
  // Clicking b unchecks a. The check at 389 shows a's OnClick does not run for that.
  b.UserClick();
  b.UserClick();  // already checked: stays, no click
  EXPECT_FALSE(a.Checked());
  EXPECT_TRUE(b.Checked());
  EXPECT_TRUE(elsewhere.Checked());  // another parent, another group
  // Code may leave no button of the panel checked. No click is recorded for it.
  b.SetChecked(false);
  EXPECT_FALSE(b.Checked());
  EXPECT_EQ(clicks, (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(FormsControls, APasswordBoxShowsItsCharacterForEachOneTyped) {
  TMaskEdit& box = form->Create<TMaskEdit>("MaskEdit2", form);
  // The mask edit's native widget is a QLineEdit, whose displayText is what the user sees.
  auto* line = static_cast<QLineEdit*>(box.NativeWidget());
  box.SetPasswordChar('*');
  box.UserType("s\xC3\xA9" "1");
  EXPECT_EQ(line->displayText(), QStringLiteral("***")) << "one star per character, not per byte";
  EXPECT_EQ(box.Text(), "s\xC3\xA9" "1");
  box.SetPasswordChar('#');
  EXPECT_EQ(line->displayText(), QStringLiteral("###"));
  // A null password char turns the masking off, and the real text shows.
  box.SetPasswordChar('\0');
  EXPECT_EQ(line->displayText(), QString::fromUtf8("s\xC3\xA9" "1"));
  box.SetPasswordChar('*');
  // With masking back on, an empty text displays as empty.
  box.SetText("");
  EXPECT_EQ(line->displayText(), QString());
}

TEST_F(FormsControls, AnEditRunsOnChangeForEveryTypedKeyAndForEachChangeFromCode) {
  TMaskEdit& visible = form->Create<TMaskEdit>("MaskEdit1", form);
  TEdit& saved = form->Create<TEdit>("pass_ov", form);
  visible.SetPasswordChar('*');
  int changes = 0;
  visible.OnChange = [&](TObject*) {
    ++changes;
    saved.SetText(visible.Text());
  };
  // Three characters typed, so three OnChange calls. Each copies the full text so far into
  // `saved`.
  visible.UserType("sé1");
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(saved.Text(), "sé1");
  visible.SetText("sé1");  // the same text: nothing changes
  EXPECT_EQ(changes, 3);
  visible.SetText("");
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(saved.Text(), "");
  EXPECT_EQ(static_cast<QLineEdit*>(visible.NativeWidget())->echoMode(), QLineEdit::Password);
  // A read-only edit refuses the user's typing, so `saved` stays empty.
  saved.SetReadOnly(true);
  saved.UserType("x");
  EXPECT_EQ(saved.Text(), "");
}

TEST_F(FormsControls, MemoLinesAppendedInOneChangeAreThoseAddedOneByOne) {
  TMemo& memo = form->Create<TMemo>("Memo1", form);
  int changes = 0;
  memo.OnChange = [&](TObject*) { ++changes; };
  // An empty string adds no line and runs no OnChange; `changes` ends at 4 for the four calls that
  // add lines.
  memo.AppendLines("");
  EXPECT_EQ(memo.Lines().Count(), 0);
  memo.AppendLines("a\r\nb");
  // CR, LF and CRLF all split lines. The leading "\r\n" yields the empty line, and the trailing
  // "\n" adds no empty line after "d".
  memo.AppendLines("\r\nc\rd\n");
  memo.Lines().Add("e");
  memo.AppendLines("f");
  EXPECT_EQ(memo.Lines().ToVector(), (std::vector<std::string>{"a", "b", "", "c", "d", "e", "f"}));
  EXPECT_EQ(changes, 4);
}

// Each line, the last included, is followed by CRLF in Text.
TEST_F(FormsControls, MemoLinesCountLikeTheFrameworksAndTextUsesCrLf) {
  TMemo& memo = form->Create<TMemo>("Memo1", form);
  EXPECT_EQ(memo.Lines().Count(), 0);
  memo.Lines().Add("0");
  EXPECT_EQ(memo.Lines().Count(), 1);
  EXPECT_EQ(memo.Text(), "0\r\n");
  memo.Lines().Add("");
  memo.Lines().Add("OK");
  EXPECT_EQ(memo.Lines().ToVector(), (std::vector<std::string>{"0", "", "OK"}));
  memo.Lines().Delete(2);
  memo.Lines().Insert(0, "first");
  memo.Lines().Put(1, "zero");
  EXPECT_EQ(memo.Lines().ToVector(), (std::vector<std::string>{"first", "zero", ""}));
  // Mixed separators split the same way. The last line needs no terminator.
  memo.SetText("a\rb\r\nc\nlast");
  EXPECT_EQ(memo.Lines().ToVector(), (std::vector<std::string>{"a", "b", "c", "last"}));
  memo.Lines().Delete(3);
  memo.Lines().Delete(0);
  EXPECT_EQ(memo.Lines().ToVector(), (std::vector<std::string>{"b", "c"}));
  EXPECT_THROW(memo.Lines().Strings(2), std::out_of_range);
  memo.Lines().Clear();
  EXPECT_EQ(memo.Lines().Count(), 0);
  // A rich-text box has lines of the same kind, and is not a memo.
  TRichEdit& rich = form->Create<TRichEdit>("RichEdit1", form);
  rich.Lines().SetText("x\r\ny\r\n");
  EXPECT_EQ(rich.Lines().Count(), 2);
  TComponent* asComponent = &rich;
  EXPECT_EQ(dynamic_cast<TMemo*>(asComponent), nullptr);
  TComponent* mask = &form->Create<TMaskEdit>("m", form);
  EXPECT_EQ(dynamic_cast<TEdit*>(mask), nullptr);
}

TEST_F(FormsControls, ASortedListBoxKeepsCaseInsensitiveOrderAndItsSelectionFollowsItsItem) {
  TListBox& list = form->Create<TListBox>("ListBox3", form);
  list.SetSorted(true);
  // Ordering ignores case, and '@' sorts before the letters.
  for (const char* s : {"zoe@b.fr", "@Orange.fr", "alice@a.fr", "Bob@c.fr", "@free.fr"}) list.Items().Add(s);
  EXPECT_EQ(list.Items().ToVector(),
            (std::vector<std::string>{"@free.fr", "@Orange.fr", "alice@a.fr", "Bob@c.fr", "zoe@b.fr"}));
  list.SetItemIndex(3);  // Bob
  // "Ann" sorts in between alice and Bob, so Add returns 3. The selection moves from 3 to 4 to
  // stay on Bob.
  EXPECT_EQ(list.Items().Add("Ann@x.fr"), 3);
  EXPECT_EQ(list.ItemIndex(), 4);
  EXPECT_EQ(list.Items()[list.ItemIndex()], "Bob@c.fr");
  // Deleting the item above the selection shifts the selection back to Bob's new index.
  list.Items().Delete(0);
  EXPECT_EQ(list.Items()[list.ItemIndex()], "Bob@c.fr");
  // Deleting the selected item leaves nothing selected.
  list.Items().Delete(list.ItemIndex());
  EXPECT_EQ(list.ItemIndex(), -1);
  list.SetItemIndex(99);  // outside: ignored
  EXPECT_EQ(list.ItemIndex(), -1);
}

TEST_F(FormsControls, ASortedListBoxHasOneOrderWhateverTheLocale) {
  // No locale at all first: the order may not fall back to code points.
  int n = 0;
  // Each pass makes a new list under another default locale and expects one and the same order.
  for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::Swedish, QLocale::Sweden), QLocale(QLocale::Turkish)}) {
    SCOPED_TRACE(locale.name().toStdString());
    QLocale::setDefault(locale);
    // `n` keeps the component names distinct, since all lists live on the same form.
    TListBox& list = form->Create<TListBox>("Sorted" + std::to_string(n++), form);
    list.SetSorted(true);
    for (const char* s : {"zo\xC3\xA9@exemple.fr", "\xC3\x89mile.D\xC3\xBBpont@caf\xC3\xA9.fr", "\xC3\x84nne@a.se",
                          "ines@b.fr", "Isabelle@c.fr", "emile@d.fr", "Zacharie@e.fr", "@free.fr"})
      list.Items().Add(s);
    EXPECT_EQ(list.Items().ToVector(),
              (std::vector<std::string>{"@free.fr", "\xC3\x84nne@a.se", "\xC3\x89mile.D\xC3\xBBpont@caf\xC3\xA9.fr",
                                        "emile@d.fr", "ines@b.fr", "Isabelle@c.fr", "Zacharie@e.fr", "zo\xC3\xA9@exemple.fr"}));
  }
  // Restores the default locale so later tests sort as usual.
  QLocale::setDefault(QLocale::system());
}

TEST_F(FormsControls, AListBoxRunsOnClickForTheUsersSelectionOnly) {
  TListBox& list = form->Create<TListBox>("ListBox4", form);
  list.Items().SetText("a\r\nb\r\nc\r\n");
  std::vector<int> clicks;
  list.OnClick = [&](TObject*) { clicks.push_back(list.ItemIndex()); };
  // Neither a selection from code nor an Add runs OnClick.
  list.SetItemIndex(1);
  list.Items().Add("d");
  list.UserClickItem(2);
  // A user click that selects nothing is still reported, with index -1.
  list.UserClickItem(-1);
  EXPECT_EQ(clicks, (std::vector<int>{2, -1}));
}

TEST_F(FormsControls, AnOwnerDrawnListBoxPaintsEachRowThroughOnDrawItem) {
  TListBox& list = form->Create<TListBox>("ListBox3", form);
  list.SetBounds(0, 0, 200, 200);
  list.SetStyle(lbOwnerDrawFixed);
  list.Items().SetText("a\r\nb\r\nc\r\n");
  list.SetItemIndex(1);
  std::vector<std::pair<int, bool>> drawn;
  // Records each drawn row and whether it was drawn selected, then fills it with a fixed colour so
  // the grab can be checked.
  list.OnDrawItem = [&](TObject*, int Index, TRect Rect, TOwnerDrawState State) {
    drawn.emplace_back(Index, (State & odSelected) != 0);
    list.Canvas().Brush().SetColor(RGB(234, 220, 160));
    list.Canvas().FillRect(Rect);
    list.Canvas().Font().SetStyle(fsBold);
    list.Canvas().TextOut(Rect.Left, Rect.Top, list.Items()[Index]);
  };
  // grab paints the list, which is what runs OnDrawItem.
  const QImage shot = list.NativeWidget()->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  // Sorted because the order of the paint calls is not part of what is checked.
  std::sort(drawn.begin(), drawn.end());
  EXPECT_EQ(drawn, (std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {2, false}}));
  // Point (150, 4) is inside row 0, right of its short text, so only the handler's fill shows
  // there.
  EXPECT_EQ(shot.pixelColor(150, 4), QColor(234, 220, 160));  // the handler's fill
}

TEST_F(FormsControls, AComboBoxSelectsByIndexAndReportsTheUsersPick) {
  TComboBox& combo = form->Create<TComboBox>("ComboBox1", form);
  combo.SetStyle(csDropDownList);
  combo.Items().SetText("un\r\ndeux\r\n");
  EXPECT_EQ(combo.ItemIndex(), -1);
  int changes = 0;
  combo.OnChange = [&](TObject*) { ++changes; };
  // Selecting from code sets Text but runs no OnChange.
  combo.SetItemIndex(1);
  EXPECT_EQ(combo.Text(), "deux");
  EXPECT_EQ(changes, 0);
  combo.UserSelect(0);
  EXPECT_EQ(combo.ItemIndex(), 0);
  EXPECT_EQ(changes, 1);
  // An index past the items is ignored, while -1 clears the selection.
  combo.SetItemIndex(5);
  EXPECT_EQ(combo.ItemIndex(), 0);
  combo.SetItemIndex(-1);
  EXPECT_EQ(combo.ItemIndex(), -1);
}

TEST_F(FormsControls, ASpinEditKeepsItsValueWithinItsBounds) {
  TSpinEdit& spin = form->Create<TSpinEdit>("SpinEdit1", form);
  // Without bounds any value is kept, even a negative one.
  spin.SetValue(-123456);  // no bounds yet
  EXPECT_EQ(spin.Value(), -123456);
  spin.SetMinValue(1);
  spin.SetMaxValue(4);
  struct Case {
    const char* typed;
    int value;
  } cases[] = {{"3", 3}, {"9", 4}, {"0", 1}, {"abc", 1}, {" 2 ", 2}, {"", 1}};
  for (const Case& c : cases) {
    spin.UserEnterText(c.typed);
    EXPECT_EQ(spin.Value(), c.value) << c.typed;
  }
}

TEST_F(FormsControls, ASpinEditTakesAnyTypedTextAndBringsItWithinItsBoundsOnLeaving) {
  TSpinEdit& spin = form->Create<TSpinEdit>("SpinEdit1", form);
  TEdit& next = form->Create<TEdit>("Edit1", form);
  next.SetTop(40);
  spin.SetMinValue(1);
  spin.SetMaxValue(4);
  spin.SetValue(2);
  struct Case {
    const char* typed;
    int value;
    const char* shown;
  } cases[] = {{"9", 4, "4"}, {"3", 3, "3"}, {"0", 1, "1"}, {"abc", 1, "1"}, {"-7", 1, "1"}, {"12", 4, "4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Moves the focus from `next` into the spin box.
    testing::LeaveControl(next, spin);  // Tab into the box selects its text
    testing::TypeKeys(spin, c.typed);
    // The box shows the typed text unclamped, "12" included.
    EXPECT_EQ(static_cast<QAbstractSpinBox*>(spin.NativeWidget())->text().toStdString(), c.typed)
        << "every key is taken";
    EXPECT_EQ(spin.Value(), c.value) << "read as the box shows it, before leaving too";
    testing::LeaveControl(spin, next);
    EXPECT_EQ(spin.Value(), c.value);
    // On leaving, the shown text is replaced by the clamped value, for example "-7" becomes "1"
    // and "12" becomes "4".
    EXPECT_EQ(static_cast<QAbstractSpinBox*>(spin.NativeWidget())->text().toStdString(), c.shown);
  }
  // Enter reads the box too.
  testing::LeaveControl(next, spin);
  testing::TypeKeys(spin, "7");
  // Enter reads the typed "7" and clamps it to the maximum 4 while the focus stays.
  testing::PressKey(spin, testing::Key::Enter);
  EXPECT_EQ(spin.Value(), 4);
}

TEST_F(FormsControls, APageControlShowsOnePageAtATimeAndTellsThePages) {
  TPageControl& pages = form->Create<TPageControl>("PageControl1", form);
  std::vector<std::string> log;
  std::vector<TTabSheet*> sheets;
  for (int i = 0; i < 3; ++i) {
    TTabSheet& s = form->Create<TTabSheet>("TabSheet" + std::to_string(i + 1), &pages);
    // `s` is a reference to a form-owned sheet, which outlives the handlers' use in this test.
    s.OnShow = [&log, &s](TObject*) { log.push_back("show " + s.Name()); };
    s.OnHide = [&log, &s](TObject*) { log.push_back("hide " + s.Name()); };
    sheets.push_back(&s);
  }
  EXPECT_EQ(pages.ActivePageIndex(), 0);
  // Showing page index 2 hides the first sheet and shows the third. Repeating it does nothing, and
  // the index 7 past the last page is ignored.
  pages.SetActivePageIndex(2);
  pages.SetActivePageIndex(2);
  pages.SetActivePageIndex(7);
  pages.SetActivePage(sheets[1]);
  EXPECT_EQ(log, (std::vector<std::string>{"hide TabSheet1", "show TabSheet3", "hide TabSheet3", "show TabSheet2"}));
  EXPECT_EQ(pages.ActivePage(), sheets[1]);
  EXPECT_EQ(sheets[2]->PageIndex(), 2);
}

TEST_F(FormsControls, TheWheelOverAScrollBoxGoesToItsHandlersNotchByNotchAndScrollsNothingByItself) {
  TScrollBox& box = form->Create<TScrollBox>("ScrollBox3", form);
  box.SetBounds(0, 0, 300, 200);
  TEdit& far = form->Create<TEdit>("far", &box);
  // Placed at 900, so the box has room to scroll down to 30.
  far.SetBounds(10, 900, 100, 20);  // the contents reach below the box
  std::vector<std::string> notches;
  box.OnMouseWheelDown = [&](TObject*, TShiftState, TPoint, bool&) {
    notches.push_back("down");
    box.VertScrollBar().SetPosition(box.VertScrollBar().Position() + 10);
  };
  box.OnMouseWheelUp = [&](TObject*, TShiftState, TPoint, bool&) {
    notches.push_back("up");
    box.VertScrollBar().SetPosition(box.VertScrollBar().Position() - 10);
  };
  // -3 means three notches down. Each runs OnMouseWheelDown once and adds 10, giving 30.
  box.UserWheel(-3);
  EXPECT_EQ(box.VertScrollBar().Position(), 30);
  box.UserWheel(1);
  EXPECT_EQ(box.VertScrollBar().Position(), 20);
  EXPECT_EQ(notches, (std::vector<std::string>{"down", "down", "down", "up"}));
  box.OnMouseWheelDown = nullptr;
  // With no handler the box does not scroll by itself.
  box.UserWheel(-2);  // no handler: the box stays where it is
  EXPECT_EQ(box.VertScrollBar().Position(), 20);
  // The position clamps at 0.
  box.VertScrollBar().SetPosition(-50);
  EXPECT_EQ(box.VertScrollBar().Position(), 0);
  // OnMouseWheel comes first and may take the event.
  box.OnMouseWheel = [](TObject*, TShiftState, int delta, TPoint, bool& handled) { handled = delta > 0; };
  notches.clear();
  box.UserWheel(1);
  EXPECT_TRUE(notches.empty());
}

TEST_F(FormsControls, FocusGoesToTheControlAskedForEvenInAWindowThatIsNotActive) {
  TScrollBox& box = form->Create<TScrollBox>("ScrollBox3", form);
  TListBox& list = form->Create<TListBox>("ListBox3", form);
  // The fixture's form is not made active here. The focus still moves, first to the list and then
  // to the box.
  list.SetFocus();
  EXPECT_TRUE(list.Focused());
  box.SetFocus();
  EXPECT_TRUE(box.Focused());
  EXPECT_FALSE(list.Focused());
}

TEST_F(FormsControls, EnablingARunningTimerDoesNotRestartIt) {
  // Told by the order of the ticks, not by the clock: timers that are due fire in the order they
  // fall due, however late the loop comes round. Timer1 falls due 150 ms after it starts. 100 ms
  // in, it is enabled again and a witness is started that falls due 100 ms later, 200 ms in at
  // the earliest: Timer1 ticks first unless it was restarted (its tick then falls 250 ms in).
  TTimer& timer = form->Create<TTimer>("Timer1");
  // Fires once at 100 ms and disables itself. It re-enables Timer1 while it is running and starts
  // the witness.
  TTimer& midway = form->Create<TTimer>("Midway");
  TTimer& witness = form->Create<TTimer>("Witness");
  std::vector<std::string> ticks;
  timer.OnTimer = [&](TObject*) { ticks.push_back("Timer1"); };
  witness.OnTimer = [&](TObject*) {
    witness.SetEnabled(false);
    ticks.push_back("witness");
  };
  witness.SetEnabled(false);
  midway.OnTimer = [&](TObject*) {
    midway.SetEnabled(false);
    timer.SetEnabled(true);  // already running
    witness.SetEnabled(true);
  };
  midway.SetInterval(100);
  timer.SetInterval(150);
  witness.SetInterval(100);
  // Waits up to 10 s for two ticks, whatever the load on the machine.
  ASSERT_TRUE(WaitFor([&] { return ticks.size() >= 2; }, 10000));
  EXPECT_EQ(ticks.front(), "Timer1") << "enabling the running timer restarted it";
  timer.SetEnabled(false);
  // Disabling stops the clock.
  EXPECT_FALSE(timer.Running());
  ticks.clear();
  // Fire runs OnTimer without starting the clock, as the check at 701 confirms.
  timer.Fire();  // a tick on demand, through the dispatcher
  EXPECT_EQ(ticks, std::vector<std::string>{"Timer1"});
  EXPECT_FALSE(timer.Running());
}

TEST_F(FormsControls, MenuItemsKeepTheirPlacesAndADisabledItemCannotBeChosen) {
  TPopupMenu& menu = form->Create<TPopupMenu>("PopupMenu4");
  TMenuItem& lu = menu.Add("Lu1", "Lu");
  // A "-" caption makes a separator item.
  menu.Add("N1", "-");
  TMenuItem& annuler = menu.Add("Annuler1", "Annuler");
  int chosen = 0;
  lu.OnClick = [&](TObject*) { ++chosen; };
  EXPECT_TRUE(menu.Items(1).IsLine());
  // The item's action is a QAction; its separator flag and empty text are what the menu shows.
  const auto* line = static_cast<QAction*>(menu.Items(1).Action());
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isSeparator());
  EXPECT_TRUE(line->text().isEmpty()) << "a separator shows no \"-\"";
  EXPECT_EQ(&menu.Items(2), &annuler);
  lu.UserClick();
  lu.SetEnabled(false);
  // The disabled item ignores the user's click.
  lu.UserClick();
  EXPECT_EQ(chosen, 1);
  lu.Click();  // the framework's own call does not look
  EXPECT_EQ(chosen, 2);
  // The name lookup ignores case.
  EXPECT_EQ(menu.FindComponent("annuler1"), &annuler);
}

TEST_F(FormsControls, TheTrayIconReportsAClickWithEitherButton) {
  TTrayIcon& tray = form->Create<TTrayIcon>("RxTrayIcon1");
  tray.SetHint("Orvalis Pulse");
  std::vector<TMouseButton> buttons;
  tray.OnClick = [&](TObject*, TMouseButton b, TShiftState, int, int) { buttons.push_back(b); };
  // Both buttons reach the same OnClick, in order.
  tray.UserClick(mbLeft);
  tray.UserClick(mbRight);
  EXPECT_EQ(buttons, (std::vector<TMouseButton>{mbLeft, mbRight}));
  // The icon is active without SetActive ever being called.
  EXPECT_TRUE(tray.Active());
}

TEST_F(FormsControls, ADisabledControlKeepsTheGreyedTextOfTheStyleWhateverItsFontColour) {
  TBitBtn& button = form->Create<TBitBtn>("BitBtn1", form);
  TLabel& label = form->Create<TLabel>("Label2", form);
  TCheckBox& box = form->Create<TCheckBox>("vi_ov", form);
  const QPalette style = QApplication::palette();
  for (TControl* c : std::vector<TControl*>{&button, &label, &box}) {
    SCOPED_TRACE(c->Name());
    // clNavy is checked below as QColor(0, 0, 128) in the active roles.
    c->Font().SetColor(clNavy);
    c->SetEnabled(false);
    const QPalette p = c->NativeWidget()->palette();
    EXPECT_EQ(p.color(QPalette::Active, QPalette::ButtonText), QColor(0, 0, 128));
    EXPECT_EQ(p.color(QPalette::Active, QPalette::WindowText), QColor(0, 0, 128));
    // In the disabled roles the colours stay the application palette's, so the greyed look wins
    // over the font colour.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      EXPECT_EQ(p.color(QPalette::Disabled, role), style.color(QPalette::Disabled, role)) << role;
  }
}

TEST_F(FormsControls, AButtonWidensToItsCaptionAndKeepsItsDesignWidthOtherwise) {
  TButton& longer = form->Create<TButton>("Button2", form);
  longer.SetBounds(88, 140, 75, 25);
  longer.SetCaption("Mouvements d\xC3\xA9taill\xC3\xA9s");
  TBitBtn& shorter = form->Create<TBitBtn>("Button3", form);
  shorter.SetBounds(168, 140, 75, 25);
  shorter.SetCaption("E-Mail");
  const QFontMetrics metrics(longer.NativeWidget()->font());
  // The width exceeds the caption's advance by more than 4, so the whole caption fits.
  EXPECT_GT(longer.Width(), metrics.horizontalAdvance(QString::fromUtf8("Mouvements d\xC3\xA9taill\xC3\xA9s")) + 4)
      << "the whole caption shows";
  EXPECT_EQ(longer.Left(), 88) << "it widens to the right of its place";
  EXPECT_EQ(longer.Height(), 25);
  // "E-Mail" fits in 75, so the design width stays.
  EXPECT_EQ(shorter.Width(), 75) << "a caption that fits keeps the design width";

  // A smaller font in the window: the button needs less room again, never less than its design.
  longer.SetCaption("Mouvements");
  const int atDesignFont = longer.Width();
  // The button follows the form's font. At size 6 it shrinks, yet never below its design width of
  // 75.
  form->Font().SetSize(6);
  EXPECT_LE(longer.Width(), atDesignFont);
  EXPECT_GE(longer.Width(), 75);
}

TEST_F(FormsControls, ALabelGivenAWidthWrapsATextTooLongForIt) {
  TLabel& status = form->Create<TLabel>("Label1", form);
  status.SetBounds(8, 36, 300, 32);
  status.SetCaption("Mise \xC3\xA0 jour de Orvalis Pulse termin\xC3\xA9" "e.");
  // Height of a single line at this width. Used as the unit for the wrapped text.
  const int oneLine = status.Height();
  EXPECT_LE(status.Width(), 300);
  const std::string longText =
      "La mise \xC3\xA0 jour de Orvalis Pulse n'a pas pu \xC3\xAAtre install\xC3\xA9" "e enti\xC3\xA8rement, "
      "un fichier de l'archive est illisible.\rOrvalis Pulse a \xC3\xA9t\xC3\xA9 red\xC3\xA9marr\xC3\xA9.";
  // The long text wraps at 300, and its CR forces one more break, so at least three lines.
  status.SetCaption(longText);
  EXPECT_EQ(status.Width(), 300) << "it keeps to its width";
  EXPECT_GE(status.Height(), 3 * oneLine) << "and grows downwards";
  status.SetLeft(20);  // moving it keeps the design width
  // A short caption brings the label back to one line.
  status.SetCaption("Court.");
  EXPECT_LE(status.Width(), 300);
  EXPECT_EQ(status.Height(), oneLine);
  status.SetCaption(longText);
  EXPECT_EQ(status.Width(), 300);

  TLabel& free = form->Create<TLabel>("Label2", form);  // no width given: as wide as its text
  free.SetCaption(longText);
  EXPECT_GT(free.Width(), 300);
}

TEST_F(FormsControls, HintsShowTheirTextAsItIs) {
  TButton& button = form->Create<TButton>("Button1", form);
  for (const std::string& hint : {std::string("Lancer votre navigateur"), std::string("<b>gras</b> & <a href=x>lien</a>"),
                                 std::string("Dupont <dupont@exemple.fr>\rTel : 01 02")}) {
    SCOPED_TRACE(hint);
    button.SetHint(hint);
    // The expected hint is the text itself with CR as a line break. The markup in the second hint
    // must therefore read as literal characters.
    QString expected = QString::fromStdString(hint);
    expected.replace('\r', '\n');
    EXPECT_EQ(testing::WhatTheUserReads(button.NativeWidget()->toolTip(), Qt::AutoText), expected);
  }
  button.SetHint("");
  // An empty hint clears the tooltip.
  EXPECT_TRUE(button.NativeWidget()->toolTip().isEmpty()) << "no hint, no tooltip";
}

class ScriptedNotificationArea final : public NotificationArea {
 public:
  // Set by the test to say whether a notification area exists now.
  bool available = false;
  bool Available() override { return available; }
};

TEST_F(FormsControls, TheTrayIconShowsWhenANotificationAreaAppearsAndTellsEachChange) {
  ScriptedNotificationArea area;
  // Installs `area` as the notification area that the tray icon below queries.
  os::ScopedOverride<NotificationArea> use(area);
  TTrayIcon& tray = form->Create<TTrayIcon>("RxTrayIcon1");
  int changes = 0;
  tray.OnNotificationAreaChange = [&](TObject*) { ++changes; };
  // The icon is active even when there is nowhere to show it.
  EXPECT_TRUE(tray.Active());
  EXPECT_FALSE(tray.InNotificationArea()) << "no tray on this desktop yet";

  area.available = true;
  // Being told of a change makes the icon look again. It appears and `changes` becomes 1.
  NotificationAreaChanged();
  EXPECT_TRUE(tray.InNotificationArea());
  EXPECT_EQ(changes, 1);
  // Told again with nothing changed, so `changes` stays 1.
  NotificationAreaChanged();
  EXPECT_EQ(changes, 1) << "told only when it came or went";
  // Turning the icon off and on again counts no change. The second change is therefore the area
  // going away below.
  tray.SetActive(false);
  EXPECT_FALSE(tray.InNotificationArea());
  tray.SetActive(true);

  // Without being told, the icon looks again by itself.
  area.available = false;
  // No call tells the icon this time. It must notice by itself within 5 s.
  EXPECT_TRUE(WaitFor([&] { return changes == 2; }, 5000));
  EXPECT_FALSE(tray.InNotificationArea());
}

TEST_F(FormsControls, TheTransparentButtonIsGreyOnlyWithAutoGray) {
  TJvTransparentButton& b = form->Create<TJvTransparentButton>("JvTransparentButton3", form);
  // AutoGray is on by default, so the glyph is greyed.
  EXPECT_TRUE(b.AutoGray());  // the framework's default
  EXPECT_TRUE(b.GlyphGrayed());
  b.SetAutoGray(false);
  EXPECT_FALSE(b.GlyphGrayed());
  int clicks = 0;
  b.OnClick = [&](TObject*) { ++clicks; };
  b.UserClick();
  EXPECT_EQ(clicks, 1);
}

TEST_F(FormsControls, StatusBarPanelsLabelsAndProgressHoldWhatTheyAreGiven) {
  TStatusBar& bar = form->Create<TStatusBar>("StatusBar1", form);
  // No panels yet, so index 0 throws.
  EXPECT_THROW(bar.Panels(0), std::out_of_range);
  bar.AddPanel().SetWidth(400);
  bar.Panels(0).SetText("connexion impossible");
  EXPECT_EQ(bar.Panels(0).Text(), "connexion impossible");
  TLabel& label = form->Create<TLabel>("Label1", form);
  // A CR in the caption is kept as it is in Caption.
  label.SetCaption("Aucune nouvelle version\rn'est disponible");
  EXPECT_EQ(label.Caption(), "Aucune nouvelle version\rn'est disponible");
  EXPECT_GT(label.Height(), 0);
  TProgressBar& progress = form->Create<TProgressBar>("ProgressBar", form);
  progress.SetMax(1000);
  // The position clamps to the range 0..Max: 1500 becomes 1000 and -1 becomes 0.
  progress.SetPosition(1500);
  EXPECT_EQ(progress.Position(), 1000);
  progress.SetPosition(-1);
  EXPECT_EQ(progress.Position(), 0);
}

TEST_F(FormsControls, AStringGridHoldsCellsWithinItsSizeAndRefusesOutsideOrHugeOnes) {
  TStringGrid& grid = form->Create<TStringGrid>("StringGrid1", form);
  // A new grid starts with five columns.
  EXPECT_EQ(grid.ColCount(), 5);
  grid.SetCells(2, 4, "x");
  EXPECT_EQ(grid.Cells(2, 4), "x");
  // Reading far outside the grid gives an empty string, while writing outside throws.
  EXPECT_EQ(grid.Cells(40, 40), "");
  EXPECT_THROW(grid.SetCells(5, 0, "y"), std::out_of_range);
  EXPECT_THROW(grid.SetCol(5), std::out_of_range);
  // A huge count throws and leaves the old count of 5.
  EXPECT_THROW(grid.SetColCount(2000000), std::length_error);
  EXPECT_EQ(grid.ColCount(), 5);
  // A count of 0 is raised to 1, and the fixed columns drop to 0 so that they fit.
  grid.SetColCount(0);
  EXPECT_EQ(grid.ColCount(), 1);
  EXPECT_EQ(grid.FixedCols(), 0);
  grid.SetRowCount(3);
  grid.SetRow(2);
  EXPECT_EQ(grid.Row(), 2);
}

TEST_F(FormsControls, TheDatePickerReportsChangesAndTheCloseUpOfAPick) {
  TDateTimePicker& picker = form->Create<TDateTimePicker>("DateTimePicker1", form);
  std::vector<std::string> log;
  picker.OnChange = [&](TObject*) { log.push_back("change " + DateToStr(picker.Date())); };
  picker.OnCloseUp = [&](TObject*) { log.push_back("closeup"); };
  picker.SetDateTime(EncodeDate(2026, 12, 31) + EncodeTime(10, 30, 0));
  // Each of SetDateTime, SetDate and the user's pick runs OnChange once. Only the pick also runs
  // OnCloseUp, after its change.
  picker.SetDate(IncDay(picker.Date()));
  picker.UserPickDate(EncodeDate(2027, 2, 1));
  EXPECT_EQ(log, (std::vector<std::string>{"change 31/12/2026", "change 01/01/2027", "change 01/02/2027", "closeup"}));
  EXPECT_EQ(TimeToStr(picker.Time()), "10:30:00");  // a pick keeps the time of day
  EXPECT_EQ(picker.Text(), "01/02/2027");
  // With the long format, Text is the long form of the date, the same as LongDateToStr gives.
  picker.SetDateFormat(dfLong);
  EXPECT_EQ(picker.Text(), "lundi 1 f\xC3\xA9vrier 2027");
  EXPECT_EQ(picker.Text(), LongDateToStr(picker.Date()));
}

TEST_F(FormsControls, TheDatePickerClosesUpWhicheverWayItsCalendarIsClosed) {
  TDateTimePicker& picker = form->Create<TDateTimePicker>("DateTimePicker1", form);
  picker.SetBounds(10, 10, 200, 24);
  picker.SetDateTime(EncodeDate(2026, 12, 10) + EncodeTime(9, 30, 0));
  std::vector<std::string> closeUps;
  picker.OnCloseUp = [&](TObject*) { closeUps.push_back(DateToStr(picker.Date())); };
  const auto openCalendar = [&] {
    // Clicks 6 px in from the right edge, where the drop-down button is. The calendar popup then
    // opens.
    testing::ClickAt(picker, {picker.Width() - 6, picker.Height() / 2});
    return WaitFor([] { return QApplication::activePopupWidget() != nullptr; });
  };
  struct Case {
    const char* name;
    testing::Key move;
    std::function<void()> close;
    const char* day;
  } cases[] = {
      {"Enter", testing::Key::Right, [] { testing::PressKeyOnPopup(testing::Key::Enter); }, "11/12/2026"},
      {"Escape", testing::Key::Down, [] { testing::PressKeyOnPopup(testing::Key::Escape); }, "18/12/2026"},
      {"a click outside", testing::Key::Left, [&] { testing::ClickOutsidePopup(picker); }, "17/12/2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closeUps.clear();
    ASSERT_TRUE(openCalendar());
    ASSERT_TRUE(testing::PressKeyOnPopup(c.move));
    c.close();
    // Waits for the first OnCloseUp, which may come after the close.
    ASSERT_TRUE(WaitFor([&] { return !closeUps.empty(); }));
    // Waits 50 ms more so that a second OnCloseUp would show up in the check below.
    WaitFor([] { return false; }, 50);
    EXPECT_EQ(closeUps, std::vector<std::string>{c.day}) << "once, with the day the picker shows";
    EXPECT_EQ(DateToStr(picker.Date()), c.day);
  }
}

}  // namespace
}  // namespace forms
