// Factory programs and MIDI controller mapping, seen from a host: the
// programs probe module is loaded and driven through its interface tables
// only. The probe records every program it is asked to load together with
// the thread that asked, and one chunk per ProcessAudio call, so the tests
// see which selection was applied, where in the block and on which thread.
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/bundles.h"
#include "tests/support/stderr_capture.h"
#include "tests/testmodule/probe_control.h"
#include "tests/testmodule/programs_probe.h"
#include "tools/hostlib/hostlib.h"

namespace {

using namespace tessel;
using ControlBlock = tessel::probe::Instance;
using tessel::probe::ProgramsConfig;
using vst3::kInvalidArgument;
using vst3::kNoInterface;
using vst3::kNotImplemented;
using vst3::kResultFalse;
using vst3::kResultOk;
using vst3::tresult;

constexpr vst3::ParamID kProgramParam = 100;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

int32_t threadID() { return static_cast<int32_t>(syscall(SYS_gettid)); }

// The interface tables take an interface ID as a plain char pointer. The cast views the bytes of
// `iid` in place and copies nothing, so the ID must stay alive for the length of the call.
const char* iidArg(const vst3::IID& iid) { return reinterpret_cast<const char*>(iid.data()); }

// queryInterface on any face.
tresult query(void* face, const vst3::IID& iid, void** out) {
  // Any VST 3 interface table starts with the three FUnknown slots, so an interface pointer passed
  // as void* can be used as FUnknown here. On kResultOk the caller holds a new reference in *out
  // and has to give it back with release().
  auto* u = static_cast<vst3::FUnknown*>(face);
  return u->lpVtbl->queryInterface(u, iidArg(iid), out);
}
void release(void* face) {
  auto* u = static_cast<vst3::FUnknown*>(face);
  u->lpVtbl->release(u);
}

// The programs probe's exported accessors.
struct ProgramsModule {
  std::shared_ptr<host::Module> module;
  probe::InstanceCountFn count = nullptr;
  probe::InstanceFn instance = nullptr;
  probe::NextProgramsFn next = nullptr;
};

// The module is loaded at the first call and the static then keeps its shared_ptr, so the function
// pointers looked up from it stay usable in later tests. SetUp checks that none of them is null.
const ProgramsModule& programsModule() {
  static const ProgramsModule m = [] {
    ProgramsModule p;
    p.module = tessel::testing::ProgramsProbe();
    p.count = tessel::testing::Exported<probe::InstanceCountFn>(*p.module, probe::kInstanceCountSymbol);
    p.instance = tessel::testing::Exported<probe::InstanceFn>(*p.module, probe::kInstanceSymbol);
    p.next = tessel::testing::Exported<probe::NextProgramsFn>(*p.module, probe::kNextProgramsSymbol);
    return p;
  }();
  return m;
}

// The valid list the tests start from, changing a field or two for their case. List ID 7, the name
// "Factory" and default index 0 reappear as expected values further down, so a change here has to
// be made there too.
ProgramsConfig defaultConfig() {
  ProgramsConfig c{};
  c.id = 7;
  std::strcpy(c.name, "Factory");
  c.parameterID = kProgramParam;
  c.count = 4;
  const char* names[] = {"Init", "Bright", "Dark", "Wide"};
  for (int i = 0; i < 4; ++i) std::strcpy(c.names[i], names[i]);
  c.defaultIndex = 0;
  return c;
}

// Runs jobs one after another on a thread of its own: the tests' audio
// thread, so that a recorded thread ID tells which side applied a program.
class AudioThread {
 public:
  // The first job runs on the new thread and returns its ID, so the constructor does not finish
  // before loop() is serving jobs and id_ is set.
  AudioThread() : thread_([this] { loop(); }) { id_ = Run([] { return threadID(); }); }
  ~AudioThread() {
    {
      // done_ is set under the mutex, so loop() cannot check it, find it false and then fall
      // asleep after the notification has gone by. join() then waits until the queued jobs have
      // run.
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  AudioThread(const AudioThread&) = delete;
  AudioThread& operator=(const AudioThread&) = delete;

  // Blocks the caller until f has run on the audio thread and returns its result; an exception
  // from f is thrown again by get(). Calling it from a job on that same thread would wait forever,
  // since the thread would be waiting for itself.
  template <class F>
  auto Run(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    {
      std::lock_guard lock(mu_);
      // A packaged_task can only be moved while std::function needs a copyable callable, so the
      // queue holds a small lambda that refers to the task.
      jobs_.emplace_back([&task] { task(); });
    }
    cv_.notify_all();
    return result.get();
  }
  int32_t ID() const noexcept { return id_; }

 private:
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return done_ || !jobs_.empty(); });
        // The wait also ends when done_ is set. An empty queue here therefore means shutdown, and
        // jobs queued before the shutdown are still run first.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // The job runs with the mutex released, so other threads can queue work or start the
      // shutdown meanwhile.
      job();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool done_ = false;
  int32_t id_ = 0;
  // Declared last because members are initialised in order: the thread enters loop() at once and
  // needs the mutex, the condition variable, the queue and done_ to exist by then.
  std::thread thread_;
};

// One automation point of a block.
struct Point {
  vst3::ParamID id;
  int32_t offset;
  double value;
};

// (program index, thread ID) of one ApplyFactoryProgram call.
using Applied = std::vector<std::pair<int32_t, int32_t>>;
// (samples, program index shown by the program parameter) of one
// ProcessAudio call.
using Chunks = std::vector<std::pair<int32_t, int32_t>>;

// A test calls Create() first, then StartProcessing() if it needs blocks, and Block() only after
// that, since Block() uses proc_ unchecked. Selections and processing switches come from the
// test's own thread and blocks from audio_, so the thread ID in a recorded call tells which path
// loaded the program.
class ProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProgramsModule& m = programsModule();
    ASSERT_TRUE(m.module && m.count && m.instance && m.next) << "programs probe not loaded";
  }
  void TearDown() override {
    // The processing object was started on *inst_, so it has to go before the instance does.
    proc_.reset();
    inst_.reset();
    programsModule().next(nullptr);
  }

  // Creates the instance; the probe offers `config` (the default list when
  // null).
  void Create(const ProgramsConfig* config = nullptr) {
    const ProgramsModule& m = programsModule();
    // The list is on offer only while this instance is being created. Taking it back before the
    // result is checked keeps a failed creation from passing its list on to a later one.
    m.next(config);
    // norm() and programOf() scale by this count, so it must match the list on offer; 4 stands for
    // the default list.
    programs_ = config ? config->count : 4;
    auto in = host::Instance::CreateFirst(m.module);
    m.next(nullptr);
    ASSERT_TRUE(in) << in.error().Message();
    inst_ = std::move(*in);
    // Instances are numbered in creation order and destroyed ones still count, so the newest is at
    // count - 1.
    ctl_ = m.instance(m.count() - 1);
    ASSERT_NE(ctl_, nullptr);
  }

  // Activates and switches processing on: the selection word is "running".
  void StartProcessing() {
    host::ProcessingOptions o;
    o.maxSamplesPerBlock = 512;
    auto p = host::Processing::Start(*inst_, o);
    ASSERT_TRUE(p) << p.error().Message();
    proc_ = std::move(*p);
  }

  // Calls the processor's table directly and leaves proc_ as it is. A test can thus switch
  // processing off and still send a block through proc_ to see how the module answers.
  tresult SetProcessing(bool on) {
    vst3::IAudioProcessor* ap = inst_->Processor();
    return ap->lpVtbl->setProcessing(ap, on ? 1 : 0);
  }

  // A selection from the host's controller, on the test's main thread.
  tresult SelectValue(double normalized) {
    vst3::IEditController* ec = inst_->Controller();
    return ec->lpVtbl->setParamNormalized(ec, kProgramParam, normalized);
  }
  tresult Select(int32_t program) { return SelectValue(norm(program)); }

  // One process call on the audio thread with these automation points.
  tresult Block(std::vector<Point> points = {}, int32_t samples = 512) {
    // Points are added on the same thread that processes them. The lambda may refer to the
    // arguments because Run() returns only after it has finished.
    return audio_.Run([&] {
      for (const Point& p : points) EXPECT_TRUE(proc_->InputChanges().AddPoint(p.id, p.offset, p.value));
      return proc_->Process(samples);
    });
  }

  // A program's normalised value.
  double norm(int32_t program) const { return programs_ > 1 ? double(program) / double(programs_ - 1) : 0; }
  // lround rounds halves away from zero. With four programs 0.5 gives 1.5 and so program 2, while
  // 1/3 gives program 1. With one program the factor is 0 and any finite value gives program 0.
  int32_t programOf(double normalized) const {
    return static_cast<int32_t>(std::lround(normalized * double(programs_ - 1)));
  }
  // The program the program parameter shows.
  int32_t Program() const { return programOf(inst_->GetNormalized(kProgramParam)); }

  // Returns the whole history since the instance was created; nothing clears it between steps.
  // Tests therefore compare with a list that grows, and an unchanged list proves that a step
  // loaded nothing.
  Applied Calls() const {
    Applied out;
    const uint32_t n = ctl_->programCallCount.load();
    for (uint32_t i = 0; i < n; ++i) out.emplace_back(ctl_->programCalls[i].index, ctl_->programCalls[i].thread);
    return out;
  }
  // Pass a ChunkMark() taken before the block to get that block's chunks alone. A 512-sample block
  // with a change to program 1 at offset 128 reads as {128, 0}, {384, 1}.
  Chunks ChunksFrom(uint32_t first) const {
    Chunks out;
    const uint32_t n = ctl_->chunkCount.load();
    for (uint32_t i = first; i < n; ++i) out.emplace_back(ctl_->chunks[i].numSamples, programOf(ctl_->chunks[i].param0));
    return out;
  }
  uint32_t ChunkMark() const { return ctl_->chunkCount.load(); }

  // The component state, and loading one through IComponent::setState.
  std::vector<uint8_t> GetState() {
    auto s = inst_->GetState();
    EXPECT_TRUE(s) << s.error().Message();
    return s ? *s : std::vector<uint8_t>{};
  }
  tresult LoadState(std::vector<uint8_t> bytes) {
    // The local reference keeps the stream alive until setState has returned.
    auto stream = host::MakeRef<host::MemoryStream>(std::move(bytes));
    vst3::IComponent* c = inst_->Component();
    return c->lpVtbl->setState(c, stream->Iface());
  }

  // Taken when the fixture is built, on the thread that also runs the test body. A recorded call
  // with this ID was made directly inside a host call such as setParamNormalized.
  const int32_t main_ = threadID();
  AudioThread audio_;
  std::unique_ptr<host::Instance> inst_;
  std::unique_ptr<host::Processing> proc_;
  ControlBlock* ctl_ = nullptr;
  int32_t programs_ = 4;
};

