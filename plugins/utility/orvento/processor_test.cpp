// The processor on its own, through the process context: what the bundle's
// tests cannot set up through a host (buffers that share memory either way
// round, buffers shorter than the block, layouts the bus configuration
// would refuse) and the meters' feeds. The processing itself is checked
// against a reference model through the built bundle (tests/orvento).
#include "plugins/utility/orvento/processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "plugins/utility/orvento/plugin.h"
#include "tessel/dsp/level.h"

namespace orvento {
namespace {

using tessel::process::Channel;

constexpr float kCanary = -777.0f;
constexpr size_t kMargin = 8;

// Channels cut out of larger buffers whose margins hold a canary.
struct Buffers {
  explicit Buffers(size_t count, size_t len) {
    for (size_t c = 0; c < count; ++c) {
      store.emplace_back(len + 2 * kMargin, kCanary);
      for (size_t i = 0; i < len; ++i) {
        store.back()[kMargin + i] = std::sin(0.05f * float(i + 1) * float(c + 1)) * (c % 2 ? -0.5f : 0.75f);
      }
    }
  }
  Channel at(size_t c, size_t len) { return Channel(store[c].data() + kMargin, len); }
  bool marginsIntact() const {
    for (const auto& v : store) {
      for (size_t i = 0; i < kMargin; ++i) {
        if (v[i] != kCanary || v[v.size() - 1 - i] != kCanary) return false;
      }
    }
    return true;
  }
  std::vector<std::vector<float>> store;
};

struct Setting {
  const char* name;
  double gain = 0, width = 100, balance = 0;
  bool invertL = false, invertR = false, swap = false, mono = false, bypass = false;
};

void apply(processor& p, const Setting& s) {
  const parameters& q = p.Params();
  q.gain->SetPlain(s.gain);
  q.width->SetPlain(s.width);
  q.balance->SetPlain(s.balance);
  q.invertL->SetPlain(s.invertL);
  q.invertR->SetPlain(s.invertR);
  q.swap->SetPlain(s.swap);
  q.mono->SetPlain(s.mono);
  q.bypass->SetPlain(s.bypass);
}

// Runs one block through the processor: inputs and outputs as given.
void run(processor& p, tessel::process::Context& ctx, std::vector<Channel> in, std::vector<Channel> out, int64_t n) {
  ctx.Input = in;
  ctx.Output = out;
  ctx.SampleRate = 48000;
  ctx.SetNumSamples(n);
  p.ProcessAudio(ctx);
}

const Setting kSettings[] = {
    {"defaults"},
    {"gain", -6},
    {"silent gain", -60},
    {"invert left", 0, 100, 0, true},
    {"swap", 0, 100, 0, false, false, true},
    {"swap and invert", 3, 100, 0, true, false, true},
    {"wide", 0, 150},
    {"mono", 0, 100, 0, false, false, false, true},
    {"balance", -2, 100, 40},
    {"bypass", -12, 50, -30, true, true, true, true, true},
};

// The same setting on separate buffers and on outputs that are the
// inputs' memory, in order and crossed: the same samples. (Each block
// starts processing afresh, so nothing ramps.)
TEST(Orvento, OutputsMayShareTheInputsMemory) {
  constexpr size_t n = 256;
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(s.name);
    processor p;
    apply(p, s);
    auto ctx = tessel::process::NewContext(n, p.GetParameters());
    Buffers apart(4, n);
    run(p, *ctx, {apart.at(0, n), apart.at(1, n)}, {apart.at(2, n), apart.at(3, n)}, n);

    for (bool crossed : {false, true}) {
      SCOPED_TRACE(crossed ? "crossed" : "in place");
      processor q;
      apply(q, s);
      Buffers shared(2, n);
      std::vector<Channel> in = {shared.at(0, n), shared.at(1, n)};
      std::vector<Channel> out = crossed ? std::vector<Channel>{in[1], in[0]} : in;
      run(q, *ctx, in, out, n);
      // Crossed, the left output lands in the right input's memory.
      EXPECT_EQ(std::memcmp(out[0].data(), apart.at(2, n).data(), n * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(out[1].data(), apart.at(3, n).data(), n * sizeof(float)), 0);
      EXPECT_TRUE(shared.marginsIntact());
    }
  }
}

TEST(Orvento, StaysInsideBuffersShorterThanTheBlock) {
  processor p;
  apply(p, {"wide", -3, 150});
  auto ctx = tessel::process::NewContext(64, p.GetParameters());
  Buffers b(4, 64);
  run(p, *ctx, {b.at(0, 10), b.at(1, 64)}, {b.at(2, 64), b.at(3, 20)}, 1000);
  EXPECT_TRUE(b.marginsIntact());
  for (size_t i = 10; i < 64; ++i) EXPECT_EQ(b.store[2][kMargin + i], 0.0f) << i;  // no input there
  for (size_t i = 10; i < 20; ++i) EXPECT_EQ(b.store[3][kMargin + i], 0.0f) << i;
  EXPECT_NE(b.store[2][kMargin + 5], 0.0f);
}

TEST(Orvento, OtherLayoutsAreSilenced) {
  for (auto [ins, outs] : {std::pair<size_t, size_t>{1, 2}, {2, 1}, {0, 2}, {3, 3}}) {
    processor p;
    auto ctx = tessel::process::NewContext(32, p.GetParameters());
    Buffers b(ins + outs, 32);
    std::vector<Channel> in, out;
    for (size_t c = 0; c < ins; ++c) in.push_back(b.at(c, 32));
    for (size_t c = 0; c < outs; ++c) out.push_back(b.at(ins + c, 32));
    run(p, *ctx, in, out, 32);
    for (Channel ch : out) {
      for (float v : ch) EXPECT_EQ(v, 0.0f) << ins << "x" << outs;
    }
  }
}

// A new activation starts from the parameters as they are, without a ramp
// from the values the last processing ended on.
TEST(Orvento, ActivationJumpsToTheParameters) {
  processor p;
  auto ctx = tessel::process::NewContext(64, p.GetParameters());
  Buffers b(4, 64);
  run(p, *ctx, {b.at(0, 64), b.at(1, 64)}, {b.at(2, 64), b.at(3, 64)}, 64);
  p.Params().gain->SetPlain(kGainMin);
  ASSERT_FALSE(p.SetActive(false));
  ASSERT_FALSE(p.SetActive(true));
  run(p, *ctx, {b.at(0, 64), b.at(1, 64)}, {b.at(2, 64), b.at(3, 64)}, 64);
  for (size_t c = 2; c < 4; ++c) {
    for (float v : b.at(c, 64)) ASSERT_EQ(v, 0.0f);
  }
}

// The meters' feeds: nothing is measured for no reader; a reader gets the
// input as it came in (before outputs in the same memory overwrote it)
// and the output, the peaks of every block since its last read.
TEST(Orvento, MeterFeedsForTheirReaders) {
  processor p;
  apply(p, {"gain", kGainMin});
  auto ctx = tessel::process::NewContext(64, p.GetParameters());
  EXPECT_FALSE(p.InputLevels().HasReaders());
  tessel::feed::LevelsReader in = p.InputLevels().NewReader(), out = p.OutputLevels().NewReader();
  Buffers c(2, 64);
  const float peakL = tessel::dsp::Peak(c.at(0, 64)), peakR = tessel::dsp::Peak(c.at(1, 64));
  std::vector<Channel> io = {c.at(0, 64), c.at(1, 64)};
  run(p, *ctx, io, io, 64);  // in place: the inputs are gone after it
  tessel::feed::LevelsReading got = in.Read();
  ASSERT_EQ(got.Channels.size(), 2u);
  EXPECT_EQ(got.Blocks, 1u);
  EXPECT_EQ(got.Channels[0].Peak, peakL);
  EXPECT_EQ(got.Channels[1].Peak, peakR);
  got = out.Read();
  EXPECT_EQ(got.Channels[0].Peak, 0);  // silent gain
  EXPECT_EQ(got.Channels[1].Peak, 0);
  EXPECT_EQ(in.Read().Blocks, 0u) << "reading takes";

  // Peaks fold over blocks until they are read.
  p.Params().gain->SetPlain(0);
  Buffers d(4, 64);
  d.store[0][kMargin + 3] = -0.9f;
  run(p, *ctx, {d.at(0, 32), d.at(1, 32)}, {d.at(2, 32), d.at(3, 32)}, 32);
  run(p, *ctx, {d.at(0, 64).subspan(32), d.at(1, 64).subspan(32)}, {d.at(2, 64).subspan(32), d.at(3, 64).subspan(32)},
      32);
  got = in.Read();
  EXPECT_EQ(got.Blocks, 2u);
  EXPECT_EQ(got.Channels[0].Peak, 0.9f);
  in.Pause();
  out = tessel::feed::LevelsReader();
  EXPECT_FALSE(p.InputLevels().HasReaders());
  EXPECT_FALSE(p.OutputLevels().HasReaders());
}

TEST(Orvento, ClassAndPrograms) {
  ovtPlugin plugin;
  tessel::plugin::Info info = plugin.GetInfo();
  EXPECT_EQ(info.Name, "Orvento");
  EXPECT_EQ(info.Vendor, "Quorlan");
  EXPECT_EQ(info.Category, "Fx|Tools");
  EXPECT_FALSE(info.ValidateUID());
  processor p;
  p.Params().bypass->SetPlain(1);
  p.ApplyFactoryProgram(5);  // none: nothing changes
  p.ApplyFactoryProgram(-1);
  p.ApplyFactoryProgram(1);  // Mono leaves Bypass as it is
  EXPECT_EQ(p.Params().mono->GetPlain(), 1);
  EXPECT_EQ(p.Params().bypass->GetPlain(), 1);
  p.ApplyFactoryProgram(2);
  EXPECT_EQ(p.Params().mono->GetPlain(), 0);
  EXPECT_EQ(p.Params().width->GetPlain(), 150);
  EXPECT_EQ(p.GetLatencySamples(), 0);
}

}  // namespace
}  // namespace orvento
