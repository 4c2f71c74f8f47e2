#pragma once

// The vector drawing layer over an editor's frame image, on Cairo:
// anti-aliased fills and strokes of rectangles, rounded rectangles,
// circles, arcs, lines and paths, solid colours and linear or radial
// gradients, images, text, clipping and saved states.
//
// Everything is drawn in logical units, the content's own coordinates
// (x to the right, y downward, origin at the top left), and scaled to the
// frame's pixels by its ScaleX and ScaleY, so a vector editor is sharp at
// any content scale and any window size. Make a Canvas at the start of
// Content::Paint and draw:
//
//   void Paint(tessel::editorkit::Frame& frame) override {
//     tessel::draw::Canvas c(frame);
//     c.Clear(tessel::draw::Hex(0x202428));
//     c.FillRoundRect({10, 10, 60, 60}, 8, tessel::draw::Gradient::Linear({0, 10}, {0, 70})
//                                               .Stop(0, tessel::draw::Hex(0x5a6068))
//                                               .Stop(1, tessel::draw::Hex(0x30343a)));
//     c.Arc({40, 40}, 22, tessel::draw::Radians(135), tessel::draw::Radians(300), {.Width = 4},
//           tessel::draw::Hex(0x4fb3ff));
//     c.Text({font, 11, tessel::image::White}, "Gain", {10, 74, 60, 14}, tessel::draw::Align::Center,
//            tessel::draw::VAlign::Middle);
//   }
//
// The canvas draws straight into the frame's pixels: no surface of its own
// and no conversion. Cairo's ARGB32 is a native-endian word, on x86-64 the
// bytes blue, green, red, alpha; the frame's bytes are red, green, blue,
// alpha. The canvas hands Cairo every colour with red and blue exchanged,
// so Cairo's "blue" byte is the frame's red and its "red" byte the frame's
// blue, and nothing in Cairo mixes the two (only the separable operators
// are used; text is antialiased in grey). Images are converted once, when
// an Image is made. Cairo's alpha is premultiplied: an opaque pixel is the
// same either way, and an editor frame is opaque once its background is
// painted (Clear does), which a content paints first anyway since the
// frame is reused without clearing.
//
// Bad input draws nothing and never breaks later drawing: a NaN or
// infinite coordinate, size, radius, angle or width, a coordinate beyond
// maxCoordinate, a zero or negative size, a frame with no pixels or a
// scale that is not positive and finite, a font that did not load. The
// canvas then stays usable for the calls that follow.
//
// A canvas draws on the thread that made it, over pixels that must outlive
// it; the frame's image must not be resized while it exists.

#include <cstdint>
#include <numbers>
#include <string_view>
#include <vector>

#include "tessel/ui/draw/font.h"
#include "tessel/ui/editorkit/kit.h"
#include "tessel/ui/image/image.h"

struct _cairo;
struct _cairo_surface;

namespace tessel::draw {

using Color = image::Color;

// A colour from 0xRRGGBB and an alpha.
constexpr Color Hex(uint32_t rgb, uint8_t alpha = 255) noexcept {
  return {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), alpha};
}
// The colour with its alpha multiplied by `opacity` (clamped to 0..1).
Color WithAlpha(Color c, double opacity) noexcept;
// The colour t of the way from a to b (t clamped to 0..1), alpha included.
Color Mix(Color a, Color b, double t) noexcept;

constexpr double Radians(double degrees) noexcept { return degrees * std::numbers::pi / 180; }

// Coordinates beyond this (in logical units, either sign) are bad input.
inline constexpr double maxCoordinate = 65536;

struct Point {
  double X = 0;
  double Y = 0;
};

struct Rect {
  double X = 0;
  double Y = 0;
  double W = 0;
  double H = 0;
  double Right() const noexcept { return X + W; }
  double Bottom() const noexcept { return Y + H; }
  Point Center() const noexcept { return {X + W / 2, Y + H / 2}; }
  bool Contains(Point p) const noexcept { return p.X >= X && p.X < X + W && p.Y >= Y && p.Y < Y + H; }
  // Smaller by d on every side (larger for a negative d).
  Rect Inset(double d) const noexcept { return {X + d, Y + d, W - 2 * d, H - 2 * d}; }
};

