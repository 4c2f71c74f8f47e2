/*
 * Draws shapes, images and text through Cairo straight into RGBA pixels that the caller owns. A
 * drawing call first asks ready() for a working context, checks its numbers, builds Cairo's
 * current path, and hands it to fillCurrent() or strokeCurrent(), which set the colour or gradient
 * and use the path up. Path and Gradient only record values; replay() and source() turn them into
 * Cairo calls when they are drawn. Bad input makes a call draw nothing instead of failing, because
 * an error inside Cairo would stop later drawing on the same context.
 */
#include "tessel/ui/draw/canvas.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "tessel/ui/draw/text_internal.h"

namespace tessel::draw {

// The exchange of red and blue (see canvas.h) holds for the byte order of
// a little-endian word only.
static_assert(std::endian::native == std::endian::little);

namespace {

// Cairo's image surfaces are at most this many pixels a side.
constexpr int32_t maxSide = 32767;
// Angles beyond this many radians are bad input (a turn is 6.28).
constexpr double maxAngle = 1e6;
constexpr double turn = 2 * std::numbers::pi;

// The finite test also turns away NaN, and the limit keeps coordinates in a range the canvas
// accepts.
bool fine(double v) noexcept { return std::isfinite(v) && std::fabs(v) <= maxCoordinate; }
bool fine(Point p) noexcept { return fine(p.X) && fine(p.Y); }
bool fineAngle(double a) noexcept { return std::isfinite(a) && std::fabs(a) <= maxAngle; }
// A rectangle with values in range and an area.
bool fineArea(Rect r) noexcept { return fine(r.X) && fine(r.Y) && fine(r.W) && fine(r.H) && r.W > 0 && r.H > 0; }
// A width of zero, below zero or NaN fails here, and the stroke is then left out.
bool fineStroke(const Stroke& s) noexcept { return std::isfinite(s.Width) && s.Width > 0 && s.Width <= maxCoordinate; }

// c × a / 255, rounded, without a division (exact for all 8-bit c and a).
inline uint8_t premultiply(unsigned c, unsigned a) noexcept {
  // With c 200 and a 128, t is 25728, and (25728 + 100) >> 8 gives 100, the rounded value of
  // 100.39. With both at 255 the result is exactly 255.
  const unsigned t = c * a + 128;
  return uint8_t((t + (t >> 8)) >> 8);
}

// Clamping comes before the cast, so a value above 255 saturates instead of wrapping round.
uint8_t channel(double v) noexcept { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

// Cairo's colour for a frame colour: red and blue exchanged.
void cairoColor(cairo_t* cr, Color c) noexcept {
  // Cairo stores blue in the lowest byte of a pixel, where the frame keeps red. Passing B as red
  // and R as blue therefore puts both in the frame's places.
  cairo_set_source_rgba(cr, c.B / 255.0, c.G / 255.0, c.R / 255.0, c.A / 255.0);
}

cairo_line_cap_t capOf(Cap c) noexcept {
  switch (c) {
    case Cap::Round:
      return CAIRO_LINE_CAP_ROUND;
    case Cap::Square:
      return CAIRO_LINE_CAP_SQUARE;
    case Cap::Butt:
      break;
  }
  return CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t joinOf(Join j) noexcept {
  switch (j) {
    case Join::Round:
      return CAIRO_LINE_JOIN_ROUND;
    case Join::Bevel:
      return CAIRO_LINE_JOIN_BEVEL;
    case Join::Miter:
      break;
  }
  return CAIRO_LINE_JOIN_MITER;
}

}  // namespace

Color WithAlpha(Color c, double opacity) noexcept {
  // The opacity scales the alpha the colour already has: 255 at 0.18 becomes 46, and 128 at 0.5
  // becomes 64. Values above 1 count as 1, so the result is never more opaque than the input.
  if (!(opacity > 0)) opacity = 0;  // NaN too
  c.A = channel(c.A * std::min(opacity, 1.0));
  return c;
}

Color Mix(Color a, Color b, double t) noexcept {
  // NaN and negative values give a, values from 1 up give b. The difference y - x is a signed int,
  // so falling channels work: 200 to 100 at 0.25 gives 175.
  if (!(t > 0)) t = 0;
  t = std::min(t, 1.0);
  auto m = [t](uint8_t x, uint8_t y) { return channel(x + (y - x) * t); };
  return {m(a.R, b.R), m(a.G, b.G), m(a.B, b.B), m(a.A, b.A)};
}

// Gradients.

Gradient Gradient::Linear(Point from, Point to) {
  // A linear gradient uses the first four slots of v_, and source() reads just those. Range checks
  // wait until it is drawn.
  Gradient g;
  g.v_[0] = from.X;
  g.v_[1] = from.Y;
  g.v_[2] = to.X;
  g.v_[3] = to.Y;
  return g;
}

Gradient Gradient::Radial(Point c0, double r0, Point c1, double r1) {
  Gradient g;
  // The slots follow the argument order of cairo_pattern_create_radial, with the radii at 2 and 5,
  // which source() checks for negative values.
  g.radial_ = true;
  g.v_[0] = c0.X;
  g.v_[1] = c0.Y;
  g.v_[2] = r0;
  g.v_[3] = c1.X;
  g.v_[4] = c1.Y;
  g.v_[5] = r1;
  return g;
}

Gradient& Gradient::Stop(double offset, Color c) & {
  // Offsets are stored as given; source() clamps them to 0..1 and refuses the whole gradient if
  // one is not finite.
  stops_.push_back({offset, c});
  return *this;
}

// Paths.

Path& Path::add(op kind, std::initializer_list<double> v) {
  // Unused slots stay zero. An entry holds six numbers, which a curve fills completely, so no
  // caller may pass more.
  entry e{kind, {0, 0, 0, 0, 0, 0}};
  size_t i = 0;
  for (double x : v) e.v[i++] = x;
  ops_.push_back(e);
  return *this;
}

Path& Path::MoveTo(Point p) {
  // One bad value marks the whole path, and replay() then draws none of it rather than a shape
  // with a piece missing. The entry is still recorded, which does no harm as it is not replayed.
  if (!fine(p)) bad_ = true;
  return add(op::move, {p.X, p.Y});
}

Path& Path::LineTo(Point p) {
  if (!fine(p)) bad_ = true;
  return add(op::line, {p.X, p.Y});
}

Path& Path::CurveTo(Point c1, Point c2, Point p) {
  if (!fine(c1) || !fine(c2) || !fine(p)) bad_ = true;
  return add(op::curve, {c1.X, c1.Y, c2.X, c2.Y, p.X, p.Y});
}

Path& Path::Arc(Point c, double r, double from, double to) {
  if (!fine(c) || !fine(r) || r < 0 || !fineAngle(from) || !fineAngle(to)) bad_ = true;
  return add(op::arc, {c.X, c.Y, r, from, to});
}

Path& Path::Close() { return add(op::close, {}); }

Path& Path::AddRect(Rect r) {
  // A negative or zero size is not an error here: replay() skips that rectangle and draws the rest
  // of the path.
  if (!fine(r.X) || !fine(r.Y) || !fine(r.W) || !fine(r.H)) bad_ = true;
  return add(op::rect, {r.X, r.Y, r.W, r.H});
}

Path& Path::AddRoundRect(Rect r, double radius) {
  if (!fine(r.X) || !fine(r.Y) || !fine(r.W) || !fine(r.H) || !fine(radius)) bad_ = true;
  return add(op::roundRect, {r.X, r.Y, r.W, r.H, radius});
}

Path& Path::AddCircle(Point c, double r) {
  if (!fine(c) || !fine(r) || r < 0) bad_ = true;
  return add(op::circle, {c.X, c.Y, r});
}

// Images.

Result<Image> Image::From(const image::RGBA& pixels) {
  if (pixels.Empty()) return Unexpected(Error::New("draw: empty image"));
  const int32_t w = pixels.Width(), h = pixels.Height();
  if (w > maxSide || h > maxSide) return Unexpected(Error::New("draw: image too large"));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // Cairo reports failure through the status of a surface object, not a null pointer, so the
  // failed surface is destroyed as well.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return Unexpected(Error::New("draw: image too large"));
  }
  // Cairo wants a flush before its pixels are touched directly, and cairo_surface_mark_dirty
  // after, so that it does not work from stale contents.
  cairo_surface_flush(s);
  uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  // The one conversion: straight alpha to premultiplied, in the frame's
  // byte order (red and blue stay where they are, as the canvas draws).
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* src = pixels.Row(y);
    // Rows are stepped by the surface's own stride, which may be wider than four bytes a pixel.
    // The product is taken in size_t so that it cannot overflow an int.
    uint8_t* dst = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int32_t x = 0; x < w; ++x, src += 4, dst += 4) {
      const unsigned a = src[3];
      dst[0] = premultiply(src[0], a);
      dst[1] = premultiply(src[1], a);
      dst[2] = premultiply(src[2], a);
      dst[3] = uint8_t(a);
    }
  }
  cairo_surface_mark_dirty(s);
  Image img;
  // From here the shared pointer owns the surface, and its last owner destroys it.
  img.surface_ = std::shared_ptr<_cairo_surface>(s, cairo_surface_destroy);
  img.width_ = w;
  img.height_ = h;
  return img;
}

