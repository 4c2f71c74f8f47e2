// tessel-host bench BUNDLE [--block N] [--changes K] [--seconds S] [--instances M]
//
// Times process calls of the first audio effect class. Each of M instances
// runs on its own thread, all at once. Every block carries K parameter
// changes, spread evenly over the block and over the automatable
// parameters. Each call is timed alone with steady_clock after a warm-up;
// right after it a memcpy of the same audio (every input channel buffer into
// the matching output buffer) is timed the same way. The result is the
// median time per call of each and their ratio.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <latch>
#include <random>
#include <thread>

#include "tessel/core/format.h"
#include "tools/hostlib/processing.h"
#include "tools/tessel-host/args.h"
#include "tools/tessel-host/commands.h"

namespace tessel::host::cli {

using namespace vst3;
using Clock = std::chrono::steady_clock;

namespace {

// The most calls one instance records; a run stops early when it is full.
constexpr size_t kMaxSamples = size_t{1} << 20;
constexpr int kWarmupCalls = 500;

// processing is declared after instance, so it is destroyed first, while the instance it was
// started on still exists. During the run the thread given this worker is the only one to touch
// it; Bench reads the results after joining.
struct Worker {
  std::unique_ptr<Instance> instance;
  std::unique_ptr<Processing> processing;
  std::vector<int64_t> processNs;
  std::vector<int64_t> memcpyNs;
  tresult failure = kResultOk;
};

// Takes a copy because nth_element reorders it. An even count gives the upper of the two middle
// values: for 1, 2, 3, 4 the index is 2 and the result 3.
int64_t median(std::vector<int64_t> v) {
  if (v.empty()) return 0;
  auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

void run(Worker& w, int32_t block, int32_t changes, const std::vector<ParamID>& ids, double seconds,
         std::latch& start) {
  Processing& p = *w.processing;
  std::vector<float*> ins, outs;
  for (int32_t b = 0; b < p.InputBusCount(); ++b) {
    for (int32_t c = 0; c < p.InputChannels(b); ++c) ins.push_back(p.Input(b, c));
  }
  for (int32_t b = 0; b < p.OutputBusCount(); ++b) {
    for (int32_t c = 0; c < p.OutputChannels(b); ++c) outs.push_back(p.Output(b, c));
  }
  // With unequal channel counts only the channels that have a partner are copied; with no inputs
  // or no outputs the copy loop does nothing.
  size_t pairs = std::min(ins.size(), outs.size());
  size_t bytes = static_cast<size_t>(block) * sizeof(float);
  // Reserving the maximum up front, 8 MiB for each vector, keeps push_back from reallocating
  // between timed calls.
  w.processNs.reserve(kMaxSamples);
  w.memcpyNs.reserve(kMaxSamples);

  uint64_t iteration = 0;
  auto addChanges = [&] {
    for (int32_t k = 0; k < changes; ++k) {
      // Bench leaves ids empty only when changes is 0, and then this loop does not run, so the
      // remainder never divides by zero.
      ParamID id = ids[static_cast<size_t>(k) % ids.size()];
      // Block 512 with 4 changes gives offsets 0, 128, 256 and 384. Since k is below changes, the
      // offset stays below block; with more changes than samples, neighbours share an offset.
      int32_t offset = static_cast<int32_t>(int64_t{k} * block / changes);
      // The parity of iteration + k flips the value of each change from one block to the next,
      // between 0 and 1.
      p.InputChanges().AddPoint(id, offset,
                                ((iteration + static_cast<uint64_t>(k)) & 1) ? 1.0 : 0.0);
    }
    ++iteration;
  };

  // Waits until all threads have their buffers ready, so that the instances load the machine at
  // the same time.
  start.arrive_and_wait();
  for (int i = 0; i < kWarmupCalls; ++i) {
    addChanges();
    p.Process(block);
  }
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(seconds));
  while (w.processNs.size() < kMaxSamples) {
    addChanges();
    auto t0 = Clock::now();
    tresult r = p.Process(block);
    auto t1 = Clock::now();
    // t1 ends one measurement and starts the other. The result of Process is checked only after
    // t2, which keeps that test out of both times.
    for (size_t c = 0; c < pairs; ++c) std::memcpy(outs[c], ins[c], bytes);
    auto t2 = Clock::now();
    if (r != kResultOk) {
      w.failure = r;
      return;
    }
    w.processNs.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
    w.memcpyNs.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count());
    // Tested after recording, so even a very short run yields one sample unless processing fails.
    if (t2 >= deadline) break;
  }
}

}  // namespace