// A linear or radial gradient in logical units, placed where the shape it
// fills is drawn (the canvas's translation applies). Offsets are clamped to
// 0..1; colours between stops are interpolated, past the ends the end
// colours continue. A gradient with a NaN or infinite value draws nothing.
class Gradient {
 public:
  static Gradient Linear(Point from, Point to);
  // Circles from (c0, r0) to (c1, r1); the common case is one centre with
  // r0 = 0.
  static Gradient Radial(Point c0, double r0, Point c1, double r1);
  static Gradient Radial(Point c, double r) { return Radial(c, 0, c, r); }

  Gradient& Stop(double offset, Color c) &;
  Gradient&& Stop(double offset, Color c) && { return std::move(Stop(offset, c)); }

 private:
  friend class Canvas;
  struct stop {
    double offset;
    Color color;
  };
  bool radial_ = false;
  double v_[6] = {0, 0, 0, 0, 0, 0};
  std::vector<stop> stops_;
};

// What fills or strokes a shape: a colour or a gradient (which must
// outlive the call).
class Paint {
 public:
  Paint(Color c) noexcept : color_(c) {}  // NOLINT(google-explicit-constructor)
  Paint(const Gradient& g) noexcept : gradient_(&g) {}  // NOLINT(google-explicit-constructor)

 private:
  friend class Canvas;
  Color color_{};
  const Gradient* gradient_ = nullptr;
};

enum class Cap : uint8_t { Butt, Round, Square };
enum class Join : uint8_t { Miter, Round, Bevel };

// A stroke's width in logical units (centred on the outline), its caps and
// joins. A width that is not positive and finite draws nothing.
struct Stroke {
  double Width = 1;
  draw::Cap Cap = draw::Cap::Butt;
  draw::Join Join = draw::Join::Miter;
};

// A shape made of lines, curves and arcs, for what the canvas's own shapes
// do not cover. A path with any bad value draws nothing.
class Path {
 public:
  Path& MoveTo(Point p);
  Path& LineTo(Point p);
  // A cubic Bézier curve through control points c1 and c2 to p.
  Path& CurveTo(Point c1, Point c2, Point p);
  // An arc around c of radius r from angle `from` to `to` (radians, 0 along
  // +x, growing clockwise on the screen); counter-clockwise when to < from.
  // A sweep beyond a full turn is one turn. Joined to the current point by
  // a line.
  Path& Arc(Point c, double r, double from, double to);
  Path& Close();
  // Closed shapes of their own.
  Path& AddRect(Rect r);
  Path& AddRoundRect(Rect r, double radius);
  Path& AddCircle(Point c, double r);

  bool Empty() const noexcept { return ops_.empty(); }
  // Whether a bad value was given (the path then draws nothing).
  bool Bad() const noexcept { return bad_; }

 private:
  friend class Canvas;
  enum class op : uint8_t { move, line, curve, arc, close, rect, roundRect, circle };
  struct entry {
    op kind;
    double v[6];
  };
  Path& add(op kind, std::initializer_list<double> v);
  std::vector<entry> ops_;
  bool bad_ = false;
};

enum class Filter : uint8_t {
  Smooth,   // filtered when scaled (for photographs, rendered artwork)
  Nearest,  // hard pixels (for pixel art at whole-number scales)
};

// An image prepared for drawing: its pixels converted once into Cairo's
// layout. A cheap shared handle; a default Image is empty and draws
// nothing.
class Image {
 public:
  Image() = default;
  // "draw: empty image" for an image without pixels; "draw: image too
  // large" beyond 32767 pixels a side.
  static Result<Image> From(const image::RGBA& pixels);
  int32_t Width() const noexcept { return width_; }
  int32_t Height() const noexcept { return height_; }
  bool Empty() const noexcept { return !surface_; }

