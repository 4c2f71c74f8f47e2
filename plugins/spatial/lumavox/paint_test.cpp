#include "plugins/spatial/lumavox/paint.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "plugins/spatial/lumavox/artwork.h"
#include "tessel/core/fault.h"
#include "tests/support/alloc_counter.h"

namespace lumavox {
namespace {

using tessel::image::Black;
using tessel::image::Color;
using tessel::image::Rect;
using tessel::image::RGBA;
using tessel::image::White;

const Color kGarbage{1, 2, 3, 4};

RGBA filled(int32_t w, int32_t h, Color c) {
  RGBA img(w, h);
  tessel::image::Fill(img, img.Bounds(), c);
  return img;
}

Color inverted(Color c) {
  return {uint8_t(255 - c.R), uint8_t(255 - c.G), uint8_t(255 - c.B), c.A};
}

// The first use of the artwork in this process, from several threads at once.
TEST(LumavoxArtwork, DecodedOncePerProcessForEveryThread) {
  std::vector<const lmxArtwork*> seen(4);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { s = &decodeLMXArtwork(); });
  for (auto& t : threads) t.join();
  for (const lmxArtwork* s : seen) EXPECT_EQ(s, &decodeLMXArtwork());
}

// Where each box's states land on the panel, in panel pixels.
struct boxPixels {
  Rect square;             // the solid square of a pressed box
  int32_t markX, markY;    // top left of the 7 × 7 check mark
  int32_t tileX, tileY;    // top left of the 12 × 12 focus tile
  int32_t rowTop, rowBottom;
  int32_t rowFirstX, rowLastX, rowDots;  // dots of both ring rows
  int32_t sideLeft, sideRight;
  int32_t sideFirstY, sideLastY, sideDots;  // dots of both ring sides
};

constexpr boxPixels kBoxes[2] = {
    {{97, 117, 108, 128}, 99, 119, 96, 116, 112, 134, 114, 150, 19, 114, 150, 114, 132, 10},
    {{201, 117, 212, 128}, 203, 119, 200, 117, 112, 136, 218, 266, 25, 218, 266, 114, 134, 11},
};

// The ring's dots of one box, each listed once.
std::vector<std::pair<int32_t, int32_t>> ringDots(const boxPixels& b) {
  std::vector<std::pair<int32_t, int32_t>> dots;
  for (int32_t n = 0; n < b.rowDots; ++n) {
    dots.emplace_back(b.rowFirstX + 2 * n, b.rowTop);
    dots.emplace_back(b.rowFirstX + 2 * n, b.rowBottom);
  }
  for (int32_t n = 0; n < b.sideDots; ++n) {
    dots.emplace_back(b.sideLeft, b.sideFirstY + 2 * n);
    dots.emplace_back(b.sideRight, b.sideFirstY + 2 * n);
  }
  return dots;
}

TEST(LumavoxPaint, RingTableMatchesItsEnds) {
  for (const boxPixels& b : kBoxes) {
    EXPECT_EQ(b.rowFirstX + 2 * (b.rowDots - 1), b.rowLastX);
    EXPECT_EQ(b.sideFirstY + 2 * (b.sideDots - 1), b.sideLastY);
  }
}

// The panel as it must look, built pixel by pixel from the table above.
RGBA expectedPanel(const checkboxMarks& checked, int pressed, int focused) {
  const lmxArtwork& art = decodeLMXArtwork();
  RGBA img = art.lmxPanel;
  for (int i = 0; i < 2; ++i) {
    const boxPixels& b = kBoxes[i];
    if (i == pressed) {
      for (int32_t y = b.square.MinY; y < b.square.MaxY; ++y) {
        for (int32_t x = b.square.MinX; x < b.square.MaxX; ++x) img.Set(x, y, Black);
      }
    } else if (i == focused) {
      const int32_t sx = checked[i] ? 12 : 0;
      for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 12; ++x) img.Set(b.tileX + x, b.tileY + y, art.lmxFocus.At(sx + x, y));
      }
      for (auto [x, y] : ringDots(b)) img.Set(x, y, inverted(img.At(x, y)));
    } else if (checked[i]) {
      for (int32_t j = 0; j < 7; ++j) {
        for (int32_t k = 0; k < 7; ++k) {
          if (lmxCheckMark[j][k] == '#') img.Set(b.markX + k, b.markY + j, Black);
        }
      }
    }
  }
  return img;
}

