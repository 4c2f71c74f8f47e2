#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "tessel/core/result.h"
#include "tessel/param/registry.h"
#include "tessel/plugin/processor.h"
#include "tessel/process/context.h"

namespace tessel::runtime {

// Bit 31 of the selection word: processing is on.
inline constexpr int32_t programsRunning = INT32_MIN;
static_assert(std::atomic<int32_t>::is_always_lock_free);

// The factory programs of one instance: the program list, its
// program-change parameter (registered with the processor's parameters) and
// the selection word through which the controller thread and the audio
// thread hand selections over.
//
// Selection word: bit 31 is set while processing runs; bits 0..30 hold 0
// when nothing is pending, else the pending program index + 1. A selection
// from the controller is applied at once while processing is off; while it
// runs, it is left pending and the audio thread applies it at the start of
// the next block. The two threads meet only in compare-and-swap and atomic
// bit operations on the word, so a program change is applied on exactly one
// of them.
class factoryPrograms {
 public:
  const plugin::FactoryProgramList& list() const noexcept { return list_; }
  uint32_t parameterID() const noexcept { return list_.ParameterID; }
  const std::shared_ptr<param::Parameter>& parameter() const noexcept { return parameter_; }

  // The program a normalised value selects, or none for a value that is not
  // finite.
  std::optional<int32_t> index(double value) const noexcept;
  // Selects a program now, on the calling thread: the processor loads it,
  // then the parameter shows it. Selecting the current program does nothing.
  void applyIndex(int32_t i);
  // A selection from the host's controller (setParamNormalized).
  Error selectFromController(double value);
  // At the start of a processed block: resolves a pending selection against
  // the block's own program changes.
  void applyPending(std::span<const process::ParameterChange> changes);

  void setRunning() noexcept { selection.fetch_or(programsRunning); }
  void clearRunning() noexcept { selection.fetch_and(~programsRunning); }
  // Drops a pending selection and keeps the running bit.
  void discardPending() noexcept { selection.fetch_and(programsRunning); }

  std::atomic<int32_t> selection{0};

 private:
  friend Result<std::unique_ptr<factoryPrograms>> newFactoryPrograms(plugin::FactoryProgramProvider*,
                                                                     const std::shared_ptr<param::Registry>&);
  plugin::FactoryProgramList list_;
  std::shared_ptr<param::Parameter> parameter_;
  plugin::FactoryProgramProvider* provider_ = nullptr;
};

// Validates the provider's list, builds the program-change parameter
// ("Program", one choice per program, flags CanAutomate | IsList |
// IsProgramChange) and registers it.
Result<std::unique_ptr<factoryPrograms>> newFactoryPrograms(plugin::FactoryProgramProvider* provider,
                                                            const std::shared_ptr<param::Registry>& registry);

}  // namespace tessel::runtime
