/*
 * Walks a table of result codes through ErrorText and ErrorKindForCode. Where a code has a kind,
 * it also goes back from that kind to its code and to the message of an Error built from it.
 */
#include "tessel/vst3/errors.h"

#include <gtest/gtest.h>

#include <climits>

namespace tessel::vst3 {
namespace {

TEST(ErrorKinds, TextAndKindByCode) {
  struct Case {
    int32_t code;
    const ErrorKind* kind;
    const char* text;
  };
  // -8 is the first code past the run of kinds; zero, the positive codes and both int32 limits
  // must fall back the same way.
  const Case cases[] = {
      {-1, &ErrNotImplemented, "not implemented"},
      {-2, &ErrInvalidArgument, "invalid argument"},
      {-3, &ErrNilStream, "nil stream"},
      {-4, &ErrShortRead, "short read"},
      {-5, &ErrInvalidLength, "invalid length"},
      {-6, &ErrStreamFailure, "stream failure"},
      {-7, &ErrShortWrite, "short write"},
      {-8, nullptr, "unknown error"},
      {0, nullptr, "unknown error"},
      {1, nullptr, "unknown error"},
      {5, nullptr, "unknown error"},
      {INT32_MIN, nullptr, "unknown error"},
      {INT32_MAX, nullptr, "unknown error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
    EXPECT_EQ(ErrorKindForCode(c.code), c.kind) << c.code;
    if (c.kind) {
      EXPECT_EQ(c.kind->code, c.code);
      EXPECT_EQ(Error(*c.kind).Message(), c.text);
    }
  }
}

}  // namespace
}  // namespace tessel::vst3
