#!/usr/bin/env python3
"""Takes a map's loading-screen picture with the program itself: the map is
loaded, the camera placed and aimed, and a screenshot of 256 x 256 pixels
is written as packages/base/MAP.jpg (the middle square of the window).

    mappicture.py PROGRAM MAP X Y Z YAW PITCH [SOURCEDIR]

PROGRAM is the built quillmarrow binary; X Y Z the eye's place, YAW and
PITCH its direction in degrees (yaw 0 faces +y); SOURCEDIR the source folder
(the folder above tools/ when left out). The program runs under xvfb-run in
a temporary home folder, with the hud, the gun and the console hidden. Run
it after tools/lightmaps.py has lit the map. The courtyard's picture:

    mappicture.py build/quillmarrow courtyard 686 380 207 52 -14
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated  # noqa: E402

SIZE = 256
WAITFRAMES = 3000


def readpng(path):
    """An 8-bit RGB or RGBA PNG as rows of (r, g, b) tuples."""
    try:
        width, height, bpp, rows = generated.readpng(path)
    except ValueError as e:
        raise SystemExit("mappicture.py: %s" % e)
    return width, height, [[tuple(row[x * bpp:x * bpp + 3]) for x in range(width)] for row in rows]


def picturescript(name, view):
    """Waits for the map, places the camera, lets the frames settle, takes
    the screenshot and quits (or gives up after a while)."""
    x, y, z, yaw, pitch = view
    return ("consize 0; hudgun 0; hidehud 1; picstep = 0; picwait = 0\n"
            "pictick = [\n"
            "  picwait = (+ $picwait 1)\n"
            "  if (> $picwait %d) [echo picture timed out; quit]\n"
            "  if (= $picstep 0) [if (=s (mapname) %s) [dbgmoveplayer %s %s %s; dbgaimplayer %s %s;\n"
            "    picstep = 1; picwait = 0]] [\n"
            "  if (> $picwait 60) [dbgmoveplayer %s %s %s; screenshot picture.png; echo picture taken; quit]]\n"
            "  sleep 1 pictick\n"
            "]\n"
            "pictick\n") % (WAITFRAMES, name, x, y, z, yaw, pitch, x, y, z)


def takepicture(program, source, name, view):
    if not re.fullmatch(r"[A-Za-z0-9_-]+", name):
        raise SystemExit("mappicture.py: not a map name: %r" % name)
    if not os.path.isfile(os.path.join(source, "packages", "base", name + ".ogz")):
        raise SystemExit("mappicture.py: no map %s" % name)
    from makeimages import writejpeg
    home = tempfile.mkdtemp(prefix="qmpicture")
    try:
        with open(os.path.join(home, "picture.cfg"), "w") as f:
            f.write(picturescript(name, view))
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", ASAN_OPTIONS="detect_leaks=0")
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 640x480x24", os.path.abspath(program), "-q" + home, "-t0",
               "-w%d" % SIZE, "-h%d" % SIZE, "-l" + name, "-xexec picture.cfg"]
        for attempt in range(3):
            proc = subprocess.run(cmd, cwd=source, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=600)
            out = proc.stdout.decode("utf-8", "replace")
            if "Couldn't open X11 display" not in out:
                break
        shot = os.path.join(home, "picture.png")
        if "picture taken" not in out or not os.path.isfile(shot):
            raise SystemExit("mappicture.py: no picture of %s:\n%s" % (name, out))
        width, height, rows = readpng(shot)
        # The middle square: the window may be wider than asked.
        side = min(width, height)
        left, top = (width - side) // 2, (height - side) // 2
        rows = [row[left:left + side] for row in rows[top:top + side]]
        width = height = side
        if os.environ.get("QM_PICTURE_PNG"):
            shutil.copyfile(shot, os.environ["QM_PICTURE_PNG"])
        target = os.path.join(source, "packages", "base", name + ".jpg")
        writejpeg(target + ".tmp", width, height, rows, 85)
        os.replace(target + ".tmp", target)
        print("%s: %d x %d picture in %s" % (name, width, height, target))
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    args = sys.argv[1:]
    if "--help" in args or "-h" in args:
        print("usage: mappicture.py PROGRAM MAP X Y Z YAW PITCH [SOURCEDIR]")
        return 0
    if len(args) not in (7, 8):
        print("usage: mappicture.py PROGRAM MAP X Y Z YAW PITCH [SOURCEDIR]", file=sys.stderr)
        return 2
    try:
        view = [float(v) for v in args[2:7]]
    except ValueError:
        print("usage: mappicture.py PROGRAM MAP X Y Z YAW PITCH [SOURCEDIR]", file=sys.stderr)
        return 2
    source = args[7] if len(args) > 7 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    takepicture(args[0], source, args[1], view)
    return 0


if __name__ == "__main__":
    sys.exit(main())
