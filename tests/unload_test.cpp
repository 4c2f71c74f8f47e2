// Hosts load and unload modules while they scan for plug-ins and when
// projects close: every cycle of loading the bundle, making, processing and
// releasing an instance, and unloading it must give back everything the
// module took. Live heap bytes are counted at the C library's allocation
// functions (tests/support/malloc_hooks), which the module's statically
// linked C++ runtime reaches through the dynamic linker. Not built with
// sanitizers, whose runtimes own malloc. The bundle loaded here is not kept
// loaded, unlike the other black-box tests' modules.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/malloc_hooks.h"
#include "tools/hostlib/instance.h"
#include "tools/hostlib/module.h"
#include "tools/hostlib/processing.h"

namespace tessel {
namespace {

// Instances made in each round, one after another: handles are never
// reused within a load, so the last ones lie beyond the instance table's
// first two segments, which the module allocates as it needs them.
constexpr int kInstancesPerCycle = 200;

// One host's round: load, instances made and released, the last with a
// processed block with a change, unload. Returns whether the module left
// the process.
bool cycle() {
  auto m = host::Module::Load(TESSEL_LUMAVOX_BUNDLE);
  if (!m) {
    ADD_FAILURE() << m.error().Message();
    return false;
  }
  for (int i = 0; i < kInstancesPerCycle; ++i) {
    auto inst = host::Instance::CreateFirst(*m);
    if (!inst) {
      ADD_FAILURE() << inst.error().Message();
      return false;
    }
    if (i + 1 < kInstancesPerCycle) continue;
    auto p = host::Processing::Start(**inst, {.maxSamplesPerBlock = 64});
    if (!p) {
      ADD_FAILURE() << p.error().Message();
      return false;
    }
    (*p)->InputChanges().AddPoint(0, 10, 0.0);
    EXPECT_EQ((*p)->Process(64), vst3::kResultOk);
  }
  const std::string library = (*m)->LibraryPath();
  m->reset();  // ModuleExit and dlclose
  void* still = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (still) dlclose(still);
  return still == nullptr;
}

TEST(Unload, EveryLoadAndUnloadGivesBackWhatTheModuleTook) {
  // The first rounds let the dynamic loader's own caches settle.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(cycle()) << "the module stayed loaded";
  const int64_t before = testing::LiveHeapBytes();
  constexpr int kCycles = 40;
  for (int i = 0; i < kCycles; ++i) ASSERT_TRUE(cycle()) << "the module stayed loaded";
  const int64_t grown = testing::LiveHeapBytes() - before;
  // The loader itself grows a table now and then as modules with
  // thread-locals come and go (a few dozen bytes, once); anything left
  // behind by every cycle, at least one 24-byte block, adds up to more.
  EXPECT_LT(grown, 256) << grown / kCycles << " bytes a cycle stay behind";
}

}  // namespace
}  // namespace tessel
