#include "tessel/state/manager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "tessel/core/format.h"

namespace tessel::state {
namespace {

constexpr uint8_t magicHeader[magicHeaderSize] = {'T', 'E', 'S', 'S', 'E', 'L'};
static_assert(sizeof magicHeader == magicHeaderSize);

// ---- little-endian encoding ----

template <class U>
void putLE(uint8_t* out, U v) {
  for (size_t i = 0; i < sizeof(U); ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

template <class U>
U getLE(const uint8_t* in) {
  U v = 0;
  for (size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(in[i]) << (8 * i);
  return v;
}

template <class U>
Error writeLE(io::Writer& w, U v) {
  uint8_t buf[sizeof(U)];
  putLE(buf, v);
  return w.Write(buf);
}

template <class U>
Error readLE(io::Reader& r, U& v) {
  uint8_t buf[sizeof(U)];
  if (Error err = io::ReadFull(r, buf)) return err;
  v = getLE<U>(buf);
  return {};
}

// Reads and throws away exactly n bytes. A reader that ends early gives its
// end-of-data error the way ReadFull would: ErrEOF when nothing was left at
// all, ErrUnexpectedEOF when the data ran out part way.
Error skipExactly(io::Reader& r, uint64_t n) {
  if (n == 0) return {};
  Result<uint64_t> got = io::Discard(r, n);
  if (!got) return got.error();
  if (*got == n) return {};
  return *got == 0 ? Error(io::ErrEOF) : Error(io::ErrUnexpectedEOF);
}

// Reads and throws away everything up to the reader's end.
Error skipToEnd(io::Reader& r) {
  constexpr uint64_t chunk = uint64_t{1} << 30;
  for (;;) {
    Result<uint64_t> got = io::Discard(r, chunk);
    if (!got) return got.error();
    if (*got < chunk) return {};
  }
}

// A value read for a registered parameter, applied once the whole blob has
// been read. The registry keeps its parameters alive as long as it lives,
// and the manager holds the registry, so a plain pointer is enough.
struct pendingValue {
  param::Parameter* param;
  double value;
};

// The values read while loading, to be applied in blob order.
//
// A blob may name the same ID any number of times (a count of 2^31 - 1 with
// every entry naming one parameter is a valid blob), so the list must not
// keep one element per entry. It keeps entries as read until it holds more
// than twice as many as the registry has parameters; from then on it keeps
// one entry per parameter: the parameter's last value, at the position of
// its first appearance. That gives the registry the same final values as
// applying every entry in blob order, because
//   - SetNormalized of one parameter touches no other parameter, so only
//     the order of each parameter's own values matters, and of those only
//     the last one that takes effect survives;
//   - NaN and infinities are no-ops in SetNormalized, so they are never
//     recorded at all, and a merged entry holds the last value that would
//     have taken effect.
// A smoother attached to a parameter sees only that final target for the
// merged entries instead of each intermediate one; blobs written by Save
// never repeat an ID and are applied entry by entry.
//
// Memory stays bounded by the number of registered parameters, however many
// entries the blob holds: the list switches to merging at most once, and
// the index it merges with grows only with distinct parameters.
class pendingList {
 public:
  explicit pendingList(int32_t registered)
      : limit_(std::max<size_t>(2 * static_cast<size_t>(std::max(registered, 0)), 256)) {}

  void Add(param::Parameter* p, double v) {
    if (!std::isfinite(v)) return;
    if (merging_) {
      auto [it, inserted] = slot_.try_emplace(p, items_.size());
      if (inserted) {
        items_.push_back({p, v});
      } else {
        items_[it->second].value = v;
      }
      return;
    }
    items_.push_back({p, v});
    if (items_.size() > limit_) startMerging();
  }

  void Apply() const {
    for (const pendingValue& pv : items_) pv.param->SetNormalized(pv.value);
  }

 private:
  // Merges the entries read so far and indexes them by parameter.
  void startMerging() {
    merging_ = true;
    size_t out = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
      auto [it, inserted] = slot_.try_emplace(items_[i].param, out);
      if (inserted) {
        items_[out++] = items_[i];
      } else {
        items_[it->second].value = items_[i].value;
      }
    }
    items_.resize(out);
  }

  size_t limit_;
  bool merging_ = false;
  std::vector<pendingValue> items_;
  std::unordered_map<param::Parameter*, size_t> slot_;
};

// Collects a custom section in memory, up to the largest section a load
// accepts. A write that would go past it is refused and nothing more is
// kept, only counted, so a product whose custom data has outgrown the
// format is told so without the whole of it ever being held.
class customSectionWriter final : public io::Writer {
 public:
  Error Write(std::span<const uint8_t> data) override {
    attempted_ = data.size() > std::numeric_limits<uint64_t>::max() - attempted_ ? std::numeric_limits<uint64_t>::max()
                                                                                : attempted_ + data.size();
    if (Refused()) return Errorf("%w: custom state exceeds limit %d", Error(ErrInvalidFormat), maxCustomStateSize);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return {};
  }

  // Bytes the save function tried to write, refused ones included.
  uint64_t Attempted() const noexcept { return attempted_; }
  // Once past the limit, every later write is refused as well.
  bool Refused() const noexcept { return attempted_ > maxCustomStateSize; }
  const std::vector<uint8_t>& Bytes() const noexcept { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t attempted_ = 0;
};

// Reads the custom section after the entries. Returns ErrNoCustomLoader
// itself, unwrapped, when the blob held custom data and no load function is
// set; every other error means the load failed.
Error readCustomSection(io::Reader& r, uint32_t version, const CustomLoadFunc& load) {
  uint32_t marker = 0;
  if (Error err = readLE(r, marker)) return Errorf("read custom state marker: %w", err);
  if (marker == 0) return {};

  if (version < customStateFramedVersion) {
    // Unframed: the custom payload is the rest of the blob.
    if (load) {
      if (Error err = load(r)) return Errorf("load custom state: %w", err);
      return {};
    }
    if (Error err = skipToEnd(r)) return Errorf("skip custom state: %w", err);
    return ErrNoCustomLoader;
  }

  uint64_t length = 0;
  if (Error err = readLE(r, length)) return Errorf("read custom state length: %w", err);
  if (length > maxCustomStateSize) {
    return Errorf("%w: custom state length %d exceeds limit %d", Error(ErrInvalidFormat), length,
                  maxCustomStateSize);
  }

  if (!load) {
    if (Error err = skipExactly(r, length)) return Errorf("skip custom state: %w", err);
    return ErrNoCustomLoader;
  }

  io::LimitedReader payload(r, length);
  if (Error err = load(payload)) return Errorf("load custom state: %w", err);
  if (Error err = skipExactly(payload, payload.Remaining())) return Errorf("skip trailing custom state: %w", err);
  return {};
}

}  // namespace

Error Manager::Save(io::Writer& w) const {
  if (!registry_) return ErrNilRegistry;
  // Every parameter's ID and value, read in one walk.
  struct entry {
    uint32_t id;
    uint64_t bits;
  };
  std::vector<entry> params;
  params.reserve(static_cast<size_t>(std::max(registry_->Count(), 0)));
  registry_->ForEach([&](const param::Parameter& p) {
    params.push_back({p.ID, std::bit_cast<uint64_t>(p.GetNormalized())});
  });

  // The custom section is framed by its length, so it is produced in full
  // before anything is written; a section the load would refuse fails the
  // save here, with nothing written, so the host keeps the state it had.
  customSectionWriter custom;
  if (customSave_) {
    Error err = customSave_(custom);
    if (custom.Refused()) {
      return Errorf("save custom state: %w: custom state length %d exceeds limit %d", Error(ErrInvalidFormat),
                    custom.Attempted(), maxCustomStateSize);
    }
    if (err) return Errorf("save custom state: %w", err);
  }

  if (Error err = w.Write(magicHeader)) return Errorf("write state header: %w", err);
  if (Error err = writeLE<uint32_t>(w, FormatVersion)) return Errorf("write state version: %w", err);

  if (params.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return Errorf("%w: %d parameters exceed the format limit", Error(ErrInvalidFormat), params.size());
  }
  if (Error err = writeLE<uint32_t>(w, static_cast<uint32_t>(params.size()))) {
    return Errorf("write parameter count: %w", err);
  }

  for (const entry& p : params) {
    if (Error err = writeLE<uint32_t>(w, p.id)) return Errorf("write parameter %d id: %w", p.id, err);
    if (Error err = writeLE<uint64_t>(w, p.bits)) return Errorf("write parameter %d value: %w", p.id, err);
  }

  if (!customSave_) {
    if (Error err = writeLE<uint32_t>(w, 0)) return Errorf("write custom state marker: %w", err);
    return {};
  }
  const std::vector<uint8_t>& payload = custom.Bytes();
  if (Error err = writeLE<uint32_t>(w, 1)) return Errorf("write custom state marker: %w", err);
  if (Error err = writeLE<uint64_t>(w, payload.size())) return Errorf("write custom state length: %w", err);
  if (Error err = w.Write(payload)) return Errorf("write custom state: %w", err);
  return {};
}

Error Manager::Load(io::Reader& r) {
  if (!registry_) return ErrNilRegistry;

  uint8_t magic[magicHeaderSize];
  if (Error err = io::ReadFull(r, magic)) return Errorf("read state header: %w", err);
  if (std::memcmp(magic, magicHeader, magicHeaderSize) != 0) {
    return Errorf("%w: bad magic header", Error(ErrInvalidFormat));
  }

  uint32_t version = 0;
  if (Error err = readLE(r, version)) return Errorf("read state version: %w", err);
  if (version < 1 || version > FormatVersion) {
    return Errorf("%w: %d (supported: 1..%d)", Error(ErrUnsupportedVersion), version, FormatVersion);
  }

  uint32_t rawCount = 0;
  if (Error err = readLE(r, rawCount)) return Errorf("read parameter count: %w", err);
  const auto count = static_cast<int32_t>(rawCount);
  if (count < 0) return Errorf("%w: negative parameter count %d", Error(ErrInvalidFormat), count);

  // The count is only a loop bound: a blob that claims more entries than it
  // holds fails at its first missing byte, having kept at most a bounded
  // number of values.
  pendingList pending(registry_->Count());
  for (int32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    if (Error err = readLE(r, id)) return Errorf("read parameter id: %w", err);
    uint64_t bits = 0;
    if (Error err = readLE(r, bits)) return Errorf("read parameter %d value: %w", id, err);
    if (param::Parameter* p = registry_->Find(id)) pending.Add(p, std::bit_cast<double>(bits));
  }

  // The custom state is loaded before any parameter value is applied, so a
  // custom section that fails leaves the registry as it was.
  Error custom = readCustomSection(r, version, customLoad_);
  if (custom && !(custom == ErrNoCustomLoader)) return custom;

  pending.Apply();
  return custom;
}

}  // namespace tessel::state
