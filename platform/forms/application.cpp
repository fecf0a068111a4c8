#include "forms/application.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#include "forms/dialogs.h"
#include "forms/dispatcher.h"
#include "forms/native.h"
#include "os/environment.h"
#include "os/stop_signals.h"

namespace forms {

TApplication* Application = nullptr;

namespace {

// How often a quit asked from inside a handler looks whether the handler is done.
constexpr int kNestedRetryMs = 50;

std::string ExePath() { return os::ExecutablePath(); }

// The framework's error text: a final "." unless the message already ends in a
// character at or below "." (a full stop, a closing bracket, a blank...).
std::string ErrorText(const std::exception& e) {
  std::string msg = e.what();
  if (!msg.empty() && static_cast<unsigned char>(msg.back()) > '.') msg += '.';
  return msg;
}

void ShowErrorBox(const std::string& caption, const std::exception& e) {
  MessageRequest r;
  r.Caption = caption;
  r.Text = ErrorText(e);
  r.Type = mtError;
  r.Buttons = {mbOK};
  r.DefaultButton = mbOK;
  Dialogs().Message(r);
}

}  // namespace

struct TApplication::QtApp {
  // The window system needs arguments that live as long as it does.
  int argc = 1;
  std::string program;
  std::vector<char*> argv;
  std::unique_ptr<QApplication> app;
  QObject context;  // the application's own timers go with it

  QtApp() {
    if (QCoreApplication::instance()) return;
    program = ExePath();
    if (program.empty()) program = "orvalis";
    argv = {program.data(), nullptr};
    app = std::make_unique<QApplication>(argc, argv.data());
  }
};

// Where the end of the session is seen: the stop signals through their pipe, the session
// manager's requests, and the quit event that a session manager's end sends (which would
// otherwise close every window, each with its own question).
struct TApplication::SessionWatch : QObject {
  TApplication& app;
  os::StopSignals stopSignals;
  QSocketNotifier notifier;

  explicit SessionWatch(TApplication& application)
      : app(application), notifier(stopSignals.ReadEnd(), QSocketNotifier::Read) {
    QObject::connect(&notifier, &QSocketNotifier::activated, this, [this] {
      stopSignals.Take();
      app.EndSession();
    });
    qApp->installEventFilter(this);
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, this,
                     [this](QSessionManager&) { app.SaveSession(); });
#endif
  }
  ~SessionWatch() override {
    if (qApp) qApp->removeEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != qApp || event->type() != QEvent::Quit) return false;
    app.EndSession();
    return true;
  }
};

namespace {
// The application that watches for the end of its session, for the exit hook.
TApplication* watchingApplication = nullptr;
}  // namespace

TApplication::TApplication() : TComponent(nullptr), qt_(std::make_unique<QtApp>()) {
  SetName("Application");
  QApplication::setQuitOnLastWindowClosed(false);
  title_ = std::filesystem::path(ExeName()).stem().string();
  Application = this;
}

TApplication::~TApplication() {
  if (watchingApplication == this) watchingApplication = nullptr;
  sessionWatch_.reset();
  DestroyComponents();  // the forms, while the window system still runs
  if (Application == this) Application = nullptr;
  qt_.reset();
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
  TForm& ref = *form;
  InsertComponent(std::move(form));
  ref.FinishCreation();
  if (!mainForm_) mainForm_ = &ref;
}

void TApplication::Run() {
  if (terminated_) return;
  if (showMainForm_ && mainForm_) {
    if (minimized_)
      mainForm_->SetWindowState(wsMinimized);
    mainForm_->Show();
  }
  running_ = true;
  while (!terminated_) QApplication::exec();
  running_ = false;
}

void TApplication::WatchSessionEnd() {
  if (watchingApplication == this) return;
  watchingApplication = this;
  // When the display goes away, Qt ends the process with exit() from inside the event loop:
  // the windows are still there to be saved from.
  static const bool hooked = std::atexit(&TApplication::OnProcessExit) == 0;
  (void)hooked;
  try {
    sessionWatch_ = std::make_unique<SessionWatch>(*this);
  } catch (const std::exception&) {
    // No pipe for the signals: they keep their default handling.
  }
}

void TApplication::OnProcessExit() {
  TApplication* app = watchingApplication;
  if (app && app->mainForm_ && !app->terminated_) app->SaveSession();
}

void TApplication::SaveSession() { Fire(this, OnEndSession, this); }

void TApplication::EndSession() {
  if (terminated_) return;
  SaveSession();
  // The session is over: every loop ends now, a box that waits for an answer included, instead
  // of once the handlers under way are done.
  terminated_ = true;
  if (running_) QCoreApplication::exit(0);
}

void TApplication::ProcessMessages() {
  struct Pumping {  // counted for as long as the pump runs, an exception through it included
    int& depth;
    explicit Pumping(int& d) : depth(++d) {}
    ~Pumping() { --depth; }
  } pumping(pumping_);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::Terminate() {
  terminated_ = true;
  // Before Run, or once it has returned, there is no loop to end.
  if (running_) ExitWhenBackInTheLoop();
}

// Ending the loop from inside a nested one would end every loop at once: a box up would close
// unanswered, and any box shown later by the same handler would close as soon as it opened.
// So the loop is ended from itself, once no handler pumps and no box waits.
void TApplication::ExitWhenBackInTheLoop(int delayMs) {
  QTimer::singleShot(delayMs, &qt_->context, [this] {
    if (pumping_ > 0 || QThread::currentThread()->loopLevel() > 1)
      ExitWhenBackInTheLoop(kNestedRetryMs);
    else
      QCoreApplication::exit(0);
  });
}

void TApplication::Minimize() {
  if (minimized_) return;
  minimized_ = true;
  if (mainForm_ && mainForm_->Visible()) mainForm_->SetWindowState(wsMinimized);
  Fire(this, OnMinimize, this);
}

void TApplication::Restore() {
  const bool was = minimized_;
  minimized_ = false;
  if (mainForm_ && mainForm_->WindowState() == wsMinimized) mainForm_->SetWindowState(wsNormal);
  if (was) Fire(this, OnRestore, this);
}

void TApplication::BringToFront() {
  QWidget* w = QApplication::activeWindow();
  if (!w && mainForm_) w = mainForm_->NativeWidget();
  if (!w || !w->isVisible()) return;
  w->raise();
  w->activateWindow();
}

void TApplication::ActivateHint(TPoint cursorPos) {
  const QPoint p(cursorPos.X, cursorPos.Y);
  QWidget* w = QApplication::widgetAt(p);
  TControl* c = w ? detail::ControlOf(w) : nullptr;
  while (c && c->Hint().empty()) c = c->Parent();
  if (!c) return;
  activeHint_ = c->Hint();
  detail::ShowHint(p, activeHint_, c->NativeWidget(), hintHidePause_);
}

void TApplication::CancelHint() {
  activeHint_.clear();
  QToolTip::hideText();
}

std::string TApplication::ExeName() const { return ExePath(); }

void TApplication::HandleException(TObject* Sender, const std::exception& E) {
  if (dynamic_cast<const EAbort*>(&E)) return;  // silent by design
  if (!OnException) {
    ShowException(E);
    return;
  }
  TExceptionEvent handler = OnException;
  try {
    handler(Sender, E);
  } catch (const std::exception& inner) {
    ShowException(inner);
  }
}

void TApplication::ShowException(const std::exception& E) { ShowErrorBox(title_, E); }

void TApplication::ShowExceptionWithoutApplication(const std::exception& E) {
  ShowErrorBox(std::filesystem::path(ExePath()).stem().string(), E);
}

}  // namespace forms
