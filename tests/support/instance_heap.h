#pragma once

// Heap per plug-in instance, as a host process sees it: the C library's
// allocator is asked (mallinfo2) how much it holds before and after a host
// makes many instances of a module's first audio class, each made,
// initialized, set up for a maximum block and active. The host side keeps
// only the component's two references per instance, in storage reserved
// before the first reading, so every byte counted is the module's.
//
// Shared by the benchmarks that report bytes per instance and the test that
// holds them under a bound. Not for sanitizer builds, whose runtimes own
// malloc.

#include <malloc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tessel/core/format.h"
#include "tessel/core/result.h"
#include "tools/hostlib/module.h"
#include "tools/hostlib/ref.h"

namespace tessel::testing {

// Bytes the allocator holds for the whole process: in use in its arenas
// and in blocks it mapped on their own.
inline int64_t HeapInUse() noexcept {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

struct InstanceHeapOptions {
  int32_t count = 1000;
  int32_t maxBlock = 1024;
  double sampleRate = 48000;
};

// The heap `count` instances hold, per instance, in bytes. One instance is
// made and released first, so that what a module makes once (its factory's
// records, a thread's record) is not counted.
inline Result<double> InstanceHeapPerInstance(const host::Module& m, const InstanceHeapOptions& o) {
  Result<host::ClassInfo> cls = m.FindClass();
  if (!cls) return Unexpected(cls.error());
  struct held {
    host::PluginPtr<vst3::IComponent> component;
    host::PluginPtr<vst3::IAudioProcessor> processor;
  };
  auto make = [&](held& h) -> Error {
    void* obj = nullptr;
    if (host::CallSlot(m.Factory(), &vst3::IPluginFactoryVtbl::createInstance, vst3::kNotImplemented,
                       reinterpret_cast<const char*>(cls->cid.data()),
                       reinterpret_cast<const char*>(vst3::IID_IComponent.data()), &obj) != vst3::kResultOk ||
        !obj) {
      return Error::New("create instance refused");
    }
    h.component = host::PluginPtr<vst3::IComponent>::Adopt(static_cast<vst3::IComponent*>(obj));
    if (host::CallSlot(h.component.get(), &vst3::IComponentVtbl::initialize, vst3::kNotImplemented,
                       m.Host().Unknown()) != vst3::kResultOk) {
      return Error::New("initialize refused");
    }
    h.processor = h.component.Query<vst3::IAudioProcessor>(vst3::IID_IAudioProcessor);
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, o.maxBlock, o.sampleRate};
    if (host::CallSlot(h.processor.get(), &vst3::IAudioProcessorVtbl::setupProcessing, vst3::kNotImplemented,
                       &setup) != vst3::kResultOk) {
      return Error::New("setupProcessing refused");
    }
    if (host::CallSlot(h.component.get(), &vst3::IComponentVtbl::setActive, vst3::kNotImplemented, 1) !=
        vst3::kResultOk) {
      return Error::New("setActive refused");
    }
    return {};
  };
  auto release = [](held& h) {
    host::CallSlot(h.component.get(), &vst3::IComponentVtbl::setActive, vst3::kNotImplemented, 0);
    host::CallSlot(h.component.get(), &vst3::IComponentVtbl::terminate, vst3::kNotImplemented);
    h.processor.reset();
    h.component.reset();
  };
  {
    held first;
    Error err = make(first);
    release(first);
    if (err) return Unexpected(err);
  }
  std::vector<held> all(static_cast<size_t>(o.count));
  const int64_t before = HeapInUse();
  Error failed;
  for (held& h : all) {
    if ((failed = make(h))) break;
  }
  const int64_t after = HeapInUse();
  for (held& h : all) release(h);
  if (failed) return Unexpected(failed);
  return static_cast<double>(after - before) / o.count;
}

}  // namespace tessel::testing
