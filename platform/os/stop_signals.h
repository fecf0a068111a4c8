#pragma once
// The signals that ask a program to stop: SIGTERM (what a logout or a shutdown sends), SIGHUP
// (the terminal or the session went away) and SIGINT (Ctrl+C). Instead of ending the process on
// the spot, each one only writes its number to a pipe: nothing else is safe inside a signal
// handler. The program watches the pipe's read end in its event loop and stops there, after
// saving what it must.
#include <vector>

#include "os/unique_fd.h"

namespace os {

class StopSignals {
 public:
  // Catches the three signals from now on; throws std::system_error when it cannot. One
  // watcher at a time in a process.
  StopSignals();
  // The former handling of the three signals comes back.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Readable once a stop signal has come.
  int ReadEnd() const { return readEnd_.get(); }
  // The signals received since the last call, in order of arrival; empty when none came.
  std::vector<int> Take();

  static const std::vector<int>& Signals();

 private:
  static void RestoreFormerActions();
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
};

}  // namespace os
