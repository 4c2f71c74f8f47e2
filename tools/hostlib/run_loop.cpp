/*
 * Keeps plug-in timers, plug-in descriptor handlers and host watches in three tables behind one
 * mutex, and turns them into callbacks. The static vtable functions map an interface pointer back
 * to its loop and pass registrations on to addTimer, addHandler and their removing counterparts.
 * RunOnce copies serials, IDs and descriptors out of the tables, polls without the lock, then
 * looks each entry up again just before calling it. That second lookup is what lets a callback
 * alter the tables. RunUntil and RunFor repeat RunOnce up to a deadline, while FireTimers goes
 * straight to fireTimer without polling.
 */
#include "tools/hostlib/run_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace tessel::host {

using namespace vst3;

namespace {

// Intervals beyond this are scheduled as this (about 24 days), so that the
// due time cannot overflow the clock; Timers() still reports the interval
// the plug-in gave.
constexpr uint64_t kMaxScheduledMs = uint64_t{1} << 31;

std::chrono::milliseconds scheduled(uint64_t ms) {
  // The minimum is taken while the value is still unsigned. Cast first, the largest uint64_t would
  // turn into -1 ms and be overdue at once; this way it becomes 2147483648 ms.
  return std::chrono::milliseconds(static_cast<int64_t>(std::min(ms, kMaxScheduledMs)));
}

void addRefOf(FUnknown* obj) noexcept { CallSlot(obj, &FUnknownVtbl::addRef, 0u); }
void releaseOf(FUnknown* obj) noexcept { CallSlot(obj, &FUnknownVtbl::release, 0u); }

template <class I>
FUnknown* unknown(I* p) noexcept {
  // Relies on the handler structs starting with a vtable pointer whose first slots are those of
  // FUnknown.
  return reinterpret_cast<FUnknown*>(p);
}

}  // namespace

// The slots are filled by position, so this order has to match the declaration of IRunLoopVtbl.
const IRunLoopVtbl RunLoop::kVtbl = {
    &RunLoop::queryInterface,        &RunLoop::addRef,
    &RunLoop::release,               &RunLoop::registerEventHandler,
    &RunLoop::unregisterEventHandler, &RunLoop::registerTimer,
    &RunLoop::unregisterTimer,
};

RunLoop::RunLoop() : face_{{&kVtbl}, this} {}

RunLoop::~RunLoop() {
  // The entries are moved out under the lock and released after it, because a release can run
  // plug-in code and mu_ is not recursive.
  std::vector<Timer> timers;
  std::vector<Handler> handlers;
  {
    std::lock_guard lock(mu_);
    timers.swap(timers_);
    handlers.swap(handlers_);
    watches_.clear();
  }
  for (const Timer& t : timers) releaseOf(unknown(t.handler));
  for (const Handler& h : handlers) releaseOf(unknown(h.handler));
}

void RunLoop::SetTimerResult(tresult r) {
  std::lock_guard lock(mu_);
  timerResult_ = r;
}

void RunLoop::SetEventHandlerResult(tresult r) {
  std::lock_guard lock(mu_);
  handlerResult_ = r;
}

// The copy holds no references: a handler pointer in it is good only while something else keeps
// that handler alive.
std::vector<RunLoop::TimerInfo> RunLoop::Timers() const {
  std::lock_guard lock(mu_);
  std::vector<TimerInfo> out;
  out.reserve(timers_.size());
  for (const Timer& t : timers_) out.push_back({t.handler, t.intervalMs});
  return out;
}

size_t RunLoop::EventHandlerCount() const {
  std::lock_guard lock(mu_);
  return handlers_.size();
}

uint32_t RunLoop::RegisterTimerCalls() const {
  std::lock_guard lock(mu_);
  return registerTimerCalls_;
}
uint32_t RunLoop::UnregisterTimerCalls() const {
  std::lock_guard lock(mu_);
  return unregisterTimerCalls_;
}
uint32_t RunLoop::RegisterEventHandlerCalls() const {
  std::lock_guard lock(mu_);
  return registerHandlerCalls_;
}
uint32_t RunLoop::UnregisterEventHandlerCalls() const {
  std::lock_guard lock(mu_);
  return unregisterHandlerCalls_;
}
uint64_t RunLoop::TimerTicks() const {
  std::lock_guard lock(mu_);
  return ticks_;
}

