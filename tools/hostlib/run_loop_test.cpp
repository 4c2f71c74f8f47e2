#include "tools/hostlib/run_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <utility>

namespace tessel::host {
namespace {

using namespace vst3;
using namespace std::chrono_literals;

// Plug-in handler objects on the heap, freed at their last release. Every
// slot call first checks that the object is still alive, so a loop that
// touches a handler after its last release fails the test (and trips
// AddressSanitizer in that build).
std::set<const void*>& live() {
  static std::set<const void*> s;
  return s;
}

template <class I, class V>
struct Fake {
  I iface;
  uint32_t refs = 1;
  int calls = 0;
  int lastFd = -1;
  std::function<void(Fake*)> onCall;

  static Fake* of(I* self) {
    EXPECT_TRUE(live().count(self)) << "handler touched after its last release";
    return reinterpret_cast<Fake*>(self);
  }
  static tresult query(I*, const char*, void**) { return kNoInterface; }
  static uint32_t addRef(I* self) { return ++of(self)->refs; }
  static uint32_t release(I* self) {
    Fake* f = of(self);
    uint32_t n = --f->refs;
    if (n == 0) {
      live().erase(self);
      delete f;
    }
    return n;
  }
  void called(int fd) {
    ++calls;
    lastFd = fd;
    if (onCall) onCall(this);
  }

