"""What the data generators share: a tiny seeded random generator, so that
every run writes the same bytes, and the PNG file layout.

The generators import it from their own folder: python3 tools/NAME.py.
"""
import struct
import zlib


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
