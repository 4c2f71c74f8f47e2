// The faulty module: a stereo pass-through effect with two parameters, a
// custom state section and a small editor that, with no fault switched on,
// passes every check of tessel-host check. Each environment variable below
// (set to anything) switches on one fault, for the check meant to find it:
//
//   TESSEL_FAULTY_ALLOCATE     allocates and frees in process (realtime: heap allocation)
//   TESSEL_FAULTY_LOCK         locks a mutex in process (realtime: locks and waits)
//   TESSEL_FAULTY_WRITE        writes to standard error in process (realtime: file, socket and terminal I/O)
//   TESSEL_FAULTY_SLEEP        sleeps in process (realtime: sleeping and yielding)
//   TESSEL_FAULTY_STATE_CRASH  crashes in setState on a custom section of the wrong length
//                              (state: corrupted stream)
//   TESSEL_FAULTY_HANG         loops for ever in process on odd blocks of more than 1000
//                              samples (processing: block sizes)
//   TESSEL_FAULTY_NAN          puts NaN into its output (processing: finite output)
//   TESSEL_FAULTY_DENORMAL     puts a denormal into the output of silence (processing: denormals)
//   TESSEL_FAULTY_BUS_COUNT    counts one event input bus more than it describes (component: buses)
//   TESSEL_FAULTY_TEXT         reads its Gain texts back as another value (parameters: value texts)
//   TESSEL_FAULTY_TIMER        leaves its editor's timer registered with the host (editor: timers and handlers)
//   TESSEL_FAULTY_LOAD_HANG    loops for ever while the module loads (module: load)
//   TESSEL_FAULTY_CREATE_OUT   leaves the out pointer as it was when createInstance refuses
//                              (module: create instances)
//   TESSEL_FAULTY_ARRANGEMENTS reads only as many arrangements as it has buses, so that
//                              setBusArrangements takes more arrangements than buses
//                              (component: arrangements)
//   TESSEL_FAULTY_ANY_ARRANGEMENT answers kResultOk for arrangements it does not take, one
//                              for each bus, keeping its stereo (component: arrangements)
//   TESSEL_FAULTY_ROUND_TRIP   reads Gain's plain values back on another scale than it gives
//                              them (parameters: normalized and plain values)
//   TESSEL_FAULTY_NULL_PLATFORM reads the platform type of isPlatformTypeSupported without
//                              looking whether there is one (editor: bad arguments)
//   TESSEL_FAULTY_PARTIAL_LOAD applies its custom section's first byte to Gain before it has
//                              read the rest, so a section cut short changes Gain while setState
//                              answers an error (state: truncated stream)
//   TESSEL_FAULTY_SHIFTING_ID  gives Mode a new ID in every instance after the first, so that
//                              a saved state's Mode finds no parameter in a fresh instance
//                              (state: save and restore)
//   TESSEL_FAULTY_DROP_CHANGE  puts Gain back to its default in every block: a value set through
//                              the controller never reaches the component's state
//                              (parameters: value reaches processing)
//
// The faults of the binary interface (the bus count, the timer) wrap the
// framework's own functions at link time (--wrap, see CMakeLists.txt); the
// refused createInstance, the arrangements, the round trip and the null
// platform type swap interface tables at run time (see faultyCreateInstance).
// The others are the product's code. The functions that misbehave in process
// are kept out of line under their own names, so that a report's stack
// names them.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "tessel/bridge/view.h"
#include "tessel/bus/bus.h"
#include "tessel/core/fault.h"
#include "tessel/core/format.h"
#include "tessel/param/builder.h"
#include "tessel/plugin/base_processor.h"
#include "tessel/runtime/product.h"
#include "tessel/runtime/services.h"
#include "tessel/ui/editorkit/kit.h"
#include "tessel/ui/image/image.h"
#include "tessel/vst3/abi.h"