// --- Validation of the program list ------------------------------------------------

struct InvalidListCase {
  // `change` spoils one field of a list that is otherwise valid, so a refusal has a single cause.
  // `message` is the logged line without its "tessel: " prefix and newline.
  const char* name;
  void (*change)(ProgramsConfig&);
  const char* message;
};

const InvalidListCase kInvalidLists[] = {
    {"negative list ID", [](ProgramsConfig& c) { c.id = -1; }, "invalid factory program list: invalid argument"},
    {"empty list name", [](ProgramsConfig& c) { c.name[0] = 0; }, "invalid factory program list: invalid argument"},
    {"no programs", [](ProgramsConfig& c) { c.count = 0; }, "invalid factory program list: invalid argument"},
    {"default index past the end", [](ProgramsConfig& c) { c.defaultIndex = 4; },
     "invalid factory program list: invalid argument"},
    {"negative default index", [](ProgramsConfig& c) { c.defaultIndex = -1; },
     "invalid factory program list: invalid argument"},
    {"second name empty", [](ProgramsConfig& c) { c.names[1][0] = 0; },
     "empty name for factory program 1: invalid argument"},
    {"parameter ID taken by Gain", [](ProgramsConfig& c) { c.parameterID = 0; },
     "register factory program parameter: parameter ID already registered: 0"},
};

