/*
 * Checks the error values first and then the faults that carry them. The error tests build chains
 * with Errorf, Wrap and Join and look for kinds and details through them; the fault tests raise
 * through Must and Panic and read back text, error and stack.
 */
#include "tessel/core/error.h"

#include <gtest/gtest.h>

#include "tessel/core/fault.h"
#include "tessel/core/format.h"

namespace tessel {
namespace {

constexpr ErrorKind ErrA{"kind a"};
constexpr ErrorKind ErrB{"kind b", -2};

// Kinds must be usable while a module is loading, before dynamic
// initialisation: a constant-initialised error of a constant kind.
constinit const Error kEarly = ErrA;

TEST(Error, NoErrorIsFalseAndEmpty) {
  Error e;
  EXPECT_FALSE(e);
  EXPECT_EQ(e.Message(), "");
  EXPECT_FALSE(e.Is(ErrA));
}

TEST(Error, KindsCompareByIdentityNotText) {
  // Same text as ErrA at another address, so neither == nor Is may match it.
  constexpr ErrorKind sameText{"kind a"};
  Error e = ErrA;
  EXPECT_TRUE(e);
  EXPECT_TRUE(e == ErrA);
  EXPECT_FALSE(e == sameText);
  EXPECT_FALSE(e.Is(sameText));
  EXPECT_EQ(kEarly.Message(), "kind a");
  EXPECT_EQ(Error(ErrB).Kind()->code, -2);
}

TEST(Error, WrappingKeepsTheCauseAtAnyDepth) {
  Error inner = Errorf("read entry: %w", Error(ErrA));
  Error outer = Errorf("set state: %w", inner);
  EXPECT_EQ(outer.Message(), "set state: read entry: kind a");
  EXPECT_TRUE(outer.Is(ErrA));
  EXPECT_FALSE(outer.Is(ErrB));
  EXPECT_FALSE(outer == ErrA);  // identity is only for the bare kind
}

TEST(Error, JoinKeepsEveryCauseAndSkipsNone) {
  Error joined = Error::Join({Errorf("first: %w", Error(ErrA)), Error(), Error(ErrB)});
  // The empty error in the middle leaves no blank line in the text and no entry among the causes.
  EXPECT_EQ(joined.Message(), "first: kind a\nkind b");
  EXPECT_TRUE(joined.Is(ErrA));
  EXPECT_TRUE(joined.Is(ErrB));
  EXPECT_EQ(joined.Causes().size(), 2u);
  EXPECT_FALSE(Error::Join({Error(), Error()}));
  // Errors joined inside a wrapper are still found.
  EXPECT_TRUE(Errorf("builder errors: %w", joined).Is(ErrB));
}

struct OpDetail : ErrorDetail {
  explicit OpDetail(int c) : code(c) {}
  int code;
};

TEST(Error, DetailIsFoundThroughWrapping) {
  Error base = Error::Wrap("stream failed", {Error(ErrB)}, std::make_shared<OpDetail>(7));
  // The detail belongs to base, one level below outer, so As has to search the causes to find it.
  Error outer = Errorf("get state: %w", base);
  ASSERT_NE(outer.As<OpDetail>(), nullptr);
  EXPECT_EQ(outer.As<OpDetail>()->code, 7);
  EXPECT_TRUE(outer.Is(ErrB));
  // A bare kind has neither detail nor causes, so the search ends in null.
  EXPECT_EQ(Error(ErrA).As<OpDetail>(), nullptr);
}

TEST(Fault, MustRaisesWithTheErrorAndAStack) {
  try {
    Must(Errorf("lumavox: %w", Error(ErrA)));
    FAIL() << "no fault";
  } catch (const Fault& f) {
    EXPECT_STREQ(f.what(), "lumavox: kind a");
    EXPECT_TRUE(f.error().Is(ErrA));
    EXPECT_FALSE(f.StackTrace().empty());
  }
  // Must does nothing for an absent error and unwraps a Result that holds a value; only a present
  // error raises.
  EXPECT_NO_THROW(Must(Error()));
  EXPECT_EQ(Must(Result<int>(5)), 5);
  EXPECT_THROW(Must(Result<int>(Unexpected(ErrA))), Fault);
}

TEST(Fault, DescribeCurrentExceptionCoversEveryKind) {
  // DescribeCurrentException rethrows the exception being handled, so it has to be called inside
  // the catch block.
  auto describe = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return DescribeCurrentException();
    }
    return CaughtFault{};
  };
  EXPECT_EQ(describe([] { Panic("boom"); }).text, "boom");
  EXPECT_EQ(describe([] { throw std::runtime_error("std"); }).text, "std");
  // An int has no what(), so the fixed text stands in, and the stack is the one at the catch.
  EXPECT_EQ(describe([] { throw 42; }).text, "unknown exception");
  EXPECT_FALSE(describe([] { throw 42; }).stack.empty());
}

}  // namespace
}  // namespace tessel