namespace tessel::faulty {
namespace {

struct Faults {
  bool allocate, lock, write, sleep, stateCrash, hang, nan, denormal, busCount, text, timer, loadHang, createOut,
      arrangements, anyArrangement, roundTrip, nullPlatform, partialLoad, shiftingId, dropChange;
};

bool on(const char* name) { return std::getenv(name) != nullptr; }

const Faults& faults() {
  static const Faults f{on("TESSEL_FAULTY_ALLOCATE"), on("TESSEL_FAULTY_LOCK"),        on("TESSEL_FAULTY_WRITE"),
                        on("TESSEL_FAULTY_SLEEP"),    on("TESSEL_FAULTY_STATE_CRASH"), on("TESSEL_FAULTY_HANG"),
                        on("TESSEL_FAULTY_NAN"),      on("TESSEL_FAULTY_DENORMAL"),    on("TESSEL_FAULTY_BUS_COUNT"),
                        on("TESSEL_FAULTY_TEXT"),     on("TESSEL_FAULTY_TIMER"),       on("TESSEL_FAULTY_LOAD_HANG"),
                        on("TESSEL_FAULTY_CREATE_OUT"), on("TESSEL_FAULTY_ARRANGEMENTS"),
                        on("TESSEL_FAULTY_ANY_ARRANGEMENT"), on("TESSEL_FAULTY_ROUND_TRIP"),
                        on("TESSEL_FAULTY_NULL_PLATFORM"),                        on("TESSEL_FAULTY_PARTIAL_LOAD"),
                        on("TESSEL_FAULTY_SHIFTING_ID"), on("TESSEL_FAULTY_DROP_CHANGE")};
  return f;
}

// Read once while the module loads, never in process.
const bool faultsRead = (faults(), true);

}  // namespace

// The faults in process. Out of line, not cloned and not ending in a tail
// call, so that each shows in a stack under its name.
#define FAULTY_STAY() asm volatile("" ::: "memory")
#if defined(__clang__)
#define FAULTY_OUT_OF_LINE __attribute__((noinline))
#else
#define FAULTY_OUT_OF_LINE __attribute__((noinline, noipa))
#endif
FAULTY_OUT_OF_LINE void faultyAllocate() {
  static float* volatile kept;
  kept = new float[16];
  kept[0] = 1;
  delete[] kept;
  FAULTY_STAY();
}

FAULTY_OUT_OF_LINE void faultyLock() {
  static std::mutex mu;
  std::lock_guard lock(mu);
  FAULTY_STAY();
}

FAULTY_OUT_OF_LINE void faultyWrite() {
  static const char line[] = "faulty: process\n";
  if (::write(2, line, sizeof line - 1) < 0) return;
  FAULTY_STAY();
}

FAULTY_OUT_OF_LINE void faultySleep() {
  ::usleep(1);
  FAULTY_STAY();
}

// A loop that never ends, as a routine that steps through a long odd block
// by halves might (the other checks' blocks are even, short or split short
// by their parameter changes).
FAULTY_OUT_OF_LINE void faultySpin() {
  static std::atomic<bool> spinning{true};
  while (spinning.load(std::memory_order_relaxed)) {
  }
}

namespace {

// A static initializer that waits for something that never comes: the
// module never finishes loading.
const bool loaded = (faults().loadHang ? faultySpin() : void(), true);

}  // namespace

// Stands for a loader that trusts a length it read: it writes far outside
// anything mapped.
FAULTY_OUT_OF_LINE void faultyTrustLength(uint32_t length) {
  volatile int* volatile table = reinterpret_cast<volatile int*>(uintptr_t{64});
  table[length] = 1;
  FAULTY_STAY();
}

namespace {

// The faults of the interface tables. The framework's factory table gets
// a createInstance that, after a refusal, writes back whatever the caller's
// out pointer held (the framework's own nulls it first), and gives every
// instance it makes IAudioProcessor and IEditController tables of their own
// (copies with the faulty slots); the controller's createView gives every
// view an IPlugView table of its own.
std::mutex tablesMu;
vst3::tresult (*realCreateInstance)(vst3::IPluginFactory*, const char*, const char*, void**) = nullptr;
vst3::IAudioProcessorVtbl faultyProcessorVtbl;
const vst3::IAudioProcessorVtbl* realProcessorVtbl = nullptr;
vst3::IEditControllerVtbl faultyControllerVtbl;
const vst3::IEditControllerVtbl* realControllerVtbl = nullptr;
vst3::IPlugViewVtbl faultyViewVtbl;
const vst3::IPlugViewVtbl* realViewVtbl = nullptr;

constexpr uint32_t kGain = 0;

// The module has one input and one output bus. With the arrangements
// fault what lies past them is not read; with any arrangement, a refusal
// of one arrangement for each bus is answered kResultOk, the buses kept.
vst3::tresult faultySetBusArrangements(vst3::IAudioProcessor* self, vst3::SpeakerArrangement* inputs, int32_t numIns,
                                       vst3::SpeakerArrangement* outputs, int32_t numOuts) {
  if (faults().arrangements) {
    numIns = std::min(numIns, 1);
    numOuts = std::min(numOuts, 1);
  }
  vst3::tresult r = realProcessorVtbl->setBusArrangements(self, inputs, numIns, outputs, numOuts);
  if (faults().anyArrangement && numIns == 1 && numOuts == 1) return vst3::kResultOk;
  return r;
}

// Gain's plain values read back on a 36 dB scale where they are given on
// its 48 dB one (-24 to 24).
vst3::ParamValue faultyPlainToNormalized(vst3::IEditController* self, vst3::ParamID id, vst3::ParamValue plain) {
  if (id == kGain) return std::clamp((plain + 24) / 36, 0.0, 1.0);
  return realControllerVtbl->plainParamToNormalized(self, id, plain);
}

}  // namespace

// Compares the platform type before it looks at whether there is one.
FAULTY_OUT_OF_LINE vst3::tresult faultyPlatformType(vst3::IPlugView* self, const char* type) {
  volatile char first = type[0];
  (void)first;
  FAULTY_STAY();
  return realViewVtbl->isPlatformTypeSupported(self, type);
}

namespace {

vst3::IPlugView* faultyCreateView(vst3::IEditController* self, const char* name) {
  vst3::IPlugView* view = realControllerVtbl->createView(self, name);
  if (view == nullptr || !faults().nullPlatform) return view;
  std::lock_guard lock(tablesMu);
  if (view->lpVtbl != &faultyViewVtbl) {
    realViewVtbl = view->lpVtbl;
    faultyViewVtbl = *view->lpVtbl;
    faultyViewVtbl.isPlatformTypeSupported = faultyPlatformType;
    view->lpVtbl = &faultyViewVtbl;
  }
  return view;
}

// Gives the new object's face `iid` the faulty copy of its table.
template <class Face, class Vtbl, class Edit>
void swapTable(void* obj, const vst3::IID& iid, Vtbl& faulty, const Vtbl*& real, Edit edit) {
  auto* unknown = static_cast<vst3::FUnknown*>(obj);
  void* out = nullptr;
  if (unknown->lpVtbl->queryInterface(unknown, reinterpret_cast<const char*>(iid.data()), &out) != vst3::kResultOk ||
      out == nullptr) {
    return;
  }
  auto* face = static_cast<Face*>(out);
  {
    std::lock_guard lock(tablesMu);
    if (face->lpVtbl != &faulty) {
      real = face->lpVtbl;
      faulty = *face->lpVtbl;
      edit(faulty);
      face->lpVtbl = &faulty;
    }
  }
  face->lpVtbl->release(face);
}

vst3::tresult faultyCreateInstance(vst3::IPluginFactory* f, const char* cid, const char* iid, void** obj) {
  void* was = obj ? *obj : nullptr;
  vst3::tresult r = realCreateInstance(f, cid, iid, obj);
  if (r != vst3::kResultOk) {
    if (obj && faults().createOut) *obj = was;
    return r;
  }
  if (!obj || !*obj) return r;
  const Faults& fs = faults();
  if (fs.arrangements || fs.anyArrangement) {
    swapTable<vst3::IAudioProcessor>(*obj, vst3::IID_IAudioProcessor, faultyProcessorVtbl, realProcessorVtbl,
                                     [](vst3::IAudioProcessorVtbl& t) { t.setBusArrangements = faultySetBusArrangements; });
  }
  if (fs.roundTrip || fs.nullPlatform) {
    swapTable<vst3::IEditController>(*obj, vst3::IID_IEditController, faultyControllerVtbl, realControllerVtbl,
                                     [](vst3::IEditControllerVtbl& t) {
                                       if (faults().roundTrip) t.plainParamToNormalized = faultyPlainToNormalized;
                                       t.createView = faultyCreateView;
                                     });
  }
  return r;
}

// Writes one slot of a table the loader has made read-only after
// relocating it: the page is made writable for good (a test module's
// table, in its own process).
void writeSlot(void* slot, const void* value, size_t size) {
  const uintptr_t pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t page = reinterpret_cast<uintptr_t>(slot) & ~(pageSize - 1);
  if (::mprotect(reinterpret_cast<void*>(page), pageSize, PROT_READ | PROT_WRITE) != 0) return;
  std::memcpy(slot, value, size);
}

}  // namespace
}  // namespace tessel::faulty

