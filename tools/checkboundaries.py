#!/usr/bin/env python3
"""Checks the include boundaries between the top folders of the source tree.

- foundation/ includes nothing of engine/, game/ or platform/;
- engine/ includes only engine/ and foundation/ (it reaches the game through
  engine/gamehooks/gamehooks.h, which the game implements);
- engine/script/, the script language core, includes only itself and
  foundation/;
- platform/ includes only platform/, foundation/ and engine/system/system.h;
- no source file lies directly in engine/: each belongs to a subsystem folder.

An include counts in either spelling, "engine/x.h" or <engine/x.h>. An
angle-bracket include of anything but a project folder (<SDL.h>, <GL/gl.h>)
is a system header and is not checked.

Prints each offending line as FILE:LINE: TEXT and exits with 1 when there is
one, else 0. Run from the source root or pass the root:
tools/checkboundaries.py [ROOT]
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]*)[>"]')
PROJECTFOLDERS = ("foundation/", "engine/", "game/", "platform/", "tests/", "bench/", "tools/")

# (folder, what its includes may name, what the error says); the first rule
# whose folder holds the file applies, so the narrower folders come first.
RULES = [
    ("engine/script/", re.compile(r"(engine/script|foundation)/"), "engine/script/ includes a header outside engine/script/ and foundation/"),
    ("foundation/", re.compile(r"foundation/"), "foundation/ includes a header from engine/, game/ or platform/"),
    ("engine/", re.compile(r"(engine|foundation)/"), "engine/ includes a header outside engine/ and foundation/"),
    ("platform/", re.compile(r"(platform/|foundation/|engine/system/system\.h$)"), "platform/ includes a header outside platform/, foundation/ and engine/system/system.h"),
]


def sourcefiles(root, folder):
    for dirpath, _, files in os.walk(os.path.join(root, folder)):
        for name in sorted(files):
            if name.endswith((".cpp", ".h", ".c", ".mm", ".m")):
                yield os.path.join(dirpath, name)


def offences(root):
    """Yields (path, line number, line, message) for each broken rule."""
    for top in ("foundation", "engine", "platform"):
        for path in sourcefiles(root, top):
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            rule = next(r for r in RULES if rel.startswith(r[0]))
            with open(path, encoding="latin-1") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    bracket, name = m.groups()
                    # A quoted include names a project path; one in angle
                    # brackets is checked only when it names a project folder.
                    if bracket == "<" and not name.startswith(PROJECTFOLDERS):
                        continue
                    if not rule[1].match(name):
                        yield rel, number, line.rstrip("\n"), rule[2]
    engine = os.path.join(root, "engine")
    for name in sorted(os.listdir(engine)) if os.path.isdir(engine) else []:
        if os.path.isfile(os.path.join(engine, name)) and name.endswith((".cpp", ".h")):
            yield "engine/" + name, 0, "", "source files directly in engine/ belong in a subsystem folder"


def main(argv):
    root = argv[1] if len(argv) > 1 else "."
    found = False
    for rel, number, line, message in offences(root):
        found = True
        print(f"{rel}:{number}: {line}" if number else rel)
        print(f"error: {message}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
