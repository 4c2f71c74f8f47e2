#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessel/core/error.h"
#include "tessel/core/result.h"
#include "tessel/vst3/abi.h"

namespace tessel::vst3 {

// The largest stream ReadAll accepts, and the piece size of sequential
// reading when the stream cannot say its size.
inline constexpr int64_t MaxStreamSize = 268435456;
inline constexpr int32_t readChunkSize = 4096;

enum SeekMode : int32_t { SeekSet = 0, SeekCur = 1, SeekEnd = 2 };

// A host stream call that returned a failure code. The error's text is
// "vst3: stream %s failed with tresult 0x%08X" and its cause ErrStreamFailure.
struct StreamError : ErrorDetail {
  StreamError(std::string op, int32_t code) : Op(std::move(op)), Code(code) {}
  std::string Op;  // "read", "write", "seek" or "tell"
  int32_t Code;
};
Error NewStreamError(std::string op, int32_t code);

// Plain byte operations with typed errors over a host's IBStream, which it
// neither references nor releases. Lives for the duration of one host call.
class StreamWrapper {
 public:
  explicit StreamWrapper(IBStream* stream) noexcept : stream_(stream) {}

  struct IOResult {
    int32_t Count = 0;
    Error Err;
  };
  // At most 2147483647 bytes per call; a short read is not an error.
  IOResult Read(std::span<uint8_t> buffer);
  // One host call; a short write is (count, ErrShortWrite).
  IOResult Write(std::span<const uint8_t> buffer);
  Result<int64_t> Seek(int64_t offset, int32_t mode);
  Result<int64_t> Tell();
  // Everything from the current position to the end, at most MaxStreamSize
  // bytes: sized when the stream can tell its length, else sequentially.
  Result<std::vector<uint8_t>> ReadAll();

 private:
  IBStream* stream_;
};

// A wrapper for the stream, or none when the reference is empty.
std::optional<StreamWrapper> NewStreamWrapper(IBStream* stream) noexcept;

}  // namespace tessel::vst3
