// The booking dialog against a real HTTP server on 127.0.0.1, opened from the real agenda list
// offscreen.
#include <string>
#include <vector>

#include "agenda_fixture.h"
#include "forms/test_support/user_input.h"

namespace {

using client_test::AgendaTest;
using client_test::Body;
using Strings = std::vector<std::string>;

class BookingTest : public AgendaTest {
 protected:
  void SetUp() override {
    AgendaTest::SetUp();
    FetchDay(SampleDay());
    Open("101");
  }
  // A double click on the slot of that id.
  void Open(const std::string& iso) {
    f->ListView3->UserDblClickItem(IndexOf(iso));
    ForgetRequests();
  }
  void Type(const std::string& nom, const std::string& prenom, const std::string& tel, const std::string& fax,
            const std::string& adresse, const std::string& motif) {
    b->Edit1->UserType(nom);
    b->Edit2->UserType(prenom);
    b->Edit3->UserType(tel);
    b->Edit4->UserType(fax);
    b->Edit6->UserType(adresse);
    b->Edit7->UserType(motif);
  }
  Strings Fields() const {
    return {b->Edit1->Text(), b->Edit2->Text(), b->Edit3->Text(), b->Edit4->Text(),
            b->Edit6->Text(), b->Edit7->Text(), std::to_string(b->SpinEdit1->Value())};
  }
};

TEST_F(BookingTest, TheQueryHoldsEveryKeyInOrderWithTheTypedValues) {
  Account(server.HostAndPort(), "cabinet nord", "s3cret");
  ASSERT_TRUE(b->Visible());
  EXPECT_EQ(b->Caption(), "Rendez-vous 09:00");
  Type("Le Gall", "Ana\xC3\xAFs", "06 12 34 56 78", "+33 4 78", "3 rue #5", "Vaccin & rappel +1 = 100%");
  b->SpinEdit1->UserEnterText("3");
  server.Queue(Body("Refus"));
  b->Button1->UserClick();

  const auto requests = server.Requests();
  ASSERT_EQ(Sent(), 1u);
  EXPECT_EQ(requests.back().request_line,
            "GET /cgi-bin/clients/indyrendez.pl?id=101&nom=Le+Gall&prenom=Ana\xEFs&tel=0612345678&fax=%2B33478"
            "&creneau=3&adresse=3+rue+%235&motif=Vaccin+%26+rappel+%2B1+%3D+100%25 HTTP/1.0");
  EXPECT_EQ(requests.back().header_lines.back(), "Authorization: Basic Y2FiaW5ldF9ub3JkOnMzY3JldA==");
  EXPECT_EQ(f->nom_ov->Text(), "cabinet_nord");

  // Nothing typed: every key all the same.
  b->Edit1->SetText("");
  b->Edit2->SetText("");
  b->Edit3->SetText("");
  b->Edit4->SetText("");
  b->Edit6->SetText("");
  b->Edit7->SetText("");
  b->SpinEdit1->SetValue(1);
  server.Queue(Body("Refus"));
  b->Button1->UserClick();
  EXPECT_EQ(LastTarget(), "/cgi-bin/clients/indyrendez.pl?id=&nom=&prenom=&tel=&fax=&creneau=1&adresse=&motif=")
      << "the id went with the refusal";
}

TEST_F(BookingTest, TheSlotCountStaysWithinOneToFour) {
  struct Case {
    const char* typed;
    int value;
  };
  const Case cases[] = {{"2", 2}, {"9", 4}, {"0", 1}, {"-3", 1}, {"abc", 1}, {"", 1}, {" 4 ", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    b->SpinEdit1->UserEnterText(c.typed);
    EXPECT_EQ(b->SpinEdit1->Value(), c.value);
  }
  b->SpinEdit1->UserEnterText("abc");
  b->Edit5->SetText("101");
  server.Queue(Body("Refus"));
  b->Button1->UserClick();
  EXPECT_NE(LastTarget().find("&creneau=1&"), std::string::npos) << LastTarget();
}

TEST_F(BookingTest, RepliesDecideBetweenClosingAndTellingTheRefusal) {
  struct Case {
    const char* name;
    std::string reply;
    bool booked;
    std::string shown;  // the message box, when refused
  };
  const Case cases[] = {
      {"OK, further lines ignored", "OK\r\nR\xE9serv\xE9", true, ""},
      {"OK on its own", "OK", true, ""},
      {"another case", "Ok", false, "Ok"},
      {"a trailing space", "OK \r\n", false, "OK "},
      {"a refusal", "Ce cr\xE9neau n'est plus libre\r\nOK", false, "Ce cr\xC3\xA9neau n'est plus libre"},
      {"an empty body", "", false, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FetchDay(SampleDay());
    Open("101");
    dialogs.ClearRecords();
    Type("Roux", "Marie", "0612", "", "Lyon", "Vaccin");
    b->SpinEdit1->SetValue(2);
    server.Queue(Body(c.reply));
    if (c.booked) server.Queue(Body(SampleDay()));  // the day, after the booking
    b->Button1->UserClick();
    EXPECT_EQ(b->Edit5->Text(), "") << "a new try needs a new double click";
    if (c.booked) {
      EXPECT_FALSE(b->Visible());
      EXPECT_EQ(Sent(), 2u);
      EXPECT_EQ(LastTarget(), "/cgi-bin/clients/indya.pl?date=10/12/2026") << "the day shows the booking";
      EXPECT_TRUE(dialogs.Messages().empty());
      EXPECT_EQ(Fields(), (Strings{"", "", "", "", "", "", "1"})) << "ready for the next booking";
    } else {
      EXPECT_TRUE(b->Visible());
      EXPECT_EQ(Sent(), 1u);
      ASSERT_EQ(dialogs.Messages().size(), 1u);
      EXPECT_EQ(dialogs.Messages()[0].Text, c.shown);
      EXPECT_EQ(dialogs.Messages()[0].Buttons, forms::TMsgDlgButtons{forms::mbOK});
      EXPECT_EQ(Fields(), (Strings{"Roux", "Marie", "0612", "", "Lyon", "Vaccin", "2"})) << "nothing typed is lost";
    }
    for (auto* edit : {b->Edit1, b->Edit2, b->Edit3, b->Edit4, b->Edit6, b->Edit7}) edit->SetText("");
  }
}

TEST_F(BookingTest, ABookingTakenIsClearedEvenWhenTheDayCannotBeFetched) {
  Type("Roux", "Marie", "0612", "", "", "Vaccin");
  server.Queue(Body("OK"));
  server.Queue(client_test::Failing(500, "Internal Server Error"));
  b->Button1->UserClick();
  EXPECT_EQ(Sent(), 2u);
  EXPECT_FALSE(b->Visible());
  EXPECT_EQ(Fields(), (Strings{"", "", "", "", "", "", "1"})) << "booked: not to be sent twice";
  EXPECT_EQ(b->Edit5->Text(), "");
  EXPECT_EQ(Status(), "Internal Server Error");
  EXPECT_EQ(f->ListView3->Items().Count(), 0);
}

TEST_F(BookingTest, CancelKeepsTheFieldsAndAnotherSlotTakesOnlyItsIdAndTime) {
  Type("Roux", "", "", "", "", "Suivi");
  b->Button2->UserClick();
  EXPECT_FALSE(b->Visible());
  EXPECT_EQ(Sent(), 0u);
  FetchDay(SampleDay() + Line({"rv", "18:30", "", "", "", "", "105", "", "", "3", ""}));
  Open("105");
  EXPECT_TRUE(b->Visible());
  EXPECT_EQ(b->Caption(), "Rendez-vous 18:30");
  EXPECT_EQ(b->Edit5->Text(), "105");
  EXPECT_EQ(b->Edit1->Text(), "Roux");
  EXPECT_EQ(b->Edit7->Text(), "Suivi");

  // While it is up, the agenda goes on: a selection changes the caption only.
  Select("104");
  EXPECT_EQ(b->Caption(), "Rendez-vous 11:00");
  EXPECT_EQ(b->Edit5->Text(), "105");
}

TEST_F(BookingTest, ADialogOpenedOnAnotherSlotComesToTheFrontWithTheFocus) {
  b->Close();
  f->Show();
  FetchDay(SampleDay() + Line({"rv", "18:30", "", "", "", "", "105", "", "", "3", ""}));
  forms::TListView& list = *f->ListView3;
  forms::testing::DoubleClickAt(list, forms::testing::RowPoint(list, IndexOf("101")));
  ASSERT_TRUE(b->Visible());
  EXPECT_TRUE(forms::testing::IsActiveWindow(*b));
  // The user goes back to the agenda, and double-clicks another free slot.
  forms::testing::ClickAt(list, forms::testing::RowPoint(list, IndexOf("104")));
  ASSERT_TRUE(forms::testing::IsActiveWindow(*f));
  forms::testing::DoubleClickAt(list, forms::testing::RowPoint(list, IndexOf("105")));
  EXPECT_EQ(b->Caption(), "Rendez-vous 18:30");
  EXPECT_EQ(b->Edit5->Text(), "105");
  EXPECT_TRUE(forms::testing::IsActiveWindow(*b)) << "not left behind the main window";
}

TEST_F(BookingTest, WithoutTheAccountNothingIsSentAndNothingIsCleared) {
  Type("Roux", "Marie", "", "", "", "");
  f->pass_ov->SetText("");
  b->Button1->UserClick();
  EXPECT_EQ(Sent(), 0u);
  EXPECT_TRUE(b->Visible());
  EXPECT_TRUE(dialogs.Messages().empty());
  EXPECT_EQ(b->Edit1->Text(), "Roux");
  EXPECT_EQ(b->Edit5->Text(), "101") << "the slot can be booked once the account is filled in";
}

TEST_F(BookingTest, ARequestErrorKeepsTheDialogItsFieldsAndTheLastReply) {
  server.Queue(Body("Refus"));
  b->Button1->UserClick();
  ASSERT_EQ(b->Memo3->Lines().ToVector(), Strings{"Refus"});
  for (const auto& failure : client_test::RequestFailures()) {
    SCOPED_TRACE(failure.name);
    b->Edit5->SetText("101");
    b->Edit1->SetText("Roux");
    dialogs.ClearRecords();
    server.Queue(failure.reply);
    b->Button1->UserClick();
    client_test::ExpectFailureShown(failure, Status(), f->Label16->Caption());
    EXPECT_TRUE(dialogs.Messages().empty());
    EXPECT_TRUE(b->Visible());
    EXPECT_EQ(b->Edit1->Text(), "Roux");
    EXPECT_EQ(b->Edit5->Text(), "101");
    EXPECT_EQ(b->Memo3->Lines().ToVector(), Strings{"Refus"}) << "not cleared before the request";
  }
  Account("127.0.0.1:" + std::to_string(http::stand_in::ClosedPort()));
  b->Button1->UserClick();
  EXPECT_EQ(Status(), "Connection refused (Error #111)");
  EXPECT_EQ(b->Edit5->Text(), "101");
}

}  // namespace
