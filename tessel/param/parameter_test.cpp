/*
 * Checks how a parameter maps between plain and normalised values, clamps what it stores, converts
 * to and from text, and drives a smoother. makeParam writes a Shape straight into the fields, and
 * the mapping tables then call one conversion per row. Smoothers are stepped alone with Next
 * first, then through a parameter, where setting a value hands over a plain target and Advance
 * moves towards it. The last test runs two writers, two readers and one stepping thread against
 * the same parameter.
 */
#include "tessel/param/parameter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tessel/core/format.h"

namespace tessel::param {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The defaults describe a continuous, linear 0..1 range, so makeParam({}) is the plain case and a
// test names only what differs.
struct Shape {
  double min = 0;
  double max = 1;
  int32_t steps = 0;
  double logFactor = 0;
};

// Nothing here checks the range, which lets the table include empty, inverted and NaN ranges. The
// stored value stays 0, so a new parameter starts at its minimum.
std::unique_ptr<Parameter> makeParam(Shape s) {
  auto p = std::make_unique<Parameter>();
  p->Min = s.min;
  p->Max = s.max;
  p->StepCount = s.steps;
  p->SetLogarithmic(s.logFactor);
  return p;
}

enum class Op { Normalize, Denormalize };

struct MappingCase {
  const char* name;
  Shape shape;
  Op op;
  double in;
  double want;
  double tolerance = 0;  // 0: exact
};

// Stepped rows count steps from min: with 4 steps from 2, an input of 0.125 gives 4 * 0.125 = 0.5,
// which rounds to 1 and yields 3. The upward mapping divides by the step count and not by the
// range, so plain 3 in 2..100 with 4 steps is 1/4. The logarithmic middle is ln(1 + 9 * 0.5) /
// ln(10), about 0.74.
TEST(ParameterTest, Mapping) {
  const Shape db{-12, 12};
  const Shape toggle{0, 1, 1};
  const Shape from2{2, 6, 4};
  const Shape log9{0, 1, 0, 9};
  const Shape logHz{20, 20000, 0, 1000};
  const MappingCase cases[] = {
      {"continuous middle", db, Op::Normalize, 0, 0.5},
      {"continuous quarter", db, Op::Denormalize, 0.25, -6},
      {"continuous above range", db, Op::Normalize, 30, 1},
      {"continuous below range", db, Op::Normalize, -30, 0},
      {"continuous NaN plain", db, Op::Normalize, kNaN, 0},
      {"continuous NaN normalised", db, Op::Denormalize, kNaN, -12},
      {"continuous normalised above 1", db, Op::Denormalize, 1.5, 12},
      {"continuous normalised below 0", db, Op::Denormalize, -1, -12},
      {"toggle just below half", toggle, Op::Denormalize, 0.49, 0},
      {"toggle half rounds up", toggle, Op::Denormalize, 0.5, 1},
      // Adding one half and truncating would give 1 here.
      {"toggle largest below half", toggle, Op::Denormalize, 0.49999999999999994, 0},
      {"toggle not snapped", toggle, Op::Normalize, 0.3, 0.3},
      {"toggle NaN normalised", toggle, Op::Denormalize, kNaN, 0},
      {"stepped from 2 normalise", from2, Op::Normalize, 4, 0.5},
      {"stepped from 2 denormalise", from2, Op::Denormalize, 0.5, 4},
      {"stepped half step away from zero", from2, Op::Denormalize, 0.125, 3},
      {"stepped NaN normalised", from2, Op::Denormalize, kNaN, 2},
      {"stepped ignores max", Shape{2, 100, 4}, Op::Normalize, 3, 0.25},
      {"stepped below range", from2, Op::Normalize, -5, 0},
      {"empty range", Shape{3, 3}, Op::Normalize, 3, 0},
      {"inverted range", Shape{5, 1}, Op::Normalize, 2, 0},
      {"NaN range normalises to 0", Shape{kNaN, 1}, Op::Normalize, 0.5, 0},
      {"log middle", log9, Op::Normalize, 0.5, 0.74036268949424389, 1e-12},
      {"log back", log9, Op::Denormalize, 0.74036268949424389, 0.5, 1e-12},
      {"log lower end", log9, Op::Denormalize, 0, 0},
      {"log upper end", log9, Op::Denormalize, 1, 1},
      {"log NaN normalised", log9, Op::Denormalize, kNaN, 0},
      {"log plain ends", log9, Op::Normalize, 1, 1},
      {"log hz upper end exact", logHz, Op::Denormalize, 1, 20000},
      {"log hz lower end exact", logHz, Op::Denormalize, 0, 20},
      {"log hz just below 1 capped", logHz, Op::Denormalize, 0.9999999999999999, 20000, 1e-8},
      // A factor at or below 2^-52 keeps the mapping linear.
      {"tiny log factor normalise", Shape{0, 1, 0, 1e-17}, Op::Normalize, 0.25, 0.25},
      {"tiny log factor denormalise", Shape{0, 1, 0, 1e-17}, Op::Denormalize, 0.25, 0.25},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = makeParam(c.shape);
    double got = c.op == Op::Normalize ? p->Normalize(c.in) : p->Denormalize(c.in);
    // Zero tolerance demands bit-for-bit equality of value, so the range ends must be met without
    // rounding error; only some logarithmic rows allow a margin.
    if (c.tolerance == 0) {
      EXPECT_EQ(got, c.want);
    } else {
      EXPECT_NEAR(got, c.want, c.tolerance);
    }
  }
}

TEST(ParameterTest, LogarithmicRoundTripAndBounds) {
  auto p = makeParam({20, 20000, 0, 1000});
  EXPECT_DOUBLE_EQ(p->LogarithmicScale(), std::log(1001.0));
  for (double plain : {20.0, 21.0, 100.0, 440.0, 1000.0, 19999.0, 20000.0}) {
    SCOPED_TRACE(plain);
    double n = p->Normalize(plain);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 1);
    EXPECT_NEAR(p->Denormalize(n), plain, plain * 1e-12);
  }
  // Rounding in the exponential could push a result slightly past an end, so a grid of 1001 points
  // checks both bounds.
  for (int i = 0; i <= 1000; ++i) {
    double plain = p->Denormalize(i / 1000.0);
    EXPECT_LE(plain, 20000);
    EXPECT_GE(plain, 20);
  }
  // Non-positive and non-finite factors turn the mapping off.
  for (double f : {0.0, -2.0, kNaN, kInf}) {
    // The first factor already turns the mapping off; the later ones show that a bad factor does
    // not turn it on again. Linear again, 10010 is the exact middle: (10010 - 20) / 19980 = 0.5.
    p->SetLogarithmic(f);
    EXPECT_EQ(p->LogarithmicFactor(), 0);
    EXPECT_EQ(p->Normalize(10010), 0.5);
  }
}

