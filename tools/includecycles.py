#!/usr/bin/env python3
"""Prints how the folders under engine/ include each other.

Every include of a header in another engine folder, in either spelling,
counts as an edge from the including folder to the included one. The report
gives the number of such includes, the pairs of folders that include each
other, the strongly connected components of the folder graph (a component of
more than one folder is an include cycle), and the includes that go against
the layer table (engine/layers.txt) with the table's listed exceptions. With
-v it also lists every edge with its count.

Run from the source root or pass the root: tools/includecycles.py [-v] [ROOT]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checkboundaries  # noqa: E402


def folderedges(root):
    """Returns {(from, to): count} for includes between engine folders."""
    engine = os.path.join(root, "engine")
    edges = {}
    folders = sorted(f for f in os.listdir(engine) if os.path.isdir(os.path.join(engine, f)))
    for _, _, _, src, dst in checkboundaries.engineincludes(root):
        edges[(src, dst)] = edges.get((src, dst), 0) + 1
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
    table = os.path.join(root, checkboundaries.LAYERS)
    if os.path.exists(table):
        layers = checkboundaries.readlayers(table)
        print("layer table exceptions: %d" % len(layers.allowed))
        for (a, b), reason in sorted(layers.allowed.items()):
            print("  %s -> %s (%d): %s" % (a, b, edges.get((a, b), 0), reason))
        offences = list(checkboundaries.layeroffences(root))
        print("includes against the layer table: %d" % len(offences))
        for rel, number, line, message in offences:
            print("  %s:%d: %s" % (rel, number, message))
    else:
        print("no layer table (%s)" % checkboundaries.LAYERS)
    if verbose:
        for (a, b), n in sorted(edges.items()):
            print("  %s -> %s %d" % (a, b, n))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
