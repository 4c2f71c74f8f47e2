#pragma once

// The host library's error kinds. Messages name the step and the thing:
// "no such bundle: /path", "dlopen: ...", "no GetPluginFactory in /path",
// "initialize component: kResultFalse"; the kinds let tests ask what failed
// with err.Is(Kind).

#include <memory>
#include <string_view>

#include "tessel/core/error.h"
#include "tools/hostlib/ref.h"

namespace tessel::host {

inline constexpr ErrorKind ErrNoSuchBundle{"no such bundle"};
inline constexpr ErrorKind ErrNoModule{"no module in bundle"};
inline constexpr ErrorKind ErrDlopen{"dlopen"};
inline constexpr ErrorKind ErrMissingEntryPoint{"missing entry point"};
inline constexpr ErrorKind ErrModuleEntry{"ModuleEntry failed"};
inline constexpr ErrorKind ErrNoFactory{"GetPluginFactory returned null"};
inline constexpr ErrorKind ErrNoClass{"no such class"};
inline constexpr ErrorKind ErrNoProcessor{"no audio processor"};
inline constexpr ErrorKind ErrNoController{"no edit controller"};
// A plug-in call answered a failure code; the error carries a CallFailure.
inline constexpr ErrorKind ErrPluginCall{"plug-in call failed"};

// The result code of a failed plug-in call: err.As<CallFailure>()->code.
struct CallFailure final : ErrorDetail {
  explicit CallFailure(tresult c) : code(c) {}
  tresult code;
};

// "<what>: <result name>", of kind ErrPluginCall, carrying the code.
Error CallError(std::string_view what, tresult code);

}  // namespace tessel::host
