// The capabilities the product lacks, through the probe module: the fault
// guard, latency changes, custom and editor state, note input and output per
// sub-block, the processing-state and terminating hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tessel/midi/event.h"
#include "tests/support/bundles.h"
#include "tests/support/stderr_capture.h"
#include "tools/hostlib/memory_stream.h"
#include "tools/hostlib/processing.h"

namespace tessel {
namespace {

using namespace vst3;
using host::HandlerCall;
using host::Processing;
using testing::Create;
using testing::Probe;
using testing::StderrCapture;

// Splits at each newline. Blank lines in the middle are kept, but a newline at the very end adds
// no empty entry: "a\n\nb\n" gives "a", "" and "b", and an empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then moves past the size
    // and the loop ends.
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The log lines that begin a record: "tessel: ...".
std::vector<std::string> logRecords(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& l : lines(text)) {
    // rfind with position 0 can only match at the start, so this is a prefix test. Stack lines,
    // which do not begin this way, are left out of the count.
    if (l.rfind("tessel: ", 0) == 0) out.push_back(l);
  }
  return out;
}

// Each case makes one callback throw during one host call, then checks the code the host gets and
// what reached standard error. A fault while processing audio still answers kResultOk; the three
// control calls answer kResultFalse.
TEST(Guard, AFaultBecomesAResultCodeAndOneLogRecord) {
  struct Case {
    // Serves both as the bit stored in throwMask and as the switch value that picks the host call
    // to make.
    probe::Callback where;
    const char* entryPoint;
    tresult want;
  } cases[] = {
      {probe::kSetActive, "FwComponentSetActive", kResultFalse},
      {probe::kProcessAudio, "FwAudioProcess", kResultOk},
      {probe::kInitialize, "FwAudioSetupProcessing", kResultFalse},
      {probe::kSetProcessing, "FwAudioSetProcessing", kResultFalse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entryPoint);
    auto made = Create(Probe());
    auto p = Processing::Start(*made.instance);
    ASSERT_TRUE(p.has_value());
    IComponent* comp = made.instance->Component();
    IAudioProcessor* ap = made.instance->Processor();
    // Armed only after Start has succeeded, so the fault lands in the call under test and not in
    // the start-up.
    made.ctl->throwMask.store(c.where);
    tresult got;
    StderrCapture capture;
    switch (c.where) {
      case probe::kSetActive: got = comp->lpVtbl->setActive(comp, 0); break;
      case probe::kProcessAudio: got = (*p)->Process(128); break;
      case probe::kSetProcessing: got = ap->lpVtbl->setProcessing(ap, 0); break;
      // Takes the kInitialize case: setupProcessing is the entry point through which that callback
      // runs here, as the table's FwAudioSetupProcessing says.
      default: {
        ProcessSetup s{kRealtime, kSample32, 256, 44100};
        got = ap->lpVtbl->setupProcessing(ap, &s);
      }
    }
    std::string log = capture.Text();
    // Disarmed before the instance is torn down at the end of the round, since teardown calls into
    // the plug-in again.
    made.ctl->throwMask.store(0);
    EXPECT_EQ(got, c.want);
    auto records = logRecords(log);
    ASSERT_EQ(records.size(), 1u) << log;
    // Only the beginning of the record is compared, so text after "probe fault" does not matter.
    EXPECT_EQ(records[0].rfind(std::string("tessel: panic in ") + c.entryPoint + ": probe fault", 0), 0u)
        << records[0];
    EXPECT_GT(lines(log).size(), 2u);  // the stack follows
  }
}

// A fault part way through a block leaves the host silence, not the half
// the block wrote before it on top of what the buffers held.
TEST(Guard, AFaultInTheMiddleOfABlockSilencesEveryOutput) {
  // Three sub-blocks are set up and the second one throws. The outputs are filled beforehand with
  // a value the probe would not write, so a sample that is neither processed nor silenced shows
  // up.
  auto made = Create(Probe());
  auto p = Processing::Start(*made.instance);
  ASSERT_TRUE(p.has_value());
  Processing& proc = **p;
  constexpr int32_t n = 512;
  for (int32_t c = 0; c < 2; ++c) {
    std::fill_n(proc.Input(0, c), n, c == 0 ? 0.5f : -0.25f);
    std::fill_n(proc.Output(0, c), n, 7.0f);  // what the host's buffers held
  }
  // Cleared first, so that the 0x3 expected below (bit 0 for the left channel, bit 1 for the
  // right) must have been set by this call.
  proc.Data().outputs[0].silenceFlags = 0;
  // Each point starts a new sub-block at its sample, so the 512 samples divide into 0 to 99, 100
  // to 299 and 300 to 511.
  proc.InputChanges().AddPoint(0, 100, 0.2);
  proc.InputChanges().AddPoint(0, 300, 0.4);
  made.ctl->throwOnCall.store(2);  // the second of three sub-blocks
  StderrCapture capture;
  const tresult got = proc.Process(n);
  auto records = logRecords(capture.Text());
  EXPECT_EQ(got, kResultOk);
  // The call that throws is counted as well: one finished sub-block plus the faulting one.
  EXPECT_EQ(made.ctl->chunkCount.load(), 2u);  // the third sub-block never ran
  for (int32_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    // All 512 samples must be zero, including the first 100, which the finished sub-block had
    // already written.
    EXPECT_EQ(std::count(proc.Output(0, c), proc.Output(0, c) + n, 0.0f), n);
  }
  EXPECT_EQ(proc.Data().outputs[0].silenceFlags, 0x3u);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "tessel: panic in FwAudioProcess: probe fault in the middle of a block");

