#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "tessel/bus/bus.h"
#include "tessel/midi/event.h"
#include "tessel/plugin/processor.h"
#include "tessel/process/context.h"
#include "tessel/runtime/component.h"
#include "tessel/runtime/programs.h"
#include "tessel/state/manager.h"

namespace tessel::runtime {

class componentWrapper;

// Processing setup refuses larger blocks: every block-sized store is
// allocated up front, and a host's value must not be able to ask for an
// unbounded allocation.
inline constexpr int32_t maxSupportedBlockSize = 1 << 20;
inline constexpr int32_t defaultMaxBlockSize = 8192;
inline constexpr size_t defaultQueueCapacity = 128;

inline constexpr ErrorKind errNilProcessData{"process: nil process data"};
inline constexpr ErrorKind errNoProcessConfig{"process: processing not set up"};
inline constexpr ErrorKind errSampleSize{"process: host requested an unsupported sample size"};

// Storage that the audio path writes on every block, on cache lines of its
// own: instances are usually set up one after another on one thread, so
// their small allocations lie side by side, and a line shared by two
// instances processed on two threads would bounce between their cores.
template <class T>
struct lineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kLine{64};
  lineAllocator() noexcept = default;
  template <class U>
  lineAllocator(const lineAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
  T* allocate(size_t n) {
    return static_cast<T*>(::operator new((n * sizeof(T) + 63) / 64 * 64, kLine));
  }
  void deallocate(T* p, size_t) noexcept { ::operator delete(p, kLine); }
  template <class U>
  bool operator==(const lineAllocator<U>&) const noexcept {
    return true;
  }
};
template <class T>
using lineVector = std::vector<T, lineAllocator<T>>;

// A list of channels with room fixed at setup: filled by index, never
// grown, so the audio path neither allocates nor checks capacity per item.
class channelSlots {
 public:
  void reserve(size_t n) { slots_.resize(n); }
  size_t capacity() const noexcept { return slots_.size(); }
  size_t size() const noexcept { return used_; }
  // The storage, written by index; callers never exceed the room they
  // reserved (the channel totals) and then say how much is in use.
  process::Channel* data() noexcept { return slots_.data(); }
  const process::Channel* data() const noexcept { return slots_.data(); }
  void setSize(size_t n) noexcept { used_ = n; }
  process::ChannelList view() const noexcept { return process::ChannelList(slots_.data(), used_); }

 private:
  lineVector<process::Channel> slots_;
  size_t used_ = 0;
};

// One configured audio bus as the block mapping reads it, fixed at setup:
// its channel count and its live activation.
struct busPlan {
  const std::atomic<bool>* active = nullptr;
  int32_t channels = 0;
};

// Everything one processing setup builds for the audio path, published as a
// whole. The audio thread uses only what it finds here (plus the
// component's own audio-thread scratch), so a setup never changes a
// structure a process call is using: it publishes a new one and reclaims the
// old one once no process call can be inside it.
struct alignas(64) processState {
  std::unique_ptr<process::Context> ctx;
  std::unique_ptr<process::MultiBusContext> buses;  // null without a configuration
  // Bus snapshots taken at setup; they share the live activation flags.
  std::vector<bus::Info> inputInfos, outputInfos;
  // Block views, one per audio bus, and their channel storage (capacity =
  // the direction's channel total, never exceeded).
  lineVector<process::BusBuffers> inputViews, outputViews;
  std::vector<busPlan> inputPlan, outputPlan;  // one per view
  // The views as the multi-bus context shows them, taken once.
  std::span<const process::BusBuffers> inputBusList, outputBusList;
  channelSlots input, output;
  // The same for one sub-block.
  lineVector<process::BusBuffers> chunkInputBuses, chunkOutputBuses;
  channelSlots chunkInput, chunkOutput;
  std::optional<bus::Info> noteOutputBus;
  std::vector<midi::Event> outputEvents;
  // False when the configuration has no event input bus: the host's input
  // events are then not read.
  bool eventInput = true;
};

// One plug-in instance: carries out every host operation on behalf of the
// product's processor.
class componentImpl final : public Component {
 public:
  explicit componentImpl(std::unique_ptr<plugin::Processor> processor);
  ~componentImpl() override;

  // Set up by instance creation before the handle is published.
  void attachPrograms(std::unique_ptr<factoryPrograms> programs) noexcept { programs_ = std::move(programs); }
  void linkWrapper(componentWrapper* w) noexcept { wrapper_ = w; }

  plugin::Processor* processor() const noexcept { return processor_.get(); }
  factoryPrograms* programs() const noexcept { return programs_.get(); }
  componentWrapper* wrapper() const noexcept { return wrapper_; }
  const std::shared_ptr<param::Registry>& parameterRegistry() const noexcept { return registry_; }

  // Reports a host call to the processor when it observes them.
  void trace(std::string_view method, int64_t a = 0, int64_t b = 0, int64_t c = 0, double f = 0) const {
    if (hostCallObserver_) report(method, a, b, c, f);
  }

