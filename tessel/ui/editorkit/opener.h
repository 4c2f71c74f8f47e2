#pragma once

// How views open their native window. Tests replace it to run the kit over
// a window of their own making; everything else uses native::Open.

#include <functional>
#include <memory>
#include <string_view>

#include "tessel/core/result.h"
#include "tessel/ui/native/window.h"

namespace tessel::editorkit {

using WindowOpener = std::function<Result<std::shared_ptr<native::Window>>(std::string_view platform,
                                                                            uintptr_t parent, native::Options)>;

// Replaces the opener for every view of the process (UI thread only); an
// empty function restores native::Open.
void SetWindowOpener(WindowOpener opener);

}  // namespace tessel::editorkit
