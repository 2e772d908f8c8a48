"""What the data generators share: the reading of their command lines, a
tiny seeded random generator, so that every run writes the same bytes, and
the PNG file layout.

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
    2, so that no option is taken for a folder or ignored."""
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
