#pragma once

// How controls look: the colours, text sizes and shapes every control
// draws with. A product sets its own look by changing a Style (most start
// from DefaultStyle() and change what they want) and hands it to its
// Panel; the controls draw nothing of their own beyond it.
//
// Sizes are in logical units, the panel's own, so a look scales with the
// editor. Colours are straight RGBA; a colour with alpha below 255 is drawn
// over what is beneath it (Hover and Press are meant that way).

#include "tessel/ui/draw/canvas.h"
#include "tessel/ui/draw/font.h"

namespace tessel::controls {

using draw::Color;

struct Style {
  // Faces for text: DefaultStyle loads the compiled-in DejaVu Sans and
  // DejaVu Sans Bold. A face that did not load draws no text.
  draw::Font Regular{};
  draw::Font Bold{};

  // Text sizes: a panel's title, a control's name, a shown value, and
  // small print (a meter's scale and channel names, a section's caption).
  double TitleSize = 16;
  double LabelSize = 11;
  double ValueSize = 11;
  double SmallSize = 8.5;

  // Shapes.
  double Corner = 5;        // rounded corners of switches and sections
  double TrackWidth = 4;    // a knob's arc
  double KnobTravel = 270;  // a knob's sweep in degrees, centred on the top
  double KnobSize = 0.7;    // the knob's body as a part of its arc's radius (0: none)
  double FocusWidth = 1.5;  // the keyboard focus ring
  double FocusGap = 2;      // between a control and its focus ring

  // The panel and its sections.
  Color Background{};
  Color SectionFill{};
  Color SectionEdge{};
  // Text.
  Color TitleText{};
  Color LabelText{};
  Color ValueText{};
  Color DimText{};
  // Knobs: the arc's track and the value part of it, the body (lit
  // towards its top left with BodyLight), its edge and pointer.
  Color Track{};
  Color Value{};
  Color KnobBody{};
  Color KnobBodyLight{};
  Color KnobEdge{};
  Color Pointer{};
  // Switches: off and on, their edge, text and light.
  Color SwitchOff{};
  Color SwitchOn{};
  Color SwitchEdge{};
  Color SwitchText{};
  Color SwitchTextOn{};
  Color LightOff{};
  Color LightOn{};
  // Over a control under the pointer, over one pressed, and the ring
  // around the one with the keyboard focus.
  Color Hover{};
  Color Press{};
  Color Focus{};
  // Meters: the empty bar, the bar below MeterMidAt, up to MeterHighAt and
  // above it (dBFS), the peak hold line, the clip mark off and on, and the
  // scale's ticks.
  Color MeterBack{};
  Color MeterLow{};
  Color MeterMid{};
  Color MeterHigh{};
  Color MeterHold{};
  Color ClipOff{};
  Color ClipOn{};
  Color MeterTick{};
  double MeterMidAt = -18;
  double MeterHighAt = -6;
};

// A neutral look: grey panels, light text, one blue accent.
Style DefaultStyle();

}  // namespace tessel::controls
