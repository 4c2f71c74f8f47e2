/*
 * Pins down what the parameter builder and the choice parameters made from it produce: field
 * values, exact error texts and the order of joined errors. The tests run a chain, build it, and
 * then inspect the returned parameter and error separately, since the parameter comes back even
 * when the definition is invalid. The choice tests go on to format and parse through the built
 * parameter, where values cross between normalized and plain units. Tables of cases hold functions
 * that make a fresh builder, so no case sees state left by another.
 */
#include "tessel/param/builder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tessel/core/format.h"

namespace tessel::param {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An untouched builder must already pass validation, so the initial range and name alone are
// enough for a build without errors.
TEST(BuilderTest, NewDefaults) {
  BuildResult r = New(7, "Gain").TryBuild();
  ASSERT_TRUE(r.Param);
  EXPECT_FALSE(r.Err);
  const Parameter& p = *r.Param;
  EXPECT_EQ(p.ID, 7u);
  EXPECT_EQ(p.Name, "Gain");
  EXPECT_EQ(p.ShortName, "Gain");
  EXPECT_EQ(p.Unit, "");
  EXPECT_EQ(p.Min, 0);
  EXPECT_EQ(p.Max, 1);
  EXPECT_EQ(p.StepCount, 0);
  EXPECT_EQ(p.Flags, CanAutomate);
  EXPECT_EQ(p.UnitID, 0);
  EXPECT_EQ(p.DefaultValue, 0);
  EXPECT_EQ(p.GetNormalized(), 0);
  EXPECT_FALSE(p.HasFormatter());
  EXPECT_FALSE(p.HasParser());
  EXPECT_EQ(p.GetSmoother(), nullptr);
  EXPECT_EQ(p.LogarithmicFactor(), 0);
}

// One definition and the errors it must yield. The kinds stand in the order of the joined causes,
// and a kind is repeated when several causes share it.
struct MessageCase {
  const char* name;
  std::function<Builder()> make;
  std::string want;  // the joined message, lines separated by line feeds
  std::vector<const ErrorKind*> kinds;
};

TEST(BuilderTest, ValidationMessages) {
  // Recorded errors come first, in call order, followed by the validation errors in the order
  // TryBuild checks them. A NaN bound with steps set fails both the range and the span check,
  // giving two lines. The stepped logarithmic case uses 0..4 with 4 steps so that the span check
  // passes and the logarithmic rule is reported alone.
  const MessageCase cases[] = {
      {"empty range", [] { return New(3, "Gain").Range(1, 1); },
       "\"Gain\": min 1, max 1: parameter max must be greater than min", {&ErrInvalidRange}},
      {"inverted range", [] { return New(3, "Gain").Range(0.5, -12); },
       "\"Gain\": min 0.5, max -12: parameter max must be greater than min", {&ErrInvalidRange}},
      {"NaN range", [] { return New(3, "Gain").Range(kNaN, 1); },
       "\"Gain\": min NaN, max 1: parameter max must be greater than min", {&ErrInvalidRange}},
      {"shortest number form", [] { return New(3, "Gain").Range(1e21, 1.5e-5); },
       "\"Gain\": min 1e+21, max 1.5e-05: parameter max must be greater than min", {&ErrInvalidRange}},
      {"quoted name", [] { return New(3, "a \"b\"\n").Range(1, 1); },
       "\"a \\\"b\\\"\\n\": min 1, max 1: parameter max must be greater than min", {&ErrInvalidRange}},
      {"steps not spanned", [] { return New(1, "Mode").Range(0, 1).Steps(3); },
       "\"Mode\": range 0..1 does not span 3 steps: invalid step count", {&ErrInvalidStepCount}},
      {"steps with NaN range", [] { return New(1, "Mode").Range(0, kNaN).Steps(2); },
       "\"Mode\": min 0, max NaN: parameter max must be greater than min\n"
       "\"Mode\": range 0..NaN does not span 2 steps: invalid step count",
       {&ErrInvalidRange, &ErrInvalidStepCount}},
      {"bad steps and default", [] { return New(1, "Mode").Steps(-1).Default(kNaN); },
       "step count -1: invalid step count\ndefault value NaN: invalid number",
       {&ErrInvalidStepCount, &ErrInvalidNumber}},
      {"infinite default", [] { return New(1, "Mode").Default(-kInf); },
       "default value -Inf: invalid number", {&ErrInvalidNumber}},
      {"missing name first", [] { return New(1, "").Range(2, 1); },
       "parameter name must not be empty\n\"\": min 2, max 1: parameter max must be greater than min",
       {&ErrMissingName, &ErrInvalidRange}},
      {"logarithmic stepped", [] { return New(1, "Freq").Range(0, 4).Steps(4).Logarithmic(9); },
       "\"Freq\": logarithmic normalization requires a continuous parameter: invalid step count",
       {&ErrInvalidStepCount}},
      {"logarithmic infinite span", [] { return New(1, "Freq").Range(-DBL_MAX, DBL_MAX).Logarithmic(9); },
       "\"Freq\": logarithmic normalization requires a finite range span: parameter max must be greater than min",
       {&ErrInvalidRange}},
      {"logarithmic bad factor", [] { return New(1, "Freq").Logarithmic(-1); },
       "logarithmic factor -1: invalid number", {&ErrInvalidNumber}},
      {"every check in order",
       [] { return New(1, "").Range(5, 5).Steps(2).Logarithmic(3).Steps(-4).Default(kInf); },
       "step count -4: invalid step count\n"
       "default value +Inf: invalid number\n"
       "parameter name must not be empty\n"
       "\"\": min 5, max 5: parameter max must be greater than min\n"
       "\"\": range 5..5 does not span 2 steps: invalid step count\n"
       "\"\": logarithmic normalization requires a continuous parameter: invalid step count",
       {&ErrInvalidStepCount, &ErrInvalidNumber, &ErrMissingName, &ErrInvalidRange,
        &ErrInvalidStepCount, &ErrInvalidStepCount}},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    BuildResult r = c.make().TryBuild();
    ASSERT_TRUE(r.Param);  // the parameter comes back with its errors
    // ASSERT rather than EXPECT, because the checks below read the error's message and causes.
    ASSERT_TRUE(r.Err);
    EXPECT_EQ(r.Err.Message(), c.want);
    // The sizes must agree before the loop, which indexes both lists with the same counter.
    ASSERT_EQ(r.Err.Causes().size(), c.kinds.size());
    for (size_t i = 0; i < c.kinds.size(); ++i) {
      EXPECT_TRUE(r.Err.Causes()[i].Is(*c.kinds[i])) << "cause " << i;
      // The joined error must also answer for the kinds of its causes, so callers can test it
      // without walking the list.
      EXPECT_TRUE(r.Err.Is(*c.kinds[i]));
    }
  }
}

TEST(BuilderTest, BadChainedValuesLeaveEarlierOnes) {
  Builder b = New(1, "Mode").Range(0, 2).Steps(2).Default(1);
  b.Steps(-1).Default(kNaN);
  EXPECT_EQ(b.Err().Message(), "step count -1: invalid step count\ndefault value NaN: invalid number");
  BuildResult r = b.TryBuild();
  EXPECT_EQ(r.Param->StepCount, 2);
  EXPECT_EQ(r.Param->DefaultValue, 0.5);
  EXPECT_EQ(r.Param->GetNormalized(), 0.5);
  EXPECT_TRUE(r.Err.Is(ErrInvalidNumber));
}

// The range 1..1 fails validation, yet Build hands over the parameter and drops the error. A later
// TryBuild returns the same object, not a new one.
TEST(BuilderTest, BuildReturnsParameterDespiteErrors) {
  Builder b = New(3, "Gain").Range(1, 1);
  std::shared_ptr<Parameter> p = b.Build();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->ID, 3u);
  EXPECT_FALSE(b.Err());  // Err reports recorded errors only, not validation
  EXPECT_EQ(b.TryBuild().Param, p);
}

