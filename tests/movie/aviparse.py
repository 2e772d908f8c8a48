#!/usr/bin/env python3
"""An independent reader of the movie files: walks the RIFF tree of an OpenDML
AVI file, checks every header, stream format and index against the chunks
they describe, and prints a summary as JSON.

Usage: aviparse.py FILE [name=value ...]
  Each name=value is an expectation on the summary (frames=10, segments=2,
  videochunks=8, soundchunks=3, streams=1, width=320, ...); the exit status is
  1 when a check or an expectation fails. Standard library only.
"""
import json
import struct
import sys


class bad(Exception):
    pass


def need(cond, message):
    if not cond:
        raise bad(message)


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def u64(b, o):
    return struct.unpack_from("<Q", b, o)[0]


def chunks(data, start, end):
    """(code, offset of the header, size, offset of the data) of each chunk in start..end."""
    pos = start
    while pos < end:
        need(pos + 8 <= end, "chunk header at %d runs past its parent (ends %d)" % (pos, end))
        code = data[pos:pos + 4].decode("latin-1")
        size = u32(data, pos + 4)
        need(pos + 8 + size <= end, "chunk %r at %d of %d bytes runs past its parent (ends %d)" % (code, pos, size, end))
        yield code, pos, size, pos + 8
        pos += 8 + size + (size & 1)
    need(pos == end, "chunks end at %d, parent at %d" % (pos, end))


def listkind(data, ofs):
    return data[ofs:ofs + 4].decode("latin-1")


def readsuperindex(data, ofs, size, code):
    need(size == 16408, "indx size %d" % size)
    need(u16(data, ofs) == 4 and data[ofs + 2] == 0 and data[ofs + 3] == 0, "indx header")
    inuse = u32(data, ofs + 4)
    need(data[ofs + 8:ofs + 12].decode("latin-1") == code, "indx chunk code")
    entries = []
    for i in range(inuse):
        e = ofs + 24 + 16 * i
        entries.append((u64(data, e), u32(data, e + 8), u32(data, e + 12)))
    return entries


def readstreams(data, hdrl, end, summary):
    streams = []
    for code, pos, size, d in chunks(data, hdrl, end):
        if code == "avih":
            need(size == 56, "avih size %d" % size)
            summary["usecperframe"] = u32(data, d)
            need(u32(data, d + 12) == 0x30, "avih flags")
            summary["avihframes"] = u32(data, d + 16)
            summary["streams"] = u32(data, d + 24)
            summary["width"], summary["height"] = u32(data, d + 32), u32(data, d + 36)
        elif code == "LIST" and listkind(data, d) == "strl":
            s = {}
            for c2, p2, s2, d2 in chunks(data, d + 4, d + size):
                if c2 == "strh":
                    need(s2 == 56, "strh size %d" % s2)
                    s["type"] = listkind(data, d2)
                    s["scale"], s["rate"] = u32(data, d2 + 20), u32(data, d2 + 24)
                    s["length"] = u32(data, d2 + 32)
                    s["samplesize"] = u32(data, d2 + 44)
                elif c2 == "strf":
                    s["strfsize"] = s2
                    if s.get("type") == "vids":
                        need(s2 == 40, "video strf size %d" % s2)
                        need(u32(data, d2) == 40, "bitmap header size")
                        need(u16(data, d2 + 12) == 3 and u16(data, d2 + 14) == 12, "planes and bits")
                        need(listkind(data, d2 + 16) == "I420", "video compression")
                        s["imagesize"] = u32(data, d2 + 20)
                        s["w"], s["h"] = u32(data, d2 + 4), u32(data, d2 + 8)
                    else:
                        need(s2 == 18, "sound strf size %d" % s2)
                        need(u16(data, d2) == 1, "PCM format tag")
                        s["channels"], s["freq"] = u16(data, d2 + 2), u32(data, d2 + 4)
                        s["bytespersec"], s["align"], s["bits"] = u32(data, d2 + 8), u16(data, d2 + 12), u16(data, d2 + 14)
                        need(s["bytespersec"] == s["freq"] * s["align"], "bytes per second")
                elif c2 == "indx":
                    s["indx"] = readsuperindex(data, d2, s2, "00dc" if s.get("type") == "vids" else "01wb")
                elif c2 == "vprp":
                    need(s2 == 68, "vprp size %d" % s2)
            streams.append(s)
        elif code == "LIST" and listkind(data, d) == "odml":
            inner = list(chunks(data, d + 4, d + size))
            need(len(inner) == 1 and inner[0][0] == "dmlh" and inner[0][2] == 4, "odml holds dmlh of 4 bytes")
            summary["dmlhframes"] = u32(data, inner[0][3])
        elif code == "LIST" and listkind(data, d) == "INFO":
            inner = list(chunks(data, d + 4, d + size))
            need(inner[0][0] == "ISFT" and inner[0][2] == 20, "ISFT")
            summary["software"] = data[inner[0][3]:inner[0][3] + 19].decode("latin-1")
    return streams


