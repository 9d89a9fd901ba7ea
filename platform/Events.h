// Waiting for the next thing to happen: a key, a byte from the caller, a
// hang-up, a signal, or a deadline. Every wait of both programs comes here.
#pragma once

#include <sys/epoll.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/CallerLine.h"
#include "platform/Keyboard.h"
#include "platform/SystemCalls.h"

namespace platform {

class ManualClock;

/// What a wait sends the caller once it has set up all else, just before it sleeps: the door's
/// queued screen. Sent any earlier, the caller's side is woken while the door still runs on the
/// CPU they may share, and the scheduler moves one of them off it for the rest of the call, where
/// every key then waits for the other CPU to wake as well. A reference to the door's own function,
/// not kept past the call; empty, it sends nothing.
class SendFirst {
 public:
  SendFirst() = default;
  template <class F>
  explicit SendFirst(F& send) : of_(&send), call_([](void* of) { (*static_cast<F*>(of))(); }) {}
  void operator()() const {
    if (call_) call_(of_);
  }

 private:
  void* of_ = nullptr;
  void (*call_)(void*) = nullptr;
};

/// The wait. Abstract so that in-process tests run on a scripted timeline.
class Events {
 public:
  virtual ~Events() = default;
  /// Blocks until a key or a byte (or hang-up) on the line, a signal, or timeoutMs has
  /// passed (-1: no limit). Returns early and spuriously as poll() may. send runs before it sleeps.
  virtual void wait(Keyboard& keyboard, CallerLine* line, std::int64_t timeoutMs, SendFirst send) = 0;
  void wait(Keyboard& keyboard, CallerLine* line, std::int64_t timeoutMs) { wait(keyboard, line, timeoutMs, {}); }
  /// A prompt's typing, while nothing else needs the door: waits as wait() does, and takes each
  /// printable key (space to '~') the caller types as it comes, echoed on the line at once and
  /// appended to typed, at most room of them, until the first thing of any other kind: another
  /// byte (left on the line), a hang-up, a signal, timeoutMs passed. send runs before the first
  /// key is echoed. False, having sent and waited for nothing, where keys are not taken so (a
  /// keyboard to watch, a line that translates or whose carrier needs looking at): the door then
  /// takes each key itself, after a wait().
  virtual bool typeAlong(Keyboard& keyboard, CallerLine& line, std::int64_t timeoutMs, std::string& typed,
                         std::size_t room, SendFirst send) {
    (void)keyboard, (void)line, (void)timeoutMs, (void)typed, (void)room, (void)send;
    return false;
  }
  bool typeAlong(Keyboard& keyboard, CallerLine& line, std::int64_t timeoutMs, std::string& typed,
                 std::size_t room) {
    return typeAlong(keyboard, line, timeoutMs, typed, room, {});
  }
};

/// Where an epoll set of the wait reports each of what it watches (the event's data): the
/// keyboard, the caller's line and the signals' wake-up.
enum WatchedPlace : std::uint32_t { watchedKeyboard = 0, watchedLine = 1, watchedWakeUp = 2 };

/// One epoll_wait() on such a set: what it saw of each, by its place, into seen (the others left
/// as they were); epoll_wait's result.
inline int waitOnWatchedSet(int setFd, int ms, short (&seen)[3]) {
  epoll_event events[3];
  const int ready = epoll_wait(setFd, events, 3, ms);
  for (int i = 0; i < ready; ++i) seen[events[i].data.u32] = static_cast<short>(events[i].events);
  return ready;
}

/// The real wait, on the keyboard, the line and the signals' wake-up: an epoll set that holds
/// them from one wait to the next, made again only when one of them changes; poll() where epoll
/// cannot watch one (a plain file, /dev/null), and for the first wait of all.
class PollEvents : public Events {
 public:
  PollEvents() = default;
  ~PollEvents() override;
  PollEvents(const PollEvents&) = delete;
  PollEvents& operator=(const PollEvents&) = delete;
  using Events::typeAlong;
  using Events::wait;
  void wait(Keyboard& keyboard, CallerLine* line, std::int64_t timeoutMs, SendFirst send) override;
  bool typeAlong(Keyboard& keyboard, CallerLine& line, std::int64_t timeoutMs, std::string& typed,
                 std::size_t room, SendFirst send) override;

 private:
  /// Whether the epoll set watches these descriptors (-1: none), made for them if need be.
  bool watching(int keyboardFd, int lineFd, int wakeFd);

  int epollFd_ = -1;
  int watched_[3] = {-1, -1, -1};  // the keyboard, the line and the wake-up the set was made for
  bool epollWatches_ = false;      // false: one of them is left to poll()
  bool made_ = false;              // a set has been made (or tried) for watched_
  bool waitedOnce_ = false;        // the first wait has been made (a poll())
};

/// Thrown by the scripted wait when the door would wait for ever or spin; not a std::exception,
/// so that it passes the door's error trap and fails the test that ran it.
struct ScriptStuck {
  const char* why;
};

/// A wait for tests: when nothing is waiting it runs the next scripted step, and when the
/// script is done it moves the clock to the deadline. A wait with nothing to come throws.
class ScriptedEvents : public Events {
 public:
  explicit ScriptedEvents(ManualClock& clock) : clock_(clock) {}
  /// Adds a step that runs at a later wait (keys pressed, bytes sent, time moved).
  void then(std::function<void()> step) { steps_.push_back(std::move(step)); }
  using Events::wait;
  void wait(Keyboard& keyboard, CallerLine* line, std::int64_t timeoutMs, SendFirst send) override;
  /// Longest total time that waits may move the clock before the test is called stuck.
  std::int64_t budgetMs = 48LL * 3600 * 1000;

 private:
  ManualClock& clock_;
  std::deque<std::function<void()>> steps_;
  int zeroWaitsInRow_ = 0;
  std::int64_t movedMs_ = 0;
};

}  // namespace platform
