#pragma once

// The Linux run loop of a host (IRunLoop), driven on the calling thread by
// a poll loop.
//
// Plug-ins register timers and descriptor handlers on it; the host runs
// iterations with RunOnce / RunUntil / RunFor, each of which waits in poll
// for the next due timer or readable descriptor and then makes the calls.
// The host may also watch descriptors of its own (its X connection) with
// AddWatch.
//
// References: every registered timer and event-handler entry holds one
// reference on the plug-in's handler object, taken at registration and
// dropped at unregistration, or when the loop is destroyed for whatever is
// still registered. Around each onTimer / onFDIsSet call the loop holds one
// more, so a handler may unregister itself (or let the plug-in drop its
// last reference) from inside its own callback.
//
// Reentrancy: callbacks may register and unregister timers and handlers,
// add and remove watches, and release the view. Each iteration works on a
// snapshot of the entries and skips any that are no longer registered when
// their turn comes; entries added during an iteration are first called in
// the next one.
//
// Threads: the iterations run on one thread (the host's UI thread).
// Registration calls may come from any thread; the tables are guarded by a
// mutex that is never held across a call into the plug-in, except for the
// plug-in's own addRef that pins a handler while it is still registered.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "tools/hostlib/ref.h"

namespace tessel::host {

class RunLoop final : public RefCounted {
 public:
  RunLoop();
  // Releases the handlers still registered.
  ~RunLoop() override;

  vst3::IRunLoop* Iface() noexcept { return &face_.iface; }

  // What registerTimer / registerEventHandler answer for a valid call
  // (kResultOk by default). A refused registration keeps nothing and no
  // reference.
  void SetTimerResult(tresult r);
  void SetEventHandlerResult(tresult r);

  struct TimerInfo {
    vst3::ITimerHandler* handler;
    uint64_t intervalMs;
  };
  // The timers registered now, in registration order.
  std::vector<TimerInfo> Timers() const;
  // The (handler, descriptor) entries registered now.
  size_t EventHandlerCount() const;

  // Every call of the plug-in, refused ones included.
  uint32_t RegisterTimerCalls() const;
  uint32_t UnregisterTimerCalls() const;
  uint32_t RegisterEventHandlerCalls() const;
  uint32_t UnregisterEventHandlerCalls() const;

  // Host-internal watches: onReadable is called when fd is readable (or has
  // hung up or failed). Returns the watch's ID (never 0); RemoveWatch of an
  // unknown ID does nothing.
  int AddWatch(int fd, std::function<void()> onReadable);
  void RemoveWatch(int id);

  // One iteration: waits in poll at most `timeout` for the next due timer
  // or readable descriptor, then fires every due timer and calls every
  // readable handler and watch once. Returns the number of callbacks made.
  int RunOnce(std::chrono::milliseconds timeout);
  // Iterates until done() is true (checked after each iteration) or the
  // time is up; returns done().
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Iterates until the time is up.
  void RunFor(std::chrono::milliseconds d);

  // Calls onTimer of every timer registered now, once, at once, whether due
  // or not (tests drive ticks with it). Returns the number of calls.
  int FireTimers();

  // How many onTimer calls the loop has made in all.
  uint64_t TimerTicks() const;

 private:
  using Clock = std::chrono::steady_clock;

  struct Timer {
    uint64_t serial;
    vst3::ITimerHandler* handler;
    uint64_t intervalMs;
    Clock::time_point due;
  };
  struct Handler {
    uint64_t serial;
    vst3::IEventHandler* handler;
    int fd;
    bool invalid;  // poll reported POLLNVAL: the descriptor is not open
  };
  struct Watch {
    int id;
    int fd;
    bool invalid;
    std::shared_ptr<std::function<void()>> fn;
  };

  static tresult queryInterface(vst3::IRunLoop* self, const char* iid, void** obj) noexcept;
  static uint32_t addRef(vst3::IRunLoop* self) noexcept;
  static uint32_t release(vst3::IRunLoop* self) noexcept;
  static tresult registerEventHandler(vst3::IRunLoop* self, vst3::IEventHandler* handler,
                                      vst3::FileDescriptor fd) noexcept;
  static tresult unregisterEventHandler(vst3::IRunLoop* self,
                                        vst3::IEventHandler* handler) noexcept;
  static tresult registerTimer(vst3::IRunLoop* self, vst3::ITimerHandler* handler,
                               vst3::TimerInterval milliseconds) noexcept;
  static tresult unregisterTimer(vst3::IRunLoop* self, vst3::ITimerHandler* handler) noexcept;
  static const vst3::IRunLoopVtbl kVtbl;

  tresult addHandler(vst3::IEventHandler* handler, int fd);
  tresult removeHandler(vst3::IEventHandler* handler);
  tresult addTimer(vst3::ITimerHandler* handler, uint64_t ms);
  tresult removeTimer(vst3::ITimerHandler* handler);

  // Calls onTimer of the timer with this serial when it is still
  // registered (and, when `dueOnly`, due at `now`); true when it was called.
  bool fireTimer(uint64_t serial, bool dueOnly, Clock::time_point now);

  Face<vst3::IRunLoop, RunLoop> face_;
  mutable std::mutex mu_;
  tresult timerResult_ = vst3::kResultOk;
  tresult handlerResult_ = vst3::kResultOk;
  uint64_t nextSerial_ = 1;
  int nextWatch_ = 1;
  std::vector<Timer> timers_;
  std::vector<Handler> handlers_;
  std::vector<Watch> watches_;
  uint32_t registerTimerCalls_ = 0;
  uint32_t unregisterTimerCalls_ = 0;
  uint32_t registerHandlerCalls_ = 0;
  uint32_t unregisterHandlerCalls_ = 0;
  uint64_t ticks_ = 0;
};

}  // namespace tessel::host
