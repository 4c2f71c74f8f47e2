// A minimal single-component plug-in (component and edit controller on one
// object) whose controller answers setComponentState with kNotImplemented,
// as controllers built on the SDK's single-component helper do. Its one
// parameter, "Gain", is the whole component state: one little-endian
// double.

#include <atomic>
#include <cstring>

#include "tessel/vst3/abi.h"

using namespace tessel::vst3;

// C linkage keeps the symbol names unmangled, and default visibility exports them even in a build
// that hides symbols, so a host can look them up by name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Sixteen characters with no terminator: getClassInfo copies them and createInstance compares them
// as raw bytes, not as a string.
constexpr TUID kCid = {'s', 'i', 'n', 'g', 'l', 'e', '-', 'c', 'o', 'm', 'p', 'o', 'n', 'e', 'n', 't'};

// Both interfaces live in one object and share one count and one gain. The component has to stay
// the first member, since ofC casts its address straight to Plugin. The count starts at 1 for the
// creator.
struct Plugin {
  IComponent component;
  IEditController controller;
  std::atomic<uint32_t> refs{1};
  double gain = 1;
};

Plugin* ofC(IComponent* c) { return reinterpret_cast<Plugin*>(c); }
Plugin* ofE(IEditController* e) {
  // Steps back from the embedded controller to the start of the object: if the member sits 8 bytes
  // in, 0x1008 gives 0x1000.
  return reinterpret_cast<Plugin*>(reinterpret_cast<char*>(e) - offsetof(Plugin, controller));
}

tresult query(Plugin* p, const char* iid, void** obj) {
  if (obj == nullptr || iid == nullptr) return kInvalidArgument;
  *obj = nullptr;
  // Both interfaces end up here, so FUnknown gives the component's address whichever one is asked,
  // and callers can compare identities. IPluginBase is likewise answered by the component.
  if (iidEqual(iid, IID_FUnknown) || iidEqual(iid, IID_IComponent) ||
      iidEqual(iid, IID_IPluginBase)) {
    *obj = &p->component;
  } else if (iidEqual(iid, IID_IEditController)) {
    *obj = &p->controller;
  } else {
    return kNoInterface;
  }
  p->refs.fetch_add(1);
  return kResultOk;
}
uint32_t release(Plugin* p) {
  // fetch_sub returns the count before the subtraction, so the last release sees 1 and gets 0. The
  // result is kept in a local because the object may be gone by the return.
  uint32_t n = p->refs.fetch_sub(1) - 1;
  if (n == 0) delete p;
  return n;
}

tresult readGain(IBStream* s, double* gain) {
  uint8_t b[8];
  int32_t got = 0;
  // A short read counts as failure, and the stored gain is written only after all eight bytes have
  // arrived.
  if (s == nullptr || s->lpVtbl->read(s, b, 8, &got) != kResultOk || got != 8) return kResultFalse;
  uint64_t bits = 0;
  // Each byte is widened before the shift, as shifting an int by 32 or more is undefined. For 1.0
  // the bytes are six zeros, then F0 and 3F, giving 0x3FF0000000000000 on a host of either byte
  // order.
  for (int i = 0; i < 8; ++i) bits |= uint64_t{b[i]} << (8 * i);
  std::memcpy(gain, &bits, 8);
  return kResultOk;
}
tresult writeGain(IBStream* s, double gain) {
  uint64_t bits;
  std::memcpy(&bits, &gain, 8);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
  int32_t put = 0;
  if (s == nullptr || s->lpVtbl->write(s, b, 8, &put) != kResultOk || put != 8) return kResultFalse;
  return kResultOk;
}

void putTitle(TChar* dst, const char* text) {
  size_t i = 0;
  // Stops after 127 characters to leave room for the terminator, so dst must hold 128 elements for
  // the longest text. Characters are widened one by one, which suits ASCII only.
  for (; text[i] != 0 && i < 127; ++i) dst[i] = static_cast<TChar>(text[i]);
  dst[i] = 0;
}

