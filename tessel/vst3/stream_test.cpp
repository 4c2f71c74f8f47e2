/*
 * Tests StreamWrapper and its errors against a scripted host stream, without a real host. A test
 * sets up a FakeStream, hands its base to a wrapper and compares both what the wrapper returns and
 * which requests reached the fake. The fake's functions get from the IBStream pointer back to the
 * FakeStream by a cast, and content is computed from the position, so a stream can claim a huge
 * length without storing it. The recorded requests matter as much as the results: they show
 * whether ReadAll took its sized or its sequential path and that Write does not retry.
 */
#include "tessel/vst3/stream.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tessel/core/format.h"
#include "tessel/vst3/errors.h"

namespace tessel::vst3 {
namespace {

// The byte a fake stream holds at a position. The fake generates its content
// instead of storing it, so it can claim any length.
uint8_t contentAt(int64_t pos) { return static_cast<uint8_t>((pos * 7 + 3) % 251); }

// A host IBStream with scripted behaviour: a length and a position, failure
// codes per call, a script of read counts, and a count that write reports.
// It records every call it receives.
struct FakeStream {
  // Has to stay the first member: fake() casts a pointer to it back to the whole FakeStream.
  IBStream base;
  int64_t length = 0;
  int64_t pos = 0;
  tresult tellResult = kResultOk;
  tresult seekEndResult = kResultOk;
  tresult seekSetResult = kResultOk;
  tresult readResult = kResultOk;
  tresult writeResult = kResultOk;
  // When set, read reports these counts in turn and then 0; it fills at most
  // the requested bytes and advances by what it filled.
  std::deque<int32_t> pieces;
  bool scripted = false;
  // When set, read fills nothing and write keeps nothing (content is not
  // checked).
  bool noData = false;
  // When set, write reports this count.
  std::optional<int32_t> writeCount;

  std::vector<int32_t> readRequests;
  std::vector<int32_t> writeRequests;
  std::vector<std::pair<int64_t, int32_t>> seeks;
  int tells = 0;
  std::vector<uint8_t> written;