extern "C" tessel::vst3::IPluginFactory* tesselGetPluginFactory();

namespace tessel::faulty {
namespace {

// The framework's factory table, reached through a factory made and let go
// of while the module loads, takes the faulty createInstance.
const bool tablesSwapped = [] {
  const Faults& fs = faults();
  if (!(fs.createOut || fs.arrangements || fs.anyArrangement || fs.roundTrip || fs.nullPlatform)) return false;
  vst3::IPluginFactory* f = tesselGetPluginFactory();
  if (!f) return false;
  auto* table = const_cast<vst3::IPluginFactoryVtbl*>(f->lpVtbl);
  f->lpVtbl->release(f);
  realCreateInstance = table->createInstance;
  auto* faulty = &faultyCreateInstance;
  writeSlot(&table->createInstance, &faulty, sizeof faulty);
  return true;
}();

constexpr uint32_t kMode = 1;

// Mode's ID: kMode, or with the shifting ID one drawn from a count of the
// instances made, as a product that numbers its parameters as it creates
// them might.
uint32_t modeID() {
  static std::atomic<uint32_t> made{0};
  uint32_t n = made.fetch_add(1);
  return faults().shiftingId ? kMode + 100 * n : kMode;
}

std::string gainText(double plain) { return Sprintf("%.1f dB", plain); }

Result<double> gainValue(std::string_view text) {
  if (text.ends_with(" dB")) text.remove_suffix(3);
  std::string s(text);
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(v)) {
    return Unexpected(Errorf("faulty: %q is not a gain", text));
  }
  return faults().text ? v + 0.5 : v;
}

// A solid panel: the editor is there to be attached, shown and removed.
class panel final : public editorkit::Content {
 public:
  bool Event(editorkit::Kit&, const native::Event&) override { return false; }
  plugin::EditorSize LogicalSize() override { return {240, 120}; }
  void Paint(editorkit::Frame& frame) override {
    image::Fill(frame.RGBA, frame.RGBA.Bounds(), {40, 90, 160, 255});
  }
};

class processor final : public plugin::BaseProcessor,
                        public plugin::StatefulProcessor,
                        public plugin::EditorProvider {
 public:
  processor() : BaseProcessor(bus::NewEffectStereo()) {
    auto gain = param::New(kGain, "Gain").Range(-24, 24).Default(0).Unit("dB").Formatter(gainText, gainValue).Build();
    auto mode = param::New(modeID(), "Mode").Range(0, 3).Steps(3).Build();
    Must(GetParameters()->Add({gain, mode}));
    gain_ = gain.get();
    gainDefault_ = gain->GetNormalized();
  }

  void ProcessAudio(process::Context& ctx) override {
    const Faults& f = faults();
    const int32_t n = static_cast<int32_t>(ctx.NumSamples());
    if (f.hang && n > 1000 && n % 2 == 1) faultySpin();
    if (f.allocate) faultyAllocate();
    if (f.lock) faultyLock();
    if (f.write) faultyWrite();
    if (f.sleep) faultySleep();
    // A processor that keeps its own copy of Gain and never reads the
    // host's changes: its copy goes back over the value in every block.
    if (f.dropChange) gain_->SetNormalized(gainDefault_);
    ctx.PassThrough();
    if (n == 0) return;
    for (const process::Channel& out : ctx.Output) {
      if (out.empty()) continue;
      if (f.nan) out[0] = NAN;
      if (f.denormal && out[0] == 0) out[0] = 1e-40f;
    }
  }

  // The custom section: "FLTY", a length (4) and that many bytes.
  Error SaveCustomState(io::Writer& w) override {
    static const uint8_t section[12] = {'F', 'L', 'T', 'Y', 4, 0, 0, 0, 1, 2, 3, 4};
    return w.Write(section);
  }
  Error LoadCustomState(io::Reader& r) override {
    uint8_t head[8];
    if (Error err = io::ReadFull(r, head)) return err;
    if (std::memcmp(head, "FLTY", 4) != 0) return Error::New("faulty: not a custom section");
    uint32_t length = uint32_t{head[4]} | uint32_t{head[5]} << 8 | uint32_t{head[6]} << 16 | uint32_t{head[7]} << 24;
    if (length != 4) {
      if (faults().stateCrash) faultyTrustLength(length);
      return Errorf("faulty: custom length %d", length);
    }
    uint8_t body[4];
    if (!faults().partialLoad) return io::ReadFull(r, body);
    // A loader that applies each byte as it reads it: the first sets Gain,
    // and a section cut short after it has changed Gain answers an error.
    for (uint8_t& b : body) {
      if (Error err = io::ReadFull(r, std::span<uint8_t>(&b, 1))) return err;
      if (&b == body) gain_->SetNormalized(b / 4.0);
    }
    return {};
  }

  std::unique_ptr<plugin::EditorView> CreateEditor(plugin::EditorContext ctx) override {
    editorkit::Options o;
    o.Title = "Tessel Faulty";
    return editorkit::New(std::move(ctx), std::make_shared<panel>(), std::move(o));
  }

 private:
  param::Parameter* gain_ = nullptr;  // the registry's, for the life of the processor
  double gainDefault_ = 0;
};

class faultyPlugin final : public plugin::Plugin {
 public:
  plugin::Info GetInfo() override {
    return {.ID = "audio.tessel.faulty", .Name = "Tessel Faulty", .Version = "1.0.0", .Vendor = "Tessel",
            .Category = "Fx"};
  }
  std::unique_ptr<plugin::Processor> CreateProcessor() override { return std::make_unique<processor>(); }
};

const bool registered = [] {
  runtime::Product product;
  product.Name = "Tessel Faulty";
  product.Factory = {"Tessel Tests", "", ""};
  product.Classes = {std::make_shared<faultyPlugin>()};
  runtime::RegisterAtLoad(product);
  return true;
}();

}  // namespace
}  // namespace tessel::faulty

// The binary-interface faults, wrapped around the framework's functions.
extern "C" {

int32_t __real_FwComponentGetBusCount(uintptr_t handle, int32_t type, int32_t dir);
void __real_stopPlugViewTimer(void* timer);

int32_t __wrap_FwComponentGetBusCount(uintptr_t handle, int32_t type, int32_t dir) {
  int32_t n = __real_FwComponentGetBusCount(handle, type, dir);
  if (tessel::faulty::faults().busCount && type == tessel::vst3::kEvent && dir == tessel::vst3::kInput) ++n;
  return n;
}

// The timer stops ticking and is let go of, but its registration with the
// host's run loop stays.
void __wrap_stopPlugViewTimer(void* timer) {
  if (!tessel::faulty::faults().timer) return __real_stopPlugViewTimer(timer);
  auto* t = static_cast<tessel::bridge::PlugViewTimer*>(timer);
  t->id.store(0);
  tessel::vst3::IRunLoop* loop = t->loop;
  loop->lpVtbl->release(loop);
  t->iface.lpVtbl->release(&t->iface);
}

}  // extern "C"
