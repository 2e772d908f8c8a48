#!/usr/bin/env python3
"""The files that ship are what their generator writes: the generator runs
once into a temporary folder, and every file it writes must ship with the
same bytes, and every file in a folder it alone fills must be one it
writes. A failure names the first file that differs and the command that
writes the shipped files again.

Usage: shippedfiles.py GENERATOR SOURCEDIR, GENERATOR one of the names below.

The maps of tools/makemaps.py are compared by the map tests
(tests/bots/layoutmaps_test.cpp): most of them ship lit by the program, so
they are compared once loaded, not byte for byte.
"""
import os
import subprocess
import sys
import tempfile

# The generators whose output ships: where they write (a folder under the
# temporary root standing for the source tree), the folders they alone fill,
# with the files there that come from elsewhere, and how to run them again.
GENERATORS = {
    "makecaustics": {"folders": ["packages/caustics"]},
    "makeeffects": {"folders": ["packages/particles"]},
    # Rendered with Debian's python3-pil from fonts-dejavu-core, so run by
    # Debian's Python.
    "makefont": {"python": "/usr/bin/python3"},
    # Writes the corpus folder of each target it makes seeds for; inputs that
    # broke a reader (crash-*) are kept beside them, and hand-made corpora of
    # other targets are left alone.
    "makefuzzcorpus": {"into": "tests/fuzz/corpus", "folders": "each", "kept": "crash-"},
    "makeimages": {"folders": ["packages/brushes", "packages/hud", "packages/icons"]},
    # With tools/mapmodels.py, which it runs.
    "makemodels": {"folders": ["packages/models"]},
    "makeshaders": {},
    "makesounds": {"folders": ["packages/sounds"]},
    "maketextures": {"folders": ["packages/textures", "packages/skyboxes"],
                     "others": {"packages/textures/notexture.png": "makeimages"}},
}


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def walk(top):
    """The files under top, as paths relative to it with '/' between names."""
    found = []
    for folder, _, files in os.walk(top):
        found += [os.path.relpath(os.path.join(folder, f), top).replace(os.sep, "/") for f in files]
    return sorted(found)


def difference(a, b):
    """Where two different byte strings first part: the byte, and the line
    when both read as text."""
    at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    where = "at byte %d (%d bytes generated, %d shipped)" % (at, len(a), len(b))
    if b"\0" not in a and b"\0" not in b:
        line = a[:at].count(b"\n")
        text = []
        for t in (a, b):
            lines = t.split(b"\n")
            text.append(lines[line].decode("utf-8", "replace") if line < len(lines) else "")
        where += ", line %d:\n  generated: %s\n  shipped:   %s" % (line + 1, text[0], text[1])
    return where


def check(name, source):
    entry = GENERATORS[name]
    python = entry.get("python", sys.executable)
    rerun = "run `%s tools/%s.py` in the source folder and commit what it writes" % (entry.get("python", "python3"), name)
    advice = ("If the generator is right, %s; if the shipped files are, mend tools/%s.py until it writes them."
              % (rerun, name))
    into = entry.get("into", "")
    with tempfile.TemporaryDirectory(prefix="qmshipped") as root:
        out = os.path.join(root, into) if into else root
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        p = subprocess.run([python, os.path.join(source, "tools", name + ".py"), out], env=env, capture_output=True,
                           text=True)
        if "No module named 'PIL'" in p.stderr:
            fail("tools/%s.py needs Debian's python3-pil (.ci/setup installs it): apt-get install python3-pil" % name)
        if p.returncode != 0:
            fail("tools/%s.py %s ended with status %d\n%s%s" % (name, out, p.returncode, p.stdout, p.stderr))
        written = walk(out)
        if not written:
            fail("tools/%s.py wrote nothing into %s" % (name, out))

        differing, unshipped = [], []
        for path in written:
            shipped = os.path.join(source, into, path)
            if not os.path.isfile(shipped):
                unshipped.append(path)
                continue
            with open(os.path.join(out, path), "rb") as f:
                made = f.read()
            with open(shipped, "rb") as f:
                kept = f.read()
            if made != kept:
                differing.append((path, difference(made, kept)))

        # Files that ship in a folder only this generator fills, though it no
        # longer writes them.
        folders = entry.get("folders", [])
        if folders == "each":
            folders = sorted({p.split("/")[0] for p in written})
        others = entry.get("others", {})
        stale = []
        for folder in folders:
            for path in walk(os.path.join(source, into, folder)):
                full = folder + "/" + path
                if full not in written and os.path.join(into, full) not in others and \
                        not (entry.get("kept") and os.path.basename(path).startswith(entry["kept"])):
                    stale.append(full)

    def named(path):
        return os.path.join(into, path) if into else path

    problems = []
    if differing:
        path, where = differing[0]
        problems.append("%d shipped file(s) differ from what tools/%s.py writes; the first, %s, %s"
                        % (len(differing), name, named(path), where))
        problems += ["also differs: " + named(p) for p, _ in differing[1:10]]
    if unshipped:
        problems.append("tools/%s.py writes %d file(s) that do not ship: %s"
                        % (name, len(unshipped), ", ".join(named(p) for p in unshipped[:10])))
    if stale:
        problems.append("%d shipped file(s) that tools/%s.py no longer writes (delete them): %s"
                        % (len(stale), name, ", ".join(named(p) for p in stale[:10])))
    if problems:
        fail("\n".join(problems) + "\n" + advice)
    print("%d files of tools/%s.py ship as it writes them" % (len(written), name))
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in GENERATORS:
        print(__doc__)
        return 2
    return check(sys.argv[1], os.path.abspath(sys.argv[2]))


if __name__ == "__main__":
    sys.exit(main())