// The default is mapped at build time, whatever the order of the calls. For -12..12, -6 becomes 6
// / 24 = 0.25; with factor 9, 0.5 becomes log1p(4.5) / log1p(9), about 0.74. A default outside the
// range is clamped and is no error.
TEST(BuilderTest, DefaultIsNormalisedWithFinalRange) {
  struct Case {
    const char* name;
    std::function<Builder()> make;
    double want;
  } cases[] = {
      {"one step at max", [] { return New(1, "x").Range(0, 1).Steps(1).Default(1); }, 1},
      {"continuous", [] { return New(1, "x").Range(-12, 12).Default(-6); }, 0.25},
      {"clamped", [] { return New(1, "x").Default(50); }, 1},
      {"range set after default", [] { return New(1, "x").Default(5).Range(0, 10); }, 0.5},
      {"logarithmic", [] { return New(1, "x").Logarithmic(9).Default(0.5); }, 0.74036268949424389},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildResult r = c.make().TryBuild();
    EXPECT_FALSE(r.Err) << r.Err.Message();
    // The tolerance leaves room for rounding in the logarithms; the current value below is set
    // from the default itself, so it must match exactly.
    EXPECT_NEAR(r.Param->DefaultValue, c.want, 1e-15);
    EXPECT_EQ(r.Param->GetNormalized(), r.Param->DefaultValue);
  }
}

