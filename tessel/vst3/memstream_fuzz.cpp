// Drives a MemoryStream through a sequence of calls decoded from the input
// and checks every answer against a plain model: a byte vector, a position,
// the capacity the doubling rule gives and a reference count.
//
// Input: the first byte chooses a seekable (odd) or non-seekable stream;
// then each operation is one selector byte followed by its arguments.
// Missing bytes read as zero.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tessel/vst3/memstream.h"

namespace {

using namespace tessel::vst3;

// Traps in every build, whereas assert disappears under NDEBUG. That matters because some
// conditions also do work, such as making the call or changing m.refs; the condition is evaluated
// exactly once. The loop form makes the macro a single statement that can follow an unbraced if.
#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

using i128 = __int128;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// The largest capacity the stream may grow to (64 doubled up to 2^41).
constexpr i128 kCapacityLimit = i128{1} << 41;
// Writes whose end lies above this but within the capacity limit would
// really allocate that much; they are skipped so that a run stays small.
constexpr int64_t kSmallLimit = int64_t{4} << 20;

class Input {
 public:
  // Borrows the bytes without copying, so they must outlive the object.
  Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  bool empty() const { return n_ == 0; }
  uint8_t u8() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }

 private:
  const uint8_t* p_;
  size_t n_;
};

struct Model {
  std::vector<uint8_t> data;
  // May lie beyond size() after a seek.
  int64_t pos = 0;
  // Follows the stream's growth rule and has nothing to do with the capacity of the vector above.
  int64_t capacity = 0;
  uint32_t refs = 1;
  bool seekable = false;

  int64_t size() const { return static_cast<int64_t>(data.size()); }
};

// The capacity after a write ending at `end`: unchanged when it fits, else
// the smallest power of two covering it (capacities are 64 times a power of
// two), or -1 when that exceeds the limit.
int64_t expectedCapacity(const Model& m, i128 end) {
  // Capacity never shrinks, and a write ending exactly at it does not grow it.
  if (end <= m.capacity) return m.capacity;
  if (end > kCapacityLimit) return -1;
  // The lower bound of 64 is the first block: an end of 1 gives 64, an end of 65 gives 128.
  return static_cast<int64_t>(std::bit_ceil(std::max<uint64_t>(static_cast<uint64_t>(end), 64)));
}

void checkState(const MemoryStream* s, const Model& m) {
  CHECK(s->size == m.size());
  CHECK(s->pos == m.pos);
  CHECK(s->capacity == m.capacity);
  CHECK(s->refCount == m.refs);
  // The stream keeps an integer flag, so only its truth value is compared.
  CHECK((s->seekable != 0) == m.seekable);
  // A block exists exactly when the capacity is not zero.
  CHECK(m.capacity == 0 ? s->data == nullptr : s->data != nullptr);
}

void checkContent(const MemoryStream* s, const Model& m) {
  if (m.size() > 0) CHECK(std::memcmp(s->data, m.data.data(), m.data.size()) == 0);
  // The stream relies on these zeros when a later write starts beyond the end. Scanning them takes
  // time in proportion to the capacity, so this check is an operation of its own and not part of
  // checkState.
  for (int64_t i = m.size(); i < m.capacity; ++i) CHECK(s->data[i] == 0);
}

// Selectors 0 to 4 give the edge values and 5 gives up to 65535. The other ten of sixteen give a
// single byte, so most writes stay small and a sequence can build up state.
int32_t countArg(Input& in) {
  uint8_t sel = in.u8();
  switch (sel % 16) {
    case 0:
      return 0;
    case 1:
      return -1;
    case 2:
      return kInt32Min;
    case 3:
      return kInt32Max;
    case 4:
      return 1 << 30;
    case 5:
      return in.u16();
    default:
      return in.u8();
  }
}

int64_t offsetArg(Input& in) {
  static constexpr int64_t huge[] = {
      kInt64Max,        kInt64Min,           kInt64Max - 1,           kInt64Min + 1,
      int64_t{1} << 40, int64_t{1} << 41,    (int64_t{1} << 41) + 1, int64_t{1} << 62,
      -(int64_t{1} << 62), -1,               kInt64Max - 100,         -kInt64Max,
  };
  uint8_t sel = in.u8();
  // The table has 12 entries, so the 24 selectors cover it twice: 0 and 12 both give kInt64Max.
  if (sel < 24) return huge[sel % (sizeof(huge) / sizeof(huge[0]))];
  // Up to about 4 MiB either way.
  return static_cast<int64_t>(static_cast<int32_t>(in.u32())) >> 9;
}