  // The next block is processed as usual.
  ASSERT_EQ(proc.Process(n), kResultOk);
  // The first sample of one channel and the last of the other: the input comes through at both
  // ends of the block, so the fault left no lasting silence.
  EXPECT_EQ(proc.Output(0, 0)[0], 0.5f);
  EXPECT_EQ(proc.Output(0, 1)[n - 1], -0.25f);
}

// A fault in this callback is logged, yet initialize still answers kResultOk. This differs from a
// callback that returns an error: the refused initialize in the ErrorLog cases gives kResultFalse.
TEST(Guard, InitializeAnswersOkAfterAFault) {
  auto made = Create(Probe());
  IComponent* c = made.instance->Component();
  made.ctl->throwMask.store(probe::kInitialize);
  StderrCapture capture;
  EXPECT_EQ(c->lpVtbl->initialize(c, nullptr), kResultOk);
  auto records = logRecords(capture.Text());
  made.ctl->throwMask.store(0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("panic in FwComponentInitialize"), std::string::npos);
}

// The observer runs inside the guarded entry points, so its fault gives each call that entry
// point's own fallback: kResultFalse for those returning a result code, 0 for the parameter count.
TEST(Guard, AnObserverThatThrowsIsCaughtToo) {
  auto made = Create(Probe());
  IEditController* ec = made.instance->Controller();
  made.ctl->throwMask.store(probe::kObserve);
  StderrCapture capture;
  EXPECT_EQ(ec->lpVtbl->setParamNormalized(ec, 0, 0.3), kResultFalse);
  EXPECT_EQ(ec->lpVtbl->getParameterCount(ec), 0);
  // A null stream gives kResultFalse even without a fault, so for this call it is the third log
  // record that proves the observer threw.
  EXPECT_EQ(ec->lpVtbl->setComponentState(ec, nullptr), kResultFalse);
  auto records = logRecords(capture.Text());
  made.ctl->throwMask.store(0);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_NE(records[0].find("panic in FwEditControllerSetParamNormalized: probe fault while observing"),
            std::string::npos);
  EXPECT_NE(records[1].find("panic in FwEditControllerGetParameterCount"), std::string::npos);
  EXPECT_NE(records[2].find("panic in FwEditControllerSetComponentState"), std::string::npos);
}

