#pragma once

#include <atomic>
#include <cstddef>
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

// One host call, reported to the processor that observes them (out of line:
// few processors do).
void reportHostCall(plugin::HostCallObserver& observer, std::string_view method, int64_t a, int64_t b, int64_t c,
                    double f);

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

// One configured audio bus as the block mapping reads it, fixed at setup:
// its channel count and its live activation.
struct busPlan {
  const std::atomic<bool>* active = nullptr;
  int32_t channels = 0;
};

// The bus a direction's kept mapping names when it keeps none: its
// channel count matches no bus.
inline constexpr vst3::AudioBusBuffers nothingKept{};

// One direction of the block mapping as the audio path reads it: plain
// pointers into storage its processing state owns, fixed at setup, so a
// block finds everything without vector arithmetic.
struct directionPlan {
  const busPlan* plan = nullptr;              // one per configured audio bus
  process::Channel* slots = nullptr;          // the block's channels
  process::Channel* chunk = nullptr;          // a sub-block's channels
  process::BusBuffers* views = nullptr;       // the block's bus views
  process::BusBuffers* chunkViews = nullptr;  // a sub-block's bus views
  uint32_t buses = 0;
};

// The usual layout, one stereo bus, and what the host passed for it when it
// was last mapped whole: a block that passes the same (hosts pass the same
// buffers block after block) keeps the mapping as it stands. With nothing
// kept, `host` is an empty bus of the module's own, which no block maps
// from. What a block reads of it lies on one cache line.
struct alignas(64) keptMapping {
  const vst3::AudioBusBuffers* host = &nothingKept;
  float* const* channels = nullptr;
  float* left = nullptr;
  float* right = nullptr;
  const std::atomic<bool>* active = nullptr;  // the stereo bus's activation; null: another layout
  process::ChannelList list;                  // its two channels
  int32_t count = 0;                          // the host's bus count
};
static_assert(sizeof(keptMapping) == 64);
static_assert(offsetof(keptMapping, right) == offsetof(keptMapping, left) + sizeof(float*) &&
              offsetof(keptMapping, left) % 16 == 0);

// What the last block passed of its layout, for both directions' kept
// mappings at once: the block length and the bus counts as the host passed
// them, and the bus arrays the kept mappings name (nothingKept where a
// direction keeps none, which no host passes). A block whose values match
// all of them passes the same layout as the last one, each direction with
// a stereo bus kept for that length and count.
struct keptLayout {
  int32_t numSamples = 0, numInputs = 0, numOutputs = 0;
  const vst3::AudioBusBuffers* buses[2] = {&nothingKept, &nothingKept};  // input, output
};

// How the transport record is filled for one state word of the host's
// context (which says which values are valid): masks that keep a valid
// value and clear the others, and the record's flags as bytes. Hosts send
// the same state word block after block, so it is worked out when the word
// changes and kept.
struct alignas(16) transportPlan {
  // Pairs of masks, each read as one 16-byte vector.
  uint64_t tempo[2] = {};    // Tempo; TimeSigNumerator and TimeSigDenominator
  uint64_t music[2] = {};    // ProjectTimeMusic; BarPositionMusic
  uint64_t cycle[2] = {};    // CycleStartMusic; CycleEndMusic
  uint64_t samples[2] = {};  // ProjectTimeSamples (always kept); ContinuousTimeSamples
  uint64_t has = 0;          // HasTempo .. HasContinuousTime as bytes
  uint32_t clock = 0;        // SamplesToNextClock
  uint32_t flags = 0;        // IsPlaying, IsRecording, IsCycling as bytes
  uint32_t state = 0;        // the state word these are for
};
static_assert(offsetof(transportPlan, music) % 16 == 0 && offsetof(transportPlan, cycle) % 16 == 0 &&
              offsetof(transportPlan, samples) % 16 == 0);

// Everything one processing setup builds for the audio path, published as a
// whole. The audio thread uses only what it finds here, so a setup never
// changes a structure a process call is using: it publishes a new one and
// reclaims the old one once no process call can be inside it. The context
// and its multi-bus view live inside it, so a block reaches everything it
// writes at fixed offsets from one pointer.
struct alignas(64) processState {
  processState(const process::ContextStorage& storage, std::shared_ptr<param::Registry> registry)
      : ctx(storage, std::move(registry)) {}
  processState(const processState&) = delete;
  processState& operator=(const processState&) = delete;