std::string firstDifferences(const RGBA& got, const RGBA& want) {
  std::string out;
  int shown = 0;
  for (int32_t y = 0; y < want.Height() && shown < 5; ++y) {
    for (int32_t x = 0; x < want.Width() && shown < 5; ++x) {
      Color g = got.At(x, y), w = want.At(x, y);
      if (g == w) continue;
      out += " (" + std::to_string(x) + "," + std::to_string(y) + ") got " + std::to_string(g.R) + "/" +
             std::to_string(g.A) + " want " + std::to_string(w.R) + "/" + std::to_string(w.A);
      ++shown;
    }
  }
  return out;
}

struct paintCase {
  const char* name;
  bool left, right;
  int pressed, focused;
};

const paintCase kPaintCases[] = {
    {"nothing checked", false, false, noCheckbox, noCheckbox},
    {"both checked", true, true, noCheckbox, noCheckbox},
    {"left pressed over its mark", true, false, 0, noCheckbox},
    {"right pressed while empty, left checked", true, false, 1, noCheckbox},
    {"left focused and checked", true, true, noCheckbox, 0},
    {"left focused and empty", false, true, noCheckbox, 0},
    {"right focused and checked", false, true, noCheckbox, 1},
    {"right focused and empty", true, false, noCheckbox, 1},
    {"a press hides the ring of the same box", true, true, 0, 0},
    {"right pressed, left focused", false, true, 1, 0},
};

checkboxMarks marksOf(const paintCase& c) { return checkboxMarks{{c.left, c.right}}; }

TEST(LumavoxPaint, ScaleOnePaintsEveryPixelAsDocumented) {
  for (const paintCase& c : kPaintCases) {
    SCOPED_TRACE(c.name);
    // Frames are reused without clearing: whatever was there is painted over.
    RGBA dst = filled(lmxWidth, lmxHeight, kGarbage);
    paintLMX(dst, marksOf(c), c.pressed, c.focused);
    RGBA want = expectedPanel(marksOf(c), c.pressed, c.focused);
    EXPECT_TRUE(dst.Pix().size() == want.Pix().size() &&
                std::equal(dst.Pix().begin(), dst.Pix().end(), want.Pix().begin()))
        << firstDifferences(dst, want);
  }
}

TEST(LumavoxPaint, OtherSizesScaleTheLogicalPaintByNearestNeighbour) {
  struct size {
    int32_t w, h;
    int32_t numX, denX, numY, denY;  // frame pixels per logical pixel, num / den
  };
  // Scale 2: every logical pixel a 2 × 2 block; scale 0.5: every other
  // pixel; and a frame of the panel's width but twice its height.
  const size sizes[] = {{736, 300, 2, 1, 2, 1}, {184, 75, 1, 2, 1, 2}, {368, 300, 1, 1, 2, 1}};
  for (const paintCase& c : kPaintCases) {
    SCOPED_TRACE(c.name);
    RGBA one(lmxWidth, lmxHeight);
    paintLMX(one, marksOf(c), c.pressed, c.focused);
    for (const size& s : sizes) {
      RGBA dst = filled(s.w, s.h, kGarbage);
      paintLMX(dst, marksOf(c), c.pressed, c.focused);
      int bad = 0;
      for (int32_t y = 0; y < s.h; ++y) {
        for (int32_t x = 0; x < s.w; ++x) {
          if (dst.At(x, y) != one.At(x * s.denX / s.numX, y * s.denY / s.numY) && bad++ < 3) {
            ADD_FAILURE() << s.w << "x" << s.h << " pixel (" << x << "," << y << ")";
          }
        }
      }
    }
  }
  RGBA none;
  paintLMX(none, checkboxMarks{{true, true}}, noCheckbox, noCheckbox);  // nothing to paint
  EXPECT_TRUE(none.Empty());
}

