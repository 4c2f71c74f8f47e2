/*
 * Pins the exact text that the formatter produces, since callers and logs see it character by
 * character. FormatFloat and Quote are driven by tables of input and expected string, and a
 * failing row prints its expected text so it can be found. The verbs and Errorf are checked by
 * direct calls, because each line mixes argument types that a table could not hold.
 */
#include "tessel/core/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessel {
namespace {

// The rows sit on both sides of the switch to exponent form: 100000 has decimal exponent 5 and
// stays plain while 1e6 does not; 0.0001 has exponent -4 and stays plain while 1.5e-5 does not.
// The digits must also be the shortest that read back exactly, so 0.1 + 0.2 needs all seventeen.
TEST(Format, FloatDefaultForm) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {1.0, "1"},
      {0.5, "0.5"},
      {-12, "-12"},
      {100000, "100000"},
      {1e6, "1e+06"},
      {1.5e-5, "1.5e-05"},
      {1e21, "1e+21"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {123456.5, "123456.5"},
      {1234567.5, "1.2345675e+06"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0"},
      {0.0, "0"},
      {67108864, "6.7108864e+07"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.v), c.want) << c.want;
}

TEST(Format, Quote) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"Gain", R"("Gain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x01\x1f\x7f", 3), R"("\x01\x1f\x7f")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},  // printable non-ASCII stays
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},                  // truncated sequence
      {"\xc2\xa0\xe2\x80\x8b", R"("\u00a0\u200b")"},  // non-printable characters
      {"", R"("")"},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

TEST(Format, Verbs) {
  EXPECT_EQ(Sprintf("%q: min %v, max %v: %s", "Gain", 1.0, 1.0, "x"), "\"Gain\": min 1, max 1: x");
  EXPECT_EQ(Sprintf("register class %d: duplicate class ID for %q", 1, "com.a"),
            "register class 1: duplicate class ID for \"com.a\"");
  EXPECT_EQ(Sprintf("%d %d %v", -1, uint32_t{4294967295u}, int64_t{-7}), "-1 4294967295 -7");
  // Converting -1 to uint32_t wraps to 4294967295, which fills all eight hex digits; the next line
  // shows the zero padding.
  EXPECT_EQ(Sprintf("tresult 0x%08X", uint32_t(-1)), "tresult 0xFFFFFFFF");
  EXPECT_EQ(Sprintf("tresult 0x%08X", uint32_t(1)), "tresult 0x00000001");
  // 0.5 and 1.5 lie exactly between two integers and go to the even one, 0 and 2.
  EXPECT_EQ(Sprintf("%.2f|%.0f|%.0f|%.0f|%.2f", 0.5, 0.5, 1.5, 2.0, -1e20), "0.50|0|2|2|-100000000000000000000.00");
  EXPECT_EQ(Sprintf("%.2f|%.2f", 0.125, 0.375), "0.12|0.38");  // exact ties round to even
  EXPECT_EQ(Sprintf("%v %v", true, false), "true false");
  EXPECT_EQ(Sprintf("100%% %d", 3), "100% 3");
  // A verb without an argument leaves a marker in the text instead of failing.
  EXPECT_EQ(Sprintf("%d %d"), "%!d(MISSING) %!d(MISSING)");
  // The sign counts towards the width, so -5 in three columns gets a single zero.
  EXPECT_EQ(Sprintf("%5d|%-4d|%03d", 42, 7, -5), "   42|7   |-05");
}

constexpr ErrorKind ErrX{"x failed"};

TEST(Format, ErrorfCollectsEveryWrappedCause) {
  constexpr ErrorKind ErrY{"y failed"};
  Error e = Errorf("%w and %w (%v)", Error(ErrX), Error(ErrY), Error(ErrX));
  EXPECT_EQ(e.Message(), "x failed and y failed (x failed)");
  EXPECT_TRUE(e.Is(ErrX));
  EXPECT_TRUE(e.Is(ErrY));
  EXPECT_EQ(e.Causes().size(), 2u);  // %v prints but does not wrap
  // Under %v only the text of the error survives, so Is can no longer find its kind.
  Error plain = Errorf("%v", Error(ErrX));
  EXPECT_FALSE(plain.Is(ErrX));
}

}  // namespace
}  // namespace tessel