TEST_F(ProgramsTest, InvalidListsStopInstanceCreation) {
  const ProgramsModule& m = programsModule();
  auto cls = m.module->FindClass();
  ASSERT_TRUE(cls) << cls.error().Message();
  vst3::IPluginFactory* f = m.module->Factory();
  for (const InvalidListCase& tc : kInvalidLists) {
    SCOPED_TRACE(tc.name);
    ProgramsConfig c = defaultConfig();
    tc.change(c);
    m.next(&c);
    const int32_t before = m.count();
    // Starts as a non-null marker, so the check below shows that the failed call itself cleared
    // the pointer.
    void* obj = reinterpret_cast<void*>(1);
    tresult r;
    std::string log;
    {
      tessel::testing::StderrCapture capture;
      r = f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(cls->cid.data()), iidArg(vst3::IID_IComponent),
                                    &obj);
      log = capture.Text();
    }
    m.next(nullptr);
    EXPECT_EQ(r, kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // The comparison is exact, so a second log line or any extra text would fail the test as well.
    EXPECT_EQ(log, std::string("tessel: ") + tc.message + "\n");
    // The processor was made and then destroyed again with the failed
    // instance.
    ASSERT_EQ(m.count(), before + 1);
    EXPECT_EQ(m.instance(before)->destroyed.load(), 1);
  }
  // The default list works again.
  ASSERT_NO_FATAL_FAILURE(Create());
}

// --- The program-change parameter ----------------------------------------------------

struct ParameterCase {
  const char* name;
  std::vector<std::string> programs;
  int32_t defaultIndex;
  // One less than the number of programs: four programs give 3 steps and one program gives 0. The
  // default value is the index divided by the steps, so index 2 of 4 is 2/3.
  int32_t stepCount;
  double defaultNormalized;
};

TEST_F(ProgramsTest, ProgramParameterDescribesTheList) {
  const ParameterCase cases[] = {
      {"four programs", {"Init", "Bright", "Dark", "Wide"}, 2, 3, 2.0 / 3.0},
      {"one program", {"Only"}, 0, 0, 0.0},
  };
  for (const ParameterCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    ProgramsConfig c = defaultConfig();
    c.count = static_cast<int32_t>(tc.programs.size());
    for (size_t i = 0; i < tc.programs.size(); ++i) std::strcpy(c.names[i], tc.programs[i].c_str());
    c.defaultIndex = tc.defaultIndex;
    // An ASSERT inside Create() leaves only Create(). The wrapper stops the test too, so that it
    // does not go on with a null instance.
    ASSERT_NO_FATAL_FAILURE(Create(&c));

    // Gain and Tone, then the program parameter.
    ASSERT_EQ(inst_->ParameterCount(), 3);
    auto info = inst_->GetParameterInfo(2);
    ASSERT_TRUE(info) << info.error().Message();
    EXPECT_EQ(info->id, kProgramParam);
    EXPECT_EQ(info->title, "Program");
    EXPECT_EQ(info->stepCount, tc.stepCount);
    EXPECT_EQ(info->flags, 0x8009);
    EXPECT_DOUBLE_EQ(info->defaultNormalized, tc.defaultNormalized);
    EXPECT_DOUBLE_EQ(inst_->GetNormalized(kProgramParam), tc.defaultNormalized);
    for (size_t i = 0; i < tc.programs.size(); ++i) {
      auto text = inst_->GetValueText(kProgramParam, norm(static_cast<int32_t>(i)));
      ASSERT_TRUE(text) << text.error().Message();
      EXPECT_EQ(*text, tc.programs[i]);
    }
    // Construction loads nothing.
    EXPECT_EQ(ctl_->programCallCount.load(), 0u);
    // Destroys this case's instance before the next one is made. Otherwise the old one would live
    // until Create() assigns over it, and two would exist for a while.
    inst_.reset();
  }
}