  static Fake* New() {
    static const V vtbl = makeVtbl();
    Fake* f = new Fake{{&vtbl}, 1, 0, -1, {}};
    live().insert(&f->iface);
    return f;
  }
  static V makeVtbl();
  I* face() { return &iface; }
  // The creator's reference, dropped by the test.
  void drop() { release(&iface); }
};

using FakeTimer = Fake<ITimerHandler, ITimerHandlerVtbl>;
using FakeHandler = Fake<IEventHandler, IEventHandlerVtbl>;

template <>
ITimerHandlerVtbl FakeTimer::makeVtbl() {
  return {&query, &addRef, &release, [](ITimerHandler* self) { of(self)->called(-1); }};
}
template <>
IEventHandlerVtbl FakeHandler::makeVtbl() {
  return {&query, &addRef, &release,
          [](IEventHandler* self, FileDescriptor fd) { of(self)->called(fd); }};
}

IRunLoop* face(const Ref<RunLoop>& l) { return l->Iface(); }

TEST(RunLoop, RegisteredHandlersHoldOneReference) {
  auto loop = MakeRef<RunLoop>();
  IRunLoop* rl = face(loop);
  FakeTimer* t = FakeTimer::New();
  FakeHandler* h = FakeHandler::New();

  ASSERT_EQ(rl->lpVtbl->registerTimer(rl, t->face(), 16), kResultOk);
  ASSERT_EQ(rl->lpVtbl->registerEventHandler(rl, h->face(), 0), kResultOk);
  EXPECT_EQ(t->refs, 2u);
  EXPECT_EQ(h->refs, 2u);
  ASSERT_EQ(loop->Timers().size(), 1u);
  EXPECT_EQ(loop->Timers()[0].handler, t->face());
  EXPECT_EQ(loop->Timers()[0].intervalMs, 16u);

  // Registering the same timer again changes its interval, not its count.
  EXPECT_EQ(rl->lpVtbl->registerTimer(rl, t->face(), 40), kResultOk);
  EXPECT_EQ(t->refs, 2u);
  ASSERT_EQ(loop->Timers().size(), 1u);
  EXPECT_EQ(loop->Timers()[0].intervalMs, 40u);
  // A second descriptor for the same handler is a second entry.
  EXPECT_EQ(rl->lpVtbl->registerEventHandler(rl, h->face(), 1), kResultOk);
  EXPECT_EQ(rl->lpVtbl->registerEventHandler(rl, h->face(), 1), kResultOk);
  EXPECT_EQ(loop->EventHandlerCount(), 2u);
  EXPECT_EQ(h->refs, 3u);

  // The extra reference around a tick is gone afterwards.
  EXPECT_EQ(loop->FireTimers(), 1);
  EXPECT_EQ(t->calls, 1);
  EXPECT_EQ(t->refs, 2u);

  EXPECT_EQ(rl->lpVtbl->unregisterTimer(rl, t->face()), kResultOk);
  EXPECT_EQ(t->refs, 1u);
  EXPECT_EQ(rl->lpVtbl->unregisterEventHandler(rl, h->face()), kResultOk);
  EXPECT_EQ(h->refs, 1u);
  EXPECT_EQ(loop->EventHandlerCount(), 0u);

  // Unknown and null handlers.
  EXPECT_EQ(rl->lpVtbl->unregisterTimer(rl, t->face()), kResultFalse);
  EXPECT_EQ(rl->lpVtbl->unregisterEventHandler(rl, h->face()), kResultFalse);
  EXPECT_EQ(rl->lpVtbl->registerTimer(rl, nullptr, 10), kInvalidArgument);
  EXPECT_EQ(rl->lpVtbl->unregisterTimer(rl, nullptr), kInvalidArgument);
  EXPECT_EQ(rl->lpVtbl->registerEventHandler(rl, nullptr, 0), kInvalidArgument);
  EXPECT_EQ(rl->lpVtbl->registerEventHandler(rl, h->face(), -1), kInvalidArgument);
  EXPECT_EQ(h->refs, 1u);

  EXPECT_EQ(loop->RegisterTimerCalls(), 3u);
  EXPECT_EQ(loop->UnregisterTimerCalls(), 3u);
  EXPECT_EQ(loop->RegisterEventHandlerCalls(), 5u);
  EXPECT_EQ(loop->UnregisterEventHandlerCalls(), 2u);
  EXPECT_EQ(loop->RefCount(), 1u);
  t->drop();
  h->drop();
}

TEST(RunLoop, DestructionReleasesWhatIsStillRegistered) {
  FakeTimer* t = FakeTimer::New();
  FakeHandler* h = FakeHandler::New();
  {
    auto loop = MakeRef<RunLoop>();
    IRunLoop* rl = face(loop);
    ASSERT_EQ(rl->lpVtbl->registerTimer(rl, t->face(), 10), kResultOk);
    ASSERT_EQ(rl->lpVtbl->registerEventHandler(rl, h->face(), 0), kResultOk);
    ASSERT_EQ(rl->lpVtbl->registerEventHandler(rl, h->face(), 1), kResultOk);
    // The plug-in lets go of its own references: the loop's are the last.
  }
  EXPECT_EQ(t->refs, 1u);
  EXPECT_EQ(h->refs, 1u);
  t->drop();
  h->drop();
}

TEST(RunLoop, RefusedRegistrationKeepsNothing) {
  for (tresult refusal : {kResultFalse, kNotImplemented}) {
    auto loop = MakeRef<RunLoop>();
    IRunLoop* rl = face(loop);
    loop->SetTimerResult(refusal);
    loop->SetEventHandlerResult(refusal);
    FakeTimer* t = FakeTimer::New();
    FakeHandler* h = FakeHandler::New();
    EXPECT_EQ(rl->lpVtbl->registerTimer(rl, t->face(), 10), refusal);
    EXPECT_EQ(rl->lpVtbl->registerEventHandler(rl, h->face(), 0), refusal);
    EXPECT_EQ(t->refs, 1u);
    EXPECT_EQ(h->refs, 1u);
    EXPECT_TRUE(loop->Timers().empty());
    EXPECT_EQ(loop->EventHandlerCount(), 0u);
    EXPECT_EQ(loop->FireTimers(), 0);
    EXPECT_EQ(loop->RegisterTimerCalls(), 1u);
    EXPECT_EQ(loop->RegisterEventHandlerCalls(), 1u);
    // The plug-in unregisters anyway, as many do: nothing to release.
    EXPECT_EQ(rl->lpVtbl->unregisterTimer(rl, t->face()), kResultFalse);
    EXPECT_EQ(t->refs, 1u);
    t->drop();
    h->drop();
  }
}

TEST(RunLoop, CallbacksMayChangeTheRegistrations) {
  auto loop = MakeRef<RunLoop>();
  IRunLoop* rl = face(loop);
  FakeTimer* a = FakeTimer::New();
  FakeTimer* b = FakeTimer::New();
  FakeTimer* c = FakeTimer::New();
  FakeTimer* self = FakeTimer::New();
  for (FakeTimer* t : {a, b, self}) ASSERT_EQ(rl->lpVtbl->registerTimer(rl, t->face(), 0), kResultOk);

  // a unregisters b (registered after it, so b is skipped in this round)
  // and registers c (first called in the next round).
  bool first = true;
  a->onCall = [&](FakeTimer*) {
    if (!std::exchange(first, false)) return;
    EXPECT_EQ(rl->lpVtbl->unregisterTimer(rl, b->face()), kResultOk);
    EXPECT_EQ(rl->lpVtbl->registerTimer(rl, c->face(), 0), kResultOk);
  };
  // `self` unregisters itself, and the plug-in drops its own reference in
  // the same callback: the loop's extra reference is the last one.
  self->onCall = [&](FakeTimer* me) {
    EXPECT_EQ(rl->lpVtbl->unregisterTimer(rl, me->face()), kResultOk);
    me->drop();
  };
  EXPECT_EQ(loop->RunOnce(0ms), 2);  // a and self
  EXPECT_EQ(a->calls, 1);
  EXPECT_EQ(b->calls, 0);
  EXPECT_EQ(c->calls, 0);
  EXPECT_EQ(b->refs, 1u);
  EXPECT_EQ(live().count(self), 0u) << "self was not freed";

  EXPECT_EQ(loop->RunOnce(0ms), 2);  // a and c
  EXPECT_EQ(c->calls, 1);
  EXPECT_EQ(loop->FireTimers(), 2);

  // A timer that takes the loop's last reference with it: the host drops
  // the loop while the plug-in still ticks.
  RunLoop* raw = loop.release();
  a->onCall = [&](FakeTimer*) { raw->Release(); };
  EXPECT_EQ(raw->FireTimers(), 2);  // the loop lives until the round ends
  EXPECT_EQ(a->refs, 1u);
  EXPECT_EQ(c->refs, 1u);
  for (FakeTimer* t : {a, b, c}) t->drop();
}

TEST(RunLoop, ReadableDescriptorReachesItsHandler) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  auto loop = MakeRef<RunLoop>();
  IRunLoop* rl = face(loop);
  FakeHandler* h = FakeHandler::New();
  ASSERT_EQ(rl->lpVtbl->registerEventHandler(rl, h->face(), p[0]), kResultOk);
  int watched = 0;
  int watch = loop->AddWatch(p[0], [&] { ++watched; });

