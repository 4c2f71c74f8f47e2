#include "tessel/ui/controls/ballistics.h"

#include <algorithm>
#include <cmath>

namespace tessel::controls {

namespace {

double seconds(double s) noexcept { return std::isfinite(s) && s > 0 ? s : 0; }

}  // namespace

MeterModel::MeterModel(Ballistics b) : b_(b) {
  // A range upside down or not finite would show nothing sensible.
  if (!std::isfinite(b_.Floor) || !std::isfinite(b_.Ceiling) || !(b_.Ceiling > b_.Floor)) {
    b_.Floor = Ballistics{}.Floor;
    b_.Ceiling = Ballistics{}.Ceiling;
  }
  b_.HoldSeconds = seconds(b_.HoldSeconds);
  b_.FallPerSecond = seconds(b_.FallPerSecond);
  b_.Gap = seconds(b_.Gap);
  if (std::isnan(b_.ClipAbove)) b_.ClipAbove = Ballistics{}.ClipAbove;
  level_ = hold_ = b_.Floor;
}

void MeterModel::fall(double s) noexcept {
  const double drop = b_.FallPerSecond * s;
  level_ = std::max(b_.Floor, level_ - drop);
  // The hold line stays HoldSeconds after it was set, then falls.
  const double before = holdAge_;
  holdAge_ += s;
  const double falling = holdAge_ - std::max(before, b_.HoldSeconds);
  if (falling > 0) hold_ = std::max(b_.Floor, hold_ - b_.FallPerSecond * falling);
}

void MeterModel::Take(double peak, double s) noexcept {
  idle_ = 0;
  fall(seconds(s));
  const double raw = peak > 0 ? 20 * std::log10(peak) : -HUGE_VAL;  // NaN compares false
  if (raw > b_.ClipAbove) clipped_ = true;
  // Above the top the bar shows the top, and falls from there.
  const double dB = std::min(raw, b_.Ceiling);
  if (dB > level_) level_ = dB;
  if (dB >= hold_) {
    hold_ = dB;
    holdAge_ = 0;
  }
}

void MeterModel::Wait(double s) noexcept {
  s = seconds(s);
  const double before = idle_;
  idle_ += s;
  const double past = idle_ - std::max(before, b_.Gap);
  if (past > 0) fall(past);
}

double MeterModel::Level() const noexcept { return std::clamp(level_, b_.Floor, b_.Ceiling); }
double MeterModel::Hold() const noexcept { return std::clamp(hold_, b_.Floor, b_.Ceiling); }

void MeterModel::Reset() noexcept {
  level_ = hold_ = b_.Floor;
  holdAge_ = idle_ = 0;
  clipped_ = false;
}

double MeterModel::Position(double dB) const noexcept {
  if (std::isnan(dB)) return 0;
  return std::clamp((dB - b_.Floor) / (b_.Ceiling - b_.Floor), 0.0, 1.0);
}

}  // namespace tessel::controls
