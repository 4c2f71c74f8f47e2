#include "tessel/feed/feed.h"

#include <array>
#include <cmath>
#include <limits>
#include <mutex>

namespace tessel::feed {

static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

namespace detail {

namespace {

constexpr uint32_t slotFree = 0;
constexpr uint32_t slotClaimed = 1;  // being set up by a connecting reader
constexpr uint32_t slotLive = 2;
constexpr size_t slotsPerSegment = 4;

constexpr double emptyOf(Merge m) noexcept {
  return m == Merge::Max ? -std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

// One reader's accumulators, on a cache line of their own so that two
// readers' exchanges do not contend.
struct alignas(64) slot {
  std::atomic<uint32_t> use{slotFree};
  std::atomic<uint64_t> blocks{0};
  std::unique_ptr<std::atomic<double>[]> values;
};

struct segment {
  std::array<slot, slotsPerSegment> slots;
  std::atomic<segment*> next{nullptr};
};

struct state {
  explicit state(std::span<const Merge> l) : layout(l.begin(), l.end()), latest(new std::atomic<double>[l.size()]) {
    for (size_t i = 0; i < layout.size(); ++i) latest[i].store(std::numeric_limits<double>::quiet_NaN());
    prepare(first);
  }
  ~state() {
    segment* s = first.next.load();
    while (s) {
      segment* n = s->next.load();
      delete s;
      s = n;
    }
  }

  void prepare(segment& seg) {
    for (slot& sl : seg.slots) sl.values.reset(new std::atomic<double>[layout.size()]);
  }

  // A free slot made live with empty accumulators; a new segment when every
  // slot is taken.
  slot* claim() {
    for (segment* seg = &first;;) {
      for (slot& sl : seg->slots) {
        uint32_t expected = slotFree;
        if (sl.use.compare_exchange_strong(expected, slotClaimed, std::memory_order_acquire)) return open(sl);
      }
      segment* n = seg->next.load(std::memory_order_acquire);
      if (!n) {
        std::lock_guard lock(grow);
        n = seg->next.load(std::memory_order_acquire);
        if (!n) {
          auto fresh = std::make_unique<segment>();
          prepare(*fresh);
          fresh->slots[0].use.store(slotClaimed, std::memory_order_relaxed);
          slot* mine = &fresh->slots[0];
          // Published whole: the writer walks to it only through this store.
          seg->next.store(fresh.release(), std::memory_order_release);
          return open(*mine);
        }
      }
      seg = n;
    }
  }

  slot* open(slot& sl) noexcept {
    for (size_t i = 0; i < layout.size(); ++i) sl.values[i].store(emptyOf(layout[i]), std::memory_order_relaxed);
    sl.blocks.store(0, std::memory_order_relaxed);
    sl.use.store(slotLive, std::memory_order_release);
    live.fetch_add(1, std::memory_order_relaxed);
    return &sl;
  }

  void release(slot& sl) noexcept {
    sl.use.store(slotFree, std::memory_order_release);
    live.fetch_sub(1, std::memory_order_relaxed);
  }

  const std::vector<Merge> layout;
  const std::unique_ptr<std::atomic<double>[]> latest;
  segment first;
  std::mutex grow;  // connecting readers only; the writer never takes it
  // Connected readers, for a writer that skips the work of a publish no
  // one reads (Feed::HasReaders).
  std::atomic<uint32_t> live{0};
};

}  // namespace detail

namespace {

inline void mergeMax(std::atomic<double>& a, double v) noexcept {
  double cur = a.load(std::memory_order_relaxed);
  // A failed exchange reloads cur: a reader that emptied the slot in
  // between gets v in its next read instead of losing it.
  while (v > cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

inline void mergeSum(std::atomic<double>& a, double v) noexcept {
  double cur = a.load(std::memory_order_relaxed);
  while (!a.compare_exchange_weak(cur, cur + v, std::memory_order_relaxed)) {
  }
}

}  // namespace

Feed::Feed(std::span<const Merge> layout) : s_(std::make_shared<detail::state>(layout)) {}
Feed::~Feed() = default;

size_t Feed::Size() const noexcept { return s_->layout.size(); }
bool Feed::HasReaders() const noexcept { return s_->live.load(std::memory_order_relaxed) != 0; }
std::span<const Merge> Feed::Layout() const noexcept { return s_->layout; }

void Feed::Publish(std::span<const double> values) noexcept {
  detail::state& s = *s_;
  const size_t n = std::min(values.size(), s.layout.size());
  for (size_t i = 0; i < n; ++i) {
    if (s.layout[i] == Merge::Latest && !std::isnan(values[i])) s.latest[i].store(values[i], std::memory_order_relaxed);
  }
  for (detail::segment* seg = &s.first; seg; seg = seg->next.load(std::memory_order_acquire)) {
    for (detail::slot& sl : seg->slots) {
      // A slot that disconnects meanwhile may still take this block; one
      // that connects meanwhile may miss it. Either is a block at the edge
      // of the reader's life.
      if (sl.use.load(std::memory_order_acquire) != detail::slotLive) continue;
      for (size_t i = 0; i < n; ++i) {
        const double v = values[i];
        if (std::isnan(v)) continue;
        switch (s.layout[i]) {
          case Merge::Max:
            mergeMax(sl.values[i], v);
            break;
          case Merge::Sum:
            mergeSum(sl.values[i], v);
            break;
          case Merge::Latest:
            break;
        }
      }
      sl.blocks.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

Reader Feed::NewReader() const {
  Reader r;
  r.values_.assign(s_->layout.size(), 0.0);
  r.slot_ = s_->claim();
  r.s_ = s_;
  return r;
}

Reader::~Reader() { disconnect(); }

Reader::Reader(Reader&& o) noexcept : s_(std::move(o.s_)), slot_(o.slot_), values_(std::move(o.values_)) {
  o.slot_ = nullptr;
}

Reader& Reader::operator=(Reader&& o) noexcept {
  if (this != &o) {
    disconnect();
    s_ = std::move(o.s_);
    slot_ = o.slot_;
    values_ = std::move(o.values_);
    o.slot_ = nullptr;
  }
  return *this;
}

void Reader::disconnect() noexcept {
  Pause();
  s_.reset();
}

void Reader::Pause() noexcept {
  if (slot_) s_->release(*slot_);
  slot_ = nullptr;
}

void Reader::Resume() {
  if (!slot_ && s_) slot_ = s_->claim();
}

Reading Reader::Read() noexcept {
  if (!slot_) return {};
  detail::slot& sl = *slot_;
  const detail::state& s = *s_;
  Reading r;
  r.Blocks = sl.blocks.exchange(0, std::memory_order_acq_rel);
  for (size_t i = 0; i < values_.size(); ++i) {
    const Merge m = s.layout[i];
    values_[i] = m == Merge::Latest ? s.latest[i].load(std::memory_order_relaxed)
                                    : sl.values[i].exchange(detail::emptyOf(m), std::memory_order_acq_rel);
  }
  r.Values = values_;
  return r;
}

}  // namespace tessel::feed
