#include "tessel/vst3/memstream.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace tessel::vst3 {

static_assert(offsetof(MemoryStream, lpVtbl) == 0, "the record is an IBStream");

namespace {

// Capacity of the first block, and the largest capacity that may still be
// doubled (2^40); growth beyond that is refused as out of memory.
constexpr int64_t initialCapacity = 64;
constexpr int64_t maxDoublingCapacity = int64_t{1} << 40;

MemoryStream* self(IBStream* stream) noexcept { return reinterpret_cast<MemoryStream*>(stream); }

// The capacity that holds `need` bytes, growing from `capacity` by the
// doubling rule, or -1 when the rule refuses it.
int64_t grownCapacity(int64_t capacity, int64_t need) noexcept {
  int64_t cap = capacity > 0 ? capacity : initialCapacity;
  while (cap < need) {
    if (cap > maxDoublingCapacity) return -1;
    cap *= 2;
  }
  return cap;
}

}  // namespace

extern "C" {

static tresult memStream_queryInterface(IBStream* stream, const char* iid, void** obj) {
  if (stream == nullptr || obj == nullptr) return kInvalidArgument;
  if (iidEqual(iid, IID_IBStream) || iidEqual(iid, IID_FUnknown)) {
    ++self(stream)->refCount;
    *obj = stream;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

static uint32_t memStream_addRef(IBStream* stream) {
  if (stream == nullptr) return 0;
  return ++self(stream)->refCount;
}

static tresult memStream_read(IBStream* stream, void* buffer, int32_t count, int32_t* read) {
  if (stream == nullptr || count < 0 || (buffer == nullptr && count != 0)) return kInvalidArgument;
  MemoryStream* s = self(stream);
  const int64_t available = s->pos < s->size ? s->size - s->pos : 0;
  const int32_t n = available < count ? static_cast<int32_t>(available) : count;
  if (n > 0) {
    std::memcpy(buffer, s->data + s->pos, static_cast<size_t>(n));
    s->pos += n;
  }
  if (read != nullptr) *read = n;
  return kResultOk;
}

static tresult memStream_seek(IBStream* stream, int64_t offset, int32_t mode, int64_t* result) {
  if (stream == nullptr) return kInvalidArgument;
  MemoryStream* s = self(stream);
  if (s->seekable == 0) return kNotImplemented;
  int64_t pos = 0;
  switch (mode) {
    case IBStream::kIBSeekSet:
      pos = offset;
      break;
    case IBStream::kIBSeekCur:
      if (__builtin_add_overflow(offset, s->pos, &pos)) return kInvalidArgument;
      break;
    case IBStream::kIBSeekEnd:
      if (__builtin_add_overflow(offset, s->size, &pos)) return kInvalidArgument;
      break;
    default:
      return kInvalidArgument;
  }
  if (pos < 0) return kInvalidArgument;
  s->pos = pos;
  if (result != nullptr) *result = pos;
  return kResultOk;
}

static tresult memStream_tell(IBStream* stream, int64_t* pos) {
  if (stream == nullptr || pos == nullptr) return kInvalidArgument;
  MemoryStream* s = self(stream);
  if (s->seekable == 0) return kNotImplemented;
  *pos = s->pos;
  return kResultOk;
}

// Slot order of IBStream: queryInterface, addRef, release, read, write,
// seek, tell.
static const IBStreamVtbl memStreamVtbl = {
    memStream_queryInterface, memStream_addRef, memStreamRelease, memStream_read,
    memStreamWrite,           memStream_seek,   memStream_tell,
};

IBStream* memStreamNew(int32_t seekable) {
  auto* s = static_cast<MemoryStream*>(std::malloc(sizeof(MemoryStream)));
  if (s == nullptr) return nullptr;
  s->lpVtbl = &memStreamVtbl;
  s->data = nullptr;
  s->size = 0;
  s->capacity = 0;
  s->pos = 0;
  s->refCount = 1;
  s->seekable = seekable;
  return reinterpret_cast<IBStream*>(s);
}

uint32_t memStreamRelease(IBStream* stream) {
  if (stream == nullptr) return 0;
  MemoryStream* s = self(stream);
  const uint32_t n = --s->refCount;
  if (n == 0) {
    std::free(s->data);
    std::free(s);
  }
  return n;
}

tresult memStreamWrite(IBStream* stream, void* buffer, int32_t count, int32_t* written) {
  if (stream == nullptr || count < 0 || (buffer == nullptr && count != 0)) return kInvalidArgument;
  if (count == 0) {
    if (written != nullptr) *written = 0;
    return kResultOk;
  }
  MemoryStream* s = self(stream);
  // The position may lie anywhere a seek put it; an end beyond what int64
  // can hold is beyond any capacity too.
  int64_t need = 0;
  if (__builtin_add_overflow(s->pos, int64_t{count}, &need)) return kOutOfMemory;
  if (need > s->capacity) {
    const int64_t cap = grownCapacity(s->capacity, need);
    if (cap < 0) return kOutOfMemory;
    // A failed realloc leaves the old block, so the stream is unchanged.
    auto* data = static_cast<uint8_t*>(std::realloc(s->data, static_cast<size_t>(cap)));
    if (data == nullptr) return kOutOfMemory;
    std::memset(data + s->size, 0, static_cast<size_t>(cap - s->size));
    s->data = data;
    s->capacity = cap;
  }
  // memmove: the caller's bytes may overlap this stream's own block.
  std::memmove(s->data + s->pos, buffer, static_cast<size_t>(count));
  s->pos = need;
  if (need > s->size) s->size = need;
  if (written != nullptr) *written = count;
  return kResultOk;
}

}  // extern "C"

}  // namespace tessel::vst3
