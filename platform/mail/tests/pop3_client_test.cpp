// The POP3 client against a real Dovecot on 127.0.0.1, and against scripted servers for what
// Dovecot never does (stalling, an endless line, a cut in the middle of a message). The limits
// of a reply are timed in virtual time (virtual_time.h), so that a slow or loaded machine
// changes nothing of what they measure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <memory>
#include <thread>

#include "dovecot_server.h"
#include "loopback_server.h"
#include "mail/pop3_client.h"
#include "virtual_time.h"

namespace {

using namespace std::chrono_literals;
using mail::EMailError;
using mail::Failure;
using mail::Pop3Client;
using mail::test_servers::DovecotServer;
using mail::test_servers::Peer;
using mail::test_servers::RecordingProxy;
using mail::test_servers::ScriptedPop3;
using mail::test_servers::VirtualTime;
using OnVirtualTime = mail::test_servers::ClientOnVirtualTime<Pop3Client>;

std::string Mail(const std::string& subject, const std::string& body = "texte\r\n") {
  return "From: a@exemple.fr\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject + "@exemple.fr>\r\n\r\n" + body;
}

class DovecotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<DovecotServer>();
    client.Host = server->Host();
    client.Port = server->Port();
    client.Username = server->User();
    client.Password = server->Password();
  }
  std::unique_ptr<DovecotServer> server;
  Pop3Client client;
};

TEST_F(DovecotTest, CountsFetchesHeadersAndWholeMessages) {
  server->Deliver(Mail("un", "ligne 1\r\n.point en t\xEAte\r\n"));
  server->Deliver(Mail("deux"));
  client.Connect();
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(client.CheckMessages(), 2);
  EXPECT_EQ(client.RetrieveHeader(2), "From: a@exemple.fr\r\nSubject: deux\r\nMessage-ID: <deux@exemple.fr>\r\n\r\n");
  // Dot-stuffing is undone; the bytes come back as they were delivered.
  EXPECT_EQ(client.Retrieve(1), Mail("un", "ligne 1\r\n.point en t\xEAte\r\n"));
  const auto ids = client.UniqueIds();
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 2u);
  EXPECT_EQ((*ids)[0].number, 1);
  EXPECT_NE((*ids)[0].id, (*ids)[1].id);
  EXPECT_TRUE(client.Disconnect());
  EXPECT_FALSE(client.Connected());
}

TEST_F(DovecotTest, AMailWithAHeaderLineOverTheLimitHidesNoOtherAndALongBodyLineComesWhole) {
  // A long thread's References: 18,802 characters on one line.
  std::string references = "References:";
  for (int i = 0; references.size() < 18802; ++i) references += " <" + std::to_string(1000000 + i) + "@fil.exemple.fr>";
  references.resize(18802);
  const std::string longBody(20000, 'b');
  for (const char* s : {"un", "deux", "trois"}) server->Deliver(Mail(s));
  server->Deliver(references + "\r\n" + Mail("quatre", longBody + "\r\nfin\r\n"));
  server->Deliver(Mail("cinq"));
  client.Connect();
  ASSERT_EQ(client.CheckMessages(), 5);
  std::vector<std::string> headers;
  for (int i = 1; i <= 5; ++i) headers.push_back(client.RetrieveHeader(i));
  EXPECT_EQ(headers[3], references.substr(0, 16384) + "\r\n" + Mail("quatre", ""))
      << "the field cut, the lines after it whole";
  EXPECT_EQ(headers[4], Mail("cinq", ""));
  EXPECT_EQ(client.Retrieve(4), references + "\r\n" + Mail("quatre", longBody + "\r\nfin\r\n"));
  EXPECT_TRUE(client.Disconnect());
}

TEST_F(DovecotTest, DeletionsAreCommittedAtQuitOnly) {
  for (const char* s : {"un", "deux", "trois"}) server->Deliver(Mail(s));
  client.Connect();
  client.Delete(3);
  client.Delete(1);
  EXPECT_EQ(server->Messages().size(), 3u);
  EXPECT_TRUE(client.Disconnect());
  EXPECT_EQ(server->Messages(), std::vector<std::string>{Mail("deux")});
}

