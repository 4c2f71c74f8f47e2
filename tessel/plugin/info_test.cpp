/*
 * Pins UID to one known digest, checks its marker bits over several IDs, and covers ValidateUID's
 * two outcomes.
 */
#include "tessel/plugin/info.h"

#include <gtest/gtest.h>

namespace tessel::plugin {
namespace {

Info withID(std::string id) {
  Info info;
  info.ID = std::move(id);
  return info;
}

TEST(Info, UIDIsMD5WithVersionAndVariantBits) {
  Info abc = withID("abc");
  // The plain MD5 of "abc" has 0xd6 at byte 8, here 0x96; byte 6 is already 0x4f.
  ClassID want = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0x96, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(abc.UID(), want);

  // Only ID counts, and the marker bits hold for any ID.
  Info other{.ID = "abc", .Name = "X", .Version = "9", .Vendor = "V", .Category = "Fx"};
  EXPECT_EQ(other.UID(), want);
  // "ABC" and "abc " show that case and a trailing space change the identifier.
  for (const char* id : {"a", "com.quorlan.lumavox", "\xc3\xa9", "ABC", "abc "}) {
    ClassID u = withID(id).UID();
    EXPECT_EQ(u[6] & 0xF0, 0x40) << id;
    EXPECT_EQ(u[8] & 0xC0, 0x80) << id;
    if (std::string(id) != "abc") {
      EXPECT_NE(u, want) << id;
    }
  }
}

TEST(Info, ValidateUID) {
  EXPECT_EQ(Info{}.ValidateUID().Message(), "plugin ID cannot be empty");
  // An Error that tests false means success.
  EXPECT_FALSE(withID("x").ValidateUID());
}

}  // namespace
}  // namespace tessel::plugin