TEST_F(ProgramsTest, SingleProgramIsAlwaysSelected) {
  ProgramsConfig c = defaultConfig();
  c.count = 1;
  ASSERT_NO_FATAL_FAILURE(Create(&c));
  // With one program there are no steps, so each of these values maps to program 0. That is the
  // current program already, which is why the selections succeed but load nothing.
  for (double v : {0.0, 0.5, 1.0}) EXPECT_EQ(SelectValue(v), kResultOk);
  EXPECT_EQ(Calls(), Applied{});
  EXPECT_EQ(inst_->GetNormalized(kProgramParam), 0.0);
}

// --- IUnitInfo ------------------------------------------------------------------------

TEST_F(ProgramsTest, UnitInfoPresentsTheList) {
  ASSERT_NO_FATAL_FAILURE(Create());
  void* face = nullptr;
  ASSERT_EQ(query(inst_->Component(), vst3::IID_IUnitInfo, &face), kResultOk);
  ASSERT_NE(face, nullptr);
  auto* u = static_cast<vst3::IUnitInfo*>(face);
  const vst3::IUnitInfoVtbl& t = *u->lpVtbl;

  // The face leads back to the one component object.
  void* back = nullptr;
  ASSERT_EQ(t.queryInterface(u, iidArg(vst3::IID_IComponent), &back), kResultOk);
  // Both faces must belong to one object, so asking the unit face for IComponent has to give the
  // very pointer the host already holds.
  EXPECT_EQ(back, inst_->Component());
  release(back);

  EXPECT_EQ(t.getUnitCount(u), 1);
  vst3::UnitInfo unit;
  // The filler pattern makes untouched fields visible. After a successful call the fields must
  // have changed, and after the refused call below unit.id must still read 0x55555555.
  std::memset(&unit, 0x55, sizeof unit);
  ASSERT_EQ(t.getUnitInfo(u, 0, &unit), kResultOk);
  EXPECT_EQ(unit.id, 0);
  EXPECT_EQ(unit.parentUnitId, -1);
  EXPECT_EQ(host::FromUTF16(unit.name), "Factory");
  EXPECT_EQ(unit.programListId, 7);
  std::memset(&unit, 0x55, sizeof unit);
  EXPECT_EQ(t.getUnitInfo(u, 1, &unit), kInvalidArgument);
  EXPECT_EQ(unit.id, 0x55555555);
  EXPECT_EQ(t.getUnitInfo(u, 0, nullptr), kInvalidArgument);

  EXPECT_EQ(t.getProgramListCount(u), 1);
  vst3::ProgramListInfo list;
  std::memset(&list, 0x55, sizeof list);
  ASSERT_EQ(t.getProgramListInfo(u, 0, &list), kResultOk);
  EXPECT_EQ(list.id, 7);
  EXPECT_EQ(list.programCount, 4);
  EXPECT_EQ(host::FromUTF16(list.name), "Factory");
  // "Factory" has seven characters, so index 7 is its terminator.
  EXPECT_EQ(list.name[7], u'\0');
  EXPECT_EQ(list.name[127], u'\0');  // zeroed whole
  EXPECT_EQ(t.getProgramListInfo(u, 1, &list), kInvalidArgument);
  EXPECT_EQ(t.getProgramListInfo(u, 0, nullptr), kInvalidArgument);

  const char* names[] = {"Init", "Bright", "Dark", "Wide"};
  vst3::String128 name{};
  for (int32_t i = 0; i < 4; ++i) {
    ASSERT_EQ(t.getProgramName(u, 7, i, name), kResultOk);
    EXPECT_EQ(host::FromUTF16(name), names[i]);
  }
  struct NameCase {
    int32_t list, index;
    tresult want;
  };
  // Index 4 is the first past the four programs, and lists 8 and -1 do not exist. These give
  // kResultFalse, whereas a null output pointer gives kInvalidArgument.
  for (NameCase nc : {NameCase{7, 4, kResultFalse}, NameCase{7, -1, kResultFalse}, NameCase{8, 0, kResultFalse},
                      NameCase{-1, 0, kResultFalse}}) {
    SCOPED_TRACE(::testing::Message() << "list " << nc.list << " index " << nc.index);
    EXPECT_EQ(t.getProgramName(u, nc.list, nc.index, name), nc.want);
  }
  EXPECT_EQ(t.getProgramName(u, 7, 0, nullptr), kInvalidArgument);

  // The slots the module answers itself.
  vst3::String128 attr{};
  EXPECT_EQ(t.getProgramInfo(u, 7, 0, "name", attr), kResultFalse);
  EXPECT_EQ(t.hasProgramPitchNames(u, 7, 0), kResultFalse);
  EXPECT_EQ(t.getProgramPitchName(u, 7, 0, 60, attr), kResultFalse);
  EXPECT_EQ(t.getSelectedUnit(u), 0);
  EXPECT_EQ(t.selectUnit(u, 0), kResultOk);
  EXPECT_EQ(t.selectUnit(u, 5), kInvalidArgument);
  // A marker value: the refused getUnitByBus call must leave the output alone.
  vst3::UnitID unitId = 42;
  EXPECT_EQ(t.getUnitByBus(u, vst3::kEvent, vst3::kInput, 0, 0, &unitId), kResultFalse);
  EXPECT_EQ(unitId, 42);
  EXPECT_EQ(t.setUnitProgramData(u, 7, 0, nullptr), kNotImplemented);
  release(face);
}

