// The day agenda of page 6 against a real HTTP server on 127.0.0.1, driving the real main
// window offscreen: the day fetch, the rows, their colours and hints, the filters, the page
// button and the selection rules.
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "agenda_fixture.h"
#include "forms/sysutils.h"
#include "forms/test_support/user_input.h"
#include "forms/timer.h"
#include "list_fill.h"
#include "mail_fixture.h"

namespace {

using client_test::AgendaTest;
using client_test::Body;
using namespace std::chrono_literals;
using forms::EncodeDate;
using Strings = std::vector<std::string>;

const char* const kNoDay = " : Vous n'avez pas de mouvements ";

TEST_F(AgendaTest, TheDayFetchSendsThePickedDayInTheShortDateFormat) {
  Account(server.HostAndPort(), "cabinet nord", "s3cret");
  FetchDay(SampleDay());
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line, "GET /cgi-bin/clients/indya.pl?date=10/12/2026 HTTP/1.0");
  EXPECT_EQ(requests[0].header_lines, (Strings{
                                          "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                                          "User-Agent: Mozilla/3.0 (compatible)",
                                          "Host: 127.0.0.1",
                                          "Authorization: Basic Y2FiaW5ldF9ub3JkOnMzY3JldA==",  // cabinet_nord
                                      }));
  EXPECT_EQ(f->nom_ov->Text(), "cabinet_nord");
  EXPECT_EQ(Isos(), (Strings{"101", "102", "103", "104"}));
  EXPECT_EQ(Status(), "") << "a fetch that succeeds writes no status";

  // Another user's format: its order and separator.
  auto& format = forms::FormatSettings();
  const forms::TFormatSettings saved = format;
  format.ShortDateFormat = "yyyy-mm-dd";
  format.DateSeparator = '-';
  FetchDay("");
  format = saved;
  EXPECT_EQ(LastTarget(), "/cgi-bin/clients/indya.pl?date=2026-12-10");
}

