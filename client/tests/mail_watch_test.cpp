// The mail watch of the main window against a real Dovecot (and scripted servers where a real
// one cannot misbehave as needed). The limits of a slow server are timed in virtual time
// (virtual_time.h), so that a slow or loaded machine changes nothing of what they measure.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "forms/timer.h"
#include "http/stand-in/server.h"
#include "list_fill.h"
#include "loopback_server.h"
#include "mail_identity.h"
#include "mail_fixture.h"
#include "mail_reader.h"
#include "paced_mailbox.h"
#include "virtual_time.h"

namespace {

using namespace std::chrono_literals;
using client_test::Served;
using client_test::ServedWhile;
using client_test::Mail;
using mail::test_servers::Peer;
using mail::test_servers::RecordingProxy;
using mail::test_servers::ScriptedPop3;
using mail::test_servers::VirtualTime;
using WindowOnVirtualTime = mail::test_servers::ClientOnVirtualTime<mail::Pop3Client>;
using Strings = std::vector<std::string>;

const char* const kFillIn = "Renseignez les champs dans la section \"E-mail\" ";
const char* const kQuestion = "Voulez-vous supprimer le ou les E-mail de votre serveur POP ?";
const std::string kNothingChosen =
    "Aucun E-mail n'est s\xC3\xA9lectionn\xC3\xA9 : rien n'a \xC3\xA9t\xC3\xA9 supprim\xC3\xA9";

class MailWatchTest : public client_test::MailTest {
 protected:
  // Selects rows as the user would, with Ctrl held after the first.
  void Select(std::initializer_list<int> rows) {
    bool first = true;
    for (int r : rows) {
      f->ListView2->UserClickItem(r, !first);
      first = false;
    }
  }
  // The mail watched with the messages, the secretariat answering the poll with nothing new.
  void WatchMailWith(http::stand_in::Server& secretariat) {
    http::stand_in::ScriptedReply reply;
    reply.body = "0-0-0\r\n";
    secretariat.Queue(reply);
    Account(secretariat.HostAndPort());
    Watch(true, false, false, true);
  }
};

TEST_F(MailWatchTest, WithoutServerOrUserOnlyTheStatusLineChanges) {
  server->Deliver(Mail("a@x.fr", "un"));
  f->Button5->UserClick();
  ASSERT_EQ(f->ListView2->Items().Count(), 1);
  for (auto* field : {f->pop_3, f->pop_user}) {
    const std::string kept = field->Text();
    field->SetText("");
    f->Label15->SetCaption("avant");
    f->Edit2->SetText("7");
    f->Button5->UserClick();
    EXPECT_EQ(f->Label15->Caption(), kFillIn);
    EXPECT_EQ(f->ListView2->Items().Count(), 1) << "the list keeps its rows";
    EXPECT_EQ(f->Edit2->Text(), "7");
    field->SetText(kept);
  }
}

TEST_F(MailWatchTest, AnEmptyMailboxListsNothingAndKeepsTheStatusLine) {
  f->Label15->SetCaption("avant");
  f->Button5->UserClick();
  EXPECT_EQ(f->ListView2->Items().Count(), 0);
  EXPECT_EQ(f->Edit2->Text(), "0");
  EXPECT_EQ(f->Label15->Caption(), "avant");
}

TEST_F(MailWatchTest, ListsEveryMailWithItsImageAndFlagsFriends) {
  f->ListBox3->Items().Add("jeanne@exemple.fr");
  f->ListBox3->Items().Add("@Amis.Example");
  f->ListBox4->Items().Add("r\xC3\xA9union");
  server->Deliver(Mail("Jeanne <jeanne@exemple.fr>", "Bonjour"));
  server->Deliver(Mail("x@autre.fr", "Planning", "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=b\r\n",
                       "--b\r\nContent-Type: text/plain\r\n\r\nt\r\n--b--\r\n", "Wed, 09 Dec 2026 17:40:12 +0000"));
  server->Deliver(Mail("y@autre.fr", "Capitale", "MIME-Version: 1.0\r\nContent-Type: Multipart/Alternative; boundary=b\r\n",
                       "--b\r\nContent-Type: text/plain\r\n\r\nt\r\n--b--\r\n"));
  server->Deliver(Mail("paul@AMIS.example", "Nouvelles"));
  server->Deliver(Mail("z@autre.fr", "=?UTF-8?Q?Compte-rendu_R=C3=89UNION?="));
  f->Edit5->SetText("");
  f->Button5->UserClick();

  ASSERT_EQ(f->ListView2->Items().Count(), 5);
  EXPECT_EQ(Row(0), (Strings{"1", "10/12/2026", "08:02:30", "Bonjour", "jeanne@exemple.fr"}));
  EXPECT_EQ(Row(1), (Strings{"2", "09/12/2026", "18:40:12", "Planning", "x@autre.fr"})) << "in the local time";
  EXPECT_EQ(Images(), (std::vector<int>{5, 4, 6, 5, 5}));
  EXPECT_EQ(f->Edit2->Text(), "5");
  EXPECT_EQ(f->Edit5->Text(), "1");
  EXPECT_EQ(f->Label15->Caption(), "Vous avez 5 E-mail");
  EXPECT_EQ(f->ListView2->Columns().Count(), 6);
  EXPECT_EQ(f->ListView2->Columns()[1].Caption(), "N\xC2\xB0");
  EXPECT_EQ(f->ListView2->Columns()[5].Caption(), "Exp\xC3\xA9" "diteur");
}

TEST_F(MailWatchTest, AMailWithAHeaderLineOverTheLineLimitIsListedWithEveryMailAfterIt) {
  // A long thread's References, 18,802 characters on one line, in mail 4 of 5.
  std::string references;
  for (int i = 0; references.size() < 18802 - 12; ++i) references += " <" + std::to_string(1000000 + i) + "@fil.exemple.fr>";
  references.resize(18802 - 12);
  for (const char* s : {"un", "deux", "trois", "quatre", "cinq"})
    server->Deliver(Mail(std::string(s) + "@exemple.fr", s, s == std::string("quatre") ? "References:" + references + "\r\n" : ""));
  f->Button5->UserClick();
  EXPECT_EQ(Subjects(), (Strings{"un", "deux", "trois", "quatre", "cinq"}));
  EXPECT_EQ(Row(3), (Strings{"4", "10/12/2026", "08:02:30", "quatre", "quatre@exemple.fr"}));
  EXPECT_EQ(f->Label15->Caption(), "Vous avez 5 E-mail");
  EXPECT_EQ(f->Edit2->Text(), "5");
}

TEST_F(MailWatchTest, TheFriendTestMatchesContainedTextInAnyCase) {
  struct Case {
    const char* entry;  // in the friends list (sender) or the subject words
    bool subjectWord;
    std::string subject, sender;
    bool friendsMail;
  };
  const Case cases[] = {
      {"@exemple.fr", false, "s", "Paul@EXEMPLE.fr", true},
      {"paul@exemple.fr", false, "s", "jean-paul@exemple.fr.example", true},  // contained, longer
      {"paul@exemple.fr", false, "s", "paul@exemple.com", false},
      {"", false, "s", "a@b.c", false},  // an empty entry matches only an empty address
      {"", false, "s", "", true},
      {"devis", true, "Votre DEVIS n\xC2\xB0" "3", "a@b.c", true},
      {"\xC3\xA9t\xC3\xA9", true, "Bel \xC3\x89T\xC3\x89", "a@b.c", true},
      {"", true, "", "a@b.c", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " / " + c.subject + " / " + c.sender);
    f->ListBox3->Items().Clear();
    f->ListBox4->Items().Clear();
    (c.subjectWord ? f->ListBox4 : f->ListBox3)->Items().Add(c.entry);
    f->ListView2->Items().Clear();
    f->Edit5->SetText("");
    f->ajoutmail("1", "", "", c.subject, c.sender, "text/plain");
    EXPECT_EQ(f->Edit5->Text(), c.friendsMail ? "1" : "");
    EXPECT_EQ(Images(), std::vector<int>{c.friendsMail ? 5 : 6});
  }
}

TEST_F(MailWatchTest, RowsAreColouredFriendsFirst) {
  f->ajoutmail("1", "", "", "s", "a@b.c", "text/plain");
  f->ajoutmail("2", "", "", "s", "a@b.c", "multipart/mixed");
  f->ListBox3->Items().Add("@b.c");
  f->ajoutmail("3", "", "", "s", "a@b.c", "text/plain");
  const auto colors = [&](int i) { return f->ListView2->ItemColors(f->ListView2->Items()[i]); };
  EXPECT_EQ(colors(0).Background, forms::clWhite);
  EXPECT_EQ(colors(0).Text, forms::clBlack);
  EXPECT_EQ(colors(1).Background, forms::cl3DLight);
  EXPECT_EQ(colors(2).Background, forms::RGB(234, 220, 160));
  EXPECT_TRUE(colors(2).Style & forms::fsBold);
}

TEST_F(MailWatchTest, FailuresGoToTheStatusLine) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string status;
  };
  int closedPort;
  { ScriptedPop3 gone([](Peer&) {}); closedPort = gone.Port(); }
  const Case cases[] = {
      {"wrong password", [&] { PointAt(server->Port(), "faux"); }, "[AUTH] Authentication failed."},
      {"closed port", [&] { PointAt(closedPort); },
       "Impossible de se connecter \xC3\xA0 127.0.0.1:" + std::to_string(closedPort) + " : Connexion refus\xC3\xA9" "e"},
      {"a port out of range", [&] { PointAt(server->Port()); f->pop_port->SetText("70000"); },
       "Port POP3 invalide : 70000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    f->Edit2->SetText("9");
    f->Button5->UserClick();
    EXPECT_EQ(f->Label15->Caption(), c.status);
    EXPECT_EQ(f->Edit2->Text(), "0");
    EXPECT_FALSE(f->POP3->Connected());
  }
  // A port that is no decimal number is the POP3 port.
  for (const char* port : {"cent dix", "0x1F", "", "-5"}) {
    PointAt(closedPort);
    f->pop_port->SetText(port);
    f->Button5->UserClick();
    EXPECT_EQ(f->POP3->Port, 110) << port;
  }
}

