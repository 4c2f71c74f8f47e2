/*
 * Raises faults with their stack and turns a caught exception into text. Constructors store only
 * raw frame addresses; symbolize makes them readable when a trace is asked for.
 */
#include "tessel/core/fault.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>

namespace tessel {
namespace {

std::string symbolize(void* const* frames, int depth) {
  std::string out;
  char** names = backtrace_symbols(frames, depth);
  for (int i = 0; i < depth; ++i) {
    if (i > 0) out += '\n';
    if (names) {
      out += names[i];
    } else {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%p", frames[i]);
      out += buf;
    }
  }
  // backtrace_symbols returns one allocated block that holds all the strings, so a single free is
  // enough. Freeing null is harmless.
  std::free(names);
  return out;
}

}  // namespace

Fault::Fault(std::string message) : message_(std::move(message)) {
  depth_ = backtrace(frames_, 64);
}

// message_ is declared before error_ and so is initialised first; swapping them would read error
// after the move.
Fault::Fault(Error error) : message_(error.Message()), error_(std::move(error)) {
  depth_ = backtrace(frames_, 64);
}

std::string Fault::StackTrace() const { return symbolize(frames_, depth_); }

void Panic(std::string message) { throw Fault(std::move(message)); }

void Panic(Error error) { throw Fault(std::move(error)); }

std::string CurrentStackTrace() {
  void* frames[64];
  int depth = backtrace(frames, 64);
  return symbolize(frames, depth);
}

CaughtFault DescribeCurrentException() noexcept {
  try {
    try {
      // Rethrows to recover the type; with no exception in flight this would terminate the
      // process.
      throw;
    } catch (const Fault& f) {
      return {f.what(), f.StackTrace()};
    } catch (const std::exception& e) {
      return {e.what(), CurrentStackTrace()};
    } catch (...) {
      return {"unknown exception", CurrentStackTrace()};
    }
  } catch (...) {
    // Building the strings can itself throw, and nothing may leave a noexcept function.
    return {"fault while describing a fault", {}};
  }
}

}  // namespace tessel
