/*
 * Test helpers that drive the Qt widgets behind forms controls as a user would (mouse moves,
 * clicks, double clicks, typed and pressed keys, popups, focus changes) and read back what is on
 * screen: the tooltip's text and frame, a cell's pixel colour, whether a column shows a text
 * whole. Almost every helper ends by processing pending events, so the effects have run before the
 * test checks them. LateWindowManager makes a window answer each move or resize request one step
 * late, until it is settled or destroyed.
 */
#include "forms/test_support/user_input.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <vector>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeWidget>
#include <QWidget>

namespace forms::testing {

namespace {

// Item views take mouse input on their viewport, so events sent to the outer frame would miss the
// rows.
QWidget* InputWidget(TControl& control) {
  QWidget* w = control.NativeWidget();
  if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area->viewport();
  return w;
}

Qt::Key QtKey(Key key) {
  switch (key) {
    case Key::Enter: return Qt::Key_Return;
    case Key::Escape: return Qt::Key_Escape;
    case Key::Left: return Qt::Key_Left;
    case Key::Right: return Qt::Key_Right;
    case Key::Up: return Qt::Key_Up;
    case Key::Down: return Qt::Key_Down;
    case Key::Tab: return Qt::Key_Tab;
    case Key::Backspace: return Qt::Key_Backspace;
    case Key::F4: return Qt::Key_F4;
  }
  // Any key the switch does not list becomes Qt::Key_unknown.
  return Qt::Key_unknown;
}

void ActivateWindowOf(TControl& control) {
  QWidget* window = control.NativeWidget()->window();
  // The window is activated only when it is not already active, and events are processed so
  // activation is delivered before the click.
  if (QApplication::activeWindow() != window) {
    window->activateWindow();
    QCoreApplication::processEvents();
  }
}

void Focus(QWidget* w) {
  w->window()->activateWindow();
  // Focus is set after activation and events are processed, so focus-in handlers run before the
  // keys arrive.
  w->setFocus(Qt::OtherFocusReason);
  QCoreApplication::processEvents();
}

}  // namespace

// A plain move with no button held, and no window activation.
void MoveMouseTo(TControl& control, TPoint clientPoint) {
  QTest::mouseMove(InputWidget(control), QPoint(clientPoint.X, clientPoint.Y));
  QCoreApplication::processEvents();
}

void ClickAt(TControl& control, TPoint clientPoint) {
  ActivateWindowOf(control);
  QTest::mouseClick(InputWidget(control), Qt::LeftButton, Qt::NoModifier, QPoint(clientPoint.X, clientPoint.Y));
  QCoreApplication::processEvents();
}

void DoubleClickAt(TControl& control, TPoint clientPoint) {
  ActivateWindowOf(control);
  QWidget* w = InputWidget(control);
  const QPoint p(clientPoint.X, clientPoint.Y);
  // As the desktop delivers it: a press and a release, then the second press reported as a
  // double click, and its release.
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, p);
  QCoreApplication::processEvents();
}

TPoint RowPoint(TListView& list, int row) {
  auto* tree = static_cast<QTreeWidget*>(list.NativeWidget());
  // visualRect is in viewport coordinates, the same ones InputWidget makes the click helpers use;
  // the point is the centre of the row's first cell.
  const QPoint p = tree->visualRect(tree->model()->index(row, 0)).center();
  return {p.x(), p.y()};
}

bool IsActiveWindow(TControl& form) {
  // Pending events are processed first, so an activation just requested is counted.
  QCoreApplication::processEvents();
  return QApplication::activeWindow() == form.NativeWidget()->window();
}

void TypeKeys(TWinControl& control, const std::string& text) {
  QWidget* w = control.NativeWidget();
  Focus(w);
  // Keys go to the widget holding focus inside the control (such as an inner line edit) when there
  // is one, otherwise to the control.
  QTest::keyClicks(w->focusWidget() ? w->focusWidget() : w, QString::fromStdString(text));
  QCoreApplication::processEvents();
}

void PressKey(TWinControl& control, Key key, bool alt) {
  QWidget* w = control.NativeWidget();
  Focus(w);
  QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, QtKey(key), alt ? Qt::AltModifier : Qt::NoModifier);
  QCoreApplication::processEvents();
}

bool PressKeyOnPopup(Key key) {
  QWidget* popup = QApplication::activePopupWidget();
  // With no popup open nothing is sent and the result is false.
  if (!popup) return false;
  QWidget* target = popup->focusWidget() ? popup->focusWidget() : popup;
  QTest::keyClick(target, QtKey(key));
  QCoreApplication::processEvents();
  return true;
}

void ClickOutsidePopup(TControl& control) {
  QWidget* window = control.NativeWidget()->window();
  QWidget* popup = QApplication::activePopupWidget();
  // A press outside a popup reaches the popup first, which closes.
  const QPoint corner(window->width() - 2, window->height() - 2);
  QTest::mouseClick(popup ? popup : window, Qt::LeftButton, Qt::NoModifier,
                    popup ? popup->mapFromGlobal(window->mapToGlobal(corner)) : corner);
  QCoreApplication::processEvents();
}

