/*
 * Plays an audio file through the plug-in's processor on a worker thread, paced by a steady clock.
 * After Open, Start wires the file's channels to the processor's input buffers and launches run,
 * which for each block reads audio, hands over queued edits, processes and sleeps. Stop joins the
 * thread before it touches the processing. failed_ has no lock: run writes it just before
 * returning, and Stop reads it after the join.
 */
#include "tools/tessel-host/play.h"

#include <algorithm>
#include <chrono>

#include "tessel/core/format.h"

namespace tessel::host::cli {

using Clock = std::chrono::steady_clock;

// A file without frames is refused here, as looping it could never fill a block.
Result<std::unique_ptr<Player>> Player::Open(const std::string& path) {
  auto reader = AudioReader::Open(path);
  if (!reader) return Unexpected(Errorf("--play: %w", reader.error()));
  if ((*reader)->Frames() <= 0) return Unexpected(Errorf("--play: %s: the file holds no audio", path));
  std::unique_ptr<Player> p(new Player());
  p->path_ = path;
  p->reader_ = std::move(*reader);
  return p;
}

// Destroying a joinable std::thread terminates the process, so the thread is joined here if Stop
// was not called before.
Player::~Player() { (void)Stop(); }

Error Player::Start(Instance& instance) {
  ProcessingOptions opts;
  opts.maxSamplesPerBlock = kBlock;
  opts.sampleRate = reader_->SampleRate();
  auto processing = Processing::Start(instance, opts);
  if (!processing) return Errorf("--play: %w", processing.error());
  processing_ = std::move(*processing);
  // File channel c plays into input channel c; the others into nothing.
  into_.assign(static_cast<size_t>(reader_->Channels()), nullptr);
  const int32_t inputs = processing_->InputBusCount() > 0 ? processing_->InputChannels(0) : 0;
  for (int32_t c = 0; c < inputs && c < reader_->Channels(); ++c) into_[size_t(c)] = processing_->Input(0, c);
  at_.assign(into_.size(), nullptr);
  // Started last, since run uses processing_, into_ and at_ without a lock.
  thread_ = std::thread([this] { run(); });
  return {};
}

void Player::Edit(vst3::ParamID id, double value) noexcept {
  const size_t head = head_.load(std::memory_order_relaxed);
  // Both counters only grow, and their difference is the fill: head 300 and tail 45 leave room,
  // and slot 300 % 256 = 44 is written; with tail 44 the queue is full.
  if (head - tail_.load(std::memory_order_acquire) >= kQueue) return;
  queue_[head % kQueue] = {id, value};
  head_.store(head + 1, std::memory_order_release);
}

void Player::deliverEdits() {
  const size_t head = head_.load(std::memory_order_acquire);
  size_t tail = tail_.load(std::memory_order_relaxed);
  for (; tail != head; ++tail) {
    const edit& e = queue_[tail % kQueue];
    processing_->InputChanges().AddPoint(e.id, 0, e.value);
  }
  // Slots are given back only after they have been copied out.
  tail_.store(tail, std::memory_order_release);
}

// A 300-frame file fills one block with 300 frames, rewinds and adds 212; the next block goes on
// from frame 212.
Error Player::read() {
  int32_t done = 0;
  bool rewound = false;
  while (done < kBlock) {
    for (size_t c = 0; c < into_.size(); ++c) at_[c] = into_[c] ? into_[c] + done : nullptr;
    auto got = reader_->Read(at_, kBlock - done);
    if (!got) return got.error();
    if (*got > 0) {
      done += *got;
      rewound = false;
      continue;
    }
    // The end: from the start again, once; a start with nothing to read
    // is a file that shrank under us.
    if (rewound) return Errorf("%s: no frames to read", path_);
    if (Error err = reader_->Rewind()) return err;
    rewound = true;
  }
  return {};
}

void Player::run() {
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(double(kBlock) / reader_->SampleRate()));
  Clock::time_point due = Clock::now();
  while (!stop_.load(std::memory_order_acquire)) {
    if (Error err = read()) {
      failed_ = Errorf("--play: %w", err);
      return;
    }
    deliverEdits();
    const vst3::tresult r = processing_->Process(kBlock);
    if (r != vst3::kResultOk) {
      failed_ = Errorf("--play: process at block %d: %s", blocks_.load(), ResultName(r));
      return;
    }
    blocks_.fetch_add(1, std::memory_order_relaxed);
    // Stepping from the due time, not from now, keeps sleep overshoot from adding up.
    due += period;
    const Clock::time_point now = Clock::now();
    if (now > due + period) {
      // Fell behind (a loaded machine): go on from now rather than rush.
      late_.fetch_add(1, std::memory_order_relaxed);
      due = now;
    }
    std::this_thread::sleep_until(due);
  }
}

// May be called again. stop_ is never cleared, so a Player plays only once. A failure from run
// takes precedence over one from stopping.
Error Player::Stop() {
  stop_.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
  Error err = std::move(failed_);
  failed_ = {};
  if (processing_) {
    Error stopped = processing_->Stop();
    processing_.reset();
    if (!err && stopped) err = Errorf("--play: %w", stopped);
  }
  return err;
}

}  // namespace tessel::host::cli
