/*
 * Runs single blocks through the processor and checks every output sample that matters, then the
 * parameters, buses and class information. Each audio test sets the switches, builds a Block,
 * binds it to a context, sets the block length and only then calls ProcessAudio. Block supplies
 * recognisable samples and guarded margins, so a wrong copy, a missed fill and a write just
 * outside a channel all show up.
 */
#include "plugins/spatial/lumavox/processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugins/spatial/lumavox/plugin.h"
#include "tessel/param/parameter.h"

namespace lumavox {
namespace {

using tessel::process::Channel;

// A block of channels cut out of larger buffers whose margins hold a
// canary, so that any write outside a channel shows.
class Block {
 public:
  static constexpr float kCanary = -777.0f;
  static constexpr size_t kMargin = 16;

  // Inputs take the first rows of store_ and outputs the rest. The channels are views into that
  // storage, so the block must outlive any use of them, and a copied Block would still point at
  // the original's samples.
  Block(size_t ins, size_t outs, size_t len) {
    for (size_t i = 0; i < ins + outs; ++i) {
      store_.emplace_back(len + 2 * kMargin, kCanary);
      // Gives each channel its own values: with two inputs and two outputs the channels start at
      // 1, 2, 27 and 36 and climb by 0.001 a sample. An output left untouched is thus neither
      // silent nor equal to an input, and swapped channels differ.
      for (size_t s = 0; s < len; ++s) store_.back()[kMargin + s] = (i < ins ? 1.0f : 9.0f) * float(i + 1) + float(s) * 0.001f;
    }
    for (size_t i = 0; i < ins; ++i) in_.push_back(channel(i, len));
    for (size_t i = 0; i < outs; ++i) out_.push_back(channel(ins + i, len));
  }
  Channel channel(size_t i, size_t len) { return Channel(store_[i].data() + kMargin, len); }
  // Tests that shorten or alias channels do so before this call, so that the context gets the
  // final lists.
  void bind(tessel::process::Context& ctx) {
    ctx.Input = in_;
    ctx.Output = out_;
  }
  bool marginsIntact() const {
    for (const auto& v : store_) {
      for (size_t s = 0; s < kMargin; ++s) {
        // Checks both margins in one pass: s = 0 looks at the very first and the very last
        // element.
        if (v[s] != kCanary || v[v.size() - 1 - s] != kCanary) return false;
      }
    }
    return true;
  }
  std::vector<Channel> in_, out_;

 private:
  std::vector<std::vector<float>> store_;
};

// Compares exactly, as a passed channel must be unchanged bit for bit in value; n must not exceed
// either length.
bool sameSamples(Channel a, Channel b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}
bool silent(Channel a, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != 0.0f) return false;
  }
  return true;
}

TEST(Lumavox, SwitchesPassOrSilenceEachChannel) {
  struct Case {
    double left, right;
    bool passLeft, passRight;
  } cases[] = {
      {1, 1, true, true}, {0, 1, false, true}, {1, 0, true, false}, {0, 0, false, false},
      {0.5, 0.49, true, false},  // 0.5 denormalises to plain 1, 0.49 to 0
      {std::nextafter(0.5, 0.0), std::nextafter(0.5, 1.0), false, true},
      {-3, 7, false, true},  // clamped to 0 and 1
  };
  for (const Case& c : cases) {
    processor p;
    p.Channels()[0]->SetNormalized(c.left);
    p.Channels()[1]->SetNormalized(c.right);
    // On means a plain value of 0.5 or more.
    ASSERT_EQ(p.Channels()[0]->GetPlain() >= 0.5, c.passLeft) << c.left;
    // The processor compares the normalised value with 0.5 instead of converting it, so these two
    // checks tie the expected result to the plain value as well.
    ASSERT_EQ(p.Channels()[1]->GetPlain() >= 0.5, c.passRight) << c.right;
    auto ctx = tessel::process::NewContext(512, p.GetParameters());
    Block b(2, 2, 512);
    b.bind(*ctx);
    ctx->SetNumSamples(512);
    p.ProcessAudio(*ctx);
    EXPECT_EQ(sameSamples(b.out_[0], b.in_[0], 512), c.passLeft) << c.left;
    EXPECT_EQ(silent(b.out_[0], 512), !c.passLeft) << c.left;
    EXPECT_EQ(sameSamples(b.out_[1], b.in_[1], 512), c.passRight) << c.right;
    EXPECT_EQ(silent(b.out_[1], 512), !c.passRight) << c.right;
    EXPECT_TRUE(b.marginsIntact());
  }
}

TEST(Lumavox, OtherLayoutsSilenceEveryOutputWhole) {
  // The 3 x 3 case shows that equal counts are not enough: anything but two inputs and two outputs
  // is silenced.
  for (auto [ins, outs] : {std::pair<size_t, size_t>{1, 2}, {2, 1}, {0, 2}, {3, 3}}) {
    processor p;
    auto ctx = tessel::process::NewContext(64, p.GetParameters());
    Block b(ins, outs, 64);
    b.bind(*ctx);
    ctx->SetNumSamples(32);  // the whole buffer is silenced, not just the block
    p.ProcessAudio(*ctx);
    for (Channel out : b.out_) EXPECT_TRUE(silent(out, 64)) << ins << "x" << outs;
    EXPECT_TRUE(b.marginsIntact());
  }
}

