#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into tests/fuzz/corpus/NAME/.

Every seed is made here from scratch, so the output is the same on every
run; files found crashing a reader (named crash-*) are kept as they are.

    python3 tools/makefuzzcorpus.py [CORPUSFOLDER]
"""
import gzip
import io
import os
import struct
import sys
import zipfile
import zlib

import makemd3
from generated import commandline
import makemodels
import mapmodels

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def textdata(length, seed=1):
    """Text-like bytes with repeats, so they compress somewhat."""
    words = [b"quill", b"marrow", b"cube ", b"map", b"\n", b"  ", b"octa", b"[x]", b"12"]
    out = bytearray()
    x = seed * 2654435761 + 1
    while len(out) < length:
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out += words[(x >> 16) % len(words)]
    return bytes(out[:length])


def noisedata(length, seed=7):
    out = bytearray()
    x = seed
    for _ in range(length):
        x = (x * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        out.append(x >> 56)
    return bytes(out)


# --- gzip ------------------------------------------------------------------------------

def rawdeflate(data, level=9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def gzipfile(data, flags=0, extra=b"", name=b"", comment=b"", level=9, crc=None, size=None):
    header = bytes([0x1F, 0x8B, 8, flags]) + b"\0\0\0\0" + b"\0\3"
    if flags & 4:
        header += struct.pack("<H", len(extra)) + extra
    if flags & 8:
        header += name + b"\0"
    if flags & 16:
        header += comment + b"\0"
    if flags & 2:
        header += struct.pack("<H", zlib.crc32(header) & 0xFFFF)
    crc = zlib.crc32(data) if crc is None else crc
    size = len(data) if size is None else size
    return header + rawdeflate(data, level) + struct.pack("<II", crc & 0xFFFFFFFF, size & 0xFFFFFFFF)


def gzipseeds():
    text = textdata(3000)
    whole = gzipfile(text)
    return {
        "plain.gz": gzip.compress(text, mtime=0),
        "empty.gz": gzipfile(b""),
        "allparts.gz": gzipfile(text[:500], flags=2 | 4 | 8 | 16, extra=b"QM\4\0abcd", name=b"map.ogz", comment=b"a map"),
        # More than one input buffer of stored blocks.
        "stored.gz": gzipfile(noisedata(17000), level=0),
        "badcrc.gz": gzipfile(text[:200], crc=0x12345678),
        "badsize.gz": gzipfile(text[:200], size=7),
        "truncated.gz": whole[: len(whole) // 2],
        "notrailer.gz": whole[:-8],
        "twomembers.gz": gzipfile(b"first\n") + gzipfile(b"second\n"),
    }


# --- zip -------------------------------------------------------------------------------

def zipbytes(members, comment=b""):
    """members: (name, data, method[, level]) tuples."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for m in members:
            name, data, method = m[0], m[1], m[2]
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            info.external_attr = 0o644 << 16
            if len(m) > 3:
                z.writestr(info, data, compresslevel=m[3])
            else:
                z.writestr(info, data)
        z.comment = comment
    return buf.getvalue()


def patchcentral(data, index, offset, value, width):
    """Overwrites a field of the index-th central directory entry."""
    at = -1
    for _ in range(index + 1):
        at = data.index(b"PK\1\2", at + 1)
    fmt = {1: "<B", 2: "<H", 4: "<I"}[width]
    return data[: at + offset] + struct.pack(fmt, value) + data[at + offset + width:]


def zipseeds():
    S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
    cfg = b"// map settings\nfog 2000\nskybox \"sky/day\"\n"
    seeds = {
        "stored.zip": zipbytes([("data/a.txt", textdata(300), S), ("data/b.cfg", cfg, S)]),
        "deflated.zip": zipbytes([("packages/base/start.ogz", gzip.compress(textdata(2000), mtime=0), D),
                                  ("packages/base/start.cfg", cfg, D), ("packages/base/", b"", S)]),
        "mapsonly.zip": zipbytes([("mymaps/one.ogz", b"OCTA" + textdata(100), D), ("mymaps/two.ogz", b"OCTA" + textdata(90, 3), S)]),
        "loosemap.zip": zipbytes([("arena.ogz", b"OCTA" + textdata(64), D), ("readme.txt", b"a map\n", S)]),
        "prefixed.zip": zipbytes([("mod/packages/textures/t.txt", textdata(500), D), ("mod/packages/sounds/s.txt", b"s", S)]),
        "comment.zip": zipbytes([("notes.txt", textdata(100), D)], comment=b"made for the fuzz seeds"),
        # Deflate data larger than one input buffer.
        "bigmember.zip": zipbytes([("big/noise.bin", noisedata(18000), D, 0), ("big/small.txt", b"x" * 40, D)]),
    }
    # Hostile directories: a name that climbs out, an encrypted member, a
    # stored member whose sizes disagree, and one that points past the end.
    two = zipbytes([("ok.txt", textdata(80), S), ("victim.txt", textdata(80, 2), D)])
    seeds["climbs.zip"] = zipbytes([("../../escape.txt", b"out", S), ("fine/in.txt", b"in", S)])
    seeds["encrypted.zip"] = patchcentral(two, 1, 8, 1, 2)
    seeds["sizes.zip"] = patchcentral(two, 0, 20, 5, 4)
    seeds["pastend.zip"] = patchcentral(two, 1, 42, 0x7FFFFFF0, 4)
    seeds["hugesize.zip"] = patchcentral(two, 1, 24, 0x7FFFFFFF, 4)
    seeds["zip64.zip"] = patchcentral(two, 0, 24, 0xFFFFFFFF, 4)
    return seeds


# --- UTF-8 text ---------------------------------------------------------------------------

def utf8seeds():
    mixed = "Über café — naïve déjà vu; Привет, мир! ñ ß ø\n".encode()
    # A two-byte character cut by the stream's 4096-byte buffer.
    edge = b"a" * 4095 + "é".encode() + b"tail\n"
    return {
        "ascii.txt": b"bind SPACE jump\nsay hello\n",
        "bom.txt": b"\xef\xbb\xbf" + mixed,
        "mixed.txt": mixed * 3,
        "crlf.txt": b"one\r\ntwo\r\n\r\nthree",
        "invalid.txt": b"ok \x80\xbf bad \xc3( \xe2\x82 x \xf0\x9f\x98\x80 emoji \xfe\xff end\n",
        "cut.txt": "end é".encode()[:-1],
        "bufferedge.txt": edge,
        "nul.txt": b"before\0after\n",
        "longline.txt": ("ж" * 3000).encode(),
    }


