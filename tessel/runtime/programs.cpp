/*
 * Builds an instance's program list with its program-change parameter, and carries a controller's
 * selection to the thread that may apply it. newFactoryPrograms checks the list and registers the
 * parameter before it fills the object. After that, selectFromController either applies a
 * selection itself or parks it in the selection word, where applyPending finds it; both end in
 * applyIndex.
 */
#include "tessel/runtime/programs.h"

#include <cmath>
#include <limits>

#include "tessel/core/format.h"
#include "tessel/param/builder.h"
#include "tessel/vst3/errors.h"

namespace tessel::runtime {

Result<std::unique_ptr<factoryPrograms>> newFactoryPrograms(plugin::FactoryProgramProvider* provider,
                                                            const std::shared_ptr<param::Registry>& registry) {
  plugin::FactoryProgramList list = provider->FactoryPrograms();
  const size_t count = list.Names.size();
  // An empty list fails here too, since no default index lies below a count of 0. The upper bound
  // keeps index + 1 within bits 0..30 of the selection word.
  if (!registry || list.ID < 0 || list.Name.empty() || count > size_t(std::numeric_limits<int32_t>::max()) ||
      list.DefaultIndex < 0 || size_t(list.DefaultIndex) >= count) {
    return Unexpected(Errorf("invalid factory program list: %w", Error(vst3::ErrInvalidArgument)));
  }
  std::vector<param::ChoiceOption> choices;
  choices.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (list.Names[i].empty()) {
      return Unexpected(Errorf("empty name for factory program %d: %w", i, Error(vst3::ErrInvalidArgument)));
    }
    choices.push_back(param::ChoiceOption{static_cast<double>(i), list.Names[i], {}});
  }
  // With a single program the range collapses to 0..0; Build keeps the
  // parameter and drops that complaint.
  auto parameter = param::Choice(list.ParameterID, "Program", std::move(choices))
                       .Default(list.DefaultIndex)
                       .AddFlags(param::IsProgramChange)
                       .Build();
  if (Error err = registry->Add({parameter})) {
    return Unexpected(Errorf("register factory program parameter: %w", err));
  }
  auto programs = std::make_unique<factoryPrograms>();
  programs->list_ = std::move(list);
  programs->parameter_ = std::move(parameter);
  // Held as a plain pointer, so the provider has to outlive this object.
  programs->provider_ = provider;
  return programs;
}

std::optional<int32_t> factoryPrograms::index(double value) const noexcept {
  if (!std::isfinite(value)) return std::nullopt;
  return static_cast<int32_t>(parameter_->Denormalize(value));
}

void factoryPrograms::applyIndex(int32_t i) {
  if (i == static_cast<int32_t>(parameter_->GetPlain())) return;
  // If the provider throws, the parameter still shows the earlier program and the same selection
  // can be tried again.
  provider_->ApplyFactoryProgram(i);
  parameter_->SetPlain(i);
}

Error factoryPrograms::selectFromController(double value) {
  std::optional<int32_t> idx = index(value);
  if (!idx) return vst3::ErrInvalidArgument;
  int32_t s = selection.load();
  for (;;) {
    if (s & programsRunning) {
      // A newer selection overwrites one still waiting: index 4 is stored as 5 beside the running
      // bit.
      if (selection.compare_exchange_weak(s, programsRunning | (*idx + 1))) return {};
    } else if (selection.compare_exchange_weak(s, 0)) {
      applyIndex(*idx);
      return {};
    }
  }
}

void factoryPrograms::applyPending(std::span<const process::ParameterChange> changes) {
  int32_t s = selection.load(std::memory_order_acquire);
  const int32_t pending = s & ~programsRunning;
  if (pending == 0) return;
  bool hostSelectsAnother = false;
  for (const process::ParameterChange& c : changes) {
    if (c.ParamID != list_.ParameterID) continue;
    std::optional<int32_t> j = index(c.Value);
    if (!j) continue;
    if (*j + 1 == pending) {
      // The host's own change selects this program at its offset.
      selection.compare_exchange_strong(s, s & programsRunning);
      return;
    }
    hostSelectsAnother = true;
  }
  if (hostSelectsAnother) return;  // stays pending for a later block
  // The exchange fails if the word changed meanwhile; a newer selection then stays for a later
  // call instead of being lost.
  if (selection.compare_exchange_strong(s, s & programsRunning)) applyIndex(pending - 1);
}

}  // namespace tessel::runtime
