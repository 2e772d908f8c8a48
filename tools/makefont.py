#!/usr/bin/python3
"""Generates the fonts: data/font.png, data/digits.png and data/font.cfg.

The glyphs are rendered from DejaVu Sans Mono (Debian's fonts-dejavu-core)
with Python's imaging library (python3-pil):
- "default": every printable ASCII character and every letter of the internal
  character set outside ASCII (accented Latin and Cyrillic), at the internal
  codes that foundation/charset.cpp gives them;
- "digit_blue", "digit_grey", "digit_red": bold digits in three colours for
  the radar, sharing one image.

DejaVu's licence lets the glyphs be used and redistributed, rendered images
included. The outputs are committed; the build never runs this. Run from anywhere:
/usr/bin/python3 tools/makefont.py [ROOT] (into ROOT/data, the source tree's
when ROOT is left out).
"""
import os
import re
import sys

from PIL import Image, ImageDraw, ImageFont

from generated import commandline

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
FONTDIR = "/usr/share/fonts/truetype/dejavu"
REGULAR = os.path.join(FONTDIR, "DejaVuSansMono.ttf")
BOLD = os.path.join(FONTDIR, "DejaVuSansMono-Bold.ttf")

# Pixel size of the default font; its line height and space width follow.
TEXTSIZE = 24
# Line height of "default" in layout units, whatever the glyphs' pixel size.
LINEUNITS = 64
DIGITSIZE = 32
SHADOW = (0, 0, 0, 170)
DIGITCOLOURS = [("digit_blue", (96, 160, 255)), ("digit_grey", (170, 170, 170)), ("digit_red", (255, 64, 64))]


def internaltouni():
    """The code point of every internal code, read from the tables of
    foundation/charset.cpp so that the two never disagree."""
    src = open(os.path.join(ROOT, "foundation/charset.cpp")).read()

    def array(name):
        body = re.search(r"%s\[\]\s*=\s*\{(.*?)\};" % name, src, re.S).group(1)
        return [int(v, 16) for v in re.findall(r"0x[0-9A-Fa-f]+", body)]

    codes = [0] * 256
    runs = re.search(r"const run runs\[\]\s*=\s*\{(.*?)\};", src, re.S).group(1)
    for first, last, uni in re.findall(r"\{\s*(\d+),\s*(\d+),\s*(0x[0-9A-Fa-f]+)\s*\}", runs):
        for c in range(int(first), int(last) + 1):
            codes[c] = int(uni, 16) + c - int(first)
    for i, u in enumerate(array("latinextended")):
        codes[159 + i] = u
    for i, u in enumerate(array("cyrillic")):
        codes[206 + i] = u
    return codes


def hasglyph(font, ch):
    return font.getmask(ch).getbbox() is not None


class atlas:
    """Packs glyph images into rows of a fixed-width image."""

    def __init__(self, width):
        self.width, self.x, self.y, self.rowh, self.items = width, 0, 0, 0, []

    def place(self, img):
        w, h = img.size
        if self.x + w > self.width:
            self.x, self.y, self.rowh = 0, self.y + self.rowh, 0
        pos = (self.x, self.y)
        self.items.append((img, pos))
        self.x += w
        self.rowh = max(self.rowh, h)
        return pos

    def image(self):
        height = 1
        while height < self.y + self.rowh:
            height *= 2
        out = Image.new("RGBA", (self.width, height), (255, 255, 255, 0))
        for img, pos in self.items:
            out.paste(img, pos)
        return out


def renderglyph(font, ch, colour, ascent):
    """The glyph's ink with a one-pixel shadow to the lower right, cut to its
    bounds plus a pixel of room. Returns the image and the offset of its
    top-left corner from the pen (at the top of the line)."""
    left, top, right, bottom = font.getbbox(ch, anchor="ls")
    left, top, right, bottom = left - 1, top - 1, right + 2, bottom + 2
    w, h = right - left, bottom - top
    ink = Image.new("L", (w, h), 0)
    ImageDraw.Draw(ink).text((-left, -top), ch, font=font, fill=255, anchor="ls")
    shifted = Image.new("L", (w, h), 0)
    shifted.paste(ink.crop((0, 0, w - 1, h - 1)), (1, 1))
    shadow = Image.new("RGBA", (w, h), SHADOW[:3] + (0,))
    shadow.putalpha(shifted.point(lambda v: v * SHADOW[3] // 255))
    glyph = Image.new("RGBA", (w, h), colour + (0,))
    glyph.putalpha(ink)
    img = Image.alpha_composite(shadow, glyph)
    return img, left, ascent + top


def cfgtext(ch):
    """A character as a script string: quotes and carets escaped."""
    return '"%s"' % ch.replace("^", "^^").replace('"', '^"')


def main(root=ROOT):
    uni = internaltouni()
    regular = ImageFont.truetype(REGULAR, TEXTSIZE)
    ascent, descent = regular.getmetrics()
    lineh = ascent + descent
    advance = int(round(regular.getlength("0")))

    # Codes 1 .. 255 in one run: tab, newline and the other controls (and the
    # space, which the layout handles) get empty glyphs.
    text = atlas(512)
    cfg = ["// The fonts, written by tools/makefont.py from DejaVu Sans Mono: do not edit.",
           "// \"default\" draws the console, the menus and every other text; the digit",
           "// fonts draw the radar's numbers.", "",
           'font "default" "data/font.png" %d %d' % (advance, lineh),
           "fontoffset %s" % cfgtext(chr(uni[1])),
           # Text is laid out in units of a line this tall; the HUD and console
           # draw it scaled down by conscale (about a third).
           "fontscale %d" % LINEUNITS]
    skip = 0
    for code in range(1, 256):
        ch = chr(uni[code])
        if code in range(9, 14) or code == 32 or not hasglyph(regular, ch):
            skip += 1
            continue
        if skip:
            cfg.append("fontskip %d" % skip)
            skip = 0
        img, ox, oy = renderglyph(regular, ch, (255, 255, 255), ascent)
        x, y = text.place(img)
        cfg.append("fontchar %d %d %d %d %d %d %d // %s" % (x, y, img.size[0], img.size[1], ox, oy, advance,
                                                             "U+%04X" % uni[code]))
    os.makedirs(os.path.join(root, "data"), exist_ok=True)
    text.image().save(os.path.join(root, "data/font.png"), optimize=True)

    bold = ImageFont.truetype(BOLD, DIGITSIZE)
    dascent, ddescent = bold.getmetrics()
    dadvance = int(round(bold.getlength("0")))
    digits = atlas(512)
    for name, colour in DIGITCOLOURS:
        cfg += ["", 'font "%s" "data/digits.png" %d %d' % (name, dadvance, dascent + ddescent), 'fontoffset "0"']
        for ch in "0123456789":
            img, ox, oy = renderglyph(bold, ch, colour, dascent)
            x, y = digits.place(img)
            cfg.append("fontchar %d %d %d %d %d %d %d // %s" % (x, y, img.size[0], img.size[1], ox, oy, dadvance, ch))
        digits.x = digits.width  # each colour on a row of its own
    digits.image().save(os.path.join(root, "data/digits.png"), optimize=True)

    with open(os.path.join(root, "data/font.cfg"), "w", encoding="utf-8") as f:
        f.write("\n".join(cfg) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(*commandline("makefont.py [ROOT]", 1)))
