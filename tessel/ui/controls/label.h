#pragma once

// What a panel shows that takes no input: text (a product's name, a
// heading, a note) and sections (framed areas that group controls).

#include <optional>
#include <string>
#include <utility>

#include "tessel/ui/controls/control.h"

namespace tessel::controls {

// Which of the style's text looks a label takes.
enum class TextRole : uint8_t {
  Title,  // bold, TitleSize, TitleText
  Label,  // LabelSize, LabelText
  Value,  // bold, ValueSize, ValueText
  Small,  // SmallSize, DimText
};

struct LabelOptions {
  TextRole Role = TextRole::Label;
  draw::Align Align = draw::Align::Left;
  // A colour of its own instead of the role's.
  std::optional<Color> Colour{};
};

// One line of text in its bounds, elided when it does not fit, centred
// vertically.
class Label : public Control {
 public:
  Label(std::string text, draw::Rect bounds, LabelOptions o = {});
  std::string_view Kind() const override { return "label"; }
  // True once after SetText changed the text.
  bool Update(Context&) override { return std::exchange(fresh_, false); }
  void Paint(draw::Canvas& c, const Style& s, State state) override;

  const std::string& Text() const noexcept { return text_; }
  // Shown from the next tick (or event).
  void SetText(std::string text) {
    fresh_ = fresh_ || text != text_;
    text_ = std::move(text);
  }

 private:
  std::string text_;
  LabelOptions o_;
  bool fresh_ = false;
};

// A framed area in the section colours, with an optional caption in small
// print along its top edge.
class Section : public Control {
 public:
  explicit Section(draw::Rect bounds, std::string caption = {});
  std::string_view Kind() const override { return "section"; }
  void Paint(draw::Canvas& c, const Style& s, State state) override;

 private:
  std::string caption_;
};

}  // namespace tessel::controls
