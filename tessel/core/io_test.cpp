/*
 * Checks how the readers report the end of data, using small arrays whose remaining bytes can be
 * counted by hand. An Error tests true when it holds a failure, so EXPECT_FALSE means success.
 */
#include "tessel/core/io.h"

#include <gtest/gtest.h>

namespace tessel::io {
namespace {

TEST(IO, ReadFullTellsCleanEndFromTruncation) {
  const uint8_t data[] = {1, 2, 3};
  BytesReader r(data);
  uint8_t two[2];
  EXPECT_FALSE(ReadFull(r, two));
  EXPECT_EQ(two[1], 2);
  // One byte is left, and this failed call consumes it, so the next call finds nothing.
  EXPECT_TRUE(ReadFull(r, two) == ErrUnexpectedEOF);
  EXPECT_TRUE(ReadFull(r, two) == ErrEOF);
  EXPECT_FALSE(ReadFull(r, std::span<uint8_t>()));
}

TEST(IO, LimitedReaderAndDiscard) {
  const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  BytesReader r(data);
  LimitedReader lim(r, 4);
  uint8_t buf[8];
  EXPECT_EQ(*lim.Read(buf), 4u);
  EXPECT_EQ(*lim.Read(buf), 0u);
  // The limited reader took 4 of the 10 bytes from r, leaving 6.
  EXPECT_EQ(*Discard(r, 3), 3u);
  EXPECT_EQ(*Discard(r, 100), 3u);
  BytesWriter w;
  EXPECT_FALSE(w.Write(std::span<const uint8_t>(data, 3)));
  EXPECT_EQ(w.Bytes().size(), 3u);
}

}  // namespace
}  // namespace tessel::io