TEST_F(MailWatchTest, AFailureAfterTheCountKeepsTheRowsCountsOnlyThemAndShowsTheFailure) {
  struct Case {
    const char* count;
    int listedBeforeTheCut;
  };
  for (const Case& c : {Case{"2", 1}, Case{"2147483647", 3}}) {
    SCOPED_TRACE(c.count);
    ScriptedPop3 cut([&](Peer& peer) {
      Strings replies{"+OK\r\n", "+OK\r\n", "+OK " + std::string(c.count) + " 100\r\n", "-ERR no UIDL\r\n"};
      for (int i = 1; i <= c.listedBeforeTheCut; ++i)
        replies.push_back("+OK\r\nFrom: a@b.c\r\nSubject: mail " + std::to_string(i) + "\r\n\r\n.\r\n");
      replies.push_back("+OK\r\nSubject: coup");
      for (const std::string& reply : replies) {
        if (!peer.ReadLine()) return;
        peer.Send(reply);
      }
    });
    PointAt(cut.Port());
    f->Button5->UserClick();
    EXPECT_EQ(f->ListView2->Items().Count(), c.listedBeforeTheCut);
    EXPECT_EQ(f->Edit2->Text(), std::to_string(c.listedBeforeTheCut)) << "the mails listed, not the count announced";
    EXPECT_EQ(f->Label15->Caption(), "Connexion ferm\xC3\xA9" "e par le serveur POP3");
  }
}

TEST_F(MailWatchTest, AServerThatStopsAnsweringIsGivenUpAfterTheTimeLimit) {
  EXPECT_EQ(f->POP3->ReadTimeout, 120000ms) << "as long as the HTTP requests";
  ScriptedPop3 silent([](Peer& peer) {
    for (int i = 0; i < 2 && peer.ReadLine(); ++i) peer.Send("+OK\r\n");
    peer.Stall(10s);
  });
  PointAt(silent.Port());
  f->POP3->ReadTimeout = 300ms;
  f->Button5->UserClick();
  EXPECT_EQ(f->Label15->Caption(),
            "D\xC3\xA9lai de lecture d\xC3\xA9pass\xC3\xA9 (300 ms) : le serveur POP3 ne r\xC3\xA9pond pas");
  // The next check is not blocked by the one that failed.
  PointAt(server->Port());
  server->Deliver(Mail("a@x.fr", "un"));
  f->Button5->UserClick();
  EXPECT_EQ(f->Label15->Caption(), "Vous avez 1 E-mail");
}

TEST_F(MailWatchTest, OneMailOperationAtATime) {
  // A server slow to count, so that the check surely waits.
  std::mutex mutex;
  Strings lines;
  ScriptedPop3 slow([&](Peer& peer) {
    while (auto line = peer.ReadLine()) {
      {
        std::lock_guard lock(mutex);
        lines.push_back(*line);
      }
      if (*line == "STAT") {
        peer.Stall(200ms);
        peer.Send("+OK 1 40\r\n");
      } else if (*line == "UIDL") {
        peer.Send("+OK\r\n1 u1\r\n.\r\n");
      } else if (*line == "TOP 1 0") {
        peer.Send("+OK\r\nFrom: a@x.fr\r\nSubject: un\r\n\r\n.\r\n");
      } else {
        peer.Send("+OK\r\n");
      }
    }
  });
  f->ajoutmail("1", "", "", "ancien", "a@x.fr", "text/plain");
  Select({0});
  PointAt(slow.Port());
  // While the check waits for the server, the poll, a second click, a reading and a
  // deletion come in: none of them starts.
  int tries = 0;
  auto pump = f->POP3->Pump;
  f->POP3->Pump = [&] {
    if (tries++ < 3) {
      f->Button5->UserClick();
      f->Afficherladebutdumessage1Click(f);
      f->SupprimerEmaildemonserveur1Click(f);
    }
    pump();
  };
  f->Button5->UserClick();
  EXPECT_GT(tries, 0);
  EXPECT_TRUE(dialogs.Messages().empty()) << "no deletion question while the check runs";
  EXPECT_EQ(slow.Connections(), 1);
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines, (Strings{"USER marie", "PASS s3cret", "STAT", "UIDL", "TOP 1 0", "QUIT"}));
  EXPECT_FALSE(Form3->Visible());
  EXPECT_EQ(Subjects(), Strings{"un"});
}

TEST_F(MailWatchTest, SelectionStoresTheSenderAndSetsThePopupMenu) {
  struct Case {
    std::string sender, domain;
  };
  const Case cases[] = {{"jean@exemple.fr", "@exemple.fr"}, {"sans-arobase", "@"}, {"a@b@c", "@b"}};
  for (const Case& c : cases) f->ajoutmail("1", "", "", "s", c.sender, "text/plain");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].sender);
    Select({i});
    EXPECT_EQ(client::MailNumero, "1");
    EXPECT_EQ(client::MailExpediteur, cases[i].sender);
    EXPECT_EQ(client::MailDomaine, cases[i].domain);
    EXPECT_EQ(f->Repondrelexpditeur1->Caption(), "R\xC3\xA9pondre \xC3\xA0 l'exp\xC3\xA9" "diteur : " + cases[i].sender);
    EXPECT_EQ(f->Ajouterlexpditeurlalistedesamis1->Caption(),
              "Ajouter l'exp\xC3\xA9" "diteur \"" + cases[i].sender + "\" \xC3\xA0 la liste des amis");
    EXPECT_EQ(f->Ajouterledomainelalistedesamis1->Caption(),
              "Ajouter le domaine \"" + cases[i].domain + "\" \xC3\xA0 la liste des amis");
    for (int item : {0, 2, 4, 7}) EXPECT_TRUE(f->PopupMenu2->Items(item).Enabled()) << item;
    // The domain item only where the sender has a domain.
    EXPECT_EQ(f->PopupMenu2->Items(5).Enabled(), cases[i].domain != "@");
  }
  f->ListView2->UserClickEmpty();
  EXPECT_EQ(client::MailNumero, "");
  EXPECT_EQ(client::MailExpediteur, "");
  EXPECT_EQ(client::MailDomaine, "");
  for (int item : {0, 2, 4, 5, 7}) EXPECT_FALSE(f->PopupMenu2->Items(item).Enabled()) << item;
  for (int item : {9, 10, 11}) EXPECT_TRUE(f->PopupMenu2->Items(item).Enabled()) << item;
  EXPECT_EQ(f->Repondrelexpditeur1->Caption(), "R\xC3\xA9pondre \xC3\xA0 l'exp\xC3\xA9" "diteur");
  EXPECT_EQ(f->Ajouterledomainelalistedesamis1->Caption(), "Ajouter le domaine \xC3\xA0 la liste des amis");
}

