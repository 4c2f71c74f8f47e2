/*
 * Drives the in-memory IBStream through its function table, then looks at the record behind the
 * handle to check size, capacity, position and reference count directly. The fixture opens a
 * seekable stream before each test and expects the closing release to return 0, so a test has to
 * end with exactly one reference left. Some tests also assign the record's position themselves,
 * which puts the stream into states that would be costly or impossible to reach by writing.
 * Refused calls are checked twice over: for their code, and for having left the stream and the
 * output arguments as they were.
 */
#include "tessel/vst3/memstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace tessel::vst3 {
namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int32_t SeekSetMode = IBStream::kIBSeekSet;
constexpr int32_t SeekCurMode = IBStream::kIBSeekCur;
constexpr int32_t SeekEndMode = IBStream::kIBSeekEnd;

// One stream per test, driven through its table as a host would.
class MemoryStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { open(1); }
  // The last release must report 0, so a test that leaves an extra reference behind fails here.
  // The null check covers a stream that could not be created.
  void TearDown() override {
    if (stream_) {
      EXPECT_EQ(memStreamRelease(stream_), 0u);
    }
  }
  // Drops the stream already held before creating another, which lets a test swap the one from
  // SetUp for one that cannot seek. The assertion leaves only this function, not the test that
  // called it.
  void open(int32_t seekable) {
    if (stream_) memStreamRelease(stream_);
    stream_ = memStreamNew(seekable);
    ASSERT_NE(stream_, nullptr);
  }

  // The handle's address is also the record's, so the cast gives access to the fields, for reading
  // and for setting up a state.
  MemoryStream& rec() { return *reinterpret_cast<MemoryStream*>(stream_); }
  const IBStreamVtbl& vt() { return *stream_->lpVtbl; }

  // The table's write takes a mutable pointer, hence the const_cast on the source bytes.
  tresult write(const std::vector<uint8_t>& bytes, int32_t* written = nullptr) {
    return vt().write(stream_, const_cast<uint8_t*>(bytes.data()),
                      static_cast<int32_t>(bytes.size()), written);
  }
  tresult seek(int64_t offset, int32_t mode, int64_t* result = nullptr) {
    return vt().seek(stream_, offset, mode, result);
  }
  // Copies the half-open range from..to straight out of the block, without moving the position.
  // Both ends must lie within the capacity.
  std::vector<uint8_t> bytes(int64_t from, int64_t to) {
    return std::vector<uint8_t>(rec().data + from, rec().data + to);
  }
  // The zero invariant of the block beyond the content.
  bool tailIsZero() {
    // After ten bytes in a block of 64 this looks at indexes 10 to 63. A stream without a block
    // has size and capacity 0, so the null data pointer is not touched.
    for (int64_t i = rec().size; i < rec().capacity; ++i) {
      if (rec().data[i] != 0) return false;
    }
    return true;
  }

  IBStream* stream_ = nullptr;
};

// A new stream owns no block: data stays null and capacity 0 until something is written.
TEST_F(MemoryStreamTest, New) {
  EXPECT_EQ(rec().lpVtbl, stream_->lpVtbl);
  EXPECT_EQ(rec().data, nullptr);
  EXPECT_EQ(rec().size, 0);
  EXPECT_EQ(rec().capacity, 0);
  EXPECT_EQ(rec().pos, 0);
  EXPECT_EQ(rec().refCount, 1u);
  EXPECT_NE(rec().seekable, 0);
  // The exported write and release are the table's.
  EXPECT_EQ(vt().write, &memStreamWrite);
  EXPECT_EQ(vt().release, &memStreamRelease);
}

