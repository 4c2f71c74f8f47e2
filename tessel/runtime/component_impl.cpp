#include "tessel/runtime/component_impl.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <thread>

#include "tessel/core/format.h"
#include "tessel/runtime/table.h"
#include "tessel/runtime/wrapper.h"
#include "tessel/vst3/errors.h"

namespace tessel::runtime {
namespace {

size_t channelTotal(const std::vector<bus::Info>& infos) {
  size_t total = 0;
  for (const bus::Info& b : infos) total += static_cast<size_t>(std::max(b.ChannelCount, 0));
  return total;
}

}  // namespace

uint64_t speakerArrangement(int32_t channels) noexcept {
  switch (channels) {
    case 1: return vst3::SpeakerArr::kMono;
    case 2: return vst3::SpeakerArr::kStereo;
    case 4: return vst3::SpeakerArr::k40Music;
    case 5: return vst3::SpeakerArr::k50;
    case 6: return vst3::SpeakerArr::k51;
    case 7: return vst3::SpeakerArr::k70Music;
    case 8: return vst3::SpeakerArr::k71Music;
    default:
      if (channels <= 0) return 0;
      if (channels >= 64) return ~uint64_t{0};
      return (uint64_t{1} << channels) - 1;
  }
}

std::unique_ptr<componentImpl> newComponent(std::unique_ptr<plugin::Processor> processor) {
  return std::make_unique<componentImpl>(std::move(processor));
}

componentImpl::componentImpl(std::unique_ptr<plugin::Processor> processor) : processor_(std::move(processor)) {
  plugin::Processor* p = processor_.get();
  registry_ = p->GetParameters();
  hostCallObserver_ = dynamic_cast<plugin::HostCallObserver*>(p);
  automation_ = dynamic_cast<plugin::AutomationParameterProcessor*>(p);
  controllerParams_ = dynamic_cast<plugin::ControllerParameterProcessor*>(p);
  terminating_ = dynamic_cast<plugin::TerminatingProcessor*>(p);
  processingState_ = dynamic_cast<plugin::ProcessingStateProcessor*>(p);
  outputCapacity_ = dynamic_cast<plugin::OutputEventCapacityProvider*>(p);
  stateful_ = dynamic_cast<plugin::StatefulProcessor*>(p);
  storageUser_ = dynamic_cast<plugin::ProcessStorageUser*>(p);
  // The process state is made by the first processing setup, for the block
  // size the host gives (or, for a host that activates without one, at
  // activation): made here it would be made twice.
}

componentImpl::~componentImpl() {
  // No call can reach a component that is being destroyed: its handle left
  // the table and its last lookup has ended.
  delete state_.exchange(nullptr);
}

[[gnu::cold]] void reportHostCall(plugin::HostCallObserver& observer, std::string_view method, int64_t a, int64_t b,
                                  int64_t c, double f) {
  observer.ObserveHostCall({method, {a, b, c}, f});
}

std::shared_ptr<bus::Configuration> componentImpl::buses() const {
  {
    std::lock_guard lock(busMu_);
    if (busConfig_) return busConfig_;
  }
  return processor_->GetBuses();
}

// --- Life cycle ---------------------------------------------------------------

Error componentImpl::Initialize(void*) {
  trace("IComponent.initialize");
  if (Error err = processor_->Initialize(48000, maxBlockSize_.load())) return err;
  auto cfg = processor_->GetBuses();
  std::lock_guard lock(busMu_);
  busConfig_ = std::move(cfg);
  return {};
}

Error componentImpl::Terminate() {
  trace("IComponent.terminate");
  if (!terminating_) return {};
  std::lock_guard lock(mu_);
  if (terminated_) return {};
  if (Error err = terminating_->Terminate()) return err;
  terminated_ = true;
  return {};
}

std::array<uint8_t, 16> componentImpl::GetControllerClassID() {
  trace("IComponent.getControllerClassId");
  return {};
}

Error componentImpl::SetIOMode(int32_t mode) {
  trace("IComponent.setIoMode", mode);
  return {};
}

int32_t componentImpl::GetBusCount(int32_t mediaType, int32_t direction) {
  trace("IComponent.getBusCount", mediaType, direction);
  auto cfg = buses();
  return cfg ? cfg->GetBusCount(mediaType, direction) : 0;
}

Result<BusInfo> componentImpl::GetBusInfo(int32_t mediaType, int32_t direction, int32_t index) {
  trace("IComponent.getBusInfo", mediaType, direction, index);
  auto cfg = buses();
  std::optional<bus::Info> b = cfg ? cfg->GetBusInfo(mediaType, direction, index) : std::nullopt;
  if (!b) return Unexpected(vst3::ErrNotImplemented);
  return BusInfo{b->MediaType, b->Direction, b->ChannelCount, b->Name, b->BusType,
                 b->DefaultActive() ? uint32_t{vst3::BusInfo::kDefaultActive} : 0u};
}

Error componentImpl::ActivateBus(int32_t mediaType, int32_t direction, int32_t index, bool active) {
  trace("IComponent.activateBus", mediaType, direction, index, active ? 1.0 : 0.0);
  std::shared_ptr<bus::Configuration> cfg;
  {
    std::lock_guard lock(busMu_);
    cfg = busConfig_;
  }
  if (!cfg) return bus::ErrBusNotFound;
  return cfg->SetBusActive(mediaType, direction, index, active);
}

Error componentImpl::SetActive(bool active) {
  trace("IComponent.setActive", active ? 1 : 0);
  std::lock_guard lock(mu_);
  // Setups, the only other writers of the state, also hold mu_.
  processState* st = state_.load();
  if (!active && st) {
    st->ctx.ResetParameterChanges();
    st->ctx.ClearAllEvents();
  }
  if (active && !st) {
    // Activated without a processing setup: blocks get what they got before
    // any setup, a context for the default block without bus views.
    state_.store(buildProcessState(maxBlockSize_.load(), nullptr, nullptr).release());
  }
  return processor_->SetActive(active);
}

int32_t componentImpl::audioBusCount(int32_t direction) const {
  auto cfg = buses();
  return cfg ? cfg->GetBusCount(bus::MediaTypeAudio, direction) : 0;
}

std::optional<uint64_t> componentImpl::busArrangement(int32_t direction, int32_t index) const {
  auto cfg = buses();
  const bus::Info* b = cfg ? cfg->FindBus(bus::MediaTypeAudio, direction, index) : nullptr;
  if (!b) return std::nullopt;
  return speakerArrangement(b->ChannelCount);
}

Error componentImpl::SetBusArrangements(std::span<const uint64_t> inputs, std::span<const uint64_t> outputs) {
  trace("IAudioProcessor.setBusArrangements", static_cast<int64_t>(inputs.size()),
        static_cast<int64_t>(outputs.size()));
  // The layout never changes: only the arrangements the component reports
  // are accepted, which tells the host to keep them.
  const std::span<const uint64_t> lists[2] = {inputs, outputs};
  for (int32_t dir = bus::DirectionInput; dir <= bus::DirectionOutput; ++dir) {
    std::span<const uint64_t> given = lists[dir];
    if (static_cast<int64_t>(given.size()) != audioBusCount(dir)) return vst3::ErrInvalidArgument;
    for (size_t i = 0; i < given.size(); ++i) {
      if (busArrangement(dir, static_cast<int32_t>(i)) != given[i]) return vst3::ErrInvalidArgument;
    }
  }
  return {};
}

Result<uint64_t> componentImpl::GetBusArrangement(int32_t direction, int32_t index) {
  trace("IAudioProcessor.getBusArrangement", direction, index);
  std::optional<uint64_t> arr = busArrangement(direction, index);
  if (!arr) return Unexpected(bus::ErrBusNotFound);
  return *arr;
}

Error componentImpl::CanProcessSampleSize(int32_t symbolicSampleSize) {
  trace("IAudioProcessor.canProcessSampleSize", symbolicSampleSize);
  return symbolicSampleSize == vst3::kSample32 ? Error() : Error(vst3::ErrNotImplemented);
}

uint32_t componentImpl::GetLatencySamples() {
  trace("IAudioProcessor.getLatencySamples");
  return static_cast<uint32_t>(processor_->GetLatencySamples());
}

uint32_t componentImpl::GetTailSamples() {
  trace("IAudioProcessor.getTailSamples");
  return static_cast<uint32_t>(processor_->GetTailSamples());
}

process::ContextStorage componentImpl::contextStorage(int32_t maxBlock, const bus::Configuration* cfg,
                                                     bool eventInput, size_t outputEvents) const {
  const plugin::ProcessStorage use =
      storageUser_ ? storageUser_->UsesProcessStorage(maxBlock) : plugin::ProcessStorage{};
  process::ContextStorage s;
  if (use.ScratchBuffers) {
    s.ScratchSamples = static_cast<size_t>(std::max(maxBlock, 0));
    s.ScratchChannels = process::maxScratchChannels;
  }
  // Room for a change of every parameter, so that no block (a host's flush
  // of every value after a preset, automation of everything) drops one: a
  // full storage merges a further change into the parameter's newest, and
  // a block's collection leaves room for every queue (process_split.cpp).
  const size_t params = registry_ ? static_cast<size_t>(std::max(registry_->Count(), 0)) : 0;
  s.ParameterChanges = std::max(static_cast<size_t>(process::minParameterChanges), params);
  if (use.ChangePerSample) {
    s.ParameterChanges = std::max(s.ParameterChanges, process::StorageForBlock(maxBlock).ParameterChanges);
  }
  // Event queues and scratch for the event buses there are (without a
  // configuration, for both).
  s.InputEvents = eventInput ? defaultQueueCapacity : 0;
  s.OutputEvents = cfg ? outputEvents : defaultQueueCapacity;
  s.EventScratch = eventInput || s.OutputEvents > 0 ? process::eventScratchCapacity : 0;
  return s;
}

std::unique_ptr<processState> componentImpl::buildProcessState(int32_t maxBlock,
                                                               const std::shared_ptr<bus::Configuration>& cfg,
                                                               const processState* previous) {
  // Without a configuration nothing says there is no event input.
  const bool eventInput = !cfg || cfg->GetBusCount(bus::MediaTypeEvent, bus::DirectionInput) > 0;
  std::optional<bus::Info> note =
      cfg ? cfg->GetBusInfo(bus::MediaTypeEvent, bus::DirectionOutput, 0) : std::optional<bus::Info>();
  size_t outputCapacity = 0;
  if (note) {
    outputCapacity = defaultQueueCapacity;
    if (outputCapacity_) {
      int32_t wanted = outputCapacity_->OutputEventCapacity(maxBlock);
      outputCapacity = std::max(outputCapacity, static_cast<size_t>(std::max(wanted, 0)));
    }
  }
  auto st =
      std::make_unique<processState>(contextStorage(maxBlock, cfg.get(), eventInput, outputCapacity), registry_);
  st->processor = processor_.get();
  st->programs = programs_.get();
  st->observer = hostCallObserver_;
  st->automation = automation_;
  st->eventInput = eventInput;
  // A state without event input never holds any.
  if (eventInput) {
    st->blockEvents.reserve(std::max(previous ? previous->blockEvents.capacity() : 0, defaultQueueCapacity));
  }
  if (!cfg) {
    // Without a configuration nothing is ever mapped; what note output had
    // been set up stays as it was.
    if (previous) {
      st->noteOutputBus = previous->noteOutputBus;
      st->noteOutput = previous->noteOutput;
      st->outputEvents.reserve(previous->outputEvents.capacity());
    }
    st->plain = !st->eventInput && !st->noteOutput && !st->programs && !st->observer;
    return st;
  }
  process::Context& ctx = st->ctx;
  st->multi.emplace(ctx, cfg);
  for (const bus::Info& b : cfg->AudioBuses()) {
    (b.Direction == bus::DirectionInput ? st->inputInfos : st->outputInfos).push_back(b.snapshot());
  }
  // A bus without a shared activation flag (none the builder makes) keeps
  // the activation its snapshot took.
  static constexpr std::atomic<bool> alwaysActive{true}, neverActive{false};
  auto direction = [](const std::vector<bus::Info>& infos, lineVector<process::BusBuffers>& views,
                      lineVector<process::BusBuffers>& chunkViews, std::vector<busPlan>& plans,
                      lineVector<process::Channel>& slots, lineVector<process::Channel>& chunk, directionPlan& d,
                      keptMapping& kept) {
    for (const bus::Info& b : infos) {
      views.push_back({{}, &b});
      plans.push_back({b.active ? b.active.get() : b.IsActive ? &alwaysActive : &neverActive, b.ChannelCount});
    }
    chunkViews.resize(views.size());
    slots.resize(channelTotal(infos));
    chunk.resize(slots.size());
    d = {plans.data(),      slots.data(), chunk.data(), views.data(),
         chunkViews.data(), static_cast<uint32_t>(views.size())};
    if (plans.size() == 1 && plans[0].channels == 2) {
      kept.active = plans[0].active;
      kept.list = process::ChannelList(slots.data(), 2);
    }
  };
  direction(st->inputInfos, st->inputViews, st->chunkInputBuses, st->inputPlan, st->input, st->chunkInput, st->in,
            st->keptIn);
  direction(st->outputInfos, st->outputViews, st->chunkOutputBuses, st->outputPlan, st->output, st->chunkOutput,
            st->out, st->keptOut);
  st->multi->InputBuses = st->inputViews;
  st->multi->OutputBuses = st->outputViews;
  ctx.Buses = &*st->multi;

  if (note) {
    st->noteOutputBus = std::move(note);
    st->noteOutput = true;
    st->outputEvents.reserve(outputCapacity);
  }
  st->plain = !st->eventInput && !st->noteOutput && !st->programs && !st->observer;
  return st;
}

bool componentImpl::processCallInFlight() const noexcept {
  // Process calls reach a component only through its handle (FwAudioProcess
  // announces them in the table); one without a handle has none.
  return wrapper_ && wrapper_->id != 0 && runtime::processCallInFlight(wrapper_->id);
}

void componentImpl::retire(std::unique_ptr<processState> old) {
  // A process call that loaded the old state before the swap may still be
  // running (a host that sets up while it processes); wait briefly for it,
  // and otherwise keep the state until a later setup or the component's end
  // finds no call in progress.
  retired_.push_back(std::move(old));
  if (!hazard::heavyFence()) return;
  for (int spin = 0; spin < 1000; ++spin) {
    if (!processCallInFlight()) {
      retired_.clear();
      return;
    }
    std::this_thread::yield();
  }
}

Error componentImpl::SetupProcessing(const ProcessSetup* setup) {
  std::lock_guard lock(mu_);
  if (!setup) return Error::New("setup processing: nil process setup");
  trace("IAudioProcessor.setupProcessing", setup->MaxSamplesPerBlock, setup->ProcessMode, setup->SymbolicSampleSize,
        setup->SampleRate);
  if (setup->MaxSamplesPerBlock > maxSupportedBlockSize) {
    return Errorf("setup processing: maximum block size %d exceeds the supported %d", setup->MaxSamplesPerBlock,
                  maxSupportedBlockSize);
  }
  // A host that gives no maximum (0 or less) keeps the one it gave last.
  if (setup->MaxSamplesPerBlock > 0) maxBlockSize_.store(setup->MaxSamplesPerBlock);
  const int32_t maxBlock = maxBlockSize_.load();
  if (Error err = processor_->Initialize(setup->SampleRate, maxBlock)) {
    return Errorf("setup processing: initialize processor: %w", err);
  }
  std::shared_ptr<bus::Configuration> cfg;
  {
    std::lock_guard busLock(busMu_);
    if (!busConfig_) busConfig_ = processor_->GetBuses();
    cfg = busConfig_;
  }
  std::unique_ptr<processState> fresh = buildProcessState(maxBlock, cfg, state_.load());
  fresh->sampleRate = setup->SampleRate;
  std::unique_ptr<processState> old(state_.exchange(fresh.release()));
  if (old) retire(std::move(old));
  return {};
}

Error componentImpl::SetProcessing(bool state) {
  trace("IAudioProcessor.setProcessing", state ? 1 : 0);
  if (processingState_) {
    if (Error err = processingState_->SetProcessing(state)) return err;
  }
  if (programs_ && state) programs_->setRunning();
  processing_.store(state);
  if (programs_ && !state) {
    // A process call that began before the switch may still apply program
    // changes on the audio thread; let it end before selections go back to
    // the controller thread, so no change is applied on both.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    if (hazard::heavyFence()) {
      while (processCallInFlight() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    } else {
      std::this_thread::sleep_until(until);
    }
    programs_->clearRunning();
  }
  return {};
}

// --- Edit controller ----------------------------------------------------------------

int32_t componentImpl::GetParameterCount() {
  trace("IEditController.getParameterCount");
  return registry_ ? registry_->Count() : 0;
}

Result<ParameterInfo> componentImpl::GetParameterInfo(int32_t index) {
  trace("IEditController.getParameterInfo", index);
  auto p = registry_ ? registry_->GetByIndex(index) : nullptr;
  if (!p) return Unexpected(vst3::ErrInvalidArgument);
  return ParameterInfo{p->ID,        p->Name,         p->ShortName, p->Unit,
                       p->StepCount, p->DefaultValue, p->UnitID,    static_cast<int32_t>(p->Flags)};
}

Result<std::string> componentImpl::GetParamStringByValue(uint32_t id, double normalized) {
  trace("IEditController.getParamStringByValue", id, 0, 0, normalized);
  // Parameters live as long as the registry this component holds.
  const param::Parameter* p = registry_ ? registry_->Find(id) : nullptr;
  if (!p) return Unexpected(vst3::ErrInvalidArgument);
  return p->FormatValue(normalized);
}

Result<double> componentImpl::GetParamValueByString(uint32_t id, std::string_view text) {
  trace("IEditController.getParamValueByString", id);
  const param::Parameter* p = registry_ ? registry_->Find(id) : nullptr;
  if (!p) return Unexpected(vst3::ErrInvalidArgument);
  return p->ParseValue(text);
}

double componentImpl::NormalizedParamToPlain(uint32_t id, double normalized) {
  trace("IEditController.normalizedParamToPlain", id, 0, 0, normalized);
  param::Parameter* p = registry_ ? registry_->Find(id) : nullptr;
  return p ? p->Denormalize(normalized) : normalized;
}

double componentImpl::PlainParamToNormalized(uint32_t id, double plain) {
  trace("IEditController.plainParamToNormalized", id, 0, 0, plain);
  param::Parameter* p = registry_ ? registry_->Find(id) : nullptr;
  return p ? p->Normalize(plain) : plain;
}

double componentImpl::GetParamNormalized(uint32_t id) {
  double v = registry_ ? registry_->GetNormalized(id).first : 0;
  trace("IEditController.getParamNormalized", id, 0, 0, v);
  return v;
}

Error componentImpl::SetParamNormalized(uint32_t id, double value) {
  trace("IEditController.setParamNormalized", id, 0, 0, value);
  if (programs_ && id == programs_->parameterID()) return programs_->selectFromController(value);
  param::Parameter* p = registry_ ? registry_->Find(id) : nullptr;
  if (!p) return vst3::ErrInvalidArgument;
  if (!std::isfinite(value)) return {};
  const double clamped = std::clamp(value, 0.0, 1.0);
  p->SetNormalized(clamped);
  if (controllerParams_) controllerParams_->ControllerParameterChanged(id, clamped);
  return {};
}

// --- State ----------------------------------------------------------------------------

Result<state::Manager> componentImpl::stateManager() const {
  if (!processor_) return Unexpected(Error::New("component has no processor"));
  if (!registry_) return Unexpected(Error::New("processor has no parameter registry"));
  state::Manager m(registry_);
  if (stateful_) {
    plugin::StatefulProcessor* s = stateful_;
    m.SetCustomLoadFunc([s](io::Reader& r) { return s->LoadCustomState(r); });
    m.SetCustomSaveFunc([s](io::Writer& w) { return s->SaveCustomState(w); });
  }
  return m;
}

Result<std::vector<uint8_t>> componentImpl::GetState() {
  trace("IComponent.getState");
  Result<state::Manager> m = stateManager();
  if (!m) return Unexpected(Errorf("get component state: %w", m.error()));
  io::BytesWriter w;
  // The parameter section's size, known up front (the header and count,
  // twelve bytes a parameter, the custom section's marker), so that a large
  // state is written into one buffer instead of one regrown all along.
  w.Reserve(state::magicHeaderSize + 12 + 12 * static_cast<size_t>(std::max(registry_->Count(), 0)));
  if (Error err = m->Save(w)) return Unexpected(Errorf("get component state: %w", err));
  return w.Take();
}

Error componentImpl::SetState(std::span<const uint8_t> bytes) {
  trace("IComponent.setState", static_cast<int64_t>(bytes.size()));
  Result<state::Manager> m = stateManager();
  if (!m) return Errorf("set component state: %w", m.error());
  io::BytesReader r(bytes);
  if (Error err = m->Load(r)) return Errorf("set component state: %w", err);
  if (programs_) programs_->discardPending();
  return {};
}

}  // namespace tessel::runtime