void opRead(IBStream* st, const MemoryStream* s, Model& m, Input& in) {
  const int32_t count = countArg(in);
  const uint8_t flags = in.u8();
  const bool nullBuffer = (flags & 1) != 0;
  const bool nullCount = (flags & 2) != 0;
  // The refusal comes before the stream looks at its data. n starts at -7, which no successful
  // read reports, so an untouched count can be recognised; its address also serves as the non-null
  // buffer.
  if (count < 0 || (nullBuffer && count != 0)) {
    int32_t n = -7;
    CHECK(st->lpVtbl->read(st, nullBuffer ? nullptr : &n, count, &n) == kInvalidArgument);
    CHECK(n == -7);
    return;
  }
  // A position beyond the end leaves nothing to read, not a negative amount.
  const int64_t available = m.pos < m.size() ? m.size() - m.pos : 0;
  const int64_t want = std::min<int64_t>(count, available);
  // Exactly as large as what may be copied, so a copy of more is caught.
  std::vector<uint8_t> buf(static_cast<size_t>(want));
  uint8_t dummy = 0;
  // An empty vector may return null from data(), which the stream refuses when count is not zero;
  // dummy supplies a valid address for that case.
  void* target = nullBuffer ? nullptr : (buf.empty() ? &dummy : buf.data());
  int32_t n = -7;
  CHECK(st->lpVtbl->read(st, target, count, nullCount ? nullptr : &n) == kResultOk);
  if (!nullCount) CHECK(n == want);
  if (want > 0) CHECK(std::memcmp(buf.data(), m.data.data() + m.pos, buf.size()) == 0);
  // Moves by what was copied, not by what was asked for, and only after the comparison has used
  // the old position.
  m.pos += want;
  (void)s;
}

void opWrite(IBStream* st, const MemoryStream* s, Model& m, Input& in) {
  const int32_t count = countArg(in);
  const uint8_t flags = in.u8();
  const uint8_t seed = in.u8();
  const bool nullBuffer = (flags & 1) != 0;
  const bool nullCount = (flags & 2) != 0;
  int32_t n = -7;
  if (count < 0 || (nullBuffer && count != 0)) {
    uint8_t b = 0;
    CHECK(memStreamWrite(st, nullBuffer ? nullptr : &b, count, &n) == kInvalidArgument);
    CHECK(n == -7);
    return;
  }
  // A write of nothing leaves size and capacity alone even when the position is far beyond the
  // end, so the model is not touched.
  if (count == 0) {
    CHECK(memStreamWrite(st, nullBuffer ? nullptr : &n, 0, nullCount ? nullptr : &n) == kResultOk);
    if (!nullCount) CHECK(n == 0);
    return;
  }
  // The position can be close to the int64 maximum, so the sum is formed in 128 bits.
  const i128 end = i128{m.pos} + count;
  const int64_t cap = expectedCapacity(m, end);
  if (cap < 0 || end > kInt64Max) {
    // Refused before a byte is read: a small buffer stands in for the
    // claimed count.
    std::vector<uint8_t> small(16, seed);
    CHECK(memStreamWrite(st, small.data(), count, &n) == kOutOfMemory);
    CHECK(n == -7);
    return;
  }
  if (end > kSmallLimit) return;
  std::vector<uint8_t> src(static_cast<size_t>(count));
  // The step 31 is odd, so any 256 consecutive bytes are all different and a shifted copy would be
  // noticed.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(seed + i * 31);
  CHECK(memStreamWrite(st, src.data(), count, nullCount ? nullptr : &n) == kResultOk);
  if (!nullCount) CHECK(n == count);
  const size_t e = static_cast<size_t>(end);
  // Filling with zeros models the gap between the old end and the position. It must precede the
  // copy, which needs the room.
  if (e > m.data.size()) m.data.resize(e, 0);
  std::memcpy(m.data.data() + m.pos, src.data(), src.size());
  m.pos = static_cast<int64_t>(end);
  m.capacity = cap;
  // checkState does not look at bytes, so the written range is compared here; it starts at e minus
  // the count, the position before the write.
  CHECK(std::memcmp(s->data + (e - src.size()), src.data(), src.size()) == 0);
}

void opSeek(IBStream* st, Model& m, Input& in) {
  static constexpr int32_t modes[] = {IBStream::kIBSeekSet, IBStream::kIBSeekCur,
                                      IBStream::kIBSeekEnd, 3, -1, kInt32Max};
  const int32_t mode = modes[in.u8() % 6];
  const int64_t offset = offsetArg(in);
  const bool nullResult = (in.u8() & 1) != 0;
  int64_t result = -7;
  const tresult r = st->lpVtbl->seek(st, offset, mode, nullResult ? nullptr : &result);
  // Tested before the mode, because a non-seekable stream gives this answer even for an unknown
  // mode.
  if (!m.seekable) {
    CHECK(r == kNotImplemented);
    CHECK(result == -7);
    return;
  }
  i128 base = 0;
  switch (mode) {
    case IBStream::kIBSeekSet:
      break;
    case IBStream::kIBSeekCur:
      base = m.pos;
      break;
    case IBStream::kIBSeekEnd:
      base = m.size();
      break;
    default:
      CHECK(r == kInvalidArgument);
      CHECK(result == -7);
      return;
  }
  // Summed in 128 bits, so an overflow in the stream's arithmetic shows up here as a plain range
  // test. A position beyond the end is valid: size 10 and offset 5 from the end give 15.
  const i128 next = base + offset;
  if (next < 0 || next > kInt64Max) {
    CHECK(r == kInvalidArgument);
    CHECK(result == -7);
    return;
  }
  CHECK(r == kResultOk);
  m.pos = static_cast<int64_t>(next);
  if (!nullResult) CHECK(result == m.pos);
}

