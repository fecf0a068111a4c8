// The poll and the pending list against a real HTTP server on 127.0.0.1, driving the real
// main window offscreen.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "edit_ini.h"
#include "forms/inifile.h"
#include "forms/screen.h"
#include "forms/test_support/user_input.h"
#include "forms/timer.h"
#include "http/stand-in/server.h"
#include "list_fill.h"
#include "mail_fixture.h"
#include "scripted_replies.h"
#include "secretariat/secretariat_request.h"
#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;
using http::stand_in::ScriptedReply;
using http::stand_in::Server;

using client_test::Body;
using client_test::Failing;
using client_test::Served;
using client_test::ServedWhile;

const char* const kNothingPending = " : Vous n'avez pas de mouvements en attentes ";

class PollTest : public client_test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Account(server.HostAndPort());
    Watch(true, true, true, false);
    f->Button5->OnClick = [this](forms::TObject*) {
      ++mailChecks;
      f->Edit2->SetText(mailCount);
    };
  }
  // A poll that lists the rows with these ids (kind message, one per id).
  void PollRows(const std::vector<std::string>& ids) {
    std::string body = std::to_string(ids.size()) + "-0-0\r\n";
    for (const std::string& id : ids) body += "message|10/12/2026|09:00|Nom|Prenom|Motif|0102|" + id + "|fax|adr\r\n";
    server.Queue(Body(body));
    f->Button2->UserClick();
    ASSERT_EQ(RowIds(), ids);
  }
  std::string LastTarget() const { return server.Requests().back().target; }

  Server server;
  int mailChecks = 0;
  std::string mailCount = "0";
};

TEST_F(PollTest, ThePollSendsItsFlagsWithTheAccountAndWritesTheLoginBack) {
  Account(server.HostAndPort(), "cabinet nord", "p:w@d");
  Watch(true, false, true, false);
  server.Queue(Body("0-0-0"));
  f->Button2->UserClick();

  ASSERT_EQ(server.Requests().size(), 1u);
  const auto requests = server.Requests();
  const auto& r = requests[0];
  EXPECT_EQ(r.request_line, "GET /cgi-bin/clients/indy.pl?message=1&rv=0&vi=1&urgent=0 HTTP/1.0");
  EXPECT_EQ(r.header_lines, (std::vector<std::string>{
                                "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                                "User-Agent: Mozilla/3.0 (compatible)",
                                "Host: 127.0.0.1",
                                "Authorization: Basic Y2FiaW5ldF9ub3JkOnA6d0Bk",  // cabinet_nord:p:w@d
                            }));
  EXPECT_EQ(f->nom_ov->Text(), "cabinet_nord");
}

