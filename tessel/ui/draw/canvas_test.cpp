#include "tessel/ui/draw/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/draw_scene.h"

namespace tessel::draw {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The coverage of each pixel by a shape, sampled on a 32 × 32 grid inside
// the pixel: the reference the rasteriser's anti-aliasing is held to.
template <class Inside>
std::vector<double> coverage(int w, int h, Inside inside) {
  std::vector<double> out(size_t(w) * size_t(h));
  constexpr int n = 32;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int hits = 0;
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) hits += inside(x + (i + 0.5) / n, y + (j + 0.5) / n);
      }
      out[size_t(y) * size_t(w) + size_t(x)] = double(hits) / (n * n);
    }
  }
  return out;
}

struct edgeError {
  double worst = 0;    // the largest error of one pixel, in 0..1
  double total = 0;    // the covered area drawn, in pixels
  double wanted = 0;   // the covered area of the reference
};

// White on black: the red byte is the coverage.
edgeError compare(const image::RGBA& px, const std::vector<double>& ref) {
  edgeError e;
  for (int y = 0; y < px.Height(); ++y) {
    for (int x = 0; x < px.Width(); ++x) {
      const double got = px.At(x, y).R / 255.0;
      const double want = ref[size_t(y) * size_t(px.Width()) + size_t(x)];
      e.worst = std::max(e.worst, std::fabs(got - want));
      e.total += got;
      e.wanted += want;
    }
  }
  return e;
}

// A circle and a rectangle with edges between pixels, at the scales a
// host gives: the edges' anti-aliasing matches the shapes' exact coverage.
TEST(Canvas, AntialiasedEdgesMatchTheExactCoverageAtEveryScale) {
  for (double scale : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const int w = int(std::lround(40 * scale)), h = int(std::lround(36 * scale));
    {
      image::RGBA px(w, h);
      Canvas c(px, scale, scale);
      ASSERT_TRUE(c.Ok());
      c.Clear(image::Black);
      const Point centre{20.3, 17.7};
      const double r = 11.2;
      c.FillCircle(centre, r, image::White);
      const double cx = centre.X * scale, cy = centre.Y * scale, rr = r * scale;
      const auto ref = coverage(w, h, [&](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rr * rr; });
      const edgeError e = compare(px, ref);
      // Cairo flattens the arc to within a tenth of a pixel.
      EXPECT_LT(e.worst, 0.1) << "circle";
      EXPECT_NEAR(e.total, e.wanted, e.wanted * 0.01) << "circle area";
    }
    {
      image::RGBA px(w, h);
      Canvas c(px, scale, scale);
      c.Clear(image::Black);
      const Rect r{3.25, 5.6, 20.5, 9.3};
      c.FillRect(r, image::White);
      const auto ref = coverage(w, h, [&](double x, double y) {
        return x >= r.X * scale && x < r.Right() * scale && y >= r.Y * scale && y < r.Bottom() * scale;
      });
      const edgeError e = compare(px, ref);
      EXPECT_LT(e.worst, 0.04) << "rectangle";
      EXPECT_NEAR(e.total, e.wanted, e.wanted * 0.005) << "rectangle area";
    }
  }
}

// Colours reach the frame's bytes as red, green, blue, alpha, through the
// exchange of red and blue that the canvas makes for Cairo; gradients too.
TEST(Canvas, ColoursLandInTheFramesByteOrder) {
  image::RGBA px(30, 10);
  Canvas c(px, 1, 1);
  c.Clear(Hex(0x102030));
  EXPECT_EQ(px.At(0, 0), (Color{0x10, 0x20, 0x30, 255}));
  c.FillRect({0, 0, 10, 10}, Color{200, 30, 5, 255});
  EXPECT_EQ(px.At(5, 5), (Color{200, 30, 5, 255}));
  // Half-transparent white over the background.
  c.FillRect({10, 0, 10, 10}, WithAlpha(image::White, 0.5));
  const Color half = px.At(15, 5);
  EXPECT_NEAR(half.R, (0x10 + 255) / 2, 1);
  EXPECT_NEAR(half.B, (0x30 + 255) / 2, 1);
  EXPECT_EQ(half.A, 255);
  // A horizontal gradient from pure red to pure blue over x 20..30.
  c.FillRect({20, 0, 10, 10}, Gradient::Linear({20, 0}, {30, 0}).Stop(0, Hex(0xff0000)).Stop(1, Hex(0x0000ff)));
  EXPECT_GT(px.At(20, 5).R, 230);
  EXPECT_LT(px.At(20, 5).B, 25);
  EXPECT_GT(px.At(29, 5).B, 230);
  EXPECT_LT(px.At(29, 5).R, 25);
}