  // Defined after the function table, whose address it stores in the base.
  FakeStream();
  IBStream* stream() { return &base; }
  // The flag stays set once the counts are used up, so later reads report 0 instead of falling
  // back to the length.
  void script(std::initializer_list<int32_t> counts) {
    pieces = counts;
    scripted = true;
  }
};

FakeStream* fake(IBStream* s) { return reinterpret_cast<FakeStream*>(s); }

extern "C" {

static tresult fakeQueryInterface(IBStream*, const char*, void** obj) {
  *obj = nullptr;
  return kNoInterface;
}
// Constant counts are enough, since the wrapper neither references nor releases its stream.
static uint32_t fakeAddRef(IBStream*) { return 1; }
static uint32_t fakeRelease(IBStream*) { return 1; }

// The request is recorded before a scripted failure is returned, so failed calls show up in the
// list too. A failure leaves the buffer, the count and the position untouched.
static tresult fakeRead(IBStream* s, void* buffer, int32_t numBytes, int32_t* numBytesRead) {
  FakeStream* f = fake(s);
  f->readRequests.push_back(numBytes);
  if (f->readResult != kResultOk) return f->readResult;
  int64_t available = f->pos < f->length ? f->length - f->pos : 0;
  int64_t report = std::min<int64_t>(numBytes, available);
  if (f->scripted) {
    report = 0;
    if (!f->pieces.empty()) {
      report = f->pieces.front();
      f->pieces.pop_front();
    }
  }
  // What is reported and what is filled can differ. A script of 11 against a request for 10
  // reports 11 but fills 10, and -1 fills nothing, so bad counts can be tested without overrunning
  // the buffer.
  int64_t fill = std::clamp<int64_t>(report, 0, numBytes);
  if (!f->noData) {
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < fill; ++i) out[i] = contentAt(f->pos + i);
  }
  // Advances even when no data is filled in, so a long stream still reaches its end.
  f->pos += fill;
  *numBytesRead = static_cast<int32_t>(report);
  return kResultOk;
}

// Reports the scripted count as it stands, but keeps at most the bytes that were passed: a count
// of 43 for 42 bytes stores 42. The position is not moved.
static tresult fakeWrite(IBStream* s, void* buffer, int32_t numBytes, int32_t* numBytesWritten) {
  FakeStream* f = fake(s);
  f->writeRequests.push_back(numBytes);
  if (f->writeResult != kResultOk) return f->writeResult;
  int32_t count = f->writeCount.value_or(numBytes);
  if (!f->noData) {
    auto* in = static_cast<const uint8_t*>(buffer);
    f->written.insert(f->written.end(), in, in + std::clamp(count, 0, numBytes));
  }
  *numBytesWritten = count;
  return kResultOk;
}

// Records the call first, even if it then fails. A failure returns before the position changes,
// and only seeks from the start or the end can be scripted to fail.
static tresult fakeSeek(IBStream* s, int64_t pos, int32_t mode, int64_t* result) {
  FakeStream* f = fake(s);
  f->seeks.emplace_back(pos, mode);
  int64_t next = 0;
  switch (mode) {
    case IBStream::kIBSeekSet:
      if (f->seekSetResult != kResultOk) return f->seekSetResult;
      next = pos;
      break;
    case IBStream::kIBSeekCur:
      next = f->pos + pos;
      break;
    case IBStream::kIBSeekEnd:
      if (f->seekEndResult != kResultOk) return f->seekEndResult;
      next = f->length + pos;
      break;
    default:
      return kInvalidArgument;
  }
  f->pos = next;
  if (result) *result = next;
  return kResultOk;
}

static tresult fakeTell(IBStream* s, int64_t* pos) {
  FakeStream* f = fake(s);
  ++f->tells;
  if (f->tellResult != kResultOk) return f->tellResult;
  *pos = f->pos;
  return kResultOk;
}

// Initialised by position, so the entries must follow the order of the table's members.
static const IBStreamVtbl fakeVtbl = {fakeQueryInterface, fakeAddRef, fakeRelease, fakeRead,
                                      fakeWrite,          fakeSeek,   fakeTell};

}  // extern "C"

FakeStream::FakeStream() : base{&fakeVtbl} {}

// Checks both ways a caller can recognise the failure: by its kind and by the StreamError attached
// to it. The assertions return from this helper before a missing detail could be dereferenced.
void expectStreamError(const Error& err, const std::string& op, int32_t code) {
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Is(ErrStreamFailure)) << err.Message();
  const StreamError* detail = err.As<StreamError>();
  ASSERT_NE(detail, nullptr) << err.Message();
  EXPECT_EQ(detail->Op, op);
  EXPECT_EQ(detail->Code, code);
}

// The code is printed as an unsigned number with eight hex digits: -1 becomes 0xFFFFFFFF and
// 0x7ABCDEF is padded to 0x07ABCDEF.
TEST(StreamError, TextCauseAndDetail) {
  struct Case {
    const char* op;
    int32_t code;
    const char* text;
  } cases[] = {
      {"read", -1, "vst3: stream read failed with tresult 0xFFFFFFFF"},
      {"write", 1, "vst3: stream write failed with tresult 0x00000001"},
      {"seek", std::numeric_limits<int32_t>::min(), "vst3: stream seek failed with tresult 0x80000000"},
      {"tell", 0x7ABCDEF, "vst3: stream tell failed with tresult 0x07ABCDEF"},
  };
  for (const Case& c : cases) {
    Error err = NewStreamError(c.op, c.code);
    EXPECT_EQ(err.Message(), c.text);
    expectStreamError(err, c.op, c.code);
    // Still found through a layer of wrapping.
    Error wrapped = Errorf("save state: %w", err);
    EXPECT_EQ(wrapped.Message(), std::string("save state: ") + c.text);
    expectStreamError(wrapped, c.op, c.code);
  }
}

TEST(StreamWrapper, NilStream) {
  EXPECT_FALSE(NewStreamWrapper(nullptr).has_value());
  FakeStream f;
  EXPECT_TRUE(NewStreamWrapper(f.stream()).has_value());

  StreamWrapper w(nullptr);
  uint8_t buf[4] = {};
  // The empty span matters here: the check for a null stream comes before the one for an empty
  // buffer, so even a call with nothing to do reports ErrNilStream.
  for (std::span<uint8_t> b : {std::span<uint8_t>(buf), std::span<uint8_t>()}) {
    auto r = w.Read(b);
    EXPECT_EQ(r.Count, 0);
    EXPECT_TRUE(r.Err == ErrNilStream);
    EXPECT_EQ(r.Err.Message(), "nil stream");
    auto wr = w.Write(b);
    EXPECT_EQ(wr.Count, 0);
    EXPECT_TRUE(wr.Err == ErrNilStream);
  }
  EXPECT_TRUE(w.Seek(0, SeekSet).error() == ErrNilStream);
  EXPECT_TRUE(w.Tell().error() == ErrNilStream);
  EXPECT_TRUE(w.ReadAll().error() == ErrNilStream);
}

