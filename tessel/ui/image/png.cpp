/*
 * Decodes in two steps, header first and pixels second, so that the size limit is applied before
 * any pixel memory is allocated.
 */
#include "tessel/ui/image/png.h"

#include <png.h>

#include <string>

#include "tessel/core/format.h"

namespace tessel::image {

namespace {
// 256 MiB; an 8192 × 8192 image needs exactly this much and still passes.
constexpr uint64_t maxDecodedBytes = uint64_t{256} << 20;
}

Result<RGBA> DecodePNG(std::span<const uint8_t> bytes) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    std::string why = img.message;
    png_image_free(&img);
    return Unexpected(Errorf("png: %s", why));
  }
  img.format = PNG_FORMAT_RGBA;
  const uint64_t need = uint64_t{img.width} * img.height * 4;
  // The limit on each side keeps the casts to int32_t and the row length of 4 × width within
  // range.
  if (img.width == 0 || img.height == 0 || img.width > 0x7FFFFFF || img.height > 0x7FFFFFF ||
      need > maxDecodedBytes) {
    png_image_free(&img);
    return Unexpected(Error::New("png: image too large"));
  }
  RGBA out(static_cast<int32_t>(img.width), static_cast<int32_t>(img.height));
  // libpng writes straight into the image's own buffer, so the stride passed must match its packed
  // rows.
  if (!png_image_finish_read(&img, nullptr, out.Pix().data(), out.Stride(), nullptr)) {
    std::string why = img.message;
    png_image_free(&img);
    return Unexpected(Errorf("png: %s", why));
  }
  return out;
}

}  // namespace tessel::image
