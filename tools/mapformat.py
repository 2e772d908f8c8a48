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


def mapheader(out, size, entities=0, lightmaps=0):
    """The header of a version 33 map of this game: world size, entity and
    lightmap counts; no visibility sets, blend map, variables, vslots, game
    data or texture history."""
    out.raw(b'OCTA')
    # version, header size, world size, entities, visibility sets,
    # lightmaps, blend map, variables, vslots
    for val in (33, 40, size, entities, 0, lightmaps, 0, 0, 0):
        out.i32(val)
    out.byte(3)
    out.raw(b'fps\0')
    out.u16(0)     # entity extra bytes
    out.u16(0)     # game data
    out.u16(0)     # texture history
