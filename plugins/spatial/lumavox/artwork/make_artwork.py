#!/usr/bin/python3
"""Draws the Lumavox panel artwork: panel.png and focus.png beside this file.

A developer tool, not a build step: the two PNG files it writes are committed
and embedded in the module by the build. Run it again only to change the
artwork, then look at the images and commit them with the change:

    /usr/bin/python3 plugins/spatial/lumavox/artwork/make_artwork.py

Needs Debian's python3-pil (Pillow) and fonts-dejavu-core (DejaVu Sans Bold):

    apt-get install python3-pil fonts-dejavu-core

The painting code depends on the geometry drawn here (the check box outlines,
the label extents that the focus ring goes round, the 12 x 12 focus tiles),
so the script checks that geometry before it writes anything and stops with
an error when a font or Pillow change moves a glyph too far.
"""

import io
import os
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
HERE = os.path.dirname(os.path.abspath(__file__))

WIDTH, HEIGHT = 368, 150
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)

# Title lines: text, font size, left edge and top of the ink, and the ink box
# the panel promises (x0, y0, x1, y1, all inclusive).
TITLE = ("Lumavox", 42, 14, 18, (14, 18, 222, 48))
SUBTITLE = ("CHANNEL SWITCH", 34, 14, 56, (14, 56, 354, 80))

# The check boxes: outline square (inclusive) and the label beside it, with
# the label's ink box (inclusive). The labels share one baseline.
LABEL_SIZE = 17
LABEL_TOP = 115
BOXES = [
    ((97, 117, 107, 127), "Left", (112, 115, 147, 127)),
    ((201, 117, 211, 127), "Right", (216, 115, 265, 132)),
]

# How far (in pixels) an ink edge may stray from what the panel promises.
SLACK = 2

# The check mark, '#' black; the same 7 x 7 mark that the panel code draws
# over a checked box, so both look alike.
CHECK_MARK = [
    "......#",
    ".....##",
    "#...###",
    "##.###.",
    "#####..",
    ".###...",
    "..#....",
]

TILE = 12
GREY = (166, 166, 166)
DARK = (106, 106, 106)
LIGHT = (227, 227, 227)


def fail(message):
    sys.exit("make_artwork: " + message)


def font(size):
    try:
        return ImageFont.truetype(FONT, size, layout_engine=ImageFont.Layout.BASIC)
    except OSError as e:
        fail("%s: %s (install fonts-dejavu-core)" % (FONT, e))


def ink_box(text, size):
    """The ink of text drawn at the origin: (x0, y0, x1, y1), inclusive."""
    f = font(size)
    mask = Image.new("L", (WIDTH * 2, HEIGHT), 0)
    ImageDraw.Draw(mask).text((0, 0), text, font=f, fill=255)
    x0, y0, x1, y1 = mask.getbbox()
    return x0, y0, x1 - 1, y1 - 1


def draw_text(draw, text, size, left, top):
    """Draws text so that its ink starts at (left, top); returns the ink box."""
    x0, y0, x1, y1 = ink_box(text, size)
    draw.text((left - x0, top - y0), text, font=font(size), fill=BLACK)
    return left, top, left + x1 - x0, top + y1 - y0


def draw_text_on_baseline(draw, text, size, left, baseline):
    """Draws text with its ink starting at x = left, its baseline at y = baseline."""
    f = font(size)
    x0 = ink_box(text, size)[0]
    draw.text((left - x0, baseline), text, font=f, fill=BLACK, anchor="ls")


def ink_of(img, box):
    """The ink box of everything not white inside box (inclusive), or None."""
    x0, y0, x1, y1 = box
    part = img.crop((x0, y0, x1 + 1, y1 + 1)).convert("L").point(lambda v: 255 if v < 255 else 0)
    b = part.getbbox()
    if b is None:
        return None
    return x0 + b[0], y0 + b[1], x0 + b[2] - 1, y0 + b[3] - 1


def check_extent(name, got, want):
    if got is None or any(abs(g - w) > SLACK for g, w in zip(got, want)):
        fail("%s: ink %s, expected %s within %d pixels" % (name, got, want, SLACK))


