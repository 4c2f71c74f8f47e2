#pragma once

// The Lumavox panel's painting and hit tests: the artwork with the two check
// boxes drawn as they are (checked, pressed, focused), at the panel's own
// size or scaled by nearest neighbour to any other.

#include <array>
#include <cstdint>

#include "plugins/spatial/lumavox/artwork.h"
#include "tessel/ui/image/image.h"

namespace lumavox {

// No box (no press, no focus, no hit).
inline constexpr int noCheckbox = -1;

// The two boxes in logical pixels, index 0 Left and 1 Right (the index is
// also the switch's parameter ID). Each covers the printed box and its label.
inline constexpr std::array<tessel::image::Rect, 2> lmxChecks{{
    {96, 111, 163, 136},
    {200, 111, 267, 138},
}};

// The x of the focus ring's right side, for each box; the ring goes round
// the label.
inline constexpr std::array<int32_t, 2> lmxFocusRight{150, 266};

// The check mark drawn over a checked box, rows top to bottom, '#' black.
inline constexpr int32_t lmxCheckMarkSize = 7;
inline constexpr std::array<const char*, lmxCheckMarkSize> lmxCheckMark{
    "......#", ".....##", "#...###", "##.###.", "#####..", ".###...", "..#....",
};

// The box at the logical point (x, y), or noCheckbox. Callers truncate
// floating-point positions toward zero first.
int checkboxAt(int32_t x, int32_t y) noexcept;

// Whether each box shows its check mark (index 0 Left, 1 Right).
struct checkboxMarks {
  std::array<bool, 2> on{};

  // The mark of box index; false for any other index.
  bool operator[](int index) const noexcept { return index >= 0 && index < 2 && on[static_cast<size_t>(index)]; }
};

// Paints the panel into dst: the artwork, then for each box a solid black
// square when it is the pressed box, else the focus tile and the dotted ring
// when it is the focused box, else the check mark when it is checked.
// pressed and focused are box indices or noCheckbox. A 368 × 150 dst is
// painted directly, without allocating; any other size gets a 368 × 150 paint
// scaled into it by nearest neighbour. Every pixel of dst is written.
// Decodes the artwork at the first call (a fault when it cannot).
void paintLMX(tessel::image::RGBA& dst, const checkboxMarks& checked, int pressed, int focused);

// Draws the focus state of box channel on a 368 × 150 image: the sunken
// tile (checked or empty) over the printed box and a dotted ring, made by
// inverting pixels, round the label. Any other channel draws nothing.
void paintLMXFocus(tessel::image::RGBA& dst, int channel, bool checked);

}  // namespace lumavox
