#!/usr/bin/env python3
"""Reads an OBJ file of the mesh export back: counts its faces and checks that
every face corner names a position and a texture coordinate that exist.

Usage: objcheck.py FILE.obj EXPECTED_FACES
Exit status 0 when the file parses, every index is in range and the face count
is the expected one; otherwise a message and status 1."""
import sys


def check(path, expected):
    positions = texcoords = faces = 0
    materials = []
    refs = []
    with open(path) as f:
        for lineno, line in enumerate(f, 1):
            parts = line.split()
            if not parts or parts[0].startswith("#"):
                continue
            kind = parts[0]
            if kind == "v":
                if len(parts) != 4:
                    return "line %d: a position needs three numbers" % lineno
                [float(p) for p in parts[1:]]
                positions += 1
            elif kind == "vt":
                if len(parts) != 3:
                    return "line %d: a texture coordinate needs two numbers" % lineno
                [float(p) for p in parts[1:]]
                texcoords += 1
            elif kind == "f":
                if len(parts) != 4:
                    return "line %d: faces are triangles" % lineno
                for corner in parts[1:]:
                    v, t = corner.split("/")
                    refs.append((lineno, int(v), int(t)))
                faces += 1
            elif kind == "usemtl":
                materials.append(int(parts[1][len("slot"):]))
            elif kind not in ("mtllib", "g"):
                return "line %d: unknown line %r" % (lineno, kind)
    for lineno, v, t in refs:
        if not 1 <= v <= positions or not 1 <= t <= texcoords:
            return "line %d: index %d/%d out of range (%d positions, %d coordinates)" % (lineno, v, t, positions, texcoords)
    if materials != sorted(materials):
        return "materials out of order: %r" % materials
    if faces != expected:
        return "%d faces, expected %d" % (faces, expected)
    return None


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 1
    error = check(sys.argv[1], int(sys.argv[2]))
    if error:
        print("%s: %s" % (sys.argv[1], error))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
