/*
 * Compares MD5 digests with known hexadecimal strings. Each input goes through md5, then hex turns
 * the sixteen bytes into 32 lower-case digits for the comparison.
 */
#include "tessel/core/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace tessel {
namespace {

// The high four bits come first, so byte 0xd4 gives "d4" and the digest reads in byte order.
std::string hex(const MD5Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// The test suite of RFC 1321, appendix A.5, plus lengths around the padding
// boundaries (55, 56, 63, 64 bytes).
TEST(MD5, RFC1321Vectors) {
  // Padding adds one marker byte and an eight-byte length, so 55 bytes just fill a 64-byte block
  // while 56 spill into a second one.
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
  };
  // The input length is printed on failure, which is enough to tell the rows apart.
  for (const Case& c : cases) EXPECT_EQ(hex(md5(c.in)), c.want) << c.in.size();
}

}  // namespace
}  // namespace tessel
