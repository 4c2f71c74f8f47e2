/*
 * Turns the panel and focus PNG bytes into pixels, checks their sizes and hands out one shared
 * result. The bytes go through decodeArtwork, which runs decodeOne on one image after the other.
 * decodeLMXArtwork holds the Result in a static, and mustArtwork turns it into a reference or a
 * fault.
 */
#include "plugins/spatial/lumavox/artwork.h"

#include "tessel/core/fault.h"
#include "tessel/core/format.h"
#include "tessel/ui/image/png.h"

namespace lumavox {

namespace {

tessel::Result<tessel::image::RGBA> decodeOne(const char* what, std::span<const uint8_t> png, int32_t width,
                                              int32_t height) {
  auto img = tessel::image::DecodePNG(png);
  if (!img) return tessel::Unexpected(tessel::Errorf("lumavox: %s artwork: %w", what, img.error()));
  if (img->Width() != width || img->Height() != height) {
    return tessel::Unexpected(tessel::Errorf("lumavox: %s artwork is %dx%d, expected %dx%d", what,
                                             img->Width(), img->Height(), width, height));
  }
  return img;
}

}  // namespace

tessel::Result<lmxArtwork> decodeArtwork(std::span<const uint8_t> panelPNG, std::span<const uint8_t> focusPNG) {
  auto panel = decodeOne("panel", panelPNG, lmxWidth, lmxHeight);
  // A bad panel ends the work here: the focus image is not decoded, and an error in it goes
  // unreported.
  if (!panel) return tessel::Unexpected(panel.error());
  auto focus = decodeOne("focus", focusPNG, 2 * lmxFocusTile, lmxFocusTile);
  if (!focus) return tessel::Unexpected(focus.error());
  return lmxArtwork{std::move(*panel), std::move(*focus)};
}

const lmxArtwork& mustArtwork(const tessel::Result<lmxArtwork>& decoded) {
  // The dereference below needs a value, so a failed decoding has to leave at this point.
  if (!decoded) tessel::Panic(decoded.error());
  return *decoded;
}

const lmxArtwork& decodeLMXArtwork() {
  // Initialised once, under the compiler's guard; the outcome, failure
  // included, is kept.
  static const tessel::Result<lmxArtwork> decoded =
      decodeArtwork({lmxPanelPNG, lmxPanelPNGSize}, {lmxFocusPNG, lmxFocusPNGSize});
  return mustArtwork(decoded);
}

}  // namespace lumavox
