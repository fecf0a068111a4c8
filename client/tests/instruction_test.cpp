// Page 2, the instruction and the stop of visits, against a real HTTP server on 127.0.0.1,
// driving the real main window offscreen.
#include <chrono>
#include <string>
#include <vector>

#include "http/stand-in/server.h"
#include "scripted_replies.h"
#include "window_fixture.h"

namespace {

using client_test::Body;
using Strings = std::vector<std::string>;

class InstructionTest : public client_test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Account(server.HostAndPort(), "cabinet nord", "s3cret");
  }
  std::size_t Sent() const { return server.Requests().size(); }
  std::string LastLine() const { return server.Requests().back().request_line; }

  http::stand_in::Server server;
};

constexpr const char* kTypedLogin = "Authorization: Basic Y2FiaW5ldCBub3JkOnMzY3JldA==";  // cabinet nord:s3cret

TEST_F(InstructionTest, TheInstructionGoesWithPlusForSpacesAndTheLoginAsTyped) {
  struct Case {
    const char* typed;
    const char* sent;
  };
  const Case cases[] = {
      {"Rappeler le patient", "Rappeler+le+patient"},
      {"   ", "+++"},
      {"Appel & retour = oui #2 100% +33", "Appel+%26+retour+%3D+oui+%232+100%25+%2B33"},
      {"Pr\xC3\xA9venir ?Martin", "Pr\xE9venir+?Martin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    f->Edit1->SetText("");
    f->Edit1->UserType(c.typed);
    server.Queue(Body("Consigne re\xE7ue\r\n\r\nMerci"));
    f->Button3->UserClick();
    EXPECT_EQ(LastLine(), std::string("GET /cgi-bin/clients/indycons.pl?motif=") + c.sent + " HTTP/1.0");
    EXPECT_EQ(server.Requests().back().header_lines.back(), kTypedLogin);
    EXPECT_EQ(f->nom_ov->Text(), "cabinet nord") << "not rewritten";
    EXPECT_EQ(f->Memo3->Lines().ToVector(), (Strings{"Consigne re\xC3\xA7ue", "", "Merci"}));
    EXPECT_EQ(f->Edit1->Text(), c.typed) << "the instruction stays";
  }
  EXPECT_EQ(Status(), "") << "the status bar is not written";

  // Twice: sent twice.
  const auto before = Sent();
  server.Queue(Body("ok"));
  server.Queue(Body("ok"));
  f->Button3->UserClick();
  f->Button3->UserClick();
  EXPECT_EQ(Sent(), before + 2);
}

TEST_F(InstructionTest, ThePageShowsItsTexts) {
  EXPECT_EQ(f->Edit1->Hint(), "Saisir votre consigne");
  EXPECT_EQ(f->Button3->Caption(), "Envoi");
  EXPECT_EQ(f->Button3->Hint(), "Envoi de votre consigne");
  EXPECT_EQ(f->Label6->Caption(), "Stopper les visites (vad)  aujourd'hui");
  EXPECT_EQ(f->Button9->Caption(), "Stop VAD");
  EXPECT_EQ(f->Button9->Hint(), "Stopper les visites (vad)  aujourd'hui");
  EXPECT_TRUE(f->Memo3->Visible());
  EXPECT_EQ(f->Memo3->ScrollBars(), forms::ssVertical);
  f->JvTransparentButton1->UserClick();
  EXPECT_EQ(f->PageControl1->ActivePageIndex(), client::kPageInstruction);
}

TEST_F(InstructionTest, NothingIsSentWithoutAnInstructionOrTheAccount) {
  f->Memo3->Lines().SetText("earlier");
  f->Button3->UserClick();  // empty instruction
  f->Edit1->UserType("Rappeler");
  for (auto* box : {f->nom_ov, f->pass_ov, f->site_ov}) {
    Account(server.HostAndPort());
    box->SetText("");
    f->Button3->UserClick();
    f->Button9->UserClick();
  }
  EXPECT_EQ(Sent(), 0u);
  EXPECT_TRUE(dialogs.Messages().empty());
  EXPECT_EQ(f->Memo3->Lines().ToVector(), Strings{"earlier"});
}

TEST_F(InstructionTest, StopVisitsAsksThenSendsNoQueryWithTheLoginAsTyped) {
  f->Memo3->Lines().SetText("earlier");
  dialogs.AnswerMessage(forms::mrNo);
  f->Button9->UserClick();
  ASSERT_EQ(dialogs.Messages().size(), 1u);
  EXPECT_EQ(dialogs.Messages()[0].Text, "Voulez-vous stopper les visites ?");
  EXPECT_EQ(dialogs.Messages()[0].Caption, "Orvalis Pulse");
  EXPECT_EQ(dialogs.Messages()[0].Type, forms::mtCustom);
  EXPECT_EQ(dialogs.Messages()[0].Buttons, forms::mbYesNo);
  EXPECT_EQ(Sent(), 0u);
  EXPECT_EQ(f->Memo3->Lines().ToVector(), Strings{"earlier"});

  dialogs.AnswerMessage(forms::mrYes);
  server.Queue(Body("Visites stopp\xE9" "es"));
  f->Button9->UserClick();
  ASSERT_EQ(Sent(), 1u);
  EXPECT_EQ(LastLine(), "GET /cgi-bin/clients/indystop.pl HTTP/1.0");
  EXPECT_EQ(server.Requests().back().header_lines.back(), kTypedLogin);
  EXPECT_EQ(f->nom_ov->Text(), "cabinet nord");
  EXPECT_EQ(f->Memo3->Lines().ToVector(), Strings{"Visites stopp\xC3\xA9" "es"});

  // An agenda request afterwards rewrites the login, and keeps it so.
  server.Queue(Body(""));
  f->BitBtn17->UserClick();
  EXPECT_EQ(f->nom_ov->Text(), "cabinet_nord");
}

TEST_F(InstructionTest, ARequestErrorLeavesMemo3Empty) {
  f->Edit1->UserType("Rappeler");
  for (const auto& failure : client_test::RequestFailures()) {
    for (forms::TButton* button : {f->Button3, f->Button9}) {
      SCOPED_TRACE(failure.name + " " + button->Caption());
      f->Memo3->Lines().SetText("earlier");
      if (button == f->Button9) dialogs.AnswerMessage(forms::mrYes);
      server.Queue(failure.reply);
      button->UserClick();
      client_test::ExpectFailureShown(failure, Status(), f->Label16->Caption());
      EXPECT_EQ(f->Memo3->Lines().Count(), 0);
    }
  }
  Account("127.0.0.1:" + std::to_string(http::stand_in::ClosedPort()));
  f->Button3->UserClick();
  EXPECT_EQ(Status(), "Connection refused (Error #111)");
}

TEST_F(InstructionTest, AHugeReplyLineWithoutABlankIsShownInTheMemoInBoundedTime) {
  f->Show();
  f->JvTransparentButton1->Click();  // page 2, the memo on screen
  std::string line;
  while (line.size() < (1u << 20)) line += "0123456789abcdef";
  server.Queue(Body("Refus\r\n" + line));
  f->Edit1->SetText("Rappeler");
  const auto start = std::chrono::steady_clock::now();
  f->Button3->UserClick();
  f->Repaint();
  forms::Application->ProcessMessages();
  // Generous: it took 45 s; it takes a fraction of a second now, even under the sanitizers.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  ASSERT_EQ(f->Memo3->Lines().Count(), 2);
  EXPECT_EQ(f->Memo3->Lines()[1], line) << "the memo holds the whole line";
}

}  // namespace
