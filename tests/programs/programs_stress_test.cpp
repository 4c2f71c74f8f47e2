// Factory program selection under concurrency (run under ThreadSanitizer):
// a controller thread selects programs through setParamNormalized while an
// audio thread processes blocks with and without program automation and a
// third thread switches processing on and off. The programs probe records
// every ApplyFactoryProgram call with the thread that made it; afterwards
// that history is checked against what each thread did.
//
// The host behaves as hosts do: the controller and the processing switch are
// user-interface calls and never run at the same moment (uiMu), and
// processing is switched only between two process calls (audioMu). Within
// those rules the controller and the audio thread run freely against each
// other, which is where a selection is handed from one to the other.
//
// Who asked for what is told apart by the index: the controller selects
// even programs, the host's automation odd ones. The controller never
// selects the program it reads as current, nor the one it selected last, so
// nearly every selection it makes changes the program and shows up as a call.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/bundles.h"
#include "tests/testmodule/probe_control.h"
#include "tests/testmodule/programs_probe.h"
#include "tools/hostlib/processing.h"

namespace tessel {
namespace {

using namespace vst3;
using Clock = std::chrono::steady_clock;

constexpr ParamID kProgramParam = 100;
constexpr int32_t kPrograms = 8;
constexpr int32_t kDefaultProgram = 0;
constexpr int32_t kBlockSamples = 128;
// Bounds that keep one round's history inside the probe's record.
constexpr int32_t kRequestsPerRound = 600;
constexpr uint32_t kAutomationUntil = 3000;  // calls recorded; then blocks carry no program automation
constexpr size_t kMaxBlocksPerRound = 20000;
static_assert(kAutomationUntil + 2 + kRequestsPerRound + 2 < probe::kMaxProgramCalls);

int32_t threadID() { return static_cast<int32_t>(syscall(SYS_gettid)); }
double norm(int32_t program) { return double(program) / double(kPrograms - 1); }
int32_t programOf(double normalized) { return static_cast<int32_t>(std::lround(normalized * (kPrograms - 1))); }

probe::ProgramsConfig eightPrograms() {
  probe::ProgramsConfig c{};
  c.id = 7;
  std::strcpy(c.name, "Factory");
  c.parameterID = kProgramParam;
  c.count = kPrograms;
  for (int32_t i = 0; i < kPrograms; ++i) std::snprintf(c.names[i], sizeof c.names[i], "Program %d", i);
  c.defaultIndex = kDefaultProgram;
  return c;
}

// One setParamNormalized of the program parameter.
struct Request {
  int32_t index;  // -1: a value that is not a number
  bool on;        // processing was on
  int32_t current;  // the program shown before the call (when processing was off)
  uint32_t before, after;  // calls recorded before and after
  uint64_t startSeq, doneSeq;
  tresult result;
};

// One process call.
struct Block {
  bool on;
  uint32_t before, after;
  uint64_t startSeq, endSeq;
  int32_t points;
  double values[2];  // the program automation, in offset order
  tresult result;
};

struct ProgramCall {
  int32_t index;
  int32_t thread;
};

// What one round recorded.
struct Round {
  std::vector<ProgramCall> calls;
  std::vector<Request> requests;
  std::vector<Block> blocks;
  int32_t controllerThread = 0;
  int32_t audioThread = 0;
};

int32_t programAt(const Round& r, uint32_t position) {
  return position == 0 ? kDefaultProgram : r.calls[position - 1].index;
}

bool usableAutomation(const Block& b) {
  for (int32_t i = 0; i < b.points; ++i) {
    if (std::isfinite(b.values[i])) return true;
  }
  return false;
}

// How many of each kind of load the rounds saw, to show what was exercised.
struct Stats {
  size_t atOnce = 0, pendingLoaded = 0, automation = 0, runningSelections = 0, lostChecks = 0, onBlocks = 0;
};

// Checks one round's history. Together the checks show that every call is
// accounted for by exactly one cause on exactly one thread:
// - each call lies either inside a process call made while processing was
//   on (then it ran on the audio thread) or inside a selection made while
//   processing was off (then on the controller thread), never both and
//   never elsewhere; so no change is applied on both threads;
// - a selection made while processing was off loads its program at once,
//   exactly once; a process call loads the host's automation at its
//   offsets and, only in a block without program automation, at most one
//   selection first;
// - the selections the audio thread loads are the controller's running
//   selections, in order, each used once (none applied twice), and a
//   selection that was the newest during a whole later block without program
//   automation has become the current program by the end of it (none lost);
// - the program parameter shows the last loaded program.
void checkRound(const Round& r, Stats& st) {
  const auto& calls = r.calls;
  const uint32_t n = static_cast<uint32_t>(calls.size());
  ASSERT_LT(n, probe::kMaxProgramCalls) << "history incomplete";
  ASSERT_NE(r.controllerThread, r.audioThread);

  for (uint32_t i = 0; i < n; ++i) {
    ASSERT_TRUE(calls[i].thread == r.controllerThread || calls[i].thread == r.audioThread) << "call " << i;
    ASSERT_TRUE(calls[i].index >= 0 && calls[i].index < kPrograms) << "call " << i;
    if (i > 0) {
      ASSERT_NE(calls[i].index, calls[i - 1].index) << "call " << i << " repeats the program";
    }
  }

  // Every call belongs to exactly one on-block or one off-selection.
  std::vector<int> owner(n, 0);
  for (size_t bi = 0; bi < r.blocks.size(); ++bi) {
    const Block& b = r.blocks[bi];
    ASSERT_EQ(b.result, kResultOk) << "block " << bi;
    if (!b.on) continue;
    ++st.onBlocks;
    ASSERT_LE(b.before, b.after);
    for (uint32_t q = b.before; q < b.after; ++q) {
      ASSERT_EQ(owner[q], 0) << "call " << q << " claimed twice";
      owner[q] = 1;
      ASSERT_EQ(calls[q].thread, r.audioThread) << "call " << q << " while processing was on";
    }
    // The block's own calls: at most one selection first when it carries
    // no usable program automation, otherwise exactly its automation.
    if (!usableAutomation(b)) {
      ASSERT_LE(b.after - b.before, 1u) << "block " << bi;
      if (b.after > b.before) {
        ASSERT_EQ(calls[b.before].index % 2, 0) << "block " << bi;
      }
      continue;
    }
    std::vector<int32_t> want;
    int32_t cur = programAt(r, b.before);
    for (int32_t i = 0; i < b.points; ++i) {
      if (!std::isfinite(b.values[i])) continue;
      const int32_t j = programOf(b.values[i]);
      if (j != cur) want.push_back(j);
      cur = j;
    }
    std::vector<int32_t> got;
    for (uint32_t q = b.before; q < b.after; ++q) got.push_back(calls[q].index);
    ASSERT_EQ(got, want) << "block " << bi;
    st.automation += got.size();
  }
  for (size_t k = 0; k < r.requests.size(); ++k) {
    const Request& s = r.requests[k];
    ASSERT_EQ(s.result, s.index < 0 ? kResultFalse : kResultOk) << "selection " << k;
    if (s.on) continue;
    ASSERT_EQ(s.current, programAt(r, s.before)) << "selection " << k << ": the parameter shows another program";
    const bool loads = s.index >= 0 && s.index != s.current;
    ASSERT_EQ(s.after - s.before, loads ? 1u : 0u) << "selection " << k;
    if (loads) {
      ASSERT_EQ(owner[s.before], 0) << "call " << s.before << " claimed twice";
      owner[s.before] = 2;
      ++st.atOnce;
      ASSERT_EQ(calls[s.before].index, s.index);
      ASSERT_EQ(calls[s.before].thread, r.controllerThread);
    }
  }
  for (uint32_t q = 0; q < n; ++q) ASSERT_NE(owner[q], 0) << "call " << q << " has no cause";

  // The selections the audio thread loaded, matched in order to the
  // running selections that had been made by then.
  size_t next = 0;
  for (const Block& b : r.blocks) {
    if (!b.on || usableAutomation(b) || b.after == b.before) continue;
    const int32_t got = calls[b.before].index;
    while (next < r.requests.size() &&
           (!r.requests[next].on || r.requests[next].index != got || r.requests[next].startSeq > b.endSeq)) {
      ++next;
    }
    ASSERT_LT(next, r.requests.size()) << "program " << got << " loaded at call " << b.before
                                       << " was not selected while processing ran";
    ++next;
    ++st.pendingLoaded;
  }

  // None lost: a running selection that stayed the newest during a whole
  // later block without program automation was loaded by the end of it.
  for (size_t k = 0; k < r.requests.size(); ++k) {
    const Request& s = r.requests[k];
    if (!s.on || s.index < 0) continue;
    ++st.runningSelections;
    const Block* b = nullptr;
    for (const Block& x : r.blocks) {
      if (x.on && !usableAutomation(x) && x.startSeq > s.doneSeq) {
        b = &x;
        break;
      }
    }
    if (!b) continue;
    if (k + 1 < r.requests.size() && r.requests[k + 1].startSeq < b->endSeq) continue;
    ++st.lostChecks;
    // The program showed the selection at some moment from the selection
    // to the end of that block. (When the audio thread took an earlier
    // selection of the same program off the word but had not yet loaded it,
    // this one finds the program current and loads nothing.)
    bool loaded = false;
    for (uint32_t q = s.before; q <= b->after; ++q) loaded |= programAt(r, q) == s.index;
    ASSERT_TRUE(loaded) << "selection " << k << " of program " << s.index << " was lost";
  }
}

TEST(ProgramsStress, ControllerAudioAndProcessingSwitchAtOnce) {
  auto module = testing::ProgramsProbe();
  auto next = testing::Exported<probe::NextProgramsFn>(*module, probe::kNextProgramsSymbol);
  const auto deadline = Clock::now() + std::chrono::milliseconds(1500);
  const probe::ProgramsConfig config = eightPrograms();
  int rounds = 0;
  size_t totalCalls = 0, totalBlocks = 0;
  Stats st;

  for (; rounds < 40 && Clock::now() < deadline; ++rounds) {
    SCOPED_TRACE(::testing::Message() << "round " << rounds);
    next(&config);
    auto made = testing::Create(module);
    next(nullptr);
    probe::Instance* ctl = made.ctl;
    ctl->recordCalls.store(0);  // the host-call log is for one thread at a time
    auto p = host::Processing::Start(*made.instance, {.maxSamplesPerBlock = kBlockSamples});
    ASSERT_TRUE(p.has_value()) << p.error().Message();
    IEditController* ec = made.instance->Controller();
    IAudioProcessor* ap = made.instance->Processor();

    std::mutex uiMu, audioMu;
    bool processingOn = true;  // written under both locks, read under either
    std::atomic<uint64_t> seq{0};
    std::atomic<bool> done{false};
    std::atomic<int32_t> controllerTid{0}, audioTid{0};
    Round round;
    round.requests.reserve(kRequestsPerRound);
    round.blocks.reserve(kMaxBlocksPerRound);
    const uint32_t seed = static_cast<uint32_t>(rounds) + 1;

    std::thread controller([&] {
      controllerTid.store(threadID());
      std::minstd_rand rng(seed);
      int32_t last = -1;
      for (int32_t k = 0; k < kRequestsPerRound && Clock::now() < deadline; ++k) {
        int32_t idx = -1;
        if (k % 16 != 15) {
          const int32_t shown = programOf(ec->lpVtbl->getParamNormalized(ec, kProgramParam));
          do {
            idx = 2 * static_cast<int32_t>(rng() % 4);
          } while (idx == shown || idx == last);
          last = idx;
        }
        Request s{};
        s.index = idx;
        {
          std::lock_guard lock(uiMu);
          s.on = processingOn;
          s.before = ctl->programCallCount.load();
          if (!s.on) s.current = programOf(ec->lpVtbl->getParamNormalized(ec, kProgramParam));
          s.startSeq = seq.fetch_add(1);
          s.result = ec->lpVtbl->setParamNormalized(ec, kProgramParam,
                                                    idx < 0 ? std::numeric_limits<double>::quiet_NaN() : norm(idx));
          s.doneSeq = seq.fetch_add(1);
          s.after = ctl->programCallCount.load();
        }
        round.requests.push_back(s);
        std::this_thread::yield();
      }
      done.store(true);
    });

    std::thread audio([&] {
      audioTid.store(threadID());
      std::minstd_rand rng(seed * 7919);
      host::Processing& proc = **p;
      while (!done.load() && round.blocks.size() < kMaxBlocksPerRound) {
        Block b{};
        const bool automate = ctl->programCallCount.load() < kAutomationUntil;
        const uint32_t kind = rng() % 6;
        auto odd = [&] { return 2 * static_cast<int32_t>(rng() % 4) + 1; };
        const int32_t o1 = static_cast<int32_t>(rng() % (kBlockSamples / 2));
        const int32_t o2 = o1 + 1 + static_cast<int32_t>(rng() % (kBlockSamples / 2 - 1));
        if (kind == 1) proc.InputChanges().AddPoint(0, o1, 0.25);
        if (automate && kind == 2) b.values[b.points++] = norm(odd());
        if (automate && kind == 3) {
          b.values[b.points++] = norm(odd());
          b.values[b.points++] = norm(odd());
        }
        if (kind == 4) b.values[b.points++] = std::numeric_limits<double>::quiet_NaN();
        for (int32_t i = 0; i < b.points; ++i) proc.InputChanges().AddPoint(kProgramParam, i == 0 ? o1 : o2, b.values[i]);
        {
          std::lock_guard lock(audioMu);
          b.on = processingOn;
          b.before = ctl->programCallCount.load();
          b.startSeq = seq.fetch_add(1);
          b.result = proc.Process(kBlockSamples);
          b.endSeq = seq.fetch_add(1);
          b.after = ctl->programCallCount.load();
        }
        round.blocks.push_back(b);
        std::this_thread::yield();
      }
    });

    std::thread switcher([&] {
      while (!done.load()) {
        {
          std::lock_guard ui(uiMu);
          std::lock_guard au(audioMu);
          const bool on = !processingOn;
          if (ap->lpVtbl->setProcessing(ap, on ? 1 : 0) != kResultOk) ADD_FAILURE() << "setProcessing failed";
          processingOn = on;
        }
        for (int i = 0; i < 8; ++i) std::this_thread::yield();
      }
    });

    controller.join();
    audio.join();
    switcher.join();

    round.controllerThread = controllerTid.load();
    round.audioThread = audioTid.load();
    const uint32_t n = ctl->programCallCount.load();
    for (uint32_t i = 0; i < n; ++i) round.calls.push_back({ctl->programCalls[i].index, ctl->programCalls[i].thread});
    ASSERT_NO_FATAL_FAILURE(checkRound(round, st));
    // The parameter shows the last program loaded.
    EXPECT_EQ(programOf(ec->lpVtbl->getParamNormalized(ec, kProgramParam)), programAt(round, n));
    totalCalls += n;
    totalBlocks += round.blocks.size();

    // The instance still works: whatever is pending is loaded by the next
    // block, and a new selection by the one after.
    if (!processingOn) {
      ASSERT_EQ(ap->lpVtbl->setProcessing(ap, 1), kResultOk);
    }
    ASSERT_EQ((*p)->Process(kBlockSamples), kResultOk);
    const int32_t shown = programOf(ec->lpVtbl->getParamNormalized(ec, kProgramParam));
    const int32_t last = (shown / 2 * 2 + 2) % kPrograms;
    ASSERT_EQ(ec->lpVtbl->setParamNormalized(ec, kProgramParam, norm(last)), kResultOk);
    ASSERT_EQ((*p)->Process(kBlockSamples), kResultOk);
    const uint32_t end = ctl->programCallCount.load();
    ASSERT_GT(end, n);
    EXPECT_EQ(ctl->programCalls[end - 1].index, last);
    EXPECT_EQ(ctl->programCalls[end - 1].thread, threadID());
    EXPECT_EQ(programOf(ec->lpVtbl->getParamNormalized(ec, kProgramParam)), last);
  }
  EXPECT_GT(rounds, 0);
  std::printf(
      "%d rounds, %zu blocks (%zu while processing ran), %zu program loads: %zu selections at once, %zu pending "
      "selections on the audio thread, %zu by automation; %zu selections while running, %zu of them checked for "
      "loss\n",
      rounds, totalBlocks, st.onBlocks, totalCalls, st.atOnce, st.pendingLoaded, st.automation, st.runningSelections,
      st.lostChecks);
}

}  // namespace
}  // namespace tessel
