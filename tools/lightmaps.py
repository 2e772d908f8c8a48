#!/usr/bin/env python3
"""Lights maps with the program itself: each map is loaded, lit with
"calclight 1", given its visibility sets with "genpvs" and saved again in
place, so that the maps that ship carry their lightmaps.

    lightmaps.py PROGRAM [SOURCEDIR] [MAP ...]

PROGRAM is the built quillmarrow binary; SOURCEDIR the source folder (the
folder above tools/ when left out), whose packages/base/ holds the maps. MAP
names a map without its ".ogz"; without any, every map under packages/base/
is lit. The program runs under xvfb-run in a temporary home folder, from
which the saved map replaces the one in SOURCEDIR (through a temporary file
and a rename). Run it after tools/makemaps.py --spmaps, and after anything
else that writes a map under packages/base/.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

# The console lines a successful run prints, in this order.
STEPS = ("generated ", "wrote map file ")
WAITFRAMES = 3000


def lightscript(name):
    """The script that waits for the map, lights it, computes its
    visibility sets, saves it and quits (or gives up after a while)."""
    return ("lightwait = 0\n"
            "lighttick = [\n"
            "  lightwait = (+ $lightwait 1)\n"
            "  if (> $lightwait %d) [echo lighting timed out; quit]\n"
            "  if (=s (mapname) %s) [calclight 1; genpvs; savemap %s; quit]\n"
            "  sleep 1 lighttick\n"
            "]\n"
            "lighttick\n") % (WAITFRAMES, name, name)


def lightmap(program, source, name):
    if not re.fullmatch(r"[A-Za-z0-9_-]+", name):
        raise SystemExit("lightmaps.py: not a map name: %r" % name)
    target = os.path.join(source, "packages", "base", name + ".ogz")
    if not os.path.isfile(target):
        raise SystemExit("lightmaps.py: no map %s" % target)
    home = tempfile.mkdtemp(prefix="qmlight")
    try:
        with open(os.path.join(home, "light.cfg"), "w") as f:
            f.write(lightscript(name))
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", ASAN_OPTIONS="detect_leaks=0")
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 640x480x24", os.path.abspath(program), "-q" + home, "-t0",
               "-w320", "-h240", "-l" + name, "-xexec light.cfg"]
        # xvfb-run -a can lose the race for a display number to another
        # server starting at the same time: such a run is tried again.
        for attempt in range(3):
            proc = subprocess.run(cmd, cwd=source, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=1800)
            out = proc.stdout.decode("utf-8", "replace")
            if "Couldn't open X11 display" not in out:
                break
        pos = 0
        for step in STEPS:
            pos = out.find(step, pos)
            if pos < 0 or "lighting timed out" in out:
                raise SystemExit("lightmaps.py: %s was not lit:\n%s" % (name, out))
        saved = os.path.join(home, "packages", "base", name + ".ogz")
        if not os.path.isfile(saved):
            raise SystemExit("lightmaps.py: %s was not saved:\n%s" % (name, out))
        temp = target + ".tmp"
        shutil.copyfile(saved, temp)
        os.replace(temp, target)
        for line in out.splitlines():
            if line.startswith(("generated ", "wrote map file ")):
                print("%s: %s" % (name, line))
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    program = sys.argv[1]
    source = sys.argv[2] if len(sys.argv) > 2 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    names = sys.argv[3:]
    if not names:
        folder = os.path.join(source, "packages", "base")
        names = sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".ogz"))
    for name in names:
        lightmap(program, source, name)


if __name__ == "__main__":
    main()
