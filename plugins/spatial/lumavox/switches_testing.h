#pragma once

// For tests and benchmarks of the panel without a host: the editor's
// gateway over a Lumavox processor of its own, with a log of what would
// reach the host's component handler.

#include <memory>
#include <string>
#include <vector>

#include "plugins/spatial/lumavox/processor.h"
#include "tessel/plugin/editor.h"

namespace lumavox::testing {

class switches final : public tessel::plugin::EditorParameterAccess {
 public:
  std::shared_ptr<tessel::param::Registry> Registry() const override { return proc.GetParameters(); }
  tessel::Error SetParamNormalized(uint32_t id, double v) const override {
    if (refuseSet) return tessel::Error::New("switches: set refused");
    proc.GetParameters()->Get(id)->SetNormalized(v);
    return {};
  }
  void NotifyBeginEdit(uint32_t id) const override { log.push_back("begin " + std::to_string(id)); }
  void NotifyPerformEdit(uint32_t id, double v) const override {
    log.push_back("perform " + std::to_string(id) + " " + std::to_string(static_cast<int>(v)));
  }
  void NotifyEndEdit(uint32_t id) const override { log.push_back("end " + std::to_string(id)); }

  // A switch set elsewhere (host automation, a state load).
  void set(uint32_t id, double v) { proc.GetParameters()->Get(id)->SetNormalized(v); }
  double get(uint32_t id) { return proc.GetParameters()->Get(id)->GetNormalized(); }

  // Refuses the controller-side set of an edit (the host is then not told).
  bool refuseSet = false;
  mutable processor proc;
  mutable std::vector<std::string> log;
};

}  // namespace lumavox::testing
