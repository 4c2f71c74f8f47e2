/*
 * Moves bytes through the Reader and Writer interfaces, where a read may return less than was
 * asked. ReadFull and Discard therefore loop until they are satisfied, the data ends or a read
 * fails.
 */
#include "tessel/core/io.h"

#include <algorithm>
#include <cstring>

namespace tessel::io {

Error ReadFull(Reader& r, std::span<uint8_t> buf) {
  size_t got = 0;
  // An empty buf skips the loop and succeeds without touching the reader, even at the end of the
  // data.
  while (got < buf.size()) {
    Result<size_t> n = r.Read(buf.subspan(got));
    if (!n) return n.error();
    if (*n == 0) return got == 0 ? Error(ErrEOF) : Error(ErrUnexpectedEOF);
    got += *n;
  }
  return {};
}

Result<uint64_t> Discard(Reader& r, uint64_t n) {
  uint8_t scratch[4096];
  uint64_t done = 0;
  while (done < n) {
    // The minimum is taken in 64 bits before narrowing, so a large n is not cut.
    size_t want = static_cast<size_t>(std::min<uint64_t>(n - done, sizeof scratch));
    Result<size_t> got = r.Read(std::span<uint8_t>(scratch, want));
    if (!got) return Unexpected(got.error());
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

Result<size_t> BytesReader::Read(std::span<uint8_t> buf) {
  size_t n = std::min(buf.size(), data_.size() - pos_);
  if (n) std::memcpy(buf.data(), data_.data() + pos_, n);
  pos_ += n;
  return n;
}

Error BytesWriter::Write(std::span<const uint8_t> data) {
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return {};
}

Result<size_t> LimitedReader::Read(std::span<uint8_t> buf) {
  if (remaining_ == 0 || buf.empty()) return size_t{0};
  size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), remaining_));
  Result<size_t> n = r_.Read(buf.first(want));
  // A failed read leaves the allowance as it was.
  if (n) remaining_ -= *n;
  return n;
}

}  // namespace tessel::io
