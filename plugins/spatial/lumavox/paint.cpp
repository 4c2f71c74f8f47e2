/*
 * Paints the panel with its two check boxes and finds the box under a point, in logical pixels.
 * paintLMX hands a destination of the panel's own size straight to paintLogical, and otherwise
 * paints a temporary canvas and scales it. The artwork goes down first, then each box gets at most
 * one state on top.
 */
#include "plugins/spatial/lumavox/paint.h"

namespace lumavox {

using tessel::image::RGBA;

int checkboxAt(int32_t x, int32_t y) noexcept {
  for (size_t i = 0; i < lmxChecks.size(); ++i) {
    if (lmxChecks[i].Contains(x, y)) return static_cast<int>(i);
  }
  return noCheckbox;
}

void paintLMXFocus(RGBA& dst, int channel, bool checked) {
  // Tested before the cast, which would turn noCheckbox (-1) into a huge index.
  if (channel < 0 || channel >= 2) return;
  const lmxArtwork& art = decodeLMXArtwork();
  const auto i = static_cast<size_t>(channel);
  const tessel::image::Rect& r = lmxChecks[i];

  // The tile sits over the printed box, centred on the rectangle's height.
  const int32_t a = (r.Dy() - 25) / 2;
  // Left is 25 high, so a is 0 and the tile starts at y 116; Right is 27 high, so a is 1 and it
  // starts at 117.
  tessel::image::Copy(dst, {r.MinX, r.MinY + a + 5, r.MinX + lmxFocusTile, r.MinY + a + 5 + lmxFocusTile},
                      art.lmxFocus, checked ? lmxFocusTile : 0, 0);

  // The ring: every other pixel of its rows and sides, corners from the rows.
  const int32_t left = r.MinX + 18;
  const int32_t right = lmxFocusRight[i];
  for (int32_t x = left; x <= right; x += 2) {
    tessel::image::Invert(dst, x, r.MinY + 1);
    tessel::image::Invert(dst, x, r.MaxY - 2);
  }
  // Starts two below the top row and stops short of the bottom one, since inverting a corner twice
  // would undo it.
  for (int32_t y = r.MinY + 3; y < r.MaxY - 2; y += 2) {
    tessel::image::Invert(dst, left, y);
    tessel::image::Invert(dst, right, y);
  }
}

namespace {

// Paints the panel at its own size into canvas (368 × 150).
void paintLogical(RGBA& canvas, const lmxArtwork& art, const checkboxMarks& checked, int pressed, int focused) {
  // Repainting everything first also removes an earlier ring, which a second inversion would
  // otherwise cancel.
  tessel::image::Copy(canvas, canvas.Bounds(), art.lmxPanel, 0, 0);
  for (int i = 0; i < 2; ++i) {
    const tessel::image::Rect& r = lmxChecks[static_cast<size_t>(i)];
    const int32_t x0 = r.MinX, y0 = r.MinY;
    if (i == pressed) {
      tessel::image::Fill(canvas, {x0 + 1, y0 + 6, x0 + 12, y0 + 17}, tessel::image::Black);
    } else if (i == focused) {
      paintLMXFocus(canvas, i, checked[i]);
    } else if (checked[i]) {
      for (int32_t j = 0; j < lmxCheckMarkSize; ++j) {
        for (int32_t k = 0; k < lmxCheckMarkSize; ++k) {
          if (lmxCheckMark[static_cast<size_t>(j)][k] == '#') canvas.Set(x0 + k + 3, y0 + j + 8, tessel::image::Black);
        }
      }
    }
  }
}

}  // namespace

void paintLMX(RGBA& dst, const checkboxMarks& checked, int pressed, int focused) {
  const lmxArtwork& art = decodeLMXArtwork();
  if (dst.Width() == lmxWidth && dst.Height() == lmxHeight) {
    paintLogical(dst, art, checked, pressed, focused);
    return;
  }
  if (dst.Empty()) return;
  RGBA canvas(lmxWidth, lmxHeight);
  paintLogical(canvas, art, checked, pressed, focused);
  tessel::image::ScaleNearest(dst, canvas);
}

}  // namespace lumavox