# --- Wire messages ------------------------------------------------------------------------

def packint(v):
    if -127 < v < 128:
        return struct.pack("<b", v)
    if -0x8000 <= v < 0x8000:
        return b"\x80" + struct.pack("<h", v)
    return b"\x81" + struct.pack("<i", v)


def packuint(v):
    v &= 0xFFFFFFFF
    if v < 0x80:
        return bytes([v])
    if v < 0x4000:
        return bytes([(v & 0x7F) | 0x80, v >> 7])
    if v < 0x200000:
        return bytes([(v & 0x7F) | 0x80, ((v >> 7) & 0x7F) | 0x80, v >> 14])
    return bytes([(v & 0x7F) | 0x80, ((v >> 7) & 0x7F) | 0x80, ((v >> 14) & 0x7F) | 0x80, (v >> 21) & 0xFF])


def packstring(s):
    return b"".join(packint(b - 256 if b > 127 else b) for b in s) + b"\0"


def wireseeds():
    # The first byte is the order of reads, two bits each: int, uint, float, string.
    return {
        "ints.bin": b"\x00" + b"".join(packint(v) for v in (0, 1, -1, 127, -126, -127, -128, 128, 300, -300, 32767, -32768, 40000, -(2 ** 31), 2 ** 31 - 1)),
        "uints.bin": b"\x55" + b"".join(packuint(v) for v in (0, 127, 128, 16383, 16384, 2 ** 21 - 1, 2 ** 21, 2 ** 28 - 1, -1, -(2 ** 28))),
        "floats.bin": b"\xaa" + b"".join(struct.pack("<f", f) for f in (0.0, -1.5, 3.25e10, float("inf"), float("nan"))),
        "strings.bin": b"\xff" + packstring(b"hello") + packstring(b"") + packstring(bytes(range(1, 256))) + packstring(b"x" * 300),
        "message.bin": b"\x1b" + packint(3) + packuint(1234567) + packstring(b"player") + struct.pack("<f", 1.0) + packint(-70000),
        "cutstring.bin": b"\xff" + packstring(b"unterminated")[:-1],
        "cutnumber.bin": b"\x00\x81\x01\x02",
    }


# --- Key texts ------------------------------------------------------------------------------

P = 2 ** 192 - 2 ** 64 - 1
B = 0x64210519E59C80E70FA7E9AB72243049FEB8DEECC146B9B1
G = (0x188DA80EB03090F67CBF20EB43A18800F4FF0AFD82FF1012, 0x07192B95FFC8DA78631011ED6B24CDD573F977A11E794811)


def pointadd(a, b):
    if a is None:
        return b
    if b is None:
        return a
    if a[0] == b[0] and (a[1] + b[1]) % P == 0:
        return None
    if a == b:
        m = (3 * a[0] * a[0] - 3) * pow(2 * a[1], -1, P) % P
    else:
        m = (b[1] - a[1]) * pow(b[0] - a[0], -1, P) % P
    x = (m * m - a[0] - b[0]) % P
    return (x, (m * (a[0] - x) - a[1]) % P)


def pointmul(k, p):
    r = None
    while k:
        if k & 1:
            r = pointadd(r, p)
        p = pointadd(p, p)
        k >>= 1
    return r


def hexnumber(n):
    """Four hex digits per 16-bit digit, as the program writes numbers."""
    h = format(n, "x") if n else ""
    return "0" * (-len(h) % 4) + h


def pointtext(p):
    return ("-" if p[1] & 1 else "+") + hexnumber(p[0])


def authseeds():
    # Texts: public key or challenge, seed or challenge, private key.
    priv = 0x1D2C3B4A59687766554433221100FFEEDDCCBBAA99887766
    pub = pointmul(priv, G)
    chal = pointmul(0x123456789ABCDEF, G)
    odd = pointmul(5, G)
    even = pointmul(6, G)
    for p in (pub, chal, odd, even):
        assert (p[1] ** 2 - p[0] ** 3 + 3 * p[0] - B) % P == 0
    seeds = {
        "exchange.txt": "%s\nserver seed 42\n%s" % (pointtext(pub), hexnumber(priv)),
        "answer.txt": "%s\n%s\n%s" % (pointtext(odd), pointtext(chal), hexnumber(priv)),
        "parity.txt": "%s\n%s\nsecret" % (pointtext(even), pointtext(odd)),
        # x at or above the prime, a number too long, x with no point, no text at all.
        "notafield.txt": "+%s\n-%s\n%s" % (hexnumber(P), hexnumber(P + 5), "f" * 53),
        "noroot.txt": "+5\n-0\n0",
        "empty.txt": "\n\n",
        "garbage.txt": "-xyz\n+\n-",
    }
    return {k: v.encode() for k, v in seeds.items()}


# --- Script text --------------------------------------------------------------------------

def scriptseeds():
    return {
        "basic.cfg": b'echo hello world; alias greet [echo "hi $arg1"]; greet you\n',
        "loops.cfg": b"loop i 10 [ if (> $i 5) [ echo big ] [ echo small ] ]\nwhile [< $x 3] [x = (+ $x 1)]\n",
        "macros.cfg": b"a = [b = [@@x @(c) @[d]]]; x = 1; e = @x\n",
        "quotes.cfg": b'echo "tab^tnew^nquote^" caret^^ form^f" "unterminated\n',
        "comments.cfg": b"// comment\necho 1 // more\n/ echo 2\n[ // ] inside\n",
        "lookups.cfg": b"echo $$name $[computed] $(getalias x) $\"quoted name\" $\n",
        "nesting.cfg": b"((((echo [[[[x]]]]))))\n" + b"[" * 40 + b"]" * 40 + b"\n" + b"(" * 40 + b")" * 40,
        "unbalanced.cfg": b"echo (]\n[ ( ]\n)))\n[[[\n",
        "assign.cfg": b"x = 5; x 7; $x = 3; maxfps = 60; local a b; a = (+ $a 1)\n",
        "numbers.cfg": b"echo 0x1F 017 -3.5e2 .5 1e40 0xFFFFFFFFFF -0 +7\n",
        # Nesting far past what can run: parentheses, lookups, code blocks and
        # substitutions, each of which once overflowed the compiler's stack.
        "crash-deepparens.cfg": b"(" * 30000,
        "crash-deeplookups.cfg": b"echo " + b"$" * 30000,
        "crash-deepblocks.cfg": b"nodebug [" * 8000 + b"]" * 8000,
        "crash-deepsubstitutions.cfg": b"echo [" + b"@(echo [" * 8000,
    }


