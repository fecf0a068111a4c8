// The slot actions of the agenda's popup menu against a real HTTP server on 127.0.0.1, driving
// the real main window offscreen.
#include <chrono>
#include <string>
#include <vector>

#include "agenda_fixture.h"
#include "forms/test_support/user_input.h"
#include "forms/timer.h"

namespace {

using namespace std::chrono_literals;
using client_test::AgendaTest;
using client_test::Body;
using Strings = std::vector<std::string>;

class SlotActionsTest : public AgendaTest {
 protected:
  void SetUp() override {
    AgendaTest::SetUp();
    FetchDay(SampleDay());
    ForgetRequests();
  }
  Strings Targets() const {
    Strings targets;
    const auto requests = server.Requests();
    for (std::size_t i = requests.size() - Sent(); i < requests.size(); ++i) targets.push_back(requests[i].target);
    return targets;
  }
  // The action's handler, as its menu item runs it ("Annuler" is answered Yes).
  void Choose(forms::TMenuItem* item) {
    if (item == f->Annuler1) dialogs.AnswerMessage(forms::mrYes);
    item->Click();
  }
  // The line that confirms the action on that id, in Windows-1252.
  std::string Confirmation(forms::TMenuItem* item, const std::string& id) const {
    const char* suffix = item == f->Annuler1 ? " annul\xE9"
                         : item == f->Libre1 ? " libre"
                         : item == f->Pris1  ? " pris"
                                             : " indispo";
    return "Mouvement iso " + id + suffix;
  }
  std::vector<forms::TMenuItem*> Actions() const { return {f->Lu1, f->Annuler1, f->Libre1, f->Pris1, f->Indisponible1}; }
  // "Pris" on row 101, its confirmation slow to come, and the selection moved to row 104 while the
  // reply is on its way. Returns whether the selection did move during the wait.
  bool TakeRow101WhileTheSelectionMovesTo104() {
    Select("101");
    auto slow = Body("Mouvement iso 101 pris");
    slow.delay = 600ms;
    server.Queue(slow);
    forms::TTimer clicker(nullptr);
    clicker.SetInterval(50);
    clicker.OnTimer = [&](forms::TObject*) {
      clicker.SetEnabled(false);
      Select("104");  // while the reply is on its way
    };
    clicker.SetEnabled(true);
    f->Pris1->UserClick();
    return !clicker.Enabled();
  }
};

constexpr const char* kDay = "/cgi-bin/clients/indya.pl?date=10/12/2026";

TEST_F(SlotActionsTest, AConfirmationRewritesTheRowInPlace) {
  struct Case {
    const char* name;
    const char* iso;
    forms::TMenuItem* client::TForm1::*item;
    std::string script;
    std::string reply;  // as the server sends it, Windows-1252
    std::string status;
    Strings row;  // after the action; empty: the day was fetched at the end
  };
  const Case cases[] = {
      {"Lu, whatever the server says", "104", &client::TForm1::Lu1, "indypris.pl", "Erreur: base indisponible\r\n",
       "Erreur: base indisponible", {"11:00", "Martin", "Paul", "Rappeler", "0102", "104", "p@x.fr", "", "2", "pris"}},
      {"Libre", "102", &client::TForm1::Libre1, "indylibre.pl", "Mouvement iso 102 libre\r\nsuite",
       "Mouvement iso 102 libre", {"09:30", "", "", "", "", "102", "", "", "3", ""}},
      {"Pris", "101", &client::TForm1::Pris1, "indyprisa.pl", "Mouvement iso 101 pris",
       "Mouvement iso 101 pris", {"09:00", "pris", "", "", "", "101", "", "", "3", "pris"}},
      {"Indisponible", "101", &client::TForm1::Indisponible1, "indyindis.pl", "Mouvement iso 101 indispo\n",
       "Mouvement iso 101 indispo", {"09:00", "indispo", "", "", "", "101", "", "", "3", "pris"}},
      {"Annuler, then the day anyway", "103", &client::TForm1::Annuler1, "indyannulation.pl",
       "Mouvement iso 103 annul\xE9\r\n", "Mouvement iso 103 annul\xC3\xA9", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FetchDay(SampleDay());
    ForgetRequests();
    Select(c.iso);
    EXPECT_TRUE((f->*c.item)->Enabled()) << "the row offers it";
    server.Queue(Body(c.reply));
    if (c.row.empty()) {
      server.Queue(Body(SampleDay()));
      dialogs.AnswerMessage(forms::mrYes);
    }
    (f->*c.item)->UserClick();
    const auto sent = server.Requests()[server.Requests().size() - Sent()];
    EXPECT_EQ(sent.request_line, "GET /cgi-bin/clients/" + c.script + "?id=" + c.iso + " HTTP/1.0");
    EXPECT_EQ(sent.header_lines, (Strings{
                                     "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                                     "User-Agent: Mozilla/3.0 (compatible)",
                                     "Host: 127.0.0.1",
                                     "Authorization: Basic ZHVwb250OnMzY3JldA==",  // dupont:s3cret
                                 }));
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(f->ListBox5->Items().Count(), 0);
    if (c.row.empty()) {
      EXPECT_EQ(Targets(), (Strings{"/cgi-bin/clients/" + c.script + "?id=" + c.iso, kDay}))
          << "confirmed: no fetch before the last one";
      continue;
    }
    EXPECT_EQ(Targets(), Strings{"/cgi-bin/clients/" + c.script + "?id=" + c.iso});
    EXPECT_EQ(RowOf(c.iso), c.row);
    EXPECT_EQ(f->ListView3->ItemColors(f->ListView3->Items()[IndexOf(c.iso)]).Background,
              c.row[9].empty() ? forms::clWhite : forms::RGB(204, 204, 204));
  }
}

TEST_F(SlotActionsTest, AnythingButTheExactLineFetchesTheDayAgain) {
  struct Case {
    const char* name;
    forms::TMenuItem* client::TForm1::*item;
    const char* iso;
    std::string reply;
    std::string status;
    int fetches;
  };
  const Case cases[] = {
      {"a trailing space", &client::TForm1::Pris1, "101", "Mouvement iso 101 pris \r\n", "Mouvement iso 101 pris ", 1},
      {"another id", &client::TForm1::Pris1, "101", "Mouvement iso 1010 pris", "Mouvement iso 1010 pris", 1},
      {"another case", &client::TForm1::Libre1, "102", "mouvement iso 102 libre", "mouvement iso 102 libre", 1},
      {"the line on a second line", &client::TForm1::Pris1, "101", "\r\nMouvement iso 101 pris", "", 1},
      {"an empty body", &client::TForm1::Indisponible1, "101", "", "0", 1},
      {"\"annul\xC3\xA9\" sent in UTF-8: the day twice", &client::TForm1::Annuler1, "103",
       "Mouvement iso 103 annul\xC3\xA9", "Mouvement iso 103 annul\xC3\x83\xC2\xA9", 2},
      {"a refusal of Annuler: the day twice", &client::TForm1::Annuler1, "103", "Refus\xE9", "Refus\xC3\xA9", 2},
  };
  // The day as the server has it now: one slot more, the others as they were.
  const std::string now = SampleDay() + Line({"rv", "18:00", "", "", "", "", "105", "", "", "3", ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FetchDay(SampleDay());
    ForgetRequests();
    Select(c.iso);
    const Strings before = RowOf(c.iso);
    server.Queue(Body(c.reply));
    for (int i = 0; i < c.fetches; ++i) server.Queue(Body(now));
    Choose(f->*c.item);
    const Strings targets = Targets();
    ASSERT_EQ(targets.size(), 1u + c.fetches);
    for (int i = 1; i <= c.fetches; ++i) EXPECT_EQ(targets[i], kDay);
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(Isos().size(), 5u) << "the list is the server's";
    EXPECT_EQ(RowOf(c.iso), before) << "not rewritten";
    EXPECT_EQ(f->ListBox5->Items().Count(), 0);
  }
}

TEST_F(SlotActionsTest, AnnulerAsksAndAnsweredNoSendsNothing) {
  Select("103");
  dialogs.AnswerMessage(forms::mrNo);
  f->Annuler1->UserClick();
  ASSERT_EQ(dialogs.Messages().size(), 1u);
  EXPECT_EQ(dialogs.Messages()[0].Text, "Voulez-vous Annuler ce Mouvement ?");
  EXPECT_EQ(dialogs.Messages()[0].Caption, "Orvalis Pulse");
  EXPECT_EQ(dialogs.Messages()[0].Type, forms::mtCustom);
  EXPECT_EQ(dialogs.Messages()[0].Buttons, forms::mbYesNo);
  EXPECT_EQ(Sent(), 0u);
  EXPECT_EQ(f->ListBox5->Items().ToVector(), Strings{"103"});
  EXPECT_EQ(RowOf("103")[1], "urgence");
}

TEST_F(SlotActionsTest, AFurtherActionNeedsANewSelection) {
  for (forms::TMenuItem* item : Actions()) {
    SCOPED_TRACE(item->Caption());
    FetchDay(SampleDay());
    Select("101");
    server.Queue(Body(Confirmation(item, "101")));
    if (item == f->Annuler1) server.Queue(Body(SampleDay()));
    Choose(item);
    ForgetRequests();
    Choose(item);
    EXPECT_EQ(Sent(), 0u) << "the second click sends nothing, not even Annuler's day";
  }
}

TEST_F(SlotActionsTest, TheRowRewrittenIsTheOneWhoseIdWasSentWhereverTheSelectionWent) {
  const bool moved = TakeRow101WhileTheSelectionMovesTo104();

  EXPECT_TRUE(moved) << "the selection changed during the wait";
  EXPECT_EQ(RowOf("101"), (Strings{"09:00", "pris", "", "", "", "101", "", "", "3", "pris"}));
  EXPECT_EQ(RowOf("104"), (Strings{"11:00", "Martin", "Paul", "Rappeler", "0102", "104", "p@x.fr", "", "1", ""}));
  EXPECT_EQ(Sent(), 1u);
  EXPECT_EQ(Status(), "Mouvement iso 101 pris");

  // A row gone from the list meanwhile: nothing else is rewritten.
  Select("102");
  auto slower = Body("Mouvement iso 102 libre");
  slower.delay = 600ms;
  server.Queue(slower);
  forms::TTimer clicker(nullptr);
  clicker.SetInterval(50);
  clicker.OnTimer = [&](forms::TObject*) {
    clicker.SetEnabled(false);
    f->BitBtn16->UserClick();  // messages only
  };
  clicker.SetEnabled(true);
  f->Libre1->UserClick();
  EXPECT_EQ(Isos(), Strings{"104"});
  EXPECT_EQ(RowOf("104")[1], "Martin");
}

TEST_F(SlotActionsTest, WithoutTheAccountNothingIsSentAndTheIdIsForgotten) {
  for (forms::TMenuItem* item : Actions()) {
    SCOPED_TRACE(item->Caption());
    Account(server.HostAndPort());
    Select("101");
    f->site_ov->SetText("");
    f->StatusBar1->Panels(0).SetText("");
    item->Click();
    EXPECT_EQ(Sent(), 0u);
    EXPECT_EQ(f->ListBox5->Items().Count(), 0);
    EXPECT_EQ(RowOf("101")[1], "");
    EXPECT_TRUE(dialogs.Messages().empty()) << "not even the question";
    EXPECT_EQ(Status(), item == f->Annuler1 ? "10/12/2026 : Vous n'avez pas de mouvements " : "")
        << "Annuler's day fetch tells the account is missing";
  }
}

TEST_F(SlotActionsTest, ARequestErrorLeavesTheRowAndTheId) {
  for (const auto& failure : client_test::RequestFailures()) {
    for (forms::TMenuItem* item : Actions()) {
      SCOPED_TRACE(failure.name + " " + item->Caption());
      Select("101");
      ForgetRequests();
      f->Memo5->Lines().SetText("old");
      server.Queue(failure.reply);
      Choose(item);
      EXPECT_EQ(Sent(), 1u) << "no day fetch";
      client_test::ExpectFailureShown(failure, Status(), f->Label16->Caption());
      EXPECT_EQ(f->Memo5->Lines().Count(), 0);
      EXPECT_EQ(RowOf("101"), (Strings{"09:00", "", "", "", "", "101", "", "", "3", ""}));
      EXPECT_EQ(f->ListBox5->Items().ToVector(), Strings{"101"});
    }
  }
  Account("127.0.0.1:" + std::to_string(http::stand_in::ClosedPort()));
  Select("101");
  f->Pris1->UserClick();
  EXPECT_EQ(Status(), "Connection refused (Error #111)");
  EXPECT_EQ(f->ListBox5->Items().ToVector(), Strings{"101"});
}

TEST_F(SlotActionsTest, ARowRewrittenWhileAnotherIsSelectedIsDrawnGreyWhole) {
  f->Show();
  f->JvTransparentButton4->Click();  // the agenda page, its rows already listed
  TakeRow101WhileTheSelectionMovesTo104();
  ASSERT_EQ(RowOf("101")[9], "pris");
  // The Heure cell kept its text; it turns grey with the rest of the row.
  EXPECT_EQ(forms::testing::ShownCellColor(*f->ListView3, IndexOf("101"), 1), forms::RGB(204, 204, 204));
}

}  // namespace
