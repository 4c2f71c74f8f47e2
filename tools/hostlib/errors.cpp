/*
 * Turns a plug-in's result code into an Error that names it and carries it as a CallFailure.
 */
#include "tools/hostlib/errors.h"

#include "tessel/core/format.h"
#include "tools/hostlib/text.h"

namespace tessel::host {

Error CallError(std::string_view what, tresult code) {
  return Error::Wrap(Sprintf("%s: %s", what, ResultName(code)), {ErrPluginCall},
                     std::make_shared<CallFailure>(code));
}

}  // namespace tessel::host