// A refused terminate leaves the component open to another attempt, while a successful one is
// final. The hook runs for the first two calls; the third answers kResultOk without reaching it,
// so the count stays at 2.
TEST(Lifecycle, TerminationHappensOnceAndFailuresAreRetried) {
  auto made = Create(Probe());
  IComponent* c = made.instance->Component();
  made.ctl->failMask.store(probe::kTerminate);
  EXPECT_EQ(c->lpVtbl->terminate(c), kResultFalse);
  made.ctl->failMask.store(0);
  EXPECT_EQ(c->lpVtbl->terminate(c), kResultOk);
  EXPECT_EQ(c->lpVtbl->terminate(c), kResultOk);
  EXPECT_EQ(made.ctl->terminateCalls.load(), 2);  // failed once, then succeeded once
}

TEST(Lifecycle, AFailedTerminationOnFinalReleaseIsLogged) {
  auto made = Create(Probe());
  // The probe's counters are read after the instance is gone, so they have to outlive it.
  probe::Instance* ctl = made.ctl;
  ctl->failMask.store(probe::kTerminate);
  StderrCapture capture;
  made.instance.reset();  // the host's terminate, then the final release's
  // The whole list is compared, so order and number matter: first the refusal of the host's own
  // terminate, with the product's name, then the refusal of the retry made by the final release.
  EXPECT_EQ(logRecords(capture.Text()),
            (std::vector<std::string>{"tessel: Tessel Probe: terminate: probe refused terminate",
                                      "tessel: terminate component on final release: probe refused terminate"}));
  // Two refusals do not keep the instance alive: it is destroyed, and exactly once.
  EXPECT_EQ(ctl->destroyed.load(), 1);
}

// When the hook refuses to stop processing, the host gets kResultFalse and the processing state
// stays as it was. The block processed afterwards proves it by reaching the probe.
TEST(Lifecycle, AFailingProcessingHookChangesNothing) {
  auto made = Create(Probe());
  auto p = Processing::Start(*made.instance);
  ASSERT_TRUE(p.has_value());
  IAudioProcessor* ap = made.instance->Processor();
  made.ctl->failMask.store(probe::kSetProcessing);
  EXPECT_EQ(ap->lpVtbl->setProcessing(ap, 0), kResultFalse);
  made.ctl->failMask.store(0);
  ASSERT_EQ((*p)->Process(64), kResultOk);  // still processing
  EXPECT_EQ(made.ctl->chunkCount.load(), 1u);
}

