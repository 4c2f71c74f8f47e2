// Instruction counts of the process call, for callgrind: the same host code
// and the same blocks as tessel_abi_bench, without the timing. Counts do not
// drift with the machine's load or clock, so they tell small changes apart
// where the paired timings cannot.
//
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='*countedCalls*' --callgrind-out-file=/dev/null
//     bench/tessel_abi_count bundle 32 0
//
// (one command line)
//
// prints nothing itself; callgrind's total ("Collected") divided by the
// call count (10000) is the cost of one call, host code included (the
// host's Process wrapper and, with changes, refilling its queues). Arguments:
// bundle or baseline, the block size, the number of changes spread over the
// block (each at the middle of its part, alternating between the two
// switches, every point flipping its switch), and optionally the number of
// calls.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/change_plan.h"
#include "tools/hostlib/instance.h"
#include "tools/hostlib/module.h"
#include "tools/hostlib/processing.h"

namespace {

using tessel::bench::ChangePlan;
using tessel::host::Instance;
using tessel::host::Module;
using tessel::host::Processing;
using tessel::host::ProcessingOptions;

inline int run(Processing& p, ChangePlan& plan, int32_t n, int calls) {
  int failed = 0;
  for (int k = 0; k < calls; ++k) {
    if (plan.count > 0) plan.fill(p.InputChanges());
    failed += p.Process(n) != tessel::vst3::kResultOk;
  }
  return failed;
}

// First-call costs (the thread's record, lazy binding) are not what is
// counted.
[[gnu::noinline]] int warmUp(Processing& p, ChangePlan& plan, int32_t n) { return run(p, plan, n, 100); }

// The counted part: callgrind collects only inside this function.
[[gnu::noinline]] int countedCalls(Processing& p, ChangePlan& plan, int32_t n, int calls) {
  return run(p, plan, n, calls);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s bundle|baseline block-size changes [calls]\n", argv[0]);
    return 2;
  }
  const bool baseline = std::strcmp(argv[1], "baseline") == 0;
  const int32_t n = std::atoi(argv[2]);
  const int32_t changes = std::atoi(argv[3]);
  const int calls = argc > 4 ? std::atoi(argv[4]) : 10000;
  const char* path = baseline ? TESSEL_BASELINE_BUNDLE : TESSEL_LUMAVOX_BUNDLE;
  if (!baseline) {
    if (const char* other = std::getenv("TESSEL_ABI_BENCH_BUNDLE"); other && *other) path = other;
  }
  auto m = Module::Load(path);
  if (!m) {
    std::fprintf(stderr, "load %s: %s\n", path, std::string(m.error().Message()).c_str());
    return 1;
  }
  auto inst = Instance::CreateFirst(*m);
  if (!inst) {
    std::fprintf(stderr, "create instance failed\n");
    return 1;
  }
  ProcessingOptions opt;
  opt.maxSamplesPerBlock = n;
  auto proc = Processing::Start(**inst, opt);
  if (!proc) {
    std::fprintf(stderr, "start processing failed\n");
    return 1;
  }
  Processing& p = **proc;
  ChangePlan plan(n, changes);
  int failed = warmUp(p, plan, n);
  failed += countedCalls(p, plan, n, calls);
  if (failed) {
    std::fprintf(stderr, "%d process calls failed\n", failed);
    return 1;
  }
  return 0;
}