TEST_F(DovecotTest, RefusalsCarryTheServersTextAndCloseTheConnection) {
  client.Password = "faux";
  try {
    client.Connect();
    FAIL() << "login accepted";
  } catch (const EMailError& e) {
    EXPECT_EQ(e.Kind(), Failure::Refused);
    EXPECT_STREQ(e.what(), "[AUTH] Authentication failed.");
  }
  EXPECT_FALSE(client.Connected());

  client.Password = server->Password();
  client.Connect();
  EXPECT_THROW(client.Retrieve(7), EMailError);  // no such message
  EXPECT_TRUE(client.Connected()) << "a refused command leaves the session usable";
  EXPECT_EQ(client.CheckMessages(), 0);
}

TEST_F(DovecotTest, SendsExactlyTheCommandsOfTheMailWatch) {
  server->Deliver(Mail("un"));
  RecordingProxy proxy(server->Port());
  client.Port = proxy.Port();
  client.Connect();
  client.CheckMessages();
  client.RetrieveHeader(1);
  client.Retrieve(1);
  client.UniqueIds();
  client.Delete(1);
  client.Disconnect();
  EXPECT_EQ(proxy.ClientLines(), (std::vector<std::string>{"USER marie", "PASS s3cret", "STAT", "TOP 1 0", "RETR 1",
                                                             "UIDL", "DELE 1", "QUIT"}));
}

TEST_F(DovecotTest, AnAccountThatWouldEndTheCommandLineIsNotSent) {
  RecordingProxy proxy(server->Port());
  client.Port = proxy.Port();
  client.Password = "s3cret\r\nDELE 1";
  EXPECT_THROW(client.Connect(), EMailError);
  EXPECT_TRUE(proxy.ClientLines().empty());
}

TEST(Pop3ClientTest, AClosedPortAndAnUnknownHostFailWithATextOfTheirOwn) {
  int port;
  { ScriptedPop3 gone([](Peer&) {}); port = gone.Port(); }
  Pop3Client client;
  client.Host = "127.0.0.1";
  client.Port = port;
  try {
    client.Connect();
    FAIL();
  } catch (const EMailError& e) {
    EXPECT_EQ(e.Kind(), Failure::Connect);
    EXPECT_EQ(std::string(e.what()), "Impossible de se connecter \xC3\xA0 127.0.0.1:" + std::to_string(port) +
                                         " : Connexion refus\xC3\xA9" "e");
  }
  // The name is looked up by a stand-in resolver: no query leaves the machine.
  client.Host = "pas-de-tel-hote.invalid";
  client.Resolve = [](const std::string&, const std::string&, const addrinfo&, addrinfo**) { return EAI_NONAME; };
  try {
    client.Connect();
    FAIL();
  } catch (const EMailError& e) {
    EXPECT_EQ(e.Kind(), Failure::Resolve);
  }
}

// A resolver that answers the loopback address after `delay`, or never before it is released.
struct SlowResolver {
  std::chrono::milliseconds delay;
  std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
  int operator()(const std::string&, const std::string& port, const addrinfo& hints, addrinfo** found) const {
    const auto start = std::chrono::steady_clock::now();
    while (!*released && std::chrono::steady_clock::now() - start < delay) std::this_thread::sleep_for(5ms);
    return ::getaddrinfo("127.0.0.1", port.c_str(), &hints, found);
  }
};

