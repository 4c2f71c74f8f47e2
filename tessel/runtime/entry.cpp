// Entry points of the factory, the component life cycle and the audio
// processor. Each one runs its body under the fault guard; a handle that
// names no live instance, and any error, answer kResultFalse. A call that
// fails with an error the host cannot pass on logs it once, here
// (componentWrapper::answer); questions and negotiations the plug-in may
// answer with no do not.
#include "tessel/runtime/entry.h"

#include <cstring>

#include "tessel/core/fault.h"
#include "tessel/core/format.h"
#include "tessel/core/utf.h"
#include "tessel/runtime/classes.h"
#include "tessel/runtime/component_impl.h"
#include "tessel/runtime/guard.h"
#include "tessel/runtime/services.h"
#include "tessel/runtime/table.h"
#include "tessel/runtime/text.h"
#include "tessel/runtime/wrapper.h"

using namespace tessel;
using namespace tessel::runtime;
using vst3::kResultFalse;
using vst3::kResultOk;


extern "C" {

void FwGetFactoryInfo(char* vendor, char* url, char* email, int32_t* flags) {
  guardedVoid("FwGetFactoryInfo", [&] {
    FactoryInfo info = CurrentFactoryInfo();
    if (vendor) copyStringToChar8(std::span<char>(vendor, 64), info.Vendor);
    if (url) copyStringToChar8(std::span<char>(url, 256), info.URL);
    if (email) copyStringToChar8(std::span<char>(email, 128), info.Email);
    if (flags) *flags = vst3::PFactoryInfo::kUnicode;
  });
}

int32_t FwCountClasses() {
  return guarded("FwCountClasses", int32_t{0}, [] {
    const factoryClassList* classes = loadFactoryClasses();
    return classes ? static_cast<int32_t>(classes->size()) : 0;
  });
}

tresult FwGetClassInfo(int32_t index, char* cid, int32_t* cardinality, char* category, char* name) {
  return guarded("FwGetClassInfo", kResultFalse, [&] {
    const factoryClassList* classes = loadFactoryClasses();
    if (!classes || index < 0 || static_cast<size_t>(index) >= classes->size()) return kResultFalse;
    const factoryClass& cls = (*classes)[static_cast<size_t>(index)];
    if (cid) std::memcpy(cid, cls.cid.data(), cls.cid.size());
    if (cardinality) *cardinality = vst3::PClassInfo::kManyInstances;
    if (category) copyStringToChar8(std::span<char>(category, 32), vst3::kVstAudioEffectClass);
    if (name) copyStringToChar8(std::span<char>(name, 64), cls.name);
    return kResultOk;
  });
}

void* FwCreateInstance(const char* cid) {
  return guarded("FwCreateInstance", static_cast<void*>(nullptr), [&]() -> void* {
    const factoryClassList* classes = loadFactoryClasses();
    if (!cid || !classes || classes->empty()) return nullptr;
    plugin::ClassID want;
    std::memcpy(want.data(), cid, want.size());
    const factoryClass* cls = nullptr;
    for (const factoryClass& c : *classes) {
      if (c.cid == want) {
        cls = &c;
        break;
      }
    }
    if (!cls) return nullptr;
    std::unique_ptr<plugin::Processor> processor = cls->plugin->CreateProcessor();
    if (!processor) return nullptr;
    plugin::Processor* raw = processor.get();
    std::unique_ptr<componentImpl> comp = newComponent(std::move(processor));
    if (auto* provider = dynamic_cast<plugin::FactoryProgramProvider*>(raw)) {
      auto programs = newFactoryPrograms(provider, comp->parameterRegistry());
      if (!programs) {
        logLine(programs.error().Message());
        return nullptr;
      }
      comp->attachPrograms(std::move(*programs));
    }
    componentImpl* impl = comp.get();
    auto wrapper = std::make_unique<componentWrapper>(std::move(comp));
    wrapper->product = cls->name;
    if (auto* latency = dynamic_cast<plugin::LatencyChangeProcessor*>(raw)) {
      componentWrapper* w = wrapper.get();
      latency->SetLatencyChangeNotifier([w] { w->notifyLatencyChanged(); });
    }
    impl->linkWrapper(wrapper.get());
    componentWrapper* w = wrapper.get();
    uintptr_t handle = registerComponent(w);
    wrapper.release();  // the table owns it now
    void* obj = createComponent(handle);
    if (!obj) {
      unregisterComponent(handle);
      return nullptr;
    }
    w->handle = obj;  // nobody else knows the handle before the host gets obj
    return obj;
  });
}

void FwReleaseComponent(uintptr_t handle) {
  guardedVoid("FwReleaseComponent", [&] {
    if (handle == 0) return;
    ComponentRef hold = getComponent(handle);  // keeps the wrapper alive through the teardown
    componentWrapper* w = unregisterComponent(handle);
    if (!w) return;
    struct dropHandler {
      componentWrapper* w;
      ~dropHandler() { w->releaseComponentHandler(); }  // even when Terminate faults
    } drop{w};
    if (Error err = w->component->Terminate()) logLine(Sprintf("terminate component on final release: %v", err));
  });
}

tresult FwComponentInitialize(uintptr_t handle, void* context) {
  // A fault here answers kResultOk: the host then goes on with an instance
  // whose later calls report their own failures.
  return guarded("FwComponentInitialize", kResultOk, [&] {
    ComponentRef c = getComponent(handle);
    return c ? c->answer("initialize", c->component->Initialize(context)) : kResultFalse;
  });
}

tresult FwComponentTerminate(uintptr_t handle) {
  return guarded("FwComponentTerminate", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    return c ? c->answer("terminate", c->component->Terminate()) : kResultFalse;
  });
}