int RunLoop::AddWatch(int fd, std::function<void()> onReadable) {
  // Shared ownership lets RunOnce keep the function alive while it runs, even if the function
  // removes its own watch.
  auto fn = std::make_shared<std::function<void()>>(std::move(onReadable));
  std::lock_guard lock(mu_);
  int id = nextWatch_++;
  // A negative descriptor still gets an ID, but its watch starts out invalid and is never polled.
  watches_.push_back({id, fd, fd < 0, std::move(fn)});
  return id;
}

void RunLoop::RemoveWatch(int id) {
  std::lock_guard lock(mu_);
  std::erase_if(watches_, [id](const Watch& w) { return w.id == id; });
}

// ---------------------------------------------------------------------------
// Registration

// The same handler registered again keeps its one entry and reference; the
// new interval replaces the old one and its period starts anew.
tresult RunLoop::addTimer(ITimerHandler* handler, uint64_t ms) {
  std::lock_guard lock(mu_);
  ++registerTimerCalls_;
  if (handler == nullptr) return kInvalidArgument;
  // A refusal also covers a handler that is already registered: its entry keeps the old interval
  // and due time.
  if (timerResult_ != kResultOk) return timerResult_;
  Clock::time_point due = Clock::now() + scheduled(ms);
  for (Timer& t : timers_) {
    if (t.handler == handler) {
      t.intervalMs = ms;
      t.due = due;
      return kResultOk;
    }
  }
  // The entry goes in before the reference is taken, so a failed allocation cannot leave a
  // reference that no entry accounts for.
  timers_.push_back({nextSerial_++, handler, ms, due});
  addRefOf(unknown(handler));
  return kResultOk;
}

// An unknown handler answers kResultFalse, a null one kInvalidArgument.
tresult RunLoop::removeTimer(ITimerHandler* handler) {
  {
    std::lock_guard lock(mu_);
    ++unregisterTimerCalls_;
    if (handler == nullptr) return kInvalidArgument;
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [handler](const Timer& t) { return t.handler == handler; });
    if (it == timers_.end()) return kResultFalse;
    timers_.erase(it);
  }
  // Outside the lock: this may be the plug-in's last reference.
  releaseOf(unknown(handler));
  return kResultOk;
}

// One handler may watch several descriptors, each entry with its own
// reference; the same pair registered again changes nothing. A negative
// descriptor answers kInvalidArgument.
tresult RunLoop::addHandler(IEventHandler* handler, int fd) {
  std::lock_guard lock(mu_);
  ++registerHandlerCalls_;
  if (handler == nullptr || fd < 0) return kInvalidArgument;
  if (handlerResult_ != kResultOk) return handlerResult_;
  for (const Handler& h : handlers_) {
    // The match includes a pair already marked invalid, which stays unpolled until it is
    // unregistered and registered afresh.
    if (h.handler == handler && h.fd == fd) return kResultOk;
  }
  handlers_.push_back({nextSerial_++, handler, fd, false});
  addRefOf(unknown(handler));
  return kResultOk;
}

// Removes every descriptor of the handler. An unknown handler answers
// kResultFalse, a null one kInvalidArgument.
tresult RunLoop::removeHandler(IEventHandler* handler) {
  size_t removed = 0;
  {
    std::lock_guard lock(mu_);
    ++unregisterHandlerCalls_;
    if (handler == nullptr) return kInvalidArgument;
    removed = std::erase_if(handlers_, [handler](const Handler& h) { return h.handler == handler; });
  }
  if (removed == 0) return kResultFalse;
  // One release per removed entry: a handler registered for two descriptors gives back two
  // references. The lock is already dropped, as the last release may destroy the handler.
  for (size_t i = 0; i < removed; ++i) releaseOf(unknown(handler));
  return kResultOk;
}

// ---------------------------------------------------------------------------
// Iterations