TEST(StreamWrapper, EmptyBuffersDoNotCallTheHost) {
  FakeStream f;
  // With both calls set to fail, a host call would show as an error as well as in the request
  // lists.
  f.readResult = kResultFalse;
  f.writeResult = kResultFalse;
  StreamWrapper w(f.stream());
  auto r = w.Read({});
  EXPECT_EQ(r.Count, 0);
  EXPECT_FALSE(r.Err);
  auto wr = w.Write({});
  EXPECT_EQ(wr.Count, 0);
  EXPECT_FALSE(wr.Err);
  EXPECT_TRUE(f.readRequests.empty());
  EXPECT_TRUE(f.writeRequests.empty());
}

// A short read, or none at the end, is a success. A count that is negative or above the request
// gives ErrInvalidLength, with the returned count set to 0.
TEST(StreamWrapper, Read) {
  struct Case {
    const char* name;
    std::function<void(FakeStream&)> setup;
    int32_t count;
    const ErrorKind* kind;  // expected bare kind, or null
    tresult failure;        // expected StreamError code, or kResultOk
  } cases[] = {
      {"full", [](FakeStream&) {}, 10, nullptr, kResultOk},
      {"short", [](FakeStream& f) { f.pos = 95; }, 5, nullptr, kResultOk},
      {"at end", [](FakeStream& f) { f.pos = 100; }, 0, nullptr, kResultOk},
      {"failure", [](FakeStream& f) { f.readResult = kResultFalse; }, 0, nullptr, kResultFalse},
      {"negative count", [](FakeStream& f) { f.script({-1}); }, 0, &ErrInvalidLength, kResultOk},
      {"count above request", [](FakeStream& f) { f.script({11}); }, 0, &ErrInvalidLength,
       kResultOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStream f;
    f.length = 100;
    c.setup(f);
    // Taken after the setup, which may move the position, and before the read, which advances it.
    const int64_t start = f.pos;
    std::vector<uint8_t> buf(10, 0xEE);
    auto r = StreamWrapper(f.stream()).Read(buf);
    EXPECT_EQ(r.Count, c.count);
    // One request for the whole buffer in each case: Read does not ask again after a short answer.
    EXPECT_EQ(f.readRequests, std::vector<int32_t>{10});
    if (c.kind) {
      EXPECT_TRUE(r.Err == *c.kind) << r.Err.Message();
    } else if (c.failure != kResultOk) {
      expectStreamError(r.Err, "read", c.failure);
    } else {
      EXPECT_FALSE(r.Err) << r.Err.Message();
      for (int32_t i = 0; i < c.count; ++i) EXPECT_EQ(buf[i], contentAt(start + i));
    }
  }
}

// Any count other than 42 is a short write, even 43, and unlike in Read the host's number is
// passed on to the caller. Only a failure code sets it to 0.
TEST(StreamWrapper, Write) {
  struct Case {
    const char* name;
    std::function<void(FakeStream&)> setup;
    int32_t count;
    bool shortWrite;
    tresult failure;
  } cases[] = {
      {"whole", [](FakeStream&) {}, 42, false, kResultOk},
      {"short", [](FakeStream& f) { f.writeCount = 40; }, 40, true, kResultOk},
      {"more than asked", [](FakeStream& f) { f.writeCount = 43; }, 43, true, kResultOk},
      {"nothing", [](FakeStream& f) { f.writeCount = 0; }, 0, true, kResultOk},
      {"failure", [](FakeStream& f) { f.writeResult = kResultFalse; }, 0, false, kResultFalse},
  };
  std::vector<uint8_t> blob(42);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = contentAt(static_cast<int64_t>(i));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStream f;
    c.setup(f);
    auto r = StreamWrapper(f.stream()).Write(blob);
    EXPECT_EQ(r.Count, c.count);
    // One call; the wrapper never loops over a short write.
    EXPECT_EQ(f.writeRequests, std::vector<int32_t>{42});
    if (c.failure != kResultOk) {
      expectStreamError(r.Err, "write", c.failure);
      EXPECT_TRUE(r.Err.Message().ends_with("tresult 0x00000001")) << r.Err.Message();
    } else if (c.shortWrite) {
      EXPECT_TRUE(r.Err == ErrShortWrite) << r.Err.Message();
    } else {
      EXPECT_FALSE(r.Err) << r.Err.Message();
      EXPECT_EQ(f.written, blob);
    }
  }
}

