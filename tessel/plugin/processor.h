#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/bus/bus.h"
#include "tessel/core/error.h"
#include "tessel/core/io.h"
#include "tessel/param/registry.h"
#include "tessel/plugin/editor.h"  // IWYU pragma: export (the editor capabilities)
#include "tessel/plugin/info.h"
#include "tessel/process/context.h"

namespace tessel::plugin {

// The audio processor of one plug-in instance. The runtime calls it from
// the host's threads: everything but ProcessAudio on the user-interface
// thread, ProcessAudio on the audio thread.
class Processor {
 public:
  virtual ~Processor() = default;

  virtual std::shared_ptr<param::Registry> GetParameters() = 0;
  virtual std::shared_ptr<bus::Configuration> GetBuses() = 0;
  // Called when the component is initialised and again at every processing
  // setup; must tolerate repeated calls.
  virtual Error Initialize(double sampleRate, int32_t maxBlockSize) = 0;
  virtual Error SetActive(bool active) = 0;
  virtual int32_t GetLatencySamples() = 0;
  virtual int32_t GetTailSamples() = 0;
  // Processes one block (or sub-block). Must not allocate, lock or block.
  virtual void ProcessAudio(process::Context& ctx) = 0;
};

// One plug-in class: its information and a factory of processors.
class Plugin {
 public:
  virtual ~Plugin() = default;
  // Called once at registration; must return the same record every time.
  virtual Info GetInfo() = 0;
  // A new, independent processor for one instance (null when it cannot be made).
  virtual std::unique_ptr<Processor> CreateProcessor() = 0;
};

// Optional capabilities. A processor offers one by also deriving from it;
// the runtime tests for it with dynamic_cast and registers nothing.

class AutomationParameterProcessor {
 public:
  virtual ~AutomationParameterProcessor() = default;
  // Audio thread: host automation set this parameter (value clamped to 0..1).
  virtual void AutomationParameterChanged(uint32_t id, double value) = 0;
};

class ControllerParameterProcessor {
 public:
  virtual ~ControllerParameterProcessor() = default;
  // User-interface thread: the host set this parameter (clamped to 0..1).
  virtual void ControllerParameterChanged(uint32_t id, double value) = 0;
};

class LatencyChangeProcessor {
 public:
  virtual ~LatencyChangeProcessor() = default;
  // The hook to call (from any thread) whenever the latency changes.
  virtual void SetLatencyChangeNotifier(std::function<void()> notify) = 0;
};

class MIDIControllerMapper {
 public:
  virtual ~MIDIControllerMapper() = default;
  struct Assignment {
    uint32_t ParamID = 0;
    bool Found = false;
  };
  virtual Assignment MIDIControllerAssignment(int32_t busIndex, int16_t channel, int16_t controller) = 0;
};

class OutputEventCapacityProvider {
 public:
  virtual ~OutputEventCapacityProvider() = default;
  // How many output events to reserve for blocks of maxBlockSize samples.
  virtual int32_t OutputEventCapacity(int32_t maxBlockSize) = 0;
};

// What a processor's audio routine uses of the process context's storage
// that grows with the maximum block. The runtime makes it at each
// processing setup for the block size the host gives, and makes only what
// is asked for, so an instance of a small product holds no block-sized
// memory. Without the capability nothing of it is made.
struct ProcessStorage {
  // The context's WorkBuffer and TempBuffer, each of the maximum block's
  // samples, and room for 32 channels in SampleIn and SampleOut. Without
  // them the two buffers are empty spans and the two lists have no room.
  bool ScratchBuffers = false;
  // Room in the parameter-change storage for one change per sample of the
  // maximum block (at least 128, at most 16384), for a product whose host
  // automation arrives point by point. Without it the storage holds one
  // change for every registered parameter, and at least 128: every
  // parameter may change in every block, and further changes of a block to
  // a parameter that already has one are merged into its latest.
  bool ChangePerSample = false;
};

class ProcessStorageUser {
 public:
  virtual ~ProcessStorageUser() = default;
  // Asked at every processing setup, on the user-interface thread.
  virtual ProcessStorage UsesProcessStorage(int32_t maxBlockSize) = 0;
};

// The rest of the context's storage follows the bus configuration: event
// queues and the event scratch lists have room only when the processor has
// event buses (the input queue for an event input, the output queue for an
// event output), and otherwise are empty.

class ProcessingStateProcessor {
 public:
  virtual ~ProcessingStateProcessor() = default;
  virtual Error SetProcessing(bool processing) = 0;
};

class TerminatingProcessor {
 public:
  virtual ~TerminatingProcessor() = default;
  virtual Error Terminate() = 0;
};

class StatefulProcessor {
 public:
  virtual ~StatefulProcessor() = default;
  // The custom section of the component state.
  virtual Error SaveCustomState(io::Writer& w) = 0;
  virtual Error LoadCustomState(io::Reader& r) = 0;
};

// One trace record of a call that reached the framework. Method names are
// static texts, so a report allocates nothing, even on the audio thread.
struct HostCall {
  std::string_view Method;
  int64_t Int[3] = {0, 0, 0};
  double Float = 0;
};

class HostCallObserver {
 public:
  virtual ~HostCallObserver() = default;
  // Called on the host's calling thread, the audio thread included.
  virtual void ObserveHostCall(const HostCall& call) = 0;
};

// A list of named factory programs.
struct FactoryProgramList {
  int32_t ID = 0;
  std::string Name;
  uint32_t ParameterID = 0;
  std::vector<std::string> Names;
  int32_t DefaultIndex = 0;
};

class FactoryProgramProvider {
 public:
  virtual ~FactoryProgramProvider() = default;
  virtual FactoryProgramList FactoryPrograms() = 0;
  // Loads program `index`; called on the user-interface thread while
  // processing is off and on the audio thread while it is on.
  virtual void ApplyFactoryProgram(int32_t index) = 0;
};

}  // namespace tessel::plugin