TEST(Pop3ClientTest, TheNameIsLookedUpWhileTheCallerIsPumpedAndAnAbortEndsTheWait) {
  ScriptedPop3 server([](Peer& peer) {
    for (int i = 0; i < 2; ++i) {
      if (!peer.ReadLine()) return;
      peer.Send("+OK\r\n");
    }
  });
  Pop3Client client;
  client.Host = "pop.cabinet.example";
  client.Port = server.Port();
  client.Username = "marie";
  client.Password = "s3cret";
  // A slow answer: the caller is pumped meanwhile, then the session goes on.
  int pumped = 0;
  client.Pump = [&] { ++pumped; };
  client.Resolve = SlowResolver{300ms};
  client.Connect();
  EXPECT_TRUE(client.Connected());
  EXPECT_GT(pumped, 5);
  client.Disconnect();

  // A resolver that does not answer: an abort from the pump ends the wait at once.
  const SlowResolver hanging{30s};
  client.Resolve = hanging;
  const auto start = std::chrono::steady_clock::now();
  client.Pump = [&] {
    if (std::chrono::steady_clock::now() - start > 100ms) client.Abort();
  };
  try {
    client.Connect();
    FAIL();
  } catch (const EMailError& e) {
    EXPECT_EQ(e.Kind(), Failure::Aborted);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(client.Connected());
  *hanging.released = true;  // the look-up left behind ends by itself
}

TEST(Pop3ClientTest, ALookUpAnsweredWhileTheCallerIsPumpedIsTakenWithoutWaitingForTheNextPump) {
  // The resolver answers while the caller is pumped, and the pump returns only once the look-up
  // thread is over: the answer is in, its notice long gone. The next pump is an hour away on the
  // client's clock (which stands still), so a wait for that notice would last the hour.
  ScriptedPop3 server([](Peer& peer) {
    for (int i = 0; i < 2; ++i) {
      if (!peer.ReadLine()) return;
      peer.Send("+OK\r\n");
    }
  });
  struct Shared {
    std::promise<void> answer, threadOver;
    std::shared_future<void> answerGiven{answer.get_future().share()};
  };
  const auto shared = std::make_shared<Shared>();
  // Tells when the thread it is first used on ends.
  struct ThreadEnd {
    std::shared_ptr<Shared> shared;
    ~ThreadEnd() { shared->threadOver.set_value(); }
  };
  const auto client = std::make_shared<Pop3Client>();
  client->Host = "pop.cabinet.example";
  client->Port = server.Port();
  client->PumpInterval = 1h;
  client->Now = [] { return std::chrono::steady_clock::time_point{}; };
  client->Resolve = [shared](const std::string&, const std::string& port, const addrinfo& hints, addrinfo** found) {
    thread_local ThreadEnd end{shared};
    shared->answerGiven.wait();
    return ::getaddrinfo("127.0.0.1", port.c_str(), &hints, found);
  };
  int pumped = 0;
  client->Pump = [shared, &pumped] {
    if (pumped++ > 0) return;
    shared->answer.set_value();
    shared->threadOver.get_future().wait();
  };
  // The connection on a thread of its own, so that a wait of an hour fails the test rather than
  // holding it (the thread is then left to its hour, with all it uses).
  auto connected = std::make_shared<std::promise<bool>>();
  auto result = connected->get_future();
  std::thread([client, connected] {
    try {
      client->Connect();
      connected->set_value(true);
    } catch (...) {
      connected->set_value(false);
    }
  }).detach();
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready) << "the look-up waited for the next pump";
  EXPECT_TRUE(result.get());
  EXPECT_TRUE(client->Connected());
  client->Disconnect();
}

// A server that greets, takes the login and then answers `reply` to the next command.
ScriptedPop3::Script AfterLogin(std::function<void(Peer&)> then) {
  return [then](Peer& peer) {
    for (int i = 0; i < 2; ++i) {
      if (!peer.ReadLine()) return;
      peer.Send("+OK\r\n");
    }
    if (peer.ReadLine()) then(peer);
  };
}

TEST(Pop3ClientTest, AServerThatStopsAnsweringTimesOutWhileTheCallerIsPumped) {
  const auto time = VirtualTime::Start();
  ScriptedPop3 server(time, AfterLogin([](Peer& peer) { peer.Stall(10s); }));
  Pop3Client client;
  client.Host = "127.0.0.1";
  client.Port = server.Port();
  client.ReadTimeout = 300ms;
  int pumped = 0;
  client.Pump = [&] { ++pumped; };
  const OnVirtualTime onTime(client, time);
  client.Connect();
  pumped = 0;
  const auto start = time->Now();
  try {
    client.CheckMessages();
    FAIL();
  } catch (const EMailError& e) {
    EXPECT_EQ(e.Kind(), Failure::Timeout);
    EXPECT_STREQ(e.what(), "D\xC3\xA9lai de lecture d\xC3\xA9pass\xC3\xA9 (300 ms) : le serveur POP3 ne r\xC3\xA9pond pas");
  }
  // Given up at the tick the silence reached the time-out, the caller pumped at every one.
  EXPECT_EQ(time->Now() - start, 300ms);
  EXPECT_EQ(pumped, 300ms / time->TickLength());
  EXPECT_FALSE(client.Connected());
}

