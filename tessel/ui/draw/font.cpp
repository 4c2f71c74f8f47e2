#include "tessel/ui/draw/font.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tessel/core/format.h"
#include "tessel/core/utf.h"
#include "tessel/ui/draw/fonts.h"
#include "tessel/ui/draw/text_internal.h"

namespace tessel::draw {

namespace detail {

face::~face() { cairo_font_face_destroy(cairo); }

namespace {

// The face owns its FreeType library and a heap copy of the font's bytes
// through Cairo's user data, freed by libfreetype's and libc's own
// functions. Cairo keeps recently used scaled fonts (and so their faces)
// after their last user lets go, and a host that draws its own interface
// with Cairo (Ardour does) may free them after this module is unloaded:
// nothing of the module's, neither code nor bytes, may then be reached.
const cairo_user_data_key_t libraryKey{};
const cairo_user_data_key_t bytesKey{};

cairo_destroy_func_t libraryDestroy() noexcept {
  // FT_Done_FreeType takes one pointer and returns an int the caller drops:
  // called through Cairo's void(void*) it is the same call on x86-64.
  return reinterpret_cast<cairo_destroy_func_t>(reinterpret_cast<void (*)()>(&FT_Done_FreeType));
}

// FreeType reads FREETYPE_PROPERTIES from the environment when a library
// starts: the settings that change how glyphs look are set back to fixed
// values, so the user's environment does not change an editor's pixels.
void fixProperties(FT_Library lib) noexcept {
  FT_UInt interpreter = TT_INTERPRETER_VERSION_40;
  (void)FT_Property_Set(lib, "truetype", "interpreter-version", &interpreter);
  FT_Bool noDarkening = 1;
  (void)FT_Property_Set(lib, "autofitter", "no-stem-darkening", &noDarkening);
  (void)FT_Property_Set(lib, "cff", "no-stem-darkening", &noDarkening);
}

Result<std::shared_ptr<const face>> load(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return Unexpected(Errorf("%w: no bytes", ErrFont));
  void* copy = std::malloc(bytes.size());
  if (!copy) return Unexpected(Errorf("%w: out of memory", ErrFont));
  std::memcpy(copy, bytes.data(), bytes.size());
  FT_Library lib = nullptr;
  if (FT_Error e = FT_Init_FreeType(&lib)) {
    std::free(copy);
    return Unexpected(Errorf("%w: freetype does not start (error %d)", ErrFont, int(e)));
  }
  fixProperties(lib);
  FT_Face ft = nullptr;
  if (FT_Error e = FT_New_Memory_Face(lib, static_cast<const FT_Byte*>(copy), FT_Long(bytes.size()), 0, &ft)) {
    FT_Done_FreeType(lib);
    std::free(copy);
    return Unexpected(Errorf("%w: freetype error %d", ErrFont, int(e)));
  }
  if (!FT_IS_SCALABLE(ft)) {
    FT_Done_FreeType(lib);
    std::free(copy);
    return Unexpected(Errorf("%w: not a scalable font", ErrFont));
  }
  auto f = std::make_shared<face>();
  f->family = ft->family_name ? ft->family_name : "";
  f->style = ft->style_name ? ft->style_name : "";
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(ft, 0);
  if (cairo_font_face_status(cf) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(cf, &libraryKey, lib, libraryDestroy()) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cf);
    FT_Done_FreeType(lib);
    std::free(copy);
    return Unexpected(Errorf("%w: cairo does not take the face", ErrFont));
  }
  // From here the face owns the library; the bytes go last (user data is
  // finished in the order it was set).
  if (cairo_font_face_set_user_data(cf, &bytesKey, copy, &std::free) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cf);
    std::free(copy);
    return Unexpected(Errorf("%w: cairo does not take the face", ErrFont));
  }
  f->cairo = cf;
  return std::shared_ptr<const face>(std::move(f));
}

struct options {
  cairo_font_options_t* o = cairo_font_options_create();
  options(cairo_hint_style_t hint) {
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    cairo_font_options_set_hint_style(o, hint);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  }
  ~options() { cairo_font_options_destroy(o); }
  options(const options&) = delete;
  options& operator=(const options&) = delete;
};

}  // namespace

void applyRenderOptions(cairo_t* cr) {
  // Grey antialiasing (the channels are never swapped or split), slight
  // hinting (vertical snapping, for sharp small text), advances unhinted so
  // that drawn text is as wide as measured at every scale.
  options o(CAIRO_HINT_STYLE_SLIGHT);
  cairo_set_font_options(cr, o.o);
}

cairo_scaled_font_t* measuring(const face& f, double size) {
  cairo_matrix_t fm, ctm;
  cairo_matrix_init_scale(&fm, size, size);
  cairo_matrix_init_identity(&ctm);
  options o(CAIRO_HINT_STYLE_NONE);
  return cairo_scaled_font_create(f.cairo, &fm, &ctm, o.o);
}

bool validSize(double size) noexcept { return std::isfinite(size) && size > 0 && size <= maxFontSize; }

std::string sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t r = 0;
    (void)decodeUTF8(text, i, r);
    // Cairo reads text up to a zero byte.
    appendUTF8(out, r == 0 ? kReplacementChar : r);
  }
  return out;
}

