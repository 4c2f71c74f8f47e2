/*
 * Turns negative error codes into kinds and texts through one constant table, its order checked at
 * compile time so a lookup needs only a range test.
 */
#include "tessel/vst3/errors.h"

#include <array>

#include "tessel/vst3/abi.h"

namespace tessel::vst3 {

static_assert(ResultOK == kResultOk && ResultTrue == kResultTrue && ResultFalse == kResultFalse);
static_assert(maxTCharScan * sizeof(TChar) == sizeof(String128));

namespace {

// Indexed by -code - 1.
constexpr std::array<const ErrorKind*, 7> kKinds{
    &ErrNotImplemented, &ErrInvalidArgument, &ErrNilStream,   &ErrShortRead,
    &ErrInvalidLength,  &ErrStreamFailure,   &ErrShortWrite,
};

// Each kind sits at the index its code names.
static_assert([] {
  for (size_t i = 0; i < kKinds.size(); ++i) {
    // A reordered entry stops the build here instead of returning the wrong kind.
    if (kKinds[i]->code != -static_cast<int>(i + 1)) return false;
  }
  return true;
}());

}  // namespace

const ErrorKind* ErrorKindForCode(int32_t code) noexcept {
  if (code >= 0 || code < -static_cast<int32_t>(kKinds.size())) return nullptr;
  // Code -1 gives index 0 and -7 gives 6, the last slot.
  return kKinds[static_cast<size_t>(-(code + 1))];
}

std::string_view ErrorText(int32_t code) noexcept {
  const ErrorKind* kind = ErrorKindForCode(code);
  // Null covers 0 and positive codes too, so ResultOK also reads "unknown error".
  return kind ? std::string_view(kind->text) : std::string_view("unknown error");
}

}  // namespace tessel::vst3
