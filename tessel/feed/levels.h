#pragma once

// Signal levels for meters, over a feed: the processor measures each
// block's channels on the audio thread; each editor reads, per channel, the
// peak and the RMS of everything since its own last read, so a meter that
// ticks every 16 ms shows every peak of the blocks in between and an RMS
// over exactly the samples it covers.
//
//   tessel::feed::Levels levels_{2};                  // processor member
//   levels_.Publish(ctx.Output, ctx.NumSamples());    // ProcessAudio
//   auto reader = levels_.NewReader();                // CreateEditor
//   auto got = reader.Read();                         // the editor's tick
//   // got.Channels[0].Peak, got.Channels[0].RMS: linear, 1 is full scale
//
// Levels are linear amplitudes; a meter converts them to dBFS
// (20 log10), and keeps its own peak hold and fall.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tessel/feed/feed.h"

namespace tessel::feed {

struct Level {
  // The largest absolute sample value; 0 when nothing was published.
  double Peak = 0;
  // The root of the mean square over every sample published; 0 when none.
  double RMS = 0;
};

class LevelsReader;

// The writer's side. Per channel the feed carries the peak (Max), the sum
// of squares and the sample count (Sum).
class Levels {
 public:
  explicit Levels(size_t channels);

  size_t Channels() const noexcept { return channels_; }
  // Whether any reader is connected (Feed::HasReaders).
  bool HasReaders() const noexcept { return feed_.HasReaders(); }

  // The audio thread, once per block: the first `samples` samples of each
  // channel (fewer when its buffer is shorter). Channels past Channels()
  // are ignored; missing ones count as silence. NaN samples are skipped.
  // Takes process::Context's channel lists (ctx.Output) as they are.
  // Allocation-free; while no reader is connected (no editor open, or
  // every one paused) it measures nothing and costs one load.
  void Publish(std::span<const std::span<float>> channels, size_t samples) noexcept;

  LevelsReader NewReader() const;

 private:
  size_t channels_;
  Feed feed_;
  std::vector<double> scratch_;  // the writer's: one block's feed values
};

struct LevelsReading {
  // Blocks published since the previous read (0: nothing new).
  uint64_t Blocks = 0;
  // One level per channel; valid until the next Read.
  std::span<const Level> Channels;
};

class LevelsReader {
 public:
  LevelsReader() = default;
  bool Connected() const noexcept { return reader_.Connected(); }
  // The levels since the previous read. Allocation-free. Nothing (no
  // blocks, no channels) while not connected.
  LevelsReading Read() noexcept;
  // Reader::Pause and Resume: an editor that is not shown stops the
  // processor's measuring.
  void Pause() noexcept { reader_.Pause(); }
  void Resume() { reader_.Resume(); }
  // The channels a read gives while connected.
  size_t Channels() const noexcept { return levels_.size(); }

 private:
  friend class Levels;
  Reader reader_;
  std::vector<Level> levels_;
};

}  // namespace tessel::feed
