#pragma once

// A peak meter of a feed's levels (tessel/feed/levels.h): a bar per
// channel in dBFS with a peak hold line and a clip mark above it, moving
// as MeterModel (ballistics.h) says, with an optional caption, channel
// names and a scale. A click on the meter clears its clip marks.
//
// The meter reads its reader on every tick, and only while the view is
// attached: it pauses the reader when it is made and when the view is
// removed, so a processor that measures only for readers (feed::Levels
// does) measures nothing while no editor shows the meter.

#include <string>
#include <vector>

#include "tessel/feed/levels.h"
#include "tessel/ui/controls/ballistics.h"
#include "tessel/ui/controls/control.h"

namespace tessel::controls {

struct MeterOptions {
  controls::Ballistics Ballistics{};
  // The caption above the bars ("In"); empty: none.
  std::string Label{};
  // A name under each bar ("L", "R"); empty: none.
  std::vector<std::string> Channels{};
  // dBFS values the scale beside the bars marks and names; empty: no
  // scale. Marks outside the range are left out, and a mark too close to
  // the one above it is not named.
  std::vector<double> Scale{0, -6, -12, -24, -48};
  // The scale's side: left of the bars, or right.
  bool ScaleRight = false;
};

class Meter : public Control {
 public:
  Meter(feed::LevelsReader levels, draw::Rect bounds, MeterOptions o = {});

  std::string_view Kind() const override { return "meter"; }
  bool Interactive() const override { return true; }
  void Attached(Context& ctx) override;
  void Detached() override;
  bool Update(Context& ctx) override;
  void Paint(draw::Canvas& c, const Style& s, State state) override;
  bool Press(Context& ctx, const native::Event& e) override;

  // The model of each channel, as the meter shows it.
  const std::vector<MeterModel>& Models() const noexcept { return models_; }

 private:
  // What was last painted of a channel, to repaint only on a change.
  struct shown {
    double level, hold;
    bool clipped;
    bool operator==(const shown&) const = default;
  };
  static shown look(const MeterModel& m);
  // A mark of the scale and its text.
  struct mark {
    double dB;
    std::string text;
  };

  feed::LevelsReader levels_;
  MeterOptions o_;
  std::vector<MeterModel> models_;
  std::vector<shown> painted_;
  // The scale's marks within the range, from the top down.
  std::vector<mark> marks_;
};

}  // namespace tessel::controls