// The canvas.

Canvas::Canvas(editorkit::Frame& frame) : Canvas(frame.RGBA, frame.ScaleX, frame.ScaleY) {}

Canvas::Canvas(image::RGBA& pixels, double scaleX, double scaleY) {
  const int32_t w = pixels.Width(), h = pixels.Height();
  // Each early return leaves the canvas without a context, so ready() fails and drawing calls do
  // nothing.
  if (pixels.Empty() || w > maxSide || h > maxSide) return;
  if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX <= 0 || scaleY <= 0) return;
  if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w) != pixels.Stride()) return;
  // The surface borrows the pixels without copying them, so they must stay in place for as long as
  // the canvas lives. The stride was compared above because Cairo steps through the rows with it.
  surface_ = cairo_image_surface_create_for_data(pixels.Pix().data(), CAIRO_FORMAT_ARGB32, w, h, pixels.Stride());
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    return;
  }
  sx_ = scaleX;
  sy_ = scaleY;
  // The size in logical units: 800 pixels at a scale of 2 are 400 units wide.
  width_ = w / scaleX;
  height_ = h / scaleY;
  reset();
}

Canvas::~Canvas() {
  // The context goes before the surface it draws on, and the flush completes any pending drawing
  // in the caller's pixels.
  if (cr_) cairo_destroy(cr_);
  if (surface_) {
    cairo_surface_flush(surface_);
    cairo_surface_destroy(surface_);
  }
}