// A buffer longer than one host request: both directions ask for at most
// 2147483647 bytes, and a write that cannot cover the buffer is short. The
// buffer is address space only; the fake touches none of it.
TEST(StreamWrapper, RequestsAtMostInt32Max) {
  // 17 bytes more than a signed 32-bit count can express, so one request cannot cover the buffer.
  const size_t size = (size_t{1} << 31) + 16;
  // PROT_NONE makes any access to these pages fault, and MAP_NORESERVE avoids setting swap space
  // aside for more than 2 GiB.
  void* mem = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  std::span<uint8_t> huge(static_cast<uint8_t*>(mem), size);

  FakeStream f;
  // Needed for the write in particular: the fake would otherwise copy from the mapping.
  f.noData = true;
  f.script({0});
  auto r = StreamWrapper(f.stream()).Read(huge);
  EXPECT_EQ(r.Count, 0);
  EXPECT_FALSE(r.Err);
  auto w = StreamWrapper(f.stream()).Write(huge);
  // The host accepts everything it was asked for, yet that is less than the buffer, so the result
  // is still ErrShortWrite.
  EXPECT_EQ(w.Count, std::numeric_limits<int32_t>::max());
  EXPECT_TRUE(w.Err == ErrShortWrite) << w.Err.Message();
  EXPECT_EQ(f.readRequests, std::vector<int32_t>{std::numeric_limits<int32_t>::max()});
  EXPECT_EQ(f.writeRequests, std::vector<int32_t>{std::numeric_limits<int32_t>::max()});
  munmap(mem, size);
}

TEST(StreamWrapper, SeekAndTell) {
  FakeStream f;
  f.length = 50;
  StreamWrapper w(f.stream());
  auto p = w.Seek(-8, SeekEnd);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, 42);
  // Offset and mode must reach the host unchanged; from a length of 50, -8 gives 42.
  EXPECT_EQ(f.seeks.back(), (std::pair<int64_t, int32_t>{-8, SeekEnd}));
  auto t = w.Tell();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(*t, 42);

  f.seekEndResult = kNotImplemented;
  f.tellResult = kInternalError;
  expectStreamError(w.Seek(0, SeekEnd).error(), "seek", kNotImplemented);
  expectStreamError(w.Tell().error(), "tell", kInternalError);
}

