// Hosts load and unload modules while they scan for plug-ins and when
// projects close: every cycle of loading the bundle, making, processing and
// releasing instances, opening and closing an editor, and unloading it must
// give back everything the module took. Live heap bytes are counted at the
// C library's allocation functions (tests/support/malloc_hooks), which the
// module's statically linked C++ runtime reaches through the dynamic
// linker. Not built with sanitizers, whose runtimes own malloc. The bundle
// loaded here is not kept loaded, unlike the other black-box tests' modules.
//
// The editor is attached to a real window on the private X server, so the
// rounds reach everything the editor layer keeps (its handles, the window
// and its connection, the artwork it paints).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/malloc_hooks.h"
#include "tests/support/xserver.h"
#include "tools/hostlib/host_window.h"
#include "tools/hostlib/instance.h"
#include "tools/hostlib/module.h"
#include "tools/hostlib/plug_frame.h"
#include "tools/hostlib/processing.h"
#include "tools/hostlib/run_loop.h"

namespace tessel {
namespace {

using std::chrono::milliseconds;
using namespace vst3;

// Instances made in each round, one after another: handles are never
// reused within a load, so the last ones lie beyond the instance table's
// first two segments, which the module allocates as it needs them.
constexpr int kInstancesPerCycle = 200;

// The host's side of the editor, kept across rounds: its window on the
// private X server and the run loop that pumps it and ticks the editor.
struct hostSide {
  std::unique_ptr<host::HostWindow> window;
  host::Ref<host::RunLoop> loop = host::MakeRef<host::RunLoop>();
  int watch = 0;
};

// Opens the instance's editor in the host's window, lets it paint, and
// closes and releases it, as a host does when the user opens and closes
// the plug-in's window. A second view is made and released unattached, as
// hosts do to ask an editor's size before they open a window for it.
void openAndCloseEditor(host::Instance& inst, hostSide& h) {
  IEditController* ec = inst.Controller();
  IPlugView* probe = ec->lpVtbl->createView(ec, "editor");
  ASSERT_NE(probe, nullptr);
  probe->lpVtbl->release(probe);

  IPlugView* view = ec->lpVtbl->createView(ec, "editor");
  ASSERT_NE(view, nullptr);
  auto frame = host::MakeRef<host::PlugFrame>(h.loop);
  EXPECT_EQ(view->lpVtbl->setFrame(view, frame->Iface()), kResultOk);
  EXPECT_EQ(view->lpVtbl->attached(view, reinterpret_cast<void*>(uintptr_t{h.window->Id()}), "X11EmbedWindowID"),
            kResultOk);
  EXPECT_TRUE(h.loop->RunUntil([&] { return h.window->HasMappedChild(); }, milliseconds(5000)));
  // Two ticks of the editor's timer: the panel painted and presented.
  const uint64_t until = h.loop->TimerTicks() + 2;
  EXPECT_TRUE(h.loop->RunUntil([&] { return h.loop->TimerTicks() >= until; }, milliseconds(2000)));
  EXPECT_EQ(view->lpVtbl->removed(view), kResultOk);
  view->lpVtbl->setFrame(view, nullptr);
  view->lpVtbl->release(view);
  EXPECT_TRUE(h.loop->RunUntil([&] { return h.window->ChildrenGone(); }, milliseconds(5000)));
}

// One host's round: load, instances made and released, the last with a
// processed block with a change and its editor opened and closed, unload.
// Returns whether the module left the process.
bool cycle(hostSide& h) {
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
    openAndCloseEditor(**inst, h);
  }
  const std::string library = (*m)->LibraryPath();
  m->reset();  // ModuleExit and dlclose
  void* still = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (still) dlclose(still);
  return still == nullptr;
}

TEST(Unload, EveryLoadAndUnloadGivesBackWhatTheModuleTook) {
  testing::UseTestDisplay();
  hostSide h;
  auto w = host::HostWindow::Open("Lumavox", 368, 150);
  ASSERT_TRUE(w) << w.error().Message();
  h.window = std::move(*w);
  h.window->Map();
  h.watch = h.loop->AddWatch(h.window->Fd(), [&] { h.window->Dispatch(); });

  // The first rounds let the dynamic loader's own caches settle.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(cycle(h)) << "the module stayed loaded";
  const int64_t before = testing::LiveHeapBytes();
  constexpr int kCycles = 40;
  for (int i = 0; i < kCycles; ++i) ASSERT_TRUE(cycle(h)) << "the module stayed loaded";
  const int64_t grown = testing::LiveHeapBytes() - before;
  // The loader itself grows a table now and then as modules with
  // thread-locals come and go (a few dozen bytes, once); anything left
  // behind by every cycle, at least one 24-byte block, adds up to more.
  EXPECT_LT(grown, 256) << grown / kCycles << " bytes a cycle stay behind";
  h.loop->RemoveWatch(h.watch);
}

}  // namespace
}  // namespace tessel