void Canvas::reset() noexcept {
  // A new context has no clip, no translation and an empty save stack, which is why the base scale
  // is applied again and depth_ returns to 0.
  if (cr_) cairo_destroy(cr_);
  cr_ = cairo_create(surface_);
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr_);
    cr_ = nullptr;
    return;
  }
  cairo_scale(cr_, sx_, sy_);
  detail::applyRenderOptions(cr_);
  depth_ = 0;
}

bool Canvas::ready() noexcept {
  if (!cr_) return false;
  // Every input is checked before it reaches Cairo, whose errors are
  // sticky; should one still get through, a fresh context (with the base
  // scale, unclipped) keeps later drawing working.
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) reset();
  return cr_ != nullptr;
}

void Canvas::Save() {
  if (!ready()) return;
  cairo_save(cr_);
  ++depth_;
}

void Canvas::Restore() {
  // A cairo_restore without a matching save is an error that sticks to the context. The count
  // prevents it, also for a Restore whose Save was lost in reset().
  if (!ready() || depth_ == 0) return;
  cairo_restore(cr_);
  --depth_;
}

void Canvas::Translate(double dx, double dy) {
  if (!ready() || !fine(dx) || !fine(dy)) return;
  cairo_translate(cr_, dx, dy);
}

void Canvas::Clip(Rect r) {
  if (!ready() || !fine(r.X) || !fine(r.Y) || !fine(r.W) || !fine(r.H)) return;
  cairo_new_path(cr_);
  // Cairo intersects this with the clip already set, so clips only shrink until Restore. A
  // negative size becomes zero, which hides everything drawn afterwards.
  cairo_rectangle(cr_, r.X, r.Y, std::max(r.W, 0.0), std::max(r.H, 0.0));
  cairo_clip(cr_);
}

