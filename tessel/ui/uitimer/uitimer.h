#pragma once

// The platform's own timer service, the fallback for editors whose host
// offers no run loop. Linux has no such service a plug-in could use from a
// host's UI thread without the host's cooperation, so it always refuses.

#include <chrono>
#include <functional>

#include "tessel/core/error.h"
#include "tessel/core/result.h"

namespace tessel::uitimer {

inline constexpr ErrorKind ErrUnsupported{"uitimer: unsupported on this platform"};

// Calls tick every interval until the returned function is called; on
// Linux always ErrUnsupported.
Result<std::function<void()>> Start(std::chrono::nanoseconds interval, std::function<void()> tick);

}  // namespace tessel::uitimer
