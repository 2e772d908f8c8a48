"""What the map generators share: the little-endian writer of map and
waypoint files, and the entity types and materials more than one of them
places. They import it from their own folder (python3 tools/makemaps.py).
"""
import struct

# Entity types of the map file.
LIGHT, PLAYERSTART, PARTICLES, BASE, FLAG = 1, 3, 5, 24, 30
# A node's material.
MAT_WATER = 0x04


class Out:
    def __init__(self):
        self.b = bytearray()

    def byte(self, v):
        self.b += struct.pack('<B', v & 0xFF)

    def u16(self, v):
        self.b += struct.pack('<H', v & 0xFFFF)

    def i32(self, v):
        self.b += struct.pack('<i', v)

    def f32(self, v):
        self.b += struct.pack('<f', v)

    def raw(self, data):
        self.b += data