def listseeds():
    return {
        "words.txt": b"one two  three\tfour\nfive",
        "quoted.txt": b'"a b" "c^"d" "e^^" "unterminated\nnext',
        "blocks.txt": b"[a [b] c] (x (y) z) [unclosed (mixed]",
        "separators.txt": b"a;b ; c // comment [ ]\nd ] after",
        "wordbrackets.txt": b"f(x) a[b]c g(h[i)j] k)",
        "block.txt": b'echo "in ^"quotes^"" [nested [deeper]] (paren)',
        "empty.txt": b"",
    }


def mapseeds():
    """Uncompressed map contents of the versions without lightmap pages."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import makemaps
    seeds = {}
    for v in makemaps.VERSIONS:
        m = makemaps.Map(v, 1000 + v)
        content, _ = m.build()
        if len(content) < 65536:
            seeds["v%d.map" % v] = content
    content, _ = makemaps.Map(16, 98).build('other')
    seeds["foreign16.map"] = content
    seeds.update(pvsmapseeds())
    return seeds


def pvsmap(worldsize, entries, heights, tree):
    """A version 33 map of empty root cubes followed by a PVS section of the
    given entries (byte strings), water-plane heights and tree bytes."""
    total = sum(len(e) for e in entries)
    section = struct.pack("<i", total | (-0x80000000 if heights else 0))
    if heights:
        section += struct.pack("<i", len(heights)) + b"".join(struct.pack("<i", h) for h in heights)
    section += b"".join(struct.pack("<H", len(e)) for e in entries) + b"".join(entries) + tree
    head = b"OCTA" + struct.pack("<9i", 33, 40, worldsize, 0, len(entries), 0, 0, 0, 0)
    game = bytes([3]) + b"fps" + bytes([0]) + struct.pack("<3H", 0, 0, 0)
    octree = (bytes([1]) + bytes(12)) * 8
    return head + game + octree + section


def pvstree(slots):
    """A view-cell node: each slot an entry index (int) or a child node (bytes)."""
    mask = sum(1 << i for i, s in enumerate(slots) if isinstance(s, int))
    return bytes([mask]) + b"".join(struct.pack("<i", s) if isinstance(s, int) else s for s in slots)


def pvsmapseeds():
    """Maps whose PVS sections nest records and view cells, with water planes,
    and some whose contents are damaged in the ways the decoder checks."""
    leaf = bytes([0xFF, 0xFF, 0x00, 0x0F, 0xF0, 0x33, 0xCC, 0x00, 0xFF])
    nested = bytes([0x01, 0x02, 0x00, 0x80]) + bytes([0xF5, 0xFF, 1, 0x00, 2, 0, 0, 0, 0]) + leaf + leaf
    chain = b"".join(bytes([0xFE, 1, 0, 0, 0, 0, 0, 0, 0]) for _ in range(3)) + leaf
    cells = pvstree([0, 1, pvstree([2, -1, 1, 0, pvstree([0] * 8), 2, 2, -1]), -1, 2, 2, 1, 0])
    return {
        "pvsnested33.map": pvsmap(1024, [leaf, nested, chain], [40, 8, -1], cells),
        "pvssmall33.map": pvsmap(16, [chain, leaf], [], pvstree([0, 1, pvstree([1] * 8), 0, 0, 0, 0, 1])),
        "pvsoutside33.map": pvsmap(1024, [bytes([0xFE, 3, 0, 0, 0, 0, 0, 0, 0]) + leaf], [], pvstree([0] * 8)),
        "pvsshared33.map": pvsmap(1024, [bytes([0xFC, 1, 1, 0, 0, 0, 0, 0, 0]) + leaf], [8], pvstree([0] * 8)),
        "pvsindex33.map": pvsmap(1024, [leaf], [], pvstree([0, 0, 0, 1, 0, 0, 0, -2])),
    }


def vexaseeds():
    """Uncompressed predecessor maps: versions 1, 4 and 5, the derived format."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import makemaps
    return {"room5.vexa": makemaps.vexamap(5), "room1.vexa": makemaps.vexamap(1),
            "room4.vexa": makemaps.vexamap(4), "grvn.vexa": makemaps.vexamap(5, magic=b"GRVN"),
            "small.vexa": makemaps.vexamap(5, scale=3)}


