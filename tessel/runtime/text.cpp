/*
 * Moves text between strings and fixed-width host fields, giving the UTF helpers a bounded span
 * over each raw pointer.
 */
#include "tessel/runtime/text.h"

#include <span>

#include "tessel/core/utf.h"

namespace tessel::runtime {

void copyStringToTChar(char16_t* dst, std::string_view text) noexcept {
  if (dst) putUTF16(std::span<char16_t>(dst, kString128), text);
}

std::string stringFromTChar(const char16_t* src) {
  if (!src) return {};
  return takeUTF16(std::span<const char16_t>(src, kString128));
}

}  // namespace tessel::runtime