TEST_F(PollTest, MissingAccountClearsTheStatusAndSendsNothing) {
  for (auto* box : {f->nom_ov, f->pass_ov, f->site_ov}) {
    Account(server.HostAndPort());
    box->SetText("");
    f->StatusBar1->Panels(0).SetText("old");
    f->Button2->UserClick();
    EXPECT_EQ(Status(), "");
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(PollTest, CountsDecideBetweenTheStatusLineAndTheNotice) {
  struct Case {
    const char* name;
    std::string body;
    bool mailWatched;
    std::string mailCount;
    bool nothingPending;
    const char* mailLine;
  };
  const Case cases[] = {
      {"0-0-0 without mail", "0-0-0\r\nmessage|d|h|n|p|m|t|x\r\n", false, "0", true, ""},
      {"empty body", "", false, "0", true, ""},
      {"mail watched, mailbox empty", "0-0-0", true, "0", true, ""},
      {"0-0-0 with two mails", "0-0-0\r\nmessage|d|h|n|p|m|t|x\r\n", true, "2", false, "Vous avez 2 E-mail"},
      {"a missing count is 0", "0-0", false, "0", true, ""},
      {"one visit", "0-0-1\nvi|d|h|n|p|m|t|x", false, "0", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PollRows({"kept"});
    f->Label16->SetCaption("an old error");
    Watch(true, true, true, c.mailWatched);
    mailCount = c.mailCount;
    n->mail->SetCaption("");
    server.Queue(Body(c.body));
    f->Button2->UserClick();
    if (c.nothingPending) {
      EXPECT_EQ(Status(), std::string(client_test::kStamp) + kNothingPending);
      EXPECT_EQ(f->Label16->Caption(), "");
      EXPECT_EQ(RowIds(), std::vector<std::string>{"kept"}) << "the list keeps its rows";
    } else {
      EXPECT_EQ(Status(), "");
      EXPECT_EQ(f->Label16->Caption(), "an old error");
      EXPECT_EQ(RowIds(), std::vector<std::string>{"x"});
      EXPECT_TRUE(n->Visible());
      EXPECT_EQ(n->mail->Caption(), c.mailLine);
    }
    EXPECT_EQ(f->Edit2->Text(), c.mailCount);
  }
}

TEST_F(PollTest, CountsAreAnnouncedAsTheServerWroteThem) {
  // Any reply below 400 is the server's word, a redirection's page included; a count is its text.
  ScriptedReply moved = Body("moved");
  moved.status = 302;
  moved.reason = "Found";
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::string messages, rdv, vi;
  };
  const Case cases[] = {
      {"a word for a count", Body("abc-1-2\r\n"), "Vous avez abc message(s)", "Vous avez 1 rendez-vous",
       "Vous avez 2 visite(s)"},
      {"a redirection's page", moved, "Vous avez moved message(s)", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    n->Close();
    server.Queue(c.reply);
    f->Button2->UserClick();
    EXPECT_TRUE(n->Visible());
    EXPECT_EQ(n->messages->Caption(), c.messages);
    EXPECT_EQ(n->rdv->Caption(), c.rdv);
    EXPECT_EQ(n->vi->Caption(), c.vi);
    EXPECT_EQ(Status(), "");
  }
}

TEST_F(PollTest, TheMailCheckRunsOnlyWhenMailIsWatchedWithAKindAndNoRefusedLogin) {
  struct Case {
    const char* name;
    bool mail;
    bool anyKind;
    const char* label16;
    bool runs;
  };
  const Case cases[] = {
      {"watched", true, true, "", true},
      {"not watched", false, true, "", false},
      {"no kind watched", true, false, "", false},
      {"last error was a refused login", true, true, "Authorization Required", false},
      {"another last error", true, true, "can't connect: Connection refused (Error #111)", true},
  };
  mailCount = "3";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watch(c.anyKind, false, false, c.mail);
    f->Label16->SetCaption(c.label16);
    mailChecks = 0;
    server.Queue(Body("0-0-0"));
    f->Button2->UserClick();
    EXPECT_EQ(mailChecks, c.runs ? 1 : 0);
    EXPECT_EQ(f->Edit2->Text(), c.runs ? "3" : "0");
  }
}

TEST_F(PollTest, EntryLinesBecomeRowsWithEveryMissingFieldEmpty) {
  server.Queue(Body(
      "1-1-2\r\n"
      "message|10/12/2026|09:00|Martin|Paul|Rappeler-- urgent|0102030405|a1|p@x.fr|1 rue Haute|extra\r\n"
      "rv|11/12/2026|10:30\r\n"
      "Message|12/12/2026|11:00|Cap\r\n"
      "vi||12:00|no date\r\n"
      "vi|13/12/2026|14:00|Durand|Jean|Motif|0600\r\n"
      "0\r\n"));
  f->Button2->UserClick();

  auto& items = f->ListView1->Items();
  ASSERT_EQ(items.Count(), 4);
  const auto row = [&](int i) { return items[i]->SubItems().ToVector(); };
  EXPECT_EQ(row(0), (std::vector<std::string>{"10/12/2026", "09:00", "Martin", "Paul", "Rappeler-- urgent",
                                              "0102030405", "a1", "p@x.fr", "1 rue Haute"}));
  EXPECT_EQ(row(1), (std::vector<std::string>{"11/12/2026", "10:30", "", "", "", "", "", "", ""}));
  EXPECT_EQ(row(3), (std::vector<std::string>{"13/12/2026", "14:00", "Durand", "Jean", "Motif", "0600", "", "", ""}))
      << "a seven-field line after a ten-field one copies nothing";
  EXPECT_EQ(items[0]->ImageIndex(), 2);
  EXPECT_EQ(items[1]->ImageIndex(), 1);
  EXPECT_EQ(items[2]->ImageIndex(), 0) << "a capitalised kind gets the home-visit icon";
  EXPECT_EQ(items[3]->ImageIndex(), 0);
  for (int i = 0; i < items.Count(); ++i) EXPECT_EQ(items[i]->Caption(), "");
  EXPECT_EQ(Status(), "");

  // Rows alternate white and 3D light, in black.
  for (int i = 0; i < 2; ++i) {
    const forms::TItemColors colors = f->ListView1->ItemColors(items[i]);
    EXPECT_EQ(colors.Background, i == 0 ? forms::clWhite : forms::cl3DLight);
    EXPECT_EQ(colors.Text, forms::clBlack);
  }
}

TEST_F(PollTest, FailuresLandInTheStatusBarAndLeaveTheListAlone) {
  PollRows({"kept"});
  n->Close();
  for (const auto& failure : client_test::RequestFailures()) {
    SCOPED_TRACE(failure.name);
    server.Queue(failure.reply);
    f->Button2->UserClick();
    client_test::ExpectFailureShown(failure, Status(), f->Label16->Caption());
    EXPECT_EQ(f->Memo1->Lines().Count(), 0);
    EXPECT_EQ(RowIds(), std::vector<std::string>{"kept"});
    EXPECT_FALSE(n->Visible()) << "no notice";
  }
  Account("127.0.0.1:" + std::to_string(http::stand_in::ClosedPort()));
  f->Button2->UserClick();
  EXPECT_EQ(Status(), "Connection refused (Error #111)");
  EXPECT_EQ(RowIds(), std::vector<std::string>{"kept"});
}

TEST_F(PollTest, OnlyATimerDrivenPollThatSucceedsTrimsTheProcess) {
  server.Queue(Body("0-0-0"));
  f->Button2->UserClick();
  EXPECT_TRUE(processes.trimmed.empty()) << "no trim after the button";

  server.Queue(Body("0-0-0"));
  f->Timer1->Fire();
  EXPECT_EQ(processes.trimmed, std::vector<pid_t>{200}) << "the process named exactly orvalisP.exe";

  server.Queue(Failing(500, "Internal Server Error"));
  f->Timer1->Fire();
  EXPECT_EQ(processes.trimmed.size(), 1u) << "a failed poll skips the trim";
  EXPECT_EQ(Status(), "Internal Server Error");
}

TEST_F(PollTest, AStalledServerKeepsTheWindowsServedUntilTheTimeLimit) {
  auto& settings = secretariat::DefaultRequestSettings();
  const auto saved = settings.time_limit;
  settings.time_limit = 1500ms;
  ScriptedReply stall;
  stall.stall = true;
  server.Queue(stall);
  int ticks = 0;
  forms::TTimer ticker(nullptr);
  ticker.SetInterval(20);
  ticker.OnTimer = [&](forms::TObject*) { ++ticks; };
  ticker.SetEnabled(true);

  const auto start = std::chrono::steady_clock::now();
  f->Button2->UserClick();
  const auto waited = std::chrono::steady_clock::now() - start;
  settings.time_limit = saved;

  EXPECT_GE(ticks, 5) << "the timer kept firing while the poll waited";
  EXPECT_LT(waited, 10s);
  EXPECT_NE(Status().find("timed out"), std::string::npos) << Status();
}

// The program ends while a poll waits on a server that accepts and never answers: "Quitter"
// answered "Oui", or the end of the session. The request is given up at once and its handler
// goes no further (no failure told, no notice), and the settings are saved.
TEST_F(PollTest, TheProgramEndingWhileARequestWaitsGivesTheRequestUpAtOnce) {
  struct Ending {
    const char* name;
    std::function<void()> end;
  };
  const Ending endings[] = {
      {"Quitter, Oui", [this] {
         dialogs.AnswerMessage(forms::mrYes);
         f->SpeedButton10->UserClick();
       }},
      {"the session's end", [] { forms::Application->EndSession(); }},
  };
  auto& settings = secretariat::DefaultRequestSettings();
  const auto saved = settings.time_limit;
  settings.time_limit = 20s;  // far beyond what the test allows
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    TearDown();
    SetUp();
    ScriptedReply stall;
    stall.stall = true;
    server.Queue(stall);
    f->nom_ov->SetText("durand");
    const std::size_t requests = server.Requests().size();
    forms::TTimer later(nullptr);
    later.SetInterval(200);
    later.OnTimer = [&](forms::TObject*) {
      later.SetEnabled(false);
      ending.end();
    };
    later.SetEnabled(true);

    const auto start = std::chrono::steady_clock::now();
    f->Button2->UserClick();
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_LT(waited, 3s);
    EXPECT_TRUE(forms::Application->Terminated());
    EXPECT_EQ(server.Requests().size(), requests + 1);
    EXPECT_EQ(Status(), "") << "nothing told: the handler went no further";
    EXPECT_EQ(f->Label16->Caption(), "");
    EXPECT_FALSE(n->Visible());
    EXPECT_EQ(forms::TIniFile(settings_store::SettingsFilePath()).ReadString("Form1", "nom_ov", ""), "durand");
  }
  settings.time_limit = saved;
}

// --- Record as read --------------------------------------------------------------------

TEST_F(PollTest, RecordingThreeRowsSendsTheirIdsInReverseOrderAndRemovesThem) {
  Account(server.HostAndPort(), "cabinet nord", "p:w@d");
  PollRows({"a", "b", "c", "d"});
  f->nom_ov->SetText("cabinet nord");
  f->ListView1->UserClickItem(0);
  f->ListView1->UserClickItem(1, true);
  f->ListView1->UserClickItem(2, true);
  EXPECT_TRUE(f->Mouvementlu1->Enabled());
  server.Queue(Body("Mouvements enregistr\xE9s\r\nsuite"));
  f->Mouvementlu1->UserClick();

  const auto requests = server.Requests();
  const auto& r = requests.back();
  EXPECT_EQ(r.request_line, "GET /cgi-bin/clients/indypris.pl?id=c;b;a; HTTP/1.0");
  EXPECT_EQ(r.header_lines, (std::vector<std::string>{
                                "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                                "User-Agent: Mozilla/3.0 (compatible)",
                                "Host: 127.0.0.1",
                                "Authorization: Basic Y2FiaW5ldF9ub3JkOnA6d0Bk",
                            }));
  EXPECT_EQ(f->nom_ov->Text(), "cabinet_nord");
  EXPECT_EQ(RowIds(), std::vector<std::string>{"d"});
  EXPECT_EQ(Status(), "Mouvements enregistr\xC3\xA9s");
  EXPECT_EQ(f->ListBox2->Items().Count(), 0);
  EXPECT_TRUE(client::IdsLus.empty());

  f->ListView1->UserClickItem(0);
  server.Queue(Body("ok"));
  f->Mouvementlu1->UserClick();
  EXPECT_EQ(LastTarget(), "/cgi-bin/clients/indypris.pl?id=d") << "one id goes alone";
  EXPECT_TRUE(RowIds().empty());
}

TEST_F(PollTest, DeselectingOneOfSeveralRowsForgetsEveryCollectedId) {
  PollRows({"a", "b", "c"});
  f->ListView1->UserClickItem(0);
  f->ListView1->UserClickItem(1, true);
  f->ListView1->UserClickItem(1, true);  // off again
  EXPECT_EQ(f->ListView1->SelCount(), 1);
  EXPECT_FALSE(f->Mouvementlu1->Enabled());
  EXPECT_EQ(f->ListBox2->Items().Count(), 0);
  EXPECT_TRUE(client::IdsLus.empty());
}

TEST_F(PollTest, AFailedRecordKeepsTheIdsForTheNextTry) {
  PollRows({"a", "b", "c"});
  f->ListView1->UserClickItem(0);
  f->ListView1->UserClickItem(2, true);
  server.Queue(Failing(500, "Internal Server Error"));
  f->Mouvementlu1->UserClick();
  EXPECT_EQ(Status(), "Internal Server Error");
  EXPECT_EQ(RowIds(), (std::vector<std::string>{"a", "b", "c"}));

  const auto before = server.Requests().size();
  server.Queue(Body("ok"));
  f->Mouvementlu1->UserClick();
  ASSERT_EQ(server.Requests().size(), before + 1) << "the second try sends again";
  EXPECT_EQ(LastTarget(), "/cgi-bin/clients/indypris.pl?id=c;a;");
  EXPECT_EQ(RowIds(), std::vector<std::string>{"b"});
  EXPECT_EQ(Status(), "ok");
}

TEST_F(PollTest, TheRowsRemovedAreTheRowsWhoseIdsWereSent) {
  PollRows({"a", "b", "c", "d"});
  f->ListView1->UserClickItem(0);
  f->ListView1->UserClickItem(1, true);
  f->ListView1->UserClickItem(1, true);  // forgets a's id, a stays selected
  f->ListView1->UserClickItem(3, true);  // d alone is collected
  server.Queue(Body("ok"));
  f->Mouvementlu1->UserClick();
  EXPECT_EQ(LastTarget(), "/cgi-bin/clients/indypris.pl?id=d");
  EXPECT_EQ(RowIds(), (std::vector<std::string>{"a", "b", "c"})) << "a, the first selected row, was not recorded";
}

TEST_F(PollTest, WithoutAnAccountNothingIsSentAndNoRowIsLost) {
  PollRows({"a", "b"});
  f->ListView1->UserClickItem(1);
  f->pass_ov->SetText("");
  const auto before = server.Requests().size();
  f->Mouvementlu1->UserClick();
  EXPECT_EQ(server.Requests().size(), before);
  EXPECT_EQ(RowIds(), (std::vector<std::string>{"a", "b"}));

  Account(server.HostAndPort());
  server.Queue(Body("ok"));
  f->Mouvementlu1->UserClick();
  EXPECT_EQ(LastTarget(), "/cgi-bin/clients/indypris.pl?id=b") << "the id waited for the account";
  EXPECT_EQ(RowIds(), std::vector<std::string>{"a"});
}

TEST_F(PollTest, ARebuiltListForgetsTheIdsPickedInTheOldOne) {
  PollRows({"a", "b"});
  f->ListView1->UserClickItem(0);
  EXPECT_TRUE(f->Mouvementlu1->Enabled());
  PollRows({"a", "b", "c"});
  EXPECT_FALSE(f->Mouvementlu1->Enabled());
  EXPECT_EQ(f->ListBox2->Items().Count(), 0);

  const auto before = server.Requests().size();
  f->Mouvementlu1->Click();  // even when the handler runs
  EXPECT_EQ(server.Requests().size(), before) << "a was never picked in the new list";
  EXPECT_EQ(RowIds(), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace

namespace {

TEST_F(PollTest, TheRowUnderTheMouseGivesItsDetailsAsTheListsHint) {
  server.Queue(Body("1-0-0\r\nmessage|10/12/2026|09:00|Martin|Paul|Rappeler-- urgent|0102|a1|p@x.fr|1 rue Haute\r\n"));
  f->Button2->UserClick();
  f->Button4Click(f);  // the list on screen
  forms::Application->ProcessMessages();

  f->ListView1->UserMouseMove(30, 5);
  EXPECT_EQ(f->ListView1->Hint(),
            "10/12/2026 \xC3\xA0 09:00\rMartin Paul\r-----\rRappeler\rurgent\r-----\r1 rue Haute\r-----\r"
            "0102 - p@x.fr\rIso : a1");
  EXPECT_EQ(forms::Application->HintHidePause(), 15000);

  f->ListView1->UserMouseMove(30, f->ListView1->Height() - 5);  // below the rows
  EXPECT_EQ(f->ListView1->Hint(), "");
}

TEST_F(PollTest, ARowWithALongMotifShowsAFewLinesOfItBesideThePointerAndItsIdStill) {
  std::string motif;
  while (motif.size() < 6000) motif += "Le patient rappelle au sujet de son ordonnance et de sa prise de sang. ";
  server.Queue(Body("1-0-0\r\nmessage|10/12/2026|09:00|Martin|Paul|" + motif + "|0102|a1|p@x.fr|1 rue Haute\r\n"));
  f->Button2->UserClick();
  f->Button4Click(f);
  forms::Application->ProcessMessages();
  forms::TListView& list = *f->ListView1;
  forms::testing::MoveMouseTo(list, forms::testing::RowPoint(list, 0));
  EXPECT_NE(list.Hint().find(motif), std::string::npos) << "the hint text itself is whole";
  const std::string shown = forms::testing::ShownHint();
  EXPECT_LE(std::count(shown.begin(), shown.end(), '\n'), 16);
  EXPECT_NE(shown.find("\xE2\x80\xA6"), std::string::npos);
  EXPECT_NE(shown.find("Iso : a1"), std::string::npos) << "the lines after the motif still show";
  const forms::TRect tip = forms::testing::ShownHintBounds();
  const forms::TPoint pointer = forms::Screen->CursorPos();
  EXPECT_TRUE(tip.Top >= pointer.Y + 16 || tip.Bottom <= pointer.Y) << "beside the pointer, not on it";
}

// --- Long replies ----------------------------------------------------------------------

// `count` entry lines whose ids are prefix + 0, prefix + 1, ...
std::string EntryLines(const std::string& prefix, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i)
    lines += "message|10/12/2026|09:00|Martin|Paul|Rappeler|0102|" + prefix + std::to_string(i) + "|p@x.fr|1 rue\r\n";
  return lines;
}

std::vector<std::string> Ids(const std::string& prefix, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back(prefix + std::to_string(i));
  return ids;
}

constexpr int kLongReply = 5000;

TEST_F(PollTest, ALongReplyIsListedInOneLayoutWithTheWindowServedBetweenStepsOfRows) {
  f->Show();
  server.Queue(Body("1-1-1\r\n" + EntryLines("id", kLongReply)));
  const int layouts = f->ListView1->RowLayouts();
  const Served served = ServedWhile([&] { f->Button2->UserClick(); },
                                    [&] { return static_cast<std::size_t>(f->ListView1->Items().Count()); });
  EXPECT_EQ(RowIds(), Ids("id", kLongReply));
  EXPECT_LE(f->ListView1->RowLayouts() - layouts, 3) << "laid out for the whole list, not for each row";
  EXPECT_LE(served.mostBetweenTurns, client::ListFill::kStepRows);
  EXPECT_GE(served.growingTurns, static_cast<int>(kLongReply / client::ListFill::kStepRows) - 1);
  EXPECT_GT(f->ListView1->TopPixel(), 0) << "scrolled towards the newest rows";
}

TEST_F(PollTest, APollDuringALongFillDecidesWhatTheListEndsWith) {
  struct Case {
    const char* what;
    ScriptedReply reply;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"entries: its rows alone", Body("1-0-0\r\n" + EntryLines("new", 2)), Ids("new", 2)},
      {"nothing pending: the long reply's rows", Body("0-0-0\r\n"), Ids("id", kLongReply)},
      {"a failure: the long reply's rows", Failing(500, "Internal Server Error"), Ids("id", kLongReply)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f->ListView1->Items().Clear();
    server.Queue(Body("1-1-1\r\n" + EntryLines("id", kLongReply)));
    // A timer's poll comes while the long reply is being listed.
    const auto poll = [&] { f->Button2->UserClick(); };
    ASSERT_TRUE(client_test::ActWhileListing(*f->ListView1, poll, [&] {
      server.Queue(c.reply);
      poll();
    }));
    EXPECT_EQ(RowIds(), c.ids);
  }
}

}  // namespace