def ddsfile(w, h, code, mips, alpha=False, cut=0):
    """A DDS of S3TC blocks with patterned data for every announced level down to 1 x 1."""
    block = 8 if code == b"DXT1" else 16
    size, lw, lh = 0, w, h
    for _ in range(mips):
        size += ((lw + 3) // 4) * ((lh + 3) // 4) * block
        if lw <= 1 and lh <= 1:
            break
        lw, lh = max(lw // 2, 1), max(lh // 2, 1)
    header = bytearray(124)
    struct.pack_into("<IIIII", header, 0, 124, 0x1007, h, w, 0)
    struct.pack_into("<I", header, 24, mips)
    struct.pack_into("<II", header, 72, 32, 0x4 | (1 if alpha else 0))
    header[80:84] = code
    data = b"DDS " + bytes(header) + textdata(size)
    return data[:len(data) - cut] if cut else data


def ddsseeds():
    return {"dxt5_64x32_12levels.dds": ddsfile(64, 32, b"DXT5", 12), "dxt1alpha_8x8.dds": ddsfile(8, 8, b"DXT1", 4, True),
            "dxt3_6x10.dds": ddsfile(6, 10, b"DXT2", 3), "dxt1_4x4_nomips.dds": ddsfile(4, 4, b"DXT1", 0),
            "short.dds": ddsfile(16, 16, b"DXT5", 5, cut=7)}


def imagenameseeds():
    """Prefix chains; byte 0 picks the base image (low bits), the fixed-function
    path (0x10), a normal-map entry (0x20), a compression request (0x40) and a
    second read as a slot entry (0x80)."""
    chains = {
        "mad.txt": (0x00, b"<mad:1,0.5>"),
        "greyrotate.txt": (0x01, b"<gr><rotate:1>"),
        "normalblur.txt": (0x20, b"<normal:2><blur:2,3><rotate:5>"),
        "thumbnail.txt": (0x42, b"<thumbnail:3,1><dds><compress:4>"),
        "mix.txt": (0x03, b"<mix:2,1,0,3><dup:0,3><premul>"),
        "colours.txt": (0x82, b"<colorify:1/0.5/0.2,0.3/0.3/0.4><colormask:1/0/0,0/1/0><agrad:0,1,1,0>"),
        "fixed.txt": (0x14, b"<ffmask:0.5,0.25><decal><ffskip><noff>"),
        "reorient.txt": (0x24, b"<reorient:1,0,1><offset:3,7><>"),
        "broken.txt": (0x00, b"<mad:1,<rotate><"),
    }
    return {name: bytes([flags]) + chain for name, (flags, chain) in chains.items()}

# --- Image files through SDL_image, as textures and cube-map faces ----------------------

def pngfile(width, height, colortype, rows, depth=8, extra=b""):
    """A PNG of raw rows (bytes each, without the filter byte); extra chunks
    (a palette, transparency) go before the image data."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colortype, 0, 0, 0))
            + b"".join(chunk(k, d) for k, d in extra) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def tgafile(width, height, imagetype, bits, pixels, palette=b"", palbits=24, descriptor=0):
    """A TGA: types 1 (paletted), 2 (true colour), 3 (grey), 9-11 their run-length forms."""
    cmap = 1 if palette else 0
    entries = len(palette) // (palbits // 8) if palette else 0
    head = struct.pack("<BBBHHBHHHHBB", 0, cmap, imagetype, 0, entries, palbits if palette else 0, 0, 0, width, height, bits, descriptor)
    return head + palette + pixels


def bmpfile(width, height, bits, rows, palette=b""):
    """A bottom-up BMP of rows already padded to 4 bytes."""
    data = b"".join(reversed(rows))
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), 2835, 2835, len(palette) // 4, 0)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + palette + data


def imagefileseeds():
    """Byte 0: the file name's extension (bits 0-1: png, tga, bmp, jpg),
    mipmaps (4), any size (8), an odd last face (16), the cube's size (bits 5-7)."""
    PNG, TGA, BMP = 0, 1, 2
    noise = noisedata(16 * 16 * 4, 11)
    rgb8 = [noise[y * 24:(y + 1) * 24] for y in range(8)]
    rgba8 = [noise[y * 32:(y + 1) * 32] for y in range(8)]
    grey16 = [noise[y * 16:(y + 1) * 16] for y in range(16)]
    palette = bytes(range(0, 48))
    greypal = b"".join(bytes([i, i, i]) for i in range(256))
    seeds = {
        "rgb.png": (PNG | 4, pngfile(8, 8, 2, rgb8)),
        "rgba.png": (PNG | 4 | 8 | 0x20, pngfile(8, 8, 6, rgba8)),
        "grey.png": (PNG, pngfile(16, 16, 0, grey16)),
        "greyalpha.png": (PNG | 4, pngfile(4, 4, 4, [noise[y * 8:(y + 1) * 8] for y in range(4)])),
        "deep.png": (PNG | 0x40, pngfile(2, 2, 2, [noise[:12], noise[12:24]], depth=16)),
        "paletted.png": (PNG | 4, pngfile(4, 4, 3, [bytes([(x + y) % 16 for x in range(4)]) for y in range(4)],
                                        extra=[(b"PLTE", palette), (b"tRNS", bytes([0, 128, 255]))])),
        "greypalette.png": (PNG, pngfile(4, 4, 3, [bytes(range(y * 4, y * 4 + 4)) for y in range(4)], extra=[(b"PLTE", greypal)])),
        "oblong.png": (PNG, pngfile(8, 2, 2, rgb8[:2])),
        "oddface.png": (PNG | 16, pngfile(8, 8, 2, rgb8)),
        "cut.png": (PNG, pngfile(8, 8, 2, rgb8)[:60]),
        "rgb.tga": (TGA | 4, tgafile(4, 4, 2, 24, noise[:48])),
        "rgba.tga": (TGA | 0x60, tgafile(4, 4, 2, 32, noise[:64], descriptor=0x28)),
        "runs.tga": (TGA, tgafile(4, 4, 10, 24, bytes([0x83]) + noise[:3] + bytes([0x03]) + noise[3:15] + bytes([0x87]) + noise[15:18])),
        "paletted.tga": (TGA | 4, tgafile(4, 4, 1, 8, bytes(range(16)), palette=palette)),
        "grey.tga": (TGA, tgafile(4, 4, 3, 8, noise[:16])),
        "highcolour.tga": (TGA, tgafile(2, 2, 2, 16, noise[:8])),
        "cut.tga": (TGA, tgafile(4, 4, 2, 24, noise[:20])),
        "rgb.bmp": (BMP | 4, bmpfile(4, 4, 24, [noise[y * 12:(y + 1) * 12] for y in range(4)])),
        "paletted.bmp": (BMP, bmpfile(4, 4, 8, [bytes(range(y * 4, y * 4 + 4)) for y in range(4)],
                                      palette=b"".join(bytes([i, 255 - i, i // 2, 0]) for i in range(16)))),
        "garbage.jpg": (3, b"\xff\xd8\xff\xe0" + noise[:64]),
    }
    return {name: bytes([flags]) + data for name, (flags, data) in seeds.items()}

# --- Info and LAN queries -------------------------------------------------------------

def infoseeds():
    """Byte 0 the mode, byte 1 the settings (players, paused, speed, password,
    master mode), the description and the datagrams, each with two bytes of length."""
    def field(b):
        return struct.pack("<H", len(b)) + b

    def seed(mode, settings, description, datagrams):
        return bytes([(mode + 4) % 30, settings]) + field(description) + b"".join(field(d) for d in datagrams)
    every = [ints(1), ints(0, 0), ints(0, 1, -1), ints(0, 1, 1), ints(0, 1, 7), ints(0, 2), ints(0, 9), b"", b"\x81\x01", ints(0)]
    return {
        "basic.bin": seed(0, 2, b"Quill info", every),
        "teams.bin": seed(2, 3 | 4 | 8 | 0x40, b"teams", [ints(0, 2), ints(0, 1, -1), ints(5) + packstring(b"extra")]),
        "password.bin": seed(1, 1 | 16 | 0x80, b"locked", [ints(1), ints(0, 0)]),
        "nearfull.bin": seed(0, 3, b"d" * 4990, [ints(1) + b"q" * 4990, ints(0, 1, -1) + b"\0" * 4980]),
        "wide.bin": seed(2, 3, bytes(range(128, 256)) * 20, [ints(1), ints(0, 2)]),
    }

# --- Server packets as the client reads them ------------------------------------------

def ints(*vals):
    return b"".join(packint(v) for v in vals)


def packet(channel, body, unsequenced=False, mapsload=False):
    head = channel | (4 if unsequenced else 0) | (8 if mapsload else 0)
    return bytes([head]) + struct.pack("<H", len(body)) + body


def bundle(cn, body):
    return ints(85, cn) + packuint(len(body)) + body


def cubeleaf(material=0, edges=b"\x80" * 12, textures=(1, 1, 1, 1, 1, 1)):
    """One leaf of a cube tree: material, the 12 edge bytes, six textures."""
    return struct.pack("<H", material) + edges + struct.pack("<6H", *textures)


def blockheader(o, s, grid, orient):
    return struct.pack("<8i", *o, *s, grid, orient)


# A clipboard of a solid cell beside a subdivided one, as raw bytes.
SOLIDCLIP = blockheader((0, 0, 0), (2, 1, 1), 8, 0) + cubeleaf(textures=(2, 3, 4, 5, 6, 7)) + b"\xff" + cubeleaf(1) * 4 + cubeleaf(0, b"\0" * 12) * 4


def everyedit():
    """Every edit message with a selection that holds, an entity update,
    remip, an enlarged and a new map, and map variables of each kind."""
    sel = ints(0, 0, 0, 1, 1, 1, 8, 0, 0, 2, 0, 2, 0)
    above = ints(0, 0, 800, 2, 1, 1, 8, 5, 0, 4, 0, 2, 1)
    return (ints(38, 1, 39, 0, 1600, 1600, 1600, 3, 0, 0, 0, 0, 0)
            + ints(40) + sel + ints(-1, 0) + ints(40) + sel + ints(1, 2) + ints(41) + sel + ints(2, 1) + ints(42) + sel + ints(4, -1)
            + ints(43) + sel + ints(44) + sel + ints(45) + above + ints(46) + above + ints(1) + ints(47) + sel + ints(1, 2, 1)
            + ints(48) + sel + ints(49) + ints(54, 0) + packstring(b"shadowmapangle") + ints(30)
            + ints(54, 1) + packstring(b"sunlightscale") + struct.pack("<f", 0.5) + ints(54, 2) + packstring(b"maptitle") + packstring(b"t")
            + ints(50, -1) + ints(50, 10) + ints(38, 0))


def position(cn, x, y, z, lifebit=0):
    flags = 0
    coords = b""
    for k, v in enumerate((x, y, z)):
        v = int(v * 16)
        if v < 0 or v > 0xFFFF:
            flags |= 1 << k
            coords += struct.pack("<i", v)[:3]
        else:
            coords += struct.pack("<H", v)
    return ints(4) + packuint(cn) + bytes([lifebit << 3]) + packuint(flags) + coords + b"\x90\x7e\x5a\x00\x90\x7e"


def clientseeds():
    hello = ints(1, 0, 259, 1234, 1) + packstring(b"a server") + packstring(b"")
    welcome = (ints(2, 22) + packstring(b"gen20") + ints(0, 1, 33, 600) + ints(58, 2, 1, 1, -1) + ints(91, 1, -1, 92, 50, -1)
               + ints(24) + packstring(b"good") + ints(3) + packstring(b"") + ints(61, 0) + packstring(b"good") + ints(-1)
               + ints(17, 0, 1, 100, 100, 25, 0, 6, 0, 0, 0, 0, 1, 40)
               + ints(37, 1, 0, 2, 0, 0, 1, 100, 100, 0, 0, 6, 0, 0, 0, 0, 0, 10, -1)
               + ints(3, 1) + packstring(b"bob") + packstring(b"evil") + ints(0))
    chat = bundle(1, ints(5) + packstring(b"hi there") + ints(101) + packstring(b"rob") + ints(102, 3) + ints(32, 45))
    game = bundle(1, ints(18, 2, 100, 100, 0, 0, 6, 0, 0, 0, 0, 0, 10, 20, 3, 21))
    return {
        "join.bin": packet(1, hello) + packet(1, welcome) + packet(0, position(1, 512, 512, 520)),
        "chat.bin": packet(1, ints(3, 1) + packstring(b"bob") + packstring(b"good") + ints(0)) + packet(1, chat)
                    + packet(1, ints(84, 1) + packstring(b"team") + ints(35) + packstring(b"motd")),
        "play.bin": packet(1, ints(3, 1) + packstring(b"bob") + packstring(b"good") + ints(0)) + packet(1, game)
                    + packet(0, position(1, -1, 4096, 30, 1)) + packet(0, ints(28, 1, 2, 3, 29, 1, 4, 111))
                    + packet(1, ints(11, 1, 0, 5, 5, 19, 0, 12, 1, 0, 20, 90, 0, 7, 1)),
        "mapswitch.bin": packet(1, ints(22) + packstring(b"gen33") + ints(2, 0, 36, 1, 8, 2, 9, -1), mapsload=True)
                         + packet(1, ints(22) + packstring(b"../x") + ints(1, 1)) + packet(1, ints(22) + packstring(b"") + ints(-2, 0)),
        # Item, teleport and jump-pad messages naming -1, indexes past the
        # list and entities of the wrong type, around valid ones.
        "items.bin": packet(1, ints(22) + packstring(b"gen33") + ints(0, 1, 36, 0, 8, 3, 14, 99999, 9, -1), mapsload=True)
                     + packet(1, ints(3, 1) + packstring(b"bob") + packstring(b"good") + ints(0))
                     + packet(1, ints(25, -1, 25, 1000000, 25, 3, 27, -7, 1, 27, 70000, 0, 27, 3, 1, 27, 3, 999))
                     + packet(0, ints(28, 1, -1, 0, 28, 1, 5000, 2, 28, 1, 0, 1, 29, 1, -1, 29, 1, 100000, 29, 1, 0)),
        "lists.bin": packet(1, ints(62, 1, 8) + packstring(b"good") + packstring(b"") + ints(0, 5)
                            + ints(83, 1, 2, 2, 1, 0, -1, 0, 1, 1, 1, 3, 160, 160, 32)
                            + ints(104, 0, 0, 1, 1, 1, 90, 16, 16, 16, 1, 2, -1) + ints(106, 1, 2, -1)
                            + ints(107, 1, 16, 16, 16, 1, 1, 90, -1) + ints(109, 1, 1, 0, 2, 5, 16, 16, 16, 1, 90, -1)
                            + ints(69, 2) + packstring(b"demo one") + packstring(b"demo two")
                            + ints(88) + packstring(b"domain") + ints(7) + packstring(b"challenge")
                            + ints(95, 130, 0, 1, 50, 0) + packstring(b"bot") + packstring(b"evil")),
        "edits.bin": packet(1, ints(3, 1) + packstring(b"bob") + packstring(b"good") + ints(0))
                     + packet(1, bundle(1, ints(38, 1, 40) + ints(*range(15)) + ints(54, 2) + packstring(b"skybox") + packstring(b"sky")
                                        + ints(53, 1, 4, 2) + b"\x01\x02" + ints(49, 38, 0)))
                     + packet(1, ints(53, 1, len(SOLIDCLIP), len(zlib.compress(SOLIDCLIP, 9))) + zlib.compress(SOLIDCLIP, 9)
                              + bundle(1, everyedit())),
        "hostile.bin": packet(1, ints(1, 0, 258, 0, 0) + packstring(b"") + packstring(b""))
                       + packet(1, bundle(1, bundle(1, ints(5) + packstring(b"deep"))))
                       + packet(1, ints(85, 1) + packuint(5000) + ints(5) + packstring(b"cut"))
                       + packet(1, ints(3, 300) + packstring(b"far") + packstring(b"") + ints(0, 0))
                       + packet(1, ints(31, -2147483648) + ints(92, 5000, 7)) + packet(1, ints(35) + packstring(b"x" * 6000) + ints(33, 0))
                       + packet(1, ints(5) + packstring(b"no speaker"), unsequenced=True) + packet(2, b"\x34raw map bytes")
                       + packet(0, ints(5, 1)) + packet(1, ints(3, 1) + packstring(b"bob")[:-1]),
    }


def md3seeds():
    """Whole MD3 files: the generated cube of one and two frames with its
    tag, a file of two surfaces and no tags, and a few damaged ones."""
    cube = makemd3.cubemodel(2)
    return {
        "cube2": cube,
        "cube1": makemd3.cubemodel(1),
        "twosurfaces": makemd3.md3file(1, [makemd3.cubesurface(1), makemd3.cubesurface(1)]),
        "version16": makemd3.md3file(1, [makemd3.cubesurface(1)], version=16),
        "truncated": cube[:len(cube) - 20],
        "header": cube[:108],
    }


def md2seeds():
    """Whole MD2 files: the generated fan and a small strip and fan, and a
    few damaged ones."""
    quad = [(0, 0, 0), (64, 0, 0), (64, 64, 0), (0, 64, 0)]
    corners = [(0, 0, 0), (1, 0, 1), (1, 1, 2), (0, 1, 3)]
    small = mapmodels.md2file([quad, [(x, y, 8) for x, y, _ in quad]],
                              [(True, corners), (False, [corners[0], corners[2], corners[3]])])
    return {
        "fan": mapmodels.fan(),
        "small": small,
        "version9": mapmodels.md2file([quad], [(True, corners)], version=9),
        "truncated": small[:len(small) - 30],
        "header": small[:68],
        "badindex": small[:-20] + struct.pack("<i", 9) + small[-16:],
    }


def objseeds():
    """OBJ texts: the generated crate and rock, and one of every kind of
    reference, group and long line."""
    mixed = ("# every kind\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1 0\nvn 0 0 1\n"
             "f 1 2 3\ng first\nf 1/1 2/2 3/1 4/2\nf -1//-1 -2//1 -3/1/1 x 4/\ng\ng second\n"
             "f 1/1/1 2 3/2/ 4//\nf 1\nf 1 2\no thing\ns 1\nusemtl none\n" + "v" * 600 + " 1 2 3\nf -1 1 2\n")
    return {
        "crate": mapmodels.crate(32).text().encode(),
        "rock": mapmodels.rock().text().encode(),
        "mixed": mixed.encode(),
    }


def meshanimseeds(mesh, anims, small, smallanim):
    """The seeds of a text format of mesh and animation files: the humanoid's
    mesh alone, followed (after a zero byte) by its "forward" or "attack 1",
    and cut; a small mesh followed by a small animation."""
    return {
        "humanoid": mesh,
        "forward": mesh + b"\0" + anims["forward"],
        "attack": mesh + b"\0" + anims["attack 1"],
        "small": small + b"\0" + smallanim,
        "truncated": mesh[:len(mesh) // 3],
    }


def md5seeds():
    """The generated humanoid's mesh alone and followed (after a zero byte)
    by two of its animations, a small mesh with a hand-written animation of
    every component kind, and a few damaged ones."""
    mesh = makemodels.humanmesh().encode()
    anims = {name: makemodels.humananim(poses, rate).encode() for name, poses, rate in makemodels.HUMANANIMS}
    small = (b"MD5Version 10\nnumJoints 2\nnumMeshes 1\njoints {\n\t\"root\" -1 ( 0 0 0 ) ( 0 0 0 )\n"
             b"\tchild 0 ( 0 0 1 ) ( 0.1 0 0 )\n}\nmesh {\n\t// meshes: small\n\tshader \"skin.png\"\n"
             b"\tnumverts 4\n\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 1 0 ) 1 2\n\tvert 2 ( 0 1 ) 3 1\n\tvert 3 ( 1 1 ) 0 3\n"
             b"\tnumtris 2\n\ttri 0 0 1 2\n\ttri 1 1 3 2\n\tnumweights 4\n\tweight 0 0 1 ( 0 0 0 )\n"
             b"\tweight 1 0 0.5 ( 1 0 0 )\n\tweight 2 1 0.5 ( 1 0 -1 )\n\tweight 3 1 1 ( 0 1 0 )\n}\n")
    smallanim = (b"MD5Version 10\nnumFrames 3\nnumJoints 2\nframeRate 10\nnumAnimatedComponents 7\n"
                 b"hierarchy {\n\t\"root\" -1 7 0\n\t\"child\" 0 56 3\n}\nbounds {\n\t( 0 0 0 ) ( 1 1 1 )\n}\n"
                 b"baseframe {\n\t( 0 0 0 ) ( 0 0 0 )\n\t( 0 0 1 ) ( 0 0 0 )\n}\n"
                 b"frame 0 {\n 1 2 3 0.1 0.2 0.3\n}\nframe 2 {\n 4\n 5 6\n}\n")
    return dict(meshanimseeds(mesh, anims, small, smallanim),
                badanim=small + b"\0" + smallanim.replace(b"numFrames 3", b"numFrames 2").replace(b"56 3", b"63 3"))


def iqmseeds():
    """Whole iqm files: the generated humanoid with its animations, a small
    file of every array and channel kind, one without normals or blends,
    and a few damaged ones."""
    human = makemodels.humaniqm()
    floats = lambda values: struct.pack("<%df" % len(values), *values)
    quad = [(0, 0, 7, 3, floats([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0])), (1, 0, 7, 2, floats([0, 0, 1, 0, 1, 1, 0, 1]))]
    arrays = quad + [(2, 0, 7, 3, floats([0, 0, 1] * 4)), (3, 0, 7, 4, floats([1, 0, 0, 1] * 4)),
                     (6, 0, 1, 4, bytes(range(16))), (4, 0, 1, 4, bytes([0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0])),
                     (5, 0, 1, 4, bytes([200, 55, 0, 0, 255, 0, 0, 0, 127, 128, 0, 0, 1, 1, 0, 0]))]
    arrays = [(kind, fmt, size, data) for kind, _, fmt, size, data in arrays]
    joints = [("root", -1, (0, 0, 0), (0, 0, 0, 2), (1, 1, 1)), ("child", 0, (0, 1, 1), (0.1, 0.2, 0.3, -1), (1, 1, 1))]
    poses = [(-1, 0x3FF, [0, 0, 0, 0, 0, 0, 1, 1, 1, 1], [0.01] * 10), (0, 0x48, [0, 0, 1, 0, 0, 0, 1, 1, 1, 1], [0.5] * 10)]
    anims = [("walk", 0, 2, 10.0, 1), ("run", 1, 2, 20.0, 0), ("none", 0, 0, 0.0, 0)]
    frames = list(range(36))
    small = makemodels.iqmbytes([("quad", "skin", 0, 4, 0, 2), ("empty", "", 4, 0, 2, 0)], arrays, [(0, 1, 2), (0, 2, 3)],
                                joints, poses, anims, frames, channels=12)
    plain = makemodels.iqmbytes([("quad", "", 0, 4, 0, 2)], [a for a in arrays if a[0] in (0, 1)], [(0, 2, 1), (0, 3, 2)],
                                joints[:1], poses[:1], anims[:1], frames[:20], channels=10)
    return {
        "humanoid": human,
        "small": small,
        "plain": plain,
        "version1": small[:16] + struct.pack("<I", 1) + small[20:],
        "badcorner": makemodels.iqmbytes([("quad", "", 0, 3, 0, 2)], arrays, [(0, 1, 2), (0, 2, 3)], joints),
        "truncated": human[:len(human) // 2],
        "header": human[:124],
    }


def smdseeds():
    """The generated humanoid's mesh alone and followed (after a zero byte)
    by two of its animations, a small mesh of every line kind with an
    animation of skipped times and bones, and a few damaged ones."""
    mesh = makemodels.humansmd().encode()
    anims = {name: makemodels.humansmdanim(poses).encode() for name, poses, rate in makemodels.HUMANANIMS}
    small = (b"// every kind of line\nversion 1\nnodes\n0 \"the root\" -1\n1 child 0\n3 far 1\nend\n"
             b"skeleton\ntime 1\n1 0 0 1 0 0 0\ntime 0\n0 0 0 0 0.1 0.2 0.3\n1 0 0 1 0 0 1.57\nend\n"
             b"triangles\n\"a skin\"\n0 0 0 0 0 0 1 0 0\n0 1 0 0 0 0 1 1 0 1 1 1\n"
             b"1 0 1 0 0 0 1 0 1 3 1 0.5 0 0.3 3 0.0005\nother\n0 0 0 0 0 0 1 0\n0 0 0 0 0 0 1 0 0\n"
             b"3 0 0 1 0 0 1 0 0\n1 0 1 0 0 0 1 0 0\n; a comment\nend\nvertexanimation\ntime 0\nend\n")
    smallanim = (b"version 1\nnodes\n0 root -1\n1 child 0\n2 two 0\n3 far 1\nend\ntriangles\nend\nskeleton\n"
                 b"0 5 5 5 0 0 0\ntime 0\n1 0 0 1 0 0 0\ntime 3\n3 1 1 1 0 1 0\ntime -2\n0 1 1 1 0 0 0\n"
                 b"time 1\n0 0 0 1 3.14 0 0\nend\n")
    return dict(meshanimseeds(mesh, anims, small, smallanim), badnodes=b"nodes\n0 a 1\n1 b -1\nend\n\0" + smallanim)


# --- waypoint files --------------------------------------------------------------------

def waypointfile(points, magic=b"OWPT", count=None):
    """The content of a waypoint file (before gzip): magic, count, then per
    waypoint x, y, z, the number of links and the links."""
    out = bytearray(magic) + struct.pack("<H", len(points) if count is None else count)
    for x, y, z, links in points:
        out += struct.pack("<fffB", x, y, z, len(links))
        for n in links:
            out += struct.pack("<H", n)
    return bytes(out)


def waypointseeds():
    """A ring of five waypoints around a raised one, and the files the
    reader refuses: cut short, a wrong magic, seven links, a link beyond the
    count, a count above the limit. zerolinks holds links of 0 between real
    ones, which reading packs."""
    ring = [(100, 100, 0, [2, 5]), (200, 100, 0, [3, 1]), (200, 200, 0, [4, 2]),
            (100, 200, 0, [1, 3]), (150, 150, 64, [1, 2, 3, 4])]
    good = waypointfile(ring)
    return {
        "good": good,
        "empty": waypointfile([]),
        "truncated": good[: len(good) - 5],
        "wrongmagic": waypointfile(ring, magic=b"OWPX"),
        "sevenlinks": waypointfile(ring[:4] + [(150, 150, 64, [1, 2, 3, 4, 1, 2, 3])]),
        "linkbeyond": waypointfile(ring[:4] + [(150, 150, 64, [1, 2, 6])]),
        "deletionmark": waypointfile(ring[:4] + [(150, 150, 64, [65535])]),
        "toomany": waypointfile(ring, count=65534),
        "notfinite": waypointfile(ring[:4] + [(150, float("nan"), 64, [1])]),
        "zerolinks": waypointfile(ring[:4] + [(150, 150, 64, [0, 2, 0, 3])]),
    }


def clipboardseeds():
    """Raw clipboards (a form byte 0, or 2 for a raw length beyond the data)
    and packed ones (form 1, the raw length, the zlib bytes); the forms the
    reader refuses: a grid not a power of two, a negative size, an orientation
    out of range, a tree nested too deep."""
    tree = blockheader((0, 0, 0), (1, 1, 1), 16, 5) + b"\xff" + cubeleaf(3) * 8
    return {
        "solid.bin": b"\0" + SOLIDCLIP,
        "tree.bin": b"\0" + tree,
        "cut.bin": b"\2" + blockheader((1, 1, 1), (3, 1, 1), 8, 0) + cubeleaf()[:10],
        "packed.bin": b"\1" + struct.pack("<i", len(SOLIDCLIP)) + zlib.compress(SOLIDCLIP, 9),
        "badgrid.bin": b"\0" + blockheader((0, 0, 0), (1, 1, 1), 3, 0) + cubeleaf(),
        "negative.bin": b"\0" + blockheader((0, 0, 0), (1, -1, 1), 8, 0),
        "orient.bin": b"\0" + blockheader((0, 0, 0), (1, 1, 1), 8, 6) + cubeleaf(),
        "deep.bin": b"\0" + blockheader((0, 0, 0), (1, 1, 1), 8, 0) + b"\xff" * 17,
    }


def brushfileseeds():
    """Brush files after the gzip layer: two cells, a tree, magic and version
    only, version 1, a wrong magic, a negative size, a cut tree."""
    head = b"OEBR" + struct.pack("<i", 0)
    return {
        "cells.obr": head + SOLIDCLIP,
        "tree.obr": head + blockheader((0, 0, 0), (1, 1, 1), 16, 5) + b"\xff" + cubeleaf(3) * 8,
        "empty.obr": head,
        "version1.obr": b"OEBR" + struct.pack("<i", 1) + SOLIDCLIP,
        "magic.obr": b"OEBX" + struct.pack("<i", 0) + SOLIDCLIP,
        "negative.obr": head + blockheader((0, 0, 0), (1, -1, 1), 8, 0),
        "cut.obr": head + SOLIDCLIP[:60],
    }


def masterseeds():
    """The seed byte of the read sizes, then what the master sends."""
    return {
        "registration": b"\x01succreg\nfailreg no room\nsucc\nfailreg\n",
        "auth": b"\x07chalauth 1 c0ffee\nsuccauth 1\nfailauth 2\nreqauth 3 bob\n",
        "bans": b"\x03addgban 127.0.0.5\naddgban 10\naddgban 300.1\ncleargbans\nclearg\n",
        "unterminated": b"\x05succreg\nfailreg partial line without an end",
        "crlf": b"\x09succreg\r\nfailreg why\r\n\r\n\n\x00\n",
        "long": b"\x02failreg " + b"x" * 70000 + b"\n",
    }


def serverlistseeds():
    return {
        "plain.txt": b"addserver 127.0.0.1 28785\naddserver host.example 1234 secret\n",
        "hostile.txt": b'quit\necho x\naddserver "we^"ird;quit" 2345 "pw"\naddserver a 0; addserver b 70000\n',
        "comments.txt": b"// addserver c 1\n[addserver d 2]\naddserver e 3 // tail\naddserver",
        "quotes.txt": b'addserver "unterminated 5\naddserver "" 6\naddserver x 12ab\naddserver y -1',
        "empty.txt": b"",
    }


def demofile(records, version=1, protocol=259, magic=b"QUILLMARROW_DEMO"):
    """The uncompressed content of a demo: header, then (time, channel,
    data, length or None for the data's) records."""
    out = magic + struct.pack("<ii", version, protocol)
    for time, channel, data, length in records:
        out += struct.pack("<iii", time, channel, len(data) if length is None else length) + data
    return out


def demoseeds():
    """Demo files as recorded (gzip) and as their raw content: a welcome and
    a few records; the headers and records playback refuses."""
    good = demofile([(0, 1, bytes([0, 1, 2, 3]), None), (40, 0, b"\x09" * 20, None), (90, 1, b"", None)])
    return {
        "good.dmo": gzip.compress(good, mtime=0),
        "raw": good,
        "newer.dmo": gzip.compress(demofile([], version=2), mtime=0),
        "older": demofile([], protocol=258),
        "wrongmagic": demofile([], magic=b"QUILLMARROW_DEMX"),
        "truncated.dmo": gzip.compress(good[:-7], mtime=0),
        "negative": demofile([(0, 1, b"", -4)]),
        "channel7": demofile([(0, 7, b"ab", None)]),
        "huge": demofile([(0, 1, b"", (16 << 20) + 1)]),
    }


def writeall(corpus):
    made = {"mapfile": mapseeds(), "vexamap": vexaseeds(), "gzip": gzipseeds(), "zip": zipseeds(), "utf8": utf8seeds(), "wire": wireseeds(),
            "authkeys": authseeds(), "script": scriptseeds(), "scriptlist": listseeds(), "dds": ddsseeds(),
            "imagename": imagenameseeds(), "clientpackets": clientseeds(), "imagefile": imagefileseeds(), "infoquery": infoseeds(),
            "md3": md3seeds(), "md2": md2seeds(), "obj": objseeds(),
            "md5": md5seeds(), "iqm": iqmseeds(), "smd": smdseeds(), "waypoints": waypointseeds(),
            "clipboard": clipboardseeds(), "brushfile": brushfileseeds(),
            "masterlines": masterseeds(), "serverlist": serverlistseeds(), "demo": demoseeds()}
    for target, seeds in made.items():
        folder = os.path.join(corpus, target)
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            if not name.startswith("crash-") and name not in seeds:
                os.remove(os.path.join(folder, name))
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    commandline("makefuzzcorpus.py [CORPUSFOLDER]", 1)
    writeall(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests", "fuzz", "corpus"))
