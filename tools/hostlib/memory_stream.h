#pragma once

// A host-side seekable IBStream (and ISizeableStream) over a byte vector:
// what a host hands to getState and setState. A script makes it misbehave
// on purpose for tests: failing tell or seek, short reads and writes, and
// failure codes from a chosen call on.

#include <cstdint>
#include <span>
#include <vector>

#include "tools/hostlib/ref.h"

namespace tessel::host {

// How the stream misbehaves. The defaults behave.
struct StreamScript {
  // Answers of tell and seek; anything but kResultOk fails the call
  // without moving.
  tresult tellResult = vst3::kResultOk;
  tresult seekResult = vst3::kResultOk;
  // Reads deliver at most this many bytes per call, writes store at most
  // this many and report the count they stored (negative: no limit).
  int32_t maxReadChunk = -1;
  int32_t maxWriteChunk = -1;
  // From the read (write) call with this index on, counted from 0, the call
  // answers readResult (writeResult) and moves nothing (negative: never).
  int32_t failReadFromCall = -1;
  tresult readResult = vst3::kResultFalse;
  int32_t failWriteFromCall = -1;
  tresult writeResult = vst3::kResultFalse;
};

// How often each operation was called.
struct StreamCalls {
  int32_t reads = 0;
  int32_t writes = 0;
  int32_t seeks = 0;
  int32_t tells = 0;
};

class MemoryStream final : public RefCounted {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes = {}, StreamScript script = {});

  vst3::IBStream* Iface() noexcept { return &face_.iface; }

  const std::vector<uint8_t>& Bytes() const noexcept { return bytes_; }
  int64_t Position() const noexcept { return pos_; }
  void SetPosition(int64_t pos) noexcept { pos_ = pos < 0 ? 0 : pos; }
  void SetScript(const StreamScript& s) noexcept { script_ = s; }
  const StreamCalls& Calls() const noexcept { return calls_; }

 private:
  static tresult queryInterface(vst3::IBStream* self, const char* iid, void** obj) noexcept;
  static uint32_t addRef(vst3::IBStream* self) noexcept;
  static uint32_t release(vst3::IBStream* self) noexcept;
  static tresult read(vst3::IBStream* self, void* buffer, int32_t numBytes,
                      int32_t* numBytesRead) noexcept;
  static tresult write(vst3::IBStream* self, void* buffer, int32_t numBytes,
                       int32_t* numBytesWritten) noexcept;
  static tresult seek(vst3::IBStream* self, int64_t pos, int32_t mode, int64_t* result) noexcept;
  static tresult tell(vst3::IBStream* self, int64_t* pos) noexcept;
  static const vst3::IBStreamVtbl kVtbl;

  static tresult queryInterfaceSized(vst3::ISizeableStream* self, const char* iid,
                                     void** obj) noexcept;
  static uint32_t addRefSized(vst3::ISizeableStream* self) noexcept;
  static uint32_t releaseSized(vst3::ISizeableStream* self) noexcept;
  static tresult getStreamSize(vst3::ISizeableStream* self, int64_t* size) noexcept;
  static tresult setStreamSize(vst3::ISizeableStream* self, int64_t size) noexcept;
  static const vst3::ISizeableStreamVtbl kVtblSized;

  tresult query(const char* iid, void** obj) noexcept;

  Face<vst3::IBStream, MemoryStream> face_;
  Face<vst3::ISizeableStream, MemoryStream> sized_;
  std::vector<uint8_t> bytes_;
  int64_t pos_ = 0;
  StreamScript script_;
  StreamCalls calls_;
};

}  // namespace tessel::host
