/*
 * Turns a feed's level readings into bars. Update reads the feed once, advances one MeterModel per
 * channel and compares each rounded look with the last one, so it reports a change only where the
 * picture would differ. Paint reads the models and never moves them. Clearing painted_ makes the
 * next Update of a meter with channels report a change, which Attached and Press rely on.
 */
#include "tessel/ui/controls/meter.h"

#include <algorithm>
#include <cmath>

#include "tessel/core/format.h"

namespace tessel::controls {

namespace {

// Changes smaller than this (dB) are not worth a paint.
constexpr double shownStep = 0.05;

std::string markText(double dB) {
  if (dB > 0) return Sprintf("+%v", dB);
  return Sprintf("%v", dB);
}

}  // namespace

Meter::Meter(feed::LevelsReader levels, draw::Rect bounds, MeterOptions o)
    : Control(bounds), levels_(std::move(levels)), o_(std::move(o)) {
  models_.assign(levels_.Channels(), MeterModel(o_.Ballistics));
  levels_.Pause();
  // The range comes from the settings the models use, since Paint places the marks through a
  // model; without channels the options stand in.
  const Ballistics& b = models_.empty() ? o_.Ballistics : models_.front().Settings();
  for (double m : o_.Scale) {
    if (std::isfinite(m) && m >= b.Floor && m <= b.Ceiling) marks_.push_back({m, markText(m)});
  }
  // Highest first: Paint walks down the scale and compares each mark only with the last one named.
  std::sort(marks_.begin(), marks_.end(), [](const mark& x, const mark& y) { return x.dB > y.dB; });
}

void Meter::Attached(Context&) {
  for (MeterModel& m : models_) m.Reset();
  painted_.clear();
  levels_.Resume();
}

void Meter::Detached() { levels_.Pause(); }

Meter::shown Meter::look(const MeterModel& m) {
  // Rounded to the step: a level that creeps by less is painted once.
  return {std::round(m.Level() / shownStep), std::round(m.Hold() / shownStep), m.Clipped()};
}

bool Meter::Update(Context& ctx) {
  const feed::LevelsReading got = levels_.Read();
  // The sizes differ after painted_ was cleared. That must count by itself, as a new zeroed entry
  // equals the look of an unclipped channel with level and hold at 0 dB.
  bool changed = painted_.size() != models_.size();
  painted_.resize(models_.size());
  for (size_t c = 0; c < models_.size(); ++c) {
    // Without a peak to take, the model is still given the elapsed seconds, so its time goes on.
    if (got.Blocks == 0 || c >= got.Channels.size()) {
      models_[c].Wait(ctx.Seconds);
    } else {
      models_[c].Take(got.Channels[c].Peak, ctx.Seconds);
    }
    const shown now = look(models_[c]);
    if (!(now == painted_[c])) {
      painted_[c] = now;
      changed = true;
    }
  }
  return changed;
}

bool Meter::Press(Context&, const native::Event&) {
  bool any = false;
  for (MeterModel& m : models_) {
    // Asked before ClearClip, or the click would never lead to a repaint.
    any |= m.Clipped();
    m.ClearClip();
  }
  if (any) painted_.clear();  // repainted by the panel's update
  return true;
}

void Meter::Paint(draw::Canvas& c, const Style& s, State state) {
  const double w = Bounds().W, h = Bounds().H;
  double top = 0, bottom = h;
  if (!o_.Label.empty()) {
    const double lh = s.LabelSize * 1.5;
    c.Text({s.Regular, s.LabelSize, s.LabelText}, o_.Label, {0, 0, w, lh}, draw::Align::Center, draw::VAlign::Middle);
    top = lh;
  }
  const bool named = std::any_of(o_.Channels.begin(), o_.Channels.end(), [](const std::string& n) { return !n.empty(); });
  const double nameH = s.SmallSize * 1.6;
  if (named) bottom -= nameH;

  // The scale's column, then the bars in what is left.
  const Ballistics& b = models_.empty() ? o_.Ballistics : models_.front().Settings();
  const double scaleW = marks_.empty() ? 0 : s.SmallSize * 2.6;
  const double barsX = o_.ScaleRight ? 0 : scaleW;
  const double barsW = w - scaleW;
  const size_t n = std::max<size_t>(models_.size(), 1);
  // At most a quarter of a channel's share: two channels in 20 units get a gap of 2.5 and bars of
  // 8.75.
  const double gap = std::min(4.0, barsW / static_cast<double>(n) / 4);
  const double barW = (barsW - gap * static_cast<double>(n - 1)) / static_cast<double>(n);
  const double clipH = std::clamp(h * 0.025, 3.0, 6.0);
  const double barTop = top + clipH + 3;
  const double barH = bottom - 2 - barTop;
  if (barW <= 0 || barH <= 0) return;

  // Bar heights on whole device pixels: a steady level is the same pixels
  // at every tick, with a crisp top.
  const double px = c.Pixel() > 0 ? c.Pixel() : 1;
  // Position 0 is the bottom and 1 the top. With a pixel of 0.5, a row at 10.3 lands on 10.5.
  const auto rowOf = [&](double pos) { return std::round((barTop + barH * (1 - pos)) / px) * px; };
  const double barBottom = rowOf(0);

  for (size_t i = 0; i < models_.size(); ++i) {
    const MeterModel& m = models_[i];
    const double x = barsX + static_cast<double>(i) * (barW + gap);
    c.FillRect({x, barTop, barW, barBottom - barTop}, s.MeterBack);
    const double levelY = rowOf(m.Position(m.Level()));
    const double midY = rowOf(m.Position(s.MeterMidAt)), highY = rowOf(m.Position(s.MeterHighAt));
    // Low, middle and high parts of the bar, each up to the level.
    const auto part = [&](double from, double to, Color col) {
      // y grows downwards, so from is the lower edge. With the level at 40, a part from 60 to 30
      // fills 40 to 60, and the part above it is skipped.
      const double y0 = std::max(levelY, to), y1 = from;
      if (y1 > y0) c.FillRect({x, y0, barW, y1 - y0}, col);
    };
    part(barBottom, midY, s.MeterLow);
    part(midY, highY, s.MeterMid);
    part(highY, barTop, s.MeterHigh);
    if (m.Hold() > b.Floor) {
      const double hy = rowOf(m.Position(m.Hold()));
      // Whole device pixels and at least one: 2 units for a pixel of 1, 1.5 for a pixel of 0.5.
      const double thick = std::max(px, std::round(1.5 / px) * px);
      c.FillRect({x, std::max(barTop, hy - thick / 2), barW, thick}, s.MeterHold);
    }
    const draw::Rect clip{x, top, barW, clipH};
    c.FillRoundRect(clip, 1, m.Clipped() ? s.ClipOn : s.ClipOff);
    if (state.Hover && m.Clipped()) c.FillRoundRect(clip, 1, s.Hover);
    if (named && i < o_.Channels.size()) {
      c.Text({s.Regular, s.SmallSize, s.DimText}, o_.Channels[i], {x - gap, bottom, barW + 2 * gap, nameH},
             draw::Align::Center, draw::VAlign::Middle);
    }
  }

  if (!marks_.empty()) {
    const double sx = o_.ScaleRight ? barsW : 0;
    const double tick = s.SmallSize * 0.45;
    // From the top down; a mark too close to the last one named keeps its
    // tick and goes without its number.
    double lastNamed = -HUGE_VAL;
    for (const mark& mk : marks_) {
      // Half a pixel down, so the one pixel wide line covers a single row instead of straddling
      // two.
      const double y = rowOf(models_.empty() ? 0 : models_.front().Position(mk.dB)) + px / 2;
      const double tx = o_.ScaleRight ? sx + 1 : sx + scaleW - tick - 1;
      c.Line({tx, y}, {tx + tick, y}, {.Width = px}, s.MeterTick);
      // Measured from the last named mark, not the last tick: at SmallSize 10 the limit is 11.5,
      // so of marks at 20, 28 and 34 the middle one loses its number.
      if (y - lastNamed < s.SmallSize * 1.15) continue;
      lastNamed = y;
      // The box has no height, so Middle centres the number on its tick.
      const draw::Rect box = o_.ScaleRight ? draw::Rect{tx + tick + 1, y, scaleW - tick - 2, 0}
                                           : draw::Rect{sx, y, scaleW - tick - 2, 0};
      c.Text({s.Regular, s.SmallSize, s.DimText}, mk.text, box,
             o_.ScaleRight ? draw::Align::Left : draw::Align::Right, draw::VAlign::Middle);
    }
  }
}

}  // namespace tessel::controls