TEST_F(AgendaTest, RowsHoldTheTenFieldsAfterTheKindAsSentInElevenColumns) {
  FetchDay(Line({"rv", " 09:00 ", " Nom ", "Pr\xE9nom", "M", "T", "7", "F", "A", "3", "", "extra"}) +
           "vi|10:00|Durand\r\n" + "message|11:00|x|||||||1|pris|\r\n");
  ASSERT_EQ(f->ListView3->Items().Count(), 3);
  EXPECT_EQ(f->ListView3->Items()[0]->SubItems().ToVector(),
            (Strings{" 09:00 ", " Nom ", "Pr\xC3\xA9nom", "M", "T", "7", "F", "A", "3", ""}))
      << "fields are not trimmed; an eleventh separator ends the line";
  EXPECT_EQ(f->ListView3->Items()[1]->SubItems().ToVector(), (Strings{"10:00", "Durand", "", "", "", "", "", "", "", ""}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f->ListView3->Items()[i]->Caption(), "");
  EXPECT_EQ(f->ListView3->Items()[0]->ImageIndex(), 1);
  EXPECT_EQ(f->ListView3->Items()[1]->ImageIndex(), 0);
  EXPECT_EQ(f->ListView3->Items()[2]->ImageIndex(), 2);

  auto& columns = f->ListView3->Columns();
  ASSERT_EQ(columns.Count(), 11);
  const Strings captions = {"", "Heure", "Nom", "Pr\xC3\xA9nom", "Motif", "T\xC3\xA9l", "Iso", "Fax/Mail/Gsm",
                            "Adresse", "numero", "pris"};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(columns[i].Caption(), captions[i]);
  for (const auto& [index, width] : std::vector<std::pair<int, int>>{{0, 20}, {2, 100}, {3, 100}, {4, 120}, {5, 80},
                                                                     {6, 0}, {9, 0}, {10, 0}})
    EXPECT_EQ(columns[index].Width(), width) << "column " << index;
  EXPECT_TRUE(columns[8].AutoSize());
  EXPECT_FALSE(f->ListView3->MultiSelect());
  EXPECT_EQ(f->ListView3->SmallImages(), f->ListView1->SmallImages()) << "the kind images are shared";
  EXPECT_EQ(f->DateTimePicker1->DateFormat(), forms::dfLong);
}

// The cases of the day view, each from a fresh page (no rows, the account filled in, the
// picker on the fixed day).
TEST_F(AgendaTest, DayViewCases) {
  const auto hintOfFirstRow = [&] {
    f->Button4Click(f);
    f->JvTransparentButton4Click(f);
    forms::Application->ProcessMessages();
    f->ListView3->SetHint("");
    f->ListView3->UserMouseMove(40, 5);
    return f->ListView3->Hint();
  };
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"a free slot: image 1, no hint, Indisponible and Pris, a double click books it",
       [&] {
         FetchDay(Line({"rv", "09:00", "", "", "", "", "123", "", "", "3", ""}));
         EXPECT_EQ(f->ListView3->Items()[0]->ImageIndex(), 1);
         EXPECT_EQ(hintOfFirstRow(), "");
         f->ListView3->UserDblClickItem(0);
         EXPECT_EQ(Offers(), (std::vector<bool>{false, false, true, true, false}));
         EXPECT_EQ(b->Edit5->Text(), "123");
         EXPECT_TRUE(b->Visible());
         EXPECT_EQ(b->Caption(), "Rendez-vous 09:00");
       }},
      {"an urgent visit given: red on grey, a hint, Annuler alone",
       [&] {
         FetchDay(Line({"vi", "10:00", "urgence", "Mme", "m", "t", "55", "", "", "2", "donne"}));
         const forms::TItemColors colors = f->ListView3->ItemColors(f->ListView3->Items()[0]);
         EXPECT_EQ(colors.Text, forms::RGB(255, 0, 0));
         EXPECT_EQ(colors.Background, forms::RGB(204, 204, 204));
         EXPECT_NE(hintOfFirstRow(), "");
         f->ListView3->UserDblClickItem(0);
         EXPECT_EQ(Offers(), (std::vector<bool>{false, true, false, false, false}));
         EXPECT_FALSE(b->Visible()) << "only a free slot opens the booking";
         EXPECT_EQ(b->Edit5->Text(), "55") << "the id is written all the same";
       }},
      {"other rows: black on white, taken slot labels offer Libre, status 1 offers Lu",
       [&] {
         FetchDay(Line({"rv", "09:00", "cr\xE9neau double", "", "", "", "1", "", "", "3", ""}) +
                  Line({"message", "09:10", "Urgence", "", "", "", "2", "", "", "1", "Pris"}));
         const forms::TItemColors colors = f->ListView3->ItemColors(f->ListView3->Items()[1]);
         EXPECT_EQ(colors.Text, forms::clBlack) << "names and flags are compared exactly";
         EXPECT_EQ(colors.Background, forms::clWhite);
         Select("1");
         EXPECT_EQ(Offers(), (std::vector<bool>{false, false, false, false, true}));
         Select("2");
         EXPECT_EQ(Offers(), (std::vector<bool>{true, true, false, false, false}));
       }},
      {"&copy; is removed by the fetch, kept by a filter",
       [&] {
         FetchDay(Line({"rv", "09:00", "N", "", "a&copy;b&COPY;c", "", "1", "", "", "2", ""}));
         EXPECT_EQ(RowOf("1")[3], "ab&COPY;c");
         f->BitBtn14->UserClick();
         EXPECT_EQ(RowOf("1")[3], "a&copy;b&COPY;c");
       }},
      {"the hint: the picked day, and a motif with two \"-- \" on three lines",
       [&] {
         FetchDay(Line({"vi", "10:00", "Petit", "Anne", "un-- deux-- trois", "0478", "9", "06", "Lyon", "2", ""}));
         EXPECT_EQ(hintOfFirstRow(), "10/12/2026 \xC3\xA0 10:00\rPetit Anne\r-----\run\rdeux\rtrois\r-----\rLyon\r-----\r"
                                     "0478 - 06\rIso : 9");
         EXPECT_EQ(forms::Application->HintHidePause(), 15000);
         f->ListView3->UserMouseMove(40, f->ListView3->Height() - 5);
         EXPECT_EQ(f->ListView3->Hint(), "") << "no hint off the rows";
       }},
      {"a line without a time is not listed; an unknown kind with a time gets image 0",
       [&] {
         FetchDay("message||Sans|heure\r\nvisite|12:00|X\r\nrv\r\n|13:00|sans genre\r\n");
         ASSERT_EQ(f->ListView3->Items().Count(), 1);
         EXPECT_EQ(RowOf("")[0], "12:00");
         EXPECT_EQ(f->ListView3->Items()[0]->ImageIndex(), 0);
       }},
      {"stepping from the last day of the year fetches the first of the next",
       [&] {
         f->DateTimePicker1->SetDateTime(EncodeDate(2026, 12, 31) + forms::EncodeTime(18, 0, 0));
         server.Queue(Body(""));
         f->Button7->UserClick();
         EXPECT_EQ(LastTarget(), "/cgi-bin/clients/indya.pl?date=01/01/2027");
         server.Queue(Body(""));
         f->Button8->UserClick();
         server.Queue(Body(""));
         f->Button8->UserClick();
         EXPECT_EQ(LastTarget(), "/cgi-bin/clients/indya.pl?date=30/12/2026");
       }},
      {"the page button fetches today only while the list is empty",
       [&] {
         f->DateTimePicker1->SetDateTime(EncodeDate(2026, 11, 2));
         server.Queue(Body(Line({"rv", "09:00", "", "", "", "", "1", "", "", "3", ""})));
         f->JvTransparentButton4->UserClick();
         EXPECT_EQ(f->PageControl1->ActivePageIndex(), client::kPageAgenda);
         EXPECT_FALSE(f->JvTransparentButton4->AutoGray());
         for (auto* other : {f->JvTransparentButton3, f->JvTransparentButton1, f->JvTransparentButton2,
                             f->JvTransparentButton5})
           EXPECT_TRUE(other->AutoGray());
         EXPECT_EQ(LastTarget(), "/cgi-bin/clients/indya.pl?date=10/12/2026") << "the picker back to today";
         f->DateTimePicker1->SetDateTime(EncodeDate(2026, 11, 2));
         f->JvTransparentButton4->UserClick();
         EXPECT_EQ(Sent(), 1u) << "rows listed: nothing sent";
         EXPECT_EQ(f->DateTimePicker1->Date(), EncodeDate(2026, 11, 2));
         f->BitBtn16->UserClick();  // no message that day
         EXPECT_EQ(f->ListView3->Items().Count(), 0);
         server.Queue(Body(""));
         f->JvTransparentButton4->UserClick();
         EXPECT_EQ(Sent(), 2u) << "after a filter that kept nothing the page button fetches";
         EXPECT_EQ(f->DateTimePicker1->Date(), EncodeDate(2026, 12, 10));
       }},
      {"typing a date fetches nothing; a day picked in the calendar is fetched",
       [&] {
         f->DateTimePicker1->SetDateTime(EncodeDate(2026, 12, 24));
         EXPECT_EQ(Sent(), 0u);
         server.Queue(Body(""));
         f->DateTimePicker1->UserPickDate(EncodeDate(2026, 12, 25));
         EXPECT_EQ(LastTarget(), "/cgi-bin/clients/indya.pl?date=25/12/2026");
       }},
      {"a deselection clears the id, the menu keeps its state, an action then sends nothing",
       [&] {
         FetchDay(SampleDay());
         Select("101");
         EXPECT_EQ(f->ListBox5->Items().ToVector(), Strings{"101"});
         f->ListView3->UserClickEmpty();
         EXPECT_EQ(f->ListBox5->Items().Count(), 0);
         EXPECT_EQ(Offers(), (std::vector<bool>{false, false, true, true, false}));
         const auto before = Sent();
         f->Pris1->UserClick();
         EXPECT_EQ(Sent(), before);
         EXPECT_EQ(RowOf("101")[1], "");
       }},
      {"a list built anew forgets the id picked in the old one",
       [&] {
         FetchDay(SampleDay());
         Select("101");
         FetchDay(SampleDay());
         EXPECT_EQ(f->ListBox5->Items().Count(), 0);
         Select("101");
         f->BitBtn14->UserClick();
         EXPECT_EQ(f->ListBox5->Items().Count(), 0) << "a filter too";
         const auto before = Sent();
         f->Pris1->Click();
         EXPECT_EQ(Sent(), before) << "no row was picked in this list";
       }},
      {"a filter before any fetch lists nothing",
       [&] {
         for (auto* filter : {f->BitBtn14, f->BitBtn15, f->BitBtn16}) filter->UserClick();
         EXPECT_EQ(f->ListView3->Items().Count(), 0);
         EXPECT_EQ(Sent(), 0u);
       }},
      {"without the account: nothing sent, the list kept, Label16 cleared",
       [&] {
         FetchDay(SampleDay());
         for (auto* box : {f->nom_ov, f->pass_ov, f->site_ov}) {
           Account(server.HostAndPort());
           box->SetText("");
           f->Label16->SetCaption("old error");
           f->BitBtn17->UserClick();
           EXPECT_EQ(Status(), std::string("10/12/2026") + kNoDay);
           EXPECT_EQ(f->Label16->Caption(), "");
           EXPECT_EQ(Isos().size(), 4u);
           EXPECT_EQ(f->Memo2->Lines().Count(), 4);
         }
         EXPECT_EQ(Sent(), 1u);
       }},
      {"an empty body: no rows, Memo2 holds \"0\", a filter lists nothing",
       [&] {
         FetchDay(SampleDay());
         FetchDay("");
         EXPECT_EQ(f->ListView3->Items().Count(), 0);
         EXPECT_EQ(f->Memo2->Lines().ToVector(), Strings{"0"});
         f->BitBtn16->UserClick();
         EXPECT_EQ(f->ListView3->Items().Count(), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetRequests();
    Account(server.HostAndPort());
    f->ListView3->Items().Clear();
    f->Memo2->Lines().Clear();
    f->ListBox5->Items().Clear();
    f->DateTimePicker1->SetDateTime(client_test::FixedNow());
    b->Hide();
    b->Edit5->SetText("");
    f->StatusBar1->Panels(0).SetText("");
    c.run();
  }
}

TEST_F(AgendaTest, AFailedFetchShowsTheErrorAndNoRowOfAnotherDay) {
  for (const auto& failure : client_test::RequestFailures()) {
    SCOPED_TRACE(failure.name);
    FetchDay(SampleDay());
    Select("101");
    server.Queue(failure.reply);
    f->Button7->UserClick();
    client_test::ExpectFailureShown(failure, Status(), f->Label16->Caption());
    EXPECT_EQ(f->Memo2->Lines().Count(), 0);
    EXPECT_EQ(f->ListView3->Items().Count(), 0) << "yesterday's rows are not shown under the new day";
    EXPECT_EQ(f->ListBox5->Items().Count(), 0);
    EXPECT_EQ(f->DateTimePicker1->Date(), EncodeDate(2026, 12, 11));
    f->DateTimePicker1->SetDateTime(client_test::FixedNow());
  }
  FetchDay(SampleDay());
  Account("127.0.0.1:" + std::to_string(http::stand_in::ClosedPort()));
  f->BitBtn17->UserClick();
  EXPECT_EQ(Status(), "Connection refused (Error #111)");
  EXPECT_EQ(f->ListView3->Items().Count(), 0);
}

TEST_F(AgendaTest, WhileADayIsFetchedNoRowOfAnotherDayIsListedAndALateReplyForAnotherDayIsDropped) {
  FetchDay(SampleDay());
  Select("101");
  // A slow day: nothing is listed, nor can be acted on, while it is on its way.
  auto slow = Body(Line({"rv", "08:00", "", "", "", "", "201", "", "", "3", ""}));
  slow.delay = 600ms;
  server.Queue(slow);
  forms::TTimer probe(nullptr);
  probe.SetInterval(50);
  int listedDuringTheWait = -1;
  std::size_t idsDuringTheWait = 99;
  probe.OnTimer = [&](forms::TObject*) {
    probe.SetEnabled(false);
    listedDuringTheWait = f->ListView3->Items().Count();
    idsDuringTheWait = static_cast<std::size_t>(f->ListBox5->Items().Count());
  };
  probe.SetEnabled(true);
  f->Button7->UserClick();
  EXPECT_EQ(listedDuringTheWait, 0) << "the previous day's rows are gone under the new date";
  EXPECT_EQ(idsDuringTheWait, 0u);
  EXPECT_EQ(Isos(), Strings{"201"});

  // Two fetches in flight: the day the picker shows wins, whichever reply ends last.
  slow.body = Line({"rv", "08:00", "", "", "", "", "301", "", "", "3", ""});
  server.Queue(slow);  // for the 12th
  server.Queue(Body(Line({"rv", "08:30", "", "", "", "", "401", "", "", "3", ""})));  // for the 13th
  probe.OnTimer = [&](forms::TObject*) {
    probe.SetEnabled(false);
    f->Button7->UserClick();  // the next day, while the 12th is on its way
  };
  probe.SetEnabled(true);
  f->Button7->UserClick();
  EXPECT_FALSE(probe.Enabled());
  ASSERT_EQ(Sent(), 4u);
  EXPECT_EQ(f->DateTimePicker1->Date(), EncodeDate(2026, 12, 13));
  EXPECT_EQ(Isos(), Strings{"401"}) << "the 12th's reply, which ended last, is dropped";
  EXPECT_EQ(f->Memo2->Lines().ToVector(), Strings{"rv|08:30|||||401|||3|"});
}

TEST_F(AgendaTest, TheAgendaButtonPressedWhileADayIsOnItsWayKeepsThatDay) {
  f->Show();
  // The 11th's reply waits until the test lets it go; any other day answers at once.
  std::promise<void> letGo;
  const std::shared_future<void> released = letGo.get_future().share();
  server.SetHandler([released](const http::stand_in::RecordedRequest& request) {
    if (request.target.find("date=11/12/2026") == std::string::npos)
      return Body(Line({"rv", "08:00", "", "", "", "", "999", "", "", "3", ""}));
    released.wait_for(10s);
    return Body(Line({"rv", "09:00", "", "", "", "", "201", "", "", "3", ""}));
  });
  forms::TTimer probe(nullptr);
  probe.SetInterval(1);
  probe.OnTimer = [&](forms::TObject*) {
    probe.SetEnabled(false);
    f->JvTransparentButton4->UserClick();  // "Agenda", the list empty while the 11th waits
    letGo.set_value();
  };
  probe.SetEnabled(true);
  f->Button7->UserClick();  // the 11th
  EXPECT_FALSE(probe.Enabled());
  EXPECT_EQ(f->PageControl1->ActivePageIndex(), 6);
  EXPECT_EQ(f->DateTimePicker1->Date(), EncodeDate(2026, 12, 11)) << "not reset to today";
  EXPECT_EQ(Sent(), 1u);
  EXPECT_EQ(Isos(), Strings{"201"}) << "the chosen day's reply is listed";
}

TEST_F(AgendaTest, ADayChosenInTheCalendarIsFetchedWhicheverWayTheCalendarCloses) {
  f->Show();
  forms::TDateTimePicker& picker = *f->DateTimePicker1;
  server.Queue(Body(SampleDay()));
  f->JvTransparentButton4->Click();  // the agenda page, today
  const auto waitForRequests = [&](std::size_t n) {
    for (int i = 0; i < 2000 && Sent() < n; ++i) {
      forms::Application->ProcessMessages();
      std::this_thread::sleep_for(2ms);
    }
    return Sent() == n;
  };
  struct Case {
    const char* name;
    forms::testing::Key move;
    std::function<void()> close;
    const char* day;
  } cases[] = {
      {"Enter", forms::testing::Key::Right, [] { forms::testing::PressKeyOnPopup(forms::testing::Key::Enter); },
       "11/12/2026"},
      {"Escape", forms::testing::Key::Down, [] { forms::testing::PressKeyOnPopup(forms::testing::Key::Escape); },
       "18/12/2026"},
      {"a click outside", forms::testing::Key::Left, [&] { forms::testing::ClickOutsidePopup(picker); },
       "17/12/2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetRequests();
    server.Queue(Body(SampleDay()));
    forms::testing::ClickAt(picker, {picker.Width() - 6, picker.Height() / 2});
    ASSERT_TRUE(forms::testing::PressKeyOnPopup(c.move)) << "the calendar is open";
    c.close();
    ASSERT_TRUE(waitForRequests(1));
    EXPECT_EQ(LastTarget(), std::string("/cgi-bin/clients/indya.pl?date=") + c.day);
    EXPECT_EQ(forms::DateToStr(picker.Date()), c.day);
    EXPECT_EQ(Isos(), (Strings{"101", "102", "103", "104"}));
  }
}

TEST_F(AgendaTest, F4AndAltDownOpenTheCalendarAsInOtherDatePickers) {
  f->Show();
  forms::TDateTimePicker& picker = *f->DateTimePicker1;
  f->PageControl1->SetActivePageIndex(6);
  using forms::testing::Key;
  const struct {
    const char* name;
    Key key;
    bool alt;
    const char* day;
  } cases[] = {{"F4", Key::F4, false, "11/12/2026"}, {"Alt+Down", Key::Down, true, "12/12/2026"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetRequests();
    server.Queue(Body(SampleDay()));
    forms::testing::PressKey(picker, c.key, c.alt);
    ASSERT_TRUE(forms::testing::PressKeyOnPopup(Key::Right)) << "the calendar is open";
    ASSERT_TRUE(forms::testing::PressKeyOnPopup(Key::Enter));
    for (int i = 0; i < 2000 && Sent() < 1; ++i) {
      forms::Application->ProcessMessages();
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(Sent(), 1u);
    EXPECT_EQ(LastTarget(), std::string("/cgi-bin/clients/indya.pl?date=") + c.day);
  }
  // Down alone still steps the date in the box: no calendar.
  forms::testing::PressKey(picker, Key::Down);
  EXPECT_FALSE(forms::testing::PressKeyOnPopup(Key::Escape));
}

TEST_F(AgendaTest, ARowsHintStaysUpForItsHidePauseWhileTheMouseRestsOnTheRow) {
  f->Show();
  server.Queue(Body(SampleDay()));
  f->JvTransparentButton4->Click();
  ASSERT_EQ(Isos(), (Strings{"101", "102", "103", "104"}));
  int y = 0;
  while (y < 300 && f->ListView3->GetItemAt(60, y) != f->ListView3->Items()[IndexOf("104")]) ++y;
  ASSERT_LT(y, 300);
  forms::testing::MoveMouseTo(*f->ListView3, {60, y + 2});
  EXPECT_NE(forms::testing::ShownHint().find("Iso : 104"), std::string::npos);
  // Past the window system's own tooltip delay, the mouse still resting on the row.
  const auto until = std::chrono::steady_clock::now() + 2500ms;
  while (std::chrono::steady_clock::now() < until) {
    forms::Application->ProcessMessages();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_NE(forms::testing::ShownHint().find("Iso : 104"), std::string::npos);
}

// --- Long days --------------------------------------------------------------------------

// A day of `count` rows, appointments and visits in turn, their Iso prefix + 0, prefix + 1, ...
std::string LongDay(const std::string& prefix, int count) {
  std::string day;
  for (int i = 0; i < count; ++i)
    day += std::string(i % 2 ? "vi" : "rv") + "|09:00|Martin|Paul|M|T|" + prefix + std::to_string(i) + "|||1|\r\n";
  return day;
}

Strings IsosOf(const std::string& prefix, int count, int from = 0, int every = 1) {
  Strings ids;
  for (int i = from; i < count; i += every) ids.push_back(prefix + std::to_string(i));
  return ids;
}

constexpr int kLongDay = 5000;

TEST_F(AgendaTest, ALongDayIsListedInOneLayoutWithTheWindowServedBetweenStepsOfRows) {
  f->Show();
  const int layouts = f->ListView3->RowLayouts();
  const client_test::Served served =
      client_test::ServedWhile([&] { FetchDay(LongDay("d", kLongDay)); },
                               [&] { return static_cast<std::size_t>(f->ListView3->Items().Count()); });
  EXPECT_EQ(Isos(), IsosOf("d", kLongDay));
  EXPECT_LE(f->ListView3->RowLayouts() - layouts, 3) << "laid out for the whole list, not for each row";
  EXPECT_LE(served.mostBetweenTurns, client::ListFill::kStepRows);
  EXPECT_GE(served.growingTurns, static_cast<int>(kLongDay / client::ListFill::kStepRows) - 1);

  // A filter of that day lists its rows the same way.
  const int filtered = f->ListView3->RowLayouts();
  const client_test::Served filter =
      client_test::ServedWhile([&] { f->BitBtn15->UserClick(); },
                               [&] { return static_cast<std::size_t>(f->ListView3->Items().Count()); });
  EXPECT_EQ(Isos(), IsosOf("d", kLongDay, 1, 2)) << "the visits";
  EXPECT_LE(f->ListView3->RowLayouts() - filtered, 3);
  EXPECT_GE(filter.growingTurns, static_cast<int>(kLongDay / client::ListFill::kStepRows) - 1);
}

TEST_F(AgendaTest, AnotherDayOrAFilterChosenDuringALongFillEndsIt) {
  struct Case {
    const char* what;
    std::function<void()> choose;
    Strings isos;
    std::string status;
  };
  const Case cases[] = {
      {"the next day",
       [&] {
         server.Queue(Body(LongDay("n", 3)));
         f->Button7->UserClick();
       },
       IsosOf("n", 3), ""},
      {"the next day, which fails",
       [&] {
         server.Queue(client_test::Failing(500, "Internal Server Error"));
         f->Button7->UserClick();
       },
       {}, "Internal Server Error"},
      {"the appointments of the day", [&] { f->BitBtn14->UserClick(); }, IsosOf("d", kLongDay, 0, 2), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f->DateTimePicker1->SetDateTime(client_test::FixedNow());
    f->ListView3->Items().Clear();
    f->StatusBar1->Panels(0).SetText("");
    ASSERT_TRUE(client_test::ActWhileListing(*f->ListView3, [&] { FetchDay(LongDay("d", kLongDay)); }, c.choose));
    EXPECT_EQ(Isos(), c.isos);
    EXPECT_EQ(Status(), c.status);
  }
}

}  // namespace
