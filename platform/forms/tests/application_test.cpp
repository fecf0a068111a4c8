/*
 * Tests for the application object: the order in which a created form comes to life and which form
 * becomes the main one, how exceptions from handlers are routed to OnException or to the fallback
 * error box, minimize and restore, the run loop, the end of a session, and the silent exception.
 * Each test works on the fixture's `app` and reads the boxes it would have shown from the
 * `dialogs` recorder. `Dispatch` runs a callable the way an event handler runs, so its throws
 * follow the same routing. The tracing types below share one Trace, and a test compares the steps
 * they append with an expected list.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "forms/buttons.h"
#include "forms/dispatcher.h"
#include "forms/edits.h"
#include "forms/form.h"
#include "forms/timer.h"

namespace forms {
namespace {

using FormsApp = testing::AppTest;

// A form that records the order in which its parts come to life.
struct Trace {
  // Steps in the order they were appended, by the components' constructors and Loaded and by the
  // form's OnCreate.
  std::vector<std::string> steps;
};

// Appends one step when constructed and one when loaded. Each step notes whether the application
// has a main form yet, so the test can tell when the form is promoted.
class TracingComponent : public TComponent {
 public:
  TracingComponent(TComponent* Owner, Trace& trace) : TComponent(Owner), trace_(trace) {
    // During the first CreateForm the form under construction is not yet the main form, so this
    // step reads "main=null". For a second form it reads "main=set".
    trace_.steps.push_back(std::string("construct main=") + (Application->MainForm() ? "set" : "null"));
  }
  void Loaded() override {
    // The form being loaded is already one of the application's components.
    bool listed = false;
    // Scans the application's own components for this component's owner. A match shows that the
    // form was registered with the application before its components got Loaded.
    for (int i = 0; i < Application->ComponentCount(); ++i)
      if (Application->Components(i) == Owner()) listed = true;
    trace_.steps.push_back(std::string("loaded ") + Name() + (listed ? " listed" : " unlisted") +
                           " main=" + (Application->MainForm() ? "set" : "null"));
  }

 private:
  // Only a reference. It is used in the constructor and in Loaded alone, so the test's Trace has
  // to live through CreateForm.
  Trace& trace_;
};

// Both components are created inside the constructor, so both construct steps come before either
// loaded step, and OnCreate comes last.
class TracingForm : public TForm {
 public:
  TracingForm(TComponent* Owner, Trace& trace) : TForm(Owner) {
    // Captures the Trace by reference, so "create" lands in the same list as the components'
    // steps.
    OnCreate = [&trace](TObject*) { trace.steps.push_back("create"); };
    Create<TracingComponent>("A", trace);
    Create<TracingComponent>("B", trace);
  }
};

TEST_F(FormsApp, CreateFormListsTheFormLoadsItsComponentsThenRunsOnCreateThenBecomesMain) {
  Trace trace;
  // CreateForm passes `trace` on to the TracingForm constructor.
  TracingForm& first = app->CreateForm<TracingForm>(trace);
  EXPECT_EQ(trace.steps, (std::vector<std::string>{"construct main=null", "construct main=null",
                                                   "loaded A listed main=null", "loaded B listed main=null",
                                                   "create"}));
  EXPECT_EQ(app->MainForm(), &first);
  trace.steps.clear();
  // At this point the first form is main, so the new form's components see "main=set".
  app->CreateForm<TracingForm>(trace);
  EXPECT_EQ(app->MainForm(), &first);  // only the first form is the main form
  EXPECT_EQ(trace.steps.front(), "construct main=set");
  // There are two forms and four components. The count of 2 shows that the application lists only
  // the forms, and the forms own A and B.
  EXPECT_EQ(app->ComponentCount(), 2);
}

// Each of the three handlers throws. Every throw reaches OnException and the program carries on.
TEST_F(FormsApp, AnExceptionFromAnyHandlerGoesToOnExceptionAndTheProgramGoesOn) {
  std::vector<std::string> caught;
  app->OnException = [&](TObject*, const std::exception& e) { caught.push_back(e.what()); };
  TForm& form = app->CreateForm<TForm>();
  TButton& button = form.Create<TButton>("Button1", &form);
  button.OnClick = [](TObject*) { throw std::runtime_error("bouton"); };
  TTimer& timer = form.Create<TTimer>("Timer1");
  // Disabled, so the timer ticks only through Fire below and never on its own clock.
  timer.SetEnabled(false);
  timer.OnTimer = [](TObject*) { throw std::runtime_error("minuteur"); };
  TEdit& edit = form.Create<TEdit>("Edit1", &form);
  // A throw that is not a std::exception still reaches OnException, with the message checked at
  // 154.
  edit.OnChange = [](TObject*) { throw 42; };  // not even a std::exception

  button.UserClick();
  timer.Fire();
  // OnChange throws after the text is set. The check at 155 shows the change is kept anyway.
  edit.SetText("x");
  EXPECT_EQ(caught, (std::vector<std::string>{"bouton", "minuteur", "Exception inconnue"}));
  EXPECT_EQ(edit.Text(), "x");
}

// The inner timer throws inside a ProcessMessages that the button's handler called. The nested
// pump must catch it there, otherwise `finished` would never be set.
TEST_F(FormsApp, AnExceptionInsideANestedProcessMessagesIsCaughtThereAndTheOuterHandlerContinues) {
  std::vector<std::string> caught;
  app->OnException = [&](TObject*, const std::exception& e) { caught.push_back(e.what()); };
  TForm& form = app->CreateForm<TForm>();
  TTimer& inner = form.Create<TTimer>("Inner");
  inner.SetInterval(1);
  inner.OnTimer = [&](TObject*) {
    // Disabled before throwing, so the timer fires only once and `caught` holds a single message.
    inner.SetEnabled(false);
    throw std::runtime_error("pendant l'attente");
  };
  TButton& button = form.Create<TButton>("Button1", &form);
  bool finished = false;
  button.OnClick = [&](TObject*) {
    // A handler that waits and pumps messages, as the network calls do.
    for (int i = 0; i < 200 && caught.empty(); ++i) {
      Application->ProcessMessages();
      // A 1 ms QTimer used only as a short wait while messages are pumped.
      QTimer t;
      t.start(1);
      while (t.isActive() && t.remainingTime() > 0) Application->ProcessMessages();
    }
    finished = true;
  };
  button.UserClick();
  EXPECT_TRUE(finished);
  EXPECT_EQ(caught, std::vector<std::string>{"pendant l'attente"});
}

// With no OnException, a dialog shows the message. Worked cases: "Disque plein" gains a full stop,
// "Fin." already has one, the message ending in ')' is left as it is, and an empty message stays
// empty.
TEST_F(FormsApp, WithoutOnExceptionTheErrorBoxShowsTheMessageWithTheFrameworksFullStop) {
  app->SetTitle("Mise à jour");
  struct Case {
    std::string message, shown;
  };
  const Case cases[] = {
      {"Disque plein", "Disque plein."},
      {"Fin.", "Fin."},
      {"Erreur (404)", "Erreur (404)"},      // ')' stands below '.'
      {"fichier créé", "fichier créé."},  // a letter beyond ASCII
      {"", ""},
  };
  for (const Case& c : cases) {
    // Cleared each round, so each case must yield exactly one box of its own.
    dialogs.ClearRecords();
    Dispatch(nullptr, [&] { throw std::runtime_error(c.message); });
    ASSERT_EQ(dialogs.Messages().size(), 1u) << c.message;
    EXPECT_EQ(dialogs.Messages()[0].Text, c.shown);
    // The box's caption is the application title set at 186.
    EXPECT_EQ(dialogs.Messages()[0].Caption, "Mise à jour");
    EXPECT_EQ(dialogs.Messages()[0].Type, mtError);
    EXPECT_EQ(dialogs.Messages()[0].Buttons, TMsgDlgButtons({mbOK}));
  }
}

// The handler's own exception is the one shown, with the full stop added. The original message
// "première" is not shown.
TEST_F(FormsApp, AnOnExceptionHandlerThatThrowsFallsBackToTheErrorBox) {
  app->OnException = [](TObject*, const std::exception&) { throw std::runtime_error("le gestionnaire a échoué"); };
  Dispatch(nullptr, [] { throw std::runtime_error("première"); });
  ASSERT_EQ(dialogs.Messages().size(), 1u);
  EXPECT_EQ(dialogs.Messages()[0].Text, "le gestionnaire a échoué.");
}

// Two Minimize calls in a row fire OnMinimize only once.
TEST_F(FormsApp, MinimizeFiresOnMinimizeOnceAndRestoreBringsTheMainFormBack) {
  TForm& form = app->CreateForm<TForm>();
  form.Show();
  int minimized = 0, restored = 0;
  app->OnMinimize = [&](TObject*) { ++minimized; };
  app->OnRestore = [&](TObject*) { ++restored; };
  app->Minimize();
  app->Minimize();
  EXPECT_EQ(minimized, 1);
  EXPECT_TRUE(app->Minimized());
  app->Restore();
  EXPECT_EQ(restored, 1);
  EXPECT_FALSE(app->Minimized());
  EXPECT_EQ(form.WindowState(), wsNormal);
}

// With ShowMainForm off, Run never shows the form. The timer terminates the loop from inside, 20
// ms in, and Run then returns.
TEST_F(FormsApp, RunShowsTheMainFormOnlyWhenAskedAndReturnsAfterTerminate) {
  TForm& form = app->CreateForm<TForm>();
  app->SetShowMainForm(false);
  QTimer::singleShot(20, [&] { Application->Terminate(); });
  app->Run();
  EXPECT_FALSE(form.Visible());
  EXPECT_TRUE(app->Terminated());
}

// The end of the session, each way it comes: OnEndSession saves once, no window is asked to
// close (a close would put its question to nobody), and the loop ends.
TEST_F(FormsApp, TheEndOfTheSessionSavesOnceWithoutClosingAnyWindowThenEndsTheLoop) {
  struct Way {
    const char* name;
    std::function<void()> end;
  };
  // Three signals raised inside this process, plus a Quit event sent to the application instance.
  const Way ways[] = {
      {"SIGTERM", [] { std::raise(SIGTERM); }},
      {"SIGHUP", [] { std::raise(SIGHUP); }},
      {"SIGINT", [] { std::raise(SIGINT); }},
      {"the session manager's quit", [] {
         QEvent quit(QEvent::Quit);
         QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // The old application is destroyed before the new one is made, so two never exist together.
    app.reset();  // one application at a time
    app = std::make_unique<TApplication>();
    TForm& form = app->CreateForm<TForm>();
    int saved = 0, closed = 0;
    // Counts any close question. The expected count is 0, meaning no window is asked.
    form.OnCloseQuery = [&](TObject*, bool&) { ++closed; };
    app->OnEndSession = [&](TObject*) {
      ++saved;
      // Inside OnEndSession the loop has not yet been told to end.
      EXPECT_FALSE(app->Terminated()) << "the save comes first";
    };
    // Called before Run, so the signals and the Quit event are already watched when they arrive.
    app->WatchSessionEnd();
    // Delay 0: the end of the session arrives once the loop is running.
    QTimer::singleShot(0, way.end);
    // If nothing ends the loop, this terminates it after 5 s. The test then fails on `saved`
    // instead of hanging.
    QTimer::singleShot(5000, [&] { app->Terminate(); });  // a bound, should nothing come
    app->Run();
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(app->Terminated());
  }
}

// The silent exception ends its handler and is told nowhere.
TEST_F(FormsApp, TheSilentExceptionEndsItsHandlerWithoutATrace) {
  app->CreateForm<TForm>();
  int told = 0;
  app->OnException = [&](TObject*, const std::exception&) { ++told; };
  bool after = false;
  // EAbort is the silent exception. Dispatch must neither pass it to OnException nor show a box.
  Dispatch(nullptr, [&] {
    throw EAbort("ending");
    // Never reached, because the throw leaves the lambda. 287 checks this.
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(told, 0);
  EXPECT_TRUE(dialogs.Messages().empty());
}

}  // namespace
}  // namespace forms
