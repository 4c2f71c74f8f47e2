// A stereo channel switch written by hand on the binary-interface
// definitions alone, without the framework: the yardstick the Lumavox bundle
// is measured against. It does the job the way a careful author of a
// plug-in would: two switches (IDs 0 and 1, on from 0.5), every point of
// every queue of theirs read, the block split at the change offsets, each
// output channel copied from its input or silenced per stretch.
//
// It is a module of its own so that the benchmark drives it with the same
// host code, through the same dlopen'd tables, as the bundle. It keeps only
// what a host needs to set it up and process: one class, one component
// object with its IComponent and IAudioProcessor faces, no controller and no
// state.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "tessel/vst3/abi.h"

namespace {

using namespace tessel::vst3;

constexpr char kClassID[16] = {'T', 'e', 's', 's', 'e', 'l', 'B', 'a', 's', 'e', 'l', 'i', 'n', 'e', '0', '1'};
constexpr int kSwitches = 2;
// Points kept per block; the last of any further points of a full block is
// applied after the block instead of being lost.
constexpr int kMaxPoints = 4096;

struct Point {
  int32_t offset;
  int32_t which;
  double value;
};

struct Plugin;

struct ProcessorFace {
  const IAudioProcessorVtbl* lpVtbl;
  Plugin* self;
};

struct Plugin {
  const IComponentVtbl* lpVtbl;  // the IComponent face
  ProcessorFace processor;
  std::atomic<int32_t> refs{1};
  bool busActive[2] = {true, true};  // input, output
  bool on[kSwitches] = {true, true};
  int32_t pointCount = 0;
  Point points[kMaxPoints];
  bool late[kSwitches] = {};
  double lateValue[kSwitches] = {};
};

Plugin* of(IComponent* c) { return reinterpret_cast<Plugin*>(c); }
Plugin* of(IAudioProcessor* a) { return reinterpret_cast<ProcessorFace*>(a)->self; }

void setName(String128 dst, const char* text) {
  size_t i = 0;
  for (; text[i] && i < 127; ++i) dst[i] = static_cast<char16_t>(text[i]);
  dst[i] = 0;
}

tresult query(Plugin* p, const char* iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (iidEqual(iid, IID_FUnknown) || iidEqual(iid, IID_IPluginBase) || iidEqual(iid, IID_IComponent)) {
    *obj = p;
  } else if (iidEqual(iid, IID_IAudioProcessor)) {
    *obj = &p->processor;
  } else {
    return kNoInterface;
  }
  p->refs.fetch_add(1, std::memory_order_relaxed);
  return kResultOk;
}

uint32_t addRef(Plugin* p) { return static_cast<uint32_t>(p->refs.fetch_add(1, std::memory_order_relaxed) + 1); }

uint32_t release(Plugin* p) {
  const int32_t left = p->refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete p;
  return static_cast<uint32_t>(left);
}

// Copies or silences samples [from, to) of each output channel by its switch.
void render(Plugin& p, float* const* in, float* const* out, int32_t from, int32_t to) {
  const size_t len = static_cast<size_t>(to - from) * sizeof(float);
  for (int c = 0; c < 2; ++c) {
    float* o = out[c] + from;
    if (p.on[c] && in) {
      const float* i = in[c] + from;
      if (i != o) std::memmove(o, i, len);
    } else {
      std::memset(o, 0, len);
    }
  }
}

tresult process(Plugin& p, ProcessData* data) {
  if (!data) return kInvalidArgument;
  if (data->symbolicSampleSize != kSample32) return kResultFalse;
  const int32_t n = data->numSamples > 0 ? data->numSamples : 0;

  // Every point of the switches' queues, in offset order (stable: equal
  // offsets keep the host's order).
  p.pointCount = 0;
  if (IParameterChanges* changes = data->inputParameterChanges) {
    const int32_t queues = changes->lpVtbl->getParameterCount(changes);
    for (int32_t q = 0; q < queues; ++q) {
      IParamValueQueue* queue = changes->lpVtbl->getParameterData(changes, q);
      if (!queue) continue;
      const ParamID id = queue->lpVtbl->getParameterId(queue);
      if (id >= kSwitches) continue;
      const int32_t count = queue->lpVtbl->getPointCount(queue);
      for (int32_t k = 0; k < count; ++k) {
        int32_t offset = 0;
        double value = 0;
        if (queue->lpVtbl->getPoint(queue, k, &offset, &value) != kResultOk) continue;
        Point pt{offset, static_cast<int32_t>(id), value};
        if (p.pointCount == kMaxPoints) {
          p.late[pt.which] = true;
          p.lateValue[pt.which] = value;
          continue;
        }
        int32_t at = p.pointCount++;
        while (at > 0 && p.points[at - 1].offset > offset) {
          p.points[at] = p.points[at - 1];
          --at;
        }
        p.points[at] = pt;
      }
    }
  }

  // The stereo buses, when the host passed them whole.
  float* const* in = nullptr;
  float* const* out = nullptr;
  if (data->numInputs > 0 && data->inputs && p.busActive[0] && data->inputs[0].numChannels == 2) {
    in = data->inputs[0].channelBuffers32;
    if (in && (!in[0] || !in[1])) in = nullptr;
  }
  if (data->numOutputs > 0 && data->outputs && p.busActive[1] && data->outputs[0].numChannels == 2) {
    out = data->outputs[0].channelBuffers32;
    if (out && (!out[0] || !out[1])) out = nullptr;
  }

  int32_t reached = 0;
  for (int32_t k = 0; k < p.pointCount; ++k) {
    const Point& pt = p.points[k];
    const int32_t at = pt.offset < n ? pt.offset : n;
    if (at > reached) {
      if (out) render(p, in, out, reached, at);
      reached = at;
    }
    p.on[pt.which] = pt.value >= 0.5;
  }
  if (out && reached < n) render(p, in, out, reached, n);
  for (int c = 0; c < kSwitches; ++c) {
    if (p.late[c]) p.on[c] = p.lateValue[c] >= 0.5;
    p.late[c] = false;
  }
  return kResultOk;
}

extern "C" {

// IComponent
tresult component_queryInterface(IComponent* c, const char* iid, void** obj) { return query(of(c), iid, obj); }
uint32_t component_addRef(IComponent* c) { return addRef(of(c)); }
uint32_t component_release(IComponent* c) { return release(of(c)); }
tresult component_initialize(IComponent*, FUnknown*) { return kResultOk; }
tresult component_terminate(IComponent*) { return kResultOk; }
tresult component_getControllerClassId(IComponent*, char*) { return kNotImplemented; }
tresult component_setIoMode(IComponent*, IoMode) { return kResultOk; }
int32_t component_getBusCount(IComponent*, MediaType type, BusDirection dir) {
  return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}
tresult component_getBusInfo(IComponent*, MediaType type, BusDirection dir, int32_t index, BusInfo* bus) {
  if (!bus || type != kAudio || index != 0 || (dir != kInput && dir != kOutput)) return kResultFalse;
  bus->mediaType = kAudio;
  bus->direction = dir;
  bus->channelCount = 2;
  setName(bus->name, dir == kInput ? "Stereo In" : "Stereo Out");
  bus->busType = kMain;
  bus->flags = BusInfo::kDefaultActive;
  return kResultOk;
}
tresult component_getRoutingInfo(IComponent*, RoutingInfo*, RoutingInfo*) { return kNotImplemented; }
tresult component_activateBus(IComponent* c, MediaType type, BusDirection dir, int32_t index, TBool state) {
  if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput)) return kResultFalse;
  of(c)->busActive[dir] = state != 0;
  return kResultOk;
}
tresult component_setActive(IComponent*, TBool) { return kResultOk; }
tresult component_setState(IComponent*, IBStream*) { return kResultOk; }
tresult component_getState(IComponent*, IBStream*) { return kResultOk; }