// Clipping, saved states and translation, and the kit's frame with its
// scale: a 10 × 10 square at scale 1.5 covers 15 × 15 whole pixels.
TEST(Canvas, ClipSaveRestoreAndTranslate) {
  editorkit::Frame frame;
  frame.RGBA = image::RGBA(60, 60);
  frame.ScaleX = frame.ScaleY = 1.5;
  Canvas c(frame);
  EXPECT_EQ(c.Width(), 40);
  c.Clear(image::Black);
  {
    auto s = c.Saved();
    c.Translate(10, 10);
    c.Clip({0, 0, 10, 10});
    c.FillRect({-100, -100, 1000, 1000}, image::White);  // only the clip
  }
  c.Restore();  // one too many: nothing
  int white = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) white += frame.RGBA.At(x, y) == image::White;
  }
  EXPECT_EQ(white, 15 * 15);
  EXPECT_EQ(frame.RGBA.At(15, 15), image::White);
  EXPECT_EQ(frame.RGBA.At(29, 29), image::White);
  EXPECT_EQ(frame.RGBA.At(30, 30), image::Black);
  // Outside the scope the translation and the clip are gone.
  c.FillRect({0, 0, 2, 2}, Hex(0xff0000));
  EXPECT_EQ(frame.RGBA.At(0, 0), Hex(0xff0000));
}

// An image scaled up by whole pixels keeps its pixels; straight alpha is
// drawn as such (half-transparent red over white is pink).
TEST(Canvas, ImagesDrawTheirPixelsAndAlpha) {
  image::RGBA src(2, 1);
  src.Set(0, 0, Color{0, 200, 0, 255});
  src.Set(1, 0, Color{255, 0, 0, 128});
  auto img = Image::From(src);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->Width(), 2);
  image::RGBA px(8, 4);
  Canvas c(px, 2, 2);
  c.Clear(image::White);
  c.DrawImage(*img, {0, 0, 4, 2}, Filter::Nearest);
  EXPECT_EQ(px.At(0, 0), (Color{0, 200, 0, 255}));
  EXPECT_EQ(px.At(3, 3), (Color{0, 200, 0, 255}));
  const Color pink = px.At(6, 2);
  EXPECT_EQ(pink.R, 255);
  EXPECT_NEAR(pink.G, 127, 1);
  EXPECT_NEAR(pink.B, 127, 1);
  EXPECT_EQ(Image::From(image::RGBA()).error().Message(), "draw: empty image");
  c.DrawImage(Image(), {0, 0, 4, 2});  // nothing
}

