/*
 * Checks case folding, trimming and lower-casing on ASCII and on multi-byte UTF-8 text. The
 * non-ASCII case pairs pass only where the C.UTF-8 locale can be opened, as the mapping leaves
 * such letters alone without it.
 */
#include "tessel/core/text.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

TEST(Text, EqualFoldIgnoresCaseAcrossScripts) {
  EXPECT_TRUE(equalFold("On", "on"));
  EXPECT_TRUE(equalFold("LOUD", "loud"));
  EXPECT_TRUE(equalFold("\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89"));   // Été / éTÉ
  EXPECT_TRUE(equalFold("\xce\xa3", "\xcf\x83"));                    // Σ σ
  EXPECT_TRUE(equalFold("\xd0\x96", "\xd0\xb6"));                    // Ж ж
  EXPECT_FALSE(equalFold("On", " On"));
  EXPECT_FALSE(equalFold("On", "Of"));
  EXPECT_FALSE(equalFold("On", "O"));
}

TEST(Text, TrimSpaceAndLower) {
  EXPECT_EQ(trimSpace("  LOUD \t\n"), "LOUD");
  EXPECT_EQ(trimSpace("\xe3\x80\x80x\xc2\xa0"), "x");  // ideographic space, no-break space
  EXPECT_EQ(trimSpace("   "), "");
  // The invalid byte counts as U+FFFD, which is not white space, so it stays.
  EXPECT_EQ(trimSpace("a\xff"), "a\xff");
  EXPECT_EQ(toLower("LoUD \xc3\x89"), "loud \xc3\xa9");
}

}  // namespace
}  // namespace tessel