  // Component
  Error Initialize(void* context) override;
  Error Terminate() override;
  Error SetIOMode(int32_t mode) override;
  int32_t GetBusCount(int32_t mediaType, int32_t direction) override;
  Result<BusInfo> GetBusInfo(int32_t mediaType, int32_t direction, int32_t index) override;
  Error ActivateBus(int32_t mediaType, int32_t direction, int32_t index, bool active) override;
  Error SetActive(bool active) override;
  Error SetState(std::span<const uint8_t> bytes) override;
  Result<std::vector<uint8_t>> GetState() override;
  Error SetBusArrangements(std::span<const uint64_t> inputs, std::span<const uint64_t> outputs) override;
  Result<uint64_t> GetBusArrangement(int32_t direction, int32_t index) override;
  Error CanProcessSampleSize(int32_t symbolicSampleSize) override;
  uint32_t GetLatencySamples() override;
  Error SetupProcessing(const ProcessSetup* setup) override;
  Error SetProcessing(bool state) override;
  Error Process(vst3::ProcessData* data) override {
    const ErrorKind* failed = processBlock(data);
    return failed ? Error(*failed) : Error();
  }
  // The process call as the audio entry point makes it: the kind of its
  // failure, or null on success (every failure of a process call is one of
  // the fixed kinds, so nothing is built for it).
  const ErrorKind* processBlock(vst3::ProcessData* data);
  uint32_t GetTailSamples() override;
  int32_t GetParameterCount() override;
  Result<ParameterInfo> GetParameterInfo(int32_t index) override;
  Result<std::string> GetParamStringByValue(uint32_t id, double normalized) override;
  Result<double> GetParamValueByString(uint32_t id, std::string_view text) override;
  double NormalizedParamToPlain(uint32_t id, double normalized) override;
  double PlainParamToNormalized(uint32_t id, double plain) override;
  double GetParamNormalized(uint32_t id) override;
  Error SetParamNormalized(uint32_t id, double value) override;

  // Always 16 zero bytes; the component object answers the host's query
  // itself.
  std::array<uint8_t, 16> GetControllerClassID();

  // The state manager for the processor's registry and custom section.
  Result<state::Manager> stateManager() const;

 private:
  void report(std::string_view method, int64_t a, int64_t b, int64_t c, double f) const;
  std::shared_ptr<bus::Configuration> buses() const;
  int32_t audioBusCount(int32_t direction) const;
  std::optional<uint64_t> busArrangement(int32_t direction, int32_t index) const;
  std::unique_ptr<processState> buildProcessState(int32_t maxBlock, const std::shared_ptr<bus::Configuration>& cfg,
                                                  const processState* previous);
  void retire(std::unique_ptr<processState> old);
  // Whether a process call may still be running with what was published
  // before the last heavy fence.
  bool processCallInFlight() const noexcept;

  // Audio path.
  inline void prepareProcessContext(processState& st);
  inline void mapAudioBuffers(processState& st, const vst3::ProcessData& data, size_t n);
  void collectInputEvents(vst3::IEventList* events);
  inline void collectParameterChanges(process::Context& ctx, vst3::IParameterChanges* changes);
  void processSampleAccurate(processState& st, vst3::IEventList* outputEvents);
  inline void applyParameterChanges(process::Context& ctx, std::span<const process::ParameterChange> group);
  void publishInputEvents(process::Context& ctx, int64_t start, int64_t end);
  void sendOutputNotes(processState& st, vst3::IEventList* outputEvents, int64_t start, int64_t n);

  std::unique_ptr<plugin::Processor> processor_;
  std::shared_ptr<param::Registry> registry_;
  // Capabilities, found once: the processor's type never changes.
  plugin::HostCallObserver* hostCallObserver_ = nullptr;
  plugin::AutomationParameterProcessor* automation_ = nullptr;
  plugin::ControllerParameterProcessor* controllerParams_ = nullptr;
  plugin::TerminatingProcessor* terminating_ = nullptr;
  plugin::ProcessingStateProcessor* processingState_ = nullptr;
  plugin::OutputEventCapacityProvider* outputCapacity_ = nullptr;
  plugin::StatefulProcessor* stateful_ = nullptr;
  std::unique_ptr<factoryPrograms> programs_;
  componentWrapper* wrapper_ = nullptr;

  // User-interface side.
  mutable std::mutex busMu_;  // guards busConfig_ (the pointer, not the buses)
  std::shared_ptr<bus::Configuration> busConfig_;
  std::mutex mu_;  // termination, activation, processing setup
  bool terminated_ = false;
  std::vector<std::unique_ptr<processState>> retired_;  // guarded by mu_
  std::atomic<int32_t> maxBlockSize_{defaultMaxBlockSize};

  // Shared with the audio thread, which only reads them.
  std::atomic<processState*> state_{nullptr};
  std::atomic<uint64_t> sampleRateBits_{0};
  std::atomic<bool> processing_{false};

  // Audio-thread scratch, on cache lines of its own.
  alignas(64) std::vector<midi::Event> blockEvents_;
  int32_t cSampleOffset_ = 0;
  double cValue_ = 0;
  vst3::Event cEvent_{};
};

static_assert(std::atomic<processState*>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// A new component around a processor.
std::unique_ptr<componentImpl> newComponent(std::unique_ptr<plugin::Processor> processor);

// The speaker arrangement of an audio bus with this many channels.
uint64_t speakerArrangement(int32_t channels) noexcept;

// A host note velocity (0..1) as a MIDI velocity (0..127).
uint8_t velocityToMIDI(double v) noexcept;

// A host note event as a framework event, when it is a note-on or note-off.
std::optional<midi::Event> convertEvent(const vst3::Event& e) noexcept;

}  // namespace tessel::runtime
