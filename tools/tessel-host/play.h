#pragma once

// tessel-host editor --play FILE: the processor runs on the file while the
// editor is open, on a thread of its own and in real time, as a host's
// audio thread runs it: one block of 512 frames every 512 / rate seconds,
// the file looping from its start when it ends, the output dropped. The
// editor's edits reach the processor the way a host sends them, as
// parameter changes at the start of the next block (through a fixed queue
// that neither side waits on).

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tessel/core/error.h"
#include "tessel/core/result.h"
#include "tools/hostlib/instance.h"
#include "tools/hostlib/processing.h"
#include "tools/tessel-host/wav.h"

namespace tessel::host::cli {

class Player {
 public:
  static constexpr int32_t kBlock = 512;

  // Opens the file: an error for one that cannot be read or holds no audio.
  static Result<std::unique_ptr<Player>> Open(const std::string& path);
  ~Player();

  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Sets up processing at the file's rate and starts the thread.
  Error Start(Instance& instance);
  // An edit the host received (UI thread); dropped when the queue is full.
  void Edit(vst3::ParamID id, double value) noexcept;
  // Stops the thread and the processing; the error of a read or a process
  // call that stopped it early, if any.
  Error Stop();

  const std::string& Path() const noexcept { return path_; }
  int Channels() const noexcept { return reader_->Channels(); }
  int Rate() const noexcept { return reader_->SampleRate(); }
  int64_t Blocks() const noexcept { return blocks_.load(std::memory_order_relaxed); }
  // Blocks that started later than one block's time after they were due.
  int64_t Late() const noexcept { return late_.load(std::memory_order_relaxed); }

 private:
  Player() = default;
  void run();
  // Fills the input buffers with the next block, going on from the file's
  // start at its end. Input channels the file lacks stay silent.
  Error read();
  void deliverEdits();

  struct edit {
    vst3::ParamID id = 0;
    double value = 0;
  };
  static constexpr size_t kQueue = 256;

  std::string path_;
  std::unique_ptr<AudioReader> reader_;
  std::unique_ptr<Processing> processing_;
  std::vector<float*> into_;
  std::vector<float*> at_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> blocks_{0};
  std::atomic<int64_t> late_{0};
  Error failed_;
  // One writer (the UI thread) and one reader (the player's thread).
  edit queue_[kQueue];
  std::atomic<size_t> head_{0};
  std::atomic<size_t> tail_{0};
};

}  // namespace tessel::host::cli
