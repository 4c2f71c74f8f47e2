/*
 * Ignores both arguments and returns ErrUnsupported, so tick is never called.
 */
#include "tessel/ui/uitimer/uitimer.h"

namespace tessel::uitimer {

Result<std::function<void()>> Start(std::chrono::nanoseconds, std::function<void()>) {
  return Unexpected(ErrUnsupported);
}

}  // namespace tessel::uitimer
