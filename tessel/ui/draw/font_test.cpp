#include "tessel/ui/draw/font.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <string>
#include <vector>

#include "tessel/core/utf.h"
#include "tessel/ui/draw/canvas.h"
#include "tessel/ui/draw/fonts.h"

namespace tessel::draw {
namespace {

// The advance of a text in font units, read by FreeType itself from the
// compiled-in bytes, one character after another.
double freeTypeAdvance(std::span<const unsigned char> bytes, const std::u32string& text, double size) {
  FT_Library lib;
  FT_Face face;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  EXPECT_EQ(FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &face), 0);
  long units = 0;
  for (char32_t c : text) {
    EXPECT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_SCALE), 0);
    units += face->glyph->advance.x;
  }
  const double em = face->units_per_EM;
  FT_Done_FreeType(lib);
  return double(units) / em * size;
}

// The bounding box of the pixels whose red byte is above a threshold.
struct inkBox {
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};
inkBox ink(const image::RGBA& px) {
  inkBox b;
  for (int y = 0; y < px.Height(); ++y) {
    for (int x = 0; x < px.Width(); ++x) {
      if (px.At(x, y).R < 64) continue;
      b.minX = std::min(b.minX, x), b.maxX = std::max(b.maxX, x);
      b.minY = std::min(b.minY, y), b.maxY = std::max(b.maxY, y);
    }
  }
  return b;
}

TEST(Font, TheBuiltinFacesAreDejaVuSans) {
  auto regular = Font::Builtin(), bold = Font::Builtin(Weight::Bold);
  ASSERT_TRUE(regular.has_value()) << regular.error().Message();
  ASSERT_TRUE(bold.has_value());
  EXPECT_EQ(regular->Family(), "DejaVu Sans");
  EXPECT_EQ(regular->Style(), "Book");
  EXPECT_EQ(bold->Style(), "Bold");
  // DejaVu Sans: 2048 units an em, ascender 1901, descender 483.
  const FontMetrics m = regular->Metrics(20);
  EXPECT_NEAR(m.Ascent, 1901.0 / 2048 * 20, 1e-6);
  EXPECT_NEAR(m.Descent, 483.0 / 2048 * 20, 1e-6);
  EXPECT_GT(m.LineHeight, m.Ascent + m.Descent - 1e-9);
  EXPECT_EQ(regular->Metrics(0).Ascent, 0);
}

TEST(Font, MeasuresAsFreeTypeReadsTheFont) {
  auto f = Font::Builtin();
  ASSERT_TRUE(f.has_value());
  for (double size : {9.0, 12.0, 31.5}) {
    const TextExtents t = f->Measure(size, "Tessel Hxg");
    EXPECT_NEAR(t.Advance, freeTypeAdvance(fonts::dejaVuSans(), U"Tessel Hxg", size), 1e-6) << size;
    EXPECT_LT(t.InkY, 0);                                     // ink above the baseline
    EXPECT_GT(t.InkY + t.InkHeight, 0.1 * size);              // and below it (the g)
    EXPECT_NEAR(t.InkWidth, t.Advance - t.InkX, 0.15 * size);  // about the advance
  }
  // A measure is the same at every content scale: measures ignore it, and
  // drawn text has the measured advance (hinted metrics are off).
  EXPECT_EQ(f->Measure(12, "").Advance, 0);
  EXPECT_EQ(Font().Measure(12, "x").Advance, 0);
}

// A known string drawn at its baseline at scale 1, 1.5 and 2: its ink
// stands on the baseline row, where its measured extents say.
TEST(Font, DrawnTextSitsOnItsBaselineWithItsMeasuredExtents) {
  auto f = Font::Builtin();
  ASSERT_TRUE(f.has_value());
  const TextExtents t = f->Measure(20, "THE");  // no descender, no overshoot
  for (double scale : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    image::RGBA px(int(100 * scale), int(40 * scale));
    Canvas c(px, scale, scale);
    c.Clear(image::Black);
    c.TextAt({*f, 20, image::White}, "THE", {10, 30});
    const inkBox b = ink(px);
    const double slack = 1.0 + 0.5 * scale;
    EXPECT_NEAR(b.maxY + 1, 30 * scale, slack) << "the letters end on the baseline";
    EXPECT_NEAR(b.minY, (30 + t.InkY) * scale, slack);
    EXPECT_NEAR(b.minX, (10 + t.InkX) * scale, slack);
    EXPECT_NEAR(b.maxX + 1, (10 + t.InkX + t.InkWidth) * scale, slack);
  }
}

