// The programs probe: a stereo effect with two MIDI inputs that offers a
// factory program list and MIDI controller mapping, and records every
// program it is asked to load with the thread that asked.
#include <cstring>
#include <string>

#include "tessel/param/builder.h"
#include "tessel/runtime/product.h"
#include "tests/testmodule/probe_base.h"
#include "tests/testmodule/programs_probe.h"

namespace tessel::probe {
namespace {

// Four programs, "Init" first, in list 7 behind parameter 100.
ProgramsConfig defaultConfig() {
  // Zeroes the whole struct, so the four name slots that the list does not fill hold empty
  // strings.
  ProgramsConfig c{};
  c.id = 7;
  std::strcpy(c.name, "Factory");
  c.parameterID = 100;
  c.count = 4;
  const char* names[] = {"Init", "Bright", "Dark", "Wide"};
  for (int i = 0; i < 4; ++i) std::strcpy(c.names[i], names[i]);
  c.defaultIndex = 0;
  return c;
}

// Guards nextConfig. Both are function-local statics, built on first use, so no static
// initialisation order matters.
std::mutex& configMu() {
  static std::mutex mu;
  return mu;
}
// Callers hold configMu while they use the reference. Creating an instance does not reset the
// value: it serves every later instance until it is replaced.
ProgramsConfig& nextConfig() {
  static ProgramsConfig c = defaultConfig();
  return c;
}

std::shared_ptr<bus::Configuration> programsBuses() {
  return bus::NewBuilder()
      .WithStereoInput("Stereo In")
      .WithStereoOutput("Stereo Out")
      .WithEventInput("MIDI In")
      .WithEventInput("MIDI In 2")
      .MustBuild();
}

class programsProbe final : public probeBase,
                            public plugin::FactoryProgramProvider,
                            public plugin::MIDIControllerMapper {
 public:
  programsProbe() : probeBase(programsBuses()) {
    {
      // Each instance takes its own copy, so a later tesselProbeNextPrograms leaves it unchanged.
      // The block ends the lock before the parameters are added.
      std::lock_guard lock(configMu());
      config_ = nextConfig();
    }
    Must(GetParameters()->Add({param::New(0, "Gain").Default(0.5).Build(), param::New(1, "Tone").Build()}));
  }

  void ProcessAudio(process::Context& ctx) override {
    // Once kMaxChunks blocks are logged, further ones still pass through but are no longer
    // recorded.
    uint32_t n = ctl->chunkCount.load();
    if (n < kMaxChunks) {
      Chunk& c = ctl->chunks[n];
      c = Chunk{};
      c.numSamples = static_cast<int32_t>(ctx.NumSamples());
      // param0 carries the value of the program list's parameter here, 100 by default, which is
      // not one of the two parameters added in the constructor.
      c.param0 = ctx.Param(config_.parameterID);
      ctl->chunkCount.store(n + 1);
    }
    ctx.PassThrough();
  }

  plugin::FactoryProgramList FactoryPrograms() override {
    plugin::FactoryProgramList list;
    list.ID = config_.id;
    list.Name = config_.name;
    list.ParameterID = config_.parameterID;
    // The 8 is the size of the names array: a count of 12 offers eight names, and 0 or less offers
    // none. The default index is passed on unchecked, even if it lies outside the list.
    for (int32_t i = 0; i < config_.count && i < 8; ++i) list.Names.emplace_back(config_.names[i]);
    list.DefaultIndex = config_.defaultIndex;
    return list;
  }

  void ApplyFactoryProgram(int32_t index) override {
    // Throws before recording, so a faulting load leaves no entry.
    if (ctl->throwMask.load() & kApplyProgram) throw std::runtime_error("probe fault applying a program");
    uint32_t i = ctl->programCallCount.load();
    if (i < kMaxProgramCalls) {
      ctl->programCalls[i] = ProgramCall{index, threadID()};
      ctl->programCallCount.store(i + 1);
    }
  }

  // Ignores bus, channel and controller, so one setting in the control block answers every query.
  // The query is counted before the scripted throw, so faulting ones count too.
  Assignment MIDIControllerAssignment(int32_t, int16_t, int16_t) override {
    ctl->mappingQueries.fetch_add(1);
    if (ctl->throwMask.load() & kMidiMapping) throw std::runtime_error("probe fault mapping a controller");
    return {ctl->mappedParam.load(), ctl->mappingFound.load() != 0};
  }

 private:
  ProgramsConfig config_;
};

class programsPlugin final : public plugin::Plugin {
 public:
  plugin::Info GetInfo() override {
    return {.ID = "audio.tessel.probe.programs", .Name = "Tessel Programs Probe", .Version = "1.0.0",
            .Vendor = "Tessel", .Category = "Fx"};
  }
  std::unique_ptr<plugin::Processor> CreateProcessor() override { return std::make_unique<programsProbe>(); }
};

// The initialiser registers the product while the module's static objects are constructed, that
// is, at load; the constant exists only to run it.
const bool registered = [] {
  runtime::Product product;
  product.Name = "Tessel Programs Probe";
  product.Classes = {std::make_shared<programsPlugin>()};
  runtime::RegisterAtLoad(product);
  return true;
}();

}  // namespace
}  // namespace tessel::probe

extern "C" {

// Copies the struct with its arrays, so the caller's config need not live past the call.
TESSEL_EXPORT void tesselProbeNextPrograms(const tessel::probe::ProgramsConfig* config) {
  std::lock_guard lock(tessel::probe::configMu());
  tessel::probe::nextConfig() = config ? *config : tessel::probe::defaultConfig();
}

}  // extern "C"