std::vector<double> penPositions(cairo_scaled_font_t* sf, const std::string& clean, size_t& count) {
  cairo_glyph_t* glyphs = nullptr;
  int n = 0;
  std::vector<double> pos;
  if (cairo_scaled_font_text_to_glyphs(sf, 0, 0, clean.data(), int(clean.size()), &glyphs, &n, nullptr, nullptr,
                                       nullptr) == CAIRO_STATUS_SUCCESS) {
    pos.reserve(size_t(n) + 1);
    for (int i = 0; i < n; ++i) pos.push_back(glyphs[i].x);
    cairo_text_extents_t e;
    cairo_scaled_font_glyph_extents(sf, glyphs, n, &e);
    pos.push_back(e.x_advance);
  }
  cairo_glyph_free(glyphs);
  count = pos.empty() ? 0 : pos.size() - 1;
  return pos;
}

}  // namespace detail

namespace {

// Each face is parsed once for the process (until the module is unloaded),
// however many editors open; the first use loads it, under the lock of
// the function's static.
using loaded = Result<std::shared_ptr<const detail::face>>;
const loaded& regularFace() {
  static const loaded f = detail::load(fonts::dejaVuSans());
  return f;
}
const loaded& boldFace() {
  static const loaded f = detail::load(fonts::dejaVuSansBold());
  return f;
}

}  // namespace

Result<Font> Font::Builtin(Weight weight) {
  const loaded& got = weight == Weight::Bold ? boldFace() : regularFace();
  if (!got) return Unexpected(got.error());
  Font f;
  f.face_ = *got;
  return f;
}

Result<Font> Font::FromMemory(std::span<const uint8_t> bytes) {
  auto got = detail::load(bytes);
  if (!got) return Unexpected(got.error());
  Font f;
  f.face_ = std::move(*got);
  return f;
}

std::string Font::Family() const { return face_ ? face_->family : std::string(); }
std::string Font::Style() const { return face_ ? face_->style : std::string(); }

FontMetrics Font::Metrics(double size) const {
  if (!face_ || !detail::validSize(size)) return {};
  cairo_scaled_font_t* sf = detail::measuring(*face_, size);
  FontMetrics m;
  if (cairo_scaled_font_status(sf) == CAIRO_STATUS_SUCCESS) {
    cairo_font_extents_t e;
    cairo_scaled_font_extents(sf, &e);
    m = {e.ascent, e.descent, e.height};
  }
  cairo_scaled_font_destroy(sf);
  return m;
}

TextExtents Font::Measure(double size, std::string_view text) const {
  if (!face_ || !detail::validSize(size) || text.empty()) return {};
  const std::string clean = detail::sanitize(text);
  cairo_scaled_font_t* sf = detail::measuring(*face_, size);
  TextExtents t;
  cairo_glyph_t* glyphs = nullptr;
  int n = 0;
  if (cairo_scaled_font_status(sf) == CAIRO_STATUS_SUCCESS &&
      cairo_scaled_font_text_to_glyphs(sf, 0, 0, clean.data(), int(clean.size()), &glyphs, &n, nullptr, nullptr,
                                       nullptr) == CAIRO_STATUS_SUCCESS) {
    cairo_text_extents_t e;
    cairo_scaled_font_glyph_extents(sf, glyphs, n, &e);
    t = {e.x_advance, e.x_bearing, e.y_bearing, e.width, e.height};
  }
  cairo_glyph_free(glyphs);
  cairo_scaled_font_destroy(sf);
  return t;
}

std::string Font::Elide(double size, std::string_view text, double width) const {
  if (!face_ || !detail::validSize(size) || !(width >= 0)) return {};
  const std::string clean = detail::sanitize(text);
  cairo_scaled_font_t* sf = detail::measuring(*face_, size);
  std::string out;
  if (cairo_scaled_font_status(sf) == CAIRO_STATUS_SUCCESS) {
    size_t count = 0;
    const std::vector<double> pen = detail::penPositions(sf, clean, count);
    // Byte offset of each character's start.
    std::vector<size_t> starts;
    for (size_t i = 0; i < clean.size();) {
      starts.push_back(i);
      char32_t r;
      (void)decodeUTF8(clean, i, r);
    }
    if (!pen.empty() && count == starts.size()) {
      if (pen.back() <= width) {
        out = clean;
      } else {
        const std::string ellipsis = "\u2026";
        size_t m = 0;
        const std::vector<double> ell = detail::penPositions(sf, ellipsis, m);
        const double ellipsisWidth = ell.empty() ? 0 : ell.back();
        if (ellipsisWidth <= width) {
          size_t keep = 0;  // characters kept before the ellipsis
          while (keep + 1 < count && pen[keep + 1] + ellipsisWidth <= width) ++keep;
          while (keep > 0 && clean[starts[keep - 1]] == ' ') --keep;
          out = clean.substr(0, keep < count ? starts[keep] : clean.size()) + ellipsis;
        }
      }
    }
  }
  cairo_scaled_font_destroy(sf);
  return out;
}

}  // namespace tessel::draw
