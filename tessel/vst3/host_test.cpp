/*
 * Checks the host wrappers from two sides: with objects that offer nothing to call, and with fake
 * host objects that have working tables. A fake's slot turns its self pointer back into the fake,
 * notes the arguments in a Seen record and gives an answer the test can predict. The HostCalls
 * fixture connects the fakes to their tables before a test body runs, and the tests then call a
 * wrapper and compare both its result and the record.
 */
#include "tessel/vst3/host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace tessel::vst3 {
namespace {

// Each wrapper answers its default, without calling, for a null object, an
// object without a table and a table without the slot. `call` runs the
// wrapper on the object it is given (and may check out-arguments itself).
template <class I, class Vtbl, class Call, class R>
void expectDefault(const char* what, Call call, R expected) {
  // The braces make every slot null; without them the last case would call through an
  // indeterminate pointer.
  Vtbl empty{};
  I noTable{nullptr};
  I noSlot{&empty};
  EXPECT_EQ(call(static_cast<I*>(nullptr)), expected) << what << ": null object";
  EXPECT_EQ(call(&noTable), expected) << what << ": null table";
  // slotOf returns this null slot like any other value; it is the wrapper's own test of fn that
  // stops the call.
  EXPECT_EQ(call(&noSlot), expected) << what << ": null slot";
}

TEST(HostDefaults, NullObjectTableOrSlot) {
  // The interface and table types have to be named, as the lambda does not reveal them, while the
  // type of the expected value is deduced. Hence 0u for the unsigned counts and a cast null for
  // the queue pointer further down.
  expectDefault<FUnknown, FUnknownVtbl>(
      "addRef", [](FUnknown* o) { return funknown_addRef(o); }, 0u);
  expectDefault<FUnknown, FUnknownVtbl>(
      "release", [](FUnknown* o) { return funknown_release(o); }, 0u);
  expectDefault<FUnknown, FUnknownVtbl>(
      "queryInterface",
      [](FUnknown* o) {
        // The cell starts out non-null, so finding null in it shows that the wrapper cleared it:
        // no host code runs in these cases.
        int sentinel = 0;
        void* out = &sentinel;
        tresult r = funknown_queryInterface(o, IID_IRunLoop, &out);
        EXPECT_EQ(out, nullptr);
        return r;
      },
      kNoInterface);

  using H = IComponentHandler;
  using HV = IComponentHandlerVtbl;
  expectDefault<H, HV>("beginEdit", [](H* h) { return componentHandler_beginEdit(h, 1); },
                       kResultFalse);
  expectDefault<H, HV>(
      "performEdit", [](H* h) { return componentHandler_performEdit(h, 1, 0.5); }, kResultFalse);
  expectDefault<H, HV>("endEdit", [](H* h) { return componentHandler_endEdit(h, 1); },
                       kResultFalse);
  expectDefault<H, HV>(
      "restartComponent",
      [](H* h) { return componentHandler_restartComponent(h, kLatencyChanged); }, kResultFalse);
  expectDefault<IComponentHandler2, IComponentHandler2Vtbl>(
      "setDirty", [](IComponentHandler2* h) { return componentHandler2_setDirty(h, 1); },
      kNotImplemented);

  using L = IEventList;
  using LV = IEventListVtbl;
  expectDefault<L, LV>("getEventCount", [](L* l) { return eventList_getEventCount(l); }, 0);
  expectDefault<L, LV>(
      "getEvent",
      [](L* l) {
        Event e{};
        return eventList_getEvent(l, 0, &e);
      },
      kResultFalse);
  expectDefault<L, LV>(
      "addEvent",
      [](L* l) {
        Event e{};
        return eventList_addEvent(l, &e);
      },
      kResultFalse);

  using C = IParameterChanges;
  using CV = IParameterChangesVtbl;
  expectDefault<C, CV>(
      "getParameterCount", [](C* c) { return parameterChanges_getParameterCount(c); }, 0);
  expectDefault<C, CV>(
      "getParameterData", [](C* c) { return parameterChanges_getParameterData(c, 0); },
      static_cast<IParamValueQueue*>(nullptr));

  using Q = IParamValueQueue;
  using QV = IParamValueQueueVtbl;
  // The fallback is not 0, which would read as an ordinary parameter ID.
  expectDefault<Q, QV>(
      "getParameterId", [](Q* q) { return paramValueQueue_getParameterId(q); }, kNoParamId);
  expectDefault<Q, QV>("getPointCount", [](Q* q) { return paramValueQueue_getPointCount(q); },
                       0);
  expectDefault<Q, QV>(
      "getPoint",
      [](Q* q) {
        // 7 and 0.25 differ from the zeros that the wrapper's locals start with, so copying those
        // out on the fallback path would show.
        int32_t offset = 7;
        double value = 0.25;
        tresult r = paramValueQueue_getPoint(q, 0, &offset, &value);
        EXPECT_EQ(offset, 7);
        EXPECT_EQ(value, 0.25);
        return r;
      },
      kResultFalse);

  using S = IBStream;
  using SV = IBStreamVtbl;
  expectDefault<S, SV>(
      "read",
      [](S* s) {
        char buf[4] = {};
        // A marker that differs from both 0 and the requested 4, so that any write to the count is
        // noticed.
        int32_t n = 77;
        tresult r = bstream_read(s, buf, 4, &n);
        EXPECT_EQ(n, 77);
        return r;
      },
      kResultFalse);
  expectDefault<S, SV>(
      "write",
      [](S* s) {
        char buf[4] = {};
        int32_t n = 77;
        tresult r = bstream_write(s, buf, 4, &n);
        EXPECT_EQ(n, 77);
        return r;
      },
      kResultFalse);
  expectDefault<S, SV>(
      "seek",
      [](S* s) {
        int64_t pos = 77;
        tresult r = bstream_seek(s, 0, IBStream::kIBSeekSet, &pos);
        EXPECT_EQ(pos, 77);
        return r;
      },
      kResultFalse);
  expectDefault<S, SV>(
      "tell",
      [](S* s) {
        int64_t pos = 77;
        tresult r = bstream_tell(s, &pos);
        EXPECT_EQ(pos, 77);
        return r;
      },
      kResultFalse);

  expectDefault<IPlugFrame, IPlugFrameVtbl>(
      "resizeView",
      [](IPlugFrame* f) {
        // The view may be null here because no host receives it; the same goes for the timer
        // handlers below.
        ViewRect rect{0, 0, 10, 10};
        return plugFrame_resizeView(f, nullptr, &rect);
      },
      kResultFalse);
  expectDefault<IRunLoop, IRunLoopVtbl>(
      "registerTimer", [](IRunLoop* l) { return runLoop_registerTimer(l, nullptr, 16); },
      kResultFalse);
  expectDefault<IRunLoop, IRunLoopVtbl>(
      "unregisterTimer", [](IRunLoop* l) { return runLoop_unregisterTimer(l, nullptr); },
      kResultFalse);
}

TEST(HostDefaults, QueryInterfaceNeedsAnOutCell) {
  // The object is null as well, which alone would give kNoInterface. Getting kInvalidArgument
  // shows that the out pointer is checked first.
  EXPECT_EQ(funknown_queryInterface(nullptr, IID_FUnknown, nullptr), kInvalidArgument);
}

// Host objects written for the tests. Each is standard-layout with its
// interface object first, so a slot's self pointer converts back to it.

// What a fake saw last.
struct Seen {
  // The handler fakes add to this count; the stream fake replaces the whole record and so leaves
  // it at 1.
  int calls = 0;
  // Points at a string literal, so nothing has to be freed, and the tests compare its text and not
  // its address.
  const char* slot = "";
  ParamID id = 0;
  double value = 0;
  // Whichever integer the slot takes: restart flags, dirty state, byte count or seek mode.
  int32_t arg = 0;
  // The offset given to seek; for write it holds the first byte of the buffer instead.
  int64_t pos = 0;
};

struct FakeHandler2 {
  IComponentHandler2 iface{nullptr};
  tresult answer = kResultOk;
  Seen seen;
};

struct FakeHandler {
  IComponentHandler iface{nullptr};
  // Starts with the creator's reference, so addRef answers 2 and the release after it 1. Reaching
  // zero frees nothing, as the fixture owns the fake.
  uint32_t refs = 1;
  // Settable so that a test can choose an answer that the wrapper would not give by itself.
  tresult answer = kResultOk;
  FakeHandler2* second = nullptr;  // answered for IID_IComponentHandler2
  Seen seen;
};

FakeHandler* fake(IComponentHandler* self) { return reinterpret_cast<FakeHandler*>(self); }

// Common body of the four edit slots. A slot passes 0 for what it does not receive, and all fields
// are overwritten, so a value left by an earlier call cannot satisfy a later check. Only the call
// count accumulates.
tresult record(IComponentHandler* self, const char* slot, ParamID id, double value,
               int32_t arg) {
  Seen& s = fake(self)->seen;
  ++s.calls;
  s.slot = slot;
  s.id = id;
  s.value = value;
  s.arg = arg;
  return fake(self)->answer;
}

const IComponentHandlerVtbl kHandlerVtbl{
    .queryInterface = [](IComponentHandler* self, const char* iid, void** obj) -> tresult {
      FakeHandler* h = fake(self);
      // While second is null this identifier falls through to kNoInterface, which lets one fake
      // play a host with and without the second interface. FakeHandler2 keeps no count, so none is
      // raised here.
      if (iidEqual(iid, IID_IComponentHandler2) && h->second) {
        *obj = &h->second->iface;
        return kResultOk;
      }
      if (iidEqual(iid, IID_FUnknown) || iidEqual(iid, IID_IComponentHandler)) {
        // The reference that goes to the caller along with the pointer.
        ++h->refs;
        *obj = self;
        return kResultOk;
      }
      *obj = nullptr;
      return kNoInterface;
    },
    .addRef = [](IComponentHandler* self) -> uint32_t { return ++fake(self)->refs; },
    .release = [](IComponentHandler* self) -> uint32_t { return --fake(self)->refs; },
    .beginEdit = [](IComponentHandler* self, ParamID id) {
      return record(self, "beginEdit", id, 0, 0);
    },
    .performEdit = [](IComponentHandler* self, ParamID id, ParamValue v) {
      return record(self, "performEdit", id, v, 0);
    },
    .endEdit = [](IComponentHandler* self, ParamID id) {
      return record(self, "endEdit", id, 0, 0);
    },
    .restartComponent = [](IComponentHandler* self, int32_t flags) {
      return record(self, "restartComponent", 0, 0, flags);
    },
};

// The reference slots answer fixed numbers because FakeHandler2 has no count to change. The last
// three slots stay null, as no test calls them.
const IComponentHandler2Vtbl kHandler2Vtbl{
    .queryInterface = [](IComponentHandler2*, const char*, void** obj) -> tresult {
      *obj = nullptr;
      return kNoInterface;
    },
    .addRef = [](IComponentHandler2*) -> uint32_t { return 2; },
    .release = [](IComponentHandler2*) -> uint32_t { return 1; },
    .setDirty = [](IComponentHandler2* self, TBool state) -> tresult {
      auto* h = reinterpret_cast<FakeHandler2*>(self);
      ++h->seen.calls;
      h->seen.slot = "setDirty";
      h->seen.arg = state;
      return h->answer;
    },
    .requestOpenEditor = nullptr,
    .startGroupEdit = nullptr,
    .finishGroupEdit = nullptr,
};

// A queue of three points. Asked for a point it does not have, it scribbles
// over the cells it was given and fails, as a careless host may.
struct FakeQueue {
  IParamValueQueue iface{nullptr};
  ParamID id = 42;
  // Offsets and values pair up by index: point 1 is offset 16 with value 0.5.
  int32_t offsets[3] = {0, 16, 31};
  double values[3] = {0.0, 0.5, 1.0};
};

// The first three slots can be null because the tests use this object only through the queue
// calls.
const IParamValueQueueVtbl kQueueVtbl{
    .queryInterface = nullptr,
    .addRef = nullptr,
    .release = nullptr,
    .getParameterId = [](IParamValueQueue* self) -> ParamID {
      return reinterpret_cast<FakeQueue*>(self)->id;
    },
    .getPointCount = [](IParamValueQueue*) -> int32_t { return 3; },
    .getPoint = [](IParamValueQueue* self, int32_t index, int32_t* offset,
                   ParamValue* value) -> tresult {
      auto* q = reinterpret_cast<FakeQueue*>(self);
      // Index 3 is the first one out of range. NAN is unequal to everything, itself included, so a
      // scribbled value that got through would fail the comparison.
      if (index < 0 || index >= 3) {
        *offset = -999;
        *value = NAN;
        return kInvalidArgument;
      }
      *offset = q->offsets[index];
      *value = q->values[index];
      return kResultOk;
    },
    .addPoint = nullptr,
};

// A stream that records its arguments and answers with fixed counts.
struct FakeStream {
  IBStream iface{nullptr};
  Seen seen;
};

Seen& seenBy(IBStream* self) { return reinterpret_cast<FakeStream*>(self)->seen; }

const IBStreamVtbl kStreamVtbl{
    .queryInterface = nullptr,
    .addRef = nullptr,
    .release = nullptr,
    .read = [](IBStream* self, void* buffer, int32_t numBytes, int32_t* numBytesRead) -> tresult {
      // The braces follow the field order of Seen: calls, slot, id, value, arg, pos.
      seenBy(self) = {1, "read", 0, 0, numBytes, 0};
      // Two bytes are written whatever was asked for, so the caller's buffer must hold at least
      // two.
      std::memset(buffer, 'r', 2);
      *numBytesRead = 2;
      return kResultOk;
    },
    .write = [](IBStream* self, void* buffer, int32_t numBytes,
                int32_t* numBytesWritten) -> tresult {
      // Storing the first byte proves that the buffer pointer itself arrived; it also means that
      // the buffer must not be empty. The count reported below is one less than requested, so it
      // cannot be mistaken for an echo of the argument.
      seenBy(self) = {1, "write", 0, 0, numBytes, static_cast<const char*>(buffer)[0]};
      *numBytesWritten = numBytes - 1;
      return kResultOk;
    },
    .seek = [](IBStream* self, int64_t pos, int32_t mode, int64_t* result) -> tresult {
      // Adding 100 for the result keeps it apart from the offset that went in: -3 comes back as
      // 97.
      seenBy(self) = {1, "seek", 0, 0, mode, pos};
      *result = pos + 100;
      return kResultOk;
    },
    .tell = [](IBStream* self, int64_t* pos) -> tresult {
      seenBy(self) = {1, "tell", 0, 0, 0, 0};
      *pos = 1234;
      // Fails although the position was written. bstream_tell must let both through, unlike
      // paramValueQueue_getPoint, which holds values back after a failure.
      return kResultFalse;
    },
};

class HostCalls : public ::testing::Test {
 protected:
  // The fakes are created with null tables, so a wrapper would return its fallback if this step
  // were left out. GoogleTest builds a new fixture for each test, so records and counts do not
  // carry over.
  HostCalls() {
    handler.iface.lpVtbl = &kHandlerVtbl;
    handler2.iface.lpVtbl = &kHandler2Vtbl;
    queue.iface.lpVtbl = &kQueueVtbl;
    stream.iface.lpVtbl = &kStreamVtbl;
  }