TEST_F(MailWatchTest, NewMailsGoToTheMailProgramWithTheAddressEncoded) {
  struct Case {
    std::string sender, url;
  };
  const Case cases[] = {
      {"jean@exemple.fr", "mailto:jean@exemple.fr"},
      {"a@b.c?attach=~/.ssh/id_rsa", "mailto:a@b.c%3Fattach%3D~%2F.ssh%2Fid_rsa"},
      {"x@y.z&body=rm -rf", "mailto:x@y.z%26body%3Drm%20-rf"},
      {"ren\xC3\xA9" "e@exemple.fr", "mailto:ren%C3%A9e@exemple.fr"},
      // A quoted local part keeps its quotes; a comma or a semicolon would split the address.
      {"\"quoted local\"@x.example", "mailto:%22quoted%20local%22@x.example"},
      {"\"Dupont, Jean; a\\\"b\"@x.example", "mailto:%22Dupont%2C%20Jean%3B%20a%5C%22b%22@x.example"},
  };
  for (const Case& c : cases) f->ajoutmail("1", "", "", "s", c.sender, "text/plain");
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    shell.calls.clear();
    Form3->Memo1->SetText("ancien texte");
    Select({i});
    f->Repondrelexpditeur1->UserClick();
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].verb, "open");
    EXPECT_EQ(shell.calls[0].file, cases[i].url);
    EXPECT_EQ(Form3->Memo1->Lines().Count(), 0) << "the reader's text is emptied";
  }
  shell.calls.clear();
  f->EnvoyerunEmail1->UserClick();
  EXPECT_EQ(shell.VerbsAndFiles(), (std::vector<std::pair<std::string, std::string>>{{"open", "mailto:"}}));
}

TEST_F(MailWatchTest, ASenderWithAQuotedLocalPartIsListedRepliedToAndAddedAsWritten) {
  server->Deliver(Mail("a b c <\"quoted local\"@x.example>", "cit\xC3\xA9"));
  server->Deliver(Mail("\"a@b\"@y.example", "arobase"));
  f->Button5->UserClick();
  ASSERT_EQ(f->ListView2->Items().Count(), 2);
  EXPECT_EQ(Row(0).at(4), "\"quoted local\"@x.example");
  Select({0});
  f->Repondrelexpditeur1->UserClick();
  EXPECT_EQ(shell.VerbsAndFiles(),
            (std::vector<std::pair<std::string, std::string>>{{"open", "mailto:%22quoted%20local%22@x.example"}}));
  f->Ajouterlexpditeurlalistedesamis1->UserClick();
  EXPECT_EQ(f->ListBox3->Items().ToVector(), Strings{"\"quoted local\"@x.example"});
  // The domain is the one after the quoted local part, whatever it holds.
  Select({1});
  EXPECT_EQ(client::MailDomaine, "@y.example");
  f->Ajouterledomainelalistedesamis1->UserClick();
  EXPECT_EQ(f->ListBox3->Items().ToVector(), (Strings{"\"quoted local\"@x.example", "@y.example"}));
  // The next check finds both friends' mails.
  f->Button5->UserClick();
  EXPECT_EQ(Images(), (std::vector<int>{5, 5}));
}

class MailDeletionTest : public MailWatchTest {
 protected:
  void SetUp() override {
    MailWatchTest::SetUp();
    for (const char* s : {"un", "deux", "trois", "quatre"}) server->Deliver(Mail("a@x.fr", s));
    f->Button5->UserClick();
    ASSERT_EQ(Subjects(), (Strings{"un", "deux", "trois", "quatre"}));
  }
  // The subjects left on the server.
  Strings OnServer() const {
    Strings subjects;
    for (const std::string& m : server->Messages()) {
      const auto at = m.find("Subject: ") + 9;
      subjects.push_back(m.substr(at, m.find("\r\n", at) - at));
    }
    return subjects;
  }
};

TEST_F(MailDeletionTest, DeletesTheSelectedMailsHighestFirstAndListsTheMailboxAgain) {
  Select({0, 1, 3});
  RecordingProxy proxy(server->Port());
  PointAt(proxy.Port());
  dialogs.AnswerMessage(forms::mrYes);
  f->SupprimercetEmaildemonserveurPOP1->UserClick();
  ASSERT_EQ(dialogs.Messages().size(), 1u);
  EXPECT_EQ(dialogs.Messages()[0].Text, kQuestion);
  EXPECT_EQ(OnServer(), Strings{"trois"});
  EXPECT_EQ(Subjects(), Strings{"trois"});
  EXPECT_EQ(f->Label15->Caption(), "Vous avez 1 E-mail");
  EXPECT_EQ(client::MailNumero, "");
  // The deletion, each mail's header looked at under its number first, then the check that
  // lists the mailbox again.
  EXPECT_EQ(proxy.ClientLines(), (Strings{"USER marie", "PASS s3cret", "UIDL", "TOP 4 0", "DELE 4", "TOP 2 0", "DELE 2",
                                          "TOP 1 0", "DELE 1", "QUIT", "USER marie", "PASS s3cret", "STAT", "UIDL",
                                          "TOP 1 0", "QUIT"}));
}

TEST_F(MailDeletionTest, AnsweringNoOrHavingNoStoredNumberDeletesNothing) {
  Select({1});
  dialogs.AnswerMessage(forms::mrNo);
  f->SupprimercetEmaildemonserveurPOP1->Click();
  EXPECT_EQ(OnServer().size(), 4u);
  EXPECT_EQ(client::MailNumero, "2") << "No changes nothing";

  // The last event was a deselection: nothing stored, nothing deleted, the list anew, and the
  // status line says why over the count.
  Select({1, 2});
  f->ListView2->UserClickEmpty();
  EXPECT_EQ(client::MailNumero, "");
  server->Deliver(Mail("a@x.fr", "cinq"));
  dialogs.AnswerMessage(forms::mrYes);
  f->SupprimerEmaildemonserveur1Click(f);
  EXPECT_EQ(OnServer().size(), 5u);
  EXPECT_EQ(Subjects().size(), 5u);
  EXPECT_EQ(f->Label15->Caption(), kNothingChosen);
}

