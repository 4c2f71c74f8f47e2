// libFuzzer target: arbitrary bytes as a state blob.
//
// Every input is loaded twice, once by a manager with a custom load function
// and once by one without. The outcome is checked against a small
// independent decoding of the same bytes:
//   - no error: every registered parameter that the blob lists holds its
//     last finite value from the blob, clamped to 0..1, and every other
//     parameter is unchanged;
//   - ErrNoCustomLoader (only without a load function): the same, the
//     values having been applied all the same;
//   - any other error: every parameter is unchanged.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "tessel/core/io.h"
#include "tessel/param/builder.h"
#include "tessel/param/registry.h"
#include "tessel/state/manager.h"

namespace {

using namespace tessel;

constexpr uint8_t refuseByte = 0xEE;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "state load invariant violated: %s\n", what);
  __builtin_trap();
}

// Reads a first byte; refuses the section when it is refuseByte, otherwise
// reads an amount of further bytes chosen by that byte and stops there, or
// earlier at the end of its data.
Error fuzzLoader(io::Reader& r) {
  uint8_t first = 0;
  Result<size_t> n = r.Read(std::span<uint8_t>(&first, 1));
  if (!n) return n.error();
  if (*n == 0) return {};
  if (first == refuseByte) return Error::New("fuzz loader refuses");
  size_t want = static_cast<size_t>(first) * 37 % 300;
  uint8_t buf[64];
  while (want > 0) {
    Result<size_t> got = r.Read(std::span<uint8_t>(buf, want < sizeof buf ? want : sizeof buf));
    if (!got) return got.error();
    if (*got == 0) break;
    want -= *got;
  }
  return {};
}

struct Fixture {
  std::shared_ptr<param::Registry> reg = param::NewRegistry();
  std::vector<std::shared_ptr<param::Parameter>> params;
  std::vector<double> start;

  Fixture() {
    params = {
        param::New(0, "Gain").Range(-12, 12).Build(),
        param::New(1, "Mode").Range(0, 4).Steps(4).Build(),
        param::Choice(2, "Shape", {{0, "Sine", {}}, {1, "Saw", {}}, {2, "Square", {}}}).Build(),
        param::New(0xFFFFFFFF, "Mix").Logarithmic(9).Build(),
        param::New(0x100, "Bypass").Range(0, 1).Steps(1).Build(),
    };
    if (reg->Add(std::span<const std::shared_ptr<param::Parameter>>(params))) fail("registry setup");
    start = {0.5, 0.25, 0.0, 0.75, 1.0};
  }

  void reset() {
    for (size_t i = 0; i < params.size(); ++i) params[i]->SetNormalized(start[i]);
  }

  size_t indexOf(uint32_t id) const {
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i]->ID == id) return i;
    }
    return params.size();
  }
};

enum class Outcome { Ok, NoLoader, Failed };

struct Expectation {
  Outcome withLoader = Outcome::Failed;
  Outcome withoutLoader = Outcome::Failed;
  std::vector<double> values;  // when applied
};

template <class U>
U le(const uint8_t* p) {
  U v = 0;
  for (size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(p[i]) << (8 * i);
  return v;
}

Expectation decode(const Fixture& f, const uint8_t* data, size_t size) {
  Expectation e;
  e.values = f.start;
  size_t pos = 0;
  auto left = [&] { return size - pos; };

  if (left() < 14) return e;
  if (std::string_view(reinterpret_cast<const char*>(data), 6) != "TESSEL") return e;
  const uint32_t version = le<uint32_t>(data + 6);
  const auto count = static_cast<int32_t>(le<uint32_t>(data + 10));
  if (version < 1 || version > 2 || count < 0) return e;
  pos = 14;
  if (static_cast<uint64_t>(count) * 12 > left()) return e;
  for (int32_t i = 0; i < count; ++i, pos += 12) {
    const size_t idx = f.indexOf(le<uint32_t>(data + pos));
    const double v = std::bit_cast<double>(le<uint64_t>(data + pos + 4));
    if (idx == f.params.size() || !std::isfinite(v)) continue;
    e.values[idx] = v < 0 ? 0 : (v > 1 ? 1 : v);
  }

  if (left() < 4) return e;
  const uint32_t marker = le<uint32_t>(data + pos);
  pos += 4;
  if (marker == 0) {
    e.withLoader = e.withoutLoader = Outcome::Ok;
    return e;
  }
  if (version == 1) {
    e.withLoader = left() > 0 && data[pos] == refuseByte ? Outcome::Failed : Outcome::Ok;
    e.withoutLoader = Outcome::NoLoader;
    return e;
  }
  if (left() < 8) return e;
  const uint64_t length = le<uint64_t>(data + pos);
  pos += 8;
  if (length > 67108864) return e;
  const bool complete = left() >= length;
  const bool refused = length > 0 && left() > 0 && data[pos] == refuseByte;
  e.withLoader = complete && !refused ? Outcome::Ok : Outcome::Failed;
  e.withoutLoader = complete ? Outcome::NoLoader : Outcome::Failed;
  return e;
}

void check(Fixture& f, state::Manager& m, const uint8_t* data, size_t size, Outcome want,
           const std::vector<double>& applied) {
  f.reset();
  io::BytesReader r(std::span<const uint8_t>(data, size));
  Error err = m.Load(r);

  Outcome got = Outcome::Failed;
  if (!err) {
    got = Outcome::Ok;
  } else if (err == state::ErrNoCustomLoader) {
    got = Outcome::NoLoader;
  }
  if (got != want) fail("outcome differs from the reference decoding");
  if (err && err.Message().empty()) fail("error without a message");

  const std::vector<double>& expected = got == Outcome::Failed ? f.start : applied;
  for (size_t i = 0; i < f.params.size(); ++i) {
    if (f.params[i]->GetNormalized() != expected[i]) fail("parameter value");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  static state::Manager withLoader = [] {
    state::Manager m(f.reg);
    m.SetCustomLoadFunc(fuzzLoader);
    return m;
  }();
  static state::Manager withoutLoader(f.reg);

  const Expectation e = decode(f, data, size);
  check(f, withLoader, data, size, e.withLoader, e.values);
  check(f, withoutLoader, data, size, e.withoutLoader, e.values);
  return 0;
}
