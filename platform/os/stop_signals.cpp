#include "os/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <map>
#include <system_error>

namespace os {

namespace {

// The pipe's write end while a watcher lives; the handler reads it and nothing else.
std::atomic<int> writeEnd{-1};
// The actions the watcher replaced.
std::map<int, struct sigaction>& FormerActions() {
  static std::map<int, struct sigaction> actions;
  return actions;
}

extern "C" void OnStopSignal(int signal) {
  const int savedErrno = errno;
  const int fd = writeEnd.load();
  const unsigned char number = static_cast<unsigned char>(signal);
  // A full pipe already holds more stop requests than the program needs.
  if (fd >= 0) [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
  errno = savedErrno;
}

[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

const std::vector<int>& StopSignals::Signals() {
  static const std::vector<int> signals{SIGTERM, SIGHUP, SIGINT};
  return signals;
}

StopSignals::StopSignals() {
  if (writeEnd.load() >= 0) throw std::logic_error("stop signals are already watched");
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) Fail("pipe2");
  readEnd_.reset(ends[0]);
  writeEnd_.reset(ends[1]);
  writeEnd.store(writeEnd_.get());
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a read or write under way goes on after the handler
  for (int signal : Signals()) {
    struct sigaction former {};
    if (::sigaction(signal, &action, &former) != 0) {
      const int error = errno;
      RestoreFormerActions();
      errno = error;
      Fail("sigaction");
    }
    FormerActions()[signal] = former;
  }
}

void StopSignals::RestoreFormerActions() {
  for (const auto& [signal, former] : FormerActions()) ::sigaction(signal, &former, nullptr);
  FormerActions().clear();
  writeEnd.store(-1);
}

StopSignals::~StopSignals() { RestoreFormerActions(); }

std::vector<int> StopSignals::Take() {
  std::vector<int> taken;
  unsigned char numbers[64];
  for (;;) {
    const ssize_t n = ::read(readEnd_.get(), numbers, sizeof numbers);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    taken.insert(taken.end(), numbers, numbers + n);
  }
  return taken;
}

}  // namespace os