def readchunkindex(data, ofs, size, code, segment):
    need(u16(data, ofs) == 2 and data[ofs + 2] == 0 and data[ofs + 3] == 1, "%s header" % code)
    count = u32(data, ofs + 4)
    need(size == 8 * count + 24, "%s size %d for %d entries" % (code, size, count))
    need(data[ofs + 8:ofs + 12].decode("latin-1") == code, "%s chunk code" % code)
    base = u64(data, ofs + 12)
    need(base == segment["movi"], "%s base offset %d, movi at %d" % (code, base, segment["movi"]))
    entries = []
    for i in range(count):
        e = ofs + 24 + 8 * i
        dataofs, csize = base + u32(data, e), u32(data, e + 4)
        entries.append((dataofs, csize))
    return entries


def parse(path):
    with open(path, "rb") as f:
        data = f.read()
    summary = {"segments": 0, "frames": 0, "videochunks": 0, "soundchunks": 0, "dups": 0, "segmentframes": []}
    streams = []
    segments = []
    first = True
    for code, pos, size, d in chunks(data, 0, len(data)):
        need(code == "RIFF", "top-level chunk %r" % code)
        kind = listkind(data, d)
        need(kind == ("AVI " if first else "AVIX"), "RIFF kind %r" % kind)
        seg = {"riff": pos, "movi": None, "chunks": {}, "idx1": None, "ix": {}}
        for c2, p2, s2, d2 in chunks(data, d + 4, d + size):
            if c2 == "LIST" and listkind(data, d2) == "hdrl":
                need(first, "hdrl outside the first segment")
                streams = readstreams(data, d2 + 4, d2 + s2, summary)
            elif c2 == "LIST" and listkind(data, d2) == "movi":
                seg["movi"] = d2
                for c3, p3, s3, d3 in chunks(data, d2 + 4, d2 + s2):
                    need(c3 in ("00dc", "01wb"), "movi chunk %r" % c3)
                    seg["chunks"][p3] = (c3, s3)
            elif c2 == "idx1":
                need(first, "idx1 outside the first segment")
                seg["idx1"] = [(data[d2 + 16 * i:d2 + 16 * i + 4].decode("latin-1"), u32(data, d2 + 16 * i + 4),
                                u32(data, d2 + 16 * i + 8), u32(data, d2 + 16 * i + 12)) for i in range(s2 // 16)]
                need(s2 % 16 == 0, "idx1 size")
            elif c2 in ("ix00", "ix01"):
                seg["ix"][c2] = (p2, s2 + 8, readchunkindex(data, d2, s2, "00dc" if c2 == "ix00" else "01wb", seg))
        need(seg["movi"] is not None, "segment without movi")
        segments.append(seg)
        first = False

    need(streams and streams[0].get("type") == "vids", "first stream is video")
    video = streams[0]
    need(video["imagesize"] == video["w"] * video["h"] * 3 // 2, "image size")
    need(summary["streams"] == len(streams), "avih streams %d, %d strl lists" % (summary["streams"], len(streams)))

    totalv = 0
    for n, seg in enumerate(segments):
        # Every index entry names a chunk of its own segment with that code and size.
        def checkentry(code, dataofs, csize):
            hdr = dataofs - 8
            need(hdr in seg["chunks"], "%s entry at %d names no chunk" % (code, hdr))
            need(seg["chunks"][hdr] == (code, csize), "%s entry at %d: chunk %r" % (code, hdr, seg["chunks"][hdr]))
        ix00 = seg["ix"].get("ix00")
        need(ix00 is not None, "segment %d has no ix00" % n)
        for dataofs, csize in ix00[2]:
            checkentry("00dc", dataofs, csize)
        for dataofs, csize in seg["ix"].get("ix01", (0, 0, []))[2]:
            checkentry("01wb", dataofs, csize)
        v = len(ix00[2])
        distinct = 0
        last = None
        for dataofs, _ in ix00[2]:
            if dataofs != last:
                distinct += 1
            last = dataofs
        sounds = len(seg["ix"].get("ix01", (0, 0, []))[2])
        vchunks = sum(1 for c in seg["chunks"].values() if c[0] == "00dc")
        schunks = sum(1 for c in seg["chunks"].values() if c[0] == "01wb")
        need(distinct == vchunks, "segment %d: %d distinct video entries, %d video chunks" % (n, distinct, vchunks))
        need(sounds == schunks, "segment %d: %d sound entries, %d sound chunks" % (n, sounds, schunks))
        if n == 0:
            need(seg["idx1"] is not None, "first segment without idx1")
            need(len(seg["idx1"]) == v + sounds, "idx1 holds %d entries" % len(seg["idx1"]))
            for code, flags, rel, csize in seg["idx1"]:
                need(flags == 0x10, "idx1 flags")
                checkentry(code, seg["movi"] + rel + 8, csize)
            need(summary["avihframes"] == v, "avih frames %d, first segment %d" % (summary["avihframes"], v))
            need(video["length"] == distinct, "video length %d, distinct %d" % (video["length"], distinct))
            if len(streams) > 1 and sounds:
                need(streams[1]["length"] == sounds, "sound length %d, chunks %d" % (streams[1]["length"], sounds))
        else:
            need(seg["idx1"] is None, "idx1 in segment %d" % n)
        # The super indexes point at this segment's indexes.
        need(n < len(video["indx"]), "video super index misses segment %d" % n)
        sofs, ssize, sdur = video["indx"][n]
        need((sofs, ssize, sdur) == (ix00[0], ix00[1], v), "video super index entry %d" % n)
        totalv += v
        summary["videochunks"] += vchunks
        summary["soundchunks"] += schunks
        summary["dups"] += v - distinct
        summary["segmentframes"].append(v)
    need(len(video["indx"]) == len(segments), "video super index entries %d" % len(video["indx"]))
    if len(streams) > 1:
        withsound = [s for s in segments if "ix01" in s["ix"]]
        need(len(streams[1]["indx"]) == len(withsound), "sound super index entries")
        for entry, seg in zip(streams[1]["indx"], withsound):
            p, s, entries = seg["ix"]["ix01"]
            need(entry == (p, s, len(entries)), "sound super index entry")
        summary["freq"], summary["channels"] = streams[1]["freq"], streams[1]["channels"]
    need(summary["dmlhframes"] == totalv, "dmlh frames %d, indexed %d" % (summary["dmlhframes"], totalv))
    summary["segments"] = len(segments)
    summary["frames"] = totalv
    summary["fps"] = video["rate"]
    return summary


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    try:
        summary = parse(sys.argv[1])
    except (bad, struct.error, UnicodeDecodeError, KeyError, IndexError) as e:
        print("FAILED: %s: %s" % (sys.argv[1], e))
        return 1
    print(json.dumps(summary, sort_keys=True))
    for expect in sys.argv[2:]:
        name, value = expect.split("=", 1)
        got = summary.get(name)
        if str(got) != value:
            print("FAILED: %s is %r, expected %s" % (name, got, value))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
