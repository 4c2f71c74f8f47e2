// Concurrency stress for ThreadSanitizer: an audio thread processes Orvento
// with automation of every parameter while a user-interface thread sets
// parameters through the controller, selects factory programs, reads
// parameter texts and saves and loads the state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "tests/orvento/harness.h"
#include "tools/hostlib/memory_stream.h"

namespace orvento::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace tessel::vst3;

TEST(OrventoStress, AudioAndControllerThreadsAtOnce) {
  auto inst = NewInstance();
  auto proc = tessel::host::Processing::Start(*inst, {.maxSamplesPerBlock = 256});
  ASSERT_TRUE(proc.has_value());
  tessel::host::Processing& p = **proc;
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 256; ++i) p.Input(0, c)[i] = (c ? -0.5f : 0.5f) * std::sin(0.1f * float(i));
  }
  IEditController* ec = inst->Controller();
  IComponent* comp = inst->Component();
  const auto deadline = Clock::now() + std::chrono::milliseconds(1000);
  // On a loaded machine each side goes on past the deadline until it has
  // done the rounds the checks ask of it, for at most 30 s more.
  constexpr int kMinRounds = 20;
  auto running = [&](const std::atomic<int>& rounds) {
    const auto now = Clock::now();
    return now < deadline || (rounds.load() <= kMinRounds && now < deadline + std::chrono::seconds(30));
  };
  std::atomic<int> blocks{0}, uiRounds{0};
  std::atomic<bool> bad{false};

  std::thread audio([&] {
    for (int b = 0; running(blocks); ++b) {
      tessel::host::ParameterChanges& c = p.InputChanges();
      c.AddPoint(kGain, (b * 37) % 256, (b % 7) / 6.0);
      c.AddPoint(kWidth, (b * 53) % 256, (b % 5) / 4.0);
      c.AddPoint(uint32_t(kInvertL + b % 5), (b * 13) % 256, b & 1);
      if (b % 16 == 0) c.AddPoint(kProgram, 128, (b / 16 % 5) / 4.0);
      if (p.Process(256) != kResultOk) bad = true;
      // Whatever the mix of values, the output stays finite and within the
      // largest gain the chain has (24 dB on a channel doubled by width).
      for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < 256; ++i) {
          const float v = p.Output(0, ch)[i];
          if (!(std::abs(v) <= 16.0f * 2 * 0.5f)) bad = true;
        }
      }
      blocks.fetch_add(1);
    }
  });

  std::thread ui([&] {
    String128 text;
    for (int r = 0; running(uiRounds); ++r) {
      ec->lpVtbl->setParamNormalized(ec, uint32_t(r % kParameters), (r % 11) / 10.0);
      ec->lpVtbl->setParamNormalized(ec, kProgram, (r % 5) / 4.0);
      (void)ec->lpVtbl->getParamNormalized(ec, kBalance);
      (void)ec->lpVtbl->getParamStringByValue(ec, uint32_t(r % (kParameters + 1)), 0.3, text);
      double typed = 0;
      String128 entry = {u'-', u'6', u' ', u'd', u'B'};
      (void)ec->lpVtbl->getParamValueByString(ec, kGain, entry, &typed);
      if (r % 4 == 0) {
        auto out = tessel::host::MakeRef<tessel::host::MemoryStream>();
        if (comp->lpVtbl->getState(comp, out->Iface()) != kResultOk) bad = true;
        auto in = tessel::host::MakeRef<tessel::host::MemoryStream>(out->Bytes());
        if (comp->lpVtbl->setState(comp, in->Iface()) != kResultOk) bad = true;
      }
      uiRounds.fetch_add(1);
    }
  });

  audio.join();
  ui.join();
  EXPECT_FALSE(bad.load());
  EXPECT_GT(blocks.load(), kMinRounds);
  EXPECT_GT(uiRounds.load(), kMinRounds);
}

}  // namespace
}  // namespace orvento::testing