// IAudioProcessor
tresult audio_queryInterface(IAudioProcessor* a, const char* iid, void** obj) { return query(of(a), iid, obj); }
uint32_t audio_addRef(IAudioProcessor* a) { return addRef(of(a)); }
uint32_t audio_release(IAudioProcessor* a) { return release(of(a)); }
tresult audio_setBusArrangements(IAudioProcessor*, SpeakerArrangement* ins, int32_t numIns,
                                 SpeakerArrangement* outs, int32_t numOuts) {
  const bool stereo = numIns == 1 && numOuts == 1 && ins && outs && ins[0] == SpeakerArr::kStereo &&
                      outs[0] == SpeakerArr::kStereo;
  return stereo ? kResultOk : kResultFalse;
}
tresult audio_getBusArrangement(IAudioProcessor*, BusDirection dir, int32_t index, SpeakerArrangement* arr) {
  if (!arr || index != 0 || (dir != kInput && dir != kOutput)) return kResultFalse;
  *arr = SpeakerArr::kStereo;
  return kResultOk;
}
tresult audio_canProcessSampleSize(IAudioProcessor*, int32_t size) {
  return size == kSample32 ? kResultOk : kResultFalse;
}
uint32_t audio_getLatencySamples(IAudioProcessor*) { return 0; }
tresult audio_setupProcessing(IAudioProcessor*, ProcessSetup* setup) { return setup ? kResultOk : kResultFalse; }
tresult audio_setProcessing(IAudioProcessor*, TBool) { return kResultOk; }
tresult audio_process(IAudioProcessor* a, ProcessData* data) { return process(*of(a), data); }
uint32_t audio_getTailSamples(IAudioProcessor*) { return 0; }

}  // extern "C"