TEST(Pop3ClientTest, AClockThatStandsStillStillHasTheCallerPumpedWhileTheServerIsSilent) {
  // Nothing runs out on a clock that never moves: the waits alone must bring the pump back,
  // here to abort a call the server never answers (it would end only when the server gives up).
  ScriptedPop3 server(AfterLogin([](Peer& peer) { peer.Stall(10s); }));
  Pop3Client client;
  client.Host = "127.0.0.1";
  client.Port = server.Port();
  client.Now = [] { return std::chrono::steady_clock::time_point{}; };
  int pumped = 0;
  client.Pump = [&] {
    if (++pumped == 20) client.Abort();
  };
  client.Connect();
  pumped = 0;
  try {
    client.CheckMessages();
    FAIL();
  } catch (const EMailError& e) {
    EXPECT_EQ(e.Kind(), Failure::Aborted) << e.what();
  }
  EXPECT_EQ(pumped, 20);
}

TEST(Pop3ClientTest, ACutMessageAndAReplyThatIsNotPop3Fail) {
  struct Case {
    std::string reply;
    Failure failure;
  } cases[] = {
      {"+OK\r\nSubject: coup\xE9\r\n\r\nd\xE9" "but du", Failure::Closed},
      {"bonjour\r\n", Failure::BadReply},
  };
  for (const Case& c : cases) {
    ScriptedPop3 server(AfterLogin([&](Peer& peer) { peer.Send(c.reply); }));
    Pop3Client client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.Connect();
    try {
      client.Retrieve(1);
      ADD_FAILURE() << c.reply.substr(0, 40);
    } catch (const EMailError& e) {
      EXPECT_EQ(e.Kind(), c.failure) << e.what();
    }
    EXPECT_FALSE(client.Connected());
  }
}

TEST(Pop3ClientTest, ALongLineIsCutInAHeaderAStatusOrAUidlListAndKeptWholeInAMessageAndTheSessionGoesOn) {
  const std::string x(20000, 'x');
  const std::string limit(16384, 'y');
  struct Case {
    std::string what, reply;
    std::function<std::string(Pop3Client&)> call;
    std::string expected;
  } cases[] = {
      {"a header line", "+OK\r\nSubject: a\r\nReferences: " + x + "\r\n\tsuite\r\nFrom: b\r\n\r\n.\r\n",
       [](Pop3Client& c) { return c.RetrieveHeader(4); },
       "Subject: a\r\nReferences: " + x.substr(0, 16384 - 12) + "\r\n\tsuite\r\nFrom: b\r\n\r\n"},
      {"a header line of the limit, with its CR LF, with a lone LF, and one byte over it",
       "+OK\r\n" + limit + "\r\n" + limit + "\n" + limit + "z\r\n" + limit + "z\n.\r\n",
       [](Pop3Client& c) { return c.RetrieveHeader(1); }, limit + "\r\n" + limit + "\r\n" + limit + "\r\n" + limit + "\r\n"},
      {"a dot-stuffed header line", "+OK\r\n.." + limit + "z\r\n.\r\n", [](Pop3Client& c) { return c.RetrieveHeader(1); },
       "." + limit.substr(1) + "\r\n"},
      {"a line of a whole message", "+OK\r\nSubject: a\r\n\r\n" + x + "\r\n." + x + "\r\nfin\r\n.\r\n",
       [](Pop3Client& c) { return c.Retrieve(1); }, "Subject: a\r\n\r\n" + x + "\r\n" + x + "\r\nfin\r\n"},
      {"a status line", "+OK 3 100 " + x + "\r\n", [](Pop3Client& c) { return std::to_string(c.CheckMessages()); }, "3"},
      {"a refusal", "-ERR " + x + "\r\n",
       [](Pop3Client& c) {
         try {
           c.Delete(1);
         } catch (const EMailError& e) {
           return std::to_string(std::string(e.what()).size());
         }
         return std::string("accepted");
       },
       "16379"},
      {"a line of the UIDL list", "+OK\r\n1 " + x + "\r\n2 u2\r\n.\r\n",
       [](Pop3Client& c) {
         const auto ids = c.UniqueIds();
         return ids ? std::to_string(ids->size()) + " " + (*ids)[0].id.substr(16370) + " " + (*ids)[1].id : "none";
       },
       "2 " + x.substr(0, 16384 - 2 - 16370) + " u2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPop3 server(AfterLogin([&](Peer& peer) {
      peer.Send(c.reply);
      if (peer.ReadLine()) peer.Send("+OK 4 100\r\n");
    }));
    Pop3Client client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.Connect();
    EXPECT_EQ(c.call(client), c.expected);
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(client.CheckMessages(), 4) << "the session goes on";
  }
}