void Canvas::ClipRoundRect(Rect r, double radius) {
  if (!ready() || !fine(r.X) || !fine(r.Y) || !fine(r.W) || !fine(r.H) || !fine(radius)) return;
  cairo_new_path(cr_);
  if (!roundRectPath({r.X, r.Y, std::max(r.W, 0.0), std::max(r.H, 0.0)}, radius)) {
    cairo_rectangle(cr_, r.X, r.Y, 0, 0);  // no area: clips everything
  }
  cairo_clip(cr_);
}

// Sets what the next fill or stroke paints with. On false the context's source is unchanged, and
// the caller must drop its path instead of painting with an older colour.
bool Canvas::source(const Paint& p) {
  if (!p.gradient_) {
    cairoColor(cr_, p.color_);
    return true;
  }
  const Gradient& g = *p.gradient_;
  const int n = g.radial_ ? 6 : 4;
  for (int i = 0; i < n; ++i) {
    if (!fine(g.v_[i])) return false;
  }
  if (g.radial_ && (g.v_[2] < 0 || g.v_[5] < 0)) return false;
  for (const auto& s : g.stops_) {
    if (!std::isfinite(s.offset)) return false;
  }
  cairo_pattern_t* pat = g.radial_ ? cairo_pattern_create_radial(g.v_[0], g.v_[1], g.v_[2], g.v_[3], g.v_[4], g.v_[5])
                                   : cairo_pattern_create_linear(g.v_[0], g.v_[1], g.v_[2], g.v_[3]);
  for (const auto& s : g.stops_) {
    const Color c = s.color;
    cairo_pattern_add_color_stop_rgba(pat, std::clamp(s.offset, 0.0, 1.0), c.B / 255.0, c.G / 255.0, c.R / 255.0,
                                      c.A / 255.0);
  }
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  const bool good = cairo_pattern_status(pat) == CAIRO_STATUS_SUCCESS;
  // The context takes its own reference, so the pattern can be released right away.
  if (good) cairo_set_source(cr_, pat);
  cairo_pattern_destroy(pat);
  return good;
}

void Canvas::fillCurrent(const Paint& p) {
  if (source(p)) {
    cairo_fill(cr_);
  } else {
    // A filled path is consumed by cairo_fill; a refused one is dropped here, so neither leaks
    // into the next shape.
    cairo_new_path(cr_);
  }
}

void Canvas::strokeCurrent(const Stroke& s, const Paint& p) {
  if (!fineStroke(s) || !source(p)) {
    cairo_new_path(cr_);
    return;
  }
  cairo_set_line_width(cr_, s.Width);
  cairo_set_line_cap(cr_, capOf(s.Cap));
  cairo_set_line_join(cr_, joinOf(s.Join));
  cairo_stroke(cr_);
}

bool Canvas::roundRectPath(Rect r, double radius) {
  if (!(r.W > 0) || !(r.H > 0)) return false;
  // The radius is at most half the shorter side: 8 on a 40 by 10 rectangle becomes 5, which makes
  // both ends half circles.
  const double rr = std::clamp(radius, 0.0, std::min(r.W, r.H) / 2);
  if (rr <= 0) {
    cairo_rectangle(cr_, r.X, r.Y, r.W, r.H);
    return true;
  }
  constexpr double q = std::numbers::pi / 2;
  // Starting a new sub-path keeps Cairo from drawing a line from the previous point to the first
  // corner. The four arcs run clockwise from the top right, and Cairo joins them with the straight
  // sides.
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, r.X + r.W - rr, r.Y + rr, rr, -q, 0);
  cairo_arc(cr_, r.X + r.W - rr, r.Y + r.H - rr, rr, 0, q);
  cairo_arc(cr_, r.X + rr, r.Y + r.H - rr, rr, q, 2 * q);
  cairo_arc(cr_, r.X + rr, r.Y + rr, rr, 2 * q, 3 * q);
  cairo_close_path(cr_);
  return true;
}

bool Canvas::arcPath(Point c, double r, double from, double to) {
  if (!fine(c) || !fine(r) || r < 0 || !fineAngle(from) || !fineAngle(to)) return false;
  // The sweep is limited to one turn either way and its sign sets the direction. From 7 to 8
  // radians starts at about 0.717 and sweeps 1. Without the negative call Cairo would raise a
  // smaller end angle by whole turns and go the long way round.
  const double sweep = std::clamp(to - from, -turn, turn);
  const double start = std::fmod(from, turn);
  if (sweep >= 0) {
    cairo_arc(cr_, c.X, c.Y, r, start, start + sweep);
  } else {
    cairo_arc_negative(cr_, c.X, c.Y, r, start, start + sweep);
  }
  return true;
}

