// The capability probe: a stereo effect with event buses that offers every
// optional processor capability, and an editor that needs no window system;
// it records what it sees and faults or fails on request.
#include <algorithm>
#include <cstring>
#include <string>

#include "tessel/param/builder.h"
#include "tessel/runtime/product.h"
#include "tests/testmodule/probe_base.h"
#include "tests/testmodule/probe_editor.h"

namespace tessel::probe {
namespace {

std::shared_ptr<bus::Configuration> probeBuses() {
  return bus::NewBuilder()
      .WithStereoInput("Stereo In")
      .WithStereoOutput("Stereo Out")
      .WithEventInput("MIDI In")
      .WithEventOutput("MIDI Out")
      .MustBuild();
}

// Tests drive the processor and read what it saw through the Instance block behind ctl. The masks
// and settings in it are read again at each callback, so a test can change them while the instance
// lives. Callbacks that can refuse go through step(), where a throw bit wins over a fail bit.
class capabilityProbe final : public probeBase,
                              public plugin::LatencyChangeProcessor,
                              public plugin::StatefulProcessor,
                              public plugin::EditorStateProvider,
                              public plugin::EditorProvider,
                              public plugin::OutputEventCapacityProvider,
                              public plugin::ProcessingStateProcessor,
                              public plugin::TerminatingProcessor,
                              public plugin::AutomationParameterProcessor,
                              public plugin::ControllerParameterProcessor {
 public:
  capabilityProbe() : probeBase(probeBuses()) {
    auto gain = param::New(0, "Gain").Default(0.5).Unit("dB").Build();
    auto mode = param::New(1, "Mode").Range(0, 3).Steps(3).Build();
    auto longTitle = param::New(2, std::string(200, 'T')).Build();
    // The last character takes four bytes in UTF-8 and a surrogate pair in UTF-16, which makes the
    // title 126 + 2 = 128 units long. A cut after 127 units would fall between the two halves of
    // the pair.
    auto pairAtEnd = param::New(3, std::string(126, 'a') + "\xf0\x9f\x98\x80").Build();
    auto choice = param::Choice(4, "Switch", {{0, "Off", {}}, {1, "On", {}}}).Build();
    Must(GetParameters()->Add({gain, mode, longTitle, pairAtEnd, choice}));
    // The block holds a plain function pointer, so the lambda can capture nothing and finds its
    // processor through owner(). The latency is stored before the notification, so a host that
    // asks for it from inside the callback gets the new value.
    ctl->changeLatency = [](Instance* self, int32_t samples) {
      self->latency.store(samples);
      auto* p = static_cast<capabilityProbe*>(owner(self));
      if (p && p->notify_) p->notify_();
    };
    std::lock_guard lock(ownersMu());
    owners().push_back({ctl, this});
  }
  // The entry stays with a null pointer. A changeLatency call on a released instance then still
  // stores the number but notifies nobody.
  ~capabilityProbe() override {
    std::lock_guard lock(ownersMu());
    for (auto& o : owners()) {
      if (o.first == ctl) o.second = nullptr;
    }
  }

  int32_t GetLatencySamples() override { return ctl->latency.load(); }

  void ProcessAudio(process::Context& ctx) override {
    // This fault comes before any chunk is recorded or output written, unlike the one throwOnCall
    // asks for further down.
    if (ctl->throwMask.load() & kProcessAudio) throw std::runtime_error("probe fault in process audio");
    uint32_t n = ctl->chunkCount.load();
    auto& events = ctx.EventScratch();
    events.clear();
    ctx.Events().Input().AppendAllEvents(events);
    // Once kMaxChunks chunks are recorded, only the recording stops; audio and events are still
    // handled.
    if (n < kMaxChunks) {
      Chunk& c = ctl->chunks[n];
      c = Chunk{};
      c.numSamples = static_cast<int32_t>(ctx.NumSamples());
      c.inputs = ctx.NumInputChannels();
      c.outputs = ctx.NumOutputChannels();
      // -1 tells a context without bus information from one with zero buses.
      c.inputBuses = ctx.Buses ? ctx.Buses->NumInputBuses() : -1;
      c.outputBuses = ctx.Buses ? ctx.Buses->NumOutputBuses() : -1;
      c.sampleRate = ctx.SampleRate;
      c.param0 = ctx.Param(0);
      c.projectTimeSamples = ctx.Transport.ProjectTimeSamples;
      c.projectTimeMusic = ctx.Transport.ProjectTimeMusic;
      c.firstInput = !ctx.Input.empty() && !ctx.Input[0].empty() ? ctx.Input[0][0] : 0.0f;
      c.callsBefore = ctl->callCount.load();
      // The full count is kept although the list holds the first 8 events: with 12 events, events
      // is 12 and eventList ends at the eighth.
      c.events = static_cast<int32_t>(events.size());
      for (size_t i = 0; i < std::min<size_t>(events.size(), 8); ++i) {
        const midi::Event& e = events[i];
        c.eventList[i] = Note{e.Offset, e.Type, e.Channel, e.Data1, e.Data2};
      }
      // Stored after the chunk is filled, so a reader that sees the new count finds the record
      // complete.
      ctl->chunkCount.store(n + 1);
    }
    ctx.PassThrough();
    if (ctl->echoNotes.load()) {
      for (const midi::Event& e : events) {
        midi::Event out = e;
        out.Data1 = static_cast<uint8_t>(e.Data1 + 12);
        ctx.AddOutputEvent(out);
      }
    }
    // With 3, the next two calls leave 2 and 1, and the third stores 0 and throws. Storing first
    // makes the fault fire once. Pass-through and echoed events are already out by then, the
    // scripted notes are not.
    if (const int32_t k = ctl->throwOnCall.load(); k > 0) {
      ctl->throwOnCall.store(k - 1);
      if (k == 1) throw std::runtime_error("probe fault in the middle of a block");
    }
    // 16 is the length of outNoteList.
    const int32_t scripted = std::clamp(ctl->outNotes.load(), 0, 16);
    for (int32_t i = 0; i < scripted; ++i) {
      const Note& s = ctl->outNoteList[i];
      midi::Event e;
      e.Offset = s.offset;
      e.Type = static_cast<midi::EventType>(s.type);
      e.Channel = s.channel;
      e.Data1 = s.data1;
      e.Data2 = s.data2;
      ctx.AddOutputEvent(e);
    }
  }

  void SetLatencyChangeNotifier(std::function<void()> notify) override { notify_ = std::move(notify); }

  Error SaveCustomState(io::Writer& w) override {
    if (Error err = step(kSaveCustom, "save custom state")) return err;
    // An empty state is a success with nothing written.
    if (ctl->customStateSize <= 0) return {};
    return w.Write(std::span<const uint8_t>(ctl->customState, size_t(std::min(ctl->customStateSize, 64))));
  }
  Error LoadCustomState(io::Reader& r) override {
    if (Error err = step(kLoadCustom, "load custom state")) return err;
    auto n = r.Read(std::span<uint8_t>(ctl->loadedCustom, sizeof ctl->loadedCustom));
    if (!n) return n.error();
    ctl->loadedCustomSize = static_cast<int32_t>(*n);
    // The bytes 'L', 'A', 'T', 200 set a latency of 200. At least four bytes must have been read,
    // or the fourth could be left from an earlier load. The notifier is not called here.
    if (*n >= 4 && std::memcmp(ctl->loadedCustom, "LAT", 3) == 0) ctl->latency.store(ctl->loadedCustom[3]);
    return {};
  }
  Error SaveEditorState(io::Writer& w) override {
    return w.Write(std::span<const uint8_t>(ctl->editorState, size_t(std::clamp(ctl->editorStateSize, 0, 64))));
  }
  Error LoadEditorState(io::Reader& r) override {
    auto n = r.Read(std::span<uint8_t>(ctl->loadedEditor, sizeof ctl->loadedEditor));
    if (!n) return n.error();
    ctl->loadedEditorSize = static_cast<int32_t>(*n);
    return {};
  }
  std::unique_ptr<plugin::EditorView> CreateEditor(plugin::EditorContext context) override {
    return newProbeEditor(ctl, std::move(context));
  }
  int32_t OutputEventCapacity(int32_t) override { return ctl->outputCapacity.load(); }
  Error SetProcessing(bool) override { return step(kSetProcessing, "set processing"); }
  Error Terminate() override {
    // Counted before step(), so a call that throws or fails is counted too.
    ctl->terminateCalls.fetch_add(1);
    return step(kTerminate, "terminate");
  }
  void AutomationParameterChanged(uint32_t, double value) override {
    // The value goes in before the count, so a test that waits for the count does not read an
    // older value.
    ctl->lastAutomation.store(value);
    ctl->automationCalls.fetch_add(1);
  }
  void ControllerParameterChanged(uint32_t, double value) override {
    ctl->lastController.store(value);
    ctl->controllerCalls.fetch_add(1);
  }

 private:
  static std::mutex& ownersMu() {
    static std::mutex mu;
    return mu;
  }
  static std::vector<std::pair<Instance*, capabilityProbe*>>& owners() {
    static std::vector<std::pair<Instance*, capabilityProbe*>> all;
    return all;
  }
  // Takes ownersMu() itself, and a std::mutex is not recursive, so the caller must not hold it.
  // Null means unknown or already destroyed.
  static capabilityProbe* owner(Instance* in) {
    std::lock_guard lock(ownersMu());
    for (auto& o : owners()) {
      if (o.first == in) return o.second;
    }
    return nullptr;
  }

  // Empty until SetLatencyChangeNotifier is called, hence the check in changeLatency.
  std::function<void()> notify_;
};

class probePlugin final : public plugin::Plugin {
 public:
  plugin::Info GetInfo() override {
    return {.ID = "audio.tessel.probe", .Name = "Tessel Probe", .Version = "1.0.0", .Vendor = "Tessel",
            .Category = "Fx"};
  }
  std::unique_ptr<plugin::Processor> CreateProcessor() override { return std::make_unique<capabilityProbe>(); }
};

// The initialiser runs when the module is loaded, which is what registers the product; the bool
// only gives the call a place to run.
const bool registered = [] {
  runtime::Product product;
  product.Name = "Tessel Probe";
  product.Factory = {"Tessel Tests", "", ""};
  product.Classes = {std::make_shared<probePlugin>()};
  runtime::RegisterAtLoad(product);
  return true;
}();

}  // namespace
}  // namespace tessel::probe

