/*
 * Exercises the in-memory stream through its vtable, as a plug-in would call it, and compares the
 * answers with the position and bytes seen from the host side. Tables cover reads and seeks, each
 * row on a fresh stream; the other tests carry one or more streams through a sequence of calls
 * whose order matters. Out parameters are often preset to -1, so that a call which did not write
 * them can be told from one that wrote 0.
 */
#include "tools/hostlib/memory_stream.h"

#include <gtest/gtest.h>

namespace tessel::host {
namespace {

using namespace vst3;

// The byte at offset p is p + 1, so for small n no byte is zero and each shows where it came from.
std::vector<uint8_t> bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i + 1);
  return v;
}

// With 10 bytes, "past the end" starts at 4 and gets 10 - 4 = 6 of the 20 asked for. "short reads"
// starts at 2 with 8 available and 8 asked for, and the chunk limit cuts that to 3. Reading at or
// beyond the end is a success with 0 bytes.
TEST(MemoryStream, Reads) {
  struct Case {
    const char* what;
    int64_t start;
    int32_t ask;
    int32_t maxChunk;
    int32_t wantRead;
  } cases[] = {
      {"whole", 0, 10, -1, 10},     {"past the end", 4, 20, -1, 6},
      {"at the end", 10, 5, -1, 0}, {"beyond the end", 50, 5, -1, 0},
      {"short reads", 2, 8, 3, 3},  {"nothing asked", 0, 0, -1, 0},
  };
  for (const Case& c : cases) {
    StreamScript s;
    s.maxReadChunk = c.maxChunk;
    auto stream = MakeRef<MemoryStream>(bytes(10), s);
    stream->SetPosition(c.start);
    IBStream* st = stream->Iface();
    // Has to hold the largest request in the table, 20 bytes.
    uint8_t buf[32] = {};
    int32_t got = -1;
    ASSERT_EQ(st->lpVtbl->read(st, buf, c.ask, &got), kResultOk) << c.what;
    EXPECT_EQ(got, c.wantRead) << c.what;
    // Offset start + i holds start + i + 1, which proves that the copy began at the right place.
    for (int32_t i = 0; i < got; ++i) EXPECT_EQ(buf[i], c.start + i + 1) << c.what;
    EXPECT_EQ(stream->Position(), c.start + c.wantRead) << c.what;
  }
}

TEST(MemoryStream, WritesGrowAndFillGapsWithZeros) {
  auto stream = MakeRef<MemoryStream>();
  IBStream* st = stream->Iface();
  uint8_t data[3] = {7, 8, 9};
  int32_t put = -1;
  ASSERT_EQ(st->lpVtbl->write(st, data, 3, &put), kResultOk);
  EXPECT_EQ(put, 3);
  int64_t pos = -1;
  // The size is 3, so this seek goes past the end. It adds nothing itself; the next write fills
  // offsets 3 to 5 with zeros.
  ASSERT_EQ(st->lpVtbl->seek(st, 6, IBStream::kIBSeekSet, &pos), kResultOk);
  // Also shows that the count pointer may be null.
  ASSERT_EQ(st->lpVtbl->write(st, data, 2, nullptr), kResultOk);
  EXPECT_EQ(stream->Bytes(), (std::vector<uint8_t>{7, 8, 9, 0, 0, 0, 7, 8}));
  // Overwriting in the middle keeps the size.
  ASSERT_EQ(st->lpVtbl->seek(st, 1, IBStream::kIBSeekSet, nullptr), kResultOk);
  ASSERT_EQ(st->lpVtbl->write(st, data, 1, nullptr), kResultOk);
  EXPECT_EQ(stream->Bytes(), (std::vector<uint8_t>{7, 7, 9, 0, 0, 0, 7, 8}));
  // One byte written at offset 1 leaves the position at 2, not at the end.
  EXPECT_EQ(stream->Position(), 2);
}

// Each row starts at position 4 of 10 bytes, so the refused rows expect 4 again. From there -5
// would land on -1, and INT64_MAX would overflow; 3 is not a known mode. Seeking 100 past the end
// is allowed and gives 110.
TEST(MemoryStream, Seeks) {
  struct Case {
    int64_t pos;
    int32_t mode;
    tresult want;
    int64_t wantPos;
  } cases[] = {
      {3, IBStream::kIBSeekSet, kResultOk, 3},
      {-1, IBStream::kIBSeekSet, kInvalidArgument, 4},
      {2, IBStream::kIBSeekCur, kResultOk, 6},
      {-5, IBStream::kIBSeekCur, kInvalidArgument, 4},
      {0, IBStream::kIBSeekEnd, kResultOk, 10},
      {-10, IBStream::kIBSeekEnd, kResultOk, 0},
      {100, IBStream::kIBSeekEnd, kResultOk, 110},
      {INT64_MAX, IBStream::kIBSeekCur, kInvalidArgument, 4},
      {0, 3, kInvalidArgument, 4},
  };
  for (const Case& c : cases) {
    auto stream = MakeRef<MemoryStream>(bytes(10));
    stream->SetPosition(4);
    IBStream* st = stream->Iface();
    int64_t result = -1;
    EXPECT_EQ(st->lpVtbl->seek(st, c.pos, c.mode, &result), c.want) << c.pos << " mode " << c.mode;
    EXPECT_EQ(stream->Position(), c.wantPos) << c.pos << " mode " << c.mode;
    // A refused seek writes no result, so it is compared only after success.
    if (c.want == kResultOk) {
      EXPECT_EQ(result, c.wantPos);
    }
    // Asked after refused seeks too: tell must agree with the unchanged position.
    int64_t told = -1;
    EXPECT_EQ(st->lpVtbl->tell(st, &told), kResultOk);
    EXPECT_EQ(told, c.wantPos);
  }
}