TEST_F(ProgramsTest, ProductWithoutCapabilitiesRefusesBothFaces) {
  auto in = host::Instance::CreateFirst(tessel::testing::Lumavox());
  ASSERT_TRUE(in) << in.error().Message();
  for (const vst3::IID* iid : {&vst3::IID_IUnitInfo, &vst3::IID_IMidiMapping}) {
    void* face = reinterpret_cast<void*>(1);
    EXPECT_EQ(query((*in)->Component(), *iid, &face), kNoInterface);
    EXPECT_EQ(face, nullptr);
  }
}

// --- IMidiMapping ---------------------------------------------------------------------

TEST_F(ProgramsTest, MidiMappingRefusesOutOfRangeQueriesWithoutAskingTheProcessor) {
  ASSERT_NO_FATAL_FAILURE(Create());
  void* face = nullptr;
  // Asked of the controller here and of the component in the next test, so the face is shown to be
  // reachable from both.
  ASSERT_EQ(query(inst_->Controller(), vst3::IID_IMidiMapping, &face), kResultOk);
  auto* mm = static_cast<vst3::IMidiMapping*>(face);
  // The mapper would answer every query with Tone.
  ctl_->mappedParam.store(1);
  ctl_->mappingFound.store(1);
  struct Query {
    int32_t bus;
    int16_t channel, controller;
  };
  // Each query breaks one range and keeps the other two values valid. The accepted ranges are
  // buses 0 to 1, channels 0 to 15 and controllers 0 to 129.
  const Query refused[] = {
      {0, 16, 7}, {0, -1, 7}, {0, 0, 130}, {0, 0, -1}, {-1, 0, 7}, {2, 0, 7},
  };
  for (Query q : refused) {
    SCOPED_TRACE(::testing::Message() << "bus " << q.bus << " channel " << q.channel << " controller "
                                      << q.controller);
    vst3::ParamID id = 12345;
    EXPECT_EQ(mm->lpVtbl->getMidiControllerAssignment(mm, q.bus, q.channel, q.controller, &id), kResultFalse);
    EXPECT_EQ(id, 12345u);
  }
  EXPECT_EQ(mm->lpVtbl->getMidiControllerAssignment(mm, 0, 0, 7, nullptr), kInvalidArgument);
  // The mapper is set to say yes, so a count of zero shows that the refusals came before the
  // processor was asked.
  EXPECT_EQ(ctl_->mappingQueries.load(), 0);

  // The last of each range is asked.
  vst3::ParamID id = 0;
  EXPECT_EQ(mm->lpVtbl->getMidiControllerAssignment(mm, 1, 15, 129, &id), kResultOk);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(ctl_->mappingQueries.load(), 1);
  release(face);
}

TEST_F(ProgramsTest, MidiMappingAcceptsOnlyRegisteredParameters) {
  ASSERT_NO_FATAL_FAILURE(Create());
  void* face = nullptr;
  ASSERT_EQ(query(inst_->Component(), vst3::IID_IMidiMapping, &face), kResultOk);
  auto* mm = static_cast<vst3::IMidiMapping*>(face);
  struct Answer {
    const char* name;
    uint32_t param;
    bool found;
    tresult want;
  };
  const Answer answers[] = {
      {"no parameter ID", 0xFFFFFFFF, true, kResultFalse},
      {"unregistered", 55, true, kResultFalse},
      {"not found", 1, false, kResultFalse},
      {"Gain", 0, true, kResultOk},
      {"Tone", 1, true, kResultOk},
      {"the program parameter", kProgramParam, true, kResultOk},
  };
  int32_t asked = 0;
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.name);
    ctl_->mappedParam.store(a.param);
    ctl_->mappingFound.store(a.found ? 1 : 0);
    vst3::ParamID id = 777;
    EXPECT_EQ(mm->lpVtbl->getMidiControllerAssignment(mm, 0, 3, 74, &id), a.want);
    EXPECT_EQ(id, a.want == kResultOk ? a.param : 777u);
    // These queries are in range, so each reaches the processor exactly once, even when its answer
    // is then refused for naming an unregistered parameter.
    EXPECT_EQ(ctl_->mappingQueries.load(), ++asked);
  }
  release(face);
}