TEST(Lumavox, InPlaceBuffers) {
  processor p;
  p.Channels()[1]->SetNormalized(0);
  auto ctx = tessel::process::NewContext(64, p.GetParameters());
  Block b(2, 0, 64);
  // A copy is needed because input and output share memory here; comparing them with each other
  // afterwards would prove nothing.
  std::vector<float> before(b.in_[0].begin(), b.in_[0].end());
  b.out_ = b.in_;  // outputs are the inputs' memory
  b.bind(*ctx);
  ctx->SetNumSamples(64);
  p.ProcessAudio(*ctx);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), b.in_[0].begin()));
  EXPECT_TRUE(silent(b.in_[1], 64));
}

TEST(Lumavox, StaysInsideBuffersWhateverTheBlockLengthSays) {
  processor p;
  p.Channels()[1]->SetNormalized(0);
  auto ctx = tessel::process::NewContext(64, p.GetParameters());
  Block b(2, 2, 64);
  // Output 0 keeps its 64 samples, so it should get 10 copied ones and then 54 zeros.
  b.in_[0] = b.in_[0].first(10);   // shorter input than output
  b.out_[1] = b.out_[1].first(20);
  b.bind(*ctx);
  // Far longer than any buffer, which sends the block down the path that limits each channel to
  // its own sizes.
  ctx->SetNumSamples(1000);
  p.ProcessAudio(*ctx);
  EXPECT_TRUE(b.marginsIntact());
  EXPECT_TRUE(sameSamples(b.out_[0], b.in_[0], 10));
  EXPECT_TRUE(silent(b.out_[0].subspan(10), 54));  // no input there: silence
  EXPECT_TRUE(silent(b.out_[1], 20));

  // Samples beyond the block length are left alone.
  Block c(2, 2, 64);
  c.bind(*ctx);
  ctx->SetNumSamples(16);
  p.ProcessAudio(*ctx);
  // The right switch is still off, so samples 0 to 15 become zero while sample 16 keeps its
  // starting value of about 36.016.
  EXPECT_NE(c.out_[1][16], 0.0f);
  EXPECT_TRUE(silent(c.out_[1], 16));
}

TEST(Lumavox, SwitchParameters) {
  processor p;
  ASSERT_EQ(p.GetParameters()->Count(), 2);
  const char* names[] = {"Left", "Right"};
  for (int32_t i = 0; i < 2; ++i) {
    auto prm = p.GetParameters()->GetByIndex(i);
    ASSERT_NE(prm, nullptr);
    // Compares pointers: the registry must hold the very objects the processor reads, or a host's
    // change would not reach the audio.
    EXPECT_EQ(prm, p.Channels()[size_t(i)]);
    EXPECT_EQ(prm->ID, uint32_t(i));
    EXPECT_EQ(prm->Name, names[i]);
    EXPECT_EQ(prm->ShortName, names[i]);
    EXPECT_EQ(prm->StepCount, 1);
    EXPECT_EQ(prm->Flags, tessel::param::CanAutomate);
    EXPECT_EQ(prm->DefaultValue, 1.0);
    EXPECT_EQ(prm->GetNormalized(), 1.0);
    EXPECT_EQ(prm->Unit, "");
    EXPECT_EQ(prm->FormatValue(1), "On");
    EXPECT_EQ(prm->FormatValue(0), "Off");
    auto one = prm->ParseValue("1");
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(*one, 1.0);
    // What the display shows reads back, in any case; other words do not.
    EXPECT_EQ(prm->ParseValue("On").value_or(-1), 1.0);
    EXPECT_EQ(prm->ParseValue("off").value_or(-1), 0.0);
    EXPECT_FALSE(prm->ParseValue("Maybe").has_value());
  }
  auto buses = p.GetBuses();
  EXPECT_EQ(buses->GetBusCount(tessel::bus::MediaTypeEvent, tessel::bus::DirectionInput), 0);
  EXPECT_EQ(buses->GetBusInfo(tessel::bus::MediaTypeAudio, tessel::bus::DirectionOutput, 0)->Name, "Stereo Out");
}

TEST(Lumavox, ClassInformation) {
  lmxPlugin plugin;
  auto info = plugin.GetInfo();
  EXPECT_EQ(info.Name, "Lumavox");
  EXPECT_EQ(info.Version, "1.0.0");
  EXPECT_EQ(info.Vendor, "Quorlan");
  EXPECT_EQ(info.Category, "Fx|Tools");
  EXPECT_FALSE(info.ValidateUID());
  auto a = plugin.CreateProcessor();
  auto b = plugin.CreateProcessor();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->GetParameters(), b->GetParameters());  // instances share nothing
}

}  // namespace
}  // namespace lumavox