bool RunLoop::fireTimer(uint64_t serial, bool dueOnly, Clock::time_point now) {
  ITimerHandler* handler = nullptr;
  {
    std::lock_guard lock(mu_);
    // Looked up by serial and not by pointer, since a handler removed and registered again during
    // the round is a new entry that must wait.
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [serial](const Timer& t) { return t.serial == serial; });
    if (it == timers_.end()) return false;
    if (dueOnly) {
      // Tests the live entry, so a timer that an earlier callback registered again, and whose due
      // time thereby moved past now, is left alone.
      if (it->due > now) return false;
      // The next period starts at the due time, or now when the loop fell
      // behind: a late loop never fires a burst of catch-up ticks.
      auto period = scheduled(it->intervalMs);
      // With a 10 ms period and a due time of 100, firing at 104 sets 110 and keeps the rhythm.
      // Firing at 135 also gives 110, which has passed, so the next line moves it to 145. A zero
      // period leaves the due time in the past, and the timer fires once in each iteration.
      it->due += period;
      if (it->due <= now && period.count() > 0) it->due = now + period;
    }
    handler = it->handler;
    // Pinned while still registered, so that an unregistration on another
    // thread cannot drop the last reference before the call.
    addRefOf(unknown(handler));
    ++ticks_;
  }
  if (handler->lpVtbl != nullptr && handler->lpVtbl->onTimer != nullptr) {
    handler->lpVtbl->onTimer(handler);
  }
  releaseOf(unknown(handler));
  return true;
}

int RunLoop::RunOnce(std::chrono::milliseconds timeout) {
  // A callback may drop the host's last reference to the loop.
  Ref<RunLoop> self = Ref<RunLoop>::Retain(this);

  // Handler serials and watch IDs come from separate counters that both start at 1, so a key means
  // nothing without its kind.
  enum class Kind { Handler, Watch };
  struct Polled {
    Kind kind;
    uint64_t key;  // handler serial or watch ID
  };
  std::vector<pollfd> fds;
  std::vector<Polled> polled;
  std::vector<uint64_t> timerSerials;
  Clock::time_point start = Clock::now();
  // A negative timeout would make poll wait without limit, so it becomes zero. This also keeps the
  // bounds of the clamp below in order.
  auto wait = std::max(timeout, std::chrono::milliseconds(0));
  {
    std::lock_guard lock(mu_);
    for (const Handler& h : handlers_) {
      if (h.invalid) continue;
      fds.push_back({h.fd, POLLIN, 0});
      polled.push_back({Kind::Handler, h.serial});
    }
    for (const Watch& w : watches_) {
      if (w.invalid) continue;
      fds.push_back({w.fd, POLLIN, 0});
      polled.push_back({Kind::Watch, static_cast<uint64_t>(w.id)});
    }
    for (const Timer& t : timers_) {
      // Rounded up, because 0.4 ms cut down to 0 would make poll return at once, over and over,
      // until the timer is due.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(t.due - start);
      // The wait can only shrink: a timeout of 100 ms with timers due in 30 and 50 ms ends at 30,
      // and an overdue timer makes it 0.
      wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    }
  }

  // The cap of 2^30 ms, about 12 days, keeps the count within an int. The lock is not held here,
  // so other threads can register meanwhile, but doing so does not wake this poll.
  int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(wait.count(), 1 << 30)));
  if (ready < 0) ready = 0;  // EINTR: nothing is readable this time

  int calls = 0;
  // Read again after the wait, so that timers which came due during poll fire in this iteration.
  Clock::time_point now = Clock::now();
  {
    std::lock_guard lock(mu_);
    // Only serials are kept, as a callback may grow or shrink timers_ and invalidate iterators.
    // Timers fire in registration order, not by due time, and before the descriptors.
    for (const Timer& t : timers_) timerSerials.push_back(t.serial);
  }
  for (uint64_t serial : timerSerials) calls += fireTimer(serial, true, now) ? 1 : 0;

  if (ready == 0) return calls;
  for (size_t i = 0; i < fds.size(); ++i) {
    short ev = fds[i].revents;
    if (ev == 0) continue;
    const Polled& p = polled[i];
    if (ev & POLLNVAL) {
      // A descriptor that is not open would make every poll return at
      // once; it stays registered but is no longer polled.
      std::lock_guard lock(mu_);
      for (Handler& h : handlers_) {
        if (p.kind == Kind::Handler && h.serial == p.key) h.invalid = true;
      }
      for (Watch& w : watches_) {
        if (p.kind == Kind::Watch && static_cast<uint64_t>(w.id) == p.key) w.invalid = true;
      }
      continue;
    }
    if (p.kind == Kind::Handler) {
      IEventHandler* handler = nullptr;
      {
        std::lock_guard lock(mu_);
        for (const Handler& h : handlers_) {
          if (h.serial == p.key) handler = h.handler;
        }
        if (handler == nullptr) continue;
        // Taken under the same lock as the lookup; otherwise another thread could unregister the
        // handler in between and free it.
        addRefOf(unknown(handler));
      }
      if (handler->lpVtbl != nullptr && handler->lpVtbl->onFDIsSet != nullptr) {
        handler->lpVtbl->onFDIsSet(handler, fds[i].fd);
      }
      releaseOf(unknown(handler));
      ++calls;
    } else {
      std::shared_ptr<std::function<void()>> fn;
      {
        std::lock_guard lock(mu_);
        for (const Watch& w : watches_) {
          if (static_cast<uint64_t>(w.id) == p.key) fn = w.fn;
        }
      }
      if (!fn) continue;
      // Calling an empty std::function would throw, hence the test.
      if (*fn) (*fn)();
      ++calls;
    }
  }
  return calls;
}