 private:
  friend class Canvas;
  std::shared_ptr<_cairo_surface> surface_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

enum class Align : uint8_t { Left, Center, Right };
// Where text sits in a box: its ascent at the top edge, centred between
// the font's ascent and descent, its baseline on the bottom edge, or its
// descent on the bottom edge. A box of zero height anchors all four at
// one line (Baseline: the line is the baseline).
enum class VAlign : uint8_t { Top, Middle, Baseline, Bottom };

class Canvas {
 public:
  // Draws into the frame the kit hands Content::Paint.
  explicit Canvas(editorkit::Frame& frame);
  // Draws into pixels scaled by scaleX and scaleY pixels per logical unit.
  Canvas(image::RGBA& pixels, double scaleX, double scaleY);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // False when nothing can be drawn (no pixels, a bad scale, a frame
  // beyond 32767 pixels a side); every call then does nothing.
  bool Ok() const noexcept { return cr_ != nullptr; }
  // The frame's size in logical units.
  double Width() const noexcept { return width_; }
  double Height() const noexcept { return height_; }
  double ScaleX() const noexcept { return sx_; }
  double ScaleY() const noexcept { return sy_; }
  // One device pixel in logical units (for hairlines and pixel snapping).
  double Pixel() const noexcept { return sx_ > 0 ? 1 / sx_ : 0; }

  // The state: translation and clip. Save pushes it, Restore pops it (a
  // Restore without a Save does nothing). Saved() restores when the scope
  // ends.
  void Save();
  void Restore();
  class [[nodiscard]] Scope {
   public:
    explicit Scope(Canvas& c) : c_(c) { c_.Save(); }
    ~Scope() { c_.Restore(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Canvas& c_;
  };
  Scope Saved() { return Scope(*this); }
  // Moves the origin (a control draws in its own coordinates).
  void Translate(double dx, double dy);
  // Narrows drawing to the part inside the shape as well.
  void Clip(Rect r);
  void ClipRoundRect(Rect r, double radius);

  // Replaces every pixel inside the clip by the colour (alpha included).
  void Clear(Color c);

  void FillRect(Rect r, const Paint& p);
  // The radius is kept to half the shorter side; negative counts as 0.
  void FillRoundRect(Rect r, double radius, const Paint& p);
  void FillCircle(Point c, double r, const Paint& p);
  void Fill(const Path& path, const Paint& p);

  void StrokeRect(Rect r, const Stroke& s, const Paint& p);
  void StrokeRoundRect(Rect r, double radius, const Stroke& s, const Paint& p);
  void StrokeCircle(Point c, double r, const Stroke& s, const Paint& p);
  void Line(Point a, Point b, const Stroke& s, const Paint& p);
  // An arc as Path::Arc draws it, stroked (a knob's track and value).
  void Arc(Point c, double r, double from, double to, const Stroke& s, const Paint& p);
  void StrokePath(const Path& path, const Stroke& s, const Paint& p);

  // The image scaled into dst, with its own alpha times opacity.
  void DrawImage(const Image& img, Rect dst, Filter f = Filter::Smooth, double opacity = 1);

  // Text on one line in a box: elided with "…" to the box's width, aligned
  // in it as asked. Text is UTF-8 (invalid sequences draw as U+FFFD).
  void Text(const TextStyle& style, std::string_view text, Rect box, Align h = Align::Left,
            VAlign v = VAlign::Baseline);
  // Text on one line at a point, never elided: h places the point at the
  // text's left end, centre or right end, v as for a box of zero height.
  void TextAt(const TextStyle& style, std::string_view text, Point at, Align h = Align::Left,
              VAlign v = VAlign::Baseline);

 private:
  bool ready() noexcept;
  void reset() noexcept;
  bool source(const Paint& p);
  void fillCurrent(const Paint& p);
  void strokeCurrent(const Stroke& s, const Paint& p);
  bool roundRectPath(Rect r, double radius);
  bool arcPath(Point c, double r, double from, double to);
  bool replay(const Path& path);
  void drawText(const TextStyle& style, std::string_view text, Rect box, bool elide, Align h, VAlign v);

  _cairo_surface* surface_ = nullptr;
  _cairo* cr_ = nullptr;
  double sx_ = 0, sy_ = 0;
  double width_ = 0, height_ = 0;
  int depth_ = 0;
};

}  // namespace tessel::draw
