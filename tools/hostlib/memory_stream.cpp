/*
 * Serves one byte vector through two C vtables, IBStream for reading, writing and seeking and
 * ISizeableStream for the size. The static entries turn the face pointer they receive back into
 * its MemoryStream, so both faces share content and reference count. Reads and writes first count
 * the call, then check the arguments, then apply the script, and only then move data and position.
 */
#include "tools/hostlib/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tessel::host {

using namespace vst3;

namespace {

// The largest content the stream grows to; a write or resize beyond it
// answers kOutOfMemory rather than trying.
constexpr int64_t kMaxSize = int64_t{1} << 30;

// Works because the constructor gives each face a pointer to its owner; the overload is picked by
// the face's type.
MemoryStream* from(IBStream* self) noexcept { return Face<IBStream, MemoryStream>::From(self); }
MemoryStream* from(ISizeableStream* self) noexcept {
  return Face<ISizeableStream, MemoryStream>::From(self);
}

}  // namespace

// Filled by position, so the order must match the slots of IBStreamVtbl.
const IBStreamVtbl MemoryStream::kVtbl = {
    &MemoryStream::queryInterface, &MemoryStream::addRef, &MemoryStream::release,
    &MemoryStream::read,           &MemoryStream::write,  &MemoryStream::seek,
    &MemoryStream::tell,
};

// Needs its own query and reference entries because self points to the other face here.
const ISizeableStreamVtbl MemoryStream::kVtblSized = {
    &MemoryStream::queryInterfaceSized, &MemoryStream::addRefSized,   &MemoryStream::releaseSized,
    &MemoryStream::getStreamSize,       &MemoryStream::setStreamSize,
};

// Both faces store this object's address, so the object must stay where it was built.
MemoryStream::MemoryStream(std::vector<uint8_t> bytes, StreamScript script)
    : face_{{&kVtbl}, this},
      sized_{{&kVtblSized}, this},
      bytes_(std::move(bytes)),
      script_(script) {}

// FUnknown gets the IBStream face whichever face was asked, so a caller comparing FUnknown
// pointers sees one object.
tresult MemoryStream::query(const char* iid, void** obj) noexcept {
  return AnswerQuery(
      *this, iid, obj,
      {{&IID_FUnknown, Iface()}, {&IID_IBStream, Iface()}, {&IID_ISizeableStream, &sized_.iface}});
}

tresult MemoryStream::queryInterface(IBStream* self, const char* iid, void** obj) noexcept {
  return from(self)->query(iid, obj);
}
uint32_t MemoryStream::addRef(IBStream* self) noexcept { return from(self)->AddRef(); }
uint32_t MemoryStream::release(IBStream* self) noexcept { return from(self)->Release(); }

tresult MemoryStream::read(IBStream* self, void* buffer, int32_t numBytes,
                           int32_t* numBytesRead) noexcept {
  MemoryStream* s = from(self);
  // Counted before any check, so rejected calls count too. The old value is the call's index: with
  // failReadFromCall at 2, the third call is the first to fail.
  int32_t call = s->calls_.reads++;
  if (numBytes < 0 || (buffer == nullptr && numBytes != 0)) return kInvalidArgument;
  if (s->script_.failReadFromCall >= 0 && call >= s->script_.failReadFromCall) {
    return s->script_.readResult;
  }
  int64_t size = static_cast<int64_t>(s->bytes_.size());
  // The position may lie beyond the end; then nothing is available and the read succeeds with 0
  // bytes. With 10 bytes, position 4 and 20 asked for, 6 are available.
  int64_t available = s->pos_ < size ? size - s->pos_ : 0;
  int64_t n = std::min<int64_t>(numBytes, available);
  if (s->script_.maxReadChunk >= 0) n = std::min<int64_t>(n, s->script_.maxReadChunk);
  // Skipped for 0 bytes, when buffer may be null and pos_ may lie past the data.
  if (n > 0) std::memcpy(buffer, s->bytes_.data() + s->pos_, static_cast<size_t>(n));
  s->pos_ += n;
  if (numBytesRead != nullptr) *numBytesRead = static_cast<int32_t>(n);
  return kResultOk;
}

