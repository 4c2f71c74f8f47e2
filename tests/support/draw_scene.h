#pragma once

// An editor-like scene on the drawing layer, 480 × 240 logical units: a
// panel with six controls (two knobs, a switch, a stereo meter, a button
// and a value box with elided text), each with its text. The benchmark
// paints it, the drawing tests compare its bytes between runs and the
// drawing probe module shows it in a real window.

#include <cmath>
#include <cstdio>
#include <string>

#include "tessel/ui/draw/canvas.h"

namespace tessel::testing {

inline constexpr int32_t drawSceneWidth = 480;
inline constexpr int32_t drawSceneHeight = 240;

struct DrawSceneFonts {
  draw::Font Regular;
  draw::Font Bold;
};

// Paints the whole scene; `level` (0..1) moves the knobs and the meters.
inline void PaintDrawScene(draw::Canvas& c, const DrawSceneFonts& f, double level) {
  using namespace draw;
  c.Clear(Hex(0x1c1f24));
  const Gradient panel = Gradient::Linear({0, 0}, {0, 240}).Stop(0, Hex(0x2b3038)).Stop(1, Hex(0x1a1d22));
  c.FillRoundRect({6, 6, 468, 228}, 10, panel);
  c.StrokeRoundRect({6.5, 6.5, 467, 227}, 10, {.Width = 1}, Hex(0x4a5260));
  c.Text({f.Bold, 14, Hex(0xe8ecf2)}, "Tessel drawing", {20, 14, 300, 22}, Align::Left, VAlign::Middle);

  auto knob = [&](Point at, const char* name, double v) {
    auto s = c.Saved();
    c.Translate(at.X, at.Y);
    const double from = Radians(135), span = Radians(270);
    const Gradient body = Gradient::Radial({-8, -10}, 2, {0, 0}, 30).Stop(0, Hex(0x6c7480)).Stop(1, Hex(0x2a2f36));
    c.FillCircle({0, 0}, 26, body);
    c.Arc({0, 0}, 32, from, from + span, {.Width = 4, .Cap = Cap::Round}, Hex(0x3a404a));
    c.Arc({0, 0}, 32, from, from + span * v, {.Width = 4, .Cap = Cap::Round}, Hex(0x4fb3ff));
    const double a = from + span * v;
    c.Line({std::cos(a) * 10, std::sin(a) * 10}, {std::cos(a) * 22, std::sin(a) * 22},
           {.Width = 3, .Cap = Cap::Round}, Hex(0xf0f4f8));
    char value[32];
    std::snprintf(value, sizeof value, "%.1f dB", -60 + 66 * v);
    c.Text({f.Regular, 11, Hex(0xb8c0cc)}, name, {-40, 40, 80, 14}, Align::Center, VAlign::Middle);
    c.Text({f.Bold, 11, Hex(0xf0f4f8)}, value, {-40, 54, 80, 14}, Align::Center, VAlign::Middle);
  };
  knob({70, 96}, "Gain", level);
  knob({170, 96}, "Output level", 1 - level);

  // A switch.
  {
    const bool on = level > 0.5;
    c.FillRoundRect({240, 80, 48, 24}, 12, on ? Hex(0x2f8f5b) : Hex(0x3a404a));
    c.FillCircle({on ? 276.0 : 252.0, 92}, 9, Hex(0xf0f4f8));
    c.Text({f.Regular, 11, Hex(0xb8c0cc)}, on ? "Bypass on" : "Bypass off", {224, 112, 80, 14}, Align::Center,
           VAlign::Middle);
  }

  // A stereo meter with a peak line and a clip mark.
  for (int ch = 0; ch < 2; ++ch) {
    const Rect bar{326.0 + ch * 16, 40, 10, 110};
    c.FillRect(bar, Hex(0x111317));
    const double lv = std::clamp(level * (ch ? 0.8 : 1.0), 0.0, 1.0);
    const Gradient g =
        Gradient::Linear({0, bar.Bottom()}, {0, bar.Y}).Stop(0, Hex(0x2fbf71)).Stop(0.7, Hex(0xe8d44d)).Stop(1, Hex(0xe8553d));
    c.FillRect({bar.X, bar.Bottom() - bar.H * lv, bar.W, bar.H * lv}, g);
    c.Line({bar.X, bar.Bottom() - bar.H * std::min(1.0, lv + 0.08)},
           {bar.Right(), bar.Bottom() - bar.H * std::min(1.0, lv + 0.08)}, {.Width = 1.5}, Hex(0xf0f4f8));
    c.FillRoundRect({bar.X, 32, bar.W, 5}, 1.5, lv > 0.9 ? Hex(0xff3b30) : Hex(0x3a2224));
  }
  c.Text({f.Regular, 10, Hex(0x8c96a4)}, "L  R", {318, 154, 40, 12}, Align::Center, VAlign::Middle);

  // A button with hover light.
  c.FillRoundRect({400, 60, 60, 26}, 6, Gradient::Linear({0, 60}, {0, 86}).Stop(0, Hex(0x4a5260)).Stop(1, Hex(0x353b45)));
  c.StrokeRoundRect({400.5, 60.5, 59, 25}, 6, {.Width = 1}, Hex(0x6c7480));
  c.Text({f.Bold, 11, Hex(0xf0f4f8)}, "Reset", {400, 60, 60, 26}, Align::Center, VAlign::Middle);

  // A value box whose text does not fit.
  c.FillRoundRect({240, 186, 220, 28}, 4, Hex(0x111317));
  {
    auto s = c.Saved();
    c.ClipRoundRect({240, 186, 220, 28}, 4);
    c.Text({f.Regular, 12, Hex(0xd0d6de)}, "Preset: Warm tape saturation with a long plate reverb tail",
           {248, 186, 204, 28}, Align::Left, VAlign::Middle);
  }
}

}  // namespace tessel::testing
