// Module entry, the plug-in factory object and instance creation.
#include <atomic>
#include <cstring>
#include <new>

#include "tessel/bridge/bridge.h"
#include "tessel/runtime/entry.h"

namespace tessel::bridge {
namespace {

using namespace vst3;

// The record a host holds as its IPluginFactory. It has a single face and a count of its own, and
// it frees itself when factory_release takes that count to zero.
struct PluginFactory {
  const IPluginFactoryVtbl* vtbl;
  std::atomic<int32_t> refCount;
};
// The host calls through the pointer at the start of the object, and self() casts straight back,
// so vtbl must stay the first member.
static_assert(offsetof(PluginFactory, vtbl) == 0);

// The live factory, or null. Hosts ask for the factory from one thread at a
// time while they load a module; the count itself is atomic.
PluginFactory* globalFactory = nullptr;

PluginFactory* self(IPluginFactory* f) { return reinterpret_cast<PluginFactory*>(f); }

extern "C" {

// Both accepted ids yield the same pointer, and each success gives the caller one reference to
// release. An unknown id clears *obj, while a null argument returns before anything is written.
tresult factory_queryInterface(IPluginFactory* f, const char* iid, void** obj) {
  if (!iid || !obj) return kInvalidArgument;
  if (iidEqual(iid, IID_FUnknown) || iidEqual(iid, IID_IPluginFactory)) {
    self(f)->refCount.fetch_add(1);
    *obj = f;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32_t factory_addRef(IPluginFactory* f) { return static_cast<uint32_t>(self(f)->refCount.fetch_add(1) + 1); }

uint32_t factory_release(IPluginFactory* f) {
  PluginFactory* p = self(f);
  int32_t left = p->refCount.fetch_sub(1) - 1;
  if (left == 0) {
    // Cleared before the delete so that the next tesselGetPluginFactory builds a new factory
    // instead of returning a freed one.
    if (globalFactory == p) globalFactory = nullptr;
    delete p;
  }
  return static_cast<uint32_t>(left);
}

tresult factory_getFactoryInfo(IPluginFactory*, PFactoryInfo* info) {
  if (!info) return kInvalidArgument;
  FwGetFactoryInfo(info->vendor, info->url, info->email, &info->flags);
  return kResultOk;
}

int32_t factory_countClasses(IPluginFactory*) { return FwCountClasses(); }

tresult factory_getClassInfo(IPluginFactory*, int32_t index, PClassInfo* info) {
  if (!info) return kInvalidArgument;
  // Zeroed first, so any field the framework call leaves alone reads as zero. The index is not
  // checked here; the framework's result goes back unchanged.
  std::memset(info, 0, sizeof *info);
  return FwGetClassInfo(index, info->cid, &info->cardinality, info->category, info->name);
}

tresult factory_createInstance(IPluginFactory*, const char* cid, const char* iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!cid || !iid) return kInvalidArgument;
  auto* component = static_cast<IComponent*>(FwCreateInstance(cid));
  if (!component) return kNoInterface;
  // The query adds the caller's reference; dropping the creation reference
  // destroys an instance whose query failed.
  tresult r = component->lpVtbl->queryInterface(component, iid, obj);
  component->lpVtbl->release(component);
  // Whatever code the query failed with, the caller gets kNoInterface and a null *obj.
  if (r == kResultOk) return kResultOk;
  *obj = nullptr;
  return kNoInterface;
}

}  // extern "C"

// The entries are positional: their order must match IPluginFactoryVtbl, since a host calls by
// slot.
constexpr IPluginFactoryVtbl factoryVtbl = {
    factory_queryInterface, factory_addRef,       factory_release,        factory_getFactoryInfo,
    factory_countClasses,   factory_getClassInfo, factory_createInstance,
};

}  // namespace
}  // namespace tessel::bridge

extern "C" {

bool tesselModuleEntry(void*) { return true; }

bool tesselModuleExit() { return true; }

// Every non-null result carries a reference for the caller. A second call while the first is still
// held raises the count from 1 to 2 and returns the same pointer, so two releases are then needed.
tessel::vst3::IPluginFactory* tesselGetPluginFactory() {
  using namespace tessel::bridge;
  if (globalFactory) {
    globalFactory->refCount.fetch_add(1);
    return reinterpret_cast<tessel::vst3::IPluginFactory*>(globalFactory);
  }
  // The initial 1 is the caller's reference; globalFactory holds none, which is why
  // factory_release has to reset it. With nothrow, a failed allocation becomes a null result
  // instead of an exception crossing the C boundary.
  auto* f = new (std::nothrow) PluginFactory{&factoryVtbl, {1}};
  if (!f) return nullptr;
  globalFactory = f;
  return reinterpret_cast<tessel::vst3::IPluginFactory*>(f);
}

bool ModuleEntry(void* sharedLibraryHandle) { return tesselModuleEntry(sharedLibraryHandle); }

bool ModuleExit() { return tesselModuleExit(); }

tessel::vst3::IPluginFactory* GetPluginFactory() { return tesselGetPluginFactory(); }

}  // extern "C"
