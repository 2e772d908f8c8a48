#!/usr/bin/env python3
"""Prints how the folders under engine/ include each other.

Every quoted include of a header in another engine folder counts as an edge
from the including folder to the included one. The report gives the number of
such includes, the pairs of folders that include each other, and the strongly
connected components of the folder graph (a component of more than one folder
is an include cycle). With -v it also lists every edge with its count.

Run from the source root or pass the root: tools/includecycles.py [-v] [ROOT]
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"engine/([^/"]+)/')


def folderedges(root):
    """Returns {(from, to): count} for includes between engine folders."""
    engine = os.path.join(root, "engine")
    edges = {}
    folders = sorted(f for f in os.listdir(engine) if os.path.isdir(os.path.join(engine, f)))
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(engine, folder)):
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                with open(os.path.join(dirpath, name), encoding="latin-1") as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if m and m.group(1) != folder:
                            key = (folder, m.group(1))
                            edges[key] = edges.get(key, 0) + 1
    return folders, edges


def components(folders, edges):
    """Tarjan's strongly connected components, largest first."""
    succ = {f: sorted({b for (a, b) in edges if a == f}) for f in folders}
    index, low, onstack, stack, result = {}, {}, set(), [], []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        onstack.add(v)
        for w in succ[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in onstack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                onstack.discard(w)
                comp.append(w)
                if w == v:
                    break
            result.append(sorted(comp))

    for f in folders:
        if f not in index:
            visit(f)
    return sorted(result, key=lambda c: (-len(c), c))


def main(argv):
    verbose = "-v" in argv
    args = [a for a in argv if a != "-v"]
    root = args[0] if args else os.getcwd()
    folders, edges = folderedges(root)
    pairs = sorted((a, b) for (a, b) in edges if a < b and (b, a) in edges)
    comps = components(folders, edges)
    cyclic = [c for c in comps if len(c) > 1]
    print("engine folders: %d" % len(folders))
    print("includes between folders: %d (%d folder edges)" % (sum(edges.values()), len(edges)))
    print("pairs that include each other: %d" % len(pairs))
    for a, b in pairs:
        print("  %s <-> %s (%d, %d)" % (a, b, edges[(a, b)], edges[(b, a)]))
    print("folder graph has cycles: %s" % ("yes" if cyclic else "no"))
    print("largest strongly connected component: %d" % (len(comps[0]) if comps else 0))
    for c in cyclic:
        print("  cycle: %s" % " ".join(c))
    if verbose:
        for (a, b), n in sorted(edges.items()):
            print("  %s -> %s %d" % (a, b, n))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
