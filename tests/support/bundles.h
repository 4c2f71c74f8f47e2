#pragma once

// Loading the built bundles in black-box tests, and reaching what they
// export besides the host's three functions.

#include <dlfcn.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "tests/testmodule/probe_control.h"
#include "tools/hostlib/instance.h"
#include "tools/hostlib/module.h"

namespace tessel::testing {

// Each bundle is loaded once per test binary and never unloaded, so the
// module's records (the probes' instances) outlive each test and what the
// module holds stays reachable for the leak checker.
inline std::shared_ptr<host::Module> loadOnce(const char* path) {
  auto m = host::Module::Load(path);
  if (!m) throw std::runtime_error("cannot load " + std::string(path) + ": " + m.error().Message());
  return *m;
}

#ifdef TESSEL_LUMAVOX_BUNDLE
inline std::shared_ptr<host::Module> Lumavox() {
  static auto* m = new std::shared_ptr<host::Module>(loadOnce(TESSEL_LUMAVOX_BUNDLE));
  return *m;
}
#endif
#ifdef TESSEL_PROBE_BUNDLE
inline std::shared_ptr<host::Module> Probe() {
  static auto* m = new std::shared_ptr<host::Module>(loadOnce(TESSEL_PROBE_BUNDLE));
  return *m;
}
#endif
#ifdef TESSEL_PROGRAMS_BUNDLE
inline std::shared_ptr<host::Module> ProgramsProbe() {
  static auto* m = new std::shared_ptr<host::Module>(loadOnce(TESSEL_PROGRAMS_BUNDLE));
  return *m;
}
#endif

#ifdef TESSEL_PARAMS_BUNDLE
inline std::shared_ptr<host::Module> ParamsProbe() {
  static auto* m = new std::shared_ptr<host::Module>(loadOnce(TESSEL_PARAMS_BUNDLE));
  return *m;
}
#endif

// A function the module exports, looked up in the module's own handle.
template <class F>
F Exported(const host::Module& m, const char* name) {
  void* h = dlopen(m.LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) throw std::runtime_error("module not loaded: " + m.LibraryPath());
  void* sym = dlsym(h, name);
  dlclose(h);
  if (!sym) throw std::runtime_error(std::string("no export ") + name);
  return reinterpret_cast<F>(sym);
}

// The control block of a probe module's instance number `index` (creation
// order); -1 names the latest.
inline probe::Instance* ProbeInstance(const host::Module& m, int32_t index = -1) {
  auto count = Exported<probe::InstanceCountFn>(m, probe::kInstanceCountSymbol);
  auto at = Exported<probe::InstanceFn>(m, probe::kInstanceSymbol);
  return at(index < 0 ? count() - 1 : index);
}

// A new instance of the module's first audio class, and the probe's control
// block for it (null for modules that are not probes).
struct Created {
  std::unique_ptr<host::Instance> instance;
  probe::Instance* ctl = nullptr;
};

inline Created Create(const std::shared_ptr<host::Module>& m, host::InstanceOptions options = {},
                      bool probe = true) {
  auto inst = host::Instance::CreateFirst(m, std::move(options));
  if (!inst) throw std::runtime_error("cannot create an instance: " + inst.error().Message());
  Created c{std::move(*inst), nullptr};
  if (probe) c.ctl = ProbeInstance(*m);
  return c;
}

}  // namespace tessel::testing
