/*
 * Builds the panel a user sees and wraps it in a view for the host. newEditor runs the chain:
 * newPanel lays out the controls at fixed coordinates in editorStyle's look, and editorOptions
 * sets how the window may resize. Knobs and switches are tied to parameters by identifier alone,
 * while the two level readers are moved through newPanel into the meters. newPanel also works by
 * itself, which the stress test uses to keep hold of the panel.
 */
#include "plugins/utility/orvento/editor.h"

#include "plugins/utility/orvento/parameters.h"
#include "tessel/core/fault.h"
#include "tessel/ui/controls/knob.h"
#include "tessel/ui/controls/label.h"
#include "tessel/ui/controls/meter.h"
#include "tessel/ui/controls/switch.h"

namespace orvento {

using namespace tessel::controls;
using tessel::draw::Hex;
using tessel::draw::Rect;

Style editorStyle() {
  // Fields not set below keep the framework's default.
  Style s = DefaultStyle();
  // Ink-blue panels, warm white text, amber for what is set.
  s.Background = Hex(0x14171c);
  s.SectionFill = Hex(0x1b1f26);
  s.SectionEdge = Hex(0x2a3039);
  s.TitleText = Hex(0xf3ede3);
  s.LabelText = Hex(0xa7afba);
  s.ValueText = Hex(0xf3ede3);
  s.DimText = Hex(0x78808c);
  s.Track = Hex(0x2b313a);
  s.Value = Hex(0xf2a541);
  s.KnobBody = Hex(0x272c34);
  s.KnobBodyLight = Hex(0x4a535f);
  s.KnobEdge = Hex(0x0b0d10);
  s.Pointer = Hex(0xf7f0e4);
  s.SwitchOff = Hex(0x21262e);
  s.SwitchOn = Hex(0x3b2f20);
  s.SwitchEdge = Hex(0x343b45);
  s.SwitchText = Hex(0xa7afba);
  s.SwitchTextOn = Hex(0xffdca6);
  s.LightOff = Hex(0x101318);
  s.LightOn = Hex(0xf2a541);
  s.Hover = Hex(0xffffff, 20);
  s.Press = Hex(0x000000, 56);
  s.Focus = Hex(0xf2a541);
  s.MeterBack = Hex(0x0d0f13);
  s.MeterLow = Hex(0x38bfa0);
  s.MeterMid = Hex(0xe8c468);
  s.MeterHigh = Hex(0xf25c4a);
  s.MeterHold = Hex(0xf7f0e4);
  s.ClipOff = Hex(0x2b1f20);
  s.ClipOn = Hex(0xff4b3e);
  s.MeterTick = Hex(0x3b424d);
  s.TitleSize = 17;
  s.LabelSize = 11;
  s.ValueSize = 12;
  s.SmallSize = 9;
  s.Corner = 6;
  s.TrackWidth = 5;
  s.KnobTravel = 280;
  s.KnobSize = 0.68;
  return s;
}

std::shared_ptr<Panel> newPanel(tessel::feed::LevelsReader input, tessel::feed::LevelsReader output) {
  auto p = std::make_shared<Panel>(kEditorSize, editorStyle());
  p->Add<Label>("ORVENTO", Rect{20, 6, 200, 30}, LabelOptions{.Role = TextRole::Title});
  p->Add<Label>("stereo utility  ·  Quorlan", Rect{240, 6, 220, 30},
                LabelOptions{.Role = TextRole::Small, .Align = tessel::draw::Align::Right});

  // The meters at either side, input at the left, output at the right.
  MeterOptions meter{.Ballistics = {.Floor = -60, .Ceiling = 6, .HoldSeconds = 1.5, .FallPerSecond = 20, .ClipAbove = 0},
                     .Label = "IN",
                     .Channels = {"L", "R"},
                     .Scale = {0, -6, -12, -24, -48}};
  p->Add<Section>(Rect{12, 40, 72, 188});
  p->Add<Meter>(std::move(input), Rect{17, 46, 60, 178}, meter);
  // Ballistics and scale marks carry over from the input meter, so both sides read alike.
  meter.Label = "OUT";
  meter.ScaleRight = true;
  p->Add<Section>(Rect{396, 40, 72, 188});
  // Mirrors the input side: 5 units to the outer edge of the section and 7 to the inner, where IN
  // has 17 - 12 = 5 and 84 - 77 = 7.
  p->Add<Meter>(std::move(output), Rect{403, 46, 60, 178}, meter);

  // The knobs in a row, the switches under them.
  p->Add<Section>(Rect{92, 40, 296, 188});
  // Origins are normalised positions, so 0 dB becomes 60 / 84, about 0.714; taken from the range
  // constants, it follows if they change.
  const double unity = (0 - kGainMin) / (kGainMax - kGainMin);
  p->Add<Knob>(kGain, Rect{98, 50, 92, 114}, KnobOptions{.Origin = unity});
  p->Add<Knob>(kWidth, Rect{194, 50, 92, 114}, KnobOptions{.Origin = 0.5});
  p->Add<Knob>(kBalance, Rect{290, 50, 92, 114}, KnobOptions{.Origin = 0.5});
  const uint32_t switches[] = {kInvertL, kInvertR, kSwap, kMono};
  // Each switch is 67 wide on a pitch of 71, leaving gaps of 4; the last ends at 313 + 67 = 380,
  // inside the section's right edge at 388.
  for (int i = 0; i < 4; ++i) p->Add<Switch>(switches[i], Rect{100.0 + i * 71, 182, 67, 30});
  return p;
}

tessel::editorkit::Options editorOptions() {
  tessel::editorkit::Options o;
  o.Title = "Orvento";
  o.Scalable = true;
  // Both limits keep the 2:1 shape of kEditorSize, at 0.75 and 3 times its size; a new default
  // size needs new limits here.
  o.Constrain = tessel::editorkit::AspectRange({360, 180}, {1440, 720});
  o.ConstrainLogical = true;
  return o;
}

std::unique_ptr<tessel::plugin::EditorView> newEditor(tessel::plugin::EditorContext context,
                                                      tessel::feed::LevelsReader input,
                                                      tessel::feed::LevelsReader output) {
  return tessel::Must(
      tessel::controls::New(std::move(context), newPanel(std::move(input), std::move(output)), editorOptions()));
}

}  // namespace orvento
