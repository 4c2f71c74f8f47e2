/*
 * Turns raw fields, identifiers and result codes into strings the host owns, and reads identifiers
 * back from hexadecimal. The functions share no state. A null pointer gives an empty string or an
 * all-zero identifier; ParseClassID alone reports failure, through its Result.
 */
#include "tools/hostlib/text.h"

#include <cstring>

#include "tessel/core/format.h"
#include "tessel/core/utf.h"

namespace tessel::host {

std::string FromChar8(const char* field, size_t width) {
  if (field == nullptr) return {};
  // strnlen stops at width, so a field with no zero byte is never read past its end.
  return std::string(field, strnlen(field, width));
}

std::string FromUTF16(const char16_t* field, size_t width) {
  if (field == nullptr) return {};
  return takeUTF16(std::span<const char16_t>(field, width));
}

std::string FormatClassID(const ClassID& cid) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(32);
  for (uint8_t b : cid) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

namespace {

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<ClassID> ParseClassID(std::string_view hex) {
  ClassID cid{};
  // Fixing the length first keeps index 2 * i + 1, at most 31, inside the text.
  if (hex.size() != 32) return Unexpected(Errorf("class ID %q: want 32 hexadecimal digits", hex));
  for (size_t i = 0; i < 16; ++i) {
    int hi = hexValue(hex[2 * i]);
    int lo = hexValue(hex[2 * i + 1]);
    // A -1 must be caught before the shift; valid digits A and B give 10 << 4 | 11, or 0xAB.
    if (hi < 0 || lo < 0) return Unexpected(Errorf("class ID %q: not hexadecimal", hex));
    cid[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return cid;
}

ClassID ToClassID(const char* tuid) noexcept {
  ClassID cid{};
  // Copies 16 raw bytes, so tuid must point to at least that many; a zero byte is data, not an
  // end.
  if (tuid != nullptr) std::memcpy(cid.data(), tuid, cid.size());
  return cid;
}

std::string ResultName(tresult r) {
  switch (r) {
    case vst3::kNoInterface:
      return "kNoInterface";
    case vst3::kResultOk:
      return "kResultOk";
    case vst3::kResultFalse:
      return "kResultFalse";
    case vst3::kInvalidArgument:
      return "kInvalidArgument";
    case vst3::kNotImplemented:
      return "kNotImplemented";
    case vst3::kInternalError:
      return "kInternalError";
    case vst3::kNotInitialized:
      return "kNotInitialized";
    case vst3::kOutOfMemory:
      return "kOutOfMemory";
    default:
      return Sprintf("tresult %d", r);
  }
}

}  // namespace tessel::host