TEST_F(MemoryStreamTest, WriteGrowsAndZeroFillsGaps) {
  std::vector<uint8_t> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  int32_t written = -1;
  ASSERT_EQ(write(ten, &written), kResultOk);
  EXPECT_EQ(written, 10);
  // Ten bytes would fit in less, but the first block is 64 bytes.
  EXPECT_EQ(rec().capacity, 64);
  EXPECT_EQ(rec().size, 10);
  EXPECT_EQ(rec().pos, 10);
  EXPECT_TRUE(tailIsZero());

  int64_t at = -1;
  ASSERT_EQ(seek(100, SeekSetMode, &at), kResultOk);
  EXPECT_EQ(at, 100);
  EXPECT_EQ(rec().size, 10);  // a seek beyond the end does not extend the content
  // One byte at position 100 puts the end at 101, so the block of 64 doubles once to 128. Indexes
  // 10 to 99 were never written and must read as zero.
  ASSERT_EQ(write({0xAB}), kResultOk);
  EXPECT_EQ(rec().size, 101);
  EXPECT_EQ(rec().capacity, 128);
  EXPECT_EQ(bytes(0, 10), ten);
  EXPECT_EQ(bytes(10, 100), std::vector<uint8_t>(90, 0));
  EXPECT_EQ(rec().data[100], 0xAB);
  EXPECT_TRUE(tailIsZero());

  // Overwriting inside the content neither grows nor moves the end.
  ASSERT_EQ(seek(2, SeekSetMode), kResultOk);
  ASSERT_EQ(write({9, 9}), kResultOk);
  EXPECT_EQ(rec().size, 101);
  EXPECT_EQ(rec().pos, 4);
  EXPECT_EQ(bytes(0, 5), (std::vector<uint8_t>{1, 2, 9, 9, 5}));

  // Growth doubles until the end fits: 101 + 300 bytes needs 512.
  ASSERT_EQ(seek(0, SeekEndMode), kResultOk);
  ASSERT_EQ(write(std::vector<uint8_t>(300, 7)), kResultOk);
  // From 128 the first doubling gives 256, still short of the end at 401, and the second gives
  // 512.
  EXPECT_EQ(rec().capacity, 512);
  EXPECT_EQ(rec().size, 401);
  EXPECT_TRUE(tailIsZero());
}

TEST_F(MemoryStreamTest, Read) {
  ASSERT_EQ(write({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), kResultOk);
  ASSERT_EQ(seek(4, SeekSetMode), kResultOk);
  std::vector<uint8_t> buf(20, 0xEE);
  int32_t n = -1;
  ASSERT_EQ(vt().read(stream_, buf.data(), 20, &n), kResultOk);
  EXPECT_EQ(n, 6);
  // Seven bytes are compared although six were read: the 0xEE shows that the read left the buffer
  // alone past its count.
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 7),
            (std::vector<uint8_t>{4, 5, 6, 7, 8, 9, 0xEE}));
  EXPECT_EQ(rec().pos, 10);
  // Reset so that the 0 below can only come from the call: at the end, a read succeeds and stores
  // a count of zero.
  n = -1;
  ASSERT_EQ(vt().read(stream_, buf.data(), 20, &n), kResultOk);
  EXPECT_EQ(n, 0);

  // Beyond the end there is nothing to read either, and the position stays.
  ASSERT_EQ(seek(1000, SeekSetMode), kResultOk);
  ASSERT_EQ(vt().read(stream_, buf.data(), 20, &n), kResultOk);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(rec().pos, 1000);

  // The count is optional.
  ASSERT_EQ(seek(8, SeekSetMode), kResultOk);
  ASSERT_EQ(vt().read(stream_, buf.data(), 1, nullptr), kResultOk);
  EXPECT_EQ(buf[0], 8);
  EXPECT_EQ(rec().pos, 9);
}

TEST_F(MemoryStreamTest, ReadAndWriteArguments) {
  ASSERT_EQ(write({1, 2, 3}), kResultOk);
  uint8_t buf[4] = {};
  int32_t n = -1;
  struct Case {
    const char* name;
    IBStream* self;
    void* buffer;
    int32_t count;
    tresult want;
  } cases[] = {
      {"null stream", nullptr, buf, 1, kInvalidArgument},
      {"negative count", stream_, buf, -1, kInvalidArgument},
      {"most negative count", stream_, buf, std::numeric_limits<int32_t>::min(), kInvalidArgument},
      {"null buffer", stream_, nullptr, 1, kInvalidArgument},
      {"null buffer, no bytes", stream_, nullptr, 0, kResultOk},
  };
  // Read and write get the same arguments and must judge them alike. A null buffer is refused only
  // when there are bytes to move; with a count of 0 it is accepted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The write above left the position at 3. Rewinding gives the check for position 0 a known
    // start.
    ASSERT_EQ(seek(0, SeekSetMode), kResultOk);
    n = -1;
    EXPECT_EQ(vt().read(c.self, c.buffer, c.count, &n), c.want);
    // A refused call leaves the caller's count at -1, while an accepted call for no bytes stores
    // 0.
    EXPECT_EQ(n, c.want == kResultOk ? 0 : -1);
    n = -1;
    EXPECT_EQ(memStreamWrite(c.self, c.buffer, c.count, &n), c.want);
    EXPECT_EQ(n, c.want == kResultOk ? 0 : -1);
    // Nothing changed.
    EXPECT_EQ(rec().size, 3);
    EXPECT_EQ(rec().pos, 0);
    EXPECT_EQ(bytes(0, 3), (std::vector<uint8_t>{1, 2, 3}));
  }
}