TEST(BuilderTest, ChainedSettings) {
  auto fmt = [](double v) { return Sprintf("%v!", v); };
  auto parse = [](std::string_view) -> Result<double> { return 0.5; };
  // The builder is a temporary that ends with this statement; the result shares ownership of the
  // parameter, which therefore stays valid for the checks below.
  BuildResult r = New(9, "Frequency")
                      .AddFlags(IsHidden)
                      .AddFlags(IsBypass)
                      .Unit("Hz")
                      .ShortName("Freq")
                      .UnitID(4)
                      .Formatter(fmt, parse)
                      .Formatter(fmt, nullptr)  // an empty parser removes the earlier one
                      .TryBuild();
  ASSERT_FALSE(r.Err);
  // Flags accumulate: both AddFlags calls add to the initial CanAutomate instead of replacing it.
  EXPECT_EQ(r.Param->Flags, CanAutomate | IsHidden | IsBypass);
  EXPECT_EQ(r.Param->Unit, "Hz");
  EXPECT_EQ(r.Param->ShortName, "Freq");
  EXPECT_EQ(r.Param->Name, "Frequency");
  EXPECT_EQ(r.Param->UnitID, 4);
  EXPECT_TRUE(r.Param->HasFormatter());
  EXPECT_FALSE(r.Param->HasParser());
  EXPECT_EQ(r.Param->FormatValue(1), "1!");
}

// The smallest valid choice list: two options whose values differ by 1, matching the single step
// between them.
std::vector<ChoiceOption> offOn() { return {{0, "Off", {}}, {1, "On", {}}}; }

TEST(ChoiceTest, OffOn) {
  BuildResult r = Choice(5, "Power", offOn()).TryBuild();
  ASSERT_FALSE(r.Err) << r.Err.Message();
  const Parameter& p = *r.Param;
  EXPECT_EQ(p.Min, 0);
  EXPECT_EQ(p.Max, 1);
  EXPECT_EQ(p.StepCount, 1);
  // Written as a number, unlike the named flags in the other tests, so a change to the flag bits
  // themselves fails here.
  EXPECT_EQ(p.Flags, 9u);
  EXPECT_EQ(p.DefaultValue, 0);
  EXPECT_EQ(p.FormatValue(1), "On");
  EXPECT_EQ(p.FormatValue(0.2), "Off");
  EXPECT_EQ(p.ParseValue("on").value(), 1);
  EXPECT_EQ(p.ParseValue("OFF").value(), 0);

  // The option has no aliases, and names are compared without trimming, so the blanks make this
  // fail. The message repeats the text as typed, hence the two spaces after the colon.
  Result<double> bad = p.ParseValue(" On ");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().Is(ErrUnknownOption));
  EXPECT_EQ(bad.error().Message(), "unknown option:  On ");
}

// The options overlap on purpose: "B" is an alias of the first and the name of the second, so the
// result shows which one the search reaches first. The accented entries require case folding
// beyond ASCII.
TEST(ChoiceTest, ParseByNameOrAlias) {
  std::vector<ChoiceOption> options = {
      {0, "Quiet", {"soft", "B"}},
      {1, "B", {}},
      {2, "Boost", {"LoUd"}},
      {3, "Über", {"Ärger"}},
  };
  BuildResult r = Choice(1, "Level", options).TryBuild();
  ASSERT_FALSE(r.Err) << r.Err.Message();
  struct Case {
    const char* text;
    bool ok;
    double plain;
  } cases[] = {
      {"quiet", true, 0},
      {"  SOFT\t", true, 0},  // aliases are trimmed and lowered
      {" LOUD ", true, 2},
      {"b", true, 0},  // an earlier option's alias wins over a later name
      {"BOOST", true, 2},
      {" Boost", false, 0},  // names are not trimmed
      {"über", true, 3},
      {"ÜBER", true, 3},
      {" ärger ", true, 3},
      {"ÄRGER", true, 3},
      {"", false, 0},
      {"1", false, 0},  // no number reading with a parser
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<double> got = r.Param->ParseValue(c.text);
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      // ParseValue returns a normalized value, so the plain one is mapped the same way: "BOOST" is
      // plain 2, which over 3 steps becomes 2 / 3.
      EXPECT_EQ(*got, r.Param->Normalize(c.plain));
    } else {
      EXPECT_TRUE(got.error().Is(ErrUnknownOption));
      EXPECT_EQ(got.error().Message(), std::string("unknown option: ") + c.text);
    }
  }
}

