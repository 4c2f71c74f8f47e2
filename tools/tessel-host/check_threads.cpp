// The threads group: one thread processes, with automation, while this one
// does what a host's user-interface thread does meanwhile (sets and reads
// values, asks for texts and infos, saves and loads state, makes and
// releases views) for a bounded time; nothing may crash, hang or fail.

#include <atomic>
#include <chrono>
#include <thread>

#include "tessel/core/format.h"
#include "tools/hostlib/text.h"
#include "tools/tessel-host/check.h"

namespace tessel::host::cli::check {

using namespace vst3;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kRun = 1500ms;
// How long the audio thread may take to come back from one call.
constexpr auto kStuck = 5s;
constexpr int32_t kBlock = 256;

}  // namespace

void RunThreadsGroup(Reporter& rep, const Target& t) {
  rep.Run("process while controlling", [&](Verdict& v) {
    auto made = NewCheckedInstance(t);
    if (!made) {
      v.Fail(made.error().Message());
      return;
    }
    // Held by pointers that are let go of, not freed, when the audio thread
    // is stuck inside the plug-in: it must not find them gone.
    Instance* in = made->release();
    ProcessingOptions o;
    o.maxSamplesPerBlock = kBlock;
    auto started = Processing::Start(*in, o);
    if (!started) {
      v.Fail(started.error().Message());
      delete in;
      return;
    }
    Processing* proc = started->release();
    std::vector<ParamDesc> params;
    if (auto all = in->GetParameters()) params = WritableParameters(*all);
    std::vector<uint8_t> state;
    if (auto s = in->GetState()) state = std::move(*s);

    // What the two threads share lives on the heap for the same reason.
    struct Shared {
      std::vector<ParamDesc> params;
      std::atomic<bool> stop{false}, finished{false};
      std::atomic<uint64_t> calls{0};
      std::atomic<int> failures{0};
      std::atomic<int> firstFailure{kResultOk};
    };
    auto* sh = new Shared;
    sh->params = params;
    std::thread audio([sh, proc] {
      Noise noise;
      for (uint64_t k = 0; !sh->stop.load(std::memory_order_relaxed); ++k) {
        if (!sh->params.empty() && k % 4 == 0) {
          const ParamDesc& p = sh->params[(k / 4) % sh->params.size()];
          proc->InputChanges().AddPoint(p.id, static_cast<int32_t>(k % kBlock), static_cast<double>(k % 8) / 8);
        }
        FillInputs(*proc, kBlock, noise, 0.5f);
        tresult r = proc->Process(kBlock);
        if (r != kResultOk && sh->failures.fetch_add(1) == 0) sh->firstFailure.store(r);
        sh->calls.fetch_add(1, std::memory_order_relaxed);
      }
      sh->finished.store(true);
    });

    IEditController* ec = in->Controller();
    IAudioProcessor* ap = in->Processor();
    uint64_t ops = 0, views = 0;
    Clock::time_point end = Clock::now() + kRun;
    uint64_t lastCalls = 0;
    Clock::time_point lastProgress = Clock::now();
    bool stuck = false;
    for (uint64_t k = 0; Clock::now() < end; ++k) {
      const ParamDesc* p = params.empty() ? nullptr : &params[k % params.size()];
      switch (k % 8) {
        case 0:
          if (p) (void)in->SetNormalized(p->id, static_cast<double>(k % 5) / 4);
          break;
        case 1:
          if (p) {
            (void)in->GetNormalized(p->id);
            (void)in->GetValueText(p->id, 0.5);
          }
          break;
        case 2:
          if (ec) (void)in->GetParameterInfo(static_cast<int32_t>(k % std::max<size_t>(1, params.size())));
          break;
        case 3:
          (void)in->GetState();
          break;
        case 4:
          if (ec) (void)in->GetControllerState();
          break;
        case 5:
          if (ec) {
            IPlugView* view = CallSlot(ec, &IEditControllerVtbl::createView, static_cast<IPlugView*>(nullptr), "editor");
            if (view) {
              ++views;
              CallSlot(view, &IPlugViewVtbl::release, 0u);
            }
          }
          break;
        case 6:
          if (!state.empty()) (void)in->LoadState(state);
          break;
        case 7:
          (void)CallSlot(ap, &IAudioProcessorVtbl::getLatencySamples, 0u);
          (void)CallSlot(ap, &IAudioProcessorVtbl::getTailSamples, 0u);
          break;
      }
      ++ops;
      uint64_t now = sh->calls.load(std::memory_order_relaxed);
      if (now != lastCalls) {
        lastCalls = now;
        lastProgress = Clock::now();
      } else if (Clock::now() - lastProgress > kStuck) {
        stuck = true;
        break;
      }
    }
    sh->stop.store(true);
    Clock::time_point deadline = Clock::now() + kStuck;
    while (!sh->finished.load() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    if (stuck || !sh->finished.load()) {
      // The thread is inside the plug-in: it keeps the instance, which is
      // let go of with it.
      audio.detach();
      v.Fail(Sprintf("process did not come back within %d s while the controller was called (%d calls before)",
                     static_cast<int64_t>(kStuck.count()), sh->calls.load()));
      return;
    }
    audio.join();
    delete proc;
    delete in;
    uint64_t calls = sh->calls.load();
    int failures = sh->failures.load(), firstFailure = sh->firstFailure.load();
    delete sh;
    if (failures > 0) {
      v.Fail(Sprintf("%d of %d process calls answered %s", failures, calls, ResultName(firstFailure)));
      return;
    }
    v.Note(Sprintf("%v s: %d process calls on the audio thread, %d controller calls on this one (values, texts, infos, "
                   "states saved and loaded, %d views made and released)",
                   std::chrono::duration<double>(kRun).count(), calls, ops, views));
  });
}

}  // namespace tessel::host::cli::check
