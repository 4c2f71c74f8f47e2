/*
 * Paints the panel's passive parts: a line of text, and a framed area with an optional caption.
 * Both draw from 0, 0 in the control's own coordinates and take sizes and colours from the Style
 * passed to each Paint.
 */
#include "tessel/ui/controls/label.h"

namespace tessel::controls {

Label::Label(std::string text, draw::Rect bounds, LabelOptions o)
    : Control(bounds), text_(std::move(text)), o_(std::move(o)) {}

void Label::Paint(draw::Canvas& c, const Style& s, State) {
  draw::TextStyle t;
  switch (o_.Role) {
    case TextRole::Title:
      t = {s.Bold, s.TitleSize, s.TitleText};
      break;
    case TextRole::Label:
      t = {s.Regular, s.LabelSize, s.LabelText};
      break;
    case TextRole::Value:
      t = {s.Bold, s.ValueSize, s.ValueText};
      break;
    case TextRole::Small:
      t = {s.Regular, s.SmallSize, s.DimText};
      break;
  }
  // After the switch, so that a colour of the label's own replaces the role's colour and leaves
  // its font and size.
  if (o_.Colour) t.Color = *o_.Colour;
  c.Text(t, text_, {0, 0, Bounds().W, Bounds().H}, o_.Align, draw::VAlign::Middle);
}

Section::Section(draw::Rect bounds, std::string caption) : Control(bounds), caption_(std::move(caption)) {}

void Section::Paint(draw::Canvas& c, const Style& s, State) {
  // Inset by half the edge's width, so the 1 wide stroke stays inside the bounds.
  const draw::Rect r = draw::Rect{0, 0, Bounds().W, Bounds().H}.Inset(0.5);
  c.FillRoundRect(r, s.Corner + 1, s.SectionFill);
  c.StrokeRoundRect(r, s.Corner + 1, {.Width = 1}, s.SectionEdge);
  if (!caption_.empty()) {
    c.Text({s.Bold, s.SmallSize, s.DimText}, caption_, {s.Corner + 4, 2, Bounds().W - 2 * (s.Corner + 4), s.SmallSize * 1.6},
           draw::Align::Left, draw::VAlign::Middle);
  }
}

}  // namespace tessel::controls