void opTell(IBStream* st, const Model& m, Input& in) {
  const bool nullPos = (in.u8() & 1) != 0;
  int64_t pos = -7;
  const tresult r = st->lpVtbl->tell(st, nullPos ? nullptr : &pos);
  // The stream checks the pointer before the seekable flag, so this answer holds for both kinds of
  // stream.
  if (nullPos) {
    CHECK(r == kInvalidArgument);
  } else if (!m.seekable) {
    CHECK(r == kNotImplemented);
    CHECK(pos == -7);
  } else {
    CHECK(r == kResultOk);
    CHECK(pos == m.pos);
  }
}

void opQuery(IBStream* st, Model& m, Input& in) {
  const uint8_t sel = in.u8();
  uint8_t random[16];
  // Consumed for every selector, so a change of selector does not shift the meaning of the bytes
  // that follow.
  for (uint8_t& b : random) b = in.u8();
  const char* iid = nullptr;
  bool known = false;
  switch (sel % 5) {
    case 0:
      iid = reinterpret_cast<const char*>(IID_IBStream.data());
      known = true;
      break;
    case 1:
      iid = reinterpret_cast<const char*>(IID_FUnknown.data());
      known = true;
      break;
    case 2:
      iid = reinterpret_cast<const char*>(IID_IEditController.data());
      break;
    case 3:
      iid = reinterpret_cast<const char*>(random);
      // The bytes may happen to spell a supported identifier, in which case success is the right
      // answer.
      known = iidEqual(random, IID_IBStream) || iidEqual(random, IID_FUnknown);
      break;
    default:
      break;  // null identifier
  }
  // The top bit selects a null out pointer, whatever the identifier. With a valid out pointer, a
  // null identifier must be answered like an unknown one.
  if ((sel & 0x80) != 0) {
    CHECK(st->lpVtbl->queryInterface(st, iid, nullptr) == kInvalidArgument);
    return;
  }
  int sentinel = 0;
  void* obj = &sentinel;
  const tresult r = st->lpVtbl->queryInterface(st, iid, &obj);
  if (known) {
    CHECK(r == kResultOk);
    CHECK(obj == st);
    // A successful query took a reference, which the driver now owes.
    ++m.refs;
  } else {
    CHECK(r == kNoInterface);
    CHECK(obj == nullptr);
  }
}

void opNullStream(const IBStreamVtbl* vt) {
  uint8_t b = 0;
  int32_t n = -7;
  int64_t p = -7;
  void* obj = &b;
  CHECK(vt->queryInterface(nullptr, reinterpret_cast<const char*>(IID_IBStream.data()), &obj) ==
        kInvalidArgument);
  CHECK(vt->addRef(nullptr) == 0);
  CHECK(vt->release(nullptr) == 0);
  CHECK(vt->read(nullptr, &b, 1, &n) == kInvalidArgument);
  CHECK(vt->write(nullptr, &b, 1, &n) == kInvalidArgument);
  CHECK(vt->seek(nullptr, 0, IBStream::kIBSeekSet, &p) == kInvalidArgument);
  CHECK(vt->tell(nullptr, &p) == kInvalidArgument);
  // Even queryInterface leaves its cell alone here, while for an unknown identifier on a real
  // stream it sets the cell to null.
  CHECK(n == -7 && p == -7 && obj == &b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Model m;
  m.seekable = (in.u8() & 1) != 0;
  IBStream* st = memStreamNew(m.seekable ? 1 : 0);
  CHECK(st != nullptr);
  // Allowed because lpVtbl is the first member of MemoryStream. This view shows the internal
  // fields and is never written through.
  const auto* s = reinterpret_cast<const MemoryStream*>(st);
  const IBStreamVtbl* vt = st->lpVtbl;
  checkState(s, m);

  // Ends because each round consumes at least its selector byte.
  while (!in.empty()) {
    switch (in.u8() % 9) {
      case 0:
        opRead(st, s, m, in);
        break;
      case 1:
        opWrite(st, s, m, in);
        break;
      case 2:
        opSeek(st, m, in);
        break;
      case 3:
        opTell(st, m, in);
        break;
      case 4:
        CHECK(vt->addRef(st) == ++m.refs);
        break;
      case 5:
        // Never the last reference: that one is dropped at the end.
        if (m.refs > 1) CHECK(vt->release(st) == --m.refs);
        break;
      case 6:
        opQuery(st, m, in);
        break;
      case 7:
        opNullStream(vt);
        break;
      default:
        checkContent(s, m);
        break;
    }
    checkState(s, m);
  }

  // Has to come before the releases, since the last one frees both the block and the record.
  checkContent(s, m);
  while (m.refs > 1) CHECK(memStreamRelease(st) == --m.refs);
  // The driver's own reference; neither st nor s may be used after this.
  CHECK(memStreamRelease(st) == 0);
  return 0;
}
