// Measures what Load allocates for blobs whose counts and lengths promise far
// more than they hold. The binary links the allocation counter, which
// replaces the global allocation functions, so it is a binary of its own.

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "tessel/core/io.h"
#include "tessel/param/builder.h"
#include "tessel/param/registry.h"
#include "tessel/state/manager.h"
#include "tests/support/alloc_counter.h"

namespace tessel::state {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t allocationBudget = 64 * 1024;

struct Blob {
  Bytes b;
  template <class U>
  Blob& le(U v) {
    for (size_t i = 0; i < sizeof(U); ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Blob& header(uint32_t version, int32_t count) {
    for (char c : std::string("TESSEL")) b.push_back(static_cast<uint8_t>(c));
    return le(version).le(static_cast<uint32_t>(count));
  }
  Blob& entry(uint32_t id, double v) { return le(id).le(std::bit_cast<uint64_t>(v)); }
};

std::shared_ptr<param::Registry> makeRegistry() {
  auto reg = param::NewRegistry();
  for (uint32_t id = 0; id < 4; ++id) {
    EXPECT_FALSE(reg->Add({param::New(id, std::string("P").append(std::to_string(id))).Default(0.5).Build()}));
  }
  return reg;
}

// Runs Load and returns the bytes allocated while it ran.
uint64_t measureLoad(Manager& m, io::Reader& r, Error& err) {
  testing::AllocationScope scope;
  err = m.Load(r);
  return scope.Bytes();
}

// Produces a header and then the same entry over and over, `entries` times,
// then nothing: a blob far larger than anything held in memory.
class RepeatingReader final : public io::Reader {
 public:
  RepeatingReader(int32_t count, uint64_t entries, uint32_t id) : entriesLeft_(entries) {
    Blob h;
    h.header(2, count);
    head_ = h.b;
    Blob e;
    e.entry(id, 0.25);
    entry_ = e.b;
  }

  Result<size_t> Read(std::span<uint8_t> buf) override {
    size_t n = 0;
    while (n < buf.size()) {
      if (pos_ == cur().size()) {
        if (inHead_) {
          inHead_ = false;
        } else if (entriesLeft_ > 0) {
          --entriesLeft_;
        }
        if (entriesLeft_ == 0) break;
        pos_ = 0;
      }
      buf[n++] = cur()[pos_++];
    }
    return n;
  }

 private:
  const Bytes& cur() const { return inHead_ ? head_ : entry_; }
  Bytes head_, entry_;
  bool inHead_ = true;
  uint64_t entriesLeft_;
  size_t pos_ = 0;
};

TEST(StateAlloc, HugeClaimsInSmallBlobsAllocateLittle) {
  const uint64_t limit = 67108864;
  struct Case {
    const char* name;
    Bytes blob;
    bool withLoader;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"2147483647 parameters", Blob().header(2, 2147483647).entry(0, 0.9).entry(1, 0.9).b, false,
       "read parameter id: EOF"},
      {"64 MiB custom section, no loader", Blob().header(2, 1).entry(0, 0.9).le(uint32_t{1}).le(limit).b, false,
       "skip custom state: EOF"},
      {"64 MiB custom section, loader", Blob().header(2, 1).entry(0, 0.9).le(uint32_t{1}).le(limit).b, true,
       "skip trailing custom state: EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.blob.size(), 64u);
    auto reg = makeRegistry();
    Manager m(reg);
    if (c.withLoader) {
      // Reads its payload to the end in small pieces, as a streaming decoder would.
      m.SetCustomLoadFunc([](io::Reader& r) -> Error {
        uint8_t buf[256];
        for (;;) {
          Result<size_t> n = r.Read(buf);
          if (!n) return n.error();
          if (*n == 0) return {};
        }
      });
    }
    io::BytesReader r(c.blob);
    Error err;
    const uint64_t allocated = measureLoad(m, r, err);
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_LT(allocated, allocationBudget);
    EXPECT_EQ(reg->Get(0)->GetNormalized(), 0.5);
  }
}

TEST(StateAlloc, RepeatedEntriesKeepPendingValuesBounded) {
  // Two million entries that all name one parameter, in a blob that claims
  // 2147483647 of them and then ends: the load fails and changes nothing.
  {
    auto reg = makeRegistry();
    Manager m(reg);
    RepeatingReader r(2147483647, 2'000'000, 1);
    Error err;
    const uint64_t allocated = measureLoad(m, r, err);
    EXPECT_EQ(err.Message(), "read parameter id: EOF");
    EXPECT_LT(allocated, allocationBudget);
    EXPECT_EQ(reg->Get(1)->GetNormalized(), 0.5);
  }
  // The same entries with a count that matches and a marker after them:
  // the load succeeds with the same bounded memory.
  {
    auto reg = makeRegistry();
    Manager m(reg);
    Blob all;
    all.header(2, 1'000'000);
    for (int i = 0; i < 1'000'000; ++i) all.entry(1, 0.25);
    all.le(uint32_t{0});
    io::BytesReader r(all.b);
    Error err;
    const uint64_t allocated = measureLoad(m, r, err);
    EXPECT_FALSE(err) << err.Message();
    EXPECT_LT(allocated, allocationBudget);
    EXPECT_EQ(reg->Get(1)->GetNormalized(), 0.25);
  }
}

}  // namespace
}  // namespace tessel::state
