#pragma once

// What the canvas and the fonts share inside the drawing layer.

#include <cairo.h>

#include <string>
#include <string_view>
#include <vector>

namespace tessel::draw::detail {

// The largest font size measured or drawn, in logical units; a drawn em is
// also kept to maxGlyphPixels device pixels, since Cairo renders each glyph
// into a bitmap of its size.
inline constexpr double maxFontSize = 10000;
inline constexpr double maxGlyphPixels = 1024;

struct face {
  cairo_font_face_t* cairo = nullptr;  // one reference, held
  std::string family;
  std::string style;
  face() = default;
  ~face();
  face(const face&) = delete;
  face& operator=(const face&) = delete;
};

// Sets the fixed options that drawn text uses on a context.
void applyRenderOptions(cairo_t* cr);
// A scaled font for measuring: the size's em, no device scale, no hinting.
// The caller destroys it.
cairo_scaled_font_t* measuring(const face& f, double size);
bool validSize(double size) noexcept;
// Valid UTF-8 without zero bytes: what Cairo's text calls may be given
// (anything else puts the context or the shared scaled font in an error).
std::string sanitize(std::string_view text);
// The pen position before each character of clean text and, last, the
// whole advance; count is the number of characters measured.
std::vector<double> penPositions(cairo_scaled_font_t* sf, const std::string& clean, size_t& count);

}  // namespace tessel::draw::detail
