/*
 * Implements the test servers: a listener on a free loopback port whose thread accepts one
 * connection at a time, runs the script on a Peer for it and then closes it. Peer keeps what the
 * client sends in a buffer and serves lines from it. Each wait of a Peer (for a line, a pause,
 * room to send) goes through the VirtualTime when one is set, and otherwise polls the socket in
 * slices of kSliceMs so that the stop flag is seen. ScriptedPop3 puts a greeting before each
 * script; RecordingProxy relays bytes to another port and splits the client's bytes into lines.
 */
#include "loopback_server.h"

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace mail::test_servers {
namespace {

using Clock = std::chrono::steady_clock;
// The longest real-clock poll, so a stop is noticed within about this many milliseconds.
constexpr int kSliceMs = 20;

int ConnectLoopback(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
  if (s >= 0) ::close(s);
  return -1;
}

}  // namespace

std::optional<std::string> Peer::ReadLine(std::chrono::milliseconds limit) {
  const auto deadline = Now() + limit;
  for (;;) {
    // Lines already buffered are served before any wait, so several lines that came in one chunk
    // are returned one per call.
    if (auto lf = buffer_.find('\n'); lf != std::string::npos) {
      std::string line = buffer_.substr(0, lf);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      buffer_.erase(0, lf + 1);
      return line;
    }
    if (stopping_) return std::nullopt;
    if (time_) {
      // Due (the limit passed) and Released both end the read empty; Ready, which also covers a
      // hang-up, goes on to Receive, which then reports the close.
      if (time_->Await(deadline, fd_, POLLIN) != VirtualTime::Wake::Ready) return std::nullopt;
    } else {
      if (Clock::now() > deadline) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      // A timeout or a failed poll loops back to the deadline and stop checks.
      if (::poll(&p, 1, kSliceMs) <= 0) continue;
    }
    if (!Receive()) return std::nullopt;
  }
}

bool Peer::Receive() {
  char chunk[4096];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
  // recv gives 0 only when the client closed.
  if (n == 0) return false;
  // A read with nothing there (EAGAIN, EINTR) is not a close: nothing is appended and the caller
  // waits again; any other error ends the connection.
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

void Peer::Send(const std::string& bytes) { SendAll(bytes.data(), bytes.size()); }

bool Peer::SendAll(const char* bytes, std::size_t size) {
  // On virtual time a send never blocks: with the client's buffers full, the server waits in
  // that time for the client to read, which it does between two ticks.
  const int flags = MSG_NOSIGNAL | (time_ ? MSG_DONTWAIT : 0);
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fd_, bytes + sent, size - sent, flags);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && time_ && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The wait for room has no time limit; it ends when the client reads, hangs up (Ready, after
      // which send fails) or the clock is released.
      if (time_->Await(VirtualTime::kNever, fd_, POLLOUT) != VirtualTime::Wake::Ready) return false;
    } else {
      return false;
    }
  }
  return true;
}

void Peer::Stall(std::chrono::milliseconds limit) { PauseUntil(Now() + limit); }

bool Peer::Pause(std::chrono::microseconds delay) { return PauseUntil(Now() + delay); }

bool Peer::PauseUntil(Clock::time_point until) {
  while (!stopping_) {
    if (time_) {
      // On virtual time the switch always returns or continues, so the real-clock code below runs
      // only without it.
      switch (time_->Await(until, fd_, POLLIN)) {
        case VirtualTime::Wake::Due: return true;
        case VirtualTime::Wake::Released: return false;
        case VirtualTime::Wake::Ready:
          if (!Receive()) return false;
          continue;
      }
    }
    const auto now = Clock::now();
    if (now >= until) return true;
    // Rounded up, so a remainder below a millisecond polls for 1 ms instead of 0 and does not
    // spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    pollfd p{fd_, POLLIN, 0};
    // Bytes that arrive are buffered; a close of the client ends the pause with false.
    if (::poll(&p, 1, static_cast<int>(std::min<long>(left, kSliceMs))) > 0 && !Receive()) return false;
  }
  return false;
}

bool Peer::Trickle(const std::string& bytes, std::chrono::milliseconds every, std::chrono::milliseconds limit) {
  return Pace(bytes, 1, every, limit);
}

