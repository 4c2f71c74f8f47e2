#pragma once

#include <cstdint>

#include "tessel/core/export.h"
#include "tessel/vst3/abi.h"

namespace tessel::vst3 {

extern "C" {

// An in-memory IBStream. The bytes between size and capacity are always
// zero, so a write after a seek beyond the end leaves zeros in the gap.
struct MemoryStream {
  const IBStreamVtbl* lpVtbl;
  uint8_t* data;
  int64_t size;
  int64_t capacity;
  int64_t pos;
  uint32_t refCount;
  int32_t seekable;
};

// A new empty stream with one reference, or null when memory is exhausted.
TESSEL_EXPORT IBStream* memStreamNew(int32_t seekable);
// The table's release and write, for the framework's own use.
TESSEL_EXPORT uint32_t memStreamRelease(IBStream* stream);
TESSEL_EXPORT tresult memStreamWrite(IBStream* stream, void* buffer, int32_t count, int32_t* written);

}  // extern "C"

}  // namespace tessel::vst3