Error Bench(std::span<const std::string> argv) {
  auto args = Parse(argv, {"block", "changes", "seconds", "instances"});
  if (!args) return args.error();
  if (args->positional.size() != 1) return Error::New("bench: want BUNDLE");
  int32_t block = 512, changes = 0, instances = 1;
  double seconds = 2;
  if (const std::string* v = args->Last("block")) {
    auto n = ParseInt("--block", *v, 1, 1 << 16);
    if (!n) return n.error();
    block = static_cast<int32_t>(*n);
  }
  if (const std::string* v = args->Last("changes")) {
    auto n = ParseInt("--changes", *v, 0, 4096);
    if (!n) return n.error();
    changes = static_cast<int32_t>(*n);
  }
  if (const std::string* v = args->Last("instances")) {
    auto n = ParseInt("--instances", *v, 1, 256);
    if (!n) return n.error();
    instances = static_cast<int32_t>(*n);
  }
  if (const std::string* v = args->Last("seconds")) {
    auto s = ParseNumber("--seconds", *v, 0.001, 3600);
    if (!s) return s.error();
    seconds = *s;
  }

  auto effect = LoadEffect(args->positional[0]);
  if (!effect) return effect.error();

  // Sized once and not resized afterwards, because the threads hold references to its elements.
  std::vector<Worker> workers(static_cast<size_t>(instances));
  std::vector<ParamID> ids;
  double rate = 48000;
  // The fixed seed gives the same input noise on every run of the same build.
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  for (Worker& w : workers) {
    auto in = NewInstance(*effect);
    if (!in) return in.error();
    w.instance = std::move(*in);
    // The parameter list comes from the first instance and serves them all; without changes it is
    // not queried.
    if (ids.empty() && changes > 0) {
      auto params = w.instance->GetParameters();
      if (!params) return Errorf("%s: %w", effect->cls.name, params.error());
      for (const ParamDesc& p : *params) {
        if ((p.flags & ParameterInfo::kCanAutomate) && !(p.flags & ParameterInfo::kIsReadOnly)) {
          ids.push_back(p.id);
        }
      }
      if (ids.empty())
        return Errorf("%s: no automatable parameter for --changes", effect->cls.name);
    }
    ProcessingOptions opts;
    opts.maxSamplesPerBlock = block;
    opts.sampleRate = rate;
    // With a single automatable parameter all changes of a block land in one queue, so it must
    // hold as many points as there are changes, for example 4096 for --changes 4096.
    opts.maxPointsPerQueue = std::max(256, changes);
    auto proc = Processing::Start(*w.instance, opts);
    if (!proc) return Errorf("%s: %w", effect->cls.name, proc.error());
    w.processing = std::move(*proc);
    for (int32_t b = 0; b < w.processing->InputBusCount(); ++b) {
      for (int32_t c = 0; c < w.processing->InputChannels(b); ++c) {
        float* s = w.processing->Input(b, c);
        for (int32_t i = 0; i < block; ++i) s[i] = noise(rng);
      }
    }
  }

  std::latch start(instances);
  std::vector<std::thread> threads;
  for (Worker& w : workers) {
    // std::thread copies its arguments, so the worker, the list and the latch go in by reference.
    // They outlive the threads because of the joins below.
    threads.emplace_back(run, std::ref(w), block, changes, std::cref(ids), seconds,
                         std::ref(start));
  }
  for (std::thread& t : threads) t.join();

  std::vector<int64_t> allProcess, allMemcpy;
  for (const Worker& w : workers) {
    if (w.failure != kResultOk) {
      return Errorf("%s: process answered %s", effect->cls.name, ResultName(w.failure));
    }
    allProcess.insert(allProcess.end(), w.processNs.begin(), w.processNs.end());
    allMemcpy.insert(allMemcpy.end(), w.memcpyNs.begin(), w.memcpyNs.end());
  }
  int32_t inCh = 0, outCh = 0;
  for (int32_t b = 0; b < workers[0].processing->InputBusCount(); ++b)
    inCh += workers[0].processing->InputChannels(b);
  for (int32_t b = 0; b < workers[0].processing->OutputBusCount(); ++b)
    outCh += workers[0].processing->OutputChannels(b);

  // Taken over the calls of all instances together, so an instance that completed more calls
  // weighs more.
  int64_t p = median(allProcess);
  int64_t m = median(allMemcpy);
  std::printf("%s: block %d, %d in / %d out channels, %d changes per block, %d instance%s, %s s\n",
              effect->cls.name.c_str(), block, inCh, outCh, changes, instances,
              instances == 1 ? "" : "s", FormatFloat(seconds).c_str());
  std::printf("process: median %lld ns per call (%zu calls)\n", static_cast<long long>(p),
              allProcess.size());
  std::printf("memcpy:  median %lld ns per call\n", static_cast<long long>(m));
  // A copy shorter than a clock tick can have a median of 0, for which no ratio exists.
  std::printf(
      "ratio:   %s\n",
      m > 0 ? Sprintf("%.2f", static_cast<double>(p) / static_cast<double>(m)).c_str() : "n/a");
  if (instances > 1) {
    for (size_t i = 0; i < workers.size(); ++i) {
      std::printf("  instance %zu: median %lld ns (memcpy %lld ns, %zu calls)\n", i,
                  static_cast<long long>(median(workers[i].processNs)),
                  static_cast<long long>(median(workers[i].memcpyNs)), workers[i].processNs.size());
    }
  }
  return {};
}

}  // namespace tessel::host::cli
