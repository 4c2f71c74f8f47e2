// Concurrency stress, for ThreadSanitizer and AddressSanitizer: an audio
// thread processes blocks with automation while a user-interface thread
// sets and reads parameters, saves and loads state and swaps the component
// handler, a third thread creates, queries and releases other instances
// through the factory, and a view thread creates, attaches, ticks, edits
// through and destroys editor views of the processed instance and of
// instances it makes and drops itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/bundles.h"
#include "tools/hostlib/memory_stream.h"
#include "tools/hostlib/plug_frame.h"
#include "tools/hostlib/processing.h"
#include "tools/hostlib/run_loop.h"

namespace tessel {
namespace {

using namespace vst3;
using Clock = std::chrono::steady_clock;

const char* iid(const IID& id) { return reinterpret_cast<const char*>(id.data()); }

TEST(Stress, AudioControllerAndFactoryThreadsAtOnce) {
  auto module = testing::Probe();
  auto made = testing::Create(module);
  made.ctl->recordCalls.store(0);  // the probe's call log is for one thread at a time
  auto p = host::Processing::Start(*made.instance, {.maxSamplesPerBlock = 256});
  ASSERT_TRUE(p.has_value());
  IEditController* ec = made.instance->Controller();
  IComponent* comp = made.instance->Component();
  const auto deadline = Clock::now() + std::chrono::milliseconds(1500);
  // Each thread runs until the deadline and, on a loaded machine (loading a
  // bundle under a sanitizer takes a good part of the time), on until it has
  // done the rounds the checks below ask of it, for at most 30 s more.
  constexpr int kMinRounds = 10;
  auto running = [&](const std::atomic<int>& rounds) {
    const auto now = Clock::now();
    return now < deadline || (rounds.load() <= kMinRounds && now < deadline + std::chrono::seconds(30));
  };

  // Every value any writer sets is recorded, per thread.
  std::vector<double> audioWrote, uiWrote;
  std::atomic<int> blocks{0}, uiRounds{0}, created{0};

  std::thread audio([&] {
    for (int b = 0; running(blocks); ++b) {
      double v = (2 * (b % 2000) + 1) / 4096.0;  // odd numerators
      (*p)->InputChanges().AddPoint(0, b % 256, v);
      (*p)->InputChanges().AddPoint(1, (b * 7) % 256, (b % 4) / 3.0);
      audioWrote.push_back(v);
      if ((*p)->Process(256) != kResultOk) ADD_FAILURE() << "process failed";
      blocks.fetch_add(1);
    }
  });

  auto a = host::MakeRef<host::ComponentHandler>();
  auto b = host::MakeRef<host::ComponentHandler>();
  std::thread ui([&] {
    String128 text;
    for (int r = 0; running(uiRounds); ++r) {
      double v = (2 * (r % 2000) + 2) / 4096.0;  // even numerators
      ec->lpVtbl->setParamNormalized(ec, 0, v);
      uiWrote.push_back(v);
      (void)ec->lpVtbl->getParamNormalized(ec, 0);
      (void)ec->lpVtbl->getParamStringByValue(ec, 1, 0.5, text);
      ParameterInfo info;
      (void)ec->lpVtbl->getParameterInfo(ec, r % 5, &info);
      IComponentHandler* handlers[] = {a->Iface(), b->Iface(), nullptr};
      ec->lpVtbl->setComponentHandler(ec, handlers[r % 3]);
      if (r % 8 == 0) {
        auto out = host::MakeRef<host::MemoryStream>();
        if (comp->lpVtbl->getState(comp, out->Iface()) != kResultOk) ADD_FAILURE() << "getState failed";
        auto in = host::MakeRef<host::MemoryStream>(out->Bytes());
        if (comp->lpVtbl->setState(comp, in->Iface()) != kResultOk) ADD_FAILURE() << "setState failed";
      }
      uiRounds.fetch_add(1);
    }
    ec->lpVtbl->setComponentHandler(ec, nullptr);
  });

  std::thread factory([&] {
    IPluginFactory* f = module->Factory();
    auto lumavox = testing::Lumavox();
    IPluginFactory* lf = lumavox->Factory();
    PClassInfo probeClass{}, lumavoxClass{};
    f->lpVtbl->getClassInfo(f, 0, &probeClass);
    lf->lpVtbl->getClassInfo(lf, 0, &lumavoxClass);
    for (int round = 0; running(created); ++round) {
      // Mostly Lumavox: every probe instance keeps its records for good.
      auto [fac, cls] = round % 16 == 0 ? std::pair{f, &probeClass} : std::pair{lf, &lumavoxClass};
      {
        void* obj = nullptr;
        if (fac->lpVtbl->createInstance(fac, cls->cid, iid(IID_IComponent), &obj) != kResultOk) {
          ADD_FAILURE() << "createInstance failed";
          continue;
        }
        auto* c = static_cast<IComponent*>(obj);
        void* ctl = nullptr;
        c->lpVtbl->queryInterface(c, iid(IID_IEditController), &ctl);
        auto* other = static_cast<IEditController*>(ctl);
        (void)c->lpVtbl->getBusCount(c, kAudio, kInput);
        (void)other->lpVtbl->getParameterCount(other);
        other->lpVtbl->release(other);
        c->lpVtbl->release(c);
        created.fetch_add(1);
      }
    }
  });

  std::atomic<int> views{0};
  std::vector<double> viewerWrote;
  std::thread viewer([&] {
    auto loop = host::MakeRef<host::RunLoop>();
    auto frame = host::MakeRef<host::PlugFrame>(loop);
    void* const parent = reinterpret_cast<void*>(uintptr_t{1});
    IPluginFactory* f = module->Factory();
    PClassInfo probeClass{};
    f->lpVtbl->getClassInfo(f, 0, &probeClass);
    made.ctl->attachTimerNs.store(1'000'000);
    for (int r = 0; running(views); ++r) {
      // Mostly views of the processed instance; every eighth one of an
      // instance made here and released before its view.
      IEditController* target = ec;
      IComponent* own = nullptr;
      if (r % 8 == 7) {
        void* obj = nullptr;
        if (f->lpVtbl->createInstance(f, probeClass.cid, iid(IID_IComponent), &obj) != kResultOk) continue;
        own = static_cast<IComponent*>(obj);
        void* c = nullptr;
        own->lpVtbl->queryInterface(own, iid(IID_IEditController), &c);
        target = static_cast<IEditController*>(c);
      }
      IPlugView* v = target->lpVtbl->createView(target, "editor");
      if (own) {
        target->lpVtbl->release(target);
        own->lpVtbl->release(own);  // the view keeps the instance alive
      }
      if (!v) {
        ADD_FAILURE() << "createView failed";
        continue;
      }
      v->lpVtbl->setFrame(v, frame->Iface());
      if (v->lpVtbl->attached(v, parent, "X11EmbedWindowID") != kResultOk) ADD_FAILURE() << "attach failed";
      loop->FireTimers();
      if (!own) {
        probe::Instance* ctl = made.ctl;
        ctl->editorAction(ctl, probe::kActBeginEdit, 0, 0, 0);
        const double v = (2 * (r % 2000) + 2) / 4096.0;
        ctl->editorAction(ctl, probe::kActPerformEdit, 0, 0, v);
        viewerWrote.push_back(v);
        ctl->editorAction(ctl, probe::kActEndEdit, 0, 0, 0);
      }
      ViewRect size{0, 0, 320 + r % 7, 200};
      v->lpVtbl->onSize(v, &size);
      loop->FireTimers();
      if (r % 2) v->lpVtbl->removed(v);  // otherwise the final release removes it
      v->lpVtbl->setFrame(v, r % 4 ? frame->Iface() : nullptr);
      v->lpVtbl->release(v);
      views.fetch_add(1);
    }
    EXPECT_TRUE(loop->Timers().empty());
    EXPECT_EQ(frame->RefCount(), 1u);
  });

  audio.join();
  ui.join();
  factory.join();
  viewer.join();
  // Every reference the module took on the handlers is given back: checked
  // once no thread can be inside a notification, which holds one while it
  // calls the host.
  EXPECT_EQ(a->RefCount(), 1u);
  EXPECT_EQ(b->RefCount(), 1u);
  EXPECT_GT(blocks.load(), kMinRounds);
  EXPECT_GT(uiRounds.load(), kMinRounds);
  EXPECT_GT(created.load(), kMinRounds);
  EXPECT_GT(views.load(), kMinRounds);

  // The final value is one that some writer wrote (state loads only write
  // values read back from the parameter).
  double last = made.instance->GetNormalized(0);
  bool written = last == 0.5 || std::find(audioWrote.begin(), audioWrote.end(), last) != audioWrote.end() ||
                 std::find(uiWrote.begin(), uiWrote.end(), last) != uiWrote.end() ||
                 std::find(viewerWrote.begin(), viewerWrote.end(), last) != viewerWrote.end();
  EXPECT_TRUE(written) << last;
  double mode = made.instance->GetNormalized(1);
  EXPECT_TRUE(mode == 0.0 || mode == 1 / 3.0 || mode == 2 / 3.0 || mode == 1.0) << mode;
}

}  // namespace
}  // namespace tessel
