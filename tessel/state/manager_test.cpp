/*
 * These tests build state blobs by hand, run them through Manager's Save and Load, and compare
 * bytes, error messages and the values left in the registry. Blob composes input one field at a
 * time, while two literal byte arrays pin the layout independently of it. Small readers, writers
 * and load functions inject failures or short reads at chosen points. Most load tests start the
 * registry at values that differ from the blob's, so both a missing apply and a partial one would
 * show. Error texts are compared in full, so rewording a message in Save or Load means changing
 * the tables here as well.
 */
#include "tessel/state/manager.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessel/core/format.h"
#include "tessel/core/io.h"
#include "tessel/param/builder.h"
#include "tessel/param/registry.h"

namespace tessel::state {
namespace {

using Bytes = std::vector<uint8_t>;

// A kind that neither Save nor Load produces by itself, so finding it with Is shows that the
// injected error came through their wrapping intact.
inline constexpr ErrorKind ErrBroken{"broken"};

// Composes blobs field by field, little-endian.
struct Blob {
  // The calls below return the same Blob, so a chain can start from a temporary; reading b at its
  // end copies the bytes before that temporary is destroyed.
  Bytes b;

  // Appends the characters without a terminator, so raw("TESSEL") adds exactly six bytes.
  Blob& raw(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Blob& raw(const Bytes& bytes) {
    b.insert(b.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Low byte first: le(uint32_t{0x0102}) appends 02 01 00 00. Signed values are cast to unsigned
  // before they get here, so a count of -1 becomes four FF bytes.
  template <class U>
  Blob& le(U v) {
    for (size_t i = 0; i < sizeof(U); ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Blob& u32(uint32_t v) { return le(v); }
  Blob& i32(int32_t v) { return le(static_cast<uint32_t>(v)); }
  Blob& u64(uint64_t v) { return le(v); }
  // Fourteen bytes: magic, version, count. The count is not tied to the entries appended
  // afterwards, which lets a test claim more entries than it supplies.
  Blob& header(uint32_t version, int32_t count) { return raw("TESSEL").u32(version).i32(count); }
  // Twelve bytes: the ID, then the double's bit pattern. Copying the bits keeps NaN and the
  // infinities as they are.
  Blob& entry(uint32_t id, double v) { return u32(id).u64(std::bit_cast<uint64_t>(v)); }
};

// Consecutive bytes from 0xA0 up, so that dropped, repeated or reordered payload bytes change the
// comparison. The values stay distinct up to 256 bytes, far more than the tests here ask for.
Bytes filler(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(0xA0 + i);
  return out;
}

// A registry of continuous 0..1 parameters holding the given normalised values.
std::shared_ptr<param::Registry> makeRegistry(std::vector<std::pair<uint32_t, double>> values) {
  auto reg = param::NewRegistry();
  for (auto [id, v] : values) {
    // The name is built from the ID, so parameters with different IDs also get different names.
    auto p = param::New(id, std::string("P").append(std::to_string(id))).Build();
    p->SetNormalized(v);
    // Add runs inside the expectation; an Error that converts to false means success.
    EXPECT_FALSE(reg->Add({p}));
  }
  return reg;
}

// The tests register their parameters in ascending ID order, so the expected lists read by ID even
// where a blob names its entries in another order.
std::vector<double> values(const param::Registry& reg) {
  std::vector<double> out;
  for (const auto& p : reg.All()) out.push_back(p->GetNormalized());
  return out;
}

// For saves that must succeed. Tests of a failing save call Save directly to keep the error and
// the writer.
Bytes save(Manager& m) {
  io::BytesWriter w;
  EXPECT_FALSE(m.Save(w));
  return w.Take();
}

// The reader is dropped on return, so tests that check how far Load has read make their own and
// ask for Remaining.
Error load(Manager& m, const Bytes& blob) {
  io::BytesReader r(blob);
  return m.Load(r);
}

// A load function that keeps up to `max` bytes of what it is given.
CustomLoadFunc keepUpTo(Bytes& got, size_t max) {
  // The function holds a reference to got, which must outlive its use. Bytes are appended, never
  // cleared, so max limits the total over all calls made with the same vector.
  return [&got, max](io::Reader& r) -> Error {
    uint8_t buf[3];  // small, so that the payload arrives in several reads
    while (got.size() < max) {
      // The request is cut to what max still allows, so nothing beyond it is taken from the
      // reader: a max of 4 reads 3 bytes and then 1, leaving the rest for Load to skip.
      Result<size_t> n = r.Read(std::span<uint8_t>(buf, std::min(sizeof buf, max - got.size())));
      if (!n) return n.error();
      // A read of zero bytes is the end of the data and counts as success here, even when fewer
      // than max bytes have arrived.
      if (*n == 0) break;
      got.insert(got.end(), buf, buf + *n);
    }
    return {};
  };
}

// Written out byte by byte rather than with Blob, so a byte-order mistake in Blob cannot hide the
// same one in Save. The size is 6 + 4 + 4 for the header, 2 * 12 for the entries and 4 for the
// marker, 42 in all.
const Bytes golden42 = {
    'T',  'E',  'S',  'S',  'E',  'L',                    // magic
    0x02, 0x00, 0x00, 0x00,                               // version 2
    0x02, 0x00, 0x00, 0x00,                               // two entries
    0x00, 0x00, 0x00, 0x00,                               // ID 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,       // 1.0
    0x01, 0x00, 0x00, 0x00,                               // ID 1
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,       // 0.0
    0x00, 0x00, 0x00, 0x00,                               // no custom state
};

// The smallest complete blob: magic, version 2, a count of zero and a zero marker, 6 + 4 + 4 + 4 =
// 18 bytes.
const Bytes golden18 = {
    'T', 'E', 'S', 'S', 'E', 'L', 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

TEST(StateGolden, SavesByteExactBlobs) {
  Manager two(makeRegistry({{0, 1.0}, {1, 0.0}}));
  Bytes blob = save(two);
  // The size is asserted first, so a wrong length stops the test before the byte comparison.
  ASSERT_EQ(blob.size(), 42u);
  EXPECT_EQ(blob, golden42);

  Manager empty(param::NewRegistry());
  EXPECT_EQ(save(empty), golden18);
}

TEST(StateGolden, LoadsGoldenBlobs) {
  // Into a registry that also holds ID 2: IDs 0 and 1 are set, 2 keeps its value.
  auto reg = makeRegistry({{0, 0.3}, {1, 0.7}, {2, 0.4}});
  // The same manager and registry are used again for the empty blob at the end, which relies on
  // the values this first load leaves behind.
  Manager m(reg);
  EXPECT_FALSE(load(m, golden42));
  EXPECT_EQ(values(*reg), (std::vector<double>{1.0, 0.0, 0.4}));

  // Into a registry without ID 1: ID 0 is set, the second entry is skipped.
  auto lacking = makeRegistry({{0, 0.3}, {5, 0.6}});
  Manager m2(lacking);
  EXPECT_FALSE(load(m2, golden42));
  // ID 5 is not in the blob and keeps 0.6. The entry for ID 1 must still be read in full, or the
  // marker after it would be taken from the wrong place.
  EXPECT_EQ(values(*lacking), (std::vector<double>{1.0, 0.6}));

  // The empty blob loads and changes nothing.
  EXPECT_FALSE(load(m, golden18));
  EXPECT_EQ(values(*reg), (std::vector<double>{1.0, 0.0, 0.4}));
}

TEST(StateSave, CustomSectionIsFramedAndReadsBack) {
  auto reg = makeRegistry({{7, 0.25}});
  Manager m(reg);
  const Bytes payload = filler(10);
  m.SetCustomSaveFunc([&](io::Writer& w) { return w.Write(payload); });
  Bytes blob = save(m);
  // The section follows the single entry as a non-zero marker, a 64-bit length of 10 and the
  // payload, so the blob is 14 + 12 + 4 + 8 + 10 = 48 bytes.
  EXPECT_EQ(blob, Blob().header(2, 1).entry(7, 0.25).u32(1).u64(10).raw(payload).b);

  // Moves the value away from the saved one; otherwise the final check for 0.25 would pass even if
  // the load applied nothing.
  reg->Get(7)->SetNormalized(0.9);
  Bytes got;
  // The cap is far above the ten payload bytes, so the function stops because its reader ends, not
  // because of the cap.
  m.SetCustomLoadFunc(keepUpTo(got, 1000));
  EXPECT_FALSE(load(m, blob));
  EXPECT_EQ(got, payload);  // exactly the payload, then the end of data
  EXPECT_EQ(reg->Get(7)->GetNormalized(), 0.25);
}

// A writer that accepts `okWrites` writes and fails every one after that.
class FailingWriter final : public io::Writer {
 public:
  explicit FailingWriter(int okWrites) : ok_(okWrites) {}
  Error Write(std::span<const uint8_t> data) override {
    // The budget is tested before it is lowered: with 0 the first write fails, with 2 the third
    // does. A failed write stores nothing, so Written holds just the accepted ones.
    if (ok_-- <= 0) return ErrBroken;
    return inner_.Write(data);
  }
  const Bytes& Written() const { return inner_.Bytes(); }

 private:
  int ok_;
  io::BytesWriter inner_;
};

TEST(StateSave, WriterFailureNamesTheStepAndKeepsWhatWasWritten) {
  Manager m(makeRegistry({{5, 0.5}, {9, 1.0}}));
  // These three bytes go to the collector inside Save, not to the writer under test, so they do
  // not use up its budget.
  m.SetCustomSaveFunc([](io::Writer& w) { return w.Write(filler(3)); });
  const Bytes full = save(m);

  // One message for each write that Save makes, in order: header, version, count, ID and value for
  // two parameters, marker, length, payload. A write added to Save, or two joined into one, shifts
  // this table and fieldSizes together.
  const std::vector<std::string> messages = {
      "write state header: broken",        "write state version: broken",
      "write parameter count: broken",     "write parameter 5 id: broken",
      "write parameter 5 value: broken",   "write parameter 9 id: broken",
      "write parameter 9 value: broken",   "write custom state marker: broken",
      "write custom state length: broken", "write custom state: broken",
  };
  size_t written = 0;
  const size_t fieldSizes[] = {6, 4, 4, 4, 8, 4, 8, 4, 8, 3};
  for (size_t k = 0; k < messages.size(); ++k) {
    SCOPED_TRACE(messages[k]);
    FailingWriter w(static_cast<int>(k));
    Error err = m.Save(w);
    EXPECT_TRUE(err.Is(ErrBroken));
    EXPECT_EQ(err.Message(), messages[k]);
    // What was accepted before the failure must be an exact prefix of the full blob. For k = 3,
    // the first parameter's ID, that is 6 + 4 + 4 = 14 bytes.
    EXPECT_EQ(w.Written(), Bytes(full.begin(), full.begin() + static_cast<ptrdiff_t>(written)));
    // Added after the check, so during step k the sum covers just the fields before k.
    written += fieldSizes[k];
  }
  // The sizes add up to 53, the whole blob, which shows that the table leaves out no field.
  EXPECT_EQ(written, full.size());
}

TEST(StateSave, CustomSaveErrorWritesNothing) {
  Manager m(makeRegistry({{0, 0.5}}));
  m.SetCustomSaveFunc([](io::Writer& w) -> Error {
    // This write succeeds, so the section is half produced when the error comes; none of it may
    // reach the host's writer.
    if (Error err = w.Write(filler(4))) return err;
    return Error::New("no room");
  });
  io::BytesWriter w;
  Error err = m.Save(w);
  EXPECT_EQ(err.Message(), "save custom state: no room");
  EXPECT_TRUE(w.Bytes().empty());  // the host keeps the state it had
}

// Counts what it is given instead of keeping it: a save of the largest
// section needs no second copy of it.
class CountingWriter final : public io::Writer {
 public:
  Error Write(std::span<const uint8_t> data) override {
    // Keeps up to the first 64 bytes in total. That holds the 38 bytes ahead of the payload (14
    // header, 12 entry, 4 marker, 8 length), which the limit test compares; the rest is just
    // counted.
    const size_t keep = std::min(data.size(), head_.size() < 64 ? 64 - head_.size() : size_t{0});
    head_.insert(head_.end(), data.begin(), data.begin() + static_cast<ptrdiff_t>(keep));
    count_ += data.size();
    return {};
  }
  uint64_t Count() const noexcept { return count_; }
  const Bytes& Head() const noexcept { return head_; }

 private:
  uint64_t count_ = 0;
  Bytes head_;
};

// A section that a load accepts is saved, and one byte more is refused with
// nothing written, whether or not the save function heeds the refusal; a
// save function that goes on writing has every later write refused too.
TEST(StateSave, CustomSectionLimitMatchesTheLoadLimit) {
  constexpr uint64_t kChunk = uint64_t{1} << 20;
  // The limit is 64 chunks of 1 MiB. One byte over takes a 65th write of a single byte, which is
  // refused; two chunks and a byte over makes two full writes and a short one beyond the limit, so
  // three refusals.
  struct Case {
    const char* name;
    uint64_t length;
    bool heedsErrors;  // the save function returns the writer's error
    bool saved;
    int refusedWrites;  // of the kChunk-sized writes (and the last, shorter one)
  } cases[] = {
      {"at the limit", maxCustomStateSize, true, true, 0},
      {"one byte over", maxCustomStateSize + 1, true, false, 1},
      {"one byte over, errors ignored", maxCustomStateSize + 1, false, false, 1},
      {"three writes over, errors ignored", maxCustomStateSize + 2 * kChunk + 1, false, false, 3},
  };
  // One buffer serves all the writes, so the test itself does not allocate a section-sized block.
  const Bytes chunk(kChunk, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manager m(makeRegistry({{3, 0.25}}));
    int refused = 0;
    m.SetCustomSaveFunc([&](io::Writer& w) -> Error {
      for (uint64_t done = 0; done < c.length;) {
        const uint64_t n = std::min(kChunk, c.length - done);
        Error err = w.Write(std::span<const uint8_t>(chunk.data(), static_cast<size_t>(n)));
        // Counted before the early return below, so a function that heeds the error still records
        // the refusal that stopped it.
        refused += err ? 1 : 0;
        if (err && c.heedsErrors) return err;
        // Moves on after a refused write too. That ends the loop when errors are ignored, and
        // makes the total attempted equal to c.length, the number the error message must report.
        done += n;
      }
      return {};
    });
    CountingWriter out;
    Error err = m.Save(out);
    EXPECT_EQ(refused, c.refusedWrites);
    if (c.saved) {
      ASSERT_FALSE(err) << err.Message();
      const Bytes head = Blob().header(2, 1).entry(3, 0.25).u32(1).u64(c.length).b;
      EXPECT_EQ(out.Count(), head.size() + c.length);
      EXPECT_EQ(Bytes(out.Head().begin(), out.Head().begin() + static_cast<ptrdiff_t>(head.size())), head);
    } else {
      EXPECT_TRUE(err.Is(ErrInvalidFormat)) << err.Message();
      // The text is the same whether the save function returned the refusal or swallowed it,
      // because Save checks Refused before it looks at the function's own error.
      EXPECT_EQ(err.Message(),
                Sprintf("save custom state: invalid state format: custom state length %d exceeds limit %d", c.length,
                        maxCustomStateSize));
      EXPECT_EQ(out.Count(), 0u);
    }
  }
}

TEST(StateManager, NilRegistry) {
  Manager m(nullptr);
  io::BytesWriter w;
  EXPECT_TRUE(m.Save(w) == ErrNilRegistry);
  EXPECT_TRUE(w.Bytes().empty());
  // The blob is a valid one, so the missing registry is the sole reason for the load to fail.
  EXPECT_TRUE(load(m, golden42) == ErrNilRegistry);
}

TEST(StateLoad, VersionOne) {
  auto reg = makeRegistry({{0, 0.1}, {1, 0.2}});
  // ID 1 comes before ID 0, the reverse of registration, so values matched by position instead of
  // by ID would end up swapped.
  const Bytes head = Blob().header(1, 2).entry(1, 0.75).entry(0, 0.5).b;

  {  // no custom data; bytes after the zero marker are not read
    Manager m(reg);
    EXPECT_FALSE(load(m, Blob().raw(head).u32(0).raw("junk").b));
    EXPECT_EQ(values(*reg), (std::vector<double>{0.5, 0.75}));
  }
  {  // a non-zero marker: the load function gets every remaining byte
    // Sets ID 0 away from the blob's 0.5 so that this load has something to change; ID 1 still
    // holds 0.75 from the block above.
    reg->Get(0)->SetNormalized(0.1);
    Manager m(reg);
    Bytes got;
    m.SetCustomLoadFunc(keepUpTo(got, 1000));
    const Bytes rest = filler(13);
    // Any non-zero marker announces custom data, 42 as well as 1. Version 1 has no length field,
    // so the payload starts right after the marker.
    EXPECT_FALSE(load(m, Blob().raw(head).u32(42).raw(rest).b));
    EXPECT_EQ(got, rest);
    EXPECT_EQ(values(*reg), (std::vector<double>{0.5, 0.75}));
  }
  {  // custom data and no load function: values applied, ErrNoCustomLoader
    reg->Get(0)->SetNormalized(0.1);
    Manager m(reg);
    Error err = load(m, Blob().raw(head).u32(1).raw(filler(5)).b);
    EXPECT_TRUE(err == ErrNoCustomLoader);
    EXPECT_EQ(values(*reg), (std::vector<double>{0.5, 0.75}));
  }
}

TEST(StateLoad, CustomLoaderReadingPartOfItsPayload) {
  auto reg = makeRegistry({{3, 0.0}});
  Manager m(reg);
  Bytes got;
  // The function stops after four of ten bytes and reports success. Load must then discard the
  // other six itself, so that the reader ends up at the end of the section.
  m.SetCustomLoadFunc(keepUpTo(got, 4));
  const Bytes payload = filler(10);
  const Bytes blob = Blob().header(2, 1).entry(3, 0.6).u32(1).u64(10).raw(payload).raw("after").b;
  io::BytesReader r(blob);
  EXPECT_FALSE(m.Load(r));
  EXPECT_EQ(got, Bytes(payload.begin(), payload.begin() + 4));
  EXPECT_EQ(r.Remaining(), 5u);  // the other six payload bytes were skipped, nothing more
  EXPECT_EQ(reg->Get(3)->GetNormalized(), 0.6);
}

TEST(StateLoad, NoCustomLoaderAppliesValues) {
  auto reg = makeRegistry({{3, 0.0}, {4, 0.0}});
  Manager m(reg);
  const Bytes blob = Blob().header(2, 2).entry(4, 0.5).entry(3, 0.25).u32(1).u64(10).raw(filler(10)).b;
  io::BytesReader r(blob);
  Error err = m.Load(r);
  EXPECT_TRUE(err == ErrNoCustomLoader);
  EXPECT_EQ(err.Message(), "state contains custom data but no custom load function is registered");
  // With no load function the ten payload bytes are still read and thrown away, so a caller could
  // go on reading whatever follows the blob.
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_EQ(values(*reg), (std::vector<double>{0.25, 0.5}));
}

TEST(StateLoad, ValuesAreClampedAndNonFiniteOnesIgnored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Starting at 0.5 keeps the outcomes apart: an ignored value leaves 0.5, while a clamped one
  // gives 0 or 1.
  auto reg = makeRegistry({{1, 0.5}, {2, 0.5}, {3, 0.5}, {4, 0.5}, {5, 0.5}, {6, 0.5}, {7, 0.5}});
  Manager m(reg);
  const Bytes blob = Blob()
                         .header(2, 11)
                         .entry(1, nan)
                         .entry(2, 2.5)
                         .entry(3, -3.0)
                         .entry(4, inf)
                         .entry(5, -inf)
                         .entry(6, 0.1)
                         .entry(6, 0.2)  // a repeated ID ends with its last value...
                         .entry(7, 0.9)
                         .entry(7, nan)  // ...and a NaN after it changes nothing
                         .entry(99, 0.3)  // unknown IDs are skipped
                         .entry(6, 0.8)
                         .u32(0)
                         .b;
  EXPECT_FALSE(load(m, blob));
  // ID 6 takes 0.8, the last of its three values, though other IDs come between them. Eleven
  // entries are far below the 256 at which the loader starts merging, so this covers the entry by
  // entry path.
  EXPECT_EQ(values(*reg), (std::vector<double>{0.5, 1.0, 0.0, 0.5, 0.5, 0.8, 0.9}));
}

// Many repeated IDs exceed what the loader keeps entry by entry; the result
// must still be that of applying every entry in blob order.
TEST(StateLoad, RepeatedIDsEndLikeBlobOrder) {
  const std::vector<std::pair<uint32_t, double>> start = {{0, 0.5}, {1, 0.5}, {2, 0.5}};
  auto reg = makeRegistry(start);
  // The reference: it gets each generated value directly through SetNormalized, with no list in
  // between.
  auto expected = makeRegistry(start);
  const double nan = std::numeric_limits<double>::quiet_NaN();

  Blob blob;
  const int32_t n = 5000;
  // One more than the loop writes, for the NaN entry appended after it.
  blob.header(2, n + 1);
  // A fixed seed gives the same blob on every run. The arithmetic is unsigned, so its overflow
  // wraps by definition.
  uint32_t x = 12345;
  for (int32_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Taken from above the lowest bits, which repeat with very short periods in a generator of
    // this kind.
    const uint32_t id = (x >> 8) % 5;  // IDs 3 and 4 are unknown
    // The remainder is 0 to 999, so dividing by 999 reaches both ends of the range, 0.0 and 1.0.
    double v = static_cast<double>((x >> 12) % 1000) / 999.0;
    if ((x >> 24) % 7 == 0) v = nan;
    blob.entry(id, v);
    // Unknown IDs are passed over just as Load does. NaN is handed on as it is, since
    // SetNormalized ignores it; the loader instead drops it before storing.
    if (auto* p = expected->Find(id)) p->SetNormalized(v);
  }
  // Make the last entry of one ID a NaN, so that its value comes from earlier.
  blob.entry(2, nan).u32(0);

  Manager m(reg);
  EXPECT_FALSE(load(m, blob.b));
  // With three parameters the pending list holds 256 entries as read (twice three is less), and
  // the 257th finite value for a known ID starts the merge. Equality here shows that values from
  // before, during and after that switch end the same.
  EXPECT_EQ(values(*reg), values(*expected));
}

TEST(StateLoad, RoundTripAcrossParameterKinds) {
  auto reg = param::NewRegistry();
  auto cont = param::New(10, "Gain").Range(-12, 12).Build();
  auto stepped = param::New(11, "Mode").Range(0, 4).Steps(4).Build();
  auto choice = param::Choice(12, "Shape", {{0, "Sine", {}}, {1, "Saw", {}}, {2, "Square", {}}}).Build();
  ASSERT_FALSE(reg->Add({cont, stepped, choice}));
  cont->SetNormalized(0.123456789);
  stepped->SetNormalized(0.75);
  choice->SetNormalized(1.0);
  Manager m(reg);
  const Bytes blob = save(m);
  const std::vector<double> saved = values(*reg);
  // Clears all three parameters, so that the saved values can come back only from the blob.
  for (const auto& p : reg->All()) p->SetNormalized(0.0);
  EXPECT_FALSE(load(m, blob));
  // Exact equality is right here: the values travel as bit patterns, so 0.123456789 loses nothing
  // to rounding.
  EXPECT_EQ(values(*reg), saved);
}

// One malformed blob: what to load it with and what it must answer.
enum class Loader { None, ReadsAll, ReadsFour, ReadsExactly, Fails };

struct BadBlob {
  std::string name;
  Bytes blob;
  Loader loader;
  // Points at a constant with static lifetime, from this module or from io, so the table can mix
  // the two.
  const ErrorKind* kind;
  std::string message;
};

CustomLoadFunc makeLoader(Loader kind, Bytes& got) {
  switch (kind) {
    case Loader::None:
      // Becomes an empty std::function, which Load treats the same as never having set one.
      return nullptr;
    case Loader::ReadsAll:
      return keepUpTo(got, SIZE_MAX);
    case Loader::ReadsFour:
      return keepUpTo(got, 4);
    case Loader::ReadsExactly:  // insists on twelve bytes
      return [&got](io::Reader& r) -> Error {
        got.resize(12);
        // Fails when the payload ends before twelve bytes, even if the blob has more: with a
        // length of 8 and 20 bytes present, the function is still stopped after 8.
        return io::ReadFull(r, got);
      };
    case Loader::Fails:
      return [](io::Reader&) -> Error { return Errorf("decode: %w", Error(ErrBroken)); };
  }
  // No enumerator leads here, but the language lets an enum hold other values, so the function
  // needs a return after the switch.
  return nullptr;
}

TEST(StateLoad, MalformedBlobsFailAndChangeNothing) {
  // Every blob that gets past the header carries a value that would change
  // the registry, so a partial apply would show.
  const Bytes entries = Blob().header(2, 1).entry(0, 0.9).b;
  const Bytes entriesV1 = Blob().header(1, 1).entry(0, 0.9).b;
  const Bytes custom = Blob().raw(entries).u32(1).b;
  // Written as a number, not taken from the header, so a change to maxCustomStateSize shows up
  // here as a failure.
  const uint64_t limit = 67108864;

  // The two end-of-data kinds tell where the data stopped: EOF when none of the current field was
  // there, unexpected EOF when part of it was. Five bytes of magic give the second, an ID of 77
  // with no value the first. Each read starts this afresh, so when a function has consumed the
  // seven bytes present of a longer payload, the skip after it finds nothing and reports EOF.
  const std::vector<BadBlob> cases = {
      {"empty", {}, Loader::None, &io::ErrEOF, "read state header: EOF"},
      {"five bytes", Blob().raw("TESSE").b, Loader::None, &io::ErrUnexpectedEOF,
       "read state header: unexpected EOF"},
      {"lower-case magic", Blob().raw("tessel").u32(2).i32(0).u32(0).b, Loader::None, &ErrInvalidFormat,
       "invalid state format: bad magic header"},
      {"no version", Blob().raw("TESSEL").b, Loader::None, &io::ErrEOF, "read state version: EOF"},
      {"short version", Blob().raw("TESSEL").raw(Bytes{2}).b, Loader::None, &io::ErrUnexpectedEOF,
       "read state version: unexpected EOF"},
      {"version 0", Blob().header(0, 0).u32(0).b, Loader::None, &ErrUnsupportedVersion,
       "unsupported state version: 0 (supported: 1..2)"},
      {"version 3", Blob().header(3, 0).u32(0).b, Loader::None, &ErrUnsupportedVersion,
       "unsupported state version: 3 (supported: 1..2)"},
      {"version max", Blob().header(0xFFFFFFFF, 0).u32(0).b, Loader::None, &ErrUnsupportedVersion,
       "unsupported state version: 4294967295 (supported: 1..2)"},
      {"no count", Blob().raw("TESSEL").u32(2).b, Loader::None, &io::ErrEOF, "read parameter count: EOF"},
      {"count -1", Blob().header(2, -1).u32(0).b, Loader::None, &ErrInvalidFormat,
       "invalid state format: negative parameter count -1"},
      {"count min", Blob().header(2, INT32_MIN).u32(0).b, Loader::None, &ErrInvalidFormat,
       "invalid state format: negative parameter count -2147483648"},
      {"count 1000, two entries", Blob().header(2, 1000).entry(0, 0.9).entry(1, 0.9).b, Loader::None,
       &io::ErrEOF, "read parameter id: EOF"},
      {"short id", Blob().header(2, 2).entry(0, 0.9).raw(Bytes{1, 0}).b, Loader::None,
       &io::ErrUnexpectedEOF, "read parameter id: unexpected EOF"},
      {"no value", Blob().header(2, 2).entry(0, 0.9).u32(77).b, Loader::None, &io::ErrEOF,
       "read parameter 77 value: EOF"},
      {"short value", Blob().header(2, 2).entry(0, 0.9).u32(1).u32(0).b, Loader::None,
       &io::ErrUnexpectedEOF, "read parameter 1 value: unexpected EOF"},
      {"no marker", entries, Loader::None, &io::ErrEOF, "read custom state marker: EOF"},
      {"no marker v1", entriesV1, Loader::ReadsAll, &io::ErrEOF, "read custom state marker: EOF"},
      {"short marker", Blob().raw(entries).raw(Bytes{0}).b, Loader::None, &io::ErrUnexpectedEOF,
       "read custom state marker: unexpected EOF"},
      {"no length", custom, Loader::None, &io::ErrEOF, "read custom state length: EOF"},
      {"short length", Blob().raw(custom).u32(10).b, Loader::ReadsAll, &io::ErrUnexpectedEOF,
       "read custom state length: unexpected EOF"},
      {"length over limit", Blob().raw(custom).u64(limit + 1).raw(filler(16)).b, Loader::ReadsAll,
       &ErrInvalidFormat, "invalid state format: custom state length 67108865 exceeds limit 67108864"},
      {"length max", Blob().raw(custom).u64(UINT64_MAX).b, Loader::None, &ErrInvalidFormat,
       "invalid state format: custom state length 18446744073709551615 exceeds limit 67108864"},
      {"skip, no payload", Blob().raw(custom).u64(10).b, Loader::None, &io::ErrEOF,
       "skip custom state: EOF"},
      {"skip, short payload", Blob().raw(custom).u64(10).raw(filler(4)).b, Loader::None,
       &io::ErrUnexpectedEOF, "skip custom state: unexpected EOF"},
      {"load fails", Blob().raw(custom).u64(10).raw(filler(10)).b, Loader::Fails, &ErrBroken,
       "load custom state: decode: broken"},
      {"load fails v1", Blob().raw(entriesV1).u32(1).raw(filler(10)).b, Loader::Fails, &ErrBroken,
       "load custom state: decode: broken"},
      {"load meets short payload", Blob().raw(custom).u64(20).raw(filler(5)).b, Loader::ReadsExactly,
       &io::ErrUnexpectedEOF, "load custom state: unexpected EOF"},
      {"load meets end of its payload", Blob().raw(custom).u64(8).raw(filler(20)).b, Loader::ReadsExactly,
       &io::ErrUnexpectedEOF, "load custom state: unexpected EOF"},
      {"trailing payload missing", Blob().raw(custom).u64(10).raw(filler(6)).b, Loader::ReadsFour,
       &io::ErrUnexpectedEOF, "skip trailing custom state: unexpected EOF"},
      {"trailing payload absent", Blob().raw(custom).u64(10).raw(filler(4)).b, Loader::ReadsFour,
       &io::ErrEOF, "skip trailing custom state: EOF"},
      // The largest length allowed is accepted; these blobs then fail for
      // being shorter than it, not for the length.
      {"limit, no loader", Blob().raw(custom).u64(limit).raw(filler(7)).b, Loader::None,
       &io::ErrUnexpectedEOF, "skip custom state: unexpected EOF"},
      {"limit, loader reads to end", Blob().raw(custom).u64(limit).raw(filler(7)).b, Loader::ReadsAll,
       &io::ErrEOF, "skip trailing custom state: EOF"},
      {"limit, loader insists", Blob().raw(custom).u64(limit).raw(filler(7)).b, Loader::ReadsExactly,
       &io::ErrUnexpectedEOF, "load custom state: unexpected EOF"},
  };

  for (const BadBlob& c : cases) {
    SCOPED_TRACE(c.name);
    // A new registry for each case, so one case cannot hide or cause a change seen in another.
    auto reg = makeRegistry({{0, 0.5}, {1, 0.5}});
    Manager m(reg);
    Bytes got;
    m.SetCustomLoadFunc(makeLoader(c.loader, got));
    Error err = load(m, c.blob);
    ASSERT_TRUE(err);
    EXPECT_TRUE(err.Is(*c.kind));
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_EQ(values(*reg), (std::vector<double>{0.5, 0.5}));
  }
}

TEST(StateLoad, OverLimitLengthIsRefusedBeforeThePayload) {
  auto reg = makeRegistry({{0, 0.5}});
  Manager m(reg);
  bool called = false;
  m.SetCustomLoadFunc([&](io::Reader&) {
    called = true;
    // Reports success, so if it were called the load would not fail on its account; the flag and
    // the error are checked separately.
    return Error();
  });
  const Bytes blob = Blob().header(2, 1).entry(0, 0.9).u32(1).u64(67108865).raw(filler(32)).b;
  io::BytesReader r(blob);
  Error err = m.Load(r);
  EXPECT_TRUE(err.Is(ErrInvalidFormat));
  EXPECT_FALSE(called);
  // Load has taken 14 + 12 + 4 + 8 = 38 bytes, up to and including the length, and none of the 32
  // that follow.
  EXPECT_EQ(r.Remaining(), 32u);
}

// A reader that fails with its own error after a number of bytes.
class BrokenReader final : public io::Reader {
 public:
  // Keeps a reference to the data, which must outlive the reader.
  BrokenReader(const Bytes& data, size_t okBytes) : data_(data), ok_(okBytes) {}
  Result<size_t> Read(std::span<uint8_t> buf) override {
    if (pos_ >= ok_) return Unexpected(Error(ErrBroken));
    // A read that reaches the limit comes back short, and the error arrives on the next call. The
    // limit can therefore fall inside a field or payload as well as between two.
    size_t n = std::min({buf.size(), ok_ - pos_, data_.size() - pos_});
    std::copy_n(data_.begin() + static_cast<ptrdiff_t>(pos_), n, buf.begin());
    pos_ += n;
    return n;
  }

 private:
  const Bytes& data_;
  size_t ok_;
  size_t pos_ = 0;
};

TEST(StateLoad, ReaderErrorsAreWrapped) {
  const Bytes blob = Blob().header(2, 1).entry(0, 0.9).u32(1).u64(10).raw(filler(10)).b;
  // Each number but the last is the offset where a field starts, so the read of that field is the
  // one that fails. At 40 two of the ten payload bytes have been skipped, and the reader's own
  // error must still come through instead of an unexpected EOF.
  const std::vector<std::pair<size_t, std::string>> cases = {
      {0, "read state header: broken"},       {6, "read state version: broken"},
      {10, "read parameter count: broken"},   {14, "read parameter id: broken"},
      {18, "read parameter 0 value: broken"}, {26, "read custom state marker: broken"},
      {30, "read custom state length: broken"}, {40, "skip custom state: broken"},
  };
  for (const auto& [ok, message] : cases) {
    SCOPED_TRACE(message);
    auto reg = makeRegistry({{0, 0.5}});
    Manager m(reg);
    BrokenReader r(blob, ok);
    Error err = m.Load(r);
    EXPECT_TRUE(err.Is(ErrBroken));
    EXPECT_EQ(err.Message(), message);
    EXPECT_EQ(reg->Get(0)->GetNormalized(), 0.5);
  }
}

}  // namespace
}  // namespace tessel::state
