"""What the data generators share: the reading of their command lines, a
tiny seeded random generator, so that every run writes the same bytes, and
the PNG file layout, written and read.

The generators import it from their own folder: python3 tools/NAME.py.
"""
import struct
import sys
import zlib


def commandline(usage, folders=0, options=None):
    """Checks a generator's arguments before it writes anything: up to
    `folders` folder names, then, only after all of them, one of the options
    (a dict of each option and the number of values that follow it). --help
    or -h anywhere prints the usage line and ends the run; anything else that
    does not fit prints it on the error stream and ends the run with status
    2, so that no option is taken for a folder or ignored. Returns the
    folder names given."""
    args = sys.argv[1:]
    if "--help" in args or "-h" in args:
        print("usage: " + usage)
        sys.exit(0)
    options = options or {}
    n = 0
    while n < len(args) and n < folders and not args[n].startswith("-"):
        n += 1
    rest = args[n:]
    if rest and not (n == folders and rest[0] in options and len(rest) == 1 + options[rest[0]]):
        print("usage: " + usage, file=sys.stderr)
        sys.exit(2)
    return args[:n]


class lcg:
    """A tiny seeded generator: the outputs must not change between runs."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state / 4294967296.0


def pngbytes(width, height, colortype, raw):
    """A whole PNG file of 8-bit samples: colortype 0 grey, 2 RGB, 6 RGBA;
    raw holds the rows, each led by its filter byte."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colortype, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def readpng(path):
    """An 8-bit RGB or RGBA PNG without interlacing, as (width, height,
    bytes per pixel, rows top to bottom, each a bytearray of its samples).
    Raises ValueError for any other file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG: " + path)
    pos, idat, head = 8, b"", None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR" and len(body) == 13:
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if not head or head[2] != 8 or head[3] not in (2, 6) or head[6]:
        raise ValueError("unexpected PNG header %r in %s" % (head, path))
    width, height, bpp = head[0], head[1], 3 if head[3] == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    if len(raw) < height * (stride + 1):
        raise ValueError("cut short: " + path)
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else (b if pb <= pc else c))) & 0xFF
        rows.append(line)
        prev = line
    return width, height, bpp, rows