tresult FwComponentSetIoMode(uintptr_t handle, int32_t mode) {
  return guarded("FwComponentSetIoMode", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    return c ? resultOf(c->component->SetIOMode(mode)) : kResultFalse;
  });
}

int32_t FwComponentGetBusCount(uintptr_t handle, int32_t type, int32_t dir) {
  return guarded("FwComponentGetBusCount", int32_t{0}, [&] {
    ComponentRef c = getComponent(handle);
    return c ? c->component->GetBusCount(type, dir) : 0;
  });
}

tresult FwComponentGetBusInfo(uintptr_t handle, int32_t type, int32_t dir, int32_t index, vst3::BusInfo* bus) {
  return guarded("FwComponentGetBusInfo", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    if (!c) return kResultFalse;
    Result<BusInfo> info = c->component->GetBusInfo(type, dir, index);
    if (!info || !bus) return kResultFalse;
    bus->mediaType = info->MediaType;
    bus->direction = info->Direction;
    bus->channelCount = info->ChannelCount;
    copyStringToTChar(bus->name, info->Name);
    bus->busType = info->BusType;
    bus->flags = info->Flags;
    return kResultOk;
  });
}

tresult FwComponentActivateBus(uintptr_t handle, int32_t type, int32_t dir, int32_t index, int32_t state) {
  return guarded("FwComponentActivateBus", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    return c ? c->answer("activateBus", c->component->ActivateBus(type, dir, index, state != 0)) : kResultFalse;
  });
}

tresult FwComponentSetActive(uintptr_t handle, int32_t state) {
  return guarded("FwComponentSetActive", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    return c ? c->answer("setActive", c->component->SetActive(state != 0)) : kResultFalse;
  });
}

tresult FwAudioSetBusArrangements(uintptr_t handle, uint64_t* inputs, int32_t numIns, uint64_t* outputs,
                                  int32_t numOuts) {
  return guarded("FwAudioSetBusArrangements", kResultFalse, [&] {
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kResultFalse;
    ComponentRef c = getComponent(handle);
    if (!c) return kResultFalse;
    std::span<const uint64_t> ins = numIns ? std::span<const uint64_t>(inputs, size_t(numIns)) : std::span<const uint64_t>();
    std::span<const uint64_t> outs = numOuts ? std::span<const uint64_t>(outputs, size_t(numOuts)) : std::span<const uint64_t>();
    // Not logged: hosts offer arrangements one after another while they
    // negotiate a layout, and a refusal is the answer that tells them to
    // keep the plug-in's own.
    return resultOf(c->component->SetBusArrangements(ins, outs));
  });
}

tresult FwAudioGetBusArrangement(uintptr_t handle, int32_t dir, int32_t index, uint64_t* arr) {
  return guarded("FwAudioGetBusArrangement", kResultFalse, [&] {
    if (!arr) return kResultFalse;
    ComponentRef c = getComponent(handle);
    if (!c) return kResultFalse;
    Result<uint64_t> got = c->component->GetBusArrangement(dir, index);
    if (!got) return kResultFalse;
    *arr = *got;
    return kResultOk;
  });
}

tresult FwAudioCanProcessSampleSize(uintptr_t handle, int32_t symbolicSampleSize) {
  return guarded("FwAudioCanProcessSampleSize", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    // Not logged: a question, which hosts ask to choose a sample size.
    return c ? resultOf(c->component->CanProcessSampleSize(symbolicSampleSize)) : kResultFalse;
  });
}

uint32_t FwAudioGetLatencySamples(uintptr_t handle) {
  return guarded("FwAudioGetLatencySamples", uint32_t{0}, [&] {
    ComponentRef c = getComponent(handle);
    return c ? c->component->GetLatencySamples() : 0u;
  });
}

tresult FwAudioSetupProcessing(uintptr_t handle, vst3::ProcessSetup* setup) {
  return guarded("FwAudioSetupProcessing", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    if (!c) return kResultFalse;
    if (!setup) return c->answer("setupProcessing", c->component->SetupProcessing(nullptr));
    ProcessSetup copy{setup->processMode, setup->symbolicSampleSize, setup->maxSamplesPerBlock, setup->sampleRate};
    return c->answer("setupProcessing", c->component->SetupProcessing(&copy));
  });
}

tresult FwAudioSetProcessing(uintptr_t handle, int32_t state) {
  return guarded("FwAudioSetProcessing", kResultFalse, [&] {
    ComponentRef c = getComponent(handle);
    // Not logged: hosts may call this on the audio thread (the interface
    // allows either thread), where a log line's text and write must not be.
    return c ? resultOf(c->component->SetProcessing(state != 0)) : kResultFalse;
  });
}

// FwAudioProcess is in process.cpp, beside the audio path it runs.

uint32_t FwAudioGetTailSamples(uintptr_t handle) {
  return guarded("FwAudioGetTailSamples", uint32_t{0}, [&] {
    ComponentRef c = getComponent(handle);
    return c ? c->component->GetTailSamples() : 0u;
  });
}

}  // extern "C"