// --- Selection: controller, processing switch, blocks and state --------------------------

TEST_F(ProgramsTest, SelectionWhileIdleAppliesAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Create());
  // 0.5 × 3 = 1.5, rounded half away from zero.
  EXPECT_EQ(SelectValue(0.5), kResultOk);
  EXPECT_EQ(Calls(), (Applied{{2, main_}}));
  EXPECT_EQ(Program(), 2);
  // The current program again, by the same and by another value.
  EXPECT_EQ(SelectValue(0.5), kResultOk);
  // 0.6 × 3 = 1.8 rounds to 2 as well. Programs are compared by index and not by value, so this
  // loads nothing.
  EXPECT_EQ(SelectValue(0.6), kResultOk);
  EXPECT_EQ(Calls(), (Applied{{2, main_}}));
  // Out-of-range values are clamped.
  EXPECT_EQ(SelectValue(7.0), kResultOk);
  EXPECT_EQ(SelectValue(-1.0), kResultOk);
  // 7.0 becomes 1.0, which is program 3, and -1.0 becomes 0.0, which is program 0. Each differs
  // from the program before it, so both are loaded.
  EXPECT_EQ(Calls(), (Applied{{2, main_}, {3, main_}, {0, main_}}));
  EXPECT_EQ(Program(), 0);
}

TEST_F(ProgramsTest, SelectionAfterProcessingStoppedAppliesAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Create());
  ASSERT_NO_FATAL_FAILURE(StartProcessing());
  ASSERT_EQ(SetProcessing(false), kResultOk);
  EXPECT_EQ(Select(3), kResultOk);
  EXPECT_EQ(Calls(), (Applied{{3, main_}}));
  // Back on, nothing is left to apply.
  ASSERT_EQ(SetProcessing(true), kResultOk);
  EXPECT_EQ(Block(), kResultOk);
  EXPECT_EQ(Calls(), (Applied{{3, main_}}));
}

TEST_F(ProgramsTest, SelectionWhileRunningWaitsForTheNextBlock) {
  ASSERT_NO_FATAL_FAILURE(Create());
  ASSERT_NO_FATAL_FAILURE(StartProcessing());
  EXPECT_EQ(Select(2), kResultOk);
  EXPECT_EQ(Select(1), kResultOk);  // replaces the first
  EXPECT_EQ(Calls(), Applied{});
  // The parameter keeps showing the loaded program; a waiting selection is not visible in it.
  EXPECT_EQ(Program(), 0);

  uint32_t mark = ChunkMark();
  EXPECT_EQ(Block(), kResultOk);
  EXPECT_EQ(Calls(), (Applied{{1, audio_.ID()}}));
  // Applied before any audio of the block.
  EXPECT_EQ(ChunksFrom(mark), (Chunks{{512, 1}}));
  EXPECT_EQ(Program(), 1);

  // Nothing pending any more; the current program selected again loads
  // nothing either.
  EXPECT_EQ(Block(), kResultOk);
  EXPECT_EQ(Select(1), kResultOk);
  EXPECT_EQ(Block(), kResultOk);
  EXPECT_EQ(Calls(), (Applied{{1, audio_.ID()}}));
}

TEST_F(ProgramsTest, UnusableValuesAreRefused) {
  ASSERT_NO_FATAL_FAILURE(Create());
  for (double v : {kNaN, kInf, -kInf}) {
    SCOPED_TRACE(v);
    // Infinities are refused and not clamped, unlike finite values outside 0 to 1.
    EXPECT_EQ(SelectValue(v), kResultFalse);
  }
  EXPECT_EQ(Calls(), Applied{});

  // Nor do they replace a pending selection.
  ASSERT_NO_FATAL_FAILURE(StartProcessing());
  EXPECT_EQ(Select(2), kResultOk);
  for (double v : {kNaN, kInf, -kInf}) EXPECT_EQ(SelectValue(v), kResultFalse);
  EXPECT_EQ(Block(), kResultOk);
  EXPECT_EQ(Calls(), (Applied{{2, audio_.ID()}}));
}

// A block meeting a selection that is pending (or none) and the host's own
// automation.
struct BlockCase {
  // A pending selection is loaded at the start of a block unless the block carries usable program
  // automation. Then the automation wins, and the selection waits for a later block, unless the
  // automation ends on that same program, which settles it. With 1 pending and program 3 automated
  // at offset 128, the block plays 128 samples of program 0 and 384 of program 3, and 1 stays
  // pending.
  const char* name;
  int32_t pending;  // -1: none
  std::vector<Point> automation;
  std::vector<int32_t> applied;  // in this block, on the audio thread
  Chunks chunks;
  int32_t stillPending;  // the selection left for a later block, or -1
};

