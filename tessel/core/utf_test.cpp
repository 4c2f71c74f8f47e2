/*
 * Checks the UTF conversions at the edges of fixed-size fields and on malformed input. Fields are
 * filled with '#' before a write, so a test can tell what the function wrote from what it left
 * alone. The helper units reads a field back up to its zero unit, while other checks look at
 * single positions around the cut.
 */
#include "tessel/core/utf.h"

#include <gtest/gtest.h>

#include <array>

namespace tessel {
namespace {

std::u16string units(std::span<const char16_t> s) {
  size_t n = 0;
  while (n < s.size() && s[n]) ++n;
  return std::u16string(s.data(), n);
}

TEST(CopyStringToChar8, CutsOnCharacterBoundariesAndZeroFills) {
  // With 64 bytes there is room for 63 of text. After 62 letters the two-byte character would need
  // bytes 62 and 63, and the last is kept for the zero.
  struct Case {
    std::string in;
    size_t wantLen;
  } cases[] = {
      {std::string(70, 'v'), 63},
      {std::string(62, 'v') + "\xc3\xa9", 62},  // the two-byte character would be cut: dropped whole
      {std::string(63, 'v') + "\xc3\xa9", 63},
      {std::string(63, 'v'), 63},
      {"Quorl", 5},
      {std::string(61, 'v') + "\xe2\x82\xac", 61},
      {"", 0},
  };
  for (const Case& c : cases) {
    std::array<char, 64> field;
    field.fill('#');
    copyStringToChar8(field, c.in);
    EXPECT_EQ(std::string(field.data(), c.wantLen), c.in.substr(0, c.wantLen));
    for (size_t i = c.wantLen; i < field.size(); ++i) ASSERT_EQ(field[i], '\0') << i;
  }
}

TEST(PutUTF16, CutsAt127UnitsAndNeverSplitsASurrogatePair) {
  std::array<char16_t, 128> field;
  field.fill(u'#');
  EXPECT_EQ(putUTF16(field, std::string(200, 'a')), 127u);
  EXPECT_EQ(units(field), std::u16string(127, u'a'));

  // 126 ASCII units then U+1F600: the pair would straddle the limit.
  field.fill(u'#');
  EXPECT_EQ(putUTF16(field, std::string(126, 'a') + "\xf0\x9f\x98\x80"), 126u);
  EXPECT_EQ(field[126], 0);
  EXPECT_EQ(field[127], u'#');  // units after the terminator are left alone

  field.fill(u'#');
  // 125 letters and the two halves make exactly 127 units, so the pair just fits before the
  // terminator.
  putUTF16(field, std::string(125, 'a') + "\xf0\x9f\x98\x80");
  EXPECT_EQ(field[125], 0xD83D);
  EXPECT_EQ(field[126], 0xDE00);
  EXPECT_EQ(field[127], 0);

  field.fill(u'#');
  putUTF16(field, "L\xff" "R");  // invalid UTF-8 becomes U+FFFD
  EXPECT_EQ(units(field), u"L\uFFFDR");
  EXPECT_EQ(field[4], u'#');

  // A single unit has room for the terminator alone.
  std::array<char16_t, 1> one{u'#'};
  EXPECT_EQ(putUTF16(one, "abc"), 0u);
  EXPECT_EQ(one[0], 0);
}

TEST(TakeUTF16, ReadsToTheTerminatorOrTheEnd) {
  // No zero unit is present, so the end of the span must stop the read.
  std::array<char16_t, 128> full;
  full.fill(u'x');
  EXPECT_EQ(takeUTF16(full), std::string(128, 'x'));

  const char16_t pair[] = {u'a', 0xD83D, 0xDE00, 0, u'z'};
  EXPECT_EQ(takeUTF16(pair), "a\xf0\x9f\x98\x80");
  // A low half with nothing before it and a high half with nothing after it each become U+FFFD,
  // and the letter between them survives.
  const char16_t lone[] = {0xDC00, u'b', 0xD800};
  // The literal is split because b is a hex digit and would otherwise join the escape before it.
  EXPECT_EQ(takeUTF16(lone), "\xef\xbf\xbd" "b\xef\xbf\xbd");
  EXPECT_EQ(takeUTF16(std::span<const char16_t>()), "");
}

TEST(DecodeUTF8, InvalidFormsConsumeOneByte) {
  struct Case {
    std::string in;
    size_t runes;
  } cases[] = {
      {"\xed\xa0\x80", 3},  // encoded surrogate
      {"\xc0\x80", 2},      // overlong
      {"\xf4\x90\x80\x80", 4},  // beyond U+10FFFF
      {"\xe2\x82", 2},      // truncated
      {"\xe2\x82\xac", 1},
  };
  // n counts decoding calls. For E2 82 the first call rejects the lead byte and the second the
  // stray continuation byte, giving 2.
  for (const Case& c : cases) {
    size_t i = 0, n = 0;
    char32_t r;
    while (i < c.in.size()) decodeUTF8(c.in, i, r), ++n;
    EXPECT_EQ(n, c.runes) << c.in.size();
  }
}

}  // namespace
}  // namespace tessel