TEST(LumavoxPaint, FocusOutsideTheBoxesDrawsNothing) {
  RGBA want = expectedPanel({}, noCheckbox, noCheckbox);
  RGBA img = want;
  paintLMXFocus(img, 2, true);
  paintLMXFocus(img, noCheckbox, false);
  EXPECT_TRUE(std::equal(img.Pix().begin(), img.Pix().end(), want.Pix().begin()));
  // A box index that is neither press nor focus nor mark leaves the artwork.
  RGBA dst(lmxWidth, lmxHeight);
  paintLMX(dst, {}, 5, -7);
  EXPECT_TRUE(std::equal(dst.Pix().begin(), dst.Pix().end(), want.Pix().begin()));
}

TEST(LumavoxPaint, PaintingAtScaleOneAllocatesNothing) {
  RGBA dst(lmxWidth, lmxHeight);
  paintLMX(dst, {}, noCheckbox, noCheckbox);  // decodes the artwork
  tessel::testing::AllocationScope scope;
  paintLMX(dst, checkboxMarks{{true, true}}, 1, 0);
  paintLMX(dst, checkboxMarks{{true, false}}, noCheckbox, 1);
  EXPECT_EQ(scope.Count(), 0u);
}

// The artwork carries what the painting relies on.
TEST(LumavoxArtwork, PanelHasTheBoxOutlinesOnWhite) {
  const RGBA& panel = decodeLMXArtwork().lmxPanel;
  ASSERT_EQ(panel.Width(), 368);
  ASSERT_EQ(panel.Height(), 150);
  for (int32_t y = 0; y < panel.Height(); ++y) {
    for (int32_t x = 0; x < panel.Width(); ++x) {
      Color c = panel.At(x, y);
      ASSERT_EQ(c.A, 255) << x << "," << y;
      ASSERT_TRUE(c.R == c.G && c.G == c.B) << "black text on white: " << x << "," << y;
    }
  }
  for (int32_t x0 : {97, 201}) {
    SCOPED_TRACE(x0);
    // The outline and a one-pixel white margin round it, inside and out.
    for (int32_t y = 116; y <= 128; ++y) {
      for (int32_t x = x0 - 1; x <= x0 + 11; ++x) {
        const bool outline = x >= x0 && x <= x0 + 10 && y >= 117 && y <= 127 &&
                             (x == x0 || x == x0 + 10 || y == 117 || y == 127);
        EXPECT_EQ(panel.At(x, y), outline ? Black : White) << x << "," << y;
      }
    }
  }
  // White where nothing is printed: above the title, between the title and
  // the boxes (the ring's top row included), below the labels (its bottom
  // rows), left of everything, and between the two boxes.
  const Rect blank[] = {{0, 0, 368, 16}, {0, 83, 368, 114}, {0, 133, 368, 150},
                        {0, 0, 12, 150}, {150, 100, 200, 150}, {267, 83, 368, 150}};
  for (const Rect& r : blank) {
    for (int32_t y = r.MinY; y < r.MaxY; ++y) {
      for (int32_t x = r.MinX; x < r.MaxX; ++x) ASSERT_EQ(panel.At(x, y), White) << x << "," << y;
    }
  }
  // Text is there: the title rows and each label have black ink.
  auto hasInk = [&](Rect r) {
    for (int32_t y = r.MinY; y < r.MaxY; ++y) {
      for (int32_t x = r.MinX; x < r.MaxX; ++x) {
        if (panel.At(x, y) == Black) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(hasInk({0, 18, 368, 50}));
  EXPECT_TRUE(hasInk({0, 56, 368, 81}));
  EXPECT_TRUE(hasInk({112, 115, 148, 133}));
  EXPECT_TRUE(hasInk({216, 115, 266, 133}));
}

TEST(LumavoxArtwork, FocusTilesAreSunkenBoxesEmptyAndChecked) {
  const RGBA& focus = decodeLMXArtwork().lmxFocus;
  ASSERT_EQ(focus.Width(), 24);
  ASSERT_EQ(focus.Height(), 12);
  const Color grey{166, 166, 166, 255}, dark{106, 106, 106, 255}, light{227, 227, 227, 255};
  for (int32_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    int black = 0;
    for (int32_t y = 0; y < 12; ++y) {
      for (int32_t x = 0; x < 12; ++x) {
        const Color c = focus.At(12 * t + x, y);
        if (y == 11 || x == 11) {
          EXPECT_EQ(c, light) << x << "," << y;
        } else if (y == 0 || x == 0) {
          EXPECT_EQ(c, grey) << x << "," << y;
        } else if (y == 1 || x == 1) {
          EXPECT_EQ(c, dark) << x << "," << y;
        } else {
          EXPECT_TRUE(c == White || (t == 1 && c == Black)) << x << "," << y;
          black += c == Black;
        }
      }
    }
    if (t == 1) {
      EXPECT_GE(black, 12) << "the checked tile shows a mark";
    }
  }
}

TEST(LumavoxArtwork, DecodingChecksEachImageAndFailuresStayFaults) {
  const std::span<const uint8_t> panel{lmxPanelPNG, lmxPanelPNGSize}, focus{lmxFocusPNG, lmxFocusPNGSize};
  ASSERT_TRUE(decodeArtwork(panel, focus).has_value());

  auto cut = decodeArtwork(panel.first(panel.size() / 2), focus);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().Message().rfind("lumavox: panel artwork: png: ", 0), 0u) << cut.error().Message();

  auto swapped = decodeArtwork(focus, panel);
  ASSERT_FALSE(swapped.has_value());
  EXPECT_EQ(swapped.error().Message(), "lumavox: panel artwork is 24x12, expected 368x150");

  auto badFocus = decodeArtwork(panel, panel);
  ASSERT_FALSE(badFocus.has_value());
  EXPECT_EQ(badFocus.error().Message(), "lumavox: focus artwork is 368x150, expected 24x12");

  // A failed decoding is raised at every use, not retried or forgotten.
  for (int use = 0; use < 2; ++use) {
    try {
      (void)mustArtwork(swapped);
      ADD_FAILURE() << "no fault";
    } catch (const tessel::Fault& f) {
      EXPECT_STREQ(f.what(), "lumavox: panel artwork is 24x12, expected 368x150");
    }
  }
}

TEST(LumavoxHitTest, BoxesByPointWithExclusiveEdges) {
  struct hit {
    int32_t x, y;
    int want;
  };
  const hit hits[] = {
      {96, 111, 0},   {162, 135, 0},  {100, 120, 0},  {150, 130, 0},           // Left, corners included
      {163, 120, -1}, {100, 136, -1}, {95, 120, -1},  {100, 110, -1},          // just outside Left
      {200, 111, 1},  {266, 137, 1},  {200, 137, 1},  {250, 120, 1},           // Right is two rows taller
      {267, 120, -1}, {200, 138, -1}, {199, 120, -1},                          // just outside Right
      {180, 120, -1}, {170, 130, -1}, {0, 0, -1},     {-100, 120, -1}, {100, -5, -1},
  };
  for (const hit& h : hits) EXPECT_EQ(checkboxAt(h.x, h.y), h.want) << h.x << "," << h.y;
}

TEST(LumavoxMarks, EachBoxReadsItsOwnMarkAndOtherIndicesNone) {
  const checkboxMarks left{{true, false}}, right{{false, true}}, both{{true, true}};
  EXPECT_TRUE(left[0]);
  EXPECT_FALSE(left[1]);
  EXPECT_FALSE(right[0]);
  EXPECT_TRUE(right[1]);
  for (int other : {2, noCheckbox, -2}) EXPECT_FALSE(both[other]) << other;
}

}  // namespace
}  // namespace lumavox