TEST_F(ProgramsTest, PendingSelectionMeetsHostAutomation) {
  const double p1 = 1.0 / 3.0, p3 = 1.0;
  const BlockCase cases[] = {
      {"no automation", 2, {}, {2}, {{512, 2}}, -1},
      {"automation of the same program", 1, {{kProgramParam, 128, p1}}, {1}, {{128, 0}, {384, 1}}, -1},
      {"automation of another program", 1, {{kProgramParam, 128, p3}}, {3}, {{128, 0}, {384, 3}}, 1},
      {"another program, then the same",
       1,
       {{kProgramParam, 64, p3}, {kProgramParam, 128, p1}},
       {3, 1},
       {{64, 0}, {64, 3}, {384, 1}},
       -1},
      {"automation of the current program", 2, {{kProgramParam, 128, 0.0}}, {}, {{128, 0}, {384, 0}}, 2},
      {"unusable automation", 2, {{kProgramParam, 128, kNaN}}, {2}, {{128, 2}, {384, 2}}, -1},
      {"automation of another parameter", 2, {{0, 128, 0.25}}, {2}, {{128, 2}, {384, 2}}, -1},
      {"automation without a pending selection", -1, {{kProgramParam, 256, p3}}, {3}, {{256, 0}, {256, 3}}, -1},
  };
  for (const BlockCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_NO_FATAL_FAILURE(StartProcessing());
    if (tc.pending >= 0) {
      ASSERT_EQ(Select(tc.pending), kResultOk);
    }
    ASSERT_EQ(Calls(), Applied{});

    uint32_t mark = ChunkMark();
    EXPECT_EQ(Block(tc.automation), kResultOk);
    Applied want;
    for (int32_t i : tc.applied) want.emplace_back(i, audio_.ID());
    EXPECT_EQ(Calls(), want);
    EXPECT_EQ(ChunksFrom(mark), tc.chunks);

    // What is left pending survives a block in which the host selects a
    // third program, and only that is loaded by the next block without
    // automation.
    const int32_t shown = want.empty() ? 0 : want.back().first;
    // Picks the lowest index that is neither shown nor pending. With 3 shown and 1 pending that is
    // 0; with 0 shown and 2 pending it is 1. Being different from both, it is sure to cause a load
    // of its own.
    int32_t other = 0;
    while (other == shown || other == tc.stillPending) ++other;
    EXPECT_EQ(Block({{kProgramParam, 0, norm(other)}}), kResultOk);
    want.emplace_back(other, audio_.ID());
    mark = ChunkMark();
    EXPECT_EQ(Block(), kResultOk);
    if (tc.stillPending >= 0) want.emplace_back(tc.stillPending, audio_.ID());
    EXPECT_EQ(Calls(), want);
    EXPECT_EQ(ChunksFrom(mark), (Chunks{{512, want.back().first}}));
    // One more empty block shows that the selection was used up and is not loaded a second time.
    EXPECT_EQ(Block(), kResultOk);
    EXPECT_EQ(Calls(), want);
    EXPECT_EQ(Program(), want.back().first);
    proc_.reset();
    inst_.reset();
  }
}

TEST_F(ProgramsTest, ProcessingOffKeepsThePendingSelection) {
  ASSERT_NO_FATAL_FAILURE(Create());
  ASSERT_NO_FATAL_FAILURE(StartProcessing());
  EXPECT_EQ(Select(2), kResultOk);
  ASSERT_EQ(SetProcessing(false), kResultOk);
  // A process call while processing is off does nothing at all.
  uint32_t mark = ChunkMark();
  EXPECT_EQ(Block(), kResultOk);
  // No chunk means that ProcessAudio was not reached, although the process call returned
  // kResultOk.
  EXPECT_EQ(ChunksFrom(mark), Chunks{});
  EXPECT_EQ(Calls(), Applied{});

  ASSERT_EQ(SetProcessing(true), kResultOk);
  EXPECT_EQ(Block(), kResultOk);
  EXPECT_EQ(Calls(), (Applied{{2, audio_.ID()}}));
}

TEST_F(ProgramsTest, SelectionWhileStoppedReplacesThePendingOne) {
  ASSERT_NO_FATAL_FAILURE(Create());
  ASSERT_NO_FATAL_FAILURE(StartProcessing());
  EXPECT_EQ(Select(2), kResultOk);
  ASSERT_EQ(SetProcessing(false), kResultOk);
  EXPECT_EQ(Select(3), kResultOk);
  EXPECT_EQ(Calls(), (Applied{{3, main_}}));
  ASSERT_EQ(SetProcessing(true), kResultOk);
  EXPECT_EQ(Block(), kResultOk);
  // If the earlier selection of program 2 were still waiting, this block would have added it to
  // the history.
  EXPECT_EQ(Calls(), (Applied{{3, main_}}));
  EXPECT_EQ(Program(), 3);
}

// A state load with the selection word in each of its states.
struct StateCase {
  const char* name;
  bool pending;       // a selection is pending at the load
  bool stoppedFirst;  // processing is switched off before the load
};

