// A quit asked while a handler is still busy (pumping messages while it waits, or waiting for
// the answer to a box) ends the program once that handler is done: a box up or shown later
// stays until the user answers it, whatever asked the quit meanwhile.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <ostream>
#include <string>

#include "forms/application.h"
#include "forms/dialogs.h"
#include "forms/dispatcher.h"
#include "forms/form.h"

namespace forms {
namespace {

struct QuitCase {
  const char* name;
  // Runs inside the handler, before its box; `ask` asks the quit.
  std::function<void(const std::function<void()>& ask)> beforeTheBox;
  bool askWhileTheBoxIsUp;
};
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitDuringAHandler : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitDuringAHandler, TheBoxStaysUntilAnsweredAndTheProgramThenEnds) {
  TApplication app;
  TForm& form = app.CreateForm<TForm>();
  const QuitCase& c = GetParam();
  bool boxUpAfterAWhile = false;
  bool handlerDone = false;

  QTimer::singleShot(0, [&] {
    Dispatch(&form, [&] {
      c.beforeTheBox([&] { form.Close(); });
      if (c.askWhileTheBoxIsUp) QTimer::singleShot(50, [&] { form.Close(); });
      // The user answers after a while, if the box is still there to answer.
      QTimer::singleShot(400, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        boxUpAfterAWhile = box != nullptr && box->isVisible();
        if (boxUpAfterAWhile) box->buttons().front()->click();
      });
      ShowMessage("La mise à jour de Orvalis Pulse est terminée et installée.");
      handlerDone = true;
    });
  });
  // Whatever happens, the test ends.
  QTimer::singleShot(5000, [] { QCoreApplication::exit(0); });
  app.Run();

  EXPECT_TRUE(boxUpAfterAWhile) << "the box went without an answer";
  EXPECT_TRUE(handlerDone);
  EXPECT_TRUE(app.Terminated());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, QuitDuringAHandler,
    ::testing::Values(
        // "Quitter" pressed while the handler pumps messages (a download that waits).
        QuitCase{"WhilePumping",
                 [](const std::function<void()>& ask) {
                   QTimer::singleShot(0, ask);
                   for (int i = 0; i < 20; ++i) Application->ProcessMessages();
                 },
                 false},
        // The handler closes the window itself, then tells the user.
        QuitCase{"ThenABox", [](const std::function<void()>& ask) { ask(); }, false},
        // A close that comes while the box waits (another program's, the window system's).
        QuitCase{"WhileTheBoxIsUp", [](const std::function<void()>&) {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace forms