TEST_F(MemoryStreamTest, Seek) {
  ASSERT_EQ(write({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), kResultOk);
  // For a refused seek, the expected position equals the starting one. From 1, adding kInt64Max
  // overflows, while from 0 it just fits. From kInt64Max, adding kInt64Min does not overflow but
  // gives -1, which is refused for being negative. The end cases count from the content size of
  // 10, so -10 reaches 0 and -11 is too far.
  struct Case {
    const char* name;
    int64_t from;
    int64_t offset;
    int32_t mode;
    tresult want;
    int64_t to;
  } cases[] = {
      {"set", 7, 3, SeekSetMode, kResultOk, 3},
      {"set beyond the end", 7, 1 << 20, SeekSetMode, kResultOk, 1 << 20},
      {"set to the largest position", 7, kInt64Max, SeekSetMode, kResultOk, kInt64Max},
      {"set negative", 7, -1, SeekSetMode, kInvalidArgument, 7},
      {"cur back", 7, -5, SeekCurMode, kResultOk, 2},
      {"cur before the start", 3, -5, SeekCurMode, kInvalidArgument, 3},
      {"cur overflows", 1, kInt64Max, SeekCurMode, kInvalidArgument, 1},
      {"cur to the largest position", 0, kInt64Max, SeekCurMode, kResultOk, kInt64Max},
      {"cur far negative", kInt64Max, kInt64Min, SeekCurMode, kInvalidArgument, kInt64Max},
      {"cur from the largest position back", kInt64Max, -kInt64Max, SeekCurMode, kResultOk, 0},
      {"end", 3, 0, SeekEndMode, kResultOk, 10},
      {"end back", 3, -10, SeekEndMode, kResultOk, 0},
      {"end before the start", 3, -11, SeekEndMode, kInvalidArgument, 3},
      {"end overflows", 3, kInt64Max, SeekEndMode, kInvalidArgument, 3},
      {"end most negative", 3, kInt64Min, SeekEndMode, kInvalidArgument, 3},
      {"unknown mode", 3, 0, 3, kInvalidArgument, 3},
      {"negative mode", 3, 0, -1, kInvalidArgument, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set directly, so that a case does not depend on an earlier seek having worked.
    rec().pos = c.from;
    int64_t result = -42;
    EXPECT_EQ(seek(c.offset, c.mode, &result), c.want);
    EXPECT_EQ(rec().pos, c.to);
    // The result is stored only on success; otherwise the -42 must survive.
    EXPECT_EQ(result, c.want == kResultOk ? c.to : -42);
    int64_t told = -1;
    EXPECT_EQ(vt().tell(stream_, &told), kResultOk);
    EXPECT_EQ(told, c.to);
  }
  // The result pointer is optional; a null stream or a null pos is refused.
  EXPECT_EQ(seek(4, SeekSetMode, nullptr), kResultOk);
  EXPECT_EQ(rec().pos, 4);
  int64_t p = 0;
  EXPECT_EQ(vt().seek(nullptr, 0, SeekSetMode, &p), kInvalidArgument);
  EXPECT_EQ(vt().tell(nullptr, &p), kInvalidArgument);
  EXPECT_EQ(vt().tell(stream_, nullptr), kInvalidArgument);
}

// Without seeking, the stream still reads and writes, and its position still advances; it just
// cannot be asked for or moved.
TEST_F(MemoryStreamTest, NotSeekable) {
  open(0);
  int64_t p = -1;
  EXPECT_EQ(seek(0, SeekSetMode, &p), kNotImplemented);
  EXPECT_EQ(vt().tell(stream_, &p), kNotImplemented);
  EXPECT_EQ(p, -1);
  // The argument checks come first.
  EXPECT_EQ(vt().tell(stream_, nullptr), kInvalidArgument);

  int32_t n = 0;
  ASSERT_EQ(write({1, 2, 3}, &n), kResultOk);
  ASSERT_EQ(write({4, 5}, &n), kResultOk);
  EXPECT_EQ(rec().size, 5);
  EXPECT_EQ(rec().pos, 5);
  EXPECT_EQ(bytes(0, 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  uint8_t buf[2];
  // The writes left the position at 5, the end of the content, and nothing can move it back, so
  // the read succeeds with no bytes.
  EXPECT_EQ(vt().read(stream_, buf, 2, &n), kResultOk);
  EXPECT_EQ(n, 0);
}

// Growth that cannot be had is refused with kOutOfMemory and changes
// nothing, neither the content nor the block nor the position.
TEST_F(MemoryStreamTest, WriteBeyondAnyCapacity) {
  ASSERT_EQ(write({1, 2, 3}), kResultOk);
  // Kept to show that a refused write does not even reallocate the block at the same size.
  const uint8_t* block = rec().data;
  struct Case {
    const char* name;
    int64_t pos;
    int32_t count;
  } cases[] = {
      // The end would not fit in 64 bits.
      {"end overflows", kInt64Max, 1},
      {"end overflows by the count", kInt64Max - 10, 100},
      // Doubling from 64 reaches 2^41 and may not double again.
      {"end beyond 2^41", (int64_t{1} << 41), 1},
      {"end far beyond", int64_t{1} << 62, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No write could bring the position this far, so it is assigned. The case at 2^62 plus 100
    // still fits in 64 bits and is refused for its size alone.
    rec().pos = c.pos;
    std::vector<uint8_t> src(static_cast<size_t>(c.count), 9);
    int32_t n = -1;
    EXPECT_EQ(memStreamWrite(stream_, src.data(), c.count, &n), kOutOfMemory);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(rec().pos, c.pos);
    EXPECT_EQ(rec().size, 3);
    EXPECT_EQ(rec().capacity, 64);
    EXPECT_EQ(rec().data, block);
  }
  // Back at the end of the content, an ordinary write must still succeed after the refusals.
  rec().pos = 3;
  ASSERT_EQ(write({4}), kResultOk);
  EXPECT_EQ(bytes(0, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(MemoryStreamTest, QueryInterfaceAndReferences) {
  // Starts as a non-null pointer, so finding null after the failed query proves that the call
  // cleared it.
  void* obj = &obj;
  EXPECT_EQ(vt().queryInterface(stream_, reinterpret_cast<const char*>(IID_IEditController.data()),
                                &obj),
            kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(rec().refCount, 1u);

  // A null interface id counts as an unknown interface, whereas a null result pointer or a null
  // stream is an invalid argument.
  EXPECT_EQ(vt().queryInterface(stream_, nullptr, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(vt().queryInterface(stream_, reinterpret_cast<const char*>(IID_IBStream.data()),
                                nullptr),
            kInvalidArgument);
  EXPECT_EQ(vt().queryInterface(nullptr, reinterpret_cast<const char*>(IID_IBStream.data()), &obj),
            kInvalidArgument);

  // Each successful query adds a reference that the caller has to release, and both accepted ids
  // return the same pointer. The count goes 1, 2, 3, and addRef makes it 4.
  ASSERT_EQ(vt().queryInterface(stream_, reinterpret_cast<const char*>(IID_IBStream.data()), &obj),
            kResultOk);
  EXPECT_EQ(obj, stream_);
  EXPECT_EQ(rec().refCount, 2u);
  obj = nullptr;
  ASSERT_EQ(
      vt().queryInterface(stream_, reinterpret_cast<const char*>(IID_FUnknown.data()), &obj),
      kResultOk);
  EXPECT_EQ(obj, stream_);
  EXPECT_EQ(rec().refCount, 3u);

  EXPECT_EQ(vt().addRef(stream_), 4u);
  EXPECT_EQ(vt().addRef(nullptr), 0u);
  EXPECT_EQ(vt().release(nullptr), 0u);
  // Three releases undo the two queries and the addRef, leaving the one reference that TearDown
  // expects.
  EXPECT_EQ(vt().release(stream_), 3u);
  EXPECT_EQ(vt().release(stream_), 2u);
  EXPECT_EQ(memStreamRelease(stream_), 1u);
  // The fixture drops the last reference, which frees the content as well.
  ASSERT_EQ(write({1, 2, 3}), kResultOk);
}

}  // namespace
}  // namespace tessel::vst3
