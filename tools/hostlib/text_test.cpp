/*
 * Checks the text helpers at the edges of their input: full fields, embedded zeros, surrogates,
 * malformed identifiers and unnamed result codes. Each test stands alone.
 */
#include "tools/hostlib/text.h"

#include <gtest/gtest.h>

namespace tessel::host {
namespace {

TEST(Text, FieldsWithoutTerminatorStopAtTheirWidth) {
  // Neither array holds a zero; the template overloads pass the array length, 4 and 3, as the
  // width.
  char field[4] = {'a', 'b', 'c', 'd'};
  char16_t wide[3] = {u'x', u'y', u'z'};
  EXPECT_EQ(FromChar8(field), "abcd");
  EXPECT_EQ(FromUTF16(wide), "xyz");
}

TEST(Text, UTF16DecodingStopsAtZeroAndReplacesLoneSurrogates) {
  char16_t field[8] = {u'A', 0xD800, u'B', 0, u'C'};
  // The literal is split because B is a hexadecimal digit and would extend the \xBD escape.
  EXPECT_EQ(FromUTF16(field),
            "A\xEF\xBF\xBD"
            "B");
  // A valid pair: 0x10000 + (0x3D << 10) + 0x200 is U+1F600, four bytes in UTF-8.
  char16_t pair[4] = {0xD83D, 0xDE00, 0};
  EXPECT_EQ(FromUTF16(pair), "\xF0\x9F\x98\x80");
}

TEST(Text, ClassIDRoundTrip) {
  ClassID cid{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
              0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  std::string hex = FormatClassID(cid);
  EXPECT_EQ(hex, "0123456789ABCDEFFEDCBA9876543210");
  auto back = ParseClassID("0123456789abcdefFEDCBA9876543210");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, cid);
}

TEST(Text, BadClassIDs) {
  // The last text has the right length, so only the digit check on its final character rejects it.
  for (const char* text :
       {"", "0123", "0123456789ABCDEFFEDCBA98765432100", "0123456789ABCDEFFEDCBA987654321G"}) {
    EXPECT_FALSE(ParseClassID(text).has_value()) << text;
  }
}

TEST(Text, ResultNames) {
  struct Case {
    tresult r;
    const char* name;
  } cases[] = {
      {vst3::kResultOk, "kResultOk"},
      {vst3::kResultFalse, "kResultFalse"},
      {vst3::kNoInterface, "kNoInterface"},
      {vst3::kInvalidArgument, "kInvalidArgument"},
      {vst3::kNotImplemented, "kNotImplemented"},
      {vst3::kOutOfMemory, "kOutOfMemory"},
      {42, "tresult 42"},
      {-7, "tresult -7"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResultName(c.r), c.name);
}

}  // namespace
}  // namespace tessel::host
