/*
 * Tests a report-style, row-select TListView. Covered areas: how OnSelectItem reports selection
 * changes (order, count, nothing on delete or clear), colours from OnCustomDrawItem as they reach
 * the screen, hints, column widths, hit-testing, pixel scrolling, batched adds, sub-items, images
 * and double-clicks. The fixture builds a 640x480 form holding a 600x400 list. The list has an
 * uncaptioned 20-pixel first column and three 80-pixel columns. Each selection change is logged as
 * "+" or "-" followed by the row's third sub-item, so tests compare plain string lists. Tests
 * drive the list through its UserClick/UserMouseMove helpers and check the native QTreeWidget
 * directly.
 */
#include "forms/listview.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QTreeWidget>
#include <QScreen>
#include <QToolTip>
#include <QWidget>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "forms/form.h"
#include "forms/imagelist.h"
#include "forms/test_support/user_input.h"

namespace forms {
namespace {

class FormsListView : public testing::AppTest {
 protected:
  // The form is shown last, after columns and the handler exist. Because the handler reads
  // SubItems()[2], every row must carry three sub-items before it can be selected.
  void SetUp() override {
    AppTest::SetUp();
    form = &app->CreateForm<TForm>();
    form->SetBounds(0, 0, 640, 480);
    list = &form->Create<TListView>("ListView1", form);
    list->SetBounds(0, 0, 600, 400);
    list->SetViewStyle(vsReport);
    list->SetRowSelect(true);
    // The first column takes the item caption, which is never set. Sub-items 0, 1 and 2 therefore
    // land in Date, Heure and Nom, at x 20, 100 and 180.
    list->Columns().Add().SetWidth(20);
    for (const char* c : {"Date", "Heure", "Nom"}) {
      TListColumn& col = list->Columns().Add();
      col.SetCaption(c);
      col.SetWidth(80);
    }
    list->OnSelectItem = [this](TObject*, TListItem* item, bool selected) {
      // Selecting the row named "b" logs "+b"; deselecting it logs "-b".
      events.push_back((selected ? "+" : "-") + item->SubItems()[2]);
    };
    form->Show();
  }
  // Every row gets the same date and time; only the name differs, and it is what the log shows.
  TListItem* AddRow(const std::string& name) {
    TListItem* item = list->Items().Add();
    item->SubItems().Add("10/12/2026");
    item->SubItems().Add("09:00");
    item->SubItems().Add(name);
    return item;
  }
  TForm* form = nullptr;
  TListView* list = nullptr;
  std::vector<std::string> events;
};

// After a, b and c are chosen, control-clicking b drops it. The plain click on a then drops c but
// reports nothing for a, which was already selected: "-b", "-c". Clicking c next reports the
// deselection first: "-a" then "+c".
TEST_F(FormsListView, DeselectionsComeBeforeSelections) {
  list->SetMultiSelect(true);
  for (const char* n : {"a", "b", "c"}) AddRow(n);
  list->UserClickItem(0);
  list->UserClickItem(1, true);
  list->UserClickItem(2, true);
  EXPECT_EQ(events, (std::vector<std::string>{"+a", "+b", "+c"}));
  EXPECT_EQ(list->SelCount(), 3);
  events.clear();
  list->UserClickItem(1, true);  // control-click takes one row out
  list->UserClickItem(0);        // a plain click keeps only that row
  EXPECT_EQ(events, (std::vector<std::string>{"-b", "-c"}));
  events.clear();
  list->UserClickItem(2);
  EXPECT_EQ(events, (std::vector<std::string>{"-a", "+c"}));
  events.clear();
  list->UserClickEmpty();
  EXPECT_EQ(events, std::vector<std::string>{"-c"});
}

TEST_F(FormsListView, ClearingTheSelectionLeavesNoRowSelectedNorCurrent) {
  list->SetMultiSelect(true);
  for (const char* n : {"a", "b", "c"}) AddRow(n);
  // The list's native widget is a QTreeWidget; its current index is checked separately from the
  // selection.
  auto* tree = static_cast<QTreeWidget*>(list->NativeWidget());
  // Pass 0 selects a and c with clicks, pass 1 from code. In both passes ClearSelection must
  // report both rows and also drop the current row.
  for (int by : {0, 1}) {  // rows chosen by the user, or from code
    SCOPED_TRACE(by);
    if (by == 0) {
      list->UserClickItem(0);
      list->UserClickItem(2, true);
    } else {
      list->Items()[0]->SetSelected(true);
      list->Items()[2]->SetSelected(true);
    }
    ASSERT_TRUE(tree->currentIndex().isValid());
    events.clear();
    list->ClearSelection();
    EXPECT_EQ(events, (std::vector<std::string>{"-a", "-c"}));
    EXPECT_EQ(list->SelCount(), 0);
    EXPECT_FALSE(tree->currentIndex().isValid()) << "no row is drawn as the current one";
  }
  // Nothing selected: nothing to tell.
  events.clear();
  // A second clear, with nothing selected, must report nothing.
  list->ClearSelection();
  EXPECT_TRUE(events.empty());
}

// Without SetMultiSelect, selecting b from code first deselects a, so the log is "+a", "-a", "+b".
TEST_F(FormsListView, InASingleSelectionListSelectingFromCodeDeselectsTheOtherRow) {
  TListItem* a = AddRow("a");
  TListItem* b = AddRow("b");
  a->SetSelected(true);
  b->SetSelected(true);
  EXPECT_EQ(events, (std::vector<std::string>{"+a", "-a", "+b"}));
  EXPECT_EQ(list->Selected(), b);
  b->SetSelected(false);
  EXPECT_EQ(list->Selected(), nullptr);
}

TEST_F(FormsListView, ClearingOrDeletingRowsDoesNotRunOnSelectItem) {
  list->SetMultiSelect(true);
  for (const char* n : {"a", "b", "c", "d"}) AddRow(n);
  // The log is emptied right after, so only the deletions below are checked.
  for (int i = 0; i < 4; ++i) list->Items()[i]->SetSelected(true);
  events.clear();
  // From the last selected row to the first, as "record as read" does.
  for (int i = list->Items().Count() - 1; i >= 0; --i)
    if (i != 1 && list->Items()[i]->Selected()) list->Items().Delete(i);
  EXPECT_TRUE(events.empty());
  // The loop keeps row 1 and deletes rows 3, 2 and 0 in that order. Going bottom-up leaves the
  // indexes of rows not yet visited unchanged.
  ASSERT_EQ(list->Items().Count(), 1);
  EXPECT_EQ(list->Items()[0]->SubItems()[2], "b");
  list->Items().Clear();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(list->Selected(), nullptr);
}

// The replacement handler frees every row on the first deselection. The click on b must then stop
// reporting rather than touch rows that are gone.
TEST_F(FormsListView, AHandlerMayEmptyTheListWhileSelectionsAreReported) {
  list->SetMultiSelect(true);
  for (const char* n : {"a", "b"}) AddRow(n);
  list->UserClickItem(0);
  list->OnSelectItem = [this](TObject*, TListItem*, bool selected) {
    if (!selected) list->Items().Clear();
  };
  list->UserClickItem(1);  // "-a" empties the list before "+b" would be told
  EXPECT_EQ(list->Items().Count(), 0);
}

// The chosen order deliberately differs from row order. For example, choosing 3, 0, 2 and then
// clicking beside the rows must still log "-a", "-c", "-d".
TEST_F(FormsListView, EachChangeIsToldFromTheTopRowDownWhateverOrderTheRowsWereChosenIn) {
  list->SetMultiSelect(true);
  for (const char* n : {"a", "b", "c", "d"}) AddRow(n);
  struct Case {
    const char* name;
    std::vector<int> chosen;  // rows control-clicked, in this order
    void (*change)(TListView&);
    std::vector<std::string> told;
  };
  // In the Ctrl+A case, b and d are already selected, so only a and c are reported.
  const Case cases[] = {
      {"a click beside the rows", {3, 0, 2}, [](TListView& l) { l.UserClickEmpty(); }, {"-a", "-c", "-d"}},
      {"cleared from code", {2, 1}, [](TListView& l) { l.ClearSelection(); }, {"-b", "-c"}},
      {"a click on one row", {3, 1, 0}, [](TListView& l) { l.UserClickItem(2); }, {"-a", "-b", "-d", "+c"}},
      // Rows already selected are not told again.
      {"Ctrl+A", {3, 1}, [](TListView& l) { l.UserSelectAll(); }, {"+a", "+c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty selection, and the log is cleared after the clicks, so only
    // the change itself is compared.
    list->ClearSelection();
    for (const int row : c.chosen) list->UserClickItem(row, true);
    events.clear();
    c.change(*list);
    EXPECT_EQ(events, c.told);
  }
}

// After select-all, clicking beside the rows deselects a first. The handler then deletes c, so the
// report goes on with b and d only, and three rows remain.
TEST_F(FormsListView, ARowDeletedByAHandlerIsNotToldAfterwards) {
  list->SetMultiSelect(true);
  for (const char* n : {"a", "b", "c", "d"}) AddRow(n);
  list->UserSelectAll();
  ASSERT_EQ(list->SelCount(), 4);
  list->OnSelectItem = [this](TObject*, TListItem* item, bool selected) {
    events.push_back((selected ? "+" : "-") + item->SubItems()[2]);
    if (item->SubItems()[2] == "a") list->Items().Delete(2);  // "c", still to be told
  };
  events.clear();
  list->UserClickEmpty();
  EXPECT_EQ(events, (std::vector<std::string>{"-a", "-b", "-d"}));
  EXPECT_EQ(list->Items().Count(), 3);
}

// ItemColors runs the custom-draw handler for one row and returns what it left on the canvas. Row
// 0 is "urgence", red on white; row 1 is odd, black on cl3DLight.
TEST_F(FormsListView, RowColoursComeFromTheCustomDrawHandler) {
  for (const char* n : {"urgence", "dupont", "durand"}) AddRow(n);
  list->OnCustomDrawItem = [this](TObject*, TListItem* item, TCustomDrawState, bool& DefaultDraw) {
    list->Canvas().Font().SetColor(item->SubItems()[2] == "urgence" ? clRed : clBlack);
    list->Canvas().Brush().SetColor(item->Index() % 2 ? cl3DLight : clWhite);
    DefaultDraw = true;
  };
  const TItemColors c0 = list->ItemColors(list->Items()[0]);
  const TItemColors c1 = list->ItemColors(list->Items()[1]);
  EXPECT_EQ(c0.Text, clRed);
  EXPECT_EQ(c0.Background, clWhite);
  EXPECT_EQ(c1.Text, clBlack);
  EXPECT_EQ(c1.Background, cl3DLight);
  // The rows are painted with those colours.
  QWidget* viewport = list->NativeWidget()->findChild<QWidget*>("qt_scrollarea_viewport");
  ASSERT_NE(viewport, nullptr);
  const QImage shot = viewport->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  int y = 0;
  while (y < 200 && list->GetItemAt(150, y) != list->Items()[1]) ++y;  // the second row's top line
  ASSERT_LT(y, 200);
  // The test expects cl3DLight painted as 227,227,227, and row 0 at y 2 as white.
  EXPECT_EQ(shot.pixelColor(150, y + 2), QColor(227, 227, 227));
  EXPECT_EQ(shot.pixelColor(150, 2), QColor(255, 255, 255));
}

// What the window shows on screen now: the window system's copy of it, as drawn so far.
QImage OnScreen(TForm& form) {
  // Repainting and pumping events first makes the window system's copy current. Grabbing the
  // window from the screen then shows what was actually drawn there, not what the widget would
  // render on request.
  form.NativeWidget()->repaint();
  QCoreApplication::processEvents();
  return QGuiApplication::primaryScreen()->grabWindow(form.NativeWidget()->winId()).toImage();
}

TEST_F(FormsListView, ARowWhoseCellChangesIsDrawnAgainWholeInItsNewColours) {
  for (const char* n : {"dupont", "durand", "martin"}) AddRow(n);
  list->OnCustomDrawItem = [this](TObject*, TListItem* item, TCustomDrawState, bool&) {
    list->Canvas().Brush().SetColor(item->SubItems()[2] == "pris" ? TColor(0xCCCCCC) : clWhite);
  };
  QWidget* viewport = list->NativeWidget()->findChild<QWidget*>("qt_scrollarea_viewport");
  // A point of a row's Heure cell, right of its text, in the window.
  const QHeaderView* header = static_cast<QTreeWidget*>(list->NativeWidget())->header();
  // 100 + 80 - 4 = 176: four pixels inside the right edge of Heure, past the short "09:00" text,
  // so the pixel is background.
  const int x = header->sectionPosition(2) + header->sectionSize(2) - 4;
  const auto dateCellOf = [&](int row) {
    int y = 0;
    while (y < 200 && list->GetItemAt(150, y) != list->Items()[row]) ++y;
    // mapTo turns the viewport point into form coordinates, the ones the window grab uses. Adding
    // 3 keeps the point inside the row.
    return viewport->mapTo(form->NativeWidget(), QPoint(x, y + 3));
  };
  const QPoint second = dateCellOf(1), third = dateCellOf(2);
  ASSERT_EQ(OnScreen(*form).pixelColor(second), QColor(255, 255, 255));
  // Renaming row 1 to "pris" makes its brush 0xCCCCCC, 204 per channel. The grab below pumps
  // events but does not repaint, so the list itself must redraw the whole row.
  list->Items()[1]->SubItems().Put(2, "pris");
  QCoreApplication::processEvents();
  const QImage after = QGuiApplication::primaryScreen()->grabWindow(form->NativeWidget()->winId()).toImage();
  EXPECT_EQ(after.pixelColor(second), QColor(204, 204, 204)) << "the cells that kept their text turn grey too";
  // Repaint draws the rows again, not only the list's frame.
  list->OnCustomDrawItem = [this](TObject*, TListItem*, TCustomDrawState, bool&) {
    list->Canvas().Brush().SetColor(TColor(0xCCCCCC));
  };
  list->Repaint();
  const QImage repainted = QGuiApplication::primaryScreen()->grabWindow(form->NativeWidget()->winId()).toImage();
  EXPECT_EQ(repainted.pixelColor(third), QColor(204, 204, 204));
}

TEST_F(FormsListView, AHintShownOverARowStaysForTheHidePauseAndComesBackOnTheSameRow) {
  AddRow("dupont");
  form->NativeWidget()->activateWindow();
  // The hint checks only start once the form is the active window.
  ASSERT_TRUE(WaitFor([&] { return form->NativeWidget()->isActiveWindow(); }));
  app->SetHintHidePause(15000);
  // As the client does: the row under the mouse gives the list its hint, shown at once.
  list->OnMouseMove = [this](TObject*, TShiftState, int X, int Y) {
    const std::string text = list->GetItemAt(X, Y) ? "dupont\r-----\rIso : 7" : "";
    // Returning early when the hint text is unchanged keeps the hint from being shown again at
    // every mouse move within one row.
    if (text == list->Hint()) return;
    list->SetHint(text);
    if (text.empty()) app->CancelHint();
    else app->ActivateHint(list->ClientToScreen({X, Y}));
  };
  const auto shown = [] { return QToolTip::isVisible() && QToolTip::text().contains(QStringLiteral("dupont")); };
  testing::MoveMouseTo(*list, {40, 8});
  ASSERT_TRUE(shown());
  // The mouse rests on the row: the list's own tooltip handling comes after about a second.
  WaitFor([] { return false; }, 2500);
  EXPECT_TRUE(shown()) << "still up after the window system's tooltip delay";
  // Hidden (a key, a click...), it comes back when the mouse rests on the same row again.
  QToolTip::hideText();
  ASSERT_TRUE(WaitFor([] { return !QToolTip::isVisible(); }));
  // Moving 2 pixels stays on the same row, so the handler returns early; the hint must still come
  // back.
  testing::MoveMouseTo(*list, {42, 8});
  EXPECT_TRUE(WaitFor(shown, 5000));
}

TEST_F(FormsListView, AColumnIsAtLeastAsWideAsItsCaptionAndItsFixedFormValues) {
  TListColumn& wideCaption = list->Columns().Add();
  wideCaption.SetCaption("Fax/Mail/Gsm");
  wideCaption.SetWidth(30);
  // Columns 1 and 2 get widths too narrow for their samples, and the added column 4 is too narrow
  // for its caption. After the font grows, each must still be shown wide enough.
  list->Columns()[1].SetWidth(20);
  list->Columns()[1].SetSample("28/12/2026");
  list->Columns()[2].SetWidth(20);
  list->Columns()[2].SetSample("23:59:59");
  TListItem* row = list->Items().Add();
  for (const char* text : {"28/12/2026", "23:59:59", "dupont", "06 12 34 56 78"}) row->SubItems().Add(text);
  list->Font().SetSize(14);  // a bigger font widens them again

  auto* tree = static_cast<QTreeWidget*>(list->NativeWidget());
  const QAbstractItemView* view = tree;
  for (int i : {1, 2, 4}) {
    SCOPED_TRACE(i);
    EXPECT_GE(tree->header()->sectionSize(i), tree->header()->sectionSizeHint(i)) << "the caption fits";
    // Column 4 has no sample, so only its caption is checked.
    if (i != 4) {
      EXPECT_GE(tree->header()->sectionSize(i), view->sizeHintForColumn(i)) << "the value fits";
    }
  }
  EXPECT_EQ(list->Columns()[1].Width(), 20) << "the design width stays what it was set to";
  EXPECT_EQ(tree->header()->sectionSize(3), 80) << "a column wide enough keeps its width";
  // A width of 0 hides the column instead of showing it as a 0-pixel section.
  list->Columns()[2].SetWidth(0);
  EXPECT_TRUE(tree->isColumnHidden(2));
}

TEST_F(FormsListView, ActivateHintShowsTheHintOfTheControlUnderThePoint) {
  AddRow("a");
  list->SetHint("10/12/2026 à 09:00\rdupont");
  app->SetHintHidePause(15000);
  // ActivateHint picks the control under the screen point, here the list, and shows that control's
  // hint. CancelHint leaves the active hint empty.
  app->ActivateHint(list->ClientToScreen({40, 40}));
  EXPECT_EQ(app->ActiveHint(), "10/12/2026 à 09:00\rdupont");
  app->CancelHint();
  EXPECT_EQ(app->ActiveHint(), "");
}

TEST_F(FormsListView, RowsAreFoundUnderAPointAndTheListScrollsByPixels) {
  // Sixty rows overflow the 400-pixel list, so y 5000 hits no row and a 100-pixel scroll is
  // possible.
  for (int i = 0; i < 60; ++i) AddRow("n" + std::to_string(i));
  TListItem* top = list->GetItemAt(30, 2);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->Index(), 0);
  EXPECT_EQ(list->GetItemAt(30, 5000), nullptr);
  // Scroll moves by pixels: after it, the row at y 2 is some row below row 0.
  list->Scroll(0, 100);
  EXPECT_EQ(list->TopPixel(), 100);
  TListItem* after = list->GetItemAt(30, 2);
  ASSERT_NE(after, nullptr);
  EXPECT_GT(after->Index(), 0);
  // The mouse moving over the list reaches OnMouseMove with the same coordinates.
  TPoint seen{-1, -1};
  list->OnMouseMove = [&](TObject*, TShiftState, int X, int Y) { seen = {X, Y}; };
  list->UserMouseMove(30, 2);
  EXPECT_EQ(seen, (TPoint{30, 2}));
}

// The lowest row in view.
TListItem* BottomRow(TListView& list) {
  // Scanning the viewport from its bottom line upward, the first row hit is the lowest one in
  // view; an empty viewport gives nullptr.
  const QWidget* viewport = static_cast<QTreeWidget*>(list.NativeWidget())->viewport();
  for (int y = viewport->height() - 1; y >= 0; --y)
    if (TListItem* row = list.GetItemAt(30, y)) return row;
  return nullptr;
}

TEST_F(FormsListView, RowsAddedInABatchAreLaidOutOnceAndTheNewestComeIntoView) {
  // RowLayouts counts layout passes, so the difference measures the cost of the batch.
  const int before = list->RowLayouts();
  {
    TListItemsUpdate batch(list->Items());
    {
      // Ending the inner batch must neither lay out nor scroll; only the outer batch's end does.
      TListItemsUpdate inner(list->Items());  // batches nest: the outer one counts
      for (int i = 0; i < 1500; ++i) {
        AddRow("n" + std::to_string(i));
        list->Scroll(0, 100);
      }
    }
    for (int i = 1500; i < 3000; ++i) {
      AddRow("n" + std::to_string(i));
      list->Scroll(0, 100);
    }
    app->ProcessMessages();
    // Even with messages pumped, the 3000 Scroll calls have not moved the list while the batch is
    // open.
    EXPECT_EQ(list->TopPixel(), 0) << "scrolling waits for the end of the batch";
  }
  app->ProcessMessages();
  // At most two layouts for 3000 rows, and the deferred scrolling shows row 2999 at the bottom.
  EXPECT_LE(list->RowLayouts() - before, 2);
  ASSERT_EQ(list->Items().Count(), 3000);
  ASSERT_NE(BottomRow(*list), nullptr);
  EXPECT_EQ(BottomRow(*list)->Index(), 2999);
}

TEST_F(FormsListView, RowsAddedOneByOneComeIntoViewEachAsItIsAdded) {
  for (int i = 0; i < 60; ++i) {
    AddRow("n" + std::to_string(i));
    list->Scroll(0, 100);
    ASSERT_NE(BottomRow(*list), nullptr);
    EXPECT_EQ(BottomRow(*list)->Index(), i);
    // Messages are pumped only at rows 0, 10, 20 and so on, so rows added both with and without
    // pending events must come into view at once.
    if (i % 10 == 0) app->ProcessMessages();
  }
}

TEST_F(FormsListView, RowsOfABatchAnswerEveryQuestionBeforeItsEnd) {
  list->SetMultiSelect(true);
  TListItemsUpdate batch(list->Items());
  for (const char* n : {"a", "b", "c"}) AddRow(n);
  // Inside an open batch, rows must already have their index and position, and accept clicks,
  // selection, deletion and edits.
  EXPECT_EQ(list->Items()[2]->Index(), 2);
  EXPECT_EQ(list->GetItemAt(30, 2), list->Items()[0]);
  list->UserClickItem(1);
  EXPECT_EQ(events, std::vector<std::string>{"+b"});
  EXPECT_EQ(list->Selected(), list->Items()[1]);
  AddRow("d");
  list->Items()[3]->SetSelected(true);
  EXPECT_EQ(list->SelCount(), 2);
  // Deleting a shifts b to index 0 and d to index 2.
  list->Items().Delete(0);
  EXPECT_EQ(list->Items()[0]->SubItems()[2], "b");
  EXPECT_EQ(list->Items()[2]->Index(), 2);
  AddRow("e");
  list->Items().Clear();
  EXPECT_EQ(list->Items().Count(), 0);
  AddRow("f");
  list->Items()[0]->SubItems().Put(2, "g");
  EXPECT_EQ(list->Items().Count(), 1);
  EXPECT_EQ(list->GetItemAt(30, 2), list->Items()[0]);
  EXPECT_EQ(list->Items()[0]->SubItems()[2], "g");
}

TEST_F(FormsListView, SubItemsAndImagesShowInTheRow) {
  TImageList& images = form->Create<TImageList>("ImageList1");
  // Three colours give image indexes 0 to 2.
  images.AddColor(clGreen);
  images.AddColor(clBlue);
  images.AddColor(clRed);
  list->SetSmallImages(&images);
  TListItem* row = AddRow("martin");
  row->SetImageIndex(2);
  // Put replaces sub-item 0, the date, and leaves the other two as they were.
  row->SubItems().Put(0, "11/12/2026");
  EXPECT_EQ(row->ImageIndex(), 2);
  EXPECT_EQ(row->SubItems().ToVector(), (std::vector<std::string>{"11/12/2026", "09:00", "martin"}));
  // Setting image index 9 must not fail; then Delete on the row itself removes it from the list.
  row->SetImageIndex(9);  // beyond the list: no picture, no failure
  row->Delete();
  EXPECT_EQ(list->Items().Count(), 0);
}

TEST_F(FormsListView, ADoubleClickSelectsTheRowThenRunsOnDblClick) {
  AddRow("a");
  AddRow("b");
  std::vector<std::string> log;
  // The handler reads Selected() without a null check, so the double-click must select b before
  // OnDblClick runs.
  list->OnDblClick = [&](TObject*) { log.push_back("dbl " + list->Selected()->SubItems()[2]); };
  list->UserDblClickItem(1);
  EXPECT_EQ(events, std::vector<std::string>{"+b"});
  EXPECT_EQ(log, std::vector<std::string>{"dbl b"});
}

}  // namespace
}  // namespace forms