TEST_F(ProgramsTest, StateLoadDiscardsThePendingSelection) {
  const StateCase cases[] = {
      {"running", false, false},
      {"pending while running", true, false},
      {"pending while not running", true, true},
  };
  for (const StateCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_EQ(Select(1), kResultOk);
    // Saved while program 1 is current. Program 3 is selected next so that the restored value
    // differs from the one shown just before the load.
    std::vector<uint8_t> saved = GetState();
    ASSERT_EQ(Select(3), kResultOk);
    ASSERT_EQ(Calls(), (Applied{{1, main_}, {3, main_}}));

    ASSERT_NO_FATAL_FAILURE(StartProcessing());
    if (tc.pending) {
      ASSERT_EQ(Select(2), kResultOk);
    }
    if (tc.stoppedFirst) {
      ASSERT_EQ(SetProcessing(false), kResultOk);
    }
    // The load restores the parameter without loading the program.
    ASSERT_EQ(LoadState(saved), kResultOk);
    EXPECT_EQ(Program(), 1);
    if (tc.stoppedFirst) {
      ASSERT_EQ(SetProcessing(true), kResultOk);
    }
    EXPECT_EQ(Block(), kResultOk);
    // Selection 2 would appear here as a third call if the load had left it pending.
    EXPECT_EQ(Calls(), (Applied{{1, main_}, {3, main_}}));

    // The running bit survived: a selection waits for the next block.
    EXPECT_EQ(Select(2), kResultOk);
    // Still two calls, so the selection was not loaded on this thread. A load that lost the
    // running state would have made it apply at once.
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Block(), kResultOk);
    EXPECT_EQ(Calls(), (Applied{{1, main_}, {3, main_}, {2, audio_.ID()}}));
    proc_.reset();
    inst_.reset();
  }
}

TEST_F(ProgramsTest, FailedStateLoadKeepsThePendingSelection) {
  ASSERT_NO_FATAL_FAILURE(Create());
  ASSERT_NO_FATAL_FAILURE(StartProcessing());
  EXPECT_EQ(Select(2), kResultOk);
  // The bytes are not a valid state. A refused load must not touch the pending selection, which
  // the next block then loads.
  EXPECT_EQ(LoadState({'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e'}), kResultFalse);
  EXPECT_EQ(Block(), kResultOk);
  EXPECT_EQ(Calls(), (Applied{{2, audio_.ID()}}));
}

// --- Faults in the processor ---------------------------------------------------------

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

TEST_F(ProgramsTest, FaultsWhileLoadingOrMappingAreCaught) {
  ASSERT_NO_FATAL_FAILURE(Create());
  ctl_->throwMask.store(probe::kApplyProgram | probe::kMidiMapping);
  std::string log;
  {
    tessel::testing::StderrCapture capture;
    // Processing has not started, so the program is loaded inside this call and the fault comes
    // back as its result.
    EXPECT_EQ(Select(2), kResultFalse);
    log = capture.Text();
  }
  // Only the start is compared, since more text may follow the first line.
  EXPECT_TRUE(startsWith(log, "tessel: panic in FwEditControllerSetParamNormalized: probe fault applying a program\n"))
      << log;
  // The parameter shows a program only once it has been loaded.
  EXPECT_EQ(Program(), 0);

  ASSERT_NO_FATAL_FAILURE(StartProcessing());
  EXPECT_EQ(Select(2), kResultOk);
  {
    tessel::testing::StderrCapture capture;
    // While running, the selection itself succeeds and the fault arises later, in the block. The
    // block still reports kResultOk to the host, and the log carries the fault.
    EXPECT_EQ(Block(), kResultOk);
    log = capture.Text();
  }
  EXPECT_TRUE(startsWith(log, "tessel: panic in FwAudioProcess: probe fault applying a program\n")) << log;
  EXPECT_EQ(Program(), 0);

  void* face = nullptr;
  ASSERT_EQ(query(inst_->Component(), vst3::IID_IMidiMapping, &face), kResultOk);
  auto* mm = static_cast<vst3::IMidiMapping*>(face);
  // The mapper would report a match, so the refusal can come only from the fault.
  ctl_->mappingFound.store(1);
  vst3::ParamID id = 777;
  {
    tessel::testing::StderrCapture capture;
    EXPECT_EQ(mm->lpVtbl->getMidiControllerAssignment(mm, 0, 0, 1, &id), kResultFalse);
    log = capture.Text();
  }
  EXPECT_TRUE(startsWith(log, "tessel: panic in FwGetMIDIControllerAssignment: probe fault mapping a controller\n"))
      << log;
  EXPECT_EQ(id, 777u);
  release(face);

  // The instance goes on working.
  ctl_->throwMask.store(0);
  EXPECT_EQ(Select(3), kResultOk);
  EXPECT_EQ(Block(), kResultOk);
  // Neither failed load is in the history, so the record holds the later selection alone.
  EXPECT_EQ(Calls(), (Applied{{3, audio_.ID()}}));
}

}  // namespace
