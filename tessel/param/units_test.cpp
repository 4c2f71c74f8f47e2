/*
 * Checks the text forms and the switch builders in both directions, display and entry. The table
 * tests pass a form and two lists of cases to one shared checker, which also holds the exact
 * wording of a refusal. The later tests build real parameters, so there a typed value also passes
 * through normalising and clamping before it is compared. No state is carried from one test to the
 * next.
 */
#include "tessel/param/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tessel/core/format.h"

namespace tessel::param {
namespace {

// Used only as a display input: NaN is not equal to itself, so the equality check on parsed values
// could not match it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The text is matched character for character, including the blank before the unit.
struct FormatCase {
  double plain;
  const char* text;
};

// Text typed in, and the plain value it gives (none: refused).
struct ParseCase {
  const char* text;
  std::optional<double> plain;
};

// Runs both tables against one form, with SCOPED_TRACE naming the case that failed. A failing
// ASSERT returns from this helper only: the remaining entry cases are skipped, but the calling
// test goes on.
void checkForm(const TextForm& form, const std::vector<FormatCase>& formats, const std::vector<ParseCase>& parses) {
  for (const FormatCase& c : formats) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(form.Format(c.plain), c.text);
  }
  for (const ParseCase& c : parses) {
    SCOPED_TRACE(c.text);
    Result<double> got = form.Parse(c.text);
    if (c.plain) {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(*got, *c.plain);
    } else {
      ASSERT_FALSE(got.has_value()) << *got;
      EXPECT_TRUE(got.error().Is(ErrInvalidNumber));
      // The message must quote what was typed, not what is left after the unit is removed. For
      // "dB" the parser ends up with an empty number, yet the error has to show "dB".
      EXPECT_EQ(got.error().Message(), "invalid number " + Quote(c.text));
    }
  }
}

TEST(UnitsTest, Decibels) {
  // The floor is compared before rounding: -59.99 is above -60, so it is printed and one decimal
  // turns it into "-60.0 dB", while -60 itself is silence. NaN fails the comparison with the floor
  // and so also shows as silence. On entry only the negative infinity words have a meaning; "inf",
  // "nan" and the overflowing "1e999" give no finite number and are refused. "- 6" fails because
  // blanks are stripped around the number, not inside it.
  checkForm(DecibelText(1, -60),
            {
                {-6, "-6.0 dB"},
                {0, "0.0 dB"},
                {-0.04, "0.0 dB"},  // rounds to zero: no "-0.0"
                {-0.05, "-0.1 dB"},
                {-0.0, "0.0 dB"},
                {24, "24.0 dB"},
                {3.25, "3.2 dB"},  // printf rounding of the binary value
                {-59.99, "-60.0 dB"},  // above the floor: not silence
                {-60, "-inf dB"},
                {-80, "-inf dB"},
                {kNaN, "-inf dB"},
            },
            {
                {"-6", -6},
                {"-6 dB", -6},
                {"-6dB", -6},
                {" -6  DB ", -6},
                {"+3.5 db", 3.5},
                {"30", 30},  // clamped when normalised, not refused
                {"-inf", -60},
                {"-INF dB", -60},
                {"-infinity", -60},
                {"abc", std::nullopt},
                {"", std::nullopt},
                {"dB", std::nullopt},
                {"-6 dBx", std::nullopt},
                {"-6 %", std::nullopt},
                {"- 6", std::nullopt},
                {"inf", std::nullopt},
                {"+inf dB", std::nullopt},
                {"nan", std::nullopt},
                {"1e999", std::nullopt},
            });
  // Without a floor nothing is silence; "-inf" still gives the bottom.
  TextForm free = DecibelText(2);
  EXPECT_EQ(free.Format(-120), "-120.00 dB");
  EXPECT_EQ(*free.Parse("-inf"), -HUGE_VAL);
  EXPECT_EQ(DecibelText(0, -60).Format(-6.5), "-6 dB");  // ties to even, as printf
  EXPECT_EQ(DecibelText(42, -60).Format(1), "1.000000000 dB");  // decimals clamped to 9
}

TEST(UnitsTest, Percent) {
  // -0.4 prints as "-0" at no decimals and then loses its sign. The form knows no range, so 250 is
  // accepted. Only "%" is removed as a unit: "50 dB" reaches the number reader whole and is
  // refused.
  checkForm(PercentText(),
            {{100, "100 %"}, {0, "0 %"}, {150, "150 %"}, {0.4, "0 %"}, {-0.4, "0 %"}, {199.6, "200 %"}},
            {{"100", 100},
             {"50 %", 50},
             {"50%", 50},
             {" 12.5 % ", 12.5},
             {"250", 250},
             {"%", std::nullopt},
             {"abc %", std::nullopt},
             {"50 dB", std::nullopt},
             {"nan", std::nullopt}});
  EXPECT_EQ(PercentText(1).Format(12.34), "12.3 %");
}

TEST(UnitsTest, Balance) {
  // Rounding comes before the choice of side, so -0.4 becomes zero and shows "C", while -0.5
  // rounds away from zero to "L1". On entry the letter supplies the sign: "L40" is read as 40 and
  // negated, and "L-40" is refused instead of being negated twice. "L0" yields negative zero,
  // which compares equal to 0. "center" is neither "C" nor a side letter, so it is tried as a
  // number and refused.
  checkForm(BalanceText(),
            {
                {0, "C"},
                {0.4, "C"},
                {-0.4, "C"},
                {0.5, "R1"},
                {-0.5, "L1"},
                {-40, "L40"},
                {25, "R25"},
                {-100, "L100"},
                {100, "R100"},
                {99.6, "R100"},
                {kNaN, "C"},
            },
            {
                {"C", 0},
                {"c", 0},
                {"L40", -40},
                {"l40", -40},
                {"L 40", -40},
                {"R25", 25},
                {" r 12.5 ", 12.5},
                {"L0", 0},
                {"-40", -40},
                {"25", 25},
                {"L", std::nullopt},
                {"L-40", std::nullopt},
                {"R+5", std::nullopt},
                {"LR40", std::nullopt},
                {"X40", std::nullopt},
                {"center", std::nullopt},
                {"Rinf", std::nullopt},
                {"", std::nullopt},
            });
}

TEST(UnitsTest, Switch) {
  // The threshold belongs to "On": 0.5 is on, 0.49 is off. Words are tried first, then the text is
  // read as a number, which is how "1" and "0" get through and "yes" does not.
  checkForm(SwitchText(), {{1, "On"}, {0, "Off"}, {0.5, "On"}, {0.49, "Off"}},
            {{"On", 1}, {"on", 1}, {" OFF ", 0}, {"1", 1}, {"0", 0}, {"yes", std::nullopt}, {"", std::nullopt}});
  // Custom words come in the order on, off, so "Stereo" stands for 0.
  TextForm words = SwitchText("Mono", "Stereo");
  EXPECT_EQ(words.Format(1), "Mono");
  EXPECT_EQ(*words.Parse("stereo"), 0.0);
}

TEST(UnitsTest, SwitchAndBypassParameters) {
  struct Case {
    Builder builder;
    const char* name;
    double defaultValue;
    uint32_t flags;
  } cases[] = {
      {Switch(3, "Invert L"), "Invert L", 0, CanAutomate},
      {Switch(4, "Power", true), "Power", 1, CanAutomate},
      {Bypass(7), "Bypass", 0, CanAutomate | IsBypass},
      {Bypass(9, "Skip"), "Skip", 0, CanAutomate | IsBypass},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildResult r = c.builder.TryBuild();
    // Must stop the test on failure, since r.Param is dereferenced next.
    ASSERT_FALSE(r.Err) << r.Err.Message();
    const Parameter& p = *r.Param;
    EXPECT_EQ(p.Name, c.name);
    EXPECT_EQ(p.Min, 0);
    EXPECT_EQ(p.Max, 1);
    EXPECT_EQ(p.StepCount, 1);
    EXPECT_EQ(p.DefaultValue, c.defaultValue);
    // On a range of 0..1 the plain and normalized values coincide, so one expected number serves
    // both checks.
    EXPECT_EQ(p.GetNormalized(), c.defaultValue);
    EXPECT_EQ(p.Flags, c.flags);
    EXPECT_EQ(p.FormatValue(1), "On");
    EXPECT_EQ(p.FormatValue(0.2), "Off");
    EXPECT_EQ(*p.ParseValue("on"), 1.0);
    EXPECT_EQ(*p.ParseValue("Off"), 0.0);
    EXPECT_FALSE(p.ParseValue("maybe").has_value());
  }
}

// The forms on a parameter: entry is normalised (clamped), display reads
// the normalised value's plain one.
TEST(UnitsTest, OnAParameter) {
  TextForm db = DecibelText(1, -60);
  // Default takes a plain value: 0 dB lies 60/84 of the way up this range, about 0.714 normalized.
  BuildResult r = New(0, "Gain").Range(-60, 24).Default(0).Formatter(db.Format, db.Parse).TryBuild();
  ASSERT_FALSE(r.Err);
  const Parameter& p = *r.Param;
  // Normalized 0 is plain -60, which is also the silence floor, so the bottom of the range shows
  // "-inf dB".
  EXPECT_EQ(p.FormatValue(0), "-inf dB");
  EXPECT_EQ(p.FormatValue(1), "24.0 dB");
  EXPECT_EQ(p.FormatValue(p.DefaultValue), "0.0 dB");
  // The parser turns "-inf" into plain -60, which normalises to 0. "-100 dB" and "99" parse as
  // typed and are clamped to the ends of the range afterwards.
  EXPECT_EQ(*p.ParseValue("-inf"), 0.0);
  EXPECT_EQ(*p.ParseValue("-100 dB"), 0.0);
  EXPECT_EQ(*p.ParseValue("99"), 1.0);
  // -6 dB normalises to 54/84, which has no exact binary form, so the way back is compared with a
  // tolerance.
  EXPECT_NEAR(p.Denormalize(*p.ParseValue("-6 dB")), -6, 1e-12);
  EXPECT_EQ(p.FormatValue(*p.ParseValue("-6 dB")), "-6.0 dB");
  EXPECT_FALSE(p.ParseValue("loud").has_value());
}

TEST(UnitsTest, NumberReaderIsTheDefaultEntry) {
  EXPECT_EQ(*ParseNumber("0.25"), 0.25);
  // The reader itself accepts infinities, so each form has to refuse them on its own.
  EXPECT_EQ(*ParseNumber("-Inf"), -HUGE_VAL);
  EXPECT_FALSE(ParseNumber(" 1").has_value());
  EXPECT_FALSE(ParseNumber("1 dB").has_value());
}

}  // namespace
}  // namespace tessel::param
