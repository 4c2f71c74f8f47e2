#pragma once

// A feed of values from the audio thread to editors: the processor
// publishes a fixed set of values once per block; each editor reads them on
// its own tick and gets what was published since its own last read, merged
// value by value (the largest, the sum, or the latest).
//
// The writer (one thread at a time: the audio thread) never blocks, never
// allocates and makes no system call: a publish is a few atomic operations
// on each connected reader's slot. Readers connect and disconnect on any
// other thread, as many as there are editors (none at all included).
//
//   class processor : public tessel::plugin::BaseProcessor, public tessel::plugin::EditorProvider {
//     tessel::feed::Feed feed_{tessel::feed::Merge::Max, tessel::feed::Merge::Latest};
//     void ProcessAudio(tessel::process::Context& ctx) override {
//       const double v[2] = {peak, gainReduction};
//       feed_.Publish(v);
//     }
//     std::unique_ptr<tessel::plugin::EditorView> CreateEditor(tessel::plugin::EditorContext c) override {
//       return makeEditor(std::move(c), feed_.NewReader());  // the editor reads on its tick
//     }
//   };
//
// A reader keeps the feed's shared state alive, so a reader that outlives
// its processor reads nothing more instead of freed memory.
//
// How it works: each reader owns a slot of atomic accumulators. Publish
// merges every value into every connected slot (compare-and-swap for the
// largest, an atomic add for the sum) and counts the block there; Read
// exchanges each accumulator with its empty value. Every publish of a value
// therefore lands in exactly one read of each reader: nothing is lost
// between two reads and nothing is counted twice. Values are single atomic
// words, never torn; the values of one Read need not all come from the same
// blocks (a publish may fall between the exchange of two of them). Slots
// live in fixed segments of a list that only grows; a segment is never
// moved or freed while the feed exists, so the writer walks it without a
// lock. A disconnected reader's slot is reused by the next reader.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace tessel::feed {

// How a value's publishes merge between two reads of a reader.
enum class Merge : uint8_t {
  Max,     // the largest value published since the last read; -inf when none
  Sum,     // the sum of the values published since the last read; 0 when none
  Latest,  // the last value published, read or not; NaN before the first
};

class Reader;

namespace detail {
struct state;
struct slot;
}  // namespace detail

// The writer's side, held by the processor.
class Feed {
 public:
  // A feed of layout.size() values, value i merged as layout[i].
  explicit Feed(std::span<const Merge> layout);
  Feed(std::initializer_list<Merge> layout) : Feed(std::span<const Merge>(layout.begin(), layout.size())) {}
  ~Feed();
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  size_t Size() const noexcept;
  std::span<const Merge> Layout() const noexcept;

  // The writer, once per block: value i for each i below Size(); values
  // past Size() are ignored and missing ones publish nothing. A NaN value
  // publishes nothing for that value; infinities are kept. Allocation-free
  // and lock-free; only one thread publishes at a time.
  void Publish(std::span<const double> values) noexcept;
  void Publish(std::initializer_list<double> values) noexcept {
    Publish(std::span<const double>(values.begin(), values.size()));
  }

  // A reader on any thread but the writer's; its first read covers what is
  // published from now on. Allocates (the first time a slot is needed).
  Reader NewReader() const;

  // Whether any reader is connected now (not paused): a writer whose values
  // take work to make may skip them while no one reads. One relaxed load;
  // a reader that connects meanwhile misses at most the block in progress.
  bool HasReaders() const noexcept;

 private:
  std::shared_ptr<detail::state> s_;
};

// What one read found.
struct Reading {
  // Blocks published since the previous read (0: nothing new; Max values
  // are then -inf and Sum values 0).
  uint64_t Blocks = 0;
  // One value per entry of the feed's layout, merged as it says. Valid
  // until the next Read or the reader's destruction.
  std::span<const double> Values;
};

// One editor's side: a connected slot and its own "since last read". Used
// by one thread at a time. A default-constructed reader reads nothing.
class Reader {
 public:
  Reader() = default;
  ~Reader();
  Reader(Reader&& o) noexcept;
  Reader& operator=(Reader&& o) noexcept;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool Connected() const noexcept { return slot_ != nullptr; }
  size_t Size() const noexcept { return values_.size(); }

  // Stops reading until Resume: the slot is given back, so the writer no
  // longer merges into it (and skips the feed's work when no other reader
  // is left). A paused reader is not Connected and reads nothing.
  void Pause() noexcept;
  // Connects again after Pause; the first read covers what is published
  // from then on. Nothing for a default reader. Allocates when a new slot
  // is needed.
  void Resume();

  // Takes what was published since the previous read (or the connection).
  // Allocation-free.
  Reading Read() noexcept;

 private:
  friend class Feed;
  void disconnect() noexcept;
  std::shared_ptr<detail::state> s_;
  detail::slot* slot_ = nullptr;
  std::vector<double> values_;
};

}  // namespace tessel::feed
