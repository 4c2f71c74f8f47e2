/*
 * Builds the neutral look as a fresh Style on each call. Sizes, shapes and the meter's thresholds
 * keep the defaults declared in Style; only the two faces and the colours are set here, so a
 * colour added to Style needs a line here too.
 */
#include "tessel/ui/controls/style.h"

namespace tessel::controls {

using draw::Hex;

Style DefaultStyle() {
  Style s;
  // A face that does not load leaves the text out, nothing else.
  if (auto f = draw::Font::Builtin(draw::Weight::Regular)) s.Regular = *f;
  if (auto f = draw::Font::Builtin(draw::Weight::Bold)) s.Bold = *f;
  s.Background = Hex(0x2b2e33);
  s.SectionFill = Hex(0x33373d);
  s.SectionEdge = Hex(0x454a51);
  s.TitleText = Hex(0xeceff3);
  s.LabelText = Hex(0xb9c0c9);
  s.ValueText = Hex(0xeceff3);
  s.DimText = Hex(0x8a929c);
  s.Track = Hex(0x474c53);
  s.Value = Hex(0x6aa8e8);
  s.KnobBody = Hex(0x4a4f56);
  s.KnobBodyLight = Hex(0x5d636b);
  s.KnobEdge = Hex(0x25282c);
  s.Pointer = Hex(0xf2f4f7);
  s.SwitchOff = Hex(0x3d4148);
  s.SwitchOn = Hex(0x4d5866);
  s.SwitchEdge = Hex(0x565b63);
  s.SwitchText = Hex(0xb9c0c9);
  s.SwitchTextOn = Hex(0xffffff);
  s.LightOff = Hex(0x25282c);
  s.LightOn = Hex(0x6aa8e8);
  // The second argument is the alpha: white at 22 of 255 lightens a control slightly, black at 40
  // darkens it.
  s.Hover = Hex(0xffffff, 22);
  s.Press = Hex(0x000000, 40);
  s.Focus = Hex(0x6aa8e8);
  s.MeterBack = Hex(0x1e2024);
  s.MeterLow = Hex(0x4caf6a);
  s.MeterMid = Hex(0xd9c24a);
  s.MeterHigh = Hex(0xe0533c);
  s.MeterHold = Hex(0xeceff3);
  s.ClipOff = Hex(0x3b2c2c);
  s.ClipOn = Hex(0xff3b30);
  s.MeterTick = Hex(0x5d636b);
  return s;
}

}  // namespace tessel::controls
