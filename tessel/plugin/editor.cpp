/*
 * Guards what an editor asks of its plug-in instance and its host. Parameter calls fetch the
 * registry again each time, so once the instance is gone they answer "not found" instead of using
 * a stale parameter. Context calls check that their function is set and pass its answer on.
 */
#include "tessel/plugin/editor.h"

#include <algorithm>
#include <cmath>

#include "tessel/vst3/errors.h"

namespace tessel::plugin {

// Gate for the three gesture calls. True implies that access_ is set, which is why they use it
// afterwards without a check.
bool EditorParameters::found(uint32_t id) const {
  if (!access_) return false;
  std::shared_ptr<param::Registry> registry = access_->Registry();
  return registry && registry->Find(id) != nullptr;
}

EditorParameters::Value EditorParameters::Normalized(uint32_t id) const {
  if (!access_) return {};
  std::shared_ptr<param::Registry> registry = access_->Registry();
  if (!registry) return {};
  auto [value, ok] = registry->GetNormalized(id);
  if (!ok) return {};
  return {value, true};
}

EditorParameters::Description EditorParameters::Describe(uint32_t id) const {
  if (!access_) return {};
  // The local shared pointers keep the registry and the parameter alive while the fields are
  // copied.
  std::shared_ptr<param::Registry> registry = access_->Registry();
  std::shared_ptr<param::Parameter> p = registry ? registry->Get(id) : nullptr;
  if (!p) return {};
  return {.Found = true, .Name = p->Name, .Default = p->DefaultValue, .StepCount = p->StepCount, .Flags = p->Flags};
}

std::string EditorParameters::Text(uint32_t id, double normalized) const {
  if (!access_) return {};
  std::shared_ptr<param::Registry> registry = access_->Registry();
  std::shared_ptr<param::Parameter> p = registry ? registry->Get(id) : nullptr;
  return p ? p->FormatValue(normalized) : std::string();
}

Error EditorParameters::BeginEdit(uint32_t id) const {
  if (!found(id)) return vst3::ErrInvalidArgument;
  access_->NotifyBeginEdit(id);
  return {};
}

Error EditorParameters::PerformEdit(uint32_t id, double normalized) const {
  // Tested before clamping, because std::clamp would let NaN through and turn an infinity into 0
  // or 1.
  if (!found(id) || !std::isfinite(normalized)) return vst3::ErrInvalidArgument;
  const double v = std::clamp(normalized, 0.0, 1.0);
  // The instance and the host get the same clamped number: 1.5 is set and reported as 1.0.
  if (Error err = access_->SetParamNormalized(id, v)) return err;
  access_->NotifyPerformEdit(id, v);
  return {};
}

Error EditorParameters::EndEdit(uint32_t id) const {
  if (!found(id)) return vst3::ErrInvalidArgument;
  access_->NotifyEndEdit(id);
  return {};
}

Error EditorContext::RequestResize(EditorSize size) const {
  // Calling an empty std::function would throw std::bad_function_call.
  if (!resize) return vst3::ErrNotImplemented;
  return resize(size);
}

Result<StopFunc> EditorContext::StartTimer(std::chrono::nanoseconds interval, TickFunc tick) const {
  if (!startTimer) return Unexpected(vst3::ErrNotImplemented);
  return startTimer(interval, std::move(tick));
}

Error EditorContext::MarkDirty() const {
  if (!markDirty) return vst3::ErrNotImplemented;
  return markDirty();
}

}  // namespace tessel::plugin
