#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tessel/core/error.h"
#include "tessel/core/result.h"

namespace tessel::io {

// End of data before anything was read, and end of data part way through a
// read that needed more.
inline constexpr ErrorKind ErrEOF{"EOF"};
inline constexpr ErrorKind ErrUnexpectedEOF{"unexpected EOF"};

// A source of bytes.
class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to buf.size() bytes and returns how many were read; 0 for a
  // non-empty buffer means the end of the data.
  virtual Result<size_t> Read(std::span<uint8_t> buf) = 0;
};

// A sink of bytes.
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of data, or fails.
  virtual Error Write(std::span<const uint8_t> data) = 0;
};

// Fills buf completely: ErrEOF when the data ended before the first byte,
// ErrUnexpectedEOF when it ended part way.
Error ReadFull(Reader& r, std::span<uint8_t> buf);

// Reads and throws away up to n bytes; returns the count discarded, which
// is below n only at the end of the data.
Result<uint64_t> Discard(Reader& r, uint64_t n);

// Reads a byte span that it does not own.
class BytesReader final : public Reader {
 public:
  explicit BytesReader(std::span<const uint8_t> data) noexcept : data_(data) {}
  Result<size_t> Read(std::span<uint8_t> buf) override;
  size_t Remaining() const noexcept { return data_.size() - pos_; }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// Appends to a byte vector that it owns.
class BytesWriter final : public Writer {
 public:
  Error Write(std::span<const uint8_t> data) override;
  // Room for n bytes in all, for a writer that knows what it will write.
  void Reserve(size_t n) { bytes_.reserve(n); }
  const std::vector<uint8_t>& Bytes() const& noexcept { return bytes_; }
  std::vector<uint8_t> Take() noexcept { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads at most `limit` bytes from another reader, then reports the end.
class LimitedReader final : public Reader {
 public:
  LimitedReader(Reader& r, uint64_t limit) noexcept : r_(r), remaining_(limit) {}
  Result<size_t> Read(std::span<uint8_t> buf) override;
  uint64_t Remaining() const noexcept { return remaining_; }

 private:
  Reader& r_;
  uint64_t remaining_;
};

}  // namespace tessel::io