  FakeHandler handler;
  FakeHandler2 handler2;
  FakeQueue queue;
  FakeStream stream;
};

TEST_F(HostCalls, ComponentHandlerGetsArgumentsAndAnswers) {
  IComponentHandler* h = &handler.iface;
  handler.answer = kInvalidArgument;  // passed back as it is

  // This answer differs from the fallback kResultFalse, so it can only have come from the fake.
  EXPECT_EQ(componentHandler_beginEdit(h, 7), kInvalidArgument);
  EXPECT_STREQ(handler.seen.slot, "beginEdit");
  EXPECT_EQ(handler.seen.id, 7u);

  // An ID with the top bit set shows that all 32 bits arrive unsigned. 0.125 is exact in binary,
  // so comparing for equality is sound.
  EXPECT_EQ(componentHandler_performEdit(h, 0xFFFFFFFE, 0.125), kInvalidArgument);
  EXPECT_STREQ(handler.seen.slot, "performEdit");
  EXPECT_EQ(handler.seen.id, 0xFFFFFFFEu);
  EXPECT_EQ(handler.seen.value, 0.125);

  EXPECT_EQ(componentHandler_endEdit(h, 9), kInvalidArgument);
  EXPECT_STREQ(handler.seen.slot, "endEdit");
  EXPECT_EQ(handler.seen.id, 9u);

  handler.answer = kResultOk;
  EXPECT_EQ(componentHandler_restartComponent(h, kLatencyChanged), kResultOk);
  EXPECT_STREQ(handler.seen.slot, "restartComponent");
  EXPECT_EQ(handler.seen.arg, kLatencyChanged);
  // Four wrappers were used, so a total of 4 means that each reached the host exactly once.
  EXPECT_EQ(handler.seen.calls, 4);
}

TEST_F(HostCalls, ReferenceCountsAndQueryThroughAnyObject) {
  // Losing the type on purpose sends the calls below through the FUnknown view of the handler's
  // table.
  void* obj = &handler.iface;
  EXPECT_EQ(funknown_addRef(obj), 2u);
  EXPECT_EQ(funknown_release(obj), 1u);

  void* out = nullptr;
  EXPECT_EQ(funknown_queryInterface(obj, IID_IComponentHandler2, &out), kNoInterface);
  EXPECT_EQ(out, nullptr);

  handler.second = &handler2;
  // Fatal on failure, because out is used as an object below.
  ASSERT_EQ(funknown_queryInterface(obj, IID_IComponentHandler2, &out), kResultOk);
  ASSERT_EQ(out, &handler2.iface);

  auto* h2 = static_cast<IComponentHandler2*>(out);
  EXPECT_EQ(componentHandler2_setDirty(h2, 1), kResultOk);
  EXPECT_STREQ(handler2.seen.slot, "setDirty");
  EXPECT_EQ(handler2.seen.arg, 1);
  // kResultFalse is not the fallback of this wrapper, which is kNotImplemented, so it must be the
  // fake's answer.
  handler2.answer = kResultFalse;
  EXPECT_EQ(componentHandler2_setDirty(h2, 0), kResultFalse);
  EXPECT_EQ(handler2.seen.arg, 0);
}

TEST_F(HostCalls, QueueHandsOverPointsOnlyOnSuccess) {
  IParamValueQueue* q = &queue.iface;
  EXPECT_EQ(paramValueQueue_getParameterId(q), 42u);
  EXPECT_EQ(paramValueQueue_getPointCount(q), 3);

  int32_t offset = -1;
  double value = -1;
  // Fatal on failure: the second half of the test needs this point in the cells.
  ASSERT_EQ(paramValueQueue_getPoint(q, 1, &offset, &value), kResultOk);
  EXPECT_EQ(offset, 16);
  EXPECT_EQ(value, 0.5);

  // The fake scribbled over its cells and failed: ours keep the last point.
  EXPECT_EQ(paramValueQueue_getPoint(q, 3, &offset, &value), kInvalidArgument);
  EXPECT_EQ(offset, 16);
  EXPECT_EQ(value, 0.5);
}

TEST_F(HostCalls, StreamGetsArgumentsInOrder) {
  IBStream* s = &stream.iface;
  // The fake read puts "rr" over "wx" and leaves "yz", which gives the "rryz" expected below and
  // the 'y' that the write starts with.
  char buf[8] = "wxyz";
  int32_t n = 0;
  EXPECT_EQ(bstream_read(s, buf, 8, &n), kResultOk);
  EXPECT_EQ(stream.seen.arg, 8);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(std::string(buf, 4), "rryz");

  // Five bytes from index 2 end at index 6, inside the array of 8.
  EXPECT_EQ(bstream_write(s, buf + 2, 5, &n), kResultOk);
  EXPECT_STREQ(stream.seen.slot, "write");
  EXPECT_EQ(stream.seen.arg, 5);
  EXPECT_EQ(stream.seen.pos, 'y');
  EXPECT_EQ(n, 4);

  int64_t pos = 0;
  EXPECT_EQ(bstream_seek(s, -3, IBStream::kIBSeekEnd, &pos), kResultOk);
  EXPECT_EQ(stream.seen.arg, IBStream::kIBSeekEnd);
  EXPECT_EQ(stream.seen.pos, -3);
  EXPECT_EQ(pos, 97);

  EXPECT_EQ(bstream_tell(s, &pos), kResultFalse);
  EXPECT_STREQ(stream.seen.slot, "tell");
  EXPECT_EQ(pos, 1234);
}

}  // namespace
}  // namespace tessel::vst3