bool Canvas::replay(const Path& path) {
  // The numbers were checked as they were added, so this one flag covers them all.
  if (path.bad_) return false;
  cairo_new_path(cr_);
  for (const Path::entry& e : path.ops_) {
    const double* v = e.v;
    switch (e.kind) {
      case Path::op::move:
        cairo_move_to(cr_, v[0], v[1]);
        break;
      case Path::op::line:
        cairo_line_to(cr_, v[0], v[1]);
        break;
      case Path::op::curve:
        cairo_curve_to(cr_, v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
      case Path::op::arc:
        (void)arcPath({v[0], v[1]}, v[2], v[3], v[4]);
        break;
      case Path::op::close:
        cairo_close_path(cr_);
        break;
      case Path::op::rect:
        if (v[2] > 0 && v[3] > 0) cairo_rectangle(cr_, v[0], v[1], v[2], v[3]);
        break;
      case Path::op::roundRect:
        (void)roundRectPath({v[0], v[1], v[2], v[3]}, v[4]);
        break;
      case Path::op::circle:
        if (v[2] > 0) {
          cairo_new_sub_path(cr_);
          cairo_arc(cr_, v[0], v[1], v[2], 0, turn);
          cairo_close_path(cr_);
        }
        break;
    }
  }
  return true;
}

void Canvas::Clear(Color c) {
  if (!ready()) return;
  cairo_save(cr_);
  // The source operator replaces pixels, alpha included, so a translucent colour does not blend
  // with what was there. Save and restore confine it to this call; an active clip still limits the
  // area.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairoColor(cr_, c);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void Canvas::FillRect(Rect r, const Paint& p) {
  if (!ready() || !fineArea(r)) return;
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.X, r.Y, r.W, r.H);
  fillCurrent(p);
}

void Canvas::FillRoundRect(Rect r, double radius, const Paint& p) {
  if (!ready() || !fineArea(r) || !fine(radius)) return;
  cairo_new_path(cr_);
  if (roundRectPath(r, radius)) fillCurrent(p);
}

void Canvas::FillCircle(Point c, double r, const Paint& p) {
  if (!ready() || !fine(c) || !fine(r) || !(r > 0)) return;
  cairo_new_path(cr_);
  cairo_arc(cr_, c.X, c.Y, r, 0, turn);
  fillCurrent(p);
}

void Canvas::Fill(const Path& path, const Paint& p) {
  if (!ready()) return;
  if (replay(path)) fillCurrent(p);
}

void Canvas::StrokeRect(Rect r, const Stroke& s, const Paint& p) {
  if (!ready() || !fineArea(r)) return;
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.X, r.Y, r.W, r.H);
  strokeCurrent(s, p);
}

void Canvas::StrokeRoundRect(Rect r, double radius, const Stroke& s, const Paint& p) {
  if (!ready() || !fineArea(r) || !fine(radius)) return;
  cairo_new_path(cr_);
  if (roundRectPath(r, radius)) strokeCurrent(s, p);
}

void Canvas::StrokeCircle(Point c, double r, const Stroke& s, const Paint& p) {
  if (!ready() || !fine(c) || !fine(r) || !(r > 0)) return;
  cairo_new_path(cr_);
  cairo_arc(cr_, c.X, c.Y, r, 0, turn);
  // Closing joins the two ends, so the stroke has no caps at the seam.
  cairo_close_path(cr_);
  strokeCurrent(s, p);
}

void Canvas::Line(Point a, Point b, const Stroke& s, const Paint& p) {
  if (!ready() || !fine(a) || !fine(b)) return;
  cairo_new_path(cr_);
  cairo_move_to(cr_, a.X, a.Y);
  cairo_line_to(cr_, b.X, b.Y);
  strokeCurrent(s, p);
}

void Canvas::Arc(Point c, double r, double from, double to, const Stroke& s, const Paint& p) {
  if (!ready()) return;
  cairo_new_path(cr_);
  // The path is empty at this point, so the arc begins without a leading line.
  if (arcPath(c, r, from, to)) {
    strokeCurrent(s, p);
  } else {
    cairo_new_path(cr_);
  }
}