// Three options fill positions 0 to 2. A plain 1.7 matches no value and truncates to position 1,
// "One", while 3 and above lie past the last position and give "Unknown".
TEST(ChoiceTest, DisplayOfValuesBetweenOptions) {
  std::shared_ptr<Parameter> p = Choice(1, "Shape", {{0, "Zero", {}}, {1, "One", {}}, {2, "Two", {}}}).Build();
  // Made continuous over 0..10 so that any plain value reaches the formatter.
  p->StepCount = 0;
  // The fields are changed on the built parameter; this works because Normalize reads them on
  // every call, and the formatter's table does not depend on the range.
  p->Max = 10;
  struct Case {
    double plain;
    const char* want;
  } cases[] = {{1, "One"}, {1.7, "One"}, {2, "Two"}, {2.99, "Two"}, {0.2, "Zero"}, {5, "Unknown"},
               {3, "Unknown"}, {10, "Unknown"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(p->FormatValue(p->Normalize(c.plain)), c.want);
  }
  // The span is now 20, which lets negative plain values through. -0.5 truncates to position 0,
  // but -1 stays -1 and has no option.
  p->Min = -10;
  EXPECT_EQ(p->FormatValue(p->Normalize(-0.5)), "Zero");  // truncated toward zero
  EXPECT_EQ(p->FormatValue(p->Normalize(-1)), "Unknown");
}

TEST(ChoiceTest, ExactValueBeforePosition) {
  // Values 0, 0.25, 2: the plain value 1 is no option's value, so it shows
  // the option at position 1; 2 shows "Max" by value.
  std::shared_ptr<Parameter> p =
      Choice(1, "Odd", {{0, "Min", {}}, {0.25, "Quarter", {}}, {2, "Max", {}}}).Build();
  // Normalized 0.5 over 0..2 is plain 1.
  EXPECT_EQ(p->FormatValue(0.5), "Quarter");
  EXPECT_EQ(p->FormatValue(1), "Max");
  // Parsing gives the option's own value, not its position: 0.25 / 2 = 0.125.
  EXPECT_EQ(p->ParseValue("quarter").value(), 0.125);
}

// An empty list records its own error and leaves the initial 0..1 range, so no range error joins
// it. One option gives an empty range with zero steps, which fails the range check alone. Two
// options with values 0 and 2 ask for 1 step across a span of 2.
TEST(ChoiceTest, InvalidOptionLists) {
  BuildResult none = Choice(2, "Mode", {}).TryBuild();
  ASSERT_TRUE(none.Param);
  EXPECT_EQ(none.Err.Message(), "\"Mode\": choice parameter requires at least one option");
  EXPECT_TRUE(none.Err.Is(ErrNoOptions));
  for (double n : {0.0, 0.5, 1.0}) EXPECT_EQ(none.Param->FormatValue(n), "");
  EXPECT_FALSE(none.Param->HasParser());
  // With no parser set, the text is read as a number, and the range 0..1 maps 0.5 to itself.
  EXPECT_EQ(none.Param->ParseValue("0.5").value(), 0.5);

  BuildResult single = Choice(2, "Mode", {{3, "Only", {}}}).TryBuild();
  EXPECT_EQ(single.Err.Message(), "\"Mode\": min 3, max 3: parameter max must be greater than min");

  BuildResult gap = Choice(2, "Mode", {{0, "A", {}}, {2, "B", {}}}).TryBuild();
  EXPECT_EQ(gap.Err.Message(), "\"Mode\": range 0..2 does not span 1 steps: invalid step count");
}

// Choice returns an ordinary builder, so the later Default replaces the first option's value that
// Choice had set, while AddFlags keeps IsList.
TEST(ChoiceTest, ChainsFurther) {
  BuildResult r = Choice(1, "Power", offOn()).Default(1).AddFlags(IsBypass).TryBuild();
  ASSERT_FALSE(r.Err);
  EXPECT_EQ(r.Param->DefaultValue, 1);
  EXPECT_EQ(r.Param->GetNormalized(), 1);
  EXPECT_EQ(r.Param->Flags, CanAutomate | IsList | IsBypass);
}

}  // namespace
}  // namespace tessel::param