def panel():
    img = Image.new("RGB", (WIDTH, HEIGHT), WHITE)
    draw = ImageDraw.Draw(img)

    regions = []
    for text, size, left, top, want in (TITLE, SUBTITLE):
        draw_text(draw, text, size, left, top)
        regions.append((text, want))

    # The labels' baseline: the first label's ink top at LABEL_TOP.
    first = BOXES[0][1]
    f = font(LABEL_SIZE)
    ascent = -f.getbbox(first, anchor="ls")[1]
    baseline = LABEL_TOP + ascent
    for square, label, want in BOXES:
        draw.rectangle(square, outline=BLACK, width=1)
        draw_text_on_baseline(draw, label, LABEL_SIZE, want[0], baseline)
        regions.append((label, want))

    # Geometry checks. Each text's ink, looked for in its box grown by the
    # slack, must be where it was promised.
    for name, want in regions:
        grown = (want[0] - SLACK - 1, want[1] - SLACK - 1, want[2] + SLACK + 1, want[3] + SLACK + 1)
        check_extent(name, ink_of(img, grown), want)

    # The outlines exactly: a black one-pixel square, white inside and in the
    # ring of pixels just outside it.
    px = img.load()
    for (x0, y0, x1, y1), label, _ in BOXES:
        for y in range(y0 - 1, y1 + 2):
            for x in range(x0 - 1, x1 + 2):
                edge = x0 <= x <= x1 and y0 <= y <= y1 and (x in (x0, x1) or y in (y0, y1))
                want = BLACK if edge else WHITE
                if px[x, y] != want:
                    fail("%s box: pixel (%d, %d) is %s, expected %s" % (label, x, y, px[x, y], want))

    # Nothing else on the panel: every pixel outside the drawn regions white.
    drawn = [want for _, want in regions] + [sq for sq, _, _ in BOXES]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            inside = any(a - SLACK <= x <= c + SLACK and b - SLACK <= y <= d + SLACK for a, b, c, d in drawn)
            if not inside and px[x, y] != WHITE:
                fail("pixel (%d, %d) is %s outside every drawn region" % (x, y, px[x, y]))

    # The text is grey-level anti-aliased black on white.
    if not any(0 < v[0] < 255 for v in img.getdata()):
        fail("the text is not anti-aliased")
    return img


def tile(checked):
    """One 12 x 12 sunken check box."""
    img = Image.new("RGB", (TILE, TILE), WHITE)
    px = img.load()
    last = TILE - 1
    for i in range(TILE):
        px[i, 0] = GREY
        px[0, i] = GREY
    for i in range(1, last):
        px[i, 1] = DARK
        px[1, i] = DARK
    for i in range(TILE):
        px[i, last] = LIGHT
        px[last, i] = LIGHT
    if checked:
        for j, row in enumerate(CHECK_MARK):
            for k, c in enumerate(row):
                if c == "#":
                    px[3 + k, 3 + j] = BLACK
    return img


def focus():
    img = Image.new("RGB", (2 * TILE, TILE), WHITE)
    img.paste(tile(False), (0, 0))
    img.paste(tile(True), (TILE, 0))

    px = img.load()
    for t in (0, 1):
        ox = t * TILE
        for y in range(TILE):
            for x in range(TILE):
                if y == TILE - 1 or x == TILE - 1:
                    want = LIGHT
                elif y == 0 or x == 0:
                    want = GREY
                elif y == 1 or x == 1:
                    want = DARK
                elif t == 1 and 3 <= x < 10 and 3 <= y < 10 and CHECK_MARK[y - 3][x - 3] == "#":
                    want = BLACK
                else:
                    want = WHITE
                if px[ox + x, y] != want:
                    fail("focus tile %d: pixel (%d, %d) is %s, expected %s" % (t, x, y, px[ox + x, y], want))
    return img


def png_bytes(img):
    """8-bit RGB PNG at zlib's strongest setting, with no extra chunks."""
    out = io.BytesIO()
    img.save(out, "PNG", optimize=True)
    return out.getvalue()


def write(name, img):
    data = png_bytes(img)
    check = Image.open(io.BytesIO(data))
    if check.mode != "RGB" or check.size != img.size or list(check.getdata()) != list(img.getdata()):
        fail("%s: the encoded image does not read back as drawn" % name)
    path = os.path.join(HERE, name)
    with open(path, "wb") as f:
        f.write(data)
    print("%s: %d x %d, %d bytes" % (path, img.size[0], img.size[1], len(data)))


def main():
    write("panel.png", panel())
    write("focus.png", focus())


if __name__ == "__main__":
    main()
