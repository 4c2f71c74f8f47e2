#pragma once

// Fonts for editor text: FreeType faces that Cairo draws with, made from
// font bytes in memory, never from a font looked up on the user's machine.
// The module carries DejaVu Sans and DejaVu Sans Bold (Builtin), compiled in
// at build time from Debian's fonts-dejavu-core (licence: DejaVu-LICENSE.txt
// beside this file), so an editor's text looks the same everywhere and a
// screenshot is the same bytes on every run.
//
// Sizes and measures are in logical units, the units the canvas draws in:
// a size is the em size (12 is a usual label). Measures come from the
// unhinted outlines, so they do not change with the content scale; drawn
// text uses the same advances (hinted metrics are off), so what was
// measured is what is drawn at any scale.
//
// A Font is a cheap shared handle; copies share one face. A default Font
// is "no font": it measures nothing and the canvas draws no text with it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tessel/core/error.h"
#include "tessel/core/result.h"
#include "tessel/ui/image/image.h"

namespace tessel::draw {

inline constexpr ErrorKind ErrFont{"draw: font does not load"};

enum class Weight : uint8_t { Regular, Bold };

// The vertical measures of a font at a size: Ascent above the baseline,
// Descent below it (both positive), LineHeight from one baseline to the
// next.
struct FontMetrics {
  double Ascent = 0;
  double Descent = 0;
  double LineHeight = 0;
};

// The measures of one text at a size. Advance: how far the pen moves (the
// width alignment and elision use). Ink: the box the glyphs cover, relative
// to the pen's start on the baseline, y downward (InkY is negative for ink
// above the baseline).
struct TextExtents {
  double Advance = 0;
  double InkX = 0;
  double InkY = 0;
  double InkWidth = 0;
  double InkHeight = 0;
};

namespace detail {
struct face;
}

class Font {
 public:
  Font() = default;

  // DejaVu Sans (Regular) or DejaVu Sans Bold from the module's own bytes.
  // Loaded once per process and shared; ErrFont (wrapped with FreeType's
  // reason) when it cannot be loaded.
  static Result<Font> Builtin(Weight weight = Weight::Regular);
  // A face from a TrueType or OpenType file's bytes, which are copied; the
  // first face of a collection. ErrFont, wrapped with the reason, when the
  // bytes are not a font FreeType reads.
  static Result<Font> FromMemory(std::span<const uint8_t> bytes);

  bool Loaded() const noexcept { return face_ != nullptr; }
  // The face's family and style names ("DejaVu Sans", "Bold"); empty for
  // no font.
  std::string Family() const;
  std::string Style() const;

  // All zero for no font, or for a size that is not positive and finite.
  FontMetrics Metrics(double size) const;
  // Text is UTF-8; invalid sequences measure as U+FFFD.
  TextExtents Measure(double size, std::string_view text) const;
  // The text when its advance fits `width`; otherwise the longest start of
  // it (on a character boundary, trailing spaces dropped) followed by "…"
  // that fits; empty when not even "…" fits, and for no font. Invalid
  // UTF-8 comes back as U+FFFD.
  std::string Elide(double size, std::string_view text, double width) const;

 private:
  friend class Canvas;
  std::shared_ptr<const detail::face> face_;
};

// How a canvas draws text: the font, its size in logical units, the colour.
struct TextStyle {
  draw::Font Font{};
  double Size = 12;
  image::Color Color = image::Black;
};

}  // namespace tessel::draw
