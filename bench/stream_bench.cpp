// ReadAll of a 16 MiB host stream: the sized path (one buffer, filled in one
// host read) and the sequential fallback of a stream that cannot tell its
// position (pieces of 4096 bytes appended to a growing list).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tessel/vst3/stream.h"

namespace {

using namespace tessel::vst3;

constexpr int64_t kStreamSize = int64_t{16} << 20;

// A host stream over a byte vector, copying like a host's memory stream.
struct HostStream {
  // Must stay the first member: host() casts the IBStream pointer straight to a HostStream, which
  // holds only while both have the same address.
  IBStream base;
  std::vector<uint8_t> bytes;
  int64_t pos = 0;
  bool canTell = true;
};

HostStream* host(IBStream* s) { return reinterpret_cast<HostStream*>(s); }

extern "C" {

static tresult hostQueryInterface(IBStream*, const char*, void** obj) {
  *obj = nullptr;
  return kNoInterface;
}
// The count is a constant because the stream lives on the stack of readAll; a release never
// destroys it.
static uint32_t hostAddRef(IBStream*) { return 1; }
static uint32_t hostRelease(IBStream*) { return 1; }

static tresult hostRead(IBStream* s, void* buffer, int32_t numBytes, int32_t* numBytesRead) {
  HostStream* h = host(s);
  const int64_t size = static_cast<int64_t>(h->bytes.size());
  // Copies what is left, up to the request: with 10 bytes left and 4096 asked for, n is 10. At the
  // end n is 0, and the call still reports kResultOk, so the count is what tells a reader that the
  // stream has ended.
  const int64_t n = std::clamp<int64_t>(size - h->pos, 0, numBytes);
  std::memcpy(buffer, h->bytes.data() + h->pos, static_cast<size_t>(n));
  h->pos += n;
  *numBytesRead = static_cast<int32_t>(n);
  return kResultOk;
}

static tresult hostWrite(IBStream*, void*, int32_t, int32_t*) { return kNotImplemented; }

static tresult hostSeek(IBStream* s, int64_t pos, int32_t mode, int64_t* result) {
  HostStream* h = host(s);
  const int64_t base = mode == SeekSet ? 0 : mode == SeekCur ? h->pos : static_cast<int64_t>(h->bytes.size());
  // A target before the start is refused and leaves pos as it was. One past the end is accepted;
  // hostRead then has nothing to give.
  if (base + pos < 0) return kInvalidArgument;
  h->pos = base + pos;
  if (result) *result = h->pos;
  return kResultOk;
}

static tresult hostTell(IBStream* s, int64_t* pos) {
  HostStream* h = host(s);
  // This refusal is what sets the two benchmarks apart; reading and seeking behave the same in
  // both.
  if (!h->canTell) return kNotImplemented;
  *pos = h->pos;
  return kResultOk;
}

static const IBStreamVtbl hostVtbl = {hostQueryInterface, hostAddRef, hostRelease, hostRead,
                                      hostWrite,          hostSeek,   hostTell};

}  // extern "C"

void readAll(benchmark::State& state, bool canTell) {
  HostStream h{{&hostVtbl}, std::vector<uint8_t>(static_cast<size_t>(kStreamSize)), 0, canTell};
  for (size_t i = 0; i < h.bytes.size(); ++i) h.bytes[i] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) {
    // hostRead moves pos forward, so without the rewind the second pass would begin where the
    // first one ended.
    h.pos = 0;
    auto data = StreamWrapper(&h.base).ReadAll();
    // The size is checked on each pass, because a short read would otherwise count as a fast one
    // in the byte rate.
    if (!data || static_cast<int64_t>(data->size()) != kStreamSize) {
      state.SkipWithError("ReadAll did not return the whole stream");
      break;
    }
    benchmark::DoNotOptimize(data->data());
  }
  state.SetBytesProcessed(state.iterations() * kStreamSize);
}

void BM_ReadAllSized(benchmark::State& state) { readAll(state, true); }
void BM_ReadAllSequential(benchmark::State& state) { readAll(state, false); }

BENCHMARK(BM_ReadAllSized)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAllSequential)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