void Canvas::StrokePath(const Path& path, const Stroke& s, const Paint& p) {
  if (!ready()) return;
  // Replaying rebuilds the path each time, so the same Path can be filled and then stroked.
  if (replay(path)) strokeCurrent(s, p);
}

void Canvas::DrawImage(const Image& img, Rect dst, Filter f, double opacity) {
  if (!ready() || img.Empty() || !fineArea(dst) || !std::isfinite(opacity)) return;
  opacity = std::clamp(opacity, 0.0, 1.0);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(img.surface_.get());
  cairo_matrix_t m;
  // From the canvas's units to the image's pixels.
  cairo_matrix_init_scale(&m, img.width_ / dst.W, img.height_ / dst.H);
  // The translation is applied to a point before the scale. For an image 64 pixels wide drawn at X
  // 10 with width 32, x 10 maps to pixel 0 and x 42 to pixel 64.
  cairo_matrix_translate(&m, -dst.X, -dst.Y);
  cairo_pattern_set_matrix(pat, &m);
  cairo_pattern_set_filter(pat, f == Filter::Nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  // Edges keep their own colour when filtered instead of fading out.
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  if (cairo_pattern_status(pat) == CAIRO_STATUS_SUCCESS) {
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, dst.X, dst.Y, dst.W, dst.H);
    // The padded edges would otherwise spread over the whole canvas, as the paint below has no
    // shape of its own. The restore brings back the caller's clip.
    cairo_clip(cr_);
    cairo_set_source(cr_, pat);
    cairo_paint_with_alpha(cr_, opacity);
    cairo_restore(cr_);
  }
  cairo_pattern_destroy(pat);
}

void Canvas::Text(const TextStyle& style, std::string_view text, Rect box, Align h, VAlign v) {
  drawText(style, text, box, true, h, v);
}

void Canvas::TextAt(const TextStyle& style, std::string_view text, Point at, Align h, VAlign v) {
  // A box without size makes the point the anchor: Center puts half the text on either side of it,
  // and Baseline sets the text on at.Y.
  drawText(style, text, {at.X, at.Y, 0, 0}, false, h, v);
}

void Canvas::drawText(const TextStyle& style, std::string_view text, Rect box, bool elide, Align h, VAlign v) {
  if (!ready() || !style.Font.Loaded() || text.empty()) return;
  if (!fine(box.X) || !fine(box.Y) || !fine(box.W) || !fine(box.H) || box.W < 0 || box.H < 0) return;
  const double size = style.Size;
  // The limit applies to the size in device pixels: 11 units at a scale of 2 count as 22.
  if (!detail::validSize(size) || size * std::max(sx_, sy_) > detail::maxGlyphPixels) return;
  const std::string shown = elide ? style.Font.Elide(size, text, box.W) : detail::sanitize(text);
  if (shown.empty()) return;
  // Text at the left needs no advance, text on the baseline no metrics.
  double x = box.X;
  if (h != Align::Left) {
    // Measuring the text after elision aligns what is really drawn, not the longer original.
    const double advance = style.Font.Measure(size, shown).Advance;
    x += h == Align::Center ? (box.W - advance) / 2 : box.W - advance;
  }
  double y = box.Bottom();
  if (v != VAlign::Baseline) {
    const FontMetrics fm = style.Font.Metrics(size);
    switch (v) {
      case VAlign::Top:
        y = box.Y + fm.Ascent;
        break;
      case VAlign::Middle:
        // This centres the band from ascent to descent: with 10 and 3 in a box 20 high, the
        // baseline is at 13.5 and the band runs from 3.5 to 16.5.
        y = box.Y + box.H / 2 + (fm.Ascent - fm.Descent) / 2;
        break;
      case VAlign::Baseline:
        break;
      case VAlign::Bottom:
        y = box.Bottom() - fm.Descent;
        break;
    }
  }
  cairo_new_path(cr_);
  cairo_set_font_face(cr_, style.Font.face_->cairo);
  cairo_set_font_size(cr_, size);
  cairoColor(cr_, style.Color);
  cairo_move_to(cr_, x, y);
  cairo_show_text(cr_, shown.c_str());
  // Showing text leaves the current point at its end, which is cleared here.
  cairo_new_path(cr_);
}

}  // namespace tessel::draw