const IComponentVtbl kComponent = [] {
  // Value-initialised, so a slot not assigned below stays null.
  IComponentVtbl v{};
  v.queryInterface = [](IComponent* c, const char* iid, void** obj) { return query(ofC(c), iid, obj); };
  v.addRef = [](IComponent* c) { return ofC(c)->refs.fetch_add(1) + 1; };
  v.release = [](IComponent* c) { return release(ofC(c)); };
  v.initialize = [](IComponent*, FUnknown*) { return kResultOk; };
  v.terminate = [](IComponent*) { return kResultOk; };
  // There is no separate controller class to name; the controller is reached by querying the
  // component for IEditController.
  v.getControllerClassId = [](IComponent*, char*) { return kNotImplemented; };
  v.getBusCount = [](IComponent*, MediaType, BusDirection) { return int32_t{0}; };
  // Writes the same gain that getParamNormalized reads, so the controller shows a restored state
  // without being told.
  v.setState = [](IComponent* c, IBStream* s) { return readGain(s, &ofC(c)->gain); };
  v.getState = [](IComponent* c, IBStream* s) { return writeGain(s, ofC(c)->gain); };
  return v;
}();

const IEditControllerVtbl kController = [] {
  IEditControllerVtbl v{};
  v.queryInterface = [](IEditController* e, const char* iid, void** obj) {
    return query(ofE(e), iid, obj);
  };
  v.addRef = [](IEditController* e) { return ofE(e)->refs.fetch_add(1) + 1; };
  v.release = [](IEditController* e) { return release(ofE(e)); };
  v.initialize = [](IEditController*, FUnknown*) { return kResultOk; };
  v.terminate = [](IEditController*) { return kResultOk; };
  // The single-component helper's answer: the component has the state already.
  v.setComponentState = [](IEditController*, IBStream*) { return kNotImplemented; };
  v.getParameterCount = [](IEditController*) { return int32_t{1}; };
  v.getParameterInfo = [](IEditController*, int32_t index, ParameterInfo* info) {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    putTitle(info->title, "Gain");
    // Matches the gain a new Plugin starts with; the fields not set here remain zero from the
    // memset.
    info->defaultNormalizedValue = 1;
    return kResultOk;
  };
  v.getParamStringByValue = [](IEditController*, ParamID, ParamValue value, TChar* text) {
    // 0.5 itself reads "loud" and 0.49 "quiet".
    putTitle(text, value >= 0.5 ? "loud" : "quiet");
    return kResultOk;
  };
  v.getParamNormalized = [](IEditController* e, ParamID) { return ofE(e)->gain; };
  v.setParamNormalized = [](IEditController* e, ParamID, ParamValue value) {
    ofE(e)->gain = value;
    return kResultOk;
  };
  // The handler is not kept, so no reference is taken on it.
  v.setComponentHandler = [](IEditController*, IComponentHandler*) { return kResultOk; };
  v.createView = [](IEditController*, const char*) { return static_cast<IPlugView*>(nullptr); };
  return v;
}();

IPluginFactory gFactory;
const IPluginFactoryVtbl kFactory = [] {
  IPluginFactoryVtbl v{};
  v.queryInterface = [](IPluginFactory* f, const char* iid, void** obj) {
    if (obj == nullptr || iid == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (!iidEqual(iid, IID_FUnknown) && !iidEqual(iid, IID_IPluginFactory)) return kNoInterface;
    *obj = f;
    return kResultOk;
  };
  // The factory is a static object that is never freed, so the count is a constant and
  // queryInterface hands out the pointer without counting.
  v.addRef = [](IPluginFactory*) { return uint32_t{1}; };
  v.release = [](IPluginFactory*) { return uint32_t{1}; };
  v.getFactoryInfo = [](IPluginFactory*, PFactoryInfo* info) {
    if (info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    return kResultOk;
  };
  v.countClasses = [](IPluginFactory*) { return int32_t{1}; };
  v.getClassInfo = [](IPluginFactory*, int32_t index, PClassInfo* info) {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, kCid, sizeof kCid);
    info->cardinality = PClassInfo::kManyInstances;
    std::strcpy(info->category, kVstAudioEffectClass);
    std::strcpy(info->name, "Single Component Stub");
    return kResultOk;
  };
  v.createInstance = [](IPluginFactory*, const char* cid, const char* iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || std::memcmp(cid, kCid, sizeof kCid) != 0) return kInvalidArgument;
    // Starts with one reference. A successful query makes it two and the release below leaves one
    // for the caller; with an unsupported iid the same release drops the count to zero and frees
    // the object, while *obj stays null.
    auto* p = new Plugin{{&kComponent}, {&kController}};
    tresult r = query(p, iid, obj);
    release(p);
    return r;
  };
  return v;
}();

}  // namespace

EXPORT bool ModuleEntry(void*) { return true; }
EXPORT bool ModuleExit() { return true; }
EXPORT IPluginFactory* GetPluginFactory() {
  // The vtable pointer is null until this runs, so the factory must be obtained through this call;
  // repeating it stores the same value.
  gFactory.lpVtbl = &kFactory;
  return &gFactory;
}
