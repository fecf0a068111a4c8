#pragma once
// Small TCP servers on 127.0.0.1 for the mail tests, each on a free port and a thread of its
// own, stopped (and joined) by their destructor:
//  - ScriptedPop3 runs a test's own script for each connection, for what a real server does
//    not do (stalling, trickling, an endless line, a cut in the middle of a message, no UIDL or
//    a list that cannot be read, a count that never ends);
//    A ScriptedPop3 can run on virtual time (virtual_time.h): then every wait of its peer (for a
//    line, a pause, a trickle, a pace, room to send) is in that time, limits included;
//  - RecordingProxy passes every byte between the client and a real server and keeps the
//    lines the client sent; it can hold each answer of the server for a while, so that the
//    client surely waits for it.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "virtual_time.h"

namespace mail::test_servers {

// One accepted connection, as a script sees it. Its waits and their limits are in its server's
// time: the real one, or the virtual time the server runs on.
class Peer {
 public:
  explicit Peer(int fd, const std::atomic<bool>& stopping, VirtualTime* time = nullptr)
      : fd_(fd), stopping_(stopping), time_(time) {}
  // The next line the client sent (without CR LF); nothing when it closed, or after `limit`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  // Sends all of `bytes`, unless the client goes.
  void Send(const std::string& bytes);
  // Waits, without answering, until the client goes or the server stops (at most `limit`); what
  // the client sends meanwhile is kept for ReadLine, as Pause does.
  void Stall(std::chrono::milliseconds limit);
  // Waits `delay` before answering; what the client sends meanwhile is kept for ReadLine.
  // False when the client went or the server stopped meanwhile.
  bool Pause(std::chrono::microseconds delay);
  // Sends `bytes` one at a time, `every` apart, until all are sent, the client goes, the server
  // stops or `limit` has passed; false when it stopped before the end.
  bool Trickle(const std::string& bytes, std::chrono::milliseconds every, std::chrono::milliseconds limit);
  // Sends `bytes` in pieces of `piece` bytes, one every `every` on a steady schedule (a piece
  // late is made up by the next ones), with the same ends as Trickle.
  bool Pace(const std::string& bytes, std::size_t piece, std::chrono::microseconds every,
            std::chrono::milliseconds limit);
  int fd() const { return fd_; }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point Now() const { return time_ ? time_->Now() : Clock::now(); }
  bool SendAll(const char* bytes, std::size_t size);
  // Waits until `until`, keeping what the client sends meanwhile; as Pause.
  bool PauseUntil(Clock::time_point until);
  // What the client sent, into the buffer; false when it closed.
  bool Receive();

  int fd_;
  const std::atomic<bool>& stopping_;
  VirtualTime* time_;
  std::string buffer_;
};

class LoopbackServer {
 public:
  using Script = std::function<void(Peer&)>;
  // On the real clock, or on `time` (which the server releases when it stops).
  explicit LoopbackServer(Script script, std::shared_ptr<VirtualTime> time = nullptr);
  virtual ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  int Port() const { return port_; }
  int Connections() const { return connections_; }

 protected:
  void Stop();

 private:
  void Run();
  Script script_;
  std::shared_ptr<VirtualTime> time_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A POP3 server that greets and then follows the test's script.
class ScriptedPop3 : public LoopbackServer {
 public:
  explicit ScriptedPop3(Script script);
  // On virtual time: every wait of the script is in `time`.
  ScriptedPop3(std::shared_ptr<VirtualTime> time, Script script);
  ~ScriptedPop3() override { Stop(); }
};

class RecordingProxy : public LoopbackServer {
 public:
  explicit RecordingProxy(int targetPort, std::chrono::milliseconds answerDelay = std::chrono::milliseconds(0));
  ~RecordingProxy() override { Stop(); }
  // The lines every client sent so far, in order.
  std::vector<std::string> ClientLines() const;

 private:
  void Relay(Peer& client);
  int target_;
  std::chrono::milliseconds answerDelay_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace mail::test_servers
