#include "virtual_time.h"

#include <poll.h>

#include <stdexcept>
#include <string>

namespace mail::test_servers {
namespace {

// How often a waiting server looks whether its client hung up.
constexpr std::chrono::milliseconds kHangUpSlice{20};

// The events of `fd` among `events`, a hang-up of its peer and its errors, without waiting.
short Events(int fd, short events) {
  pollfd p{fd, static_cast<short>(events | POLLRDHUP), 0};
  if (::poll(&p, 1, 0) <= 0) return 0;
  return p.revents;
}

bool HungUp(int fd) { return (Events(fd, 0) & (POLLRDHUP | POLLHUP | POLLERR)) != 0; }

}  // namespace

std::shared_ptr<VirtualTime> VirtualTime::Start(std::chrono::milliseconds tick, std::chrono::milliseconds settleLimit) {
  return std::make_shared<VirtualTime>(tick, settleLimit);
}

VirtualTime::VirtualTime(std::chrono::milliseconds tick, std::chrono::milliseconds settleLimit)
    : tick_(tick), settleLimit_(settleLimit) {}

VirtualTime::Clock::time_point VirtualTime::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

bool VirtualTime::DueLocked() const {
  if (waiting_->until <= now_) return true;
  return waiting_->fd >= 0 && Events(waiting_->fd, waiting_->events) != 0;
}

void VirtualTime::Advance() {
  std::unique_lock lock(mutex_);
  if (released_) return;
  now_ += tick_;
  const auto limit = Clock::now() + settleLimit_;
  for (;;) {
    if (released_ || !attached_) return;
    // A server that waits with nothing due is settled; one that has something due is woken,
    // and the tick waits until it waits again.
    if (waiting_ && !wake_) {
      if (!DueLocked()) return;
      wake_ = waiting_->until <= now_ ? Wake::Due : Wake::Ready;
      changed_.notify_all();
    }
    if (changed_.wait_until(lock, limit) == std::cv_status::timeout && Clock::now() >= limit)
      throw std::runtime_error("virtual time: the server did not settle within " +
                               std::to_string(settleLimit_.count()) + " ms of real time");
  }
}

void VirtualTime::Release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  if (waiting_ && !wake_) wake_ = Wake::Released;
  changed_.notify_all();
}

bool VirtualTime::Released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

void VirtualTime::Attach() {
  std::lock_guard lock(mutex_);
  attached_ = true;
}

VirtualTime::Wake VirtualTime::Await(Clock::time_point until, int fd, short events) {
  std::unique_lock lock(mutex_);
  waiting_ = Wait{until, fd, events};
  // What is due already is done at once, at the current time.
  if (released_) {
    wake_ = Wake::Released;
  } else if (DueLocked()) {
    wake_ = until <= now_ ? Wake::Due : Wake::Ready;
  }
  changed_.notify_all();  // a tick under way sees the server settled, or not
  while (!wake_) {
    changed_.wait_for(lock, kHangUpSlice);
    if (!wake_ && fd >= 0 && HungUp(fd)) wake_ = Wake::Ready;
  }
  const Wake wake = *wake_;
  wake_.reset();
  waiting_.reset();
  changed_.notify_all();
  return wake;
}

}  // namespace mail::test_servers