  // First, so that the state's address is the context's.
  process::Context ctx;
  // What every block reads, on as few cache lines as it can: the kept
  // mappings, the transport plan, the processor and its capabilities.
  keptMapping keptIn, keptOut;
  keptLayout kept;
  transportPlan transport;
  plugin::Processor* processor = nullptr;
  factoryPrograms* programs = nullptr;
  plugin::HostCallObserver* observer = nullptr;
  plugin::AutomationParameterProcessor* automation = nullptr;
  double sampleRate = 0;  // the setup's, which every block's context shows
  // False when the configuration has no event input bus: the host's input
  // events are then not read.
  bool eventInput = true;
  bool noteOutput = false;  // noteOutputBus is set
  // No event input, note output, programs or observer: what a block does
  // for them is left out altogether.
  bool plain = false;

  directionPlan in, out;

  std::optional<process::MultiBusContext> multi;  // without a configuration: none
  // The block's input events, converted (the one list that may grow; a
  // new state starts with the capacity the previous one reached), and the
  // cell the host writes one event into.
  std::vector<midi::Event> blockEvents;
  vst3::Event event{};

  // Bus snapshots taken at setup; they share the live activation flags.
  std::vector<bus::Info> inputInfos, outputInfos;
  // Block views, one per audio bus, and their channel storage (capacity =
  // the direction's channel total, never exceeded); the same for one
  // sub-block. The direction plans point into them.
  lineVector<process::BusBuffers> inputViews, outputViews;
  lineVector<process::BusBuffers> chunkInputBuses, chunkOutputBuses;
  std::vector<busPlan> inputPlan, outputPlan;  // one per view
  lineVector<process::Channel> input, output, chunkInput, chunkOutput;
  std::optional<bus::Info> noteOutputBus;
  std::vector<midi::Event> outputEvents;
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
    if (hostCallObserver_) reportHostCall(*hostCallObserver_, method, a, b, c, f);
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
  Error Process(vst3::ProcessData* data) override;
  // The process call as the audio entry point makes it: the kind of its
  // failure, or null on success (every failure of a process call is one of
  // the fixed kinds, so nothing is built for it). Defined beside the entry
  // point, for it alone.
  inline const ErrorKind* processBlock(vst3::ProcessData* data);
  // After a fault in a process call: what the abandoned block left in the
  // processing state that the next block would not set anew, put back.
  void abandonBlock() noexcept;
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
  std::shared_ptr<bus::Configuration> buses() const;
  int32_t audioBusCount(int32_t direction) const;
  std::optional<uint64_t> busArrangement(int32_t direction, int32_t index) const;
  // The context's storage for a setup: what the processor asks for and its
  // buses use.
  process::ContextStorage contextStorage(int32_t maxBlock, const bus::Configuration* cfg, bool eventInput,
                                         size_t outputEvents) const;
  std::unique_ptr<processState> buildProcessState(int32_t maxBlock, const std::shared_ptr<bus::Configuration>& cfg,
                                                  const processState* previous);
  void retire(std::unique_ptr<processState> old);
  // Whether a process call may still be running with what was published
  // before the last heavy fence.
  bool processCallInFlight() const noexcept;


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
  plugin::ProcessStorageUser* storageUser_ = nullptr;
  std::unique_ptr<factoryPrograms> programs_;
  componentWrapper* wrapper_ = nullptr;

  // User-interface side.
  mutable std::mutex busMu_;  // guards busConfig_ (the pointer, not the buses)
  std::shared_ptr<bus::Configuration> busConfig_;
  std::mutex mu_;  // termination, activation, processing setup
  bool terminated_ = false;
  std::vector<std::unique_ptr<processState>> retired_;  // guarded by mu_
  std::atomic<int32_t> maxBlockSize_{defaultMaxBlockSize};

  // Shared with the audio thread, which only reads them, on a cache line of
  // their own.
  alignas(64) std::atomic<processState*> state_{nullptr};
  std::atomic<bool> processing_{false};
};

static_assert(std::atomic<processState*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// A new component around a processor.
std::unique_ptr<componentImpl> newComponent(std::unique_ptr<plugin::Processor> processor);

// The speaker arrangement of an audio bus with this many channels.
uint64_t speakerArrangement(int32_t channels) noexcept;

}  // namespace tessel::runtime