TEST(Pop3ClientTest, ALineThatNeverEndsWithinTheMessageBoundFailsOnceTheBoundIsReached) {
  // The line is dropped past the line length as it comes, but every byte counts against the
  // bound of a reply, the bound of a message.
  struct Case {
    std::string what, start;
    std::function<void(Pop3Client&)> call;
  } cases[] = {
      {"a header", "+OK\r\nSubject: ", [](Pop3Client& c) { c.RetrieveHeader(1); }},
      {"a whole message", "+OK\r\n\r\n", [](Pop3Client& c) { c.Retrieve(1); }},
      {"a status line", "+OK ", [](Pop3Client& c) { c.CheckMessages(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPop3 server(AfterLogin([&](Peer& peer) {
      peer.Send(c.start);
      const std::string piece(64 * 1024, 'x');
      // Up to 64 MB, far past the bound, unless the client goes first.
      for (int i = 0; i < 1024 && peer.Pause(0us); ++i) peer.Send(piece);
    }));
    Pop3Client client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.MaxMessageSize = 1024 * 1024;
    client.Connect();
    try {
      c.call(client);
      ADD_FAILURE() << "taken";
    } catch (const EMailError& e) {
      EXPECT_EQ(e.Kind(), Failure::TooLarge) << e.what();
      EXPECT_STREQ(e.what(), "Message trop volumineux (plus de 1048576 octets)");
    }
    EXPECT_FALSE(client.Connected());
  }
}

TEST(Pop3ClientTest, AServerWithoutUidlOrWithAListThatCannotBeReadGivesNoIdsAndStaysUsable) {
  for (const char* reply : {"-ERR unknown command\r\n", "+OK\r\n1 u1\r\n2u2\r\n.\r\n", "+OK\r\n0 u0\r\n1 u1\r\n.\r\n",
                            "+OK\r\nun u1\r\n.\r\n", "+OK\r\n-1 u1\r\n.\r\n", "+OK\r\n\r\n.\r\n"}) {
    SCOPED_TRACE(reply);
    ScriptedPop3 server(AfterLogin([&](Peer& peer) {
      peer.Send(reply);
      if (peer.ReadLine()) peer.Send("+OK 4 100\r\n");
    }));
    Pop3Client client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.Connect();
    EXPECT_FALSE(client.UniqueIds());
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(client.CheckMessages(), 4);
  }
}

// The limits of a reply scaled down: 0.5 s of silence, 200 bytes a second over 1 s.
void ScaledLimits(Pop3Client& client) {
  client.ReadTimeout = 500ms;
  client.LowSpeedLimit = 200;
  client.LowSpeedTime = 1s;
}

TEST(Pop3ClientTest, AReplySlowerThanTheFloorRateFailsWhateverTheSpacingOfItsBytes) {
  const std::string kTooSlow = "Le serveur POP3 est trop lent : moins de 200 octets par seconde pendant 1000 ms";
  struct Case {
    const char* name;
    std::function<void(Peer&)> answer;
  } cases[] = {
      // No single wait comes near the read time-out.
      {"a byte every 50 ms", [](Peer& peer) { peer.Trickle("+OK " + std::string(1000, '9'), 50ms, 20s); }},
      // A good start does not buy the rest of the reply: the floor holds over every period.
      {"a fast start, then a byte every 50 ms",
       [](Peer& peer) {
         peer.Send("+OK\r\n" + std::string(5000, 'x') + "\r\n");
         peer.Trickle(std::string(1000, 'y'), 50ms, 20s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto time = VirtualTime::Start();
    ScriptedPop3 server(time, AfterLogin(c.answer));
    Pop3Client client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    ScaledLimits(client);
    int pumped = 0;
    client.Pump = [&] { ++pumped; };
  const OnVirtualTime onTime(client, time);
    client.Connect();
    pumped = 0;
    const auto start = time->Now();
    try {
      client.Retrieve(1);
      ADD_FAILURE();
    } catch (const EMailError& e) {
      EXPECT_EQ(e.Kind(), Failure::Timeout);
      EXPECT_EQ(e.what(), kTooSlow);
    }
    // The count of a reply is sampled at the turns of the wait, each sample at least a 32nd of
    // the period after the one before: here at every 4th tick (31 ms rounded up to 40). The
    // period judged starts at the last sample a whole period back, so the reply is given up a
    // whole period after it began, and at most one sample's spacing later (when its start was
    // fast, the period that fails begins at the first sample after that start).
    const auto tick = time->TickLength();
    const auto sampleSpacing = (client.LowSpeedTime / 32 + tick - 1ms) / tick * tick;
    ASSERT_EQ(sampleSpacing, 40ms);
    const auto took = time->Now() - start;
    EXPECT_GE(took, client.LowSpeedTime);
    EXPECT_LE(took, client.LowSpeedTime + sampleSpacing);
    EXPECT_EQ(pumped, took / tick) << "pumped at every tick";
    EXPECT_FALSE(client.Connected());
  }
}

TEST(Pop3ClientTest, ASlowButSteadyServerCompletesEveryReplyAndTheSessionHowLongItTakes) {
  // Each reply 100 ms late, and a mail of 12 KB at 4 KB a second: the session lasts far past
  // every limit, and no reply comes near one.
  const std::string body = std::string(100, 'm') + "\r\n";
  std::string mail;
  while (mail.size() < 12000) mail += body;
  const auto time = VirtualTime::Start();
  ScriptedPop3 server(time, AfterLogin([&](Peer& peer) {
    for (auto line = std::optional<std::string>("STAT"); line && *line != "QUIT"; line = peer.ReadLine()) {
      peer.Pause(100ms);
      if (line->rfind("RETR", 0) == 0) {
        peer.Pace("+OK\r\n" + mail + ".\r\n", 400, 100ms, 20s);
      } else {
        peer.Send("+OK 40 100\r\n");
      }
    }
    peer.Send("+OK\r\n");
  }));
  Pop3Client client;
  client.Host = "127.0.0.1";
  client.Port = server.Port();
  ScaledLimits(client);
  int pumped = 0;
  client.Pump = [&] { ++pumped; };
  const OnVirtualTime onTime(client, time);
  const auto start = time->Now();
  client.Connect();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(client.CheckMessages(), 40);
  EXPECT_EQ(client.Retrieve(1), mail);
  EXPECT_TRUE(client.Disconnect()) << "the QUIT answered";
  const auto took = time->Now() - start;
  EXPECT_GT(took, 4 * client.LowSpeedTime);
  EXPECT_GT(took, 8 * client.ReadTimeout);
}

TEST(Pop3ClientTest, AnAbortFromThePumpEndsTheWaitingCallAtOnceAndTheNextSessionStartsAfresh) {
  ScriptedPop3 server([](Peer& peer) {
    for (int i = 0; i < 2; ++i) {
      if (!peer.ReadLine()) return;
      peer.Send("+OK\r\n");
    }
    const auto command = peer.ReadLine();
    if (command == "STAT") peer.Stall(20s);
    if (command == "UIDL") peer.Send("+OK\r\n1 u1\r\n.\r\n");
  });
  Pop3Client client;
  client.Host = "127.0.0.1";
  client.Port = server.Port();
  const auto start = std::chrono::steady_clock::now();
  client.Pump = [&] {
    if (std::chrono::steady_clock::now() - start > 100ms) client.Abort();
  };
  client.Connect();
  try {
    client.CheckMessages();
    FAIL();
  } catch (const EMailError& e) {
    EXPECT_EQ(e.Kind(), Failure::Aborted);
    EXPECT_STREQ(e.what(), "Op\xC3\xA9ration POP3 interrompue");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(client.Connected());
  EXPECT_FALSE(client.Disconnect());

  client.Pump = nullptr;
  client.Connect();
  const auto ids = client.UniqueIds();
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<mail::UniqueId>{{1, "u1"}}));
}

TEST(Pop3ClientTest, ACallFromThePumpWhileOneWaitsIsRefused) {
  ScriptedPop3 server(AfterLogin([](Peer& peer) {
    peer.Stall(200ms);
    peer.Send("+OK 1 10\r\n");
  }));
  Pop3Client client;
  client.Host = "127.0.0.1";
  client.Port = server.Port();
  client.Connect();
  bool refused = false;
  client.Pump = [&] {
    if (refused) return;
    try {
      client.Delete(1);
    } catch (const EMailError& e) {
      refused = e.Kind() == Failure::Usage;
    }
  };
  EXPECT_EQ(client.CheckMessages(), 1);
  EXPECT_TRUE(refused);
}

}  // namespace
