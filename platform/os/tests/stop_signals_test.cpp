#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <vector>

#include "os/stop_signals.h"

namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Each stop signal, and several at once, only reaches the pipe: the process goes on and reads
// them in order.
TEST(StopSignals, EachStopSignalReachesThePipeInsteadOfEndingTheProcess) {
  os::StopSignals watcher;
  EXPECT_FALSE(Readable(watcher.ReadEnd()));
  EXPECT_TRUE(watcher.Take().empty());
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    ASSERT_EQ(std::raise(signal), 0);
    EXPECT_TRUE(Readable(watcher.ReadEnd()));
    EXPECT_EQ(watcher.Take(), std::vector<int>{signal});
    EXPECT_FALSE(Readable(watcher.ReadEnd()));
  }
  std::raise(SIGHUP);
  std::raise(SIGTERM);
  EXPECT_EQ(watcher.Take(), (std::vector<int>{SIGHUP, SIGTERM}));
}

// Once the watcher is gone the signals are handled as before it came (here: ignored).
TEST(StopSignals, TheFormerHandlingComesBackWithTheWatchersEnd) {
  struct sigaction ignore {}, former[3];
  ignore.sa_handler = SIG_IGN;
  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
  for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &ignore, &former[i]);
  { os::StopSignals watcher; }
  for (int signal : signals) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << signal;
  }
  for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &former[i], nullptr);
}

}  // namespace