TEST(ParameterTest, SetNormalizedClampsAndIgnoresNonFinite) {
  struct Case {
    double in;
    double want;
  } cases[] = {{0.7, 0.7}, {1.5, 1}, {-0.2, 0}, {kNaN, 0.4}, {kInf, 0.4}, {-kInf, 0.4}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto p = makeParam({-12, 12});
    // A starting value of 0.4 tells an ignored input from one clamped to 0 or 1.
    p->SetNormalized(0.4);
    p->SetNormalized(c.in);
    EXPECT_EQ(p->GetNormalized(), c.want);
  }
  auto neg = makeParam({});
  // Negative zero compares equal to zero, so only the sign bit can show that the clamp replaced it
  // with a positive zero.
  neg->SetNormalized(-0.0);
  EXPECT_FALSE(std::signbit(neg->GetNormalized()));
}

// A switch keeps the exact 0.3 it was given; rounding to a step happens only when the plain value
// is read.
TEST(ParameterTest, StoredValueIsNotSnapped) {
  auto p = makeParam({0, 1, 1});
  p->SetNormalized(0.3);
  EXPECT_EQ(p->GetNormalized(), 0.3);
  EXPECT_EQ(p->GetPlain(), 0);
}

TEST(ParameterTest, SetPlain) {
  auto p = makeParam({-12, 12});
  p->SetPlain(6);
  EXPECT_EQ(p->GetNormalized(), 0.75);
  EXPECT_EQ(p->GetPlain(), 6);
  p->SetPlain(100);
  EXPECT_EQ(p->GetNormalized(), 1);
  // Both calls must leave the value at 1. Had minus infinity been clamped like an ordinary number,
  // it would have become 0.
  p->SetPlain(-kInf);
  p->SetPlain(kNaN);
  EXPECT_EQ(p->GetNormalized(), 1);
}

