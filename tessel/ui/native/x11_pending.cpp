// Placeholder until the X11 backend is merged (not committed).
#include "tessel/ui/native/window.h"
namespace tessel::native {
Result<std::shared_ptr<Window>> Open(std::string_view, uintptr_t, Options) { return Unexpected(ErrUnsupported); }
}
