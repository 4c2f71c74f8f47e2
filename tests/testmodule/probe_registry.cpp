// The exported accessors of a probe module's instance records.
#include "tests/testmodule/probe_base.h"

extern "C" {

int32_t tesselProbeInstanceCount() {
  std::lock_guard lock(tessel::probe::instancesMu());
  return static_cast<int32_t>(tessel::probe::instances().size());
}

tessel::probe::Instance* tesselProbeInstance(int32_t index) {
  std::lock_guard lock(tessel::probe::instancesMu());
  auto& all = tessel::probe::instances();
  return index >= 0 && size_t(index) < all.size() ? all[size_t(index)] : nullptr;
}

}  // extern "C"