TEST(ParameterTest, FormatValue) {
  auto continuous = makeParam({});
  EXPECT_EQ(continuous->FormatValue(0.5), "0.50");
  EXPECT_EQ(continuous->FormatValue(0.125), "0.12");  // ties to even, as printf
  EXPECT_EQ(continuous->FormatValue(kNaN), "0.00");
  continuous->Unit = "dB";
  EXPECT_EQ(continuous->FormatValue(1), "1.00");  // no unit appended

  EXPECT_EQ(makeParam({0, 4, 4})->FormatValue(0.5), "2");
  EXPECT_EQ(makeParam({0.5, 4.5, 4})->FormatValue(0.5), "2");  // plain 2.5

  auto custom = makeParam({-12, 12});
  // The formatter receives the plain value, after clamping: 0.25 becomes -12 + 0.25 * 24 = -6, and
  // 2 counts as 1, giving 12.
  custom->SetFormatter([](double plain) { return Sprintf("%v dB", plain); }, nullptr);
  EXPECT_TRUE(custom->HasFormatter());
  EXPECT_FALSE(custom->HasParser());
  EXPECT_EQ(custom->FormatValue(0.25), "-6 dB");
  EXPECT_EQ(custom->FormatValue(2), "12 dB");
}

// Without a parser the text is read as a normalised number and clamped, so "7" gives 1. Underflow
// is accepted as 0, but a finite number too large for a double is an error, even though the word
// "Inf" is accepted and clamps to 1.
TEST(ParameterTest, ParseValueWithoutParser) {
  struct Case {
    const char* text;
    bool ok;
    double want;
  } cases[] = {
      {"0.25", true, 0.25}, {"7", true, 1},        {"-3", true, 0},       {"+0.5", true, 0.5},
      {".5", true, 0.5},    {"5.", true, 1},       {"25e-2", true, 0.25}, {"2.5E-1", true, 0.25},
      {"Inf", true, 1},     {"+INF", true, 1},     {"-infinity", true, 0}, {"NaN", true, 0},
      {"1e-400", true, 0},  {" 0.25", false, 0},   {"0.25 ", false, 0},   {"abc", false, 0},
      {"", false, 0},       {"+", false, 0},       {"+-1", false, 0},     {"--1", false, 0},
      {"-nan", false, 0},   {"nan(1)", false, 0},  {"0x1p0", false, 0},   {"1e", false, 0},
      {".", false, 0},      {"1e400", false, 0},   {"-1e400", false, 0},  {"0.25\n", false, 0},
      {"in", false, 0},
  };
  auto p = makeParam({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<double> r = p->ParseValue(c.text);
    // A mismatch must end the test here, because the branches below read the value or the error
    // without checking again.
    ASSERT_EQ(r.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*r, c.want);
    } else {
      EXPECT_TRUE(r.error());
      EXPECT_TRUE(r.error().Is(ErrInvalidNumber));
    }
  }
  // The whole text counts, including what follows an embedded zero byte.
  EXPECT_FALSE(p->ParseValue(std::string_view("0.5\0" "1", 5)).has_value());
}