TEST(StreamWrapper, ReadAll) {
  using Requests = std::vector<int32_t>;
  // Three requests come about in two ways. Pieces of 4096, 4096 and 100 end at the short third
  // one. A stream of 8192 bytes fills two pieces exactly, and only the third request, answered
  // with 0, shows the end.
  const Requests fourK3{4096, 4096, 4096};
  // The requests tell the paths apart. A sized read asks for what remains, such as 40 from
  // position 10 of 50, then 50, 30 and 10 as pieces arrive, while a sequential read asks for 4096
  // each time. A failed tell or seek to the end is not reported but switches to sequential
  // reading. A failed restoring seek is an error only when nothing remained to be read.
  struct Case {
    const char* name;
    int64_t length;
    int64_t start;
    std::function<void(FakeStream&)> setup;
    size_t size;            // bytes returned
    const ErrorKind* kind;  // expected bare kind, or null
    const char* failedOp;   // expected StreamError op, or null
    int64_t end;            // position afterwards
    Requests requests;
  } cases[] = {
      {"from the middle", 50, 10, nullptr, 40, nullptr, nullptr, 50, {40}},
      {"at the end", 50, 50, nullptr, 0, nullptr, nullptr, 50, {}},
      {"beyond the end", 50, 60, nullptr, 0, nullptr, nullptr, 60, {}},
      {"empty, restoring seek fails", 50, 50, [](FakeStream& f) { f.seekSetResult = 5; }, 0,
       nullptr, "seek", 50, {}},
      {"filled in pieces", 50, 0, [](FakeStream& f) { f.script({20, 20, 10}); }, 50, nullptr,
       nullptr, 50, {50, 30, 10}},
      {"host stops early", 50, 0, [](FakeStream& f) { f.script({20, 0}); }, 20, nullptr, nullptr,
       20, {50, 30}},
      {"read fails", 50, 0, [](FakeStream& f) { f.readResult = 4; }, 0, nullptr, "read", 0, {50}},
      {"larger than the limit", MaxStreamSize + 1, 0, nullptr, 0, &ErrInvalidLength, nullptr,
       MaxStreamSize + 1, {}},
      {"far larger than the limit", int64_t{1} << 62, 0, nullptr, 0, &ErrInvalidLength, nullptr,
       int64_t{1} << 62, {}},
      {"tell fails", 1 << 20, 0,
       [](FakeStream& f) {
         // The pieces add up to 8292 bytes, well short of the claimed length: sequential reading
         // goes by the counts alone.
         f.tellResult = kResultFalse;
         f.script({4096, 4096, 100});
       },
       8292, nullptr, nullptr, 8292, fourK3},
      {"tell fails, exact pieces", 8192, 0, [](FakeStream& f) { f.tellResult = kResultFalse; },
       8192, nullptr, nullptr, 8192, fourK3},
      {"tell fails, read fails", 8192, 0,
       [](FakeStream& f) {
         // The failed tell is passed over, so the error that comes out belongs to the read.
         f.tellResult = kResultFalse;
         f.readResult = -1;
       },
       0, nullptr, "read", 0, {4096}},
      {"seek to end fails", 50, 10, [](FakeStream& f) { f.seekEndResult = kNotImplemented; }, 40,
       nullptr, nullptr, 50, {4096}},
      // The stream is left at its end, so sequential reading finds nothing.
      {"restoring seek fails", 50, 10, [](FakeStream& f) { f.seekSetResult = kNotImplemented; },
       0, nullptr, nullptr, 50, {4096}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStream f;
    f.length = c.length;
    f.pos = c.start;
    // Cases without a setup hold an empty std::function, and calling that would throw.
    if (c.setup) c.setup(f);
    auto r = StreamWrapper(f.stream()).ReadAll();
    if (c.kind) {
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error() == *c.kind) << r.error().Message();
    } else if (c.failedOp) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().As<StreamError>()->Op, c.failedOp) << r.error().Message();
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      // Asserted before the loop, which indexes the result up to the expected size.
      ASSERT_EQ(r->size(), c.size);
      for (size_t i = 0; i < c.size; ++i) {
        ASSERT_EQ((*r)[i], contentAt(c.start + static_cast<int64_t>(i))) << "byte " << i;
      }
    }
    // Checked after failures too. A stream over the limit is left at its end, because the size is
    // refused before the restoring seek, and a start beyond the end is restored to 60.
    EXPECT_EQ(f.pos, c.end);
    EXPECT_EQ(f.readRequests, c.requests);
  }
}

// Sequential reading stops at the limit: a stream of exactly MaxStreamSize
// bytes is read whole, one byte more is refused.
TEST(StreamWrapper, ReadAllSequentialLimit) {
  // The limit is 65536 full pieces of 4096. With no extra byte the next read returns 0 and ends
  // the loop; with one extra it returns 1, which would exceed the limit and is refused.
  for (int64_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    FakeStream f;
    f.length = MaxStreamSize + extra;
    f.tellResult = kResultFalse;
    // Only sizes are compared here, so generating 256 MiB of content is skipped.
    f.noData = true;
    auto r = StreamWrapper(f.stream()).ReadAll();
    if (extra == 0) {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      EXPECT_EQ(r->size(), static_cast<size_t>(MaxStreamSize));
      // The block starts at 65536 bytes and doubles twelve times to 268435456, exactly the limit,
      // so it need not grow past it.
      EXPECT_LE(r->capacity(), static_cast<size_t>(MaxStreamSize));
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error() == ErrInvalidLength) << r.error().Message();
    }
  }
}

}  // namespace
}  // namespace tessel::vst3