constexpr IComponentVtbl componentVtbl = {
    component_queryInterface, component_addRef,      component_release,
    component_initialize,     component_terminate,   component_getControllerClassId,
    component_setIoMode,      component_getBusCount, component_getBusInfo,
    component_getRoutingInfo, component_activateBus, component_setActive,
    component_setState,       component_getState,
};

constexpr IAudioProcessorVtbl processorVtbl = {
    audio_queryInterface,     audio_addRef,          audio_release,
    audio_setBusArrangements, audio_getBusArrangement, audio_canProcessSampleSize,
    audio_getLatencySamples,  audio_setupProcessing, audio_setProcessing,
    audio_process,            audio_getTailSamples,
};

// The factory is a static object: its counts do not matter.
extern "C" {

tresult factory_queryInterface(IPluginFactory* f, const char* iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!iidEqual(iid, IID_FUnknown) && !iidEqual(iid, IID_IPluginFactory)) return kNoInterface;
  *obj = f;
  return kResultOk;
}
uint32_t factory_addRef(IPluginFactory*) { return 1; }
uint32_t factory_release(IPluginFactory*) { return 1; }
tresult factory_getFactoryInfo(IPluginFactory*, PFactoryInfo* info) {
  if (!info) return kInvalidArgument;
  std::memset(info, 0, sizeof *info);
  std::strcpy(info->vendor, "Tessel Bench");
  info->flags = PFactoryInfo::kUnicode;
  return kResultOk;
}
int32_t factory_countClasses(IPluginFactory*) { return 1; }
tresult factory_getClassInfo(IPluginFactory*, int32_t index, PClassInfo* info) {
  if (!info || index != 0) return kInvalidArgument;
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->cid, kClassID, 16);
  info->cardinality = PClassInfo::kManyInstances;
  std::strcpy(info->category, kVstAudioEffectClass);
  std::strcpy(info->name, "Tessel Baseline");
  return kResultOk;
}
tresult factory_createInstance(IPluginFactory*, const char* cid, const char* iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!cid || std::memcmp(cid, kClassID, 16) != 0) return kNoInterface;
  auto* p = new (std::nothrow) Plugin;
  if (!p) return kOutOfMemory;
  p->lpVtbl = &componentVtbl;
  p->processor = {&processorVtbl, p};
  const tresult r = query(p, iid, obj);
  release(p);  // the creation reference; the query holds the caller's
  return r;
}

}  // extern "C"

constexpr IPluginFactoryVtbl factoryVtbl = {
    factory_queryInterface, factory_addRef,       factory_release,        factory_getFactoryInfo,
    factory_countClasses,   factory_getClassInfo, factory_createInstance,
};

IPluginFactory factory{&factoryVtbl};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
__attribute__((visibility("default"))) bool ModuleExit() { return true; }
__attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() { return &factory; }
}