TEST(MemoryStream, BadArguments) {
  auto stream = MakeRef<MemoryStream>(bytes(4));
  IBStream* st = stream->Iface();
  uint8_t buf[4];
  int32_t n = 0;
  EXPECT_EQ(st->lpVtbl->read(st, buf, -1, &n), kInvalidArgument);
  EXPECT_EQ(st->lpVtbl->read(st, nullptr, 2, &n), kInvalidArgument);
  EXPECT_EQ(st->lpVtbl->write(st, buf, -1, &n), kInvalidArgument);
  EXPECT_EQ(st->lpVtbl->write(st, nullptr, 2, &n), kInvalidArgument);
  EXPECT_EQ(st->lpVtbl->tell(st, nullptr), kInvalidArgument);
  // None of the rejected calls may have moved the position or touched the content.
  EXPECT_EQ(stream->Position(), 0);
  EXPECT_EQ(stream->Bytes().size(), 4u);
}

// Uses three streams, one per script, because a script counts calls from the start of its stream.
TEST(MemoryStream, ScriptedFailures) {
  uint8_t buf[16] = {};
  int32_t n = -1;
  int64_t pos = -1;

  StreamScript s;
  s.tellResult = kNotImplemented;
  s.seekResult = kResultFalse;
  auto a = MakeRef<MemoryStream>(bytes(8), s);
  IBStream* st = a->Iface();
  EXPECT_EQ(st->lpVtbl->tell(st, &pos), kNotImplemented);
  EXPECT_EQ(st->lpVtbl->seek(st, 2, IBStream::kIBSeekSet, &pos), kResultFalse);
  // A scripted failure leaves the out parameter as it was.
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(a->Position(), 0);
  // Reading still works sequentially.
  EXPECT_EQ(st->lpVtbl->read(st, buf, 16, &n), kResultOk);
  // 16 were asked for and 8 exist; the failed seek left the position at 0, so all of them arrive.
  EXPECT_EQ(n, 8);

  // Reads fail from the third call on; writes store two bytes at a time.
  s = StreamScript{};
  // Indexes count from 0, so calls 0 and 1 succeed and call 2 fails.
  s.failReadFromCall = 2;
  s.readResult = kInternalError;
  s.maxWriteChunk = 2;
  auto b = MakeRef<MemoryStream>(bytes(8), s);
  st = b->Iface();
  EXPECT_EQ(st->lpVtbl->read(st, buf, 1, &n), kResultOk);
  EXPECT_EQ(st->lpVtbl->read(st, buf, 1, &n), kResultOk);
  // The reads before left 1 here; the reset makes it visible that the failing one writes no count.
  n = -1;
  EXPECT_EQ(st->lpVtbl->read(st, buf, 1, &n), kInternalError);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(b->Position(), 2);
  uint8_t data[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(st->lpVtbl->write(st, data, 5, &n), kResultOk);
  EXPECT_EQ(n, 2);
  // Reads and writes share one position: two single-byte reads, then 2 of the 5 bytes written,
  // make 4.
  EXPECT_EQ(b->Position(), 4);
  // The failed read is counted as well.
  EXPECT_EQ(b->Calls().reads, 3);
  EXPECT_EQ(b->Calls().writes, 1);

  // Writes fail from the first call on and change nothing.
  s = StreamScript{};
  s.failWriteFromCall = 0;
  s.writeResult = kOutOfMemory;
  auto c = MakeRef<MemoryStream>(std::vector<uint8_t>{}, s);
  st = c->Iface();
  EXPECT_EQ(st->lpVtbl->write(st, data, 5, &n), kOutOfMemory);
  EXPECT_TRUE(c->Bytes().empty());
}

TEST(MemoryStream, SizeableFaceAndReferences) {
  auto stream = MakeRef<MemoryStream>(bytes(5));
  IBStream* st = stream->Iface();
  void* obj = nullptr;
  ASSERT_EQ(st->lpVtbl->queryInterface(
                st, reinterpret_cast<const char*>(IID_ISizeableStream.data()), &obj),
            kResultOk);
  // The cast from void* is right because the query above asked for this very interface.
  auto* sized = static_cast<ISizeableStream*>(obj);
  int64_t size = 0;
  EXPECT_EQ(sized->lpVtbl->getStreamSize(sized, &size), kResultOk);
  EXPECT_EQ(size, 5);
  // Shrinking keeps the first bytes, here 1 and 2 of the five.
  EXPECT_EQ(sized->lpVtbl->setStreamSize(sized, 2), kResultOk);
  EXPECT_EQ(stream->Bytes(), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(sized->lpVtbl->setStreamSize(sized, -1), kInvalidArgument);
  // One reference is held by stream and one came from queryInterface; refused calls on the face
  // add none.
  EXPECT_EQ(stream->RefCount(), 2u);
  // Released through the other face, yet it lowers the same count.
  EXPECT_EQ(sized->lpVtbl->release(sized), 1u);
  EXPECT_EQ(st->lpVtbl->queryInterface(
                st, reinterpret_cast<const char*>(IID_IEditController.data()), &obj),
            kNoInterface);
  // obj still held the old face, so null here shows that a refused query clears it.
  EXPECT_EQ(obj, nullptr);
}

}  // namespace
}  // namespace tessel::host