  EXPECT_EQ(loop->RunOnce(0ms), 0);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  // Without a timer the loop waits for the descriptor, not for the timeout.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(loop->RunOnce(10s), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(h->calls, 1);
  EXPECT_EQ(h->lastFd, p[0]);
  EXPECT_EQ(watched, 1);
  EXPECT_EQ(h->refs, 2u);

  // Still readable: the handler unregisters itself and reads the byte; the
  // watch removes itself.
  h->onCall = [&](FakeHandler* me) {
    char c;
    EXPECT_EQ(rl->lpVtbl->unregisterEventHandler(rl, me->face()), kResultOk);
    EXPECT_EQ(read(p[0], &c, 1), 1);
  };
  loop->RemoveWatch(watch);
  EXPECT_EQ(loop->RunOnce(10s), 1);
  EXPECT_EQ(h->calls, 2);
  EXPECT_EQ(h->refs, 1u);
  EXPECT_EQ(watched, 1);

  // A descriptor that is closed is no longer polled, nor its handler called.
  ASSERT_EQ(rl->lpVtbl->registerEventHandler(rl, h->face(), p[0]), kResultOk);
  close(p[0]);
  close(p[1]);
  EXPECT_EQ(loop->RunOnce(0ms), 0);
  EXPECT_EQ(loop->RunOnce(0ms), 0);
  EXPECT_EQ(h->calls, 2);
  EXPECT_EQ(rl->lpVtbl->unregisterEventHandler(rl, h->face()), kResultOk);
  h->drop();
}

TEST(RunLoop, TimersFireAtTheirInterval) {
  auto loop = MakeRef<RunLoop>();
  IRunLoop* rl = face(loop);
  FakeTimer* every = FakeTimer::New();
  FakeTimer* slow = FakeTimer::New();
  FakeTimer* never = FakeTimer::New();
  ASSERT_EQ(rl->lpVtbl->registerTimer(rl, every->face(), 0), kResultOk);
  ASSERT_EQ(rl->lpVtbl->registerTimer(rl, never->face(), 3600 * 1000), kResultOk);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(loop->RunOnce(0ms), 1);
  EXPECT_EQ(every->calls, 3);
  EXPECT_EQ(rl->lpVtbl->unregisterTimer(rl, every->face()), kResultOk);

  // A 30 ms timer: the loop sleeps until it is due, and not less.
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(rl->lpVtbl->registerTimer(rl, slow->face(), 30), kResultOk);
  while (slow->calls == 0 && std::chrono::steady_clock::now() - start < 5s) loop->RunOnce(10s);
  EXPECT_EQ(slow->calls, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  EXPECT_TRUE(loop->RunUntil([&] { return slow->calls == 3; }, 5s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
  EXPECT_EQ(never->calls, 0);
  EXPECT_EQ(loop->TimerTicks(), 6u);

  // RunUntil gives up at its deadline.
  EXPECT_FALSE(loop->RunUntil([] { return false; }, 20ms));
  for (FakeTimer* t : {every, slow, never}) t->drop();
}

}  // namespace
}  // namespace tessel::host