bool Peer::Pace(const std::string& bytes, std::size_t piece, std::chrono::microseconds every,
                std::chrono::milliseconds limit) {
  // Each piece goes out when it is due, not held back until the last one is acknowledged.
  const int noDelay = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  const auto start = Now();
  const auto deadline = start + limit;
  std::size_t pieces = 0;
  // Piece k+1 is due at start + k*every, counted from the start rather than from the last send:
  // with every 100 us, a piece sent 250 us late is followed at once by the next due one.
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    // The limit is checked before each piece only, so a piece already started still goes out
    // whole.
    if (stopping_ || Now() >= deadline) return false;
    if (!SendAll(bytes.data() + at, std::min(piece, bytes.size() - at))) return false;
    // The pause to the next piece's time, cut short when the client goes or the server stops;
    // what the client sends meanwhile is kept for ReadLine.
    if (at + piece < bytes.size() && !PauseUntil(start + every * static_cast<long>(++pieces))) return false;
  }
  return true;
}

LoopbackServer::LoopbackServer(Script script, std::shared_ptr<VirtualTime> time)
    : script_(std::move(script)), time_(std::move(time)) {
  // Not blocking, so that a connection given up before it is taken does not hold the server.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 from the zeroed address lets the system choose a free port, which getsockname reads
  // back.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(a.sin_port);
  // Attached before the thread starts, so a tick already waits for the server until its first
  // Await.
  if (time_) time_->Attach();
  thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() { Stop(); }

// Derived destructors call this before their own members go, since the script may use them; a
// second call finds nothing to join or close.
void LoopbackServer::Stop() {
  stopping_ = true;
  // A script waiting in virtual time ends now.
  if (time_) time_->Release();
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void LoopbackServer::Run() {
  while (!stopping_) {
    // Once released, Await would return at once and this loop would spin, so the real poll takes
    // over.
    if (time_ && !time_->Released()) {
      if (time_->Await(VirtualTime::kNever, listener_, POLLIN) != VirtualTime::Wake::Ready) continue;
    } else {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, kSliceMs) <= 0) continue;
    }
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The script runs on this thread, so a later connection waits in the backlog until it returns.
    ++connections_;
    Peer peer(fd, stopping_, time_.get());
    try {
      // An exception of a script only ends its connection.
      script_(peer);
    } catch (...) {
    }
    ::close(fd);
  }
}

namespace {

ScriptedPop3::Script Greeting(ScriptedPop3::Script script) {
  return [script = std::move(script)](Peer& peer) {
    peer.Send("+OK stand-in ready\r\n");
    script(peer);
  };
}

}  // namespace

ScriptedPop3::ScriptedPop3(Script script) : LoopbackServer(Greeting(std::move(script))) {}

ScriptedPop3::ScriptedPop3(std::shared_ptr<VirtualTime> time, Script script)
    : LoopbackServer(Greeting(std::move(script)), std::move(time)) {}

RecordingProxy::RecordingProxy(int targetPort, std::chrono::milliseconds answerDelay)
    : LoopbackServer([this](Peer& client) { Relay(client); }), target_(targetPort), answerDelay_(answerDelay) {}

void RecordingProxy::Relay(Peer& client) {
  const int server = ConnectLoopback(target_);
  if (server < 0) return;
  std::string partial;
  for (bool open = true; open;) {
    pollfd p[2] = {{client.fd(), POLLIN, 0}, {server, POLLIN, 0}};
    if (::poll(p, 2, 5000) <= 0) break;
    for (int i = 0; i < 2 && open; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char chunk[16384];
      const ssize_t n = ::recv(p[i].fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        open = false;
        break;
      }
      // Only the server's answers are held back; the client's bytes pass at once.
      if (i == 1 && answerDelay_.count() > 0) std::this_thread::sleep_for(answerDelay_);
      ::send(p[1 - i].fd, chunk, static_cast<std::size_t>(n), MSG_NOSIGNAL);
      if (i == 0) {
        // The tail without CR LF stays in partial until a later chunk completes the line.
        partial.append(chunk, static_cast<std::size_t>(n));
        std::lock_guard lock(mutex_);
        for (auto lf = partial.find("\r\n"); lf != std::string::npos; lf = partial.find("\r\n")) {
          lines_.push_back(partial.substr(0, lf));
          partial.erase(0, lf + 2);
        }
      }
    }
  }
  ::close(server);
}

std::vector<std::string> RecordingProxy::ClientLines() const {
  // A copy made under the lock, since the relay thread appends meanwhile.
  std::lock_guard lock(mutex_);
  return lines_;
}

}  // namespace mail::test_servers
