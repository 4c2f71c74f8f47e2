#pragma once

// The control and record block of the probe test modules, shared by the
// modules and the black-box tests that load them. Everything here is plain
// data with a fixed layout: the tests and the module are separate binaries
// that each carry their own C++ runtime, so nothing else crosses.

#include <atomic>
#include <cstdint>

namespace tessel::probe {

// Callbacks that can be made to throw (throwMask) or fail (failMask).
enum Callback : uint32_t {
  kInitialize = 1u << 0,
  kSetActive = 1u << 1,
  kProcessAudio = 1u << 2,
  kTerminate = 1u << 3,
  kSetProcessing = 1u << 4,
  kSaveCustom = 1u << 5,
  kLoadCustom = 1u << 6,
  kObserve = 1u << 7,
  kApplyProgram = 1u << 8,
  kMidiMapping = 1u << 9,
};

struct Call {
  const char* method;  // static text inside the module
  int64_t ints[3];
  double value;
  int32_t thread;
};

struct Note {
  int32_t offset;
  uint8_t type;  // midi EventType
  uint8_t channel;
  uint8_t data1;
  uint8_t data2;
};

// What one ProcessAudio call saw.
struct Chunk {
  int32_t numSamples;
  int32_t inputs;
  int32_t outputs;
  int32_t inputBuses;
  int32_t outputBuses;
  double sampleRate;
  double param0;  // normalised value of parameter 0 during the call
  int64_t projectTimeSamples;
  double projectTimeMusic;
  float firstInput;  // sample 0 of input channel 0, or 0
  uint32_t callsBefore;  // host calls recorded before this one
  int32_t events;
  Note eventList[8];
};

struct ProgramCall {
  int32_t index;
  int32_t thread;
};

// Editor callbacks that can be made to throw (editorThrowMask) or fail
// (editorFailMask). A failing CreateEditor or InitialSize gives no editor,
// a failing SupportsPlatform answers false, a failing OnKey or OnWheel
// answers "not handled".
enum EditorCallback : uint32_t {
  kEdCreate = 1u << 0,
  kEdSupports = 1u << 1,
  kEdAttach = 1u << 2,
  kEdRemove = 1u << 3,
  kEdInitialSize = 1u << 4,
  kEdResize = 1u << 5,
  kEdConstrain = 1u << 6,
  kEdScale = 1u << 7,
  kEdFocus = 1u << 8,
  kEdKey = 1u << 9,
  kEdWheel = 1u << 10,
  kEdTick = 1u << 11,
};

// What the probe's editor may do, called by tests on the UI thread through
// Instance::editorAction. Each answers 0 on success, the framework error's
// code (or 1 for an error without one) on failure, and -100 when the
// instance has no editor. An action runs outside any view call, so nothing
// holds the editor for it: a host reaction that destroys the view (a frame
// releasing it inside resizeView) must be provoked from a view call or a
// tick (attachResize*, tickResize*) instead.
enum EditorAction : int32_t {
  kActBeginEdit = 1,     // a: parameter ID
  kActPerformEdit = 2,   // a: parameter ID, v: value
  kActEndEdit = 3,       // a: parameter ID
  kActNormalized = 4,    // a: parameter ID; the value goes to lastNormalized, the answer is 0 when found
  kActStartTimer = 5,    // v: interval in nanoseconds; the timer's number (from 1) goes to lastTimer
  kActStopTimer = 6,     // a: a timer's number
  kActRequestResize = 7, // a: width, b: height
  kActMarkDirty = 8,
};

// One call the editor received, or one step it took.
struct EditorCall {
  const char* method;  // static text inside the module
  int64_t ints[4];
  double value;
};

inline constexpr uint32_t kMaxEditorCalls = 1024;

inline constexpr uint32_t kMaxCalls = 4096;
inline constexpr uint32_t kMaxChunks = 1024;
inline constexpr uint32_t kMaxProgramCalls = 4096;

struct Instance {
  // Control, set by tests.
  std::atomic<uint32_t> throwMask;
  std::atomic<uint32_t> failMask;
  std::atomic<int32_t> latency;
  std::atomic<int32_t> outputCapacity;  // OutputEventCapacity answer
  std::atomic<int32_t> outNotes;        // scripted output notes emitted by each ProcessAudio
  Note outNoteList[16];
  std::atomic<int32_t> echoNotes;  // 1: every input note is sent back, note + 12
  std::atomic<int32_t> recordCalls;
  // Custom and editor state. A loaded custom state that starts with "LAT"
  // sets the latency to its fourth byte, as a processor whose latency
  // depends on its state would.
  uint8_t customState[64];
  int32_t customStateSize;
  uint8_t loadedCustom[64];
  int32_t loadedCustomSize;
  uint8_t editorState[64];
  int32_t editorStateSize;
  uint8_t loadedEditor[64];
  int32_t loadedEditorSize;
  // MIDI mapping answer.
  std::atomic<uint32_t> mappedParam;
  std::atomic<int32_t> mappingFound;
  std::atomic<int32_t> mappingQueries;
  // Records.
  std::atomic<uint32_t> callCount;
  Call calls[kMaxCalls];
  std::atomic<uint32_t> chunkCount;
  Chunk chunks[kMaxChunks];
  std::atomic<uint32_t> programCallCount;
  ProgramCall programCalls[kMaxProgramCalls];
  std::atomic<int32_t> terminateCalls;
  std::atomic<int32_t> automationCalls;
  std::atomic<double> lastAutomation;
  std::atomic<int32_t> controllerCalls;
  std::atomic<double> lastController;
  std::atomic<int32_t> destroyed;
  // Sets the latency and tells the host, as a processor would.
  void (*changeLatency)(Instance* self, int32_t samples);

  // Editor control, set by tests before createView (or before the call
  // concerned).
  std::atomic<int32_t> editorKind;  // 0: every editor capability, 1: a plain editor, 2: no editor
  std::atomic<int32_t> editorWidth, editorHeight;  // the initial size; 0 gives 400 × 300
  std::atomic<uint32_t> editorThrowMask;
  std::atomic<uint32_t> editorFailMask;
  std::atomic<int64_t> attachTimerNs;  // Attach starts a timer with this interval (0: none)
  std::atomic<int32_t> attachResizeWidth, attachResizeHeight;  // Attach asks for this size (0: no request)
  std::atomic<int32_t> tickResizeWidth, tickResizeHeight;      // every tick asks for this size (0: no request)
  std::atomic<int32_t> constrainWidth, constrainHeight;        // ConstrainSize answers this (0: the size asked)
  // Editor records.
  std::atomic<uint32_t> editorCallCount;
  EditorCall editorCalls[kMaxEditorCalls];
  std::atomic<int32_t> editorsAlive;
  std::atomic<int32_t> ticks;
  double lastNormalized;
  int32_t lastTimer;
  char lastError[128];  // the message of the last failed action, cut to fit

  // Runs an EditorAction on the instance's live editor.
  int32_t (*editorAction)(Instance* self, int32_t action, int64_t a, int64_t b, double v);
  void* editor;  // the live editor, for editorAction

  // n > 0: the n-th ProcessAudio call from now writes its output and then
  // throws, in the middle of its block when changes split it; back to 0.
  std::atomic<int32_t> throwOnCall;
};

// The exported accessors of a probe module.
using InstanceCountFn = int32_t (*)();
using InstanceFn = Instance* (*)(int32_t index);
inline constexpr const char* kInstanceCountSymbol = "tesselProbeInstanceCount";
inline constexpr const char* kInstanceSymbol = "tesselProbeInstance";

}  // namespace tessel::probe