TEST(ParameterTest, ParseValueWithParser) {
  // Static storage lets the parser lambda use this kind without capturing it.
  static constexpr ErrorKind errBad{"bad text"};
  auto p = makeParam({-12, 12});
  // A parser returns plain values, which ParseValue then normalises and clamps: 6 becomes 18 / 24
  // = 0.75, and 1e9 becomes 1. Its error comes back with the wrapped kind still recognisable.
  p->SetFormatter(nullptr, [](std::string_view text) -> Result<double> {
    if (text == "six") return 6.0;
    if (text == "huge") return 1e9;
    return Unexpected(Errorf("parse %q: %w", text, Error(errBad)));
  });
  EXPECT_FALSE(p->HasFormatter());
  EXPECT_EQ(p->ParseValue("six").value(), 0.75);
  EXPECT_EQ(p->ParseValue("huge").value(), 1);
  Result<double> r = p->ParseValue("0.5");  // the parser, not the number reader
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(errBad));
  EXPECT_EQ(r.error().Message(), "parse \"0.5\": bad text");
}

// With a threshold of 0.01 around 1.0, a move of 0.005 is dropped. Taking a target changes only
// the target and the flag; the value waits for Next.
TEST(SmootherTest, SetTargetThreshold) {
  struct Case {
    double t;
    bool taken;
  } cases[] = {{1.005, false}, {1.01, true}, {0.99, true}, {1.0, false}, {kNaN, false}, {kInf, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    Smoother s(LinearSmoothing, 4, 0.01, 1.0);
    s.SetTarget(c.t);
    EXPECT_EQ(s.IsSmoothing(), c.taken);
    EXPECT_EQ(s.Target(), c.taken ? c.t : 1.0);
    EXPECT_EQ(s.Value(), 1.0);
  }
  // A change exactly equal to the threshold is taken.
  Smoother s(LinearSmoothing, 4, 0.5, 1.0);
  // 0.5, 1.0 and 1.5 are exact in binary, so the change equals the threshold with no rounding to
  // blur the comparison.
  s.SetTarget(1.5);
  EXPECT_TRUE(s.IsSmoothing());
}

TEST(SmootherTest, LinearRampAndRetarget) {
  Smoother s(LinearSmoothing, 4, 0, 0);
  // Four samples over a distance of 1 give steps of 0.25. The retarget at 0.5 computes a new step
  // of -0.5 / 4 = -0.125 instead of finishing the old ramp.
  s.SetTarget(1);
  EXPECT_EQ(s.Next(), 0.25);
  EXPECT_EQ(s.Next(), 0.5);
  s.SetTarget(0);  // a new ramp from where the value is, again 4 samples
  EXPECT_EQ(s.Next(), 0.375);
  EXPECT_EQ(s.Next(), 0.25);
  EXPECT_EQ(s.Next(), 0.125);
  EXPECT_EQ(s.Next(), 0);
  // The sample that lands on the target leaves the flag set; the following Next finds nothing left
  // to do and clears it.
  EXPECT_TRUE(s.IsSmoothing());
  EXPECT_EQ(s.Next(), 0);
  EXPECT_FALSE(s.IsSmoothing());

  s.SetTarget(3);
  s.Next();
  // Reset comes in mid-ramp, and the Next at the end shows that no leftover step moves the value
  // away from -2.
  s.Reset(-2);
  EXPECT_FALSE(s.IsSmoothing());
  EXPECT_EQ(s.Value(), -2);
  EXPECT_EQ(s.Target(), -2);
  EXPECT_EQ(s.Next(), -2);
}

// At rate 0.5 the first sample covers half the distance. In the log domain half of the way from 1
// to 100 is 10; from 5 to -5 it is 0.
TEST(SmootherTest, OnePoleKindsSettleOnTarget) {
  struct Case {
    SmoothingType type;
    double from, to, first;
  } cases[] = {
      {ExponentialSmoothing, 0, 1, 0.5},
      {LogarithmicSmoothing, 1, 100, 10},   // equal ratios: the geometric mean
      {LogarithmicSmoothing, 0, 1, 0.5},    // not positive: one-pole in the linear domain
      {ExponentialSmoothing, 5, -5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Smoother s(c.type, 0.5, 0, c.from);
    s.SetTarget(c.to);
    EXPECT_NEAR(s.Next(), c.first, 1e-12);
    double prev = s.Value();
    int n = 0;
    // Halving the distance brings it below a millionth in about 20 samples, so the limit of 200
    // only stops a smoother that fails to settle.
    while (s.Value() != c.to && n < 200) {
      double v = s.Next();
      // The distance to the target may not grow, which rules out overshoot.
      EXPECT_LE(std::abs(c.to - v), std::abs(c.to - prev));
      prev = v;
      ++n;
    }
    EXPECT_EQ(s.Value(), c.to);
    s.Next();
    EXPECT_FALSE(s.IsSmoothing());
  }
}

TEST(ParameterTest, SmootherReceivesPlainTargets) {
  auto p = makeParam({-12, 12});
  EXPECT_EQ(p->Advance(), -12);  // no smoother: the plain value
  // The smoother starts at the parameter's present plain value, -12. Two samples per ramp then
  // make the way to 12 pass exactly through 0.
  auto s = std::make_shared<Smoother>(LinearSmoothing, 2, 0, -12);
  p->AttachSmoother(s);
  EXPECT_EQ(p->GetSmoother(), s.get());
  p->SetNormalized(1.5);
  EXPECT_EQ(s->Target(), 12);
  EXPECT_EQ(p->Advance(), 0);
  EXPECT_EQ(p->SmoothedValue(), 0);
  EXPECT_EQ(p->Advance(), 12);
  p->SetPlain(-6);
  EXPECT_EQ(s->Target(), -6);
  // A non-finite value returns before the smoother is reached, so its target stays where it was.
  p->SetNormalized(kNaN);
  EXPECT_EQ(s->Target(), -6);

  // The detached smoother still holds the value 12, but the parameter now answers with its own
  // plain -6 and sends no more targets.
  p->DisableSmoothing();
  EXPECT_EQ(p->GetSmoother(), nullptr);
  EXPECT_EQ(p->SmoothedValue(), -6);
  p->SetNormalized(1);
  EXPECT_EQ(s->Target(), -6);

  // The parameter keeps an attached smoother alive after the caller drops it.
  Smoother* raw = s.get();
  p->AttachSmoother(s);
  s.reset();
  p->SetNormalized(0.5);
  EXPECT_EQ(raw->Target(), 0);
  p->AttachSmoother(nullptr);
  EXPECT_EQ(p->GetSmoother(), nullptr);
}

// Readers on several threads always see one of the values the writers
// stored, never a mixture, in both domains.
TEST(ParameterTest, ConcurrentReadersAndWriters) {
  // A range of 0..8 makes the mapping a multiplication by a power of two, so plain / 8 gives back
  // the written number exactly and can be searched for with ==. The initial 0 is in the list too,
  // for readers that run before the first write.
  auto p = makeParam({0, 8});
  auto s = std::make_shared<Smoother>(LinearSmoothing, 16, 0, 0);
  p->AttachSmoother(s);
  const std::vector<double> written = {0, 0.125, 0.25, 0.625, 1};
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};

  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 20000; ++i) {
        double v = written[static_cast<size_t>(i + w) % written.size()];
        if (w == 0) {
          p->SetNormalized(v);
        } else {
          p->SetPlain(v * 8);
        }
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!done.load()) {
        // The two reads are separate loads and may see different writes, so each is checked alone
        // and not against the other.
        double n = p->GetNormalized();
        double plain = p->GetPlain();
        if (std::find(written.begin(), written.end(), n) == written.end()) bad.fetch_add(1);
        if (std::find(written.begin(), written.end(), plain / 8) == written.end()) bad.fetch_add(1);
      }
    });
  }
  // Only this thread calls Advance, because the smoother's ramp state belongs to a single stepping
  // thread.
  threads.emplace_back([&] {
    while (!done.load()) {
      double v = p->Advance();
      // Written as a negated range test so that NaN counts as bad too.
      if (!(v >= 0 && v <= 8)) bad.fetch_add(1);
    }
  });
  // The writers are joined before done is set, so the other threads keep looping until the last
  // write.
  threads[0].join();
  threads[1].join();
  done.store(true);
  for (size_t i = 2; i < threads.size(); ++i) threads[i].join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace tessel::param
