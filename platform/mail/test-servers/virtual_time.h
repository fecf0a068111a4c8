#pragma once
// Virtual time shared by a scripted server and the client under test, so that a test of the
// client's limits (silence, floor rate) measures them in a time of its own making rather than
// racing against the wall clock, however slow or loaded the machine is.
//
// Time moves only when the client advances it, a tick at a time, from its pump (with a pump
// interval of 0, every turn of the client's wait is one tick). After each tick, Advance waits
// until the server has done everything due by the new time: the server is settled when it
// waits for a later time, or for the client (its next line, a connection, room to send) and
// the client has not given it any yet. The server thus acts only at the ticks, at the time they
// set, and the client reads what is due before it looks at its limits again.
//
// The server waits through Await, nowhere else: a peer on a server with virtual time sleeps,
// trickles and paces in it (see loopback_server.h). Advance cannot wait for a server that waits
// for the client: the client is inside Advance, so everything it has sent or closed is there to
// be seen when the server is looked at, and a server waiting for any of it is woken then. A
// server that does not settle within a generous real time fails the tick with an exception
// rather than hang the test. Release ends every wait, now and later, and the server's Stop
// releases its clock, so a server never waits in virtual time past its end.
//
// One server and one client at a time: the server's thread awaits, the client's advances.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace mail::test_servers {

class VirtualTime {
 public:
  using Clock = std::chrono::steady_clock;
  // The instant no wait reaches.
  static constexpr Clock::time_point kNever = Clock::time_point::max();

  // A clock that starts at 0 and moves by `tick` at each Advance; a server that does not
  // settle within `settleLimit` of real time fails the tick.
  static std::shared_ptr<VirtualTime> Start(std::chrono::milliseconds tick = std::chrono::milliseconds(10),
                                            std::chrono::milliseconds settleLimit = std::chrono::seconds(10));
  VirtualTime(std::chrono::milliseconds tick, std::chrono::milliseconds settleLimit);
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;

  Clock::time_point Now() const;
  std::chrono::milliseconds TickLength() const { return tick_; }

  // The client's side: one tick, then the server settled. Throws std::runtime_error when the
  // server does not settle in time; does nothing once released.
  void Advance();
  // Ends every wait of the server, and every later one at once.
  void Release();
  bool Released() const;

  // The server's side: waits until the time is `until` (Due), until `fd` is ready for `events`
  // (Ready; the client hanging up counts, so that a server waiting in virtual time ends when
  // its client goes) or until the clock is released (Released). `fd` -1 waits for the time only.
  enum class Wake { Due, Ready, Released };
  Wake Await(Clock::time_point until, int fd = -1, short events = 0);

  // The server's thread from now on: busy until its first Await.
  void Attach();

 private:
  struct Wait {
    Clock::time_point until;
    int fd;
    short events;
  };
  // Whether the server still has something to do at the current time (it is waiting then).
  bool DueLocked() const;

  const std::chrono::milliseconds tick_;
  const std::chrono::milliseconds settleLimit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point now_{};
  bool released_ = false;
  bool attached_ = false;
  std::optional<Wait> waiting_;  // the server's wait, while it waits
  std::optional<Wake> wake_;     // what ends it, once decided
};

// A client of the mail tests (a Pop3Client) on `time` while this lives: its limits read `time`,
// and once it is connected every turn of its wait is one tick (the look-up and the connection
// take none: they are not what is timed). The pump it had is still called at every turn; all
// of it is given back at the end.
template <class Client>
class ClientOnVirtualTime {
 public:
  ClientOnVirtualTime(Client& client, const std::shared_ptr<VirtualTime>& time)
      : client_(client), pump_(client.Pump), interval_(client.PumpInterval) {
    client.Now = [time] { return time->Now(); };
    client.PumpInterval = std::chrono::milliseconds(0);
    client.Pump = [&client, time, pump = pump_] {
      if (client.Connected()) time->Advance();
      if (pump) pump();
    };
  }
  ~ClientOnVirtualTime() {
    client_.Pump = pump_;
    client_.PumpInterval = interval_;
    client_.Now = nullptr;
  }
  ClientOnVirtualTime(const ClientOnVirtualTime&) = delete;
  ClientOnVirtualTime& operator=(const ClientOnVirtualTime&) = delete;

 private:
  Client& client_;
  std::function<void()> pump_;
  std::chrono::milliseconds interval_;
};

}  // namespace mail::test_servers