std::string ShownHint() {
  if (!QToolTip::isVisible()) return {};
  QTextDocument shown;
  // The tooltip text may be rich text, so it is rendered and read back as plain text; the result
  // is empty when no tooltip is showing.
  shown.setHtml(QToolTip::text());
  return shown.toPlainText().toStdString();
}

TRect ShownHintBounds() {
  if (!QToolTip::isVisible()) return {};
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // QTipLabel is the class name of the top-level widget Qt shows tooltips in.
    if (!w->inherits("QTipLabel") || !w->isVisible()) continue;
    const QRect r = w->frameGeometry();
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
  return {};
}

// Pending paints run first, then one pixel three pixels inside the cell's top right corner is read
// from a grab of the whole window, away from the left-aligned text, so it gives the colour
// actually drawn, custom draw included.
TColor ShownCellColor(TListView& list, int row, int column) {
  QCoreApplication::processEvents();
  auto* tree = static_cast<QTreeWidget*>(list.NativeWidget());
  const QRect cell = tree->visualRect(tree->model()->index(row, column));
  QWidget* window = tree->window();
  // The cell rectangle is in viewport coordinates and the grab covers the window, hence the
  // mapping.
  const QPoint p = tree->viewport()->mapTo(window, QPoint(cell.right() - 3, cell.top() + 3));
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
  const QColor c = shot.pixelColor(p);
  return RGB(c.red(), c.green(), c.blue());
}

bool ColumnShowsWhole(TListView& list, int column, const std::string& cellText, TFontStyles style) {
  auto* tree = static_cast<QTreeWidget*>(list.NativeWidget());
  QHeaderView* header = tree->header();
  const int width = header->sectionSize(column);
  // A section narrower than its header's size hint does not show its caption whole, so the answer
  // is false at once.
  if (width < header->sectionSizeHint(column)) return false;
  QStyleOptionViewItem cell;
  cell.initFrom(tree->viewport());
  cell.font = tree->font();
  cell.font.setBold((style & fsBold) != 0);
  cell.font.setItalic((style & fsItalic) != 0);
  cell.fontMetrics = QFontMetrics(cell.font);
  cell.text = QString::fromStdString(cellText);
  cell.features = QStyleOptionViewItem::HasDisplay;
  cell.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  // The cell needs at least the width the style gives an item holding this text in the list's font
  // with the requested bold and italic.
  return width >= tree->style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), tree).width();
}

bool ColumnCanBeSeenWhole(TListView& list, int column, const std::string& cellText) {
  QCoreApplication::processEvents();
  auto* tree = static_cast<QTreeWidget*>(list.NativeWidget());
  QScrollBar* bar = tree->horizontalScrollBar();
  const int was = bar->value();
  // Scrolling fully right shows a column that reaches past the right edge; the column must then
  // lie wholly within the viewport, and the scroll position is put back before the width check.
  bar->setValue(bar->maximum());
  QCoreApplication::processEvents();
  QHeaderView* header = tree->header();
  const int left = header->sectionViewportPosition(column);
  const int right = left + header->sectionSize(column);
  const bool inView = left >= 0 && right <= tree->viewport()->width();
  bar->setValue(was);
  return inView && ColumnShowsWhole(list, column, cellText);
}

struct LateWindowManager::Filter final : QObject {
  explicit Filter(QWidget* window) : QObject(window), window_(window) {}
  // Each move or resize is recorded and let through; once two are recorded, the older one is
  // applied on the next turn of the event loop. Requests A then B thus leave the window at A, one
  // step behind. answering_ keeps the filter's own setGeometry from being recorded.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || answering_) return false;
    if (event->type() != QEvent::Move && event->type() != QEvent::Resize) return false;
    asked_.push_back(window_->geometry());
    // The answer to the request before this one comes only now, when the window system next
    // delivers its events.
    if (asked_.size() >= 2) {
      const QRect late = asked_.front();
      asked_.erase(asked_.begin());
      QTimer::singleShot(0, this, [this, late] { Answer(late); });
    }
    return false;
  }
  void Answer(const QRect& r) {
    answering_ = true;
    window_->setGeometry(r);
    answering_ = false;
  }
  void Settle() {
    QCoreApplication::processEvents();
    // Queued answers run first, then every geometry still recorded is applied in order, so the
    // window ends at the last one requested.
    for (const QRect& r : asked_) Answer(r);
    asked_.clear();
    QCoreApplication::processEvents();
  }
  QWidget* window_;
  std::vector<QRect> asked_;
  bool answering_ = false;
};

// The filter's parent is the window, so the window's destruction also destroys it.
LateWindowManager::LateWindowManager(TControl& form) : filter_(new Filter(form.NativeWidget()->window())) {
  filter_->window_->installEventFilter(filter_);
}

LateWindowManager::~LateWindowManager() {
  // Settling first leaves the window at its last requested geometry once the filter is gone.
  Settle();
  filter_->window_->removeEventFilter(filter_);
  filter_->deleteLater();
}

void LateWindowManager::Settle() { filter_->Settle(); }

void LeaveControl(TWinControl& control, TWinControl& next) {
  Focus(control.NativeWidget());
  // The control gets focus first, so handing focus to the next one with the Tab reason is a real
  // focus change, as when the user tabs away.
  next.NativeWidget()->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
}

}  // namespace forms::testing