bool RunLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // Rounding up avoids a run of zero-length polls in the last fraction of a millisecond.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    RunOnce(std::max(left, std::chrono::milliseconds(0)));
    if (done()) return true;
    // Tested after done(), so a condition met by the last iteration still counts as success, even
    // past the deadline.
    if (Clock::now() >= deadline) return false;
  }
}

void RunLoop::RunFor(std::chrono::milliseconds d) {
  Clock::time_point deadline = Clock::now() + d;
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // Unlike RunUntil, a zero or negative duration returns without a single iteration.
    if (left.count() <= 0) return;
    RunOnce(left);
  }
}

int RunLoop::FireTimers() {
  Ref<RunLoop> self = Ref<RunLoop>::Retain(this);
  std::vector<uint64_t> serials;
  {
    std::lock_guard lock(mu_);
    for (const Timer& t : timers_) serials.push_back(t.serial);
  }
  int calls = 0;
  // With dueOnly false the due time is neither tested nor moved, so these extra ticks do not shift
  // the regular schedule.
  for (uint64_t serial : serials) calls += fireTimer(serial, false, Clock::now()) ? 1 : 0;
  return calls;
}

// ---------------------------------------------------------------------------
// The C face

namespace {
RunLoop* from(IRunLoop* self) noexcept { return Face<IRunLoop, RunLoop>::From(self); }
}  // namespace

tresult RunLoop::queryInterface(IRunLoop* self, const char* iid, void** obj) noexcept {
  RunLoop* l = from(self);
  // Both IDs answer the same pointer, so the loop has one identity whichever is asked for.
  return AnswerQuery(*l, iid, obj, {{&IID_FUnknown, l->Iface()}, {&IID_IRunLoop, l->Iface()}});
}
uint32_t RunLoop::addRef(IRunLoop* self) noexcept { return from(self)->AddRef(); }
uint32_t RunLoop::release(IRunLoop* self) noexcept { return from(self)->Release(); }

tresult RunLoop::registerEventHandler(IRunLoop* self, IEventHandler* handler,
                                      FileDescriptor fd) noexcept {
  // addHandler can throw when its vector grows, and an exception leaving this noexcept function
  // would terminate the process, so the work runs inside Guarded.
  return Guarded([&] { return from(self)->addHandler(handler, fd); });
}
tresult RunLoop::unregisterEventHandler(IRunLoop* self, IEventHandler* handler) noexcept {
  return Guarded([&] { return from(self)->removeHandler(handler); });
}
tresult RunLoop::registerTimer(IRunLoop* self, ITimerHandler* handler,
                               TimerInterval milliseconds) noexcept {
  return Guarded([&] { return from(self)->addTimer(handler, milliseconds); });
}
tresult RunLoop::unregisterTimer(IRunLoop* self, ITimerHandler* handler) noexcept {
  return Guarded([&] { return from(self)->removeTimer(handler); });
}

}  // namespace tessel::host
