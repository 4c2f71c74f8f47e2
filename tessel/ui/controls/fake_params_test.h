#pragma once

// For the controls' tests: an instance's parameters as the editor sees
// them (a registry behind plugin::EditorParameters) with a log of what
// reaches the host's component handler.
//   0 "Gain"   -60 .. +12 dB, continuous, default 0 dB, "-6.0 dB"
//   1 "Mode"   0 .. 4 in 4 steps, default 2
//   2 "Mute"   a switch, off
//   3 "Locked" read-only, 0 .. 1

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tessel/core/fault.h"
#include "tessel/param/builder.h"
#include "tessel/plugin/editor.h"

namespace tessel::controls::testing {

inline constexpr uint32_t kGain = 0, kMode = 1, kMute = 2, kLocked = 3;

class fakeInstance final : public plugin::EditorParameterAccess {
 public:
  fakeInstance() : registry(param::NewRegistry()) {
    Must(registry->Add({
        param::New(kGain, "Gain")
            .Range(-60, 12)
            .Default(0)
            .Formatter(
                [](double v) {
                  char b[32];
                  std::snprintf(b, sizeof b, "%.1f dB", v);
                  return std::string(b);
                },
                nullptr)
            .Build(),
        param::New(kMode, "Mode").Range(0, 4).Steps(4).Default(2).Build(),
        param::New(kMute, "Mute").Range(0, 1).Steps(1).Default(0).Build(),
        param::New(kLocked, "Locked").AddFlags(param::IsReadOnly).Build(),
    }));
  }
  std::shared_ptr<param::Registry> Registry() const override { return gone ? nullptr : registry; }
  Error SetParamNormalized(uint32_t id, double v) const override {
    registry->Get(id)->SetNormalized(v);
    return {};
  }
  void NotifyBeginEdit(uint32_t id) const override { log.push_back("begin " + std::to_string(id)); }
  void NotifyPerformEdit(uint32_t id, double v) const override {
    char b[64];
    std::snprintf(b, sizeof b, "perform %u %.6f", id, v);
    log.push_back(b);
  }
  void NotifyEndEdit(uint32_t id) const override { log.push_back("end " + std::to_string(id)); }

  // A value set elsewhere: host automation, a preset.
  void set(uint32_t id, double v) { registry->Get(id)->SetNormalized(v); }
  double get(uint32_t id) const { return registry->Get(id)->GetNormalized(); }
  // The log with runs of PerformEdits as one "perform ID" entry each.
  std::vector<std::string> gestures() const {
    std::vector<std::string> out;
    for (const std::string& l : log) {
      std::string entry = l.starts_with("perform ") ? l.substr(0, l.find(' ', 8)) : l;
      if (entry.starts_with("perform ") && !out.empty() && out.back() == entry) continue;
      out.push_back(entry);
    }
    return out;
  }
  size_t performs() const {
    size_t n = 0;
    for (const std::string& l : log) n += l.starts_with("perform ");
    return n;
  }

  std::shared_ptr<param::Registry> registry;
  bool gone = false;  // the instance went away: nothing is found
  mutable std::vector<std::string> log;
};

}  // namespace tessel::controls::testing