tresult MemoryStream::write(IBStream* self, void* buffer, int32_t numBytes,
                            int32_t* numBytesWritten) noexcept {
  MemoryStream* s = from(self);
  int32_t call = s->calls_.writes++;
  if (numBytes < 0 || (buffer == nullptr && numBytes != 0)) return kInvalidArgument;
  if (s->script_.failWriteFromCall >= 0 && call >= s->script_.failWriteFromCall) {
    return s->script_.writeResult;
  }
  int64_t n = numBytes;
  if (s->script_.maxWriteChunk >= 0) n = std::min<int64_t>(n, s->script_.maxWriteChunk);
  if (n > 0) {
    int64_t end = s->pos_ + n;
    // Tested before anything changes, so a refused write leaves content and position alone.
    if (end > kMaxSize) return kOutOfMemory;
    try {
      // Only grows. Writing 2 bytes at position 6 of a 3-byte stream resizes it to 8, and bytes 3
      // to 5 become zero.
      if (end > static_cast<int64_t>(s->bytes_.size())) s->bytes_.resize(static_cast<size_t>(end));
    } catch (...) {
      return kOutOfMemory;
    }
    std::memcpy(s->bytes_.data() + s->pos_, buffer, static_cast<size_t>(n));
    s->pos_ = end;
  }
  if (numBytesWritten != nullptr) *numBytesWritten = static_cast<int32_t>(n);
  return kResultOk;
}

tresult MemoryStream::seek(IBStream* self, int64_t pos, int32_t mode, int64_t* result) noexcept {
  MemoryStream* s = from(self);
  s->calls_.seeks++;
  // The scripted answer comes first, even for a mode that would be invalid.
  if (s->script_.seekResult != kResultOk) return s->script_.seekResult;
  int64_t base = 0;
  switch (mode) {
    case IBStream::kIBSeekSet:
      base = 0;
      break;
    case IBStream::kIBSeekCur:
      base = s->pos_;
      break;
    case IBStream::kIBSeekEnd:
      base = static_cast<int64_t>(s->bytes_.size());
      break;
    default:
      return kInvalidArgument;
  }
  int64_t target = 0;
  // Refuses overflow and targets before the start, leaving pos_ and result untouched. A target
  // past the end is allowed; the content grows only when something is written there.
  if (__builtin_add_overflow(base, pos, &target) || target < 0) return kInvalidArgument;
  s->pos_ = target;
  if (result != nullptr) *result = target;
  return kResultOk;
}

tresult MemoryStream::tell(IBStream* self, int64_t* pos) noexcept {
  MemoryStream* s = from(self);
  s->calls_.tells++;
  if (pos == nullptr) return kInvalidArgument;
  if (s->script_.tellResult != kResultOk) return s->script_.tellResult;
  *pos = s->pos_;
  return kResultOk;
}

tresult MemoryStream::queryInterfaceSized(ISizeableStream* self, const char* iid,
                                          void** obj) noexcept {
  return from(self)->query(iid, obj);
}
uint32_t MemoryStream::addRefSized(ISizeableStream* self) noexcept { return from(self)->AddRef(); }
uint32_t MemoryStream::releaseSized(ISizeableStream* self) noexcept {
  return from(self)->Release();
}

// Neither counted in calls_ nor affected by the script.
tresult MemoryStream::getStreamSize(ISizeableStream* self, int64_t* size) noexcept {
  if (size == nullptr) return kInvalidArgument;
  *size = static_cast<int64_t>(from(self)->bytes_.size());
  return kResultOk;
}

tresult MemoryStream::setStreamSize(ISizeableStream* self, int64_t size) noexcept {
  if (size < 0) return kInvalidArgument;
  if (size > kMaxSize) return kOutOfMemory;
  // Guarded because resize may throw. pos_ is not adjusted, so after shrinking it can lie past the
  // end, where reads give 0 bytes.
  return Guarded([&] {
    from(self)->bytes_.resize(static_cast<size_t>(size));
    return kResultOk;
  });
}

}  // namespace tessel::host
