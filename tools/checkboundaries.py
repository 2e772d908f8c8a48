#!/usr/bin/env python3
"""Checks the include boundaries between the top folders of the source tree.

- foundation/ includes nothing of engine/, game/ or platform/;
- engine/ includes only engine/ and foundation/ (it reaches the game through
  engine/gamehooks/gamehooks.h, which the game implements);
- engine/script/, the script language core, includes only itself and
  foundation/;
- platform/ includes only platform/, foundation/ and engine/system/system.h;
- no source file lies directly in engine/: each belongs to a subsystem folder;
- the folders of engine/ are ordered in layers (engine/layers.txt): a folder
  includes only folders of lower layers, folders of its own subsystem, and
  the exceptions the table lists with their reasons (at most five).

An include counts in either spelling, "engine/x.h" or <engine/x.h>. An
angle-bracket include of anything but a project folder (<SDL.h>, <GL/gl.h>)
is a system header and is not checked.

Prints each offending line as FILE:LINE: TEXT and exits with 1 when there is
one, else 0. Run from the source root or pass the root:
tools/checkboundaries.py [--require-layers] [ROOT]
Without engine/layers.txt the layer rule is not checked, unless
--require-layers makes a missing table an error.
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


LAYERS = "engine/layers.txt"
MAXEXCEPTIONS = 5
ENGINEINCLUDE = re.compile(r"engine/([^/]+)/")


class layertable:
    """engine/layers.txt: one layer a line, lowest first. Folders on one line
    share a layer and may not include each other, unless written together in
    parentheses, which makes them one subsystem. A line 'allow FROM TO REASON'
    lets FROM include TO against the order."""

    def __init__(self):
        self.layer = {}       # folder: layer number
        self.group = {}       # folder: subsystem number
        self.allowed = {}     # (from, to): reason
        self.errors = []      # (line number, message)

    def permits(self, src, dst):
        if src == dst or (src, dst) in self.allowed:
            return True
        if src not in self.layer or dst not in self.layer:
            return False
        if self.layer[dst] < self.layer[src]:
            return True
        return self.layer[dst] == self.layer[src] and self.group[dst] == self.group[src]


def readlayers(path):
    table = layertable()
    groups = 0
    layers = 0
    with open(path, encoding="latin-1") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if words[0] == "allow":
                if len(words) < 4:
                    table.errors.append((number, "an exception needs its folders and its reason: allow FROM TO REASON"))
                    continue
                table.allowed[(words[1], words[2])] = " ".join(words[3:])
                continue
            tokens = re.findall(r"\(|\)|[^\s()]+", line)
            ingroup = False
            for tok in tokens:
                if tok == "(":
                    if ingroup:
                        table.errors.append((number, "parentheses do not nest"))
                    ingroup = True
                    groups += 1
                elif tok == ")":
                    if not ingroup:
                        table.errors.append((number, "a ')' without its '('"))
                    ingroup = False
                else:
                    if tok in table.layer:
                        table.errors.append((number, "folder %s is listed twice" % tok))
                    if not ingroup:
                        groups += 1
                    table.layer[tok] = layers
                    table.group[tok] = groups
            if ingroup:
                table.errors.append((number, "a '(' without its ')'"))
            layers += 1
    if len(table.allowed) > MAXEXCEPTIONS:
        table.errors.append((0, "%d exceptions: at most %d may be listed" % (len(table.allowed), MAXEXCEPTIONS)))
    for (a, b) in table.allowed:
        for name in (a, b):
            if name not in table.layer:
                table.errors.append((0, "the exception %s -> %s names a folder the table does not list" % (a, b)))
    return table


def engineincludes(root):
    """Yields (path, line number, line, from folder, to folder) for each
    include of another engine folder's header, in either spelling."""
    engine = os.path.join(root, "engine")
    if not os.path.isdir(engine):
        return
    for folder in sorted(os.listdir(engine)):
        if not os.path.isdir(os.path.join(engine, folder)):
            continue
        for path in sourcefiles(root, "engine/" + folder):
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            with open(path, encoding="latin-1") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    to = ENGINEINCLUDE.match(m.group(2))
                    if to and to.group(1) != folder:
                        yield rel, number, line.rstrip("\n"), folder, to.group(1)


def layeroffences(root, requirelayers=False):
    """Yields (path, line number, line, message) for each include against the
    layer table, and for each fault of the table itself."""
    path = os.path.join(root, LAYERS)
    if not os.path.exists(path):
        if requirelayers:
            yield LAYERS, 0, "", "the layer table is missing"
        return
    table = readlayers(path)
    for number, message in table.errors:
        yield LAYERS, number, "", message
    engine = os.path.join(root, "engine")
    for folder in sorted(os.listdir(engine)):
        if os.path.isdir(os.path.join(engine, folder)) and folder not in table.layer:
            yield LAYERS, 0, "", "engine/%s/ has no layer in the table" % folder
    for rel, number, line, src, dst in engineincludes(root):
        if table.permits(src, dst):
            continue
        if src in table.layer and dst in table.layer and table.layer[dst] > table.layer[src]:
            why = "engine/%s/ includes engine/%s/ of a higher layer" % (src, dst)
        elif src in table.layer and dst in table.layer:
            why = "engine/%s/ includes engine/%s/ of the same layer, another subsystem" % (src, dst)
        else:
            why = "engine/%s/ includes engine/%s/, which the layer table does not order" % (src, dst)
        yield rel, number, line, why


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
    args = [a for a in argv[1:] if a != "--require-layers"]
    root = args[0] if args else "."
    found = False
    for rel, number, line, message in list(offences(root)) + list(layeroffences(root, "--require-layers" in argv)):
        found = True
        print(f"{rel}:{number}: {line}" if number else rel)
        print(f"error: {message}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
