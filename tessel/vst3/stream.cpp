#include "tessel/vst3/stream.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <utility>

#include "tessel/core/format.h"
#include "tessel/vst3/errors.h"
#include "tessel/vst3/host.h"

namespace tessel::vst3 {

static_assert(SeekSet == IBStream::kIBSeekSet && SeekCur == IBStream::kIBSeekCur &&
              SeekEnd == IBStream::kIBSeekEnd);
static_assert(MaxStreamSize <= std::numeric_limits<int32_t>::max(),
              "a sized read fits one host request");

namespace {

// The most one host call is asked for: its count is a signed 32-bit number.
constexpr size_t maxRequest = static_cast<size_t>(std::numeric_limits<int32_t>::max());

int32_t requestSize(size_t n) noexcept { return static_cast<int32_t>(std::min(n, maxRequest)); }

}  // namespace

Error NewStreamError(std::string op, int32_t code) {
  std::string message =
      Sprintf("vst3: stream %s failed with tresult 0x%08X", op, static_cast<uint32_t>(code));
  return Error::Wrap(std::move(message), {ErrStreamFailure},
                     std::make_shared<StreamError>(std::move(op), code));
}

std::optional<StreamWrapper> NewStreamWrapper(IBStream* stream) noexcept {
  if (stream == nullptr) return std::nullopt;
  return StreamWrapper(stream);
}

StreamWrapper::IOResult StreamWrapper::Read(std::span<uint8_t> buffer) {
  if (stream_ == nullptr) return {0, ErrNilStream};
  if (buffer.empty()) return {0, {}};
  const int32_t request = requestSize(buffer.size());
  int32_t count = 0;
  const tresult r = bstream_read(stream_, buffer.data(), request, &count);
  if (r != kResultOk) return {0, NewStreamError("read", r)};
  // A count outside 0..request cannot describe what landed in the buffer;
  // passing it on would let a caller step past the end of its buffer.
  if (count < 0 || count > request) return {0, ErrInvalidLength};
  return {count, {}};
}

StreamWrapper::IOResult StreamWrapper::Write(std::span<const uint8_t> buffer) {
  if (stream_ == nullptr) return {0, ErrNilStream};
  if (buffer.empty()) return {0, {}};
  const int32_t request = requestSize(buffer.size());
  int32_t count = 0;
  // The host's write takes a mutable pointer but only reads from it.
  void* data = const_cast<uint8_t*>(buffer.data());
  const tresult r = bstream_write(stream_, data, request, &count);
  if (r != kResultOk) return {0, NewStreamError("write", r)};
  // Compared with the whole buffer, not just the request: a buffer larger
  // than one request cannot be written in one call, and saying it was would
  // lose the rest silently.
  if (count < 0 || static_cast<size_t>(count) != buffer.size()) return {count, ErrShortWrite};
  return {count, {}};
}

Result<int64_t> StreamWrapper::Seek(int64_t offset, int32_t mode) {
  if (stream_ == nullptr) return Unexpected(ErrNilStream);
  int64_t pos = 0;
  const tresult r = bstream_seek(stream_, offset, mode, &pos);
  if (r != kResultOk) return Unexpected(NewStreamError("seek", r));
  return pos;
}

Result<int64_t> StreamWrapper::Tell() {
  if (stream_ == nullptr) return Unexpected(ErrNilStream);
  int64_t pos = 0;
  const tresult r = bstream_tell(stream_, &pos);
  if (r != kResultOk) return Unexpected(NewStreamError("tell", r));
  return pos;
}

Result<std::vector<uint8_t>> StreamWrapper::ReadAll() {
  if (stream_ == nullptr) return Unexpected(ErrNilStream);

  // Sized reading: ask where we are and where the end is, then read the
  // difference into one buffer. Any failure on the way (apart from the
  // restoring seek of an empty remainder) drops to sequential reading from
  // wherever the stream now stands.
  if (auto cur = Tell()) {
    if (auto end = Seek(0, SeekEnd)) {
      int64_t length = 0;
      if (__builtin_sub_overflow(*end, *cur, &length)) {
        // Only a host answering nonsense gets here; the sign of the true
        // difference still says which way to go.
        length = *end > *cur ? std::numeric_limits<int64_t>::max() : 0;
      }
      if (length <= 0) {
        if (auto restored = Seek(*cur, SeekSet); !restored) return Unexpected(restored.error());
        return std::vector<uint8_t>{};
      }
      // Refused before anything is allocated; the stream stays at its end.
      if (length > MaxStreamSize) return Unexpected(ErrInvalidLength);
      if (Seek(*cur, SeekSet)) {
        std::vector<uint8_t> data(static_cast<size_t>(length));
        size_t filled = 0;
        while (filled < data.size()) {
          IOResult r = Read(std::span<uint8_t>(data).subspan(filled));
          if (r.Err) return Unexpected(std::move(r.Err));
          if (r.Count == 0) break;
          filled += static_cast<size_t>(r.Count);
        }
        data.resize(filled);
        return data;
      }
    }
  }

  // Sequential reading in pieces of readChunkSize; a short piece is the end.
  std::vector<uint8_t> data;
  std::array<uint8_t, readChunkSize> piece;
  for (;;) {
    IOResult r = Read(piece);
    if (r.Err) return Unexpected(std::move(r.Err));
    if (r.Count == 0) break;
    const size_t n = static_cast<size_t>(r.Count);
    if (data.size() + n > static_cast<size_t>(MaxStreamSize)) return Unexpected(ErrInvalidLength);
    if (data.size() + n > data.capacity()) {
      // Doubling, but never beyond the limit, so the block stays within it.
      data.reserve(std::min(std::max<size_t>(2 * data.capacity(), 16 * readChunkSize),
                            static_cast<size_t>(MaxStreamSize)));
    }
    data.insert(data.end(), piece.begin(), piece.begin() + r.Count);
    if (r.Count < readChunkSize) break;
  }
  return data;
}

}  // namespace tessel::vst3
