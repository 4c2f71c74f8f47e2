#pragma once

// How a peak meter moves, as a small model of its own: the bar jumps up to
// every new peak and falls at a fixed rate in dB per second; a peak hold
// line stays at the highest peak for a hold time and then falls at the
// same rate; a clip mark lights when a peak goes above the clip threshold
// and stays lit until cleared. Levels are dBFS (0 is full scale) within a
// range (a peak above its top is taken as the top, and falls from there);
// peaks come in as linear magnitudes (1 is full scale).
//
// Audio arrives in blocks, and a meter that ticks every 16 ms sees none in
// some ticks (a host's block may be longer than a tick). Wait tells the
// model about such a tick: it holds through a gap of up to Gap seconds, so
// a steady signal stands still on the screen, and falls after that, when
// the audio has stopped.

namespace tessel::controls {

struct Ballistics {
  double Floor = -60;          // dBFS at the bottom of the range
  double Ceiling = 6;          // dBFS at the top
  double HoldSeconds = 1.5;    // how long the hold line stays
  double FallPerSecond = 20;   // dB per second, for the bar and the hold line
  double ClipAbove = 0;        // dBFS; a peak above it lights the clip mark
  double Gap = 0.2;            // seconds without audio the meter waits through
};

class MeterModel {
 public:
  explicit MeterModel(Ballistics b = {});

  // Audio arrived: its peak (linear; NaN and negative count as silence),
  // `seconds` after the previous Take or Wait.
  void Take(double peak, double seconds) noexcept;
  // A tick in which no audio arrived, `seconds` after the previous call.
  void Wait(double seconds) noexcept;

  // What is shown, in dBFS within Floor..Ceiling: the bar (Floor when
  // silent) and the hold line (Floor when none).
  double Level() const noexcept;
  double Hold() const noexcept;
  bool Clipped() const noexcept { return clipped_; }
  void ClearClip() noexcept { clipped_ = false; }
  // Back to silence, without a clip.
  void Reset() noexcept;

  // Where a dBFS value sits in the range: 0 at Floor, 1 at Ceiling,
  // clamped.
  double Position(double dB) const noexcept;
  const Ballistics& Settings() const noexcept { return b_; }

 private:
  void fall(double seconds) noexcept;

  Ballistics b_;
  double level_;
  double hold_;
  double holdAge_ = 0;  // seconds since the hold line was set
  double idle_ = 0;     // seconds since audio last arrived
  bool clipped_ = false;
};

}  // namespace tessel::controls
