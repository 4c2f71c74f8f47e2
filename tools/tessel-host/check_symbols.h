#pragma once

// Names for the return addresses of a stack, for the real-time group's
// reports: the function each address is in, from the ELF symbol table of
// the file it was loaded from (a module built without stripping has every
// function there, hidden ones included), or from the dynamic symbols when
// the file has no full table, demangled.
//
// The files are a plug-in's: every offset and size read from them is
// checked against the file, and a file that does not parse gives no names.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/tessel-host/check.h"

namespace tessel::host::cli::check {

// The frames of `pcs` (innermost first). Frames in `skipModule` (the
// interposition library's own) are left out; the stack ends before the
// first frame in the main program (the host's own code).
std::vector<Frame> Symbolize(std::span<void* const> pcs, const void* skipModule);

// A function's name without its parameter list: "ns::f(int) const" gives
// "ns::f", "(anonymous namespace)::g()" gives "(anonymous namespace)::g".
std::string ShortName(std::string_view symbol);

}  // namespace tessel::host::cli::check