// Whatever changes the list's selection, the mail a reading or a deletion acts on is the one
// whose row looks selected, and with no row selected there is none.
TEST_F(MailDeletionTest, TheChosenMailIsAlwaysARowThatLooksSelected) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string chosen;  // the N° held after the change ("": none)
  };
  const Case cases[] = {
      {"a row deselected with Ctrl while another stays", [&] { Select({1, 2}); f->ListView2->UserClickItem(2, true); }, "2"},
      {"the first of two deselected with Ctrl", [&] { Select({1, 2}); f->ListView2->UserClickItem(1, true); }, "3"},
      {"a click on another row", [&] { Select({1, 2}); f->ListView2->UserClickItem(3); }, "4"},
      {"a click beside the rows", [&] { Select({1}); f->ListView2->UserClickEmpty(); }, ""},
      {"the list made anew by a check", [&] { Select({1}); f->Button5->UserClick(); }, ""},
      {"the list made anew by the poll's check", [&] { Select({2}); f->Button5Click(f); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f->Button5->UserClick();
    f->ListView2->UserClickEmpty();
    c.change();
    EXPECT_EQ(client::MailNumero, c.chosen);
    const auto selected = f->ListView2->Selected();
    EXPECT_EQ(selected ? selected->SubItems()[0] : std::string(), c.chosen) << "the row that looks selected";
    for (int item : {0, 2, 4, 7}) EXPECT_EQ(f->PopupMenu2->Items(item).Enabled(), !c.chosen.empty()) << item;
  }
}

TEST_F(MailDeletionTest, ARowLeftSelectedAfterACtrlClickIsDeleted) {
  Select({1, 2});
  f->ListView2->UserClickItem(2, true);  // "trois" deselected, "deux" still selected
  dialogs.AnswerMessage(forms::mrYes);
  f->SupprimercetEmaildemonserveurPOP1->UserClick();
  EXPECT_EQ(OnServer(), (Strings{"un", "trois", "quatre"}));
  EXPECT_EQ(f->Label15->Caption(), "Vous avez 3 E-mail");
  EXPECT_EQ(f->ListView2->SelCount(), 0);
  EXPECT_EQ(client::MailNumero, "");
}

TEST_F(MailDeletionTest, AMailboxChangedMeanwhileLosesOnlyTheMailsSelected) {
  Select({1, 2});  // "deux" and "trois", numbers 2 and 3 at the check
  // Another mail program deletes "un": "deux" is now number 1, "trois" number 2.
  DeleteElsewhere(1);
  dialogs.AnswerMessage(forms::mrYes);
  f->SupprimercetEmaildemonserveurPOP1->UserClick();
  EXPECT_EQ(OnServer(), Strings{"quatre"}) << "not the mail that took the old numbers";
  EXPECT_EQ(Subjects(), Strings{"quatre"});
}

// A scripted mailbox whose UIDL gives each mail the id the test sets, the same one to several
// mails if it likes, or refuses (no ids set), and can change them between two sessions. It
// keeps its mails across connections: DELE flags a mail, QUIT removes the flagged ones; it
// records the commands it is sent.
class IdMailbox {
 public:
  explicit IdMailbox(Strings mails) : mails_(std::move(mails)), server_([this](Peer& peer) { Serve(peer); }) {}
  int Port() const { return server_.Port(); }
  // The ids of the mails from the first on, in their order; nothing: no UIDL.
  void SetIds(std::optional<Strings> ids) {
    std::lock_guard lock(mutex_);
    ids_ = std::move(ids);
  }
  // Another mail program deletes message `number`, and its id with it.
  void DeleteElsewhere(int number) {
    std::lock_guard lock(mutex_);
    mails_.erase(mails_.begin() + (number - 1));
    if (ids_ && number <= static_cast<int>(ids_->size())) ids_->erase(ids_->begin() + (number - 1));
  }
  Strings Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  // The mail under `number` becomes `mail`.
  void Replace(int number, std::string mail) {
    std::lock_guard lock(mutex_);
    mails_.at(number - 1) = std::move(mail);
  }
  Strings Subjects() const {
    std::lock_guard lock(mutex_);
    Strings subjects;
    for (const std::string& m : mails_) {
      const auto at = m.find("Subject: ") + 9;
      subjects.push_back(m.substr(at, m.find("\r\n", at) - at));
    }
    return subjects;
  }

 private:
  void Serve(Peer& peer) {
    std::vector<bool> flagged;
    while (auto line = peer.ReadLine()) {
      std::lock_guard lock(mutex_);
      flagged.resize(mails_.size());
      const std::string& command = *line;
      commands_.push_back(command);
      const auto number = [&](const char* verb) {
        const std::string prefix = std::string(verb) + " ";
        if (command.rfind(prefix, 0) != 0) return 0;
        const int n = std::atoi(command.c_str() + prefix.size());
        return n >= 1 && n <= static_cast<int>(mails_.size()) ? n : 0;
      };
      if (command == "STAT") {
        peer.Send("+OK " + std::to_string(mails_.size()) + " 100\r\n");
      } else if (command == "UIDL" && !ids_) {
        peer.Send("-ERR unknown command\r\n");
      } else if (command == "UIDL") {
        std::string reply = "+OK\r\n";
        for (std::size_t i = 0; i < mails_.size() && i < ids_->size(); ++i)
          reply += std::to_string(i + 1) + " " + (*ids_)[i] + "\r\n";
        peer.Send(reply + ".\r\n");
      } else if (const int n = number("TOP")) {
        const std::string& m = mails_[n - 1];
        peer.Send("+OK\r\n" + m.substr(0, m.find("\r\n\r\n") + 4) + ".\r\n");
      } else if (const int r = number("RETR")) {
        peer.Send("+OK\r\n" + mails_[r - 1] + ".\r\n");
      } else if (const int d = number("DELE")) {
        flagged[d - 1] = true;
        peer.Send("+OK\r\n");
      } else if (command == "QUIT") {
        for (std::size_t i = flagged.size(); i-- > 0;)
          if (flagged[i]) {
            mails_.erase(mails_.begin() + static_cast<std::ptrdiff_t>(i));
            if (ids_ && i < ids_->size()) ids_->erase(ids_->begin() + static_cast<std::ptrdiff_t>(i));
          }
        peer.Send("+OK\r\n");
        return;
      } else if (command.rfind("USER ", 0) == 0 || command.rfind("PASS ", 0) == 0) {
        peer.Send("+OK\r\n");
      } else {
        peer.Send("-ERR no such message\r\n");
      }
    }
  }

  mutable std::mutex mutex_;
  Strings mails_;
  std::optional<Strings> ids_;
  Strings commands_;
  ScriptedPop3 server_;  // the last member: it stops before the mailbox goes
};

// What the window's check keeps of the mailbox that `pop3` is connected to, read as it reads it.
client::MailboxAtCheck CheckOf(mail::Pop3Client& pop3) {
  client::MailboxAtCheck check(pop3.UniqueIds());
  const int count = pop3.CheckMessages();
  for (int i = 1; i <= count; ++i) {
    const std::string header = pop3.RetrieveHeader(i);
    mail::Message parsed;
    parsed.ParseHeader(header);
    check.Add(i, header, parsed);
  }
  return check;
}

TEST(MailIdentityTest, TheHeaderUnderTheNumberMustGiveTheListedSenderSubjectDateAndMessageId) {
  const std::string fields = "To: cabinet@exemple.fr\r\n";
  const auto header = [&](const std::string& from, const std::string& subject, const std::string& date,
                          const std::string& id, const std::string& more = "") {
    return "From: " + from + "\r\n" + fields + "Subject: " + subject + "\r\nDate: " + date + "\r\n" +
           (id.empty() ? "" : "Message-ID: " + id + "\r\n") + more + "\r\n";
  };
  const std::string date = "Thu, 10 Dec 2026 08:02:30 +0100";
  const std::string listed = header("a@b.c", "s", date, "<m1@b.c>");
  const std::string noId = header("a@b.c", "s", date, "");
  // Long headers without Message-ID, the same but for their last field.
  std::string many;
  while (many.size() < 200000) many += "X-Champ: y\r\n";
  const std::string longNoId = header("a@b.c", "s", date, "", many + "X-Fin: 1\r\n");
  struct Case {
    const char* name;
    std::string listedHeader, headerNow;
    bool found;
  };
  const Case cases[] = {
      {"the same", listed, listed, true},
      {"another Message-ID", listed, header("a@b.c", "s", date, "<m2@b.c>"), false},
      {"another sender, the same Message-ID", listed, header("x@b.c", "s", date, "<m1@b.c>"), false},
      {"another subject, the same Message-ID", listed, header("a@b.c", "t", date, "<m1@b.c>"), false},
      {"another date, the same Message-ID", listed, header("a@b.c", "s", "Fri, 11 Dec 2026 08:02:30 +0100", "<m1@b.c>"),
       false},
      // A field the server adds (a reading mark) changes nothing of the four.
      {"a field added", listed, header("a@b.c", "s", date, "<m1@b.c>", "Status: RO\r\n"), true},
      {"without Message-ID, the same", noId, noId, true},
      {"without Message-ID, a field added", noId, header("a@b.c", "s", date, "", "Status: RO\r\n"), false},
      {"long, the same", longNoId, longNoId, true},
      {"long, another last field", longNoId, header("a@b.c", "s", date, "", many + "X-Fin: 2\r\n"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdMailbox mailbox({header("z@y.fr", "autre", date, "<z@y.fr>") + "un\r\n", c.listedHeader + "deux\r\n"});
    mailbox.SetIds(std::nullopt);
    mail::Pop3Client pop3;
    pop3.Host = "127.0.0.1";
    pop3.Port = mailbox.Port();
    pop3.Connect();
    const client::MailboxAtCheck check = CheckOf(pop3);
    pop3.Disconnect();
    ASSERT_TRUE(check.At(2));
    EXPECT_LE(check.At(2)->key.kept.size(), client::HeaderKey::kKept) << "a long header is not kept whole";
    mailbox.Replace(2, c.headerNow + "deux\r\n");
    pop3.Connect();
    const client::MailWhereabouts where = client::MailFinder(pop3, check).Find(2);
    pop3.Disconnect();
    EXPECT_EQ(where.state, c.found ? client::MailWhereabouts::State::Found : client::MailWhereabouts::State::Gone);
    if (c.found) {
      EXPECT_EQ(where.number, 2);
    }
  }
}

// Ids a server repeats, at the check or from a later session on, against the mails "un",
// "deux" and "trois": the ids at the check, those the server gives afterwards, and the row the
// user acts on.
struct RepeatedIdCase {
  const char* name;
  Strings idsAtCheck, idsAfter;
  int row;
  Strings leftByDeletion;  // the mails left on the server once that row is deleted
  Strings read;            // the text read for that row (empty: not found)
};
const RepeatedIdCase kRepeatedIds[] = {
    {"repeated at the check, the second", {"dup", "dup", "uid-3"}, {"dup", "dup", "uid-3"}, 1,
     {"un", "trois"}, {"second"}},
    {"repeated at the check, the first", {"dup", "dup", "uid-3"}, {"dup", "dup", "uid-3"}, 0,
     {"deux", "trois"}, {"premier"}},
    {"repeated at the check, the one with an id of its own", {"dup", "dup", "uid-3"}, {"dup", "dup", "uid-3"}, 2,
     {"un", "deux"}, {"troisieme"}},
    {"repeated at the check, told apart afterwards", {"dup", "dup", "uid-3"}, {"u1", "u2", "uid-3"}, 1,
     {"un", "trois"}, {"second"}},
    // The id of "deux" is given to "un" too: "deux" is found under its number.
    {"repeated afterwards", {"u1", "u2", "u3"}, {"u2", "u2", "u3"}, 1, {"un", "trois"}, {"second"}},
    // The id of "un" is gone: "un" is not taken for the mail that carries another one.
    {"repeated afterwards, the mail whose id went", {"u1", "u2", "u3"}, {"u2", "u2", "u3"}, 0,
     {"un", "deux", "trois"}, {}},
    // The mail under the listed number now has an id of its own: not the one listed.
    {"repeated afterwards, another id under the number", {"u1", "u2", "u3"}, {"u1", "u3", "u3"}, 1,
     {"un", "deux", "trois"}, {}},
};

Strings ThreeMails() {
  return {Mail("a@x.fr", "un", "", "premier\r\n"), Mail("b@x.fr", "deux", "", "second\r\n"),
          Mail("c@x.fr", "trois", "", "troisieme\r\n")};
}

TEST_F(MailWatchTest, ADeletionRemovesTheMailChosenWhateverIdsTheServerRepeats) {
  for (const RepeatedIdCase& c : kRepeatedIds) {
    SCOPED_TRACE(c.name);
    IdMailbox mailbox(ThreeMails());
    mailbox.SetIds(c.idsAtCheck);
    PointAt(mailbox.Port());
    f->Button5->UserClick();
    ASSERT_EQ(Subjects(), (Strings{"un", "deux", "trois"}));
    mailbox.SetIds(c.idsAfter);
    Select({c.row});
    dialogs.AnswerMessage(forms::mrYes);
    f->SupprimercetEmaildemonserveurPOP1->UserClick();
    EXPECT_EQ(mailbox.Subjects(), c.leftByDeletion);
    EXPECT_EQ(Subjects(), c.leftByDeletion) << "listed again";
  }
}

TEST_F(MailWatchTest, AReadingShowsTheMailChosenWhateverIdsTheServerRepeats) {
  for (const RepeatedIdCase& c : kRepeatedIds) {
    SCOPED_TRACE(c.name);
    IdMailbox mailbox(ThreeMails());
    mailbox.SetIds(c.idsAtCheck);
    PointAt(mailbox.Port());
    f->Button5->UserClick();
    ASSERT_EQ(Subjects(), (Strings{"un", "deux", "trois"}));
    mailbox.SetIds(c.idsAfter);
    f->Label15->SetCaption("");
    Select({c.row});
    f->LirelEmailenModeTexte1->UserClick();
    EXPECT_EQ(Form3->Memo1->Lines().ToVector(), c.read);
    EXPECT_EQ(f->Label15->Caption(), c.read.empty() ? "Cet E-mail n'est plus sur votre serveur POP" : "");
    Form3->Button1->UserClick();
  }
}

TEST_F(MailWatchTest, AfterADeletionAmongRepeatedIdsTheOtherMailsAreReadAsThemselves) {
  // The server repeats an id from the check on; "deux" is deleted, then every mail left is read.
  IdMailbox mailbox(ThreeMails());
  mailbox.SetIds(Strings{"dup", "dup", "uid-3"});
  PointAt(mailbox.Port());
  f->Button5->UserClick();
  Select({1});
  dialogs.AnswerMessage(forms::mrYes);
  f->SupprimercetEmaildemonserveurPOP1->UserClick();
  ASSERT_EQ(Subjects(), (Strings{"un", "trois"}));
  const Strings texts[] = {{"premier"}, {"troisieme"}};
  for (int row = 0; row < 2; ++row) {
    Select({row});
    f->LirelEmailenModeTexte1->UserClick();
    EXPECT_EQ(Form3->Memo1->Lines().ToVector(), texts[row]) << row;
    Form3->Button1->UserClick();
  }
}

// A mail for the mailboxes below: sender, subject, Message-ID and text.
std::string MailWithId(const std::string& from, const std::string& subject, const std::string& id,
                       const std::string& text) {
  return "From: " + from + "\r\nSubject: " + subject + "\r\nDate: Thu, 10 Dec 2026 08:02:30 +0100\r\nMessage-ID: " + id +
         "\r\n\r\n" + text + "\r\n";
}

// Three mails, the last two with the same Message-ID (a mail received directly and through a
// list keeps its id, and any sender can copy one).
Strings SharedMessageIds() {
  return {MailWithId("sender1@exemple.fr", "Mail 1", "<un@x>", "texte 1"),
          MailWithId("sender2@exemple.fr", "Mail 2", "<same@x>", "texte 2"),
          MailWithId("other@elsewhere.example", "Mail 3", "<same@x>", "texte 3")};
}

// A mailbox changed by another mail program between the check and what the user does with the
// rows chosen: the mails and their ids at the check (nothing: no UIDL), the message that
// program deletes (0: none) and the ids the server gives then.
struct MovedMailCase {
  const char* name;
  Strings mails;
  std::optional<Strings> idsAtCheck;
  int deletedElsewhere;
  std::optional<Strings> idsAfter;
  std::vector<int> rows;
  // The deletion of the rows: what it sends after the login, the subjects left, the status line.
  Strings deletionCommands;
  Strings left;
  std::string deletionStatus;
  // The reading of the row (one row only): the text shown (empty: none), the status line.
  Strings read;
  std::string readingStatus;
};

const std::string kGone = "Cet E-mail n'est plus sur votre serveur POP";
const std::string kUncertain = "Cet E-mail ne se distingue pas d'un autre sur votre serveur POP";
const std::string kNotDeleted = " : il n'a pas \xC3\xA9t\xC3\xA9 supprim\xC3\xA9";

const MovedMailCase kMovedMails[] = {
    {"repeated ids and the same Message-IDs, mail 1 deleted", SharedMessageIds(), Strings{"dup", "dup", "uid-3"}, 1,
     Strings{"dup", "uid-3"}, {1}, {"UIDL", "TOP 1 0", "DELE 1", "QUIT"}, {"Mail 3"}, "Vous avez 1 E-mail",
     {"texte 2"}, ""},
    {"repeated ids, the mail with an id of its own", SharedMessageIds(), Strings{"dup", "dup", "uid-3"}, 1,
     Strings{"dup", "uid-3"}, {2}, {"UIDL", "TOP 2 0", "DELE 2", "QUIT"}, {"Mail 2"}, "Vous avez 1 E-mail",
     {"texte 3"}, ""},
    {"no UIDL, mail 1 deleted", SharedMessageIds(), std::nullopt, 1, std::nullopt, {1},
     {"UIDL", "STAT", "TOP 1 0", "TOP 2 0", "DELE 1", "QUIT"}, {"Mail 3"}, "Vous avez 1 E-mail", {"texte 2"}, ""},
    // Every header is read once for all the rows.
    {"no UIDL, two rows", SharedMessageIds(), std::nullopt, 0, std::nullopt, {0, 2},
     {"UIDL", "STAT", "TOP 1 0", "TOP 2 0", "TOP 3 0", "DELE 3", "DELE 1", "QUIT"}, {"Mail 2"}, "Vous avez 1 E-mail",
     {}, ""},
    // The id the row had is now another mail's: nothing is taken for it.
    {"ids that are the numbers, mail 1 deleted", SharedMessageIds(), Strings{"1", "2", "3"}, 1, Strings{"1", "2"}, {1},
     {"UIDL", "TOP 2 0", "QUIT"}, {"Mail 2", "Mail 3"}, kGone + kNotDeleted, {}, kGone},
    {"ids that are the numbers, mail 3 deleted", SharedMessageIds(), Strings{"1", "2", "3"}, 3, Strings{"1", "2"}, {1},
     {"UIDL", "TOP 2 0", "DELE 2", "QUIT"}, {"Mail 1"}, "Vous avez 1 E-mail", {"texte 2"}, ""},
    {"ids that are the numbers, every row", SharedMessageIds(), Strings{"1", "2", "3"}, 1, Strings{"1", "2"},
     {0, 1, 2}, {"UIDL", "TOP 2 0", "TOP 1 0", "QUIT"}, {"Mail 2", "Mail 3"},
     "3 des E-mail choisis ne sont plus sur votre serveur POP ou ne se distinguent pas d'un autre : ils n'ont pas "
     "\xC3\xA9t\xC3\xA9 supprim\xC3\xA9s",
     {}, ""},
    // The same mail twice without UIDL: either copy may be the one chosen.
    {"no UIDL, the same mail twice",
     {SharedMessageIds()[0], SharedMessageIds()[1], SharedMessageIds()[1]}, std::nullopt, 0, std::nullopt, {2},
     {"UIDL", "STAT", "TOP 1 0", "TOP 2 0", "TOP 3 0", "QUIT"}, {"Mail 1", "Mail 2", "Mail 2"},
     kUncertain + kNotDeleted, {}, kUncertain},
    {"no UIDL, the same mail twice, one deleted",
     {SharedMessageIds()[0], SharedMessageIds()[1], SharedMessageIds()[1]}, std::nullopt, 2, std::nullopt, {2},
     {"UIDL", "STAT", "TOP 1 0", "TOP 2 0", "QUIT"}, {"Mail 1", "Mail 2"}, kUncertain + kNotDeleted, {}, kUncertain},
};

class MovedMailTest : public MailWatchTest {
 protected:
  // The mailbox of `c` listed, changed by the other program, and the rows chosen.
  void ListThenChange(const MovedMailCase& c, IdMailbox& mailbox) {
    mailbox.SetIds(c.idsAtCheck);
    PointAt(mailbox.Port());
    f->Button5->UserClick();
    ASSERT_EQ(f->ListView2->Items().Count(), static_cast<int>(c.mails.size()));
    if (c.deletedElsewhere) mailbox.DeleteElsewhere(c.deletedElsewhere);
    mailbox.SetIds(c.idsAfter);
    bool first = true;
    for (int row : c.rows) {
      f->ListView2->UserClickItem(row, !first);
      first = false;
    }
  }
  // What the session begun at command `from` sent after its login, up to its QUIT.
  static Strings SessionFrom(const Strings& commands, std::size_t from) {
    Strings session;
    for (std::size_t i = from; i < commands.size(); ++i) {
      if (commands[i].rfind("USER ", 0) == 0 || commands[i].rfind("PASS ", 0) == 0) continue;
      session.push_back(commands[i]);
      if (commands[i] == "QUIT") break;
    }
    return session;
  }
};

TEST_F(MovedMailTest, ADeletionTakesOnlyAMailSurelyTheOneChosen) {
  for (const MovedMailCase& c : kMovedMails) {
    SCOPED_TRACE(c.name);
    IdMailbox mailbox(c.mails);
    ListThenChange(c, mailbox);
    const std::size_t before = mailbox.Commands().size();
    dialogs.AnswerMessage(forms::mrYes);
    f->SupprimercetEmaildemonserveurPOP1->UserClick();
    EXPECT_EQ(SessionFrom(mailbox.Commands(), before), c.deletionCommands);
    EXPECT_EQ(mailbox.Subjects(), c.left);
    EXPECT_EQ(Subjects(), c.left) << "listed again";
    EXPECT_EQ(f->Label15->Caption(), c.deletionStatus);
    EXPECT_EQ(f->Edit2->Text(), std::to_string(c.left.size()));
  }
}

TEST_F(MovedMailTest, AReadingShowsOnlyAMailSurelyTheOneChosen) {
  for (const MovedMailCase& c : kMovedMails) {
    if (c.rows.size() != 1) continue;
    SCOPED_TRACE(c.name);
    IdMailbox mailbox(c.mails);
    ListThenChange(c, mailbox);
    f->Label15->SetCaption("");
    const std::string chosen = Subjects().at(c.rows[0]);
    f->LirelEmailenModeTexte1->UserClick();
    EXPECT_EQ(Form3->Memo1->Lines().ToVector(), c.read);
    EXPECT_EQ(Form3->Label2->Caption(), c.read.empty() ? "" : "Sujet : " + chosen);
    EXPECT_EQ(f->Label15->Caption(), c.readingStatus);
    EXPECT_EQ(mailbox.Subjects().size(), c.mails.size() - (c.deletedElsewhere ? 1 : 0)) << "nothing deleted";
    Form3->Button1->UserClick();
  }
}

// A POP3 server over `mails` for what Dovecot does not do: `answerFirst` answers a command
// first when it wants (true: answered); UIDL gives `uidl` when it is set.
ScriptedPop3::Script Mailbox(Strings mails, std::function<bool(Peer&, const std::string&)> answerFirst = nullptr,
                             std::optional<std::string> uidl = std::nullopt) {
  return [=](Peer& peer) {
    const auto numbered = [&](const std::string& command, const char* verb) {
      const std::string prefix = std::string(verb) + " ";
      if (command.rfind(prefix, 0) != 0) return 0;
      const int n = std::atoi(command.c_str() + prefix.size());
      return n >= 1 && n <= static_cast<int>(mails.size()) ? n : 0;
    };
    while (auto line = peer.ReadLine()) {
      const std::string& command = *line;
      if (answerFirst && answerFirst(peer, command)) continue;
      if (command == "STAT") {
        peer.Send("+OK " + std::to_string(mails.size()) + " 100\r\n");
      } else if (command == "UIDL") {
        std::string reply = "+OK\r\n";
        for (std::size_t i = 1; i <= mails.size(); ++i) reply += std::to_string(i) + " u" + std::to_string(i) + "\r\n";
        peer.Send(uidl ? *uidl : reply + ".\r\n");
      } else if (const int n = numbered(command, "TOP")) {
        const std::string& m = mails[n - 1];
        peer.Send("+OK\r\n" + m.substr(0, m.find("\r\n\r\n") + 4) + ".\r\n");
      } else if (const int r = numbered(command, "RETR")) {
        peer.Send("+OK\r\n" + mails[r - 1] + ".\r\n");
      } else if (command == "QUIT") {
        peer.Send("+OK\r\n");
        return;
      } else {
        peer.Send("+OK\r\n");
      }
    }
  };
}

TEST_F(MailWatchTest, AUidlListThatCannotBeReadIsTakenAsNoUidl) {
  const Strings mails{Mail("a@x.fr", "un"), Mail("b@x.fr", "deux", "", "Le texte de deux\r\n"), Mail("c@x.fr", "trois")};
  for (const char* uidl : {"+OK\r\n1 u1\r\n2u2\r\n3 u3\r\n.\r\n", "+OK\r\n0 u0\r\n1 u1\r\n.\r\n"}) {
    SCOPED_TRACE(uidl);
    ScriptedPop3 server(Mailbox(mails, nullptr, std::string(uidl)));
    PointAt(server.Port());
    f->Button5->UserClick();
    EXPECT_EQ(Subjects(), (Strings{"un", "deux", "trois"}));
    EXPECT_EQ(f->Label15->Caption(), "Vous avez 3 E-mail");
    // The mail is found again by its Message-ID.
    Select({1});
    f->LirelEmailenModeTexte1->UserClick();
    EXPECT_EQ(Form3->Memo1->Lines().ToVector(), Strings{"Le texte de deux"});
    EXPECT_EQ(Form3->Label2->Caption(), "Sujet : deux");
    Form3->Button1->UserClick();
  }
}

TEST_F(MailWatchTest, ADeletionRefusedByTheServerIsToldOverTheCountThatFollows) {
  ScriptedPop3 server(Mailbox({Mail("a@x.fr", "un")}, [](Peer& peer, const std::string& line) {
    if (line.rfind("DELE", 0) != 0) return false;
    peer.Send("-ERR bo\xEEte verrouill\xE9" "e\r\n");
    return true;
  }));
  PointAt(server.Port());
  f->Button5->UserClick();
  Select({0});
  dialogs.AnswerMessage(forms::mrYes);
  f->SupprimercetEmaildemonserveurPOP1->UserClick();
  EXPECT_EQ(Subjects(), Strings{"un"}) << "listed again";
  EXPECT_EQ(f->Edit2->Text(), "1");
  EXPECT_EQ(f->Label15->Caption(), "bo\xC3\xAEte verrouill\xC3\xA9" "e");
}

const std::string kTooSlow = "Le serveur POP3 est trop lent : moins de 200 octets par seconde pendant 1000 ms";

// The limits of a reply scaled down: 0.5 s of silence, 200 bytes a second over 1 s.
void ScaledLimits(mail::Pop3Client& pop3) {
  pop3.ReadTimeout = 500ms;
  pop3.LowSpeedLimit = 200;
  pop3.LowSpeedTime = 1s;
}

// Answers `command` one byte every 50 ms (for 20 s at most), in the server's time.
std::function<bool(Peer&, const std::string&)> Trickling(const std::string& command) {
  return [command](Peer& peer, const std::string& line) {
    if (line.rfind(command, 0) != 0) return false;
    peer.Trickle("+OK " + std::string(4000, '9') + "\r\n", 50ms, 20s);
    return true;
  };
}

// Announces as many mails as a count can hold and answers every TOP, for 20 s at most (then
// it cuts the connection).
std::function<bool(Peer&, const std::string&)> EndlessCount() {
  return [since = std::chrono::steady_clock::now()](Peer& peer, const std::string& line) mutable {
    if (line == "STAT") {
      since = std::chrono::steady_clock::now();
      peer.Send("+OK 2147483647 100\r\n");
      return true;
    }
    if (line.rfind("TOP ", 0) != 0) return false;
    if (std::chrono::steady_clock::now() - since > 20s) throw std::runtime_error("long enough");
    peer.Send("+OK\r\nFrom: a@x.fr\r\nSubject: encore\r\n\r\n.\r\n");
    return true;
  };
}

class MailOperationLimitTest : public MailWatchTest {
 protected:
  enum class Operation { Check, Reading, Deletion };
  struct Case {
    const char* name;
    Operation operation;
    std::function<bool(Peer&, const std::string&)> answerFirst;
    bool trickled;  // slower than any floor rate
  };
  const std::vector<Case> cases{
      {"a count trickled", Operation::Check, Trickling("STAT"), true},
      {"a count that never ends", Operation::Check, EndlessCount(), false},
      {"a mail trickled", Operation::Reading, Trickling("RETR"), true},
      {"a deletion trickled", Operation::Deletion, Trickling("DELE"), true},
  };
  // Lists the mailbox (unless the check is the operation), then runs the operation as the
  // user would; how long it took in `time`, the server's.
  VirtualTime::Clock::duration Run(const Case& c, ScriptedPop3& server, const VirtualTime& time) {
    PointAt(server.Port());
    if (c.operation != Operation::Check) {
      f->Button5->UserClick();
      Select({0});
    }
    const auto start = time.Now();
    switch (c.operation) {
      case Operation::Check: f->Button5->UserClick(); break;
      case Operation::Reading: f->LirelEmailenModeTexte1->UserClick(); break;
      case Operation::Deletion:
        dialogs.AnswerMessage(forms::mrYes);
        f->SupprimercetEmaildemonserveurPOP1->UserClick();
        break;
    }
    return time.Now() - start;
  }
  const Strings mails{Mail("a@x.fr", "un")};
};

TEST_F(MailOperationLimitTest, AnOperationEndsWhenTheServerIsSlowerThanTheFloorRate) {
  ScaledLimits(*f->POP3);
  for (const Case& c : cases) {
    if (!c.trickled) continue;
    SCOPED_TRACE(c.name);
    const auto time = VirtualTime::Start();
    ScriptedPop3 server(time, Mailbox(mails, c.answerFirst));
    const WindowOnVirtualTime onTime(*f->POP3, time);
    const auto took = Run(c, server, *time);
    // Given up after a whole period of the floor rate, long before the trickle's end (200 s):
    // the few exchanges before the slow reply and the rest of the operation take a tick each.
    EXPECT_GE(took, f->POP3->LowSpeedTime);
    EXPECT_LT(took, 2 * f->POP3->LowSpeedTime);
    EXPECT_FALSE(f->POP3->Connected());
    if (c.operation == Operation::Deletion) {
      EXPECT_EQ(Subjects(), Strings{"un"}) << "not deleted, and listed again";
    } else {
      EXPECT_EQ(f->Label15->Caption(), kTooSlow);
    }
    if (c.operation == Operation::Check) {
      EXPECT_EQ(f->Edit2->Text(), std::to_string(f->ListView2->Items().Count())) << "the mails listed";
    }
    f->Label15->SetCaption("");
  }
}

TEST_F(MailWatchTest, ABigMailboxOnASlowServerIsListedWholeAndTheSessionEndsWithQuit) {
  // Every answer 100 ms late: the check lasts many times the limits, no reply comes near one.
  Strings mails;
  Strings subjects;
  for (int i = 1; i <= 40; ++i) {
    subjects.push_back("mail " + std::to_string(i));
    mails.push_back(Mail("a@x.fr", subjects.back()));
  }
  std::mutex mutex;
  Strings lines;
  const auto time = VirtualTime::Start();
  ScriptedPop3 slow(time, Mailbox(mails, [&](Peer& peer, const std::string& line) {
    {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    }
    peer.Pause(100ms);
    return false;  // then answered as the mailbox does
  }));
  PointAt(slow.Port());
  ScaledLimits(*f->POP3);
  const WindowOnVirtualTime onTime(*f->POP3, time);
  const auto start = time->Now();
  f->Button5->UserClick();
  const auto took = time->Now() - start;
  EXPECT_GT(took, 4 * f->POP3->LowSpeedTime);
  EXPECT_GT(took, 8 * f->POP3->ReadTimeout);
  EXPECT_EQ(Subjects(), subjects);
  EXPECT_EQ(f->Label15->Caption(), "Vous avez 40 E-mail");
  std::lock_guard lock(mutex);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "QUIT");
}

TEST_F(MailWatchTest, AMailboxOfManyMailsIsListedWithoutALayoutOfTheListForEachMail) {
  f->Show();
  f->PageControl1->SetActivePageIndex(client::kPageMail);
  constexpr int kMails = 400;
  ScriptedPop3 many(mail::test_servers::PacedMailbox(mail::test_servers::NumberedMails(kMails), {}));
  PointAt(many.Port());
  const int layouts = f->ListView2->RowLayouts();
  const auto start = std::chrono::steady_clock::now();
  f->Button5->UserClick();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(f->ListView2->Items().Count(), kMails);
  EXPECT_EQ(Row(kMails - 1).at(0), std::to_string(kMails));
  // The rows go in every so often while the mails come, whatever the pace of the server.
  EXPECT_LE(f->ListView2->RowLayouts() - layouts, took / client::RowFeed::kLeastPause + 3);
  EXPECT_GT(f->ListView2->TopPixel(), 0) << "scrolled towards the newest rows";
}

TEST_F(MailWatchTest, TheWindowIsServedWhileAServerSendsAMailWithoutPause) {
  // 3 MB in pieces of 1460 bytes 1 ms apart: the socket is never idle for long.
  std::string text;
  while (text.size() < 3 * 1024 * 1024) text += std::string(70, 'a') + "\r\n";
  const std::string mail = Mail("a@x.fr", "gros", "", text);
  ScriptedPop3 steady(Mailbox({mail}, [&](Peer& peer, const std::string& line) {
    if (line.rfind("RETR", 0) != 0) return false;
    peer.Pace("+OK\r\n" + mail + ".\r\n", 1460, 1ms, 20s);
    return true;
  }));
  PointAt(steady.Port());
  f->Button5->UserClick();
  Select({0});
  // The mail takes over two seconds to come; the window is served all along, not only once it is in.
  int pumps = 0;
  auto pump = f->POP3->Pump;
  f->POP3->Pump = [&] {
    ++pumps;
    if (pump) pump();
  };
  const Served served = ServedWhile([&] { f->LirelEmailenModeTexte1->UserClick(); });
  f->POP3->Pump = pump;
  EXPECT_GE(pumps, 20);
  EXPECT_GE(served.turns, 20);
  EXPECT_EQ(Form3->Label2->Caption(), "Sujet : gros");
}

// One case each: the program is over after it.
class QuitDuringAMailOperationTest : public MailOperationLimitTest, public ::testing::WithParamInterface<int> {
 protected:
  // Runs the case's operation as the user would, and `end` 300 ms into it, while the operation
  // waits for the server (or lists); how long the operation took.
  std::chrono::steady_clock::duration EndDuring(const Case& c, ScriptedPop3& server, const std::function<void()>& end) {
    PointAt(server.Port());
    if (c.operation != Operation::Check) f->Button5->UserClick();
    forms::TTimer later(nullptr);
    later.SetInterval(300);
    later.OnTimer = [&](forms::TObject*) {
      later.SetEnabled(false);
      end();
    };
    later.SetEnabled(true);
    const auto start = std::chrono::steady_clock::now();
    switch (c.operation) {
      case Operation::Check: f->Button5->UserClick(); break;
      case Operation::Reading:
        Select({0});
        f->LirelEmailenModeTexte1->UserClick();
        break;
      case Operation::Deletion:
        Select({0});
        dialogs.AnswerMessage(forms::mrYes);
        f->SupprimercetEmaildemonserveurPOP1->UserClick();
        break;
    }
    return std::chrono::steady_clock::now() - start;
  }
};

TEST_P(QuitDuringAMailOperationTest, QuittingEndsTheOperationUnderWayAtOnce) {
  const Case& c = cases.at(GetParam());
  SCOPED_TRACE(c.name);
  ScriptedPop3 server(Mailbox(mails, c.answerFirst));
  // "Quitter", answered Yes.
  EXPECT_LT(EndDuring(c, server,
                      [&] {
                        dialogs.AnswerMessage(forms::mrYes);
                        f->SpeedButton10->UserClick();
                      }),
            8s);
  EXPECT_TRUE(forms::Application->Terminated());
  EXPECT_FALSE(f->POP3->Connected());
  EXPECT_EQ(server.Connections(), c.operation == Operation::Check ? 1 : 2) << "nothing started after the close";
}

// The end of the session (a logout's SIGTERM...) cuts the operation as "Oui" does.
TEST_P(QuitDuringAMailOperationTest, TheSessionsEndEndsTheOperationUnderWayAtOnce) {
  const Case& c = cases.at(GetParam());
  SCOPED_TRACE(c.name);
  ScriptedPop3 server(Mailbox(mails, c.answerFirst));
  EXPECT_LT(EndDuring(c, server, [] { forms::Application->EndSession(); }), 8s);
  EXPECT_TRUE(forms::Application->Terminated());
  EXPECT_FALSE(f->POP3->Connected());
  EXPECT_EQ(server.Connections(), c.operation == Operation::Check ? 1 : 2) << "nothing started after the end";
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, QuitDuringAMailOperationTest, ::testing::Range(0, 4));

TEST_F(MailWatchTest, TheWindowKeepsRunningWhileAMailIsTakenApart) {
  // Header fields by the hundred thousand, and a mail of empty parts: each takes a while.
  std::string fields;
  while (fields.size() < 4 * 1024 * 1024) fields += "A: b\r\n";
  std::string parts;
  while (parts.size() < 2 * 1024 * 1024) parts += "--b\r\n\r\n";
  server->Deliver(Mail("a@x.fr", "champs", fields));
  server->Deliver(Mail("b@x.fr", "parties", "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n",
                       parts + "--b--\r\n"));
  const Served check = ServedWhile([&] { f->Button5->UserClick(); });
  EXPECT_GE(check.turns, 2) << "the check";
  EXPECT_EQ(Subjects(), (Strings{"champs", "parties"}));
  Select({1});
  const Served reading = ServedWhile([&] { f->LirelEmailenModeTexte1->UserClick(); });
  EXPECT_GE(reading.turns, 2) << "the reading";
  EXPECT_EQ(Form3->Label2->Caption(), "Sujet : parties");
}

TEST_F(MailWatchTest, APollThatComesDuringACheckKeepsTheChecksCount) {
  http::stand_in::Server secretariat;
  WatchMailWith(secretariat);
  server->Deliver(Mail("a@x.fr", "un"));
  server->Deliver(Mail("b@x.fr", "deux"));
  // Every answer of the server comes late, so that the check surely waits between the mails.
  RecordingProxy slow(server->Port(), 100ms);
  PointAt(slow.Port());
  bool polled = false;
  auto pump = f->POP3->Pump;
  f->POP3->Pump = [&] {
    if (!polled && f->ListView2->Items().Count() == 1) {
      polled = true;
      f->Timer1->Fire();
    }
    pump();
  };
  f->Button5->UserClick();
  ASSERT_TRUE(polled);
  EXPECT_EQ(n->mail->Caption(), "Vous avez 2 E-mail") << "the poll announced the check's count";
  EXPECT_EQ(f->Edit2->Text(), "2");
  EXPECT_EQ(f->Label15->Caption(), "Vous avez 2 E-mail");
  EXPECT_EQ(Subjects(), (Strings{"un", "deux"}));
}

TEST_F(MailWatchTest, ThePollRunsTheCheckAndTheNoticeShowsTheCountWithTheFriendSound) {
  http::stand_in::Server secretariat;
  WatchMailWith(secretariat);
  f->bip_ov->SetChecked(true);
  f->pop_ami->SetText("/snd/ami.wav");
  f->on_equeued->SetText("/snd/rv.wav");
  f->ListBox3->Items().Add("@amis.example");
  server->Deliver(Mail("a@x.fr", "un"));
  server->Deliver(Mail("paul@amis.example", "deux"));
  f->Timer1->Fire();
  EXPECT_EQ(f->Edit2->Text(), "2");
  EXPECT_EQ(Subjects(), (Strings{"un", "deux"}));
  EXPECT_EQ(n->mail->Caption(), "Vous avez 2 E-mail");
  n->Timer2->Fire();
  EXPECT_EQ(sound.PlayedFiles(), Strings{"/snd/ami.wav"});
  EXPECT_EQ(f->Edit5->Text(), "") << "the notice took the flag";
}

}  // namespace