// Every kind of bad value draws nothing and leaves the canvas working.
TEST(Canvas, BadInputDrawsNothingAndLaterDrawingWorks) {
  auto font = Font::Builtin();
  ASSERT_TRUE(font.has_value());
  const TextStyle text{*font, 12, image::White};
  Path nanPath;
  nanPath.MoveTo({1, 1}).LineTo({nan, 5}).LineTo({10, 10}).Close();
  Path farPath;
  farPath.AddCircle({5, 5}, 1e9);
  const Gradient nanStop = Gradient::Linear({0, 0}, {10, 0}).Stop(nan, image::White);
  const Gradient nanEnd = Gradient::Linear({0, 0}, {inf, 0}).Stop(0, image::White);
  const Gradient negRadius = Gradient::Radial({5, 5}, -1, {5, 5}, 4).Stop(0, image::White);
  const std::function<void(Canvas&)> calls[] = {
      [](Canvas& c) { c.FillRect({nan, 0, 10, 10}, image::White); },
      [](Canvas& c) { c.FillRect({0, 0, inf, 10}, image::White); },
      [](Canvas& c) { c.FillRect({0, 0, 1e7, 10}, image::White); },
      [](Canvas& c) { c.FillRect({0, 0, -5, 10}, image::White); },
      [](Canvas& c) { c.FillRoundRect({0, 0, 10, 10}, nan, image::White); },
      [](Canvas& c) { c.FillCircle({5, nan}, 3, image::White); },
      [](Canvas& c) { c.FillCircle({5, 5}, -3, image::White); },
      [](Canvas& c) { c.StrokeRect({1, 1, 8, 8}, {.Width = nan}, image::White); },
      [](Canvas& c) { c.StrokeRect({1, 1, 8, 8}, {.Width = -1}, image::White); },
      [](Canvas& c) { c.StrokeCircle({5, 5}, inf, {}, image::White); },
      [](Canvas& c) { c.Line({0, 0}, {nan, nan}, {}, image::White); },
      [](Canvas& c) { c.Arc({5, 5}, 4, 0, inf, {}, image::White); },
      [](Canvas& c) { c.Arc({5, 5}, 4, 0, 1e300, {}, image::White); },
      [&](Canvas& c) { c.Fill(nanPath, image::White); },
      [&](Canvas& c) { c.StrokePath(farPath, {}, image::White); },
      [&](Canvas& c) { c.FillRect({0, 0, 10, 10}, nanStop); },
      [&](Canvas& c) { c.FillRect({0, 0, 10, 10}, nanEnd); },
      [&](Canvas& c) { c.FillRect({0, 0, 10, 10}, negRadius); },
      [](Canvas& c) {
        c.Translate(nan, 0);
        c.FillRect({0, 0, 0.0001, 0.0001}, image::White);  // under a pixel, at the origin
      },
      [](Canvas& c) {
        auto s = c.Saved();
        c.Clip({nan, 0, 5, 5});
        c.Clip({0, 0, 0, 0});  // an empty clip: nothing is drawn inside the scope
        c.FillRect({0, 0, 10, 10}, image::White);
      },
      [](Canvas& c) {
        for (int i = 0; i < 5; ++i) c.Restore();
      },
      [&](Canvas& c) { c.Text({*font, nan, image::White}, "x", {0, 0, 10, 10}); },
      [&](Canvas& c) { c.Text({*font, 1e6, image::White}, "x", {0, 0, 10, 10}); },
      [&](Canvas& c) { c.Text(text, "x", {0, nan, 10, 10}); },
      [&](Canvas& c) { c.Text(text, "wide text", {0, 0, 1, 10}); },  // not even "…" fits
      [&](Canvas& c) { c.TextAt(text, "x", {inf, 5}); },
      [](Canvas& c) { c.Text({Font(), 12, image::White}, "no font", {0, 0, 10, 10}); },
      [](Canvas& c) { c.DrawImage(Image(), {0, 0, 10, 10}); },
  };
  image::RGBA px(10, 10);
  Canvas c(px, 1, 1);
  c.Clear(image::Black);
  const image::RGBA before = px;
  for (size_t i = 0; i < std::size(calls); ++i) {
    calls[i](c);
    EXPECT_TRUE(std::equal(px.Pix().begin(), px.Pix().end(), before.Pix().begin())) << "call " << i << " drew";
  }
  // Text that is not UTF-8 (and has a zero byte) still draws, as U+FFFD.
  c.TextAt(text, std::string("\xff\xfe\0z", 4), {0, 9});
  EXPECT_FALSE(std::equal(px.Pix().begin(), px.Pix().end(), before.Pix().begin()));
  c.FillRect({2, 2, 3, 3}, Hex(0x00ff00));
  EXPECT_EQ(px.At(3, 3), Hex(0x00ff00)) << "drawing works after the bad calls";
}

// No pixels or no usable scale: nothing is drawn, nothing breaks.
TEST(Canvas, AFrameWithoutPixelsOrScaleDrawsNothing) {
  auto font = Font::Builtin();
  ASSERT_TRUE(font.has_value());
  image::RGBA empty;
  image::RGBA px(4, 4);
  struct Case {
    const char* name;
    image::RGBA* pixels;
    double sx, sy;
  };
  const Case cases[] = {
      {"zero-sized frame", &empty, 1, 1}, {"scale 0", &px, 0, 1},      {"scale NaN", &px, 1, nan},
      {"scale infinite", &px, inf, 1},    {"negative scale", &px, -1, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(*k.pixels, k.sx, k.sy);
    EXPECT_FALSE(c.Ok());
    c.Clear(image::White);
    c.FillRect({0, 0, 4, 4}, image::White);
    c.Text({*font, 12, image::White}, "x", {0, 0, 4, 4});
    c.Save();
    c.Restore();
  }
  EXPECT_EQ(px.At(0, 0), (Color{0, 0, 0, 0}));
  editorkit::Frame none;  // as a kit's frame before its first size
  EXPECT_FALSE(Canvas(none).Ok());
}

// A scene with every kind of drawing and text, painted twice from nothing:
// the same bytes.
TEST(Canvas, TheSameSceneIsTheSameBytes) {
  auto regular = Font::Builtin(), bold = Font::Builtin(Weight::Bold);
  ASSERT_TRUE(regular.has_value() && bold.has_value());
  const testing::DrawSceneFonts fonts{*regular, *bold};
  auto paint = [&](double scale) {
    image::RGBA px(int(testing::drawSceneWidth * scale), int(testing::drawSceneHeight * scale));
    Canvas c(px, scale, scale);
    testing::PaintDrawScene(c, fonts, 0.62);
    return px;
  };
  for (double scale : {1.0, 1.5}) {
    const image::RGBA a = paint(scale), b = paint(scale);
    EXPECT_TRUE(std::equal(a.Pix().begin(), a.Pix().end(), b.Pix().begin())) << scale;
    // Opaque everywhere: the background was painted first.
    bool opaque = true;
    for (size_t i = 3; i < a.Pix().size(); i += 4) opaque = opaque && a.Pix()[i] == 255;
    EXPECT_TRUE(opaque);
  }
}

}  // namespace
}  // namespace tessel::draw