// Each alignment in a box puts the ink where it says.
TEST(Font, AlignsInABox) {
  auto f = Font::Builtin();
  ASSERT_TRUE(f.has_value());
  const FontMetrics m = f->Metrics(16);
  const TextExtents t = f->Measure(16, "HH");
  const Rect box{20, 10, 100, 40};
  struct Case {
    Align h;
    VAlign v;
    double left;      // where the pen starts
    double baseline;  // where the baseline lies
  };
  const Case cases[] = {
      {Align::Left, VAlign::Top, box.X, box.Y + m.Ascent},
      {Align::Center, VAlign::Middle, box.X + (box.W - t.Advance) / 2, box.Y + box.H / 2 + (m.Ascent - m.Descent) / 2},
      {Align::Right, VAlign::Baseline, box.Right() - t.Advance, box.Bottom()},
      {Align::Right, VAlign::Bottom, box.Right() - t.Advance, box.Bottom() - m.Descent},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.h) * 10 + int(k.v));
    image::RGBA px(140, 60);
    Canvas c(px, 1, 1);
    c.Clear(image::Black);
    c.Text({*f, 16, image::White}, "HH", box, k.h, k.v);
    const inkBox b = ink(px);
    EXPECT_NEAR(b.minX, k.left + t.InkX, 1.5);
    EXPECT_NEAR(b.maxY + 1, k.baseline, 1.5);
  }
}

TEST(Font, ElidesWhatDoesNotFit) {
  auto f = Font::Builtin();
  ASSERT_TRUE(f.has_value());
  const std::string text = "Warm tape saturation";
  const double full = f->Measure(12, text).Advance;
  const double ellipsis = f->Measure(12, "\u2026").Advance;
  EXPECT_EQ(f->Elide(12, text, full), text) << "fits exactly";
  EXPECT_EQ(f->Elide(12, text, full + 100), text);
  for (double width : {full - 1, full / 2, 40.0, ellipsis + 1}) {
    const std::string got = f->Elide(12, text, width);
    SCOPED_TRACE(width);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.substr(got.size() - 3), "\u2026");
    EXPECT_LE(f->Measure(12, got).Advance, width + 1e-9);
    const std::string kept = got.substr(0, got.size() - 3);
    EXPECT_EQ(text.substr(0, kept.size()), kept);
    EXPECT_TRUE(kept.empty() || kept.back() != ' ') << "no space before the ellipsis";
    // The longest start that fits: one more character would not.
    if (kept.size() < text.size()) {
      EXPECT_GT(f->Measure(12, text.substr(0, kept.size() + 1) + "\u2026").Advance, width) << got;
    }
  }
  EXPECT_EQ(f->Elide(12, "Warm tape saturation", f->Measure(12, "Warm tape…").Advance), "Warm tape…");
  EXPECT_EQ(f->Elide(12, text, ellipsis - 0.01), "");
  EXPECT_EQ(f->Elide(12, text, -1), "");
  // Several bytes a character: never cut inside one; invalid bytes become
  // U+FFFD.
  const std::string wide = f->Elide(12, "Grüße aus Köln und Düsseldorf", 60);
  size_t i = 0;
  char32_t r;
  bool valid = true;
  while (i < wide.size()) valid = decodeUTF8(wide, i, r) && valid;
  EXPECT_TRUE(valid) << wide;
  EXPECT_EQ(f->Elide(12, "a\xff", 100), "a\uFFFD");
  EXPECT_EQ(Font().Elide(12, text, 100), "");
}

TEST(Font, ABadFontIsAClearErrorAndDrawsNothing) {
  const uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
  auto bad = Font::FromMemory(junk);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().Is(ErrFont));
  EXPECT_EQ(bad.error().Message().rfind("draw: font does not load: freetype error ", 0), 0u) << bad.error().Message();
  auto none = Font::FromMemory({});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "draw: font does not load: no bytes");
  // A truncated font file.
  auto cut = Font::FromMemory(fonts::dejaVuSans().first(1000));
  EXPECT_FALSE(cut.has_value());
}

// A face made from the same bytes draws the same pixels whatever the
// environment asks of FreeType.
TEST(Font, TheEnvironmentDoesNotChangeTheGlyphs) {
  auto draw = [](const Font& f) {
    image::RGBA px(120, 30);
    Canvas c(px, 1.5, 1.5);
    c.Clear(image::Black);
    c.TextAt({f, 11, image::White}, "Gain -12.5 dB", {2, 14});
    return px;
  };
  ::setenv("FREETYPE_PROPERTIES", "truetype:interpreter-version=35 autofitter:no-stem-darkening=0", 1);
  auto odd = Font::FromMemory(fonts::dejaVuSans());
  ::unsetenv("FREETYPE_PROPERTIES");
  auto plain = Font::FromMemory(fonts::dejaVuSans());
  ASSERT_TRUE(odd.has_value() && plain.has_value());
  const image::RGBA a = draw(*odd), b = draw(*plain);
  EXPECT_TRUE(std::equal(a.Pix().begin(), a.Pix().end(), b.Pix().begin()));
}

}  // namespace
}  // namespace tessel::draw
