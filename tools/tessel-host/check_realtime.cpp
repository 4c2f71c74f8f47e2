// The real-time group: what the plug-in does on the audio thread, inside
// process, once processing is in its steady state, that a real-time thread
// must not do. The interposition library (libtessel-rtwatch.so, preloaded
// into this process by the command) counts it; this side switches it on
// around each process call of a dedicated audio thread after a warm-up,
// then reports each kind: the calls per process call, by function, and the
// first call's stack.

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <map>
#include <thread>

#include "tessel/core/format.h"
#include "tools/hostlib/event_list.h"
#include "tools/hostlib/text.h"
#include "tools/rtwatch/rtwatch.h"
#include "tools/tessel-host/check.h"
#include "tools/tessel-host/check_symbols.h"

namespace tessel::host::cli::check {

using namespace vst3;

namespace {

constexpr int kWarmup = 200;
constexpr int kWatched = 1000;
constexpr int32_t kBlock = 256;

// What an interposition library cannot see, said in every report.
constexpr const char* kUnseen =
    "system calls made directly (an inline syscall instruction, as some runtimes' atomic waits do), "
    "locks and futexes taken inside the C library (stdio, the allocator's arenas), "
    "a module's calls into its own static copy of a function (a bundled allocator), "
    "page faults and the time a call takes";

struct Watch {
  void (*begin)() = nullptr;
  void (*end)() = nullptr;
  void (*reset)() = nullptr;
  const tesselRtwatchState* (*read)() = nullptr;
};

template <class F>
F lookup(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
}

const char* const kDisplay[RTW_FUNCTIONS] = {
#define RTW_DISPLAY(id, kind, symbol, display) display,
    TESSEL_RTWATCH_FUNCTIONS(RTW_DISPLAY)
#undef RTW_DISPLAY
};
const int kKindOf[RTW_FUNCTIONS] = {
#define RTW_KIND(id, kind, symbol, display) kind,
    TESSEL_RTWATCH_FUNCTIONS(RTW_KIND)
#undef RTW_KIND
};

// The check of each kind, in the group's order.
const char* const kKindTitle[RTW_KINDS] = {
    "heap allocation", "locks and waits", "sleeping and yielding", "file, socket and terminal I/O",
    "memory mapping", "other system calls"};

std::string perCall(uint64_t count) {
  double per = static_cast<double>(count) / kWatched;
  return FormatFloat(std::round(per * 1000) / 1000);
}

}  // namespace

void RunRealtimeGroup(Reporter& rep, const Target& t) {
  Watch w;
  w.begin = lookup<void (*)()>("tesselRtwatchBegin");
  w.end = lookup<void (*)()>("tesselRtwatchEnd");
  w.reset = lookup<void (*)()>("tesselRtwatchReset");
  w.read = lookup<const tesselRtwatchState* (*)()>("tesselRtwatchRead");
  bool watched = false;
  std::string steady;

  rep.Run("interposition", [&](Verdict& v) {
    if (!w.begin || !w.end || !w.reset || !w.read) {
      v.Fail("the interposition library is not loaded in the group's process");
      return;
    }
    // The library sees a call made here, or it sees nothing.
    void* (*volatile allocate)(size_t) = ::malloc;
    w.reset();
    w.begin();
    void* p = allocate(24);
    w.end();
    std::free(p);
    if (w.read()->counts[RTW_FN_malloc] == 0) {
      v.Fail("the interposition library is loaded but does not see a malloc on the watched thread");
      return;
    }
    w.reset();

    auto made = NewCheckedInstance(t);
    if (!made) {
      v.Fail(made.error().Message());
      return;
    }
    Instance& in = **made;
    ProcessingOptions o;
    o.maxSamplesPerBlock = kBlock;
    auto proc = Processing::Start(in, o);
    if (!proc) {
      v.Fail(proc.error().Message());
      return;
    }
    std::vector<ParamDesc> params;
    if (auto all = in.GetParameters()) {
      for (const ParamDesc& p : WritableParameters(*all)) {
        // What the host's automation and the plug-in's own editor change:
        // every value but a program selection.
        if (!(p.flags & ParameterInfo::kIsProgramChange)) params.push_back(p);
      }
    }
    bool notes = DescribedBuses(in, kEvent, kInput) > 0;
    Processing& pr = **proc;
    std::atomic<int> failures{0};
    std::atomic<int> firstFailure{kResultOk};
    // The host's share of each block (filling buffers, queuing changes and
    // notes) happens outside the watched call.
    std::thread audio([&] {
      Noise noise;
      for (int i = 0; i < kWarmup + kWatched; ++i) {
        if (i == kWarmup) pr.SetCallHooks({w.begin, w.end});
        FillInputs(pr, kBlock, noise, 0.5f);
        if (!params.empty() && i % 8 == 0) {
          const ParamDesc& p = params[static_cast<size_t>(i / 8) % params.size()];
          pr.InputChanges().AddPoint(p.id, 0, (i / 8) % 2 ? 0.25 : 0.75);
          pr.InputChanges().AddPoint(p.id, kBlock / 2, (i / 8) % 2 ? 0.75 : 0.25);
        }
        if (notes && i % 16 == 0) pr.InputEvents().Add(EventList::NoteOn(0, 0, 60, 0.8f));
        if (notes && i % 16 == 8) pr.InputEvents().Add(EventList::NoteOff(kBlock / 2, 0, 60, 0.0f));
        tresult r = pr.Process(kBlock);
        if (r != kResultOk && failures.fetch_add(1) == 0) firstFailure.store(r);
      }
      pr.SetCallHooks({});
    });
    audio.join();
    (void)pr.Stop();
    if (failures.load() > 0) {
      v.Warn(Sprintf("%d process calls answered %s", failures.load(), ResultName(firstFailure.load())));
    }
    watched = true;
    steady = Sprintf("%d process calls of %d samples at 48000 Hz watched on the audio thread after %d warm-up calls, "
                     "with parameter changes%s",
                     kWatched, kBlock, kWarmup, notes ? " and notes" : "");
    v.Note(Sprintf("%s; not seen: %s", steady, kUnseen));
    v.Text("unseen", kUnseen);
    v.Number("calls", kWatched);
  });

  if (!watched) {
    Verdict skip;
    skip.Skip("nothing was watched");
    rep.ResultFrom("realtime", 1, skip);
    return;
  }

  const tesselRtwatchState& st = *w.read();
  for (int kind = 0; kind < RTW_KINDS; ++kind) {
    rep.Run(kKindTitle[kind], [&](Verdict& v) {
      // Counts by the name reports use (a fortified read is a read).
      std::map<std::string, uint64_t> byName;
      std::vector<std::string> order;
      uint64_t total = 0;
      for (int fn = 0; fn < RTW_FUNCTIONS; ++fn) {
        if (kKindOf[fn] != kind || st.counts[fn] == 0) continue;
        if (!byName.count(kDisplay[fn])) order.push_back(kDisplay[fn]);
        byName[kDisplay[fn]] += st.counts[fn];
        total += st.counts[fn];
      }
      v.Number("calls", kWatched);
      v.Number("count", static_cast<double>(total));
      if (total == 0) {
        v.Note(Sprintf("none in %d process calls", kWatched));
        return;
      }
      std::string functions;
      for (const std::string& name : order) {
        functions += Sprintf("%s%s %d", functions.empty() ? "" : ", ", name, byName[name]);
        v.Function(name, byName[name]);
      }
      const tesselRtwatchFirst& first = st.first[kind];
      std::string firstName = first.function >= 0 && first.function < RTW_FUNCTIONS ? kDisplay[first.function] : "?";
      int frames = std::clamp(first.frames, 0, RTW_MAX_FRAMES);
      std::vector<Frame> stack =
          Symbolize(std::span<void* const>(first.pc, static_cast<size_t>(frames)), reinterpret_cast<const void*>(w.begin));
      std::string trail;
      for (size_t i = 0; i < stack.size() && i < 6; ++i) {
        std::string module = stack[i].module;
        if (size_t slash = module.rfind('/'); slash != std::string::npos) module = module.substr(slash + 1);
        trail += Sprintf(" <- %s (%s)", ShortName(stack[i].symbol), module);
      }
      if (stack.size() > 6) trail += " <- ...";
      v.Fail(Sprintf("%s per call (%s); first: %s%s", perCall(total), functions, firstName, trail));
      v.Text("kind", kKindTitle[kind]);
      v.Number("perCall", static_cast<double>(total) / kWatched);
      v.Text("first", firstName);
      v.Stack(std::move(stack));
    });
  }
}

}  // namespace tessel::host::cli::check
