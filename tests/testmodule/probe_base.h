#pragma once

// The parts both probe processors share: the control block, host-call
// recording, faults on request, and the exported accessors.

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "tessel/core/export.h"
#include "tessel/core/fault.h"
#include "tessel/plugin/base_processor.h"
#include "tests/testmodule/probe_control.h"

namespace tessel::probe {

inline int32_t threadID() { return static_cast<int32_t>(syscall(SYS_gettid)); }

// Every instance ever created, for the tests; never freed, so a test may
// read the records of a released instance.
inline std::mutex& instancesMu() {
  static std::mutex mu;
  return mu;
}
inline std::vector<Instance*>& instances() {
  static auto* all = new std::vector<Instance*>;  // never destroyed: see above
  return *all;
}

inline Instance* newInstance() {
  auto* in = new Instance{};
  in->recordCalls.store(1);
  in->outputCapacity.store(0);
  // Tests that run a host as a separate program make its editors refuse
  // with this (an EditorCallback mask).
  if (const char* fail = std::getenv("TESSEL_PROBE_EDITOR_FAIL")) {
    in->editorFailMask.store(static_cast<uint32_t>(std::strtoul(fail, nullptr, 10)));
  }
  std::lock_guard lock(instancesMu());
  instances().push_back(in);
  return in;
}

class probeBase : public plugin::BaseProcessor, public plugin::HostCallObserver {
 public:
  explicit probeBase(std::shared_ptr<bus::Configuration> buses) : BaseProcessor(std::move(buses)), ctl(newInstance()) {
    OnInitialize([this](double, int32_t) { return step(kInitialize, "initialize"); });
    OnSetActive([this](bool) { return step(kSetActive, "set active"); });
  }
  ~probeBase() override { ctl->destroyed.store(1); }

  void ObserveHostCall(const plugin::HostCall& call) override {
    if (!ctl->recordCalls.load()) return;
    if (ctl->throwMask.load() & kObserve) throw std::runtime_error("probe fault while observing");
    uint32_t i = ctl->callCount.load();
    if (i >= kMaxCalls) return;
    // Method names are static texts of the framework: the pointer stays valid.
    ctl->calls[i] = Call{call.Method.data(), {call.Int[0], call.Int[1], call.Int[2]}, call.Float, threadID()};
    ctl->callCount.store(i + 1);
  }

 protected:
  // Throws or fails on request.
  Error step(Callback cb, const char* what) {
    if (ctl->throwMask.load() & cb) throw std::runtime_error(std::string("probe fault in ") + what);
    if (ctl->failMask.load() & cb) return Error::New(std::string("probe refused ") + what);
    return {};
  }

  Instance* ctl;
};

}  // namespace tessel::probe

extern "C" {
TESSEL_EXPORT int32_t tesselProbeInstanceCount();
TESSEL_EXPORT tessel::probe::Instance* tesselProbeInstance(int32_t index);
}