// A control call that fails tells the plug-in's developer why in one line
// naming the product and the call; the host still sees kResultFalse.
// Questions and negotiations the plug-in answers with no, value calls and
// the audio thread write nothing.
TEST(ErrorLog, FailedControlCallsLogOneLineEach) {
  using call = tresult (*)(testing::Created&);
  // The run functions capture nothing, so they convert to plain function pointers. Every case
  // expects kResultFalse; what differs is whether a line is logged.
  struct Case {
    const char* name;
    uint32_t fail;  // the probe's failMask
    call run;
    const char* line;  // null: nothing is logged
  } cases[] = {
      {"refused initialize", probe::kInitialize,
       [](testing::Created& m) {
         return m.instance->Component()->lpVtbl->initialize(m.instance->Component(), nullptr);
       },
       "tessel: Tessel Probe: initialize: probe refused initialize"},
      {"refused setActive", probe::kSetActive,
       [](testing::Created& m) { return m.instance->Component()->lpVtbl->setActive(m.instance->Component(), 1); },
       "tessel: Tessel Probe: setActive: probe refused set active"},
      {"a block size beyond the limit", 0,
       [](testing::Created& m) {
         // 1 << 21 is 2097152, twice the supported 1048576 named in the expected line.
         ProcessSetup s{kRealtime, kSample32, 1 << 21, 48000};
         return m.instance->Processor()->lpVtbl->setupProcessing(m.instance->Processor(), &s);
       },
       "tessel: Tessel Probe: setupProcessing: setup processing: maximum block size 2097152 exceeds the supported "
       "1048576"},
      {"a bus that does not exist", 0,
       [](testing::Created& m) {
         // Index 7 does not exist on the probe; the media type and direction passed here are the
         // two zeros in the expected line.
         return m.instance->Component()->lpVtbl->activateBus(m.instance->Component(), kAudio, kInput, 7, 1);
       },
       "tessel: Tessel Probe: activateBus: bus not found: mediaType=0, direction=0, index=7"},
      {"a state of another format", 0,
       [](testing::Created& m) {
         // Eight bytes are enough to cover the six letters "TESSEL" that open a saved state, so
         // the refusal is about the wrong magic and not about a missing one.
         auto s = host::MakeRef<host::MemoryStream>(std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 's', 't'});
         return m.instance->Component()->lpVtbl->setState(m.instance->Component(), s->Iface());
       },
       "tessel: Tessel Probe: setState: set component state: invalid state format: bad magic header"},
      {"the controller's copy of a state without a stream", 0,
       [](testing::Created& m) {
         return m.instance->Controller()->lpVtbl->setComponentState(m.instance->Controller(), nullptr);
       },
       "tessel: Tessel Probe: setComponentState: nil stream"},
      {"a custom section that does not save", probe::kSaveCustom,
       [](testing::Created& m) {
         // The stream itself works; the error comes from the custom section, and each layer it
         // passes through puts its own step in front of the message.
         auto s = host::MakeRef<host::MemoryStream>();
         return m.instance->Component()->lpVtbl->getState(m.instance->Component(), s->Iface());
       },
       "tessel: Tessel Probe: getState: get component state: save custom state: probe refused save custom state"},
      // Not logged.
      {"refused setProcessing, which may come on the audio thread", probe::kSetProcessing,
       [](testing::Created& m) { return m.instance->Processor()->lpVtbl->setProcessing(m.instance->Processor(), 1); },
       nullptr},
      {"an arrangement the plug-in does not take", 0,
       [](testing::Created& m) {
         SpeakerArrangement mono = SpeakerArr::kMono;
         return m.instance->Processor()->lpVtbl->setBusArrangements(m.instance->Processor(), &mono, 1, &mono, 1);
       },
       nullptr},
      {"a sample size it does not process", 0,
       [](testing::Created& m) {
         return m.instance->Processor()->lpVtbl->canProcessSampleSize(m.instance->Processor(), kSample64);
       },
       nullptr},
      {"a value for a parameter it lacks", 0,
       [](testing::Created& m) {
         return m.instance->Controller()->lpVtbl->setParamNormalized(m.instance->Controller(), 999, 0.5);
       },
       nullptr},
      {"a block of 64-bit samples", 0,
       [](testing::Created& m) {
         auto p = Processing::Start(*m.instance);
         // A failed start must not look like the expected refusal, so it returns a code that
         // differs from kResultFalse and fails the case.
         if (!p) return kInternalError;
         (*p)->Data().symbolicSampleSize = kSample64;
         return (*p)->Process(64);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = Create(Probe());
    // Set after Create, whose own calls must succeed. For the refused initialize this means that
    // the call in the case is a further one on a working instance.
    made.ctl->failMask.store(c.fail);
    std::string log;
    tresult got;
    {
      // The capture ends with this scope, before the checks and before the teardown, so neither
      // can add to the log.
      StderrCapture capture;
      got = c.run(made);
      log = capture.Text();
    }
    made.ctl->failMask.store(0);
    EXPECT_EQ(got, kResultFalse);
    if (c.line) {
      // The complete text is compared, so a second line, or a stack like the one a fault leaves,
      // would fail the case.
      EXPECT_EQ(log, std::string(c.line) + "\n");
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

// The host hears of a latency change through a restart request, and only when the value really
// changes. This is checked first for a change made by the plug-in itself, then for one that comes
// with a loaded state.
TEST(Latency, ChangesReachTheHost) {
  auto made = Create(Probe());
  host::ComponentHandler* h = made.instance->Handler();
  made.ctl->changeLatency(made.ctl, 64);
  EXPECT_EQ(h->Calls(), std::vector<HandlerCall>{HandlerCall::Restart(kLatencyChanged)});
  EXPECT_EQ(made.instance->Processor()->lpVtbl->getLatencySamples(made.instance->Processor()), 64u);

  // A state whose custom section changes the latency is reported; one that
  // leaves it is not.
  h->ClearCalls();
  // Puts the given bytes in the probe as its custom section and returns the complete component
  // state saved with them.
  auto blob = [&](std::vector<uint8_t> custom) {
    std::memcpy(made.ctl->customState, custom.data(), custom.size());
    made.ctl->customStateSize = int32_t(custom.size());
    return *made.instance->GetState();
  };
  // Both blobs carry the same custom bytes. What differs is the instance they meet: the first load
  // replaces the latency of 64 set above, and the second finds the new value already in place.
  auto changes = blob({'L', 'A', 'T', 32});
  auto keeps = blob({'L', 'A', 'T', 32});
  IComponent* c = made.instance->Component();
  auto load = [&](const std::vector<uint8_t>& bytes) {
    // A new stream for each load, so reading begins at the first byte.
    auto s = host::MakeRef<host::MemoryStream>(bytes);
    return c->lpVtbl->setState(c, s->Iface());
  };
  ASSERT_EQ(load(changes), kResultOk);
  EXPECT_EQ(h->Calls(), std::vector<HandlerCall>{HandlerCall::Restart(kLatencyChanged)});
  h->ClearCalls();
  ASSERT_EQ(load(keeps), kResultOk);
  EXPECT_TRUE(h->Calls().empty());
}

// Saves two parameters and a custom section from one instance and loads them into another, first
// through the controller and then through the component. The second instance never had these
// values set, so they can only come from the bytes.
TEST(State, ComponentStateRoundTripsThroughHostStreams) {
  auto a = Create(Probe());
  a.instance->SetNormalized(0, 0.25);
  a.instance->Controller()->lpVtbl->setParamNormalized(a.instance->Controller(), 1, 1.0);
  const uint8_t custom[] = {1, 2, 3, 4, 5};
  std::memcpy(a.ctl->customState, custom, sizeof custom);
  a.ctl->customStateSize = sizeof custom;
  auto bytes = a.instance->GetState();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 6), "TESSEL");

  auto b = Create(Probe());
  IEditController* ec = b.instance->Controller();
  auto s = host::MakeRef<host::MemoryStream>(*bytes);
  ASSERT_EQ(ec->lpVtbl->setComponentState(ec, s->Iface()), kResultOk);  // the controller's copy
  EXPECT_EQ(b.instance->GetNormalized(0), 0.25);
  EXPECT_EQ(b.instance->GetNormalized(1), 1.0);
  // The controller's entry point hands over the custom section as well as the parameters.
  EXPECT_EQ(b.ctl->loadedCustomSize, 5);
  EXPECT_EQ(std::memcmp(b.ctl->loadedCustom, custom, 5), 0);
  // Loading it again through the component gives the same result.
  auto s2 = host::MakeRef<host::MemoryStream>(*bytes);
  // The component gets a second stream over the same bytes, because the first has already been
  // read.
  IComponent* c = b.instance->Component();
  ASSERT_EQ(c->lpVtbl->setState(c, s2->Iface()), kResultOk);
  EXPECT_EQ(b.instance->GetNormalized(0), 0.25);
  EXPECT_EQ(s->RefCount(), 1u);  // streams are borrowed, not kept
}

// A load that fails must leave the parameters alone. The good blob holds 0.75 while the instance
// is at 0.1, so a blob applied in part before its error was found would show in the value.
TEST(State, BrokenStreamsAndBlobsChangeNothing) {
  auto made = Create(Probe());
  made.instance->SetNormalized(0, 0.75);
  auto good = *made.instance->GetState();
  IComponent* c = made.instance->Component();
  IEditController* ec = made.instance->Controller();
  made.instance->SetNormalized(0, 0.1);

  // The bytes the stream holds and how it misbehaves. The read failure uses the good blob, so only
  // the stream's error can cause the refusal; the other cases read normally and fail on their
  // content.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    host::StreamScript script;
  } cases[] = {
      {"truncated blob", std::vector<uint8_t>(good.begin(), good.end() - 3), {}},
      {"bad magic", std::vector<uint8_t>{'t', 'e', 's', 's', 'e', 'l', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"empty stream", {}, {}},
      {"read failure", good, {.failReadFromCall = 0, .readResult = kInternalError}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto s = host::MakeRef<host::MemoryStream>(k.bytes, k.script);
    EXPECT_EQ(c->lpVtbl->setState(c, s->Iface()), kResultFalse);
    EXPECT_EQ(made.instance->GetNormalized(0), 0.1);
  }
  EXPECT_EQ(c->lpVtbl->setState(c, nullptr), kResultFalse);
  EXPECT_EQ(c->lpVtbl->getState(c, nullptr), kResultFalse);
  EXPECT_EQ(ec->lpVtbl->setComponentState(ec, nullptr), kResultFalse);
  auto failing = host::MakeRef<host::MemoryStream>(std::vector<uint8_t>{}, host::StreamScript{.failWriteFromCall = 0});
  EXPECT_EQ(c->lpVtbl->getState(c, failing->Iface()), kResultFalse);
  // The stream takes at most 4 bytes in one write. getState counts a short write as a failure; it
  // does not go on with the rest.
  auto shortWrites = host::MakeRef<host::MemoryStream>(std::vector<uint8_t>{}, host::StreamScript{.maxWriteChunk = 4});
  EXPECT_EQ(c->lpVtbl->getState(c, shortWrites->Iface()), kResultFalse);
}

TEST(State, TheControllerStateIsTheEditorsOwn) {
  auto made = Create(Probe());
  const uint8_t editor[] = {9, 8, 7};
  std::memcpy(made.ctl->editorState, editor, 3);
  made.ctl->editorStateSize = 3;
  auto saved = made.instance->GetControllerState();
  ASSERT_TRUE(saved.has_value());
  // The editor's bytes are handed over exactly, with no header such as the component state has.
  EXPECT_EQ(*saved, std::vector<uint8_t>(editor, editor + 3));
  // SetControllerState returns an error when it fails, so false means success.
  ASSERT_FALSE(made.instance->SetControllerState(std::vector<uint8_t>{4, 5}));
  EXPECT_EQ(made.ctl->loadedEditorSize, 2);
  EXPECT_EQ(made.ctl->loadedEditor[1], 5);

  // Without an editor state the controller state is the component state.
  auto lumavox = Create(testing::Lumavox(), {}, false);
  EXPECT_EQ(*lumavox.instance->GetControllerState(), *lumavox.instance->GetState());
}

vst3::Event noteOn(int32_t offset, int16_t channel, int16_t pitch, float velocity) {
  return host::EventList::NoteOn(offset, channel, pitch, velocity);
}

// The parameter point at sample 8 divides the block into 0 to 7 and 8 to 511. Events go to the
// sub-block that holds their sample, with offsets counted from its start: the note-on at 10
// arrives at 2, the note-off at 300 arrives at 292.
TEST(Notes, InputReachesEachSubBlockWithRelativeOffsets) {
  auto made = Create(Probe());
  auto p = Processing::Start(*made.instance);
  ASSERT_TRUE(p.has_value());
  (*p)->InputEvents().Add(noteOn(10, 0, 60, 1.0f));
  (*p)->InputEvents().Add(host::EventList::NoteOff(300, 3, 61, 0.0f));
  vst3::Event pressure{};
  pressure.type = vst3::Event::kPolyPressureEvent;
  // Sample 5 lies in the first sub-block, so the zero events expected there show that this kind of
  // event is not passed on.
  pressure.sampleOffset = 5;
  (*p)->InputEvents().Add(pressure);
  (*p)->InputEvents().Add(noteOn(600, 0, 62, 0.5f));  // beyond the block: never published
  (*p)->InputChanges().AddPoint(0, 8, 0.3);
  ASSERT_EQ((*p)->Process(512), kResultOk);
  ASSERT_EQ(made.ctl->chunkCount.load(), 2u);
  const probe::Chunk& first = made.ctl->chunks[0];
  const probe::Chunk& second = made.ctl->chunks[1];
  EXPECT_EQ(first.events, 0);
  ASSERT_EQ(second.events, 2);
  EXPECT_EQ(second.eventList[0].type, midi::EventTypeNoteOn);
  EXPECT_EQ(second.eventList[0].offset, 2);
  EXPECT_EQ(second.eventList[0].data1, 60);
  EXPECT_EQ(second.eventList[0].data2, 127);
  EXPECT_EQ(second.eventList[1].type, midi::EventTypeNoteOff);
  EXPECT_EQ(second.eventList[1].offset, 292);
  EXPECT_EQ(second.eventList[1].channel, 3);
  EXPECT_EQ(second.eventList[1].data2, 0);
}

TEST(Notes, VelocityToMIDI) {
  struct Case {
    float velocity;
    uint8_t want;
  } cases[] = {{1.0f, 127}, {0.5f, 64}, {0.003f, 0}, {0.004f, 1}, {-0.2f, 0}, {1.5f, 127}, {NAN, 0}};
  auto made = Create(Probe());
  auto p = Processing::Start(*made.instance);
  ASSERT_TRUE(p.has_value());
  // All the notes share sample 0 and must keep the order in which they were added, since the check
  // below matches them to the cases by index.
  for (const Case& c : cases) (*p)->InputEvents().Add(noteOn(0, 0, 60, c.velocity));
  ASSERT_EQ((*p)->Process(64), kResultOk);
  // Notes whose velocity comes out as 0 are still delivered as events, not dropped.
  ASSERT_EQ(made.ctl->chunks[0].events, 7);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(made.ctl->chunks[0].eventList[i].data2, cases[i].want) << i;
}

TEST(Notes, OutputReachesTheHostPerSubBlock) {
  auto made = Create(Probe());
  auto p = Processing::Start(*made.instance);
  ASSERT_TRUE(p.has_value());
  // Emitted by each ProcessAudio call: one valid note and the kinds that
  // must never reach the host.
  probe::Note notes[] = {
      {5, midi::EventTypeNoteOn, 1, 64, 100},     {6, midi::EventTypeNoteOn, 16, 64, 100},
      {6, midi::EventTypeNoteOn, 1, 128, 100},    {6, midi::EventTypeNoteOn, 1, 64, 200},
      {-1, midi::EventTypeNoteOn, 1, 64, 100},    {9999, midi::EventTypeNoteOn, 1, 64, 100},
      {7, midi::EventTypeControlChange, 1, 7, 100}, {8, midi::EventTypeNoteOff, 2, 50, 0},
  };
  // Only the first and last entries are valid. The others have a channel above 15, a pitch or
  // velocity above 127, an offset before or beyond the block, or a type that is not a note.
  std::memcpy(made.ctl->outNoteList, notes, sizeof notes);
  made.ctl->outNotes.store(int32_t(std::size(notes)));
  (*p)->InputChanges().AddPoint(0, 256, 0.3);  // two stretches: 0 and 256
  ASSERT_EQ((*p)->Process(512), kResultOk);
  auto events = (*p)->OutputEvents().Events();
  // Two valid notes from each of the two sub-blocks.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].type, vst3::Event::kNoteOnEvent);
  EXPECT_EQ(events[0].sampleOffset, 5);
  EXPECT_EQ(events[0].noteOn.channel, 1);
  EXPECT_EQ(events[0].noteOn.pitch, 64);
  // The way back from MIDI divides by 127.
  EXPECT_FLOAT_EQ(events[0].noteOn.velocity, 100.0f / 127.0f);
  EXPECT_EQ(events[0].noteOn.noteId, -1);
  EXPECT_EQ(events[0].noteOn.length, 0);
  EXPECT_EQ(events[1].type, vst3::Event::kNoteOffEvent);
  EXPECT_EQ(events[1].sampleOffset, 8);
  EXPECT_EQ(events[1].noteOff.noteId, -1);
  // The probe emits the same offsets in both calls; for the second, the start of its sub-block is
  // added, so the host sees 261 and 264.
  EXPECT_EQ(events[2].sampleOffset, 256 + 5);
  EXPECT_EQ(events[3].sampleOffset, 256 + 8);

  // With the output event bus deactivated nothing is sent.
  IComponent* c = made.instance->Component();
  ASSERT_EQ(c->lpVtbl->activateBus(c, kEvent, kOutput, 0, 0), kResultOk);
  // outNotes is still set, so the probe goes on emitting; it is the inactive bus that keeps the
  // list empty.
  ASSERT_EQ((*p)->Process(512), kResultOk);
  EXPECT_EQ((*p)->OutputEvents().Count(), 0);
}

// The probe sends each note back 12 semitones higher. The note at 300 falls in the sub-block that
// starts at 100, so its offset becomes 200 on the way in and 300 again on the way out.
TEST(Notes, EchoedNotesKeepTheirPlace) {
  auto made = Create(Probe());
  auto p = Processing::Start(*made.instance);
  ASSERT_TRUE(p.has_value());
  made.ctl->echoNotes.store(1);
  (*p)->InputEvents().Add(noteOn(10, 0, 60, 1.0f));
  (*p)->InputEvents().Add(noteOn(300, 2, 40, 0.5f));
  (*p)->InputChanges().AddPoint(0, 100, 0.3);
  ASSERT_EQ((*p)->Process(512), kResultOk);
  auto events = (*p)->OutputEvents().Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].sampleOffset, 10);
  EXPECT_EQ(events[0].noteOn.pitch, 72);
  // Full velocity survives exactly, as 127 / 127 is 1. The other note's 0.5 would come back as 64
  // / 127, so its velocity is not compared.
  EXPECT_EQ(events[0].noteOn.velocity, 1.0f);
  EXPECT_EQ(events[1].sampleOffset, 300);
  EXPECT_EQ(events[1].noteOn.pitch, 52);
  EXPECT_EQ(events[1].noteOn.channel, 2);
}

TEST(Observer, ReportsHostCallsInOrder) {
  auto made = Create(Probe());
  // Creating the instance may already have recorded calls, so everything below is counted from
  // here.
  uint32_t from = made.ctl->callCount.load();
  IEditController* ec = made.instance->Controller();
  ec->lpVtbl->getParamNormalized(ec, 0);
  ec->lpVtbl->setParamNormalized(ec, 1, 0.25);
  ec->lpVtbl->getParameterCount(ec);
  uint32_t to = made.ctl->callCount.load();
  ASSERT_EQ(to - from, 3u);
  EXPECT_STREQ(made.ctl->calls[from].method, "IEditController.getParamNormalized");
  // The value of parameter 0 before anything has set it. It can only be in the record if the
  // observer is told after the read.
  EXPECT_EQ(made.ctl->calls[from].value, 0.5);  // reported after reading
  EXPECT_STREQ(made.ctl->calls[from + 1].method, "IEditController.setParamNormalized");
  // The first integer of the record is the parameter's ID.
  EXPECT_EQ(made.ctl->calls[from + 1].ints[0], 1);
  EXPECT_EQ(made.ctl->calls[from + 1].value, 0.25);
  EXPECT_STREQ(made.ctl->calls[from + 2].method, "IEditController.getParameterCount");
}

}  // namespace
}  // namespace tessel
