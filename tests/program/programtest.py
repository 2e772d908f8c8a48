#!/usr/bin/env python3
"""Whole-program tests of start-up and shutdown.

Usage: programtest.py CASE EXECUTABLE SOURCEDIR

Each case runs the real program in a fresh temporary home folder (-q); the
window cases each on an Xvfb of their own. Standard library only.
"""
import contextlib
import functools
import ctypes
import gzip
import math
import os
import queue
import select
import shutil
import re
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

EXE = None
SRC = None
TIMEOUT = 120
RUNXVFB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "runxvfb.py")


def endwithparent():
    """For preexec_fn: the child is killed when the thread that started it
    ends, even by a signal (PR_SET_PDEATHSIG): start it from the main thread."""
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)


def startxvfb(fbdir=None):
    """A private Xvfb, its screen written to a file in fbdir when given. With
    -displayfd the server takes the first display number free and says which
    once it listens: servers starting at the same moment never collide. The
    server ends with the process that started it. Returns (process, ":N")."""
    rfd, wfd = os.pipe()
    cmd = ["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"]
    proc = subprocess.Popen(cmd + (["-fbdir", fbdir] if fbdir else []), pass_fds=(wfd,), preexec_fn=endwithparent,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(wfd)
    number = b""
    deadline = time.time() + 60
    while not number.endswith(b"\n") and time.time() < deadline and proc.poll() is None:
        if select.select([rfd], [], [], 0.1)[0]:
            piece = os.read(rfd, 16)
            if not piece:
                break
            number += piece
    os.close(rfd)
    if not number.endswith(b"\n"):
        proc.kill()
        proc.wait()
        raise failure("Xvfb gave no display number")
    return proc, ":" + number.decode().strip()


def leakcheckenv(exe):
    """What a window run of a sanitizer build needs so that the leak check at
    exit reports only our own leaks: Xlib's blocks are suppressed by library
    name, and Mesa's software driver is preloaded so that it stays loaded to
    the end (unloaded, its two small blocks are reported with no name to
    suppress them by). Empty for a build without AddressSanitizer."""
    try:
        libs = subprocess.run(["ldd", exe], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
    except OSError:
        return []
    asan = [line.split("=>")[1].split()[0] for line in libs.splitlines() if "libasan" in line and "=>" in line]
    if not asan:
        return []
    preload = asan[:1]  # the sanitizer runtime must come first
    for folder in ("/usr/lib/x86_64-linux-gnu/dri", "/usr/lib64/dri", "/usr/lib/dri"):
        driver = os.path.join(folder, "swrast_dri.so")
        if os.path.exists(driver):
            preload.append(driver)
            break
    supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
    return ["env", "LD_PRELOAD=" + " ".join(preload),
            "LSAN_OPTIONS=suppressions=%s:print_suppressions=0" % supp]


def windowenv(display):
    """The environment of a program on the X server at display: sound on SDL's
    dummy driver, and llvmpipe on two threads, so that window tests side by
    side do not starve each other."""
    env = dict(os.environ, DISPLAY=display)
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    env.setdefault("LP_NUM_THREADS", "2")
    return env


def windowprefix():
    """What runs a program on a private Xvfb (runxvfb.py), before its path."""
    return [sys.executable, RUNXVFB]

INIT_LINES = ["init: sdl", "init: net", "init: game", "init: video: mode", "init: video: misc", "init: gl",
              "init: console", "init: gl: effects", "init: world", "init: sound", "init: cfg"]


class failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise failure(message)


def run(args, home, exe=None, cwd=None, window=True, env=None):
    """Runs the program with -q home (none when home is None)."""
    exe = exe or EXE
    cmd = (windowprefix() if window else []) + [exe] + (["-q" + home] if home is not None else []) + args
    env = dict(env or os.environ)
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    if not window:
        env.pop("DISPLAY", None)
    proc = subprocess.run(cmd, cwd=cwd or SRC, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=TIMEOUT)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def readfile(path):
    with open(path, "r", encoding="utf-8") as f:
        return f.read()


def inorder(out, lines):
    pos = 0
    for line in lines:
        found = out.find(line + "\n", pos)
        check(found >= 0, "missing or out of order: %r\n--- output ---\n%s" % (line, out))
        pos = found + len(line)


def initcfg(values):
    order = ["fullscreen", "scr_w", "scr_h", "colorbits", "depthbits", "stencilbits", "fsaa", "vsync", "shaders",
             "shaderprecision", "forceglsl", "soundchans", "soundfreq", "soundbufferlen"]
    text = "// automatically written on exit, DO NOT MODIFY\n// modify settings in game\n"
    for name in order:
        text += "%s %d\n" % (name, values[name])
    return text


# The launcher always asks for a 24-bit depth buffer.
DEFAULTS = {"fullscreen": 1, "scr_w": 1024, "scr_h": 768, "colorbits": 0, "depthbits": 24, "stencilbits": 0,
            "fsaa": -1, "vsync": -1, "shaders": -1, "shaderprecision": 0, "forceglsl": -1, "soundchans": 32,
            "soundfreq": 22050, "soundbufferlen": 1024}


def case_quit(home):
    rc, out = run(["-xquit"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    inorder(out, ["Using home directory: " + home + "/"] + INIT_LINES)
    check("init: mainloop" not in out, "the -x script runs before the main loop\n" + out)
    check(readfile(os.path.join(home, "init.cfg")) == initcfg(DEFAULTS),
          "init.cfg:\n" + readfile(os.path.join(home, "init.cfg")))
    config = readfile(os.path.join(home, "config.cfg"))
    check(config.startswith("// automatically written on exit, DO NOT MODIFY\n"), "config.cfg:\n" + config)
    check("bind \"W\" [forward]" in config, "the defaults ran and their bindings were saved:\n" + config)
    # No saved configuration before: the defaults ran and were written as the restore point.
    check(os.path.exists(os.path.join(home, "restore.cfg")), "restore.cfg missing")


def case_quitsleeping(home):
    """Quitting while sleeping commands are still queued: a clean exit (the
    sanitizer build's leak check finds nothing of them)."""
    rc, out = run(["-t0", "-w640", "-h480", "-xsleep 100000 [echo never]; sleep 1 [quit]"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("never" not in out, out)


def case_secondrun(home):
    rc, out = run(["-xquit"], home)
    check(rc == 0, "first run: exit status %d\n%s" % (rc, out))
    os.remove(os.path.join(home, "restore.cfg"))
    # init.cfg runs before the options: its settings are the window's.
    with open(os.path.join(home, "init.cfg"), "w") as f:
        f.write("fullscreen 0\nscr_w 800\nscr_h 600\n")
    with open(os.path.join(home, "autoexec.cfg"), "w") as f:
        f.write("maxfps 75\n")
    rc, out = run(["-xquit"], home)
    check(rc == 0, "second run: exit status %d\n%s" % (rc, out))
    check(not os.path.exists(os.path.join(home, "restore.cfg")), "a present config.cfg writes no restore.cfg")
    values = dict(DEFAULTS, fullscreen=0, scr_w=800, scr_h=600)
    check(readfile(os.path.join(home, "init.cfg")) == initcfg(values), readfile(os.path.join(home, "init.cfg")))
    check("maxfps 75\n" in readfile(os.path.join(home, "config.cfg")), "autoexec.cfg ran after config.cfg")


def case_onceonly(home):
    once = os.path.join(home, "once.cfg")
    with open(once, "w") as f:
        f.write("maxfps 33\n")
    rc, out = run(["-t0", "-xquit"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check(not os.path.exists(once), "once.cfg is deleted after it ran")
    check("maxfps 33\n" in readfile(os.path.join(home, "config.cfg")), "once.cfg ran")
    rc, out = run(["-t0", "-xquit"], home)
    check(rc == 0, "a run without once.cfg: exit status %d\n%s" % (rc, out))


def case_options(home):
    rc, out = run(["-t0", "-w800", "-a0", "-z24", "-s8", "-v0", "-f2", "-e5", "stray", "-xquit"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    values = dict(DEFAULTS, fullscreen=0, scr_w=800, scr_h=600, fsaa=0, depthbits=24, stencilbits=8, vsync=0,
                  shaders=1, shaderprecision=1)
    text = readfile(os.path.join(home, "init.cfg"))
    check(text == initcfg(values), "init.cfg:\n" + text)
    check("unknown command-line option: -e5" in out and "unknown command-line option: stray" in out,
          "unparsed arguments are reported\n" + out)
    # The automatic width follows a given height.
    rc, out = run(["-t0", "-h480", "-glog.txt", "-xquit"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("Setting log file: log.txt" in out and "init: sdl" not in out, "the log moves to the file\n" + out)
    log = readfile(os.path.join(home, "log.txt"))
    inorder(log, INIT_LINES)
    text = readfile(os.path.join(home, "init.cfg"))
    check("scr_w 640\nscr_h 480\n" in text, "init.cfg:\n" + text)


def case_resetgl(home):
    # A new size waits for the GL reset, which rebuilds the window with it.
    rc, out = run(["-t0", "-w640", "-h480", "-xscreenres 800 600; gamma 120; resetgl; quit"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    text = readfile(os.path.join(home, "init.cfg"))
    check("scr_w 800\nscr_h 600\n" in text, "init.cfg:\n" + text)
    check("resetting OpenGL" not in out and "failed to reload core texture" not in out, out)


def case_waterreset(home):
    """A GL reset with water in view: a generated map with a pool, the player
    put above it looking down (it sinks in); frames draw the water before and after
    resetgl, which releases the views' textures, framebuffer and shaders to
    be made again. The sanitizer build checks every access on the way."""
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), home], check=True)
    script = ("consize 0; hudgun 0; wstep = 0; wwait = 0\n"
              "wtick = [\n"
              "  wwait = (+ $wwait 1)\n"
              "  if (> $wwait 3000) [echo water timed out; quit]\n"
              "  if (= $wstep 0) [if (=s (mapname) pvssealed) [dbgmoveplayer 128 72 118; dbgaimplayer 0 -30; wstep = 1; wwait = 0]] [\n"
              "  if (= $wstep 1) [if (> $wwait 20) [screenshot before.png; resetgl; wstep = 2; wwait = 0]] [\n"
              "  if (= $wstep 2) [if (> $wwait 20) [screenshot after.png; echo water frames done; quit]]]]\n"
              "  sleep 1 wtick\n"
              "]\n"
              "wtick\n")
    with open(os.path.join(home, "water.cfg"), "w") as f:
        f.write(script)
    rc, out = run(["-t0", "-w320", "-h240", "-lpvssealed", "-xexec water.cfg"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("water frames done" in out and "water timed out" not in out, out)
    check("no such shader" not in out and "COMPILE ERROR" not in out, out)
    for shot in ("before.png", "after.png"):
        check(os.path.exists(os.path.join(home, shot)), "no screenshot %s\n%s" % (shot, out))


def case_materials(home):
    """The generated materials room on the GLSL and the fixed-function path:
    standing on the floor between the pools and the glass wall, the lava
    before the player changes between two shots 1000 ms apart and glows red,
    never darker than half its brightest; the glass wall and the waterfall
    are drawn without shader errors, and a red glass or fall colour reddens
    what shows through the glass and the fall; in edit mode with showmat
    the water pool's fill leaves blue and the lava pool's orange."""
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), home], check=True)
    script = ("consize 0; hudgun 0; glare 0; hidehud 1; ms = 0; mw = 0\n"
              "mtick = [\n"
              "  mw = (+ $mw 1)\n"
              "  if (> $mw 3000) [echo materials timed out at step $ms; quit]\n"
              "  if (= $ms 0) [if (=s (mapname) matroom) [dbgmoveplayer 128 224 100; dbgaimplayer 180 -50; ms = 1; mw = 0]] [\n"
              "  if (= $ms 1) [if (> $mw 30) [dbgaimplayer 180 -50; screenshot lava1.png; ms = 2; mw = 0; sleep 1000 [ms = 3]]] [\n"
              "  if (= $ms 3) [screenshot lava2.png; dbgaimplayer 0 0; ms = 4; mw = 0] [\n"
              "  if (= $ms 4) [if (> $mw 10) [screenshot glass.png; glasscolour 0xFF0000; ms = 10; mw = 0]] [\n"
              "  if (= $ms 10) [if (> $mw 5) [screenshot redglass.png; glasscolour 0x2080C0; dbgmoveplayer 256 224 100; dbgaimplayer 90 -10; ms = 9; mw = 0; sleep 1500 [ms = 5]]] [\n"
              "  if (= $ms 5) [if (> $mw 10) [screenshot fall.png; waterfallcolour 0xFF0000; ms = 8; mw = 0]] [\n"
              "  if (= $ms 8) [if (> $mw 5) [screenshot redfall.png; waterfallcolour 0; edittoggle; showmat 1; dbgmoveplayer 192 224 120; ms = 6; mw = 0]] [\n"
              "  if (= $ms 6) [if (> $mw 10) [dbgaimplayer 180 -60; ms = 7; mw = 0]] [\n"
              "  if (= $ms 7) [if (> $mw 10) [screenshot edit.png; echo materials done; quit]]]]]]]]]]\n"
              "  sleep 1 mtick\n"
              "]\n"
              "mtick\n")
    with open(os.path.join(home, "materials.cfg"), "w") as f:
        f.write(script)
    for flag, what in (("g", "GLSL"), ("0", "fixed function")):
        for shot in ("lava1.png", "lava2.png", "glass.png", "redglass.png", "fall.png", "redfall.png", "edit.png"):
            if os.path.exists(os.path.join(home, shot)):
                os.remove(os.path.join(home, shot))
        rc, out = run(["-t0", "-w320", "-h240", "-f" + flag, "-lmatroom", "-xexec materials.cfg"], home)
        check(rc == 0, "%s: exit status %d\n%s" % (what, rc, out))
        check("materials done" in out and "timed out" not in out, "%s\n%s" % (what, out))
        check("no such shader" not in out and "COMPILE ERROR" not in out, "%s\n%s" % (what, out))
        shots = {}
        for shot in ("lava1.png", "lava2.png", "glass.png", "redglass.png", "fall.png", "redfall.png", "edit.png"):
            path = os.path.join(home, shot)
            check(os.path.exists(path), "%s: no screenshot %s\n%s" % (what, shot, out))
            shots[shot] = readpng(path)
        # the player stands on the floor beside the pool: the upper band of
        # the view shows the lava's side and top
        points = [(x, y) for x in range(20, 300, 20) for y in range(5, 50, 10)]
        w, h, first = shots["lava1.png"]
        second = shots["lava2.png"][2]
        check(any(first(x, y) != second(x, y) for x, y in points), "%s: the lava stood still" % what)
        check(sum(1 for x, y in points if first(x, y)[0] > first(x, y)[2] + 20) >= len(points) // 2,
              "%s: lava not red: %r" % (what, [first(x, y) for x, y in points[:6]]))
        # the brightness swings between half and all of the lava's colour:
        # shots 1000 ms apart are never more than twice as bright as each
        # other. The lava's texture moves between the shots, so single pixels
        # differ by the texture's own contrast: the band's mean is compared.
        lava = [(x, y) for x, y in points if first(x, y)[0] > first(x, y)[2] + 20 and second(x, y)[0] > second(x, y)[2] + 20]
        check(lava, "%s: no lava in both shots" % what)
        means = [sum(sum(shot(x, y)) for x, y in lava) / len(lava) for shot in (first, second)]
        check(min(means) >= 0.45 * max(means), "%s: lava outside its brightness range: means %r" % (what, means))
        # the glass wall ahead tints what lies behind it with its colour
        grid = [(x, y) for x in range(0, 320, 4) for y in range(0, 240, 4)]
        glass, redglass = shots["glass.png"][2], shots["redglass.png"][2]
        changed = [(x, y) for x, y in grid if glass(x, y) != redglass(x, y)]
        redder = [(x, y) for x, y in changed if redglass(x, y)[0] - redglass(x, y)[2] > glass(x, y)[0] - glass(x, y)[2]]
        check(len(changed) >= 100 and len(redder) >= len(changed) * 2 // 3,
              "%s: the glass did not take its colour: %d changed, %d redder" % (what, len(changed), len(redder)))
        # the waterfall, in the right half of the view facing -x, takes its colour
        fall, redfall = shots["fall.png"][2], shots["redfall.png"][2]
        changed = [(x, y) for x, y in grid if fall(x, y) != redfall(x, y)]
        redder = [(x, y) for x, y in changed if redfall(x, y)[0] - redfall(x, y)[1] > fall(x, y)[0] - fall(x, y)[1]]
        check(len(changed) >= 100 and len(redder) >= len(changed) * 2 // 3,
              "%s: the fall did not take its colour: %d changed, %d redder" % (what, len(changed), len(redder)))
        check(all(x >= 160 for x, y in redder), "%s: reddened outside the fall: %r" % (what, [p for p in redder if p[0] < 160][:6]))
        # edit mode, facing -y: the lava pool (x below 192) on the left
        # orange, the water pool on the right blue
        edit = shots["edit.png"][2]
        left = [edit(x, y) for x in range(20, 140, 20) for y in range(10, 90, 20)]
        right = [edit(x, y) for x in range(180, 300, 20) for y in range(10, 90, 20)]
        check(sum(1 for r, g, b in left if r > b + 20) >= len(left) * 3 // 4, "%s: lava fill %r" % (what, left))
        check(sum(1 for r, g, b in right if b > r + 20) >= len(right) * 3 // 4, "%s: water fill %r" % (what, right))


def case_startupscripts(home):
    """The frame rate is known before the main loop runs (60 frames of 1 ms),
    and the log is UTF-8 whatever the script printed. The game's own script
    ("data/game_fps.cfg") defines its aliases, which are not saved."""
    with open(os.path.join(home, "autoexec.cfg"), "w", encoding="utf-8") as f:
        f.write("echo autoexec (getfps) caf\u00e9\n")
    rc, out = run(["-t0", "-w640", "-h480", "-xecho script (getfps 1); echo teamline $sayteamcommand; quit"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("\nautoexec 1000 caf\u00e9\n" in out, "autoexec.cfg\n" + out)
    check("\nscript 1000\n" in out, "the -x script\n" + out)
    check("\nteamline inputcommand $arg1 [sayteam $commandbuf]" in out, "the game's script\n" + out)
    check("sayteamcommand = " not in readfile(os.path.join(home, "config.cfg")), "the game's aliases were saved")


def case_packageoptions(home):
    """-k adds a package folder that files are found in; -l loads the map
    named by the part after "packages/" at the end of start-up."""
    extra = os.path.join(home, "extra")
    os.makedirs(extra)
    with open(os.path.join(extra, "kcheck.cfg"), "w") as f:
        f.write("echo found in the extra folder\n")
    rc, out = run(["-t0", "-w640", "-h480", "-k" + extra, "-l/elsewhere/packages/base/mymap",
                   "-xexec kcheck.cfg; quit"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("Adding package directory: " + extra in out, out)
    inorder(out, ["init: cfg", "init: localconnect", "could not load map base/mymap: playing on an empty map",
                  "found in the extra folder"])
    # Without "packages/" the name is taken as it is.
    rc, out = run(["-t0", "-w640", "-h480", "-lplain", "-xquit"], home)
    check(rc == 0 and "could not load map plain: playing on an empty map\n" in out, "exit status %d\n%s" % (rc, out))


def case_defaulthome(home):
    """Without -q the home folder is ~/.local/share/quillmarrow, created on
    first use, or $XDG_DATA_HOME/quillmarrow."""
    env = dict(os.environ, HOME=os.path.join(home, "user"))
    env.pop("XDG_DATA_HOME", None)
    os.makedirs(env["HOME"])
    rc, out = run(["-t0", "-w640", "-h480", "-xquit"], None, env=env)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    default = os.path.join(env["HOME"], ".local", "share", "quillmarrow")
    check("Using home directory: " + default + "/\n" in out, out)
    check(os.path.exists(os.path.join(default, "init.cfg")), "init.cfg in the default home folder")
    env["XDG_DATA_HOME"] = os.path.join(home, "xdg")
    rc, out = run(["-t0", "-w640", "-h480", "-xquit"], None, env=env)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check(os.path.exists(os.path.join(home, "xdg", "quillmarrow", "config.cfg")), "config.cfg under XDG_DATA_HOME\n" + out)
def case_loadmap(home):
    """Maps of the generator loaded by the console command in a real window,
    a missing one refused, and a predecessor map imported."""
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), home], check=True)
    rc, out = run(["-t0", "-w640", "-h480", "-xmap gen33; map gen20; map nosuch; importvexa room; quit"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    pos = 0
    for text in ["read map packages/base/gen33.ogz (", "Generated map 33\n", "read map packages/base/gen20.ogz (",
                 "could not read map packages/base/nosuch.ogz\n", "read vexa map packages/vexa/room.vgz ("]:
        found = out.find(text, pos)
        check(found >= 0, "missing or out of order: %r\n--- output ---\n%s" % (text, out))
        pos = found + len(text)


def case_localmap(home):
    """A map named with -l goes through the program's own server: the player
    joins it as its local client, in coop edit unless the mode command chose
    another mode, and plays the map and mode the server switched to."""
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), home, "--room"], check=True)
    show = "-xecho local (isconnected 0 1) (isconnected 0 0) mode (getmode) map (mapname); quit"
    rc, out = run(["-t0", "-w640", "-h480", "-lcheckerroom", show], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    inorder(out, ["init: localconnect", "local 1 0 mode 1 map checkerroom"])
    check("read map packages/base/checkerroom.ogz (" in out, out)
    with open(os.path.join(home, "autoexec.cfg"), "w") as f:
        f.write("mode 0\n")
    rc, out = run(["-t0", "-w640", "-h480", "-lcheckerroom", show], home)
    check(rc == 0 and "local 1 0 mode 0 map checkerroom\n" in out, "exit status %d\n%s" % (rc, out))
    # A new map outside a game is edited in a local coop edit game.
    rc, out = run(["-t0", "-w640", "-h480", "-xnewmap; echo newmap (isconnected 0 1) (isconnected 0 0) mode (getmode); quit"], home)
    check(rc == 0 and "newmap 1 0 mode 1\n" in out, "exit status %d\n%s" % (rc, out))


def case_modelroom(home):
    """A map whose configuration declares three map-model slots loads with -l:
    the slots its entities use are preloaded in order of first use (no folder
    holds these models, so each is reported), and the slots stay."""
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), home, "--modelroom"], check=True)
    show = "-xecho slots (nummapmodels) (mapmodelname 0) (mapmodelname 1) (mapmodelname 2); quit"
    rc, out = run(["-t0", "-w640", "-h480", "-lmodelroom", show], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    inorder(out, ["could not load model: bush", "could not load model: tree", "could not find map model: 5",
                  "could not load model: rock", "slots 3 tree rock bush"])
    check(out.count("could not load model:") == 3, out)


def datacopy(root, leave=None, replace=None):
    """A data folder holding the program (hard link or copy) and the data,
    less one file or with one file replaced."""
    os.makedirs(root)
    exe = os.path.join(root, "quillmarrow")
    try:
        os.link(EXE, exe)
    except OSError:
        shutil.copy2(EXE, exe)
    for top in ("data", "packages"):
        for dirpath, dirnames, filenames in os.walk(os.path.join(SRC, top)):
            rel = os.path.relpath(dirpath, SRC)
            os.makedirs(os.path.join(root, rel), exist_ok=True)
            for name in filenames:
                relname = os.path.join(rel, name)
                if relname == leave:
                    continue
                if replace and relname == replace[0]:
                    with open(os.path.join(root, relname), "w") as f:
                        f.write(replace[1])
                    continue
                os.symlink(os.path.join(dirpath, name), os.path.join(root, relname))
    return exe


def case_missingcore(home):
    cases = [
        ("packages/textures/notexture.png", None, "could not find core textures"),
        ("data/stdlib.cfg", None,
         "cannot find data files (you are running from the wrong folder, try .bat file in the main folder)"),
        ("data/font.cfg", None, "cannot find font definitions"),
        (None, ("data/font.cfg", "// no fonts\n"), "no default font specified"),
    ]
    for i, (leave, replace, message) in enumerate(cases):
        root = os.path.join(home, "install%d" % i)
        exe = datacopy(root, leave, replace)
        sub = os.path.join(home, "home%d" % i)
        os.makedirs(sub)
        rc, out = run(["-t0", "-xquit"], sub, exe=exe, cwd=home)
        check(rc == 1, "%s: exit status %d\n%s" % (message, rc, out))
        check(out.rstrip("\n").endswith(message), "%s: the fatal text ends the log\n%s" % (message, out))
        check(not os.path.exists(os.path.join(sub, "config.cfg")), "a fatal error writes no configuration")


def case_nodata(home):
    """A copy of the program in a folder without data, started from another
    folder without data: the client and the dedicated server each name the
    four folders they looked in (the program's, the one above, the installed
    share folder, the current one); the client exits with status 1, the
    server carries on (a package folder given with -k may hold its maps)."""
    root = os.path.join(home, "lone")
    os.makedirs(root)
    exe = os.path.join(root, "quillmarrow")
    shutil.copy2(EXE, exe)
    elsewhere = os.path.join(home, "elsewhere")
    os.makedirs(elsewhere)
    sub = os.path.join(home, "home")
    os.makedirs(sub)
    real = os.path.realpath(home)
    looked = "no data folder found: none of %s/lone/, %s/, %s/share/quillmarrow/, %s/elsewhere/ holds \"data/\"\n" % (
        real, real, real, real)
    rc, out = run(["-t0", "-xquit"], sub, exe=exe, cwd=elsewhere)
    check(rc == 1, "client: exit status %d\n%s" % (rc, out))
    check(looked in out, "client: the folders looked in are not named\n%s" % out)
    check(not os.path.exists(os.path.join(sub, "config.cfg")), "the client wrote a configuration")
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    proc = subprocess.Popen([exe, "-d", "-q" + sub, "-j%d" % freeportpair(), "-i127.0.0.1"], cwd=elsewhere, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    lines = startreader(proc)
    try:
        seen = waitfor(proc, lines, "dedicated server started, waiting for clients...\n")
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=TIMEOUT)
    check(looked in seen, "dedicated server: the folders looked in are not named\n" + seen)


def readxwd(path):
    """The screen of Xvfb -fbdir: an XWD image of the whole screen. Returns
    width, height and a pixel function giving (r, g, b)."""
    data = open(path, "rb").read()
    check(len(data) >= 100, "no frame buffer yet")
    head = struct.unpack(">25I", data[:100])
    headersize, width, height = head[0], head[4], head[5]
    byteorder, bpp, stride = head[7], head[11], head[12]
    masks, ncolors = head[14:17], head[19]
    check(bpp == 32, "frame buffer of %d bits per pixel" % bpp)
    base = headersize + ncolors * 12
    fmt = "<I" if byteorder == 0 else ">I"
    shifts = [(m & -m).bit_length() - 1 for m in masks]

    def pixel(x, y):
        v = struct.unpack_from(fmt, data, base + y * stride + x * 4)[0]
        return tuple((v & m) >> sh for m, sh in zip(masks, shifts))

    return width, height, pixel


def teal(px):
    r, g, b = px
    return 5 <= r <= 70 and 40 <= g <= 110 and 50 <= b <= 130 and g > r + 20 and b > r + 20


def amber(px):
    r, g, b = px
    return r > 120 and r > g > b + 40


def watchscreen(home, script, wanted, fbtext):
    """Runs the program with the script in a 640 x 480 window and reads the
    screen from Xvfb's frame buffer file until wanted(pixel samples) holds
    (20 s at most) or the program ends. Returns (held, output, exit status)."""
    fbdir = os.path.join(home, "fb")
    os.makedirs(fbdir)
    server, display = startxvfb(fbdir)
    try:
        cmd = leakcheckenv(EXE) + [EXE, "-q" + home, "-t0", "-w640", "-h480", "-x" + script]
        proc = subprocess.Popen(cmd, cwd=SRC, env=windowenv(display), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        lines = startreader(proc)
        seen = waitfor(proc, lines, fbtext)
        held = False
        deadline = time.time() + 20
        while time.time() < deadline and proc.poll() is None:
            w, h, pixel = readxwd(os.path.join(fbdir, "Xvfb_screen0"))
            if wanted([pixel(x, y) for y in range(0, h, 4) for x in range(0, w, 4)]):
                held = True
                break
            time.sleep(0.05)
        rc = proc.wait(timeout=TIMEOUT)
        seen += drain(lines)
        return held, seen, rc
    finally:
        server.terminate()
        server.wait()


def case_screenshot(home):
    """The window as the X server shows it, read from Xvfb's frame buffer file:
    the start-up screen, then the menu frame (the main menu is entered by
    leaving a local game), both the tiled background and the logo."""
    counts = {}

    def background(samples):
        counts["teal"] = sum(1 for p in samples if teal(p)) * 16
        counts["amber"] = sum(1 for p in samples if amber(p)) * 16
        return counts["teal"] > 640 * 480 * 0.7 and counts["amber"] > 2000

    held, seen, rc = watchscreen(home, "localconnect; disconnect 1; echo menu; sleep 3000 [quit]", background,
                                 "menu\n")
    check(held, "background pixels %d, logo pixels %d of a 640 x 480 window\n%s"
          % (counts.get("teal", 0), counts.get("amber", 0), seen))
    check(rc == 0, "exit status %d\n%s" % (rc, seen))


def fogcoloured(px):
    r, g, b = px
    return abs(r - 0x80) <= 2 and abs(g - 0x99) <= 2 and abs(b - 0xB3) <= 2


def case_gameframes(home):
    """300 game frames of the start-up world, in a local game (the program
    starts in its main menu): the player stands on its floor, so the sky
    shows the fog colour over the upper part of the window (the console's
    lines at the top aside); then a clean quit."""
    script = ("localconnect; frames = 0; tick = [frames = (+ $frames 1); if (< $frames 300) [sleep 1 tick] "
              "[echo frames drawn $frames; sleep 3000 [quit]]]; tick")
    counts = {}
    # Without a map rotation the local game keeps the start-up world.
    open(os.path.join(home, "server-init.cfg"), "w").close()

    def sky(samples):
        # The sky above the horizon is nearly half the window.
        counts["fog"] = sum(1 for p in samples if fogcoloured(p)) * 16
        return counts["fog"] > 640 * 480 * 0.35

    held, seen, rc = watchscreen(home, script, sky, "frames drawn 300\n")
    check(held, "fog-coloured pixels %d of a 640 x 480 window\n%s" % (counts.get("fog", 0), seen))
    check(rc == 0, "exit status %d\n%s" % (rc, seen))


def case_glext(home):
    """The extension test: whole names only."""
    rc, out = run(["-t0", "-w640", "-h480",
                   "-xecho glext (glext GL_ARB_multitexture) (glext GL_ARB_multi) (glext GL_ARB_multitexturex); quit"],
                  home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("glext 1 0 0\n" in out, "glext answers\n" + out)


def readpng(path):
    """An 8-bit RGB or RGBA PNG as (width, height, pixel function giving
    (r, g, b)), rows top to bottom as stored."""
    try:
        width, height, bpp, rows = toolmodule("generated").readpng(path)
    except ValueError as e:
        check(False, str(e))

    def pixel(x, y):
        return tuple(rows[y][x * bpp:x * bpp + 3])

    return width, height, pixel


@functools.lru_cache(maxsize=None)
def toolmodule(name):
    """tools/NAME.py as a module: the layouts and colours of what it makes."""
    import importlib.util
    tools = os.path.join(SRC, "tools")
    if tools not in sys.path:
        sys.path.insert(0, tools)
    found = importlib.util.spec_from_file_location(name, os.path.join(tools, name + ".py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def near(px, colour, tolerance=48):
    return all(abs(a - b) <= tolerance for a, b in zip(px, colour))


# What the frame draws of the checker room (tools/makemaps.py: a 1024 world,
# the room [256, 768] on every axis, one eighth of it in each root child, so
# eight records, each with two element sets: walls and floor below z 512,
# walls and ceiling above). The player start puts the eye at (320, 512, 274),
# looking along +x:
# - Records in the view: the four of the far half (x >= 512) and the two of
#   the near half below z 512, whose floor lies ahead. The two near records
#   above z 512 are wholly above the top plane of the frustum (their nearest
#   edge is 238 up at 192 ahead, steeper than half the vertical field of
#   view of a 640 x 480 window, 41.8 degrees): 6 vertex arrays.
# - The camera lies within 2 units of both near records below z 512 (y 512
#   is their common side): they are never queried. The far records are
#   queried and pass, as every face of the closed room faces the camera and
#   nothing of the room hides another part of it: all 6 stay drawn.
# - Depth first (queries and zpass on): one depth draw per record, 6; then
#   the colour pass draws every set of every record, 12 draws, merged over
#   the records by texture (one vertex buffer, one shader): 3 batches.
# - batchgeom 0 draws each record's sets on their own: 2 batches a record, 12.
# The first-person gun would add a draw of its own, and glare (which
# detection turns on here) a second view of the room: the runs turn both off.
ROOM_EXPECTED = {"batchgeom1": (18, 3, 6), "batchgeom0": (18, 12, 6)}


def roomrun(home, shaderflag):
    """One run in the checker room loaded with -l: the statistics of two
    frames in a row, a screenshot between them, the statistics after resetgl
    and with batchgeom 0. Returns (stats by label, screenshot path, output)."""
    shot = "room%s.png" % shaderflag
    script = ("consize 0; hudgun 0; glare 0; roomstep = 0; roomwait = 0\n"
              "roomtick = [\n"
              "  roomwait = (+ $roomwait 1)\n"
              "  if (> $roomwait 2000) [echo room timed out; quit]\n"
              "  if (= $roomstep 0) [if (=s (mapname) checkerroom) [roomstep = 1; roomwait = 0]] [\n"
              "  if (= $roomstep 1) [if (> $roomwait 30) [echo roomstats first (framestats); roomstep = 2]] [\n"
              "  if (= $roomstep 2) [echo roomstats second (framestats); screenshot %s; roomstep = 3] [\n"
              "  if (= $roomstep 3) [echo roompath $renderpath; resetgl; roomstep = 4; roomwait = 0] [\n"
              "  if (= $roomstep 4) [if (> $roomwait 5) [echo roomstats reset (framestats); batchgeom 0; roomstep = 5]] [\n"
              "  if (= $roomstep 5) [echo roomstats unbatched (framestats); quit]]]]]]\n"
              "  sleep 1 roomtick\n"
              "]\n"
              "roomtick\n") % shot
    with open(os.path.join(home, "room.cfg"), "w") as f:
        f.write(script)
    rc, out = run(["-t0", "-w640", "-h480", "-f" + shaderflag, "-lcheckerroom", "-xexec room.cfg"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("room timed out" not in out, out)
    stats = {}
    for line in out.splitlines():
        words = line.split()
        if words[:1] == ["roomstats"] and len(words) == 5:
            stats[words[1]] = tuple(int(w) for w in words[2:])
        elif words[:1] == ["roompath"]:
            stats["path"] = int(words[1])
    return stats, os.path.join(home, shot), out


def checkroomshot(path, colours, fog, what):
    """Sample points of the screenshot's wall band show both wall colours
    and never the colour of a frame with nothing drawn. The band is the rows
    just above the middle: the eye is 18 units over the floor, so rows below
    the horizon soon meet the floor, rows above it meet the far wall and the
    side walls for a long way up."""
    w, h, pixel = readpng(path)
    counts = {"a": 0, "b": 0, "fog": 0, "other": 0}
    for y in range(h // 2 - h // 12, h // 2 - 1, 4):
        for x in range(4, w - 4, 8):
            px = pixel(x, y)
            kind = "a" if near(px, colours[0]) else "b" if near(px, colours[1]) else "fog" if near(px, fog, 8) else "other"
            counts[kind] += 1
    total = sum(counts.values())
    # Edges of the squares blend the two colours: a few samples fall between.
    check(counts["fog"] == 0 and counts["a"] >= total // 5 and counts["b"] >= total // 5 and
          counts["other"] <= total // 5, "%s: wall samples %r" % (what, counts))


def case_checkerroom(home):
    """The world passes draw a generated room loaded with -l, seen from its
    player start: the walls show both checker colours on the GLSL path and
    on the fixed-function path, and the frame's draw calls, batches and
    vertex arrays are those worked out from the room, in two frames, two
    runs, after resetgl, and higher in batches with batchgeom 0."""
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), home, "--room"], check=True)
    room = toolmodule("makemaps")
    walls = room.ROOM_COLOURS["walls"]
    fog = (0x80, 0x99, 0xB3)
    batched, unbatched = ROOM_EXPECTED["batchgeom1"], ROOM_EXPECTED["batchgeom0"]
    for flag, path, what in (("g", 2, "GLSL"), ("g", 2, "GLSL, second run"), ("0", 0, "fixed function")):
        stats, shot, out = roomrun(home, flag)
        check(stats.get("path") == path, "%s: render path %r\n%s" % (what, stats.get("path"), out))
        for label in ("first", "second", "reset"):
            check(stats.get(label) == batched, "%s, %s frame: draw calls, batches, vertex arrays %r, expected %r\n%s"
                  % (what, label, stats.get(label), batched, out))
        check(stats.get("unbatched") == unbatched, "%s, batchgeom 0: %r, expected %r\n%s"
              % (what, stats.get("unbatched"), unbatched, out))
        check(os.path.exists(shot), "%s: no screenshot\n%s" % (what, out))
        checkroomshot(shot, walls, fog, what)
        os.remove(shot)


def floorlight(path, colours):
    """The light on the floor of a screenshot of the lit room, in a near band
    (the bottom rows) and a far band (just below the horizon): each floor
    pixel divided by the checker colour it shows, averaged over the band."""
    w, h, pixel = readpng(path)

    def band(top, bottom):
        scales = []
        for y in range(top, bottom, 2):
            for x in range(8, w - 8, 6):
                px = pixel(x, y)
                colour = colours[0] if px[1] > px[0] else colours[1]
                scales.append(sum(px) / float(sum(colour)))
        return sum(scales) / len(scales)

    return band(h * 11 // 12, h - 4), band(h // 2 + h // 30, h // 2 + h // 12)


def case_litroom(home):
    """The lit room loaded with -l: its floor shows the lightmap page's
    gradient, dark near the player and brighter ahead; full-bright in edit
    mode evens it out."""
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), home, "--room"], check=True)
    colours = toolmodule("makemaps").ROOM_COLOURS["floor"]
    # Without the HUD: the game's status bar covers the near band.
    script = ("consize 0; hidehud 1; litstep = 0; litwait = 0\n"
              "littick = [\n"
              "  litwait = (+ $litwait 1)\n"
              "  if (> $litwait 2000) [echo lit timed out; quit]\n"
              "  if (= $litstep 0) [if (=s (mapname) litroom) [litstep = 1; litwait = 0]] [\n"
              "  if (= $litstep 1) [if (> $litwait 30) [screenshot lit.png; litstep = 2; litwait = 0]] [\n"
              "  if (= $litstep 2) [edittoggle; fullbright 1; echo lit editing $editing; litstep = 3; litwait = 0] [\n"
              "  if (= $litstep 3) [if (> $litwait 30) [screenshot flat.png; litstep = 4]] [\n"
              "  if (= $litstep 4) [quit]]]]]\n"
              "  sleep 1 littick\n"
              "]\n"
              "littick\n")
    with open(os.path.join(home, "lit.cfg"), "w") as f:
        f.write(script)
    rc, out = run(["-t0", "-w640", "-h480", "-llitroom", "-xexec lit.cfg"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("lit timed out" not in out and "lit editing 1" in out, out)
    lit, flat = os.path.join(home, "lit.png"), os.path.join(home, "flat.png")
    check(os.path.exists(lit) and os.path.exists(flat), "no screenshots\n" + out)
    near, far = floorlight(lit, colours)
    check(far > 1.5 * near, "lit floor: near %.3f, far %.3f" % (near, far))
    near, far = floorlight(flat, colours)
    check(0.8 * near < far < 1.25 * near, "full-bright floor: near %.3f, far %.3f" % (near, far))


def lightscale(path, colours, top, bottom, left, right):
    """The mean light on a checker surface in a box of a screenshot: each
    pixel divided by the checker colour it shows (the nearer of the two)."""
    w, h, pixel = readpng(path)
    scales = []
    for y in range(top, bottom, 2):
        for x in range(left, right, 4):
            px = pixel(x, y)[:3]
            colour = min(colours, key=lambda c: sum(abs(px[k] * sum(c) - c[k] * sum(px)) for k in range(3)))
            scales.append(sum(px) / float(sum(colour)))
    return sum(scales) / len(scales)


def case_calcroom(home):
    """The checker room with a light just ahead of the player, lit by
    calclight: the floor under the light is brighter than the far wall;
    saved and loaded again, the map keeps its light."""
    makemaps = toolmodule("makemaps")
    makemaps.writeroom(home, name="calcroom", ents=[(360.0, 512.0, 290.0, 1, 100, 255, 255, 255, 0)])
    script = ("consize 0; hidehud 1; calcstep = 0; calcwait = 0\n"
              "calctick = [\n"
              "  calcwait = (+ $calcwait 1)\n"
              "  if (> $calcwait 3000) [echo calc timed out; quit]\n"
              "  if (= $calcstep 0) [if (=s (mapname) calcroom) [calclight 0; calcstep = 1; calcwait = 0]] [\n"
              "  if (= $calcstep 1) [if (> $calcwait 30) [screenshot before.png; savemap calcroom; map calcroom; calcstep = 2; calcwait = 0]] [\n"
              "  if (= $calcstep 2) [if (> $calcwait 30) [screenshot after.png; quit]]]]\n"
              "  sleep 1 calctick\n"
              "]\n"
              "calctick\n")
    with open(os.path.join(home, "calc.cfg"), "w") as f:
        f.write(script)
    rc, out = run(["-t0", "-w640", "-h480", "-lcalcroom", "-xexec calc.cfg"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("calc timed out" not in out and "generated " in out, out)
    check(os.path.exists(os.path.join(home, "packages", "base", "calcroom.ogz")), "not saved\n" + out)
    for name in ("before.png", "after.png"):
        path = os.path.join(home, name)
        check(os.path.exists(path), "no screenshot %s\n%s" % (name, out))
        # The floor just ahead (left of the gun) and the far wall's middle.
        near = lightscale(path, makemaps.ROOM_COLOURS["floor"], 400, 476, 8, 300)
        far = lightscale(path, makemaps.ROOM_COLOURS["walls"], 120, 200, 240, 400)
        check(near > 2 * far, "%s: floor under the light %.3f, far wall %.3f" % (name, near, far))


def case_blendroom(home):
    """The checker room with blended walls (their layer is the floor's
    checker), lit by calclight; in edit mode a square blend brush is painted
    once by a key bound to paintblendmap, where the player aims, on the far
    wall: the wall's blended faces show the layer, relit at once and still
    lit."""
    makemaps = toolmodule("makemaps")
    slots = ['texturereset', 'setshader stdworld', 'texture 0 "textures/sky.png"',
             'texture 0 "textures/checker_walls.png" 0 0 0 16', 'texlayer 2',
             'texture 0 "textures/checker_floor.png" 0 0 0 16',
             'texture 0 "textures/checker_ceiling.png" 0 0 0 16']
    makemaps.writeroom(home, name="blendroom", config=slots, ents=[(360.0, 512.0, 290.0, 1, 100, 255, 255, 255, 0)])
    script = ("consize 0; hidehud 1; bstep = 0; bwait = 0\n"
              "bind P [paintblendmap; echo blendpainted]; editbind Q [bstep = 3; bwait = 0]\n"
              "btick = [\n"
              "  bwait = (+ $bwait 1)\n"
              "  if (> $bwait 3000) [echo blend timed out; quit]\n"
              "  if (= $bstep 0) [if (=s (mapname) blendroom) [calclight 0; bstep = 1; bwait = 0]] [\n"
              "  if (= $bstep 1) [if (> $bwait 30) [screenshot before.png; edittoggle; blendpaintmode 2;"
              " setblendbrush \"square 32\"; echo blendready; bstep = 2; bwait = 0]] [\n"
              "  if (= $bstep 3) [if (> $bwait 10) [screenshot after.png; quit]]]]\n"
              "  sleep 1 btick\n"
              "]\n"
              "btick\n")
    with open(os.path.join(home, "blend.cfg"), "w") as f:
        f.write(script)
    fbdir = os.path.join(home, "fb")
    os.makedirs(fbdir)
    xs = xserver(fbdir)
    proc = None
    try:
        cmd = leakcheckenv(EXE) + [EXE, "-q" + home, "-t0", "-w640", "-h480", "-lblendroom", "-xexec blend.cfg"]
        proc = subprocess.Popen(cmd, cwd=SRC, env=windowenv(xs.display), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        lines = startreader(proc)
        # The pointer over the window gives it the keyboard.
        xs.move(320, 240)
        seen = waitfor(proc, lines, "blendready")
        xs.key("p")
        seen += waitfor(proc, lines, "blendpainted")
        xs.key("q")
        try:
            rc = proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise failure("the program did not quit\n" + seen)
        seen += drain(lines)
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        xs.close()
    out = seen
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("blend timed out" not in out and "generated " in out, out)

    def wall(path):
        """The far wall's upper middle around the aimed point: its mean
        brightness and how many pixels show the floor's green (alone or
        mixed into the red and blue of the walls)."""
        w, h, pixel = readpng(path)
        green, total, bright = 0, 0, 0
        for y in range(120, 200, 2):
            for x in range(304, 336, 2):
                px = pixel(x, y)[:3]
                total += 1
                bright += sum(px)
                green += px[1] > 0.6 * max(px[0], px[2]) and sum(px) > 30
        return green / float(total), bright / float(total)

    for name in ("before.png", "after.png"):
        check(os.path.exists(os.path.join(home, name)), "no screenshot %s\n%s" % (name, out))
    greenbefore, brightbefore = wall(os.path.join(home, "before.png"))
    greenafter, brightafter = wall(os.path.join(home, "after.png"))
    check(greenbefore < 0.1, "the wall shows its layer before painting: %.2f" % greenbefore)
    # The painted square shows the layer over the wall's own texture.
    check(greenafter > 0.5, "the painted wall does not show its layer: %.2f" % greenafter)
    # The stroke relit the wall's blended faces at once: their lightmap is
    # the blend alpha in the full-bright grey, brighter than the ambient
    # light the job left on the far wall.
    check(brightafter > max(40, 2 * brightbefore),
          "the painted wall was not relit: brightness %.1f before, %.1f after" % (brightbefore, brightafter))


def cratepixels(path):
    """The pixels of a screenshot in the crate's brown (green about two
    thirds of red, blue under half of it, whatever the light), with the
    picture's size."""
    w, h, pixel = readpng(path)
    found = []
    for y in range(0, h, 2):
        for x in range(0, w, 2):
            r, g, b = pixel(x, y)[:3]
            if r >= 24 and 0.55 * r < g < 0.8 * r and b < 0.5 * r:
                found.append((x, y))
    return w, h, found


def case_effectsroom(home):
    """The effects room loaded with -l: its particles entities flow at once
    when particles are switched on, so the view differs from the one with
    them off where the emitters stand."""
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), home, "--effectsroom"], check=True)
    script = ("consize 0; hidehud 1; fxstep = 0; fxwait = 0\n"
              "fxtick = [\n"
              "  fxwait = (+ $fxwait 1)\n"
              "  if (> $fxwait 2000) [echo effects timed out; quit]\n"
              "  if (= $fxstep 0) [if (=s (mapname) effectsroom) [fxstep = 1; fxwait = 0]] [\n"
              "  if (= $fxstep 1) [if (> $fxwait 30) [screenshot fxoff.png; showparticles 1; fxstep = 2; fxwait = 0]] [\n"
              "  if (= $fxstep 2) [if (> $fxwait 30) [screenshot fxon.png; fxstep = 3]] [\n"
              "  if (= $fxstep 3) [quit]]]]\n"
              "  sleep 1 fxtick\n"
              "]\n"
              "showparticles 0\n"
              "fxtick\n")
    with open(os.path.join(home, "effects.cfg"), "w") as f:
        f.write(script)
    rc, out = run(["-t0", "-w640", "-h480", "-leffectsroom", "-xexec effects.cfg"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("effects timed out" not in out, out)
    off, on = os.path.join(home, "fxoff.png"), os.path.join(home, "fxon.png")
    check(os.path.exists(off) and os.path.exists(on), "no screenshots\n" + out)
    w, h, offpixel = readpng(off)
    w2, h2, onpixel = readpng(on)
    check((w, h) == (w2, h2), "screenshot sizes differ")
    changed = 0
    for y in range(0, h, 2):
        for x in range(0, w, 2):
            a, b = offpixel(x, y), onpixel(x, y)
            if max(abs(a[i] - b[i]) for i in range(3)) > 24:
                changed += 1
    check(changed >= 200, "%d pixels changed by the particles" % changed)


def case_mapmodelroom(home):
    """The map-model room loaded with -l: the crate ahead of the player
    start shows in the middle of the screen below the horizon, with map-model
    queries every fourth list and with none."""
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), home, "--mapmodelroom"], check=True)
    script = ("consize 0; oqmm 4; mmstep = 0; mmwait = 0\n"
              "mmtick = [\n"
              "  mmwait = (+ $mmwait 1)\n"
              "  if (> $mmwait 2000) [echo crate timed out; quit]\n"
              "  if (= $mmstep 0) [if (=s (mapname) mapmodelroom) [mmstep = 1; mmwait = 0]] [\n"
              "  if (= $mmstep 1) [if (> $mmwait 30) [screenshot oqmm4.png; oqmm 0; mmstep = 2; mmwait = 0]] [\n"
              "  if (= $mmstep 2) [if (> $mmwait 30) [screenshot oqmm0.png; mmstep = 3]] [\n"
              "  if (= $mmstep 3) [quit]]]]\n"
              "  sleep 1 mmtick\n"
              "]\n"
              "mmtick\n")
    with open(os.path.join(home, "crate.cfg"), "w") as f:
        f.write(script)
    rc, out = run(["-t0", "-w640", "-h480", "-lmapmodelroom", "-xexec crate.cfg"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("crate timed out" not in out and "could not load model" not in out, out)
    for shot in ("oqmm4.png", "oqmm0.png"):
        path = os.path.join(home, shot)
        check(os.path.exists(path), "no screenshot %s\n%s" % (shot, out))
        w, h, found = cratepixels(path)
        check(len(found) >= 100, "%s: %d crate pixels" % (shot, len(found)))
        cx = sum(x for x, _ in found) / float(len(found))
        cy = sum(y for _, y in found) / float(len(found))
        check(abs(cx - w / 2) < w / 8 and h / 2 < cy < h * 7 / 8, "%s: crate centred at (%d, %d)" % (shot, cx, cy))


def monsterpixels(path, colours):
    """The pixels of a screenshot's middle (the centre quarter of the width,
    from the top to the HUD's status bar) in one of the skin colours of a
    monster, whatever the light: each a colour scaled by one factor."""
    w, h, pixel = readpng(path)
    found = []
    for y in range(0, h * 7 // 8, 2):
        for x in range(w * 3 // 8, w * 5 // 8, 2):
            px = pixel(x, y)
            for colour in colours:
                k = sum(px) / float(sum(colour))
                if k >= 0.12 and all(abs(p - k * c) <= 4 + 0.1 * k * c for p, c in zip(px, colour)):
                    found.append((x, y))
                    break
    return w, h, found


def case_singleplayer(home):
    """The classic single-player map that ships (packages/base/spkeep.ogz)
    played alone with the mode command and -l: its three monsters sleep,
    two of them untagged (nummonsters counts the living of a tag, all with
    which 2), the one ahead of the player start shows in the middle of the
    screen at its size and is gone from there once the player has moved
    aside, and endsp ends the level at the exit with the time score."""
    with open(os.path.join(home, "autoexec.cfg"), "w") as f:
        f.write("mode -3\n")
    script = ("consize 0; spstep = 0; spwait = 0\n"
              "sptick = [\n"
              "  spwait = (+ $spwait 1)\n"
              "  if (> $spwait 3000) [echo sp timed out at step $spstep; quit]\n"
              "  if (= $spstep 0) [if (=s (mapname) spkeep) [spstep = 1; spwait = 0]] [\n"
              "  if (= $spstep 1) [if (> $spwait 30) [echo spmonsters (nummonsters 0 0) (nummonsters 1 0) (nummonsters 0 2); "
              "echo sppos (dbgplayerpos 0); screenshot sp.png; dbgmoveplayer 320 400 270; spstep = 2; spwait = 0]] [\n"
              "  if (= $spstep 2) [if (> $spwait 10) [screenshot aside.png; endsp; spstep = 3; spwait = 0]] [\n"
              "  if (= $spstep 3) [if (> $spwait 30) [quit]]]]]\n"
              "  sleep 20 sptick\n"
              "]\n"
              "sptick\n")
    with open(os.path.join(home, "sp.cfg"), "w") as f:
        f.write(script)
    rc, out = run(["-t0", "-w640", "-h480", "-lspkeep", "-xexec sp.cfg"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("sp timed out" not in out and "could not load model" not in out, out)
    inorder(out, ["game mode is SP", "spmonsters 2 1 2", "you reached the exit!", "--- single player time score: ---"])
    check(re.search(r"^TOTAL SCORE \(time \+ time penalties\): \d+ seconds \(best so far: \d+ seconds\)$", out, re.M),
          out)
    # The monster ahead: the map's first, in the monster table's order of
    # tools/makemodels.py, 160 units ahead of the eye, standing on the floor
    # 14 units below it, facing away.
    maps, models = toolmodule("makemaps"), toolmodule("makemodels")
    ahead = maps.SPKEEP_ENTS[0]
    check(ahead[3] == maps.MONSTER and ahead[:2] == (480.0, 512.0), "spkeep: no monster ahead of the start")
    colours = models.MONSTERS[ahead[5]][1:4]
    for shot in ("sp.png", "aside.png"):
        check(os.path.exists(os.path.join(home, shot)), "no screenshot %s\n%s" % (shot, out))
    w, h, found = monsterpixels(os.path.join(home, "sp.png"), colours)
    check(len(found) >= 60, "sp.png: %d monster pixels" % len(found))
    xs, ys = [x for x, _ in found], [y for _, y in found]
    cx = sum(xs) / float(len(xs))
    # A body of about 34 units (bscale 24, hunched) at 160 units: an eighth
    # of the height of the view, its feet below the middle, its head above
    # it (a quarter of that size when the model's scale is lost).
    check(abs(cx - w / 2) < w / 16 and min(ys) < h / 2 < max(ys) and h / 12 < max(ys) - min(ys) < h / 5,
          "sp.png: monster at columns %d..%d, rows %d..%d" % (min(xs), max(xs), min(ys), max(ys)))
    w, h, found = monsterpixels(os.path.join(home, "aside.png"), colours)
    check(len(found) <= 3, "aside.png: %d monster pixels in the middle" % len(found))


class xserver:
    """A private Xvfb that writes its screen to a file in fbdir, with an X
    connection for key presses and pointer moves faked through XTest."""

    def __init__(self, fbdir):
        self.proc, self.display = startxvfb(fbdir)
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        self.dpy = self.x11.XOpenDisplay(self.display.encode())
        check(self.dpy, "no connection to " + self.display)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.x11.XFlush(self.dpy)

    def button(self, number):
        self.xtst.XTestFakeButtonEvent(self.dpy, number, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, number, 0, 20)
        self.x11.XFlush(self.dpy)

    def pointer(self):
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        rx, ry, wx, wy, mask = (ctypes.c_int() for _ in range(5))
        self.x11.XQueryPointer(self.dpy, self.x11.XDefaultRootWindow(self.dpy), ctypes.byref(root),
                               ctypes.byref(child), ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(wx),
                               ctypes.byref(wy), ctypes.byref(mask))
        return rx.value, ry.value

    def key(self, name):
        code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))
        check(code, "no key for " + name)
        # The server holds each press back 20 ms: a press at the time of the
        # release before it would be taken for key repeat and dropped.
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 20)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x11.XFlush(self.dpy)

    def hold(self, name, down):
        """Presses (down) or releases a key without the other half."""
        code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))
        check(code, "no key for " + name)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1 if down else 0, 0)
        self.x11.XFlush(self.dpy)

    def hold(self, name, down):
        """Presses (down) or releases the key, to hold it across other events."""
        code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))
        check(code, "no key for " + name)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1 if down else 0, 20)
        self.x11.XFlush(self.dpy)

    def type(self, text):
        names = {" ": "space", ";": "semicolon", "/": "slash"}
        for ch in text:
            self.key(names.get(ch, ch))

    def close(self):
        if self.dpy:
            self.x11.XCloseDisplay(self.dpy)
        self.proc.terminate()
        self.proc.wait(timeout=TIMEOUT)


def pollscreen(screen, test, what, output):
    """Reads the screen from Xvfb's frame buffer file until test(pixel) gives
    a result, which it returns (30 s at most); on failure the message shows
    what and output()."""
    deadline = time.time() + 30
    while time.time() < deadline:
        w, h, pixel = readxwd(screen)
        result = test(pixel)
        if result:
            return result
        time.sleep(0.05)
    raise failure("%s\n%s" % (what, output()))


# The scale of HUD and console text: text units are pixels divided by it.
CONSCALE = 0.33


def fontmetrics():
    """Width of a character and height of a line of the default font in text
    units, from its definition: the units of the layout (the font is
    monospaced; fontscale sets the line height, the glyphs follow)."""
    cell = None
    for line in readfile(os.path.join(SRC, "data/font.cfg")).splitlines():
        words = line.split()
        if words[:2] == ["font", '"default"']:
            cell = int(words[3]), int(words[4])
        elif cell and words[:1] == ["fontscale"]:
            return cell[0] * int(words[1]) / cell[1], int(words[1])
        elif cell and words[:1] == ["font"]:
            break
    if cell:
        return cell
    raise failure("no default font in data/font.cfg")


def textpixel(px):
    """Console text: white, or the blue of echoed text, mostly covering the
    pixel (text drawn scaled down is thin, so few pixels are fully covered);
    neither the backgrounds nor the fog colour pass."""
    r, g, b = px
    return b >= 200 and g >= 150


def litbox(pixel, left, top, right, bottom):
    """The bounds of the text pixels inside a rectangle, or None."""
    xs, ys = [], []
    for y in range(top, bottom):
        for x in range(left, right):
            if textpixel(pixel(x, y)):
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def case_console(home):
    """The command line opened with its key shows what is typed; the command
    it runs prints to the console; both lie where the layout puts them."""
    fbdir = os.path.join(home, "fb")
    os.makedirs(fbdir)
    xs = xserver(fbdir)
    proc = None
    # Without a map rotation the local game keeps the start-up world.
    open(os.path.join(home, "server-init.cfg"), "w").close()
    try:
        # In a local game: the main menu that the program starts in is closed.
        cmd = leakcheckenv(EXE) + [EXE, "-q" + home, "-t0", "-w640", "-h480", "-xlocalconnect"]
        proc = subprocess.Popen(cmd, cwd=SRC, env=windowenv(xs.display), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        lines = startreader(proc)
        seen = waitfor(proc, lines, "init: cfg\n")
        screen = os.path.join(fbdir, "Xvfb_screen0")
        # The console is drawn scaled: its units are pixels / CONSCALE.
        cw, f = (v * CONSCALE for v in fontmetrics())

        def poll(test, what):
            return pollscreen(screen, test, what, lambda: seen)

        # The window: where the background (start-up) or the sky (game frames) is drawn.
        def window(pixel):
            found = [(x, y) for y in range(0, 768, 8) for x in range(0, 1024, 8)
                     if teal(pixel(x, y)) or fogcoloured(pixel(x, y))]
            if len(found) < 640 * 480 / 64 * 0.7:
                return None
            return min(x for x, y in found), min(y for x, y in found)
        wx, wy = poll(window, "no window drawn")
        xs.move(wx + 320, wy + 240)

        # The command line: its bottom edge half a line above the HUD's top,
        # which is the top of the game's status bar (the bottom twelfth) or
        # one line above the bottom, whichever is higher; the prompt "> "
        # before the text.
        typed = "/clearconsole; echo hello"
        shown = "> " + typed
        # The band stops short of the fps line at the bottom right.
        left, bottom = int(wx + f / 2), int(round(wy + min(480 - f, 480 * 11 / 12.0) - f / 2))
        band = (wx, int(bottom - f), wx + 400, bottom)
        # The blinking cursor mark ('_') lies in the lowest third of the line.
        upper = (wx, int(bottom - f), wx + 400, int(bottom - f / 3))
        # Start-up screens may still show text there: wait for the frames.
        poll(lambda pixel: litbox(pixel, *band) is None, "text in the command line's place before it opened")

        def commandline(pixel):
            b = litbox(pixel, *upper)
            return b if b and b[2] >= right - cw else None

        def opencommandline():
            # Characters are translated when SDL reads them from the X server:
            # typing starts once the opened command line shows its prompt.
            nonlocal right
            xs.key("slash")
            right = left + len("> /") * cw
            poll(commandline, "the command line did not open")

        opencommandline()
        xs.type(typed[1:])
        right = left + len(shown) * cw
        b = poll(commandline, "the typed text is not shown")
        check(left - 2 <= b[0] <= left + cw and b[2] <= right + 2,
              "command line text at x %d..%d, the layout puts it at %d..%d" % (b[0], b[2], left, right))

        # Return runs it: the console holds one line, the output, at its top
        # left (the margin is a quarter and a third of a line).
        xs.key("Return")
        margin = f / 4 + f / 3
        cleft, ctop = wx + margin, wy + margin
        cright = cleft + len("hello") * cw

        # A frame may still show lines printed before the command ran: wait for
        # one that shows the output alone, and report the last text seen.
        last = [None]

        def output(pixel):
            if litbox(pixel, *band):
                return None
            # Above the crosshair at the centre.
            b = litbox(pixel, wx, wy, wx + 640, wy + 200)
            last[0] = b or last[0]
            if b and cleft - 2 <= b[0] <= cleft + cw and cright - cw <= b[2] <= cright + 2 and \
                    ctop - 2 <= b[1] and b[3] <= ctop + f:
                return b
            return None
        try:
            poll(output, "no command output on the console")
        except failure:
            b = last[0]
            check(b, "no command output on the console\n" + seen)
            raise failure("console text at x %d..%d, y %d..%d; the layout puts it at %d..%d, %d..%d" %
                          (b[0], b[2], b[1], b[3], cleft, cright, ctop, ctop + f))

        # Quitting the same way ends the program.
        opencommandline()
        xs.type("quit")
        right = left + len("> /quit") * cw
        poll(commandline, "the second command line is not shown")
        xs.key("Return")
        try:
            rc = proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise failure("the program did not quit\n" + seen)
        seen += drain(lines)
        check("hello\n" in seen, "the output is logged\n" + seen)
        check(rc == 0, "exit status %d\n%s" % (rc, seen))
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        xs.close()


def skincentre(px):
    """A pixel of a window's content area: the skin's deep blue drawn at 0.8
    over whatever lies behind (the background, the sky)."""
    r, g, b = px
    return r <= 80 and b >= 110 and b - g >= 50


def menutext(px):
    """A pixel of a label on the content area: the small text is drawn
    blended, so white labels show light grey; the label under the cursor red."""
    r, g, b = px
    return min(px) >= 110 or (r >= 120 and r - g >= 50)


def menuscreen(pixel, wx, wy):
    """The content area of the menu window in the 640 x 480 window at (wx, wy)
    as (left, top, right, bottom), or None when no menu is drawn, and its
    lines of text as (top, bottom, left, right) from the top."""
    pts = [(x, y) for y in range(wy, wy + 480, 2) for x in range(wx, wx + 640, 2) if skincentre(pixel(x, y))]
    if len(pts) < 400:
        return None, []
    left, right = min(x for x, y in pts), max(x for x, y in pts)
    top, bottom = min(y for x, y in pts), max(y for x, y in pts)
    lines = []
    for y in range(top, bottom + 1):
        xs = [x for x in range(left, right + 1) if menutext(pixel(x, y))]
        if not xs:
            continue
        if lines and y - lines[-1][1] <= 2:
            t, b, l, r = lines[-1]
            lines[-1] = (t, y, min(l, min(xs)), max(r, max(xs)))
        else:
            lines.append((y, y, min(xs), max(xs)))
    return (left, top, right, bottom), lines


def case_menus(home):
    """The program starts in its main menu, drawn centred on the screen, with
    the GUI cursor's arrow drawn from its position; synthetic clicks open the options and toggle full screen, closing them
    shows the apply dialog; in a game Escape opens and closes the main menu;
    every menu of data/menus.cfg opens without an error."""
    fbdir = os.path.join(home, "fb")
    os.makedirs(fbdir)
    xs = xserver(fbdir)
    proc = None
    # The script reports what changes (the console shows no lines, which
    # could pass for a menu); menucheck opens every menu, a frame each.
    script = ("consize 0; echo startmenu $mainmenu; lastfs = $fullscreen; lastmm = $mainmenu\n"
              "watch = [if (!= $fullscreen $lastfs) [lastfs = $fullscreen; echo fullscreen now $fullscreen]\n"
              "  if (!= $mainmenu $lastmm) [lastmm = $mainmenu; echo mainmenu now $mainmenu]; sleep 10 watch]; watch\n"
              "menunames = [main maps servers options editing entities notepad]; menustep = 0\n"
              "menucheck = [echo menu check begins; menustep = 0; menunext]\n"
              "menunext = [if (< $menustep (listlen $menunames)) [showgui (at $menunames $menustep)\n"
              "  menustep = (+ $menustep 1); sleep 1 menunext] [echo menus checked (cleargui); quit]]\n")
    with open(os.path.join(home, "menuwatch.cfg"), "w") as f:
        f.write(script)
    try:
        cmd = leakcheckenv(EXE) + [EXE, "-q" + home, "-t0", "-w640", "-h480", "-xexec menuwatch.cfg"]
        proc = subprocess.Popen(cmd, cwd=SRC, env=windowenv(xs.display), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        lines = startreader(proc)
        seen = [waitfor(proc, lines, "startmenu 1\n")]
        screen = os.path.join(fbdir, "Xvfb_screen0")

        def poll(test, what):
            return pollscreen(screen, test, what, lambda: "".join(seen))

        def steady(test, what):
            """What test finds once it holds and stays the same over two
            looks a tenth of a second apart: a menu that opens grows for
            its first 300 ms."""
            last = None
            deadline = time.time() + 30
            while time.time() < deadline:
                result = poll(test, what)
                if result == last:
                    return result
                last = result
                time.sleep(0.1)
            raise failure("%s: still changing\n%s" % (what, "".join(seen)))

        def waitline(text):
            seen.append(waitfor(proc, lines, text))

        def window(pixel):
            found = [(x, y) for y in range(0, 768, 8) for x in range(0, 1024, 8) if teal(pixel(x, y))]
            if len(found) < 640 * 480 / 64 * 0.4:
                return None
            return min(x for x, y in found), min(y for x, y in found)
        wx, wy = poll(window, "no window drawn")
        cx, cy = wx + 320, wy + 240

        # The main menu: its frame centred across the window, its buttons
        # (new map, maps, servers, options, editing, quit) as lines of text.
        def mainmenu(pixel):
            box, rows = menuscreen(pixel, wx, wy)
            return (box, rows) if box and len(rows) >= 6 else None
        mainbox, mainrows = steady(mainmenu, "the main menu is not drawn")
        middle = (mainbox[0] + mainbox[2]) / 2.0
        check(abs(middle - cx) <= 6, "menu content %r is not centred on x %d" % (mainbox, cx))
        check(wy + 80 <= (mainbox[1] + mainbox[3]) / 2.0 <= wy + 400, "menu content %r far from the middle" % (mainbox,))

        # The GUI cursor starts in the middle of the screen and moves by the
        # pointer's motion relative to the window's centre, to which the
        # program warps the pointer back after each move (a move onto the
        # centre itself is ignored).
        cursor = [0.5, 0.5]
        xs.move(cx, cy)

        def nudge(dx, dy):
            xs.move(cx + dx, cy + dy)
            deadline = time.time() + 30
            while xs.pointer() != (cx, cy):
                check(time.time() < deadline, "the pointer was not warped back\n" + "".join(seen))
                time.sleep(0.01)
            cursor[0] = min(max(cursor[0] + dx * 480.0 / (640 * 500), 0.0), 1.0)
            cursor[1] = min(max(cursor[1] + dy / 500.0, 0.0), 1.0)

        def pointat(x, y):
            dx = int(round(((x - wx) / 640.0 - cursor[0]) * 640 * 500 / 480.0))
            dy = int(round(((y - wy) / 480.0 - cursor[1]) * 500))
            while dx or dy:
                sx, sy = max(-150, min(150, dx)), max(-150, min(150, dy))
                nudge(sx, sy)
                dx -= sx
                dy -= sy

        def click(row, button=1):
            pointat((row[2] + row[3]) // 2, (row[0] + row[1]) // 2)
            xs.button(button)

        # Over a menu the GUI cursor takes the crosshair's place: an arrow
        # whose tip lies at the cursor's position, drawn down and to the
        # right of it (a crosshair would be centred on it). Looked at right
        # of the shortest line of text, away from any text that could
        # change as the cursor moves.
        short = min(mainrows, key=lambda row: row[3])
        size = 640 * 30 / 900.0
        tipx, tipy = short[3] + 12, short[0] - 4
        check(tipx + size < mainbox[2] + 10, "no room right of the menu's text %r" % (mainrows,))
        area = [(x, y) for y in range(tipy - 10, tipy + int(size) + 6) for x in range(tipx - 8, tipx + int(size) + 6)
                if not any(r[0] - 1 <= y <= r[1] + 1 and r[2] - 1 <= x <= r[3] + 1 for r in mainrows)]

        def changed(pixel, before):
            return [(x, y) for (x, y), was in zip(area, before)
                    if sum(abs(a - b) for a, b in zip(pixel(x, y), was)) > 60]

        # With the cursor away, the area as it stands (the world behind the
        # menu moves a little, the cursor a lot).
        pointat(tipx, tipy - 120)
        away = None
        deadline = time.time() + 30
        while True:
            w, h, pixel = readxwd(screen)
            if away is not None and not changed(pixel, away):
                break
            check(time.time() < deadline, "the menu does not settle\n" + "".join(seen))
            away = [pixel(x, y) for x, y in area]
            time.sleep(0.1)
        pointat(tipx, tipy)
        cells = steady(lambda pixel: changed(pixel, away) or None, "no GUI cursor drawn over the main menu")
        left, top = min(x for x, y in cells), min(y for x, y in cells)
        right, bottom = max(x for x, y in cells), max(y for x, y in cells)
        check(abs(left - tipx) <= 2 and abs(top - tipy) <= 2 and size * 0.4 <= right - tipx <= size + 2
              and size * 0.6 <= bottom - tipy <= size + 2,
              "GUI cursor drawn over x %d..%d, y %d..%d; its tip expected at %d, %d"
              % (left, right, top, bottom, tipx, tipy))

        click(mainrows[-3])  # options...

        def options(pixel):
            box, rows = menuscreen(pixel, wx, wy)
            return (box, rows) if box and box != mainbox and rows else None
        optbox, optrows = steady(options, "clicking options... did not open the options")
        click(optrows[0])  # the full screen checkbox
        waitline("fullscreen now 1\n")

        # Closing the options (right click) shows the dialog queued below
        # them: two lines of text, the changed setting, the question, yes, no.
        xs.button(3)

        def dialog(pixel):
            box, rows = menuscreen(pixel, wx, wy)
            return rows if box and box not in (mainbox, optbox) and len(rows) == 5 else None
        dialogrows = steady(dialog, "no apply dialog after closing the options")

        # "no" closes the dialog: the main menu is left alone.
        click(dialogrows[-1])
        poll(lambda pixel: menuscreen(pixel, wx, wy)[0] == mainbox, "the dialog did not close")

        # A game: the menus close; Escape opens the main menu and closes it.
        xs.key("slash")
        xs.type("localconnect")
        xs.key("Return")
        waitline("mainmenu now 0\n")
        nomenu = lambda pixel: menuscreen(pixel, wx, wy)[0] is None
        poll(nomenu, "the menus stay open in a game")
        xs.key("Escape")
        poll(lambda pixel: not nomenu(pixel), "Escape in a game did not open the main menu")
        xs.key("Escape")
        poll(nomenu, "a second Escape did not close the main menu")

        xs.key("slash")
        xs.type("menucheck")
        xs.key("Return")
        waitline("menus checked 7\n")
        try:
            rc = proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise failure("the program did not quit\n" + "".join(seen))
        seen.append(drain(lines))
        out = "".join(seen)
        check(rc == 0, "exit status %d\n%s" % (rc, out))
        check("could not load texture" not in out, "the menus name a missing picture\n" + out)
        checked = out[out.find("menu check begins"):]
        check("unknown command" not in checked and "unknown alias lookup" not in checked,
              "a menu drew with errors\n" + checked)
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        xs.close()


def case_editkeys(home):
    """The default edit keys on a new map, looking down at the floor, with
    real key and wheel events: the wheel with G held makes the grid larger
    (up) and smaller (down), alone it leaves the grid; with a face of the
    floor selected, a notch with Y held changes its texture; H turns the
    heightmap brush on and off."""
    fbdir = os.path.join(home, "fb")
    os.makedirs(fbdir)
    xs = xserver(fbdir)
    proc = None
    script = ("consize 0; localconnect; kst = 0; kw = 0; lastgrid = -1; lasttex = -1; lasthmap = 0; lastheld = \"\"\n"
              "ktick = [\n"
              "  kw = (+ $kw 1)\n"
              "  if (= $kst 0) [if (> $kw 30) [edittoggle; newmap 10; gridpower 3; kst = 1; kw = 0]] [\n"
              "  if (= $kst 1) [if (> $kw 5) [dbgmoveplayer 512 512 540; dbgaimplayer 0 -90\n"
              "    dbgselect 512 512 496 1 1 1 16 5; kst = 2; kw = 0]] [\n"
              "  if (> $kw 10) [\n"
              "    if (= $kst 2) [echo keys ready $editing; kst = 3]\n"
              "    if (!= $gridpower $lastgrid) [lastgrid = $gridpower; echo grid now $gridpower]\n"
              "    if (havesel) [if (!= (getseltex) $lasttex) [lasttex = (getseltex); echo texture now $lasttex]]\n"
              "    if (!= $hmapedit $lasthmap) [lasthmap = $hmapedit; echo heightmap now $hmapedit]\n"
              "    if (!=s $editwheelaction $lastheld) [lastheld = $editwheelaction; if (=s $lastheld \"\") [echo wheel released] [echo wheel held $lastheld]]]]]\n"
              "  sleep 1 ktick\n"
              "]\n"
              "ktick\n")
    with open(os.path.join(home, "keys.cfg"), "w") as f:
        f.write(script)
    try:
        cmd = leakcheckenv(EXE) + [EXE, "-q" + home, "-t0", "-w1024", "-h768", "-xexec keys.cfg"]
        proc = subprocess.Popen(cmd, cwd=SRC, env=windowenv(xs.display), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        lines = startreader(proc)
        seen = [waitfor(proc, lines, "keys ready 1\n")]
        xs.move(512, 384)

        def waitline(text, count=1):
            """Waits until the output holds text count times in all."""
            deadline = time.time() + TIMEOUT
            while "".join(seen).count(text) < count:
                try:
                    check(time.time() < deadline, "out of time")
                    seen.append(waitfor(proc, lines, "\n"))
                except failure:
                    raise failure("no %r (%d times)\n%s" % (text, count, "".join(seen)[-3000:]))

        def heldwheel(key, action, buttons):
            """The wheel's buttons while the key is held, once the program
            has taken the key down (and before it takes it up)."""
            held = "".join(seen).count("wheel held %s\n" % action)
            released = "".join(seen).count("wheel released\n")
            xs.hold(key, True)
            waitline("wheel held %s\n" % action, held + 1)
            for b in buttons:
                xs.button(b)
            xs.hold(key, False)
            waitline("wheel released\n", released + 1)

        # The keyboard reaches the window (the pointer over it) once H works.
        xs.key("h")
        waitline("heightmap now 1\n")
        xs.key("h")
        waitline("heightmap now 0\n")
        waitline("texture now ")
        heldwheel("y", "edittex", (4,))
        waitline("texture now ", 2)
        heldwheel("g", "editgrid", (4, 4))
        waitline("grid now 5\n")
        heldwheel("g", "editgrid", (5,))
        waitline("grid now 4\n")
        # The wheel alone pushes: the grid stays (seen at the end).
        xs.button(4)
        xs.key("Escape")
        xs.type("/quit")
        xs.key("Return")
        try:
            rc = proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise failure("the program did not quit\n" + "".join(seen))
        seen.append(drain(lines))
        out = "".join(seen)
        check(rc == 0, "exit status %d\n%s" % (rc, out))
        grids = re.findall(r"grid now (\d+)", out)
        # Two notches may land in one frame or in two.
        check(grids in (["3", "5", "4"], ["3", "4", "5", "4"]), "the grid went %r\n%s" % (grids, out))
        textures = re.findall(r"texture now (\d+)", out)
        check(len(set(textures)) >= 2, "the texture stayed %r\n%s" % (textures, out))
        for bad in ("unknown command", "unknown alias", "error"):
            check(bad not in out.lower(), "%r in the log\n%s" % (bad, out))
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        xs.close()


def case_serversmenu(home):
    """Opening the servers menu asks a master (a fake one on loopback) for
    its list and searches the LAN (a fake server answering at the test's
    LAN address, never a broadcast): both servers are listed, and saved in
    servers.cfg at quit; the master's other lines are ignored. With no
    master set the menu opens without an error and still searches."""
    import socket
    for withmaster in (True, False):
        sub = os.path.join(home, "master" if withmaster else "nomaster")
        os.makedirs(os.path.join(sub, "flag"))
        master = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        master.bind(("127.0.0.1", 0))
        master.listen(1)
        lan = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        lan.bind(("127.0.0.1", 0))
        asked, pinged = threading.Event(), threading.Event()

        def serve():
            try:
                conn, _ = master.accept()
            except OSError:
                return
            with conn:
                got = b""
                while not got.endswith(b"\n"):
                    piece = conn.recv(64)
                    if not piece:
                        return
                    got += piece
                if got == b"list\n":
                    asked.set()
                    conn.sendall(b"addserver 127.0.0.5 30000\necho from the master\n")

        def answer():
            try:
                data, sender = lan.recvfrom(5000)
            except OSError:
                return
            pinged.set()
            lan.sendto(data, sender)

        threads = [threading.Thread(target=serve, daemon=True), threading.Thread(target=answer, daemon=True)]
        for t in threads:
            t.start()
        env = dict(os.environ, QM_TEST_LANHOST="127.0.0.1:%d" % lan.getsockname()[1])
        script = (("mastername 127.0.0.1; masterport %d\n" % master.getsockname()[1] if withmaster else "") +
                  "servpingrate 1000; showgui servers; echo servers opened\n"
                  "qtick = [loopfiles f flag cfg [quit]; sleep 20 qtick]; qtick\n")
        with open(os.path.join(sub, "servers.cfg.in"), "w") as f:
            f.write(script)
        cmd = windowprefix() + [EXE, "-q" + sub, "-t0", "-w320", "-h240", "-xexec servers.cfg.in"]
        proc = subprocess.Popen(cmd, cwd=SRC, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        lines = startreader(proc)
        try:
            seen = waitfor(proc, lines, "servers opened\n")
            check(pinged.wait(TIMEOUT), "no LAN search\n" + seen)
            if withmaster:
                check(asked.wait(TIMEOUT), "the master was not asked\n" + seen)
            # The LAN server's answer is read by the next refresh.
            time.sleep(0.5)
            with open(os.path.join(sub, "flag", "quit.cfg"), "w") as f:
                f.write("\n")
            seen = ended(proc, lines, seen, "the client's exit status")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            master.close()
            lan.close()
        saved = readfile(os.path.join(sub, "servers.cfg"))
        check(re.search(r'addserver "?127\.0\.0\.1"? \d+', saved), "the LAN server is not listed\n%s\n%s" % (saved, seen))
        check(bool(re.search(r'addserver "?127\.0\.0\.5"? 30000', saved)) == withmaster,
              "the master's server (master set: %s)\n%s\n%s" % (withmaster, saved, seen))
        check("from the master" not in seen, "a line of the master's list ran\n" + seen)
        for bad in ("unknown command", "unknown alias", "error", "not replying"):
            check(bad not in seen.lower(), "%r in the log\n%s" % (bad, seen))


def textrows(pixel, left, top, right, bottom):
    """The first row of each run of rows that hold console text inside a
    rectangle."""
    starts, prev = [], False
    for y in range(top, bottom):
        lit = any(textpixel(pixel(x, y)) for x in range(left, right))
        if lit and not prev:
            starts.append(y)
        prev = lit
    return starts


def case_editpush(home):
    """Edit mode on a new map: with the player placed over the floor and
    looking down at it, a push of the face under the crosshair (four steps
    of a 64-unit cell) changes the picture there, and undo gives the first
    picture back."""
    script = ("localconnect; edstep = 0; edwait = 0\n"
              "edtick = [\n"
              "  edwait = (+ $edwait 1)\n"
              "  if (> $edwait 3000) [echo edit timed out at step $edstep; quit]\n"
              "  if (= $edstep 0) [if (> $edwait 30) [edittoggle; newmap 10; gridpower 6; edstep = 1; edwait = 0]] [\n"
              "  if (= $edstep 1) [if (> $edwait 5) [dbgmoveplayer 512 480 540; dbgaimplayer 0 -45; edstep = 2; edwait = 0]] [\n"
              "  if (= $edstep 2) [if (> $edwait 30) [echo edediting $editing; clearconsole; screenshot before.png;\n"
              "    loop i 4 [editface 1 0]; edstep = 3; edwait = 0]] [\n"
              "  if (= $edstep 3) [if (> $edwait 10) [screenshot pushed.png; undo; edstep = 4; edwait = 0]] [\n"
              "  if (= $edstep 4) [if (> $edwait 10) [screenshot undone.png; quit]]]]]]\n"
              "  sleep 1 edtick\n"
              "]\n"
              "edtick\n")
    with open(os.path.join(home, "edit.cfg"), "w") as f:
        f.write(script)
    rc, out = run(["-t0", "-w640", "-h480", "-xexec edit.cfg"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("edit timed out" not in out, out)
    check("edediting 1" in out, "edit mode did not start\n" + out)
    shots = {}
    for name in ("before", "pushed", "undone"):
        path = os.path.join(home, name + ".png")
        check(os.path.exists(path), "no screenshot %s\n%s" % (name, out))
        w, h, shots[name] = readpng(path)

    # The view between the console lines at the top and the edit
    # statistics at the bottom.
    def changed(a, b):
        return sum(1 for y in range(h // 4, h * 3 // 4, 2) for x in range(0, w, 2)
                   if sum(abs(p - q) for p, q in zip(a(x, y), b(x, y))) > 30)

    pushed = changed(shots["before"], shots["pushed"])
    undone = changed(shots["before"], shots["undone"])
    check(pushed > 500, "the push changed %d sampled pixels\n%s" % (pushed, out))
    check(undone < 20, "after undo %d sampled pixels still differ\n%s" % (undone, out))


def case_texstrip(home):
    """Edit mode on a new map, looking down at the floor: edittex shows the
    strip of recent textures on the right of the screen, the current entry
    at x = w * 1800 / h - 285 - 50 (in units of a screen 1800 high), and it
    is gone after its five seconds."""
    script = ("localconnect; tsstep = 0; tswait = 0\n"
              "tstick = [\n"
              "  tswait = (+ $tswait 1)\n"
              "  if (> $tswait 3000) [echo strip timed out at step $tsstep; quit]\n"
              "  if (= $tsstep 0) [if (> $tswait 30) [edittoggle; newmap 10; gridpower 6; tsstep = 1; tswait = 0]] [\n"
              "  if (= $tsstep 1) [if (> $tswait 5) [dbgmoveplayer 512 480 540; dbgaimplayer 0 -45; tsstep = 2; tswait = 0]] [\n"
              "  if (= $tsstep 2) [if (> $tswait 30) [echo tsediting $editing; clearconsole; screenshot plain.png;\n"
              "    edittex 1; tsstep = 3; tswait = 0]] [\n"
              "  if (= $tsstep 3) [if (> $tswait 10) [screenshot strip.png; tsstep = 4; tswait = 0; sleep 5500 [tsstep = 5]]] [\n"
              "  if (= $tsstep 5) [screenshot gone.png; quit]]]]]\n"
              "  if (< $tsstep 4) [sleep 1 tstick] [if (= $tsstep 4) [sleep 100 tstick] [tstick]]\n"
              "]\n"
              "tstick\n")
    with open(os.path.join(home, "strip.cfg"), "w") as f:
        f.write(script)
    rc, out = run(["-t0", "-w640", "-h480", "-xexec strip.cfg"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("strip timed out" not in out, out)
    check("tsediting 1" in out, "edit mode did not start\n" + out)
    shots = {}
    for name in ("plain", "strip", "gone"):
        path = os.path.join(home, name + ".png")
        check(os.path.exists(path), "no screenshot %s\n%s" % (name, out))
        w, h, shots[name] = readpng(path)

    # The current entry's picture: 285 units from y = 50 + 3 * 230 + 5.
    scale = h / 1800.0
    x0, y0 = int((w * 1800 // h - 285 - 50 + 10) * scale), int((50 + 3 * 230 + 10) * scale)
    x1, y1 = int((w * 1800 // h - 50 - 10) * scale), int((50 + 3 * 230 + 285 - 10) * scale)

    def changed(a, b, left, top, right, bottom):
        return sum(1 for y in range(top, bottom, 2) for x in range(left, right, 2)
                   if sum(abs(p - q) for p, q in zip(a(x, y), b(x, y))) > 30)

    area = ((x1 - x0) // 2) * ((y1 - y0) // 2)
    shown = changed(shots["plain"], shots["strip"], x0, y0, x1, y1)
    check(shown > area // 2, "the strip changed %d of %d sampled pixels\n%s" % (shown, area, out))
    gone = changed(shots["plain"], shots["gone"], x0, y0, x1, y1)
    check(gone < 20, "after five seconds %d sampled pixels still differ\n%s" % (gone, out))


# The editor's outlines are drawn additively: over a background pixel a
# line of colour c gives the background plus c, saturated, or plus 2c where
# two outlines share an edge (every edge of a box belongs to two faces).
def addedcolour(ref, px, colour, tolerance=4):
    for k in (1, 2):
        wanted = tuple(min(255, r + k * c) for r, c in zip(ref, colour))
        if wanted != tuple(ref) and all(abs(a - b) <= tolerance for a, b in zip(wanted, px)):
            return True
    return False


def addedpixels(ref, shot, colour):
    """The pixels of a screenshot that show colour added to the same pixel
    of the reference (both as readpng gives them), in the view above the edit
    statistics and away from the crosshair."""
    w, h, a = ref
    b = shot[2]
    found = []
    for y in range(0, h * 4 // 5):
        for x in range(w):
            if abs(x - w // 2) <= 8 and abs(y - h // 2) <= 8:
                continue
            p, q = a(x, y), b(x, y)
            if p != q and addedcolour(p, q, colour):
                found.append((x, y))
    return found


def case_editoutlines(home):
    """Edit mode in the checker room, looking down at the floor: the face
    under the cursor is outlined in (120, 120, 120), a selection lifted off
    the floor in (0, 0, 120) with its origin marker in (200, 0, 0), twice as
    large at a cursor grid of 16 as at 4, and a newly placed light, selected,
    shows its box in (0, 40, 0); on the GLSL and the fixed-function path.
    Each shot is compared with one of the same view under hidehud 1, which
    leaves the outlines out."""
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), home, "--room"], check=True)
    # Full-bright at level 0 darkens the room, so that the sums stay below
    # 255 (but for the origin marker's doubled red).
    # The crosshair meets the floor at (522, 478, 256): inside a cell of 16
    # and of 4, away from their edges. Two pushes of 16 and five of 4 lift
    # both selections to z 272, over the floor.
    script = ("consize 0; hudgun 0; glare 0; es = 0; ew = 0\n"
              "etick = [\n"
              "  ew = (+ $ew 1)\n"
              "  if (> $ew 3000) [echo outlines timed out at step $es; quit]\n"
              "  if (= $es 0) [if (=s (mapname) checkerroom) [edittoggle; fullbright 1; fullbrightlevel 0; gridpower 4; es = 1; ew = 0]] [\n"
              "  if (= $es 1) [if (> $ew 5) [dbgmoveplayer 522 438 296; dbgaimplayer 0 -45; hidehud 1; es = 2; ew = 0]] [\n"
              "  if (= $es 2) [if (> $ew 30) [screenshot ref.png; hidehud 0; es = 3; ew = 0]] [\n"
              "  if (= $es 3) [if (> $ew 10) [echo outediting $editing; screenshot cursor.png; dragging 1; es = 4; ew = 0]] [\n"
              "  if (= $es 4) [if (> $ew 3) [dragging 0; es = 5; ew = 0]] [\n"
              "  if (= $es 5) [if (> $ew 3) [pushsel -1; pushsel -1; es = 6; ew = 0]] [\n"
              "  if (= $es 6) [if (> $ew 10) [screenshot grid16.png; gridpower 2; es = 7; ew = 0]] [\n"
              "  if (= $es 7) [if (> $ew 3) [dragging 1; es = 8; ew = 0]] [\n"
              "  if (= $es 8) [if (> $ew 3) [dragging 0; es = 9; ew = 0]] [\n"
              "  if (= $es 9) [if (> $ew 3) [loop i 5 [pushsel -1]; es = 10; ew = 0]] [\n"
              "  if (= $es 10) [if (> $ew 10) [screenshot grid4.png; cancelsel; gridpower 4; newent light 64 255 255 255;\n"
              "    echo outents (enthavesel); dbgmoveplayer 522 390 300; hidehud 1; es = 11; ew = 0]] [\n"
              "  if (= $es 11) [if (> $ew 10) [screenshot reflight.png; hidehud 0; es = 12; ew = 0]] [\n"
              "  if (= $es 12) [if (> $ew 10) [screenshot light.png; quit]]]]]]]]]]]]]]\n"
              "  sleep 1 etick\n"
              "]\n"
              "etick\n")
    with open(os.path.join(home, "outlines.cfg"), "w") as f:
        f.write(script)
    cursor, box, marker, light = (120, 120, 120), (0, 0, 120), (200, 0, 0), (0, 40, 0)

    def extent(points):
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        return max(xs) - min(xs) + 1, max(ys) - min(ys) + 1

    for flag, what in (("g", "GLSL"), ("0", "fixed function")):
        rc, out = run(["-t0", "-w640", "-h480", "-f" + flag, "-lcheckerroom", "-xexec outlines.cfg"], home)
        check(rc == 0, "%s: exit status %d\n%s" % (what, rc, out))
        check("outlines timed out" not in out, out)
        check("outediting 1" in out and "outents 1" in out, "%s: edit mode or the light's selection\n%s" % (what, out))
        shots = {}
        for name in ("ref", "cursor", "grid16", "grid4", "reflight", "light"):
            path = os.path.join(home, name + ".png")
            check(os.path.exists(path), "%s: no screenshot %s\n%s" % (what, name, out))
            shots[name] = readpng(path)
            os.remove(path)
        ref = shots["ref"]
        counts = {}
        for name in ("cursor", "grid16", "grid4"):
            for label, colour in (("cursor", cursor), ("box", box), ("marker", marker)):
                counts[name, label] = addedpixels(ref, shots[name], colour)
        summary = dict((k, len(v)) for k, v in counts.items())
        # The cursor alone before the selection; the cursor face spans 16 units.
        check(len(counts["cursor", "cursor"]) >= 60 and not counts["cursor", "box"] and not counts["cursor", "marker"],
              "%s: cursor outline pixels %r" % (what, summary))
        for name in ("grid16", "grid4"):
            check(len(counts[name, "box"]) >= 30 and len(counts[name, "marker"]) >= 4,
                  "%s, %s: selection pixels %r" % (what, name, summary))
        big, small = extent(counts["grid16", "marker"]), extent(counts["grid4", "marker"])
        # Edge 2 against edge 1, the second some 20% farther away.
        ratio = float(big[0] + big[1]) / (small[0] + small[1])
        check(1.4 <= ratio <= 3.5, "%s: origin markers of %r and %r pixels" % (what, big, small))
        ents = addedpixels(shots["reflight"], shots["light"], light)
        check(len(ents) >= 10, "%s: %d pixels of the light's box %r" % (what, len(ents), summary))


def case_hud(home):
    """Screenshots of the HUD over the start-up world's game frames: the
    crosshair centred with a side of 15/900 of the width and the fps line at
    the bottom right, both gone with hidehud 1; a damage flash tints the
    screen red; the console's lines lie 64 x 0.33 pixels apart."""
    # A local game: the main menu (no HUD under it) closes.
    script = ("localconnect; hudstep = 0; hudwait = 0\n"
              "hudtick = [\n"
              "  hudwait = (+ $hudwait 1)\n"
              "  if (> $hudwait 3000) [echo hud timed out; quit]\n"
              "  if (= $hudstep 0) [if (> $hudwait 30) [screenshot hud.png; hidehud 1; hudstep = 1; hudwait = 0]] [\n"
              "  if (= $hudstep 1) [if (> $hudwait 5) [screenshot nohud.png; hidehud 0; damagescreenfactor 100;\n"
              "    testdamage 100; hudstep = 2; hudwait = 0]] [\n"
              "  if (= $hudstep 2) [if (> $hudwait 5) [screenshot damage.png; damagescreen 0; clearconsole;\n"
              "    loop i 4 [echo HHHHHHHH]; hudstep = 3; hudwait = 0]] [\n"
              "  if (= $hudstep 3) [if (> $hudwait 5) [screenshot console.png; quit]]]]]\n"
              "  sleep 1 hudtick\n"
              "]\n"
              "hudtick\n")
    with open(os.path.join(home, "hud.cfg"), "w") as f:
        f.write(script)
    # Without a map rotation the local game keeps the start-up world.
    open(os.path.join(home, "server-init.cfg"), "w").close()
    rc, out = run(["-t0", "-w640", "-h480", "-xexec hud.cfg"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("hud timed out" not in out, out)
    shots = {}
    for name in ("hud", "nohud", "damage", "console"):
        path = os.path.join(home, name + ".png")
        check(os.path.exists(path), "no screenshot %s\n%s" % (name, out))
        w, h, shots[name] = readpng(path)
        check((w, h) == (640, 480), "%s: %d x %d" % (name, w, h))
    hud, nohud, damage, console = shots["hud"], shots["nohud"], shots["damage"], shots["console"]

    def differ(a, b, x, y):
        return sum(abs(p - q) for p, q in zip(a(x, y), b(x, y))) > 30

    # The crosshair: what hidehud takes away around the centre.
    xs = [x for y in range(200, 280) for x in range(280, 360) if differ(hud, nohud, x, y)]
    ys = [y for y in range(200, 280) for x in range(280, 360) if differ(hud, nohud, x, y)]
    check(xs, "no crosshair at the centre")
    side = 640 * 15 / 900.0
    left, right, top, bottom = min(xs), max(xs) + 1, min(ys), max(ys) + 1
    check(abs((left + right) / 2 - 320) <= 1.5 and abs((top + bottom) / 2 - 240) <= 1.5,
          "crosshair at x %d..%d, y %d..%d, not centred on 320, 240" % (left, right, top, bottom))
    check(abs((right - left) - side) <= 2.5 and abs((bottom - top) - side) <= 2.5,
          "crosshair %d x %d, expected a side of %.1f" % (right - left, bottom - top, side))

    # The fps line: white text at the bottom right, 1.5 lines of 64 x 0.33 up.
    def white(px):
        return min(px) >= 200

    fps = [(x, y) for y in range(430, 480) for x in range(480, 640) if white(hud(x, y))]
    check(fps, "no fps line at the bottom right")
    check(all(not white(nohud(x, y)) for y in range(430, 480) for x in range(480, 640)),
          "text at the bottom right with hidehud 1")
    check(min(y for x, y in fps) >= 440 and max(y for x, y in fps) <= 472,
          "fps line at y %d..%d" % (min(y for x, y in fps), max(y for x, y in fps)))

    # The flash: every sample redder than without it, the red channel
    # further above the others (the magenta floor is as red as it gets).
    # The game's status bar covers the bottom twelfth, over the flash.
    def redness(px):
        return px[0] - max(px[1], px[2])

    samples = [(x, y) for y in range(20, 440, 40) for x in range(20, 620, 40)]
    redder = sum(1 for x, y in samples if redness(damage(x, y)) > redness(nohud(x, y)) + 40)
    check(redder == len(samples), "%d of %d samples tinted red" % (redder, len(samples)))

    # Four console lines of the same text, one line of 64 x 0.33 apart.
    starts = textrows(console, 0, 0, 200, 160)
    check(len(starts) >= 4, "console rows starting at %r" % starts)
    gaps = [b - a for a, b in zip(starts, starts[1:])][-3:]
    check(all(abs(g - 64 * 0.33) <= 1.2 for g in gaps), "console lines at rows %r" % starts)


def localgame(home, mode, mapname, name, script, size=(800, 600)):
    """Runs a local game of mode on the map at size with script as NAME.cfg;
    its output once it exited with status 0 and no "timed out" line."""
    with open(os.path.join(home, "autoexec.cfg"), "w") as f:
        f.write("mode %d\n" % mode)
    with open(os.path.join(home, name + ".cfg"), "w") as f:
        f.write(script)
    rc, out = run(["-t0", "-w%d" % size[0], "-h%d" % size[1], "-l" + mapname, "-xexec %s.cfg" % name], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("timed out" not in out, out)
    return out


def readshots(folder, names, size, out):
    """The screenshots NAME.png in folder, each there and size large, as
    pixel functions by name; out goes with a failure."""
    shots = {}
    for name in names:
        path = os.path.join(folder, name + ".png")
        check(os.path.exists(path), "no screenshot %s\n%s" % (name, out))
        w, h, shots[name] = readpng(path)
        check((w, h) == size, "%s: %d x %d" % (name, w, h))
    return shots


def iconcolours():
    """The flat colours of the HUD's icon cells, from tools/makeimages.py."""
    return toolmodule("makeimages").ITEMCOLOURS


def case_gamehud(home):
    """The game's status bar at 800 x 600 in a local game on the checker
    room: in efficiency (chaingun, armour of kind 1) the health, armour and
    chaingun icons at their places; in single player (armour 0, pistol) no
    armour icon, the pistol's icon where the gun goes; as a spectator the
    "SPECTATOR" banner at the right and no status bar."""
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), home, "--room"], check=True)
    shots = {}

    def hudrun(mode, first, second):
        """Screenshots of the room in the mode: first once the map is there,
        second after "spectator 1" when given."""
        script = ("showfps 0; hudstep = 0; hudwait = 0\n"
                  "hudtick = [\n"
                  "  hudwait = (+ $hudwait 1)\n"
                  "  if (> $hudwait 3000) [echo gamehud timed out at step $hudstep; quit]\n"
                  "  if (= $hudstep 0) [if (=s (mapname) checkerroom) [hudstep = 1; hudwait = 0]] [\n"
                  "  if (= $hudstep 1) [if (> $hudwait 30) [screenshot %s.png; %s]] [\n"
                  "  if (= $hudstep 2) [if (> $hudwait 30) [screenshot %s.png; quit]]]]\n"
                  "  sleep 1 hudtick\n"
                  "]\n"
                  "hudtick\n") % (first, "spectator 1; hudstep = 2; hudwait = 0" if second else "quit", second)
        out = localgame(home, mode, "checkerroom", "gamehud", script)
        shots.update(readshots(home, (first, second) if second else (first,), (800, 600), out))

    hudrun(5, "armed", "spectator")
    hudrun(-3, "unarmoured", None)
    colours = iconcolours()
    health, armour1, chaingun, pistol = colours[3], colours[1], colours[4 + 2], colours[4 + 6]

    # The HUD is 1800 units high: icons 120 units square at y 1650, health
    # at x 20, armour at 510, the gun at 1000; their centres on the screen
    # (the health icon's at pixel 27, 570).
    def centre(x):
        return int(round((x + 60) * 600 / 1800.0)), int(round((1650 + 60) * 600 / 1800.0))

    def colourat(shot, x):
        return shots[shot](*centre(x))

    for shot, wanted in (("armed", ((20, health), (510, armour1), (1000, chaingun))),
                         ("unarmoured", ((20, health), (1000, pistol)))):
        for x, colour in wanted:
            px = colourat(shot, x)
            check(near(px, colour, 40), "%s: %r at %r, expected %r" % (shot, px, centre(x), colour))
    for x, colour in ((510, armour1), (510, colours[0]), (510, colours[2])):
        check(not near(colourat("unarmoured", x), colour, 40), "unarmoured: an armour icon at %r" % (centre(x),))
    for x, colour in ((20, health), (1000, pistol)):
        check(not near(colourat("spectator", x), colour, 40), "spectator: a status bar icon at %r" % (centre(x),))

    # "SPECTATOR" in white at the right, above where the followed player's
    # name would go: x from about 690, y about 507 to 529.
    def white(px):
        return min(px) >= 200

    def whites(shot):
        return [(x, y) for y in range(480, 560) for x in range(600, 800) if white(shots[shot](x, y))]

    banner = whites("spectator")
    check(len(banner) >= 40, "spectator: %d white pixels where the banner goes" % len(banner))
    check(min(x for x, y in banner) >= 670 and max(x for x, y in banner) <= 790 and
          min(y for x, y in banner) >= 495 and max(y for x, y in banner) <= 540,
          "spectator: banner pixels in x %d..%d, y %d..%d" % (min(x for x, y in banner), max(x for x, y in banner),
                                                             min(y for x, y in banner), max(y for x, y in banner)))
    check(not whites("unarmoured"), "unarmoured: white pixels where the banner goes")


def startreader(proc):
    lines = queue.Queue()

    def reader():
        for raw in proc.stdout:
            lines.put(raw.decode("utf-8", "replace"))
        lines.put(None)

    threading.Thread(target=reader, daemon=True).start()
    return lines


def waitfor(proc, lines, text):
    seen = ""
    while text not in seen:
        try:
            line = lines.get(timeout=TIMEOUT)
        except queue.Empty:
            proc.kill()
            raise failure("no %r\n%s" % (text, seen))
        if line is None:
            raise failure("ended early (status %s) before %r\n%s" % (proc.wait(), text, seen))
        seen += line
    return seen


def drain(lines):
    seen = ""
    while True:
        line = lines.get(timeout=TIMEOUT)
        if line is None:
            return seen
        seen += line


def startserver(home, *options):
    """A dedicated server of ours in home (no display), once it says it has
    started: the process, its output lines and what it printed so far."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    proc = subprocess.Popen([EXE, "-d", "-q" + home] + list(options), cwd=home, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    lines = startreader(proc)
    return proc, lines, waitfor(proc, lines, "dedicated server started, waiting for clients...\n")


def startlocalserver(home):
    """startserver on a free loopback port pair of its own: a server on the
    default port would clash with any other one there."""
    return startserver(home, "-j%d" % freeportpair(), "-i127.0.0.1")


def case_dedicated(home):
    for sig in (signal.SIGTERM, signal.SIGINT):
        proc, lines, seen = startlocalserver(home)
        check(proc.poll() is None, "the server must stay up")
        proc.send_signal(sig)
        try:
            rc = proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            raise failure("the server ignored signal %d" % sig)
        seen += drain(lines)
        check(rc == 0, "signal %d: exit status %d\n%s" % (sig, rc, seen))
        inorder(seen, ["init: net", "init: game", "dedicated server started, waiting for clients...",
                       "dedicated server stopped"])
        check("init: sdl" not in seen, "a dedicated server starts no SDL\n" + seen)


def case_serverinit(home):
    """A dedicated server never enters the main loop: its server-init.cfg
    still gets a frame rate."""
    with open(os.path.join(home, "server-init.cfg"), "w") as f:
        f.write("echo serverfps (getfps) (getfps 1)\n")
    proc, lines, seen = startlocalserver(home)
    proc.send_signal(signal.SIGTERM)
    rc = proc.wait(timeout=TIMEOUT)
    seen += drain(lines)
    check(rc == 0, "exit status %d\n%s" % (rc, seen))
    inorder(seen, ["serverfps 1000 1000", "dedicated server started, waiting for clients..."])


def case_generators(home):
    """Each data generator asked for help prints its usage line and writes
    nothing; given an argument it does not take, it prints the line on its
    error stream and writes nothing either. They run from a copy of the
    tools folder, whose parent stands for the source tree they write into."""
    tools = os.path.join(home, "tools")
    shutil.copytree(os.path.join(SRC, "tools"), tools, ignore=shutil.ignore_patterns("__pycache__"))
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")

    def written():
        found = []
        for folder, dirs, files in os.walk(home):
            if folder == home:
                dirs.remove("tools")
            found += [os.path.join(folder, f) for f in files + dirs]
        return found

    # Those taking an output folder first, and the ones taking no argument.
    withfolder = ["makemaps", "makemodels", "makefuzzcorpus"]
    for name in withfolder + ["makecaustics", "makeeffects", "makeimages", "makesounds", "maketextures"]:
        runs = [(["--help"], 0), (["-h"], 0), (["out", "--help"], 0), (["--nosuch"], 2), (["out", "--nosuch"], 2)]
        if name not in withfolder:
            runs.append((["out"], 2))
        for args, status in runs:
            what = "%s.py %s" % (name, " ".join(args))
            p = subprocess.run([sys.executable, os.path.join(tools, name + ".py")] + args, cwd=home, env=env,
                               capture_output=True, text=True, timeout=TIMEOUT)
            check(p.returncode == status, "%s: exit status %d\n%s%s" % (what, p.returncode, p.stdout, p.stderr))
            shown, other = (p.stdout, p.stderr) if status == 0 else (p.stderr, p.stdout)
            check(shown.startswith("usage: %s.py" % name) and shown.count("\n") == 1 and other == "",
                  "%s: no usage line alone\n%s%s" % (what, p.stdout, p.stderr))
            check(written() == [], "%s wrote %s" % (what, written()))


def freeportpair():
    """An even loopback port whose neighbour (the info port) is free too."""
    import random
    import socket
    rng = random.Random(os.getpid())
    for _ in range(50):
        port = 20000 + rng.randrange(10000) * 2
        socks = []
        try:
            for p in (port, port + 1):
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                socks.append(s)
                s.bind(("127.0.0.1", p))
            return port
        except OSError:
            continue
        finally:
            for s in socks:
                s.close()
    raise failure("no free port pair")


def ended(proc, lines, seen, what):
    """seen with the rest of the process's output, once it exited with
    status 0; what names the exit status in a failure."""
    seen += drain(lines)
    check(proc.wait(timeout=TIMEOUT) == 0, "%s\n%s" % (what, seen))
    return seen


def killrunning(procs):
    """Kills the processes still running."""
    for proc in procs:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def startclient(home, name, script, size=(320, 240)):
    """A windowed client of size in its own home folder running script.cfg;
    its console comes on its standard output."""
    os.makedirs(home, exist_ok=True)
    with open(os.path.join(home, "script.cfg"), "w") as f:
        f.write(script)
    env = dict(os.environ)
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    cmd = windowprefix() + [EXE, "-q" + home, "-t0", "-w%d" % size[0], "-h%d" % size[1], "-xname %s; exec script.cfg" % name]
    proc = subprocess.Popen(cmd, cwd=SRC, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return proc, startreader(proc)


def listenpair(alice, startbob, bobdone):
    """alice, a started client (process and lines), hosts a listen server;
    once it is up startbob() starts bob, who joins it and quits after
    printing bobdone; alice quits after printing "bob has gone". Both must
    exit with status 0: their outputs, alice's first. Either still running
    at the end is killed."""
    alice, alicelines = alice
    clients = [alice]
    try:
        seenalice = waitfor(alice, alicelines, "listen server started")
        bob, boblines = startbob()
        clients.append(bob)
        try:
            seenbob = waitfor(bob, boblines, bobdone)
        except failure as e:
            alice.kill()
            raise failure("%s\n--- alice ---\n%s%s" % (e, seenalice, drain(alicelines)))
        seenbob = ended(bob, boblines, seenbob, "bob's exit status")
        seenalice += waitfor(alice, alicelines, "bob has gone\n")
        seenalice = ended(alice, alicelines, seenalice, "alice's exit status")
    finally:
        killrunning(clients)
    return seenalice, seenbob


def case_clientsync(home):
    """Two of our clients on a dedicated server of ours: they join, each
    spawns when the server says so, the chat of one shows on the other,
    positions set on one are seen by the other, a spectator follows the
    other by name, and the one that stays is told when the other leaves."""
    with serversession(home) as (port, clients):
        # alice waits for bob's new name, which he takes after his chat line (a
        # server passes on one client's messages in order), stands somewhere
        # bob can see, and quits once he has gone. A client that leaves takes
        # with it what the server had not passed on yet: bob leaves only after
        # alice has moved, so after she has had his chat. Each waits on what
        # its program says, never on the clock: a connection attempt that a
        # busy machine let run out is made again until the server is reached.
        joining = "stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 %d]]\n" % port
        # The server spawns each as it joins: alive ("0") in its first life ("1").
        spawning = ("waitspawn = [if (=s (dbgplayerstate (getclientnum)) \"0 1\") [\n"
                    "    echo (getclientname (getclientnum)) spawned; %s\n"
                    "] [stayjoined; sleep 20 waitspawn]]\n")
        alice, alicelines = startclient(os.path.join(home, "alice"), "alice", joining + (
            "connect 127.0.0.1 %d\n"
            + spawning % "waitbob" +
            "waitbob = [if (>= (getclientnum bobby) 0) [dbgmoveplayer 300 400 520; waitgone] [stayjoined; sleep 20 waitbob]]\n"
            "waitgone = [if (< (getclientnum bobby) 0) [echo bob has gone; quit] [sleep 20 waitgone]]\n"
            "waitspawn\n") % port)
        clients.append(alice)
        seenalice = waitfor(alice, alicelines, "connected to server\n")
        # bob says hello once alice is there, waits to see where she stands,
        # follows her as a spectator, and leaves.
        bob, boblines = startclient(os.path.join(home, "bob"), "bob", joining + (
            "connect 127.0.0.1 %d\n"
            + spawning % "waitalice" +
            "waitalice = [if (>= (getclientnum alice) 0) [say hello alice; name bobby; waitpos] [stayjoined; sleep 20 waitalice]]\n"
            "waitpos = [if (=s (dbgplayerpos (getclientnum alice)) \"300.0 400.0 520.0\") [\n"
            "    echo alice stands at (dbgplayerpos (getclientnum alice)) in state (dbgplayerstate (getclientnum alice))\n"
            "    spectator 1\n"
            "    waitspec\n"
            "] [sleep 20 waitpos]]\n"
            # Spectating, he follows alice by name and sees from where she stands.
            "waitspec = [if (=s (at (dbgplayerstate (getclientnum)) 0) 5) [follow alice; waitfollow] [sleep 20 waitspec]]\n"
            "waitfollow = [if (&& (= (getfollow) (getclientnum alice)) (=s (dbgplayerpos (getclientnum)) \"300.0 400.0 520.0\")) [\n"
            "    echo bob follows alice from (dbgplayerpos (getclientnum))\n"
            "    disconnect\n"
            "    waitoff\n"
            "] [sleep 20 waitfollow]]\n"
            "waitoff = [if (isconnected 0 0) [sleep 20 waitoff] [quit]]\n"
            "waitspawn\n") % port)
        clients.append(bob)
        seenbob = waitfor(bob, boblines, "bob follows alice from 300.0 400.0 520.0\n")
        seenbob = ended(bob, boblines, seenbob, "bob's exit status")
        seenalice += waitfor(alice, alicelines, "bob has gone\n")
        seenalice = ended(alice, alicelines, seenalice, "alice's exit status")
        # The log shows console lines without their colour codes.
        inorder(seenbob, ["connected to server", "join: alice", "bob: hello alice",
                          "alice stands at 300.0 400.0 520.0 in state 0 1", "disconnected"])
        inorder(seenbob, ["connected to server", "bob spawned", "alice stands at 300.0 400.0 520.0 in state 0 1",
                          "follow on", "bob follows alice from 300.0 400.0 520.0", "disconnected"])
        inorder(seenalice, ["connected to server", "join: bob", "bob: hello alice", "bob is now known as bobby",
                            "leave: bobby", "bob has gone"])
        inorder(seenalice, ["connected to server", "alice spawned", "bob has gone"])
        check("illegal network message" not in seenalice + seenbob, "refused messages\n" + seenalice + seenbob)


def case_mapsend(home):
    """Coop edit on a dedicated server of ours with an empty rotation: alice
    starts a larger map, edits it and uploads it with sendmap, which all hear
    of; bob joins after, fetches it with getmap and saves it, and his file
    is the one alice saves. Before bob asks, a map sent unasked is dropped."""
    with serversession(home) as (port, clients):
        joining = "stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 %d]]\n" % port
        alice, alicelines = startclient(os.path.join(home, "alice"), "alice", joining + (
            "connect 127.0.0.1 %d\n"
            "waitedit = [if (&& (isconnected 1 0) (= (getmode) 1)) [doedit] [stayjoined; sleep 20 waitedit]]\n"
            "doedit = [edittoggle; newmap 11; sleep 200 [dbgselect 512 512 1008 2 2 1 16 5; editface 1 0; sendmap; savemap amap;"
            " echo alice sent; name alicesent; waitbob]]\n"
            "waitbob = [if (>= (getclientnum bob) 0) [waitgone] [sleep 20 waitbob]]\n"
            "waitgone = [if (< (getclientnum bob) 0) [echo alice quits; quit] [sleep 20 waitgone]]\n"
            "waitedit\n") % port)
        clients.append(alice)
        seenalice = waitfor(alice, alicelines, "alice sent\n")
        bob, boblines = startclient(os.path.join(home, "bob"), "bob", joining + (
            "sendmap\n"
            "connect 127.0.0.1 %d\n"
            "waitjoin = [if (&& (isconnected 1 0) (>= (getclientnum alicesent) 0)) [getmap; waitmap] [stayjoined; sleep 20 waitjoin]]\n"
            "waitmap = [if (= $mapsize 2048) [savemap bmap; echo bob saved; quit] [sleep 20 waitmap]]\n"
            "waitjoin\n") % port)
        clients.append(bob)
        seenbob = waitfor(bob, boblines, "bob saved\n")
        seenbob = ended(bob, boblines, seenbob, "bob's exit status")
        seenalice += waitfor(alice, alicelines, "alice quits\n")
        inorder(seenalice, ["sending map...", "alice sent", "[alice sent a map to server, \"/getmap\" to receive it]",
                            "[bob is getting the map]"])
        inorder(seenbob, ["getting map...", "received map", "bob saved"])
        # Outside a game bob is in no edit mode: the upload is refused and nothing written.
        inorder(seenbob, ["\"sendmap\" only works in coop edit mode", "connected to server"])
        check("sending map..." not in seenbob, "bob sent a map\n" + seenbob)
        saved = [os.path.join(home, name, "packages", "base", name[0] + "map.ogz") for name in ("alice", "bob")]
        for path in saved:
            check(os.path.exists(path), "no %s\n--- alice ---\n%s\n--- bob ---\n%s" % (path, seenalice, seenbob))
        with gzip.open(saved[0]) as a, gzip.open(saved[1]) as b:
            check(a.read() == b.read(), "alice's and bob's saves differ\n--- alice ---\n%s\n--- bob ---\n%s" % (seenalice, seenbob))
        leftover = [n for n in os.listdir(os.path.join(home, "alice", "packages", "base")) if n.startswith("sendmap_")]
        leftover += [n for n in os.listdir(os.path.join(home, "bob", "packages", "base")) if n.startswith("getmap_")]
        check(not leftover, "temporary maps left: %s" % leftover)


def case_demoexit(home):
    """A server that keeps a recorded demo and records another one exits
    cleanly (in a sanitizer build: without leaks), whether it is a dedicated
    server stopped by a signal, or the server of a local game whose player
    quits. On the dedicated server an administrator kicks a second client
    in the middle of the recording first."""
    port = freeportpair()
    serverhome = os.path.join(home, "server")
    os.makedirs(serverhome)
    with open(os.path.join(serverhome, "server-init.cfg"), "w") as f:
        f.write("adminpass secret\nmaprotation \"ffa\" \"courtyard\"\n")
    server, serverlines, _ = startserver(serverhome, "-j%d" % port, "-i127.0.0.1")
    clients = []
    try:
        joining = "stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 %d]]\n" % port
        kim, kimlines = startclient(os.path.join(home, "kim"), "kim", joining + (
            "waitin = [if (>= (getclientnum vic) 0) [setmaster secret; sleep 300 [mastermode 1; recorddemo 1;"
            " sleep 300 [map courtyard; sleep 1000 [stopdemo; recorddemo 1; sleep 300 [map courtyard;"
            " sleep 1000 [kick vic; waitgone]]]]]] [stayjoined; sleep 50 waitin]]\n"
            "waitgone = [if (< (getclientnum vic) 0) [echo kim done; quit] [sleep 50 waitgone]]\n"
            "connect 127.0.0.1 %d\n"
            "waitin\n") % port)
        clients.append(kim)
        vic, viclines = startclient(os.path.join(home, "vic"), "vic", joining + (
            "step = [dbgmoveplayer 300 400 520; if (isconnected 1 0) [sleep 300 step] [echo vic out; quit]]\n"
            "waitin = [if (&& (isconnected 1 0) (>= (getclientnum) 0)) [step] [stayjoined; sleep 50 waitin]]\n"
            "connect 127.0.0.1 %d\n"
            "waitin\n") % port)
        clients.append(vic)
        seenvic = waitfor(vic, viclines, "vic out\n")
        seenvic = ended(vic, viclines, seenvic, "vic's exit status")
        seenkim = waitfor(kim, kimlines, "kim done\n")
        seenkim = ended(kim, kimlines, seenkim, "kim's exit status")
        inorder(seenkim + seenvic, ["demo recording is enabled for next match", "recording demo", "kim kicked vic",
                                    "server network error, disconnecting (kicked/banned) ...", "vic out"])
    finally:
        killrunning(clients)
    server.send_signal(signal.SIGTERM)
    seen = ended(server, serverlines, "", "the server's exit status")
    check("dedicated server stopped" in seen, seen)

    # The same in a local game: the player's quit ends the recording.
    alone, alonelines = startclient(os.path.join(home, "alone"), "alone", (
        "mode 0; map courtyard\n"
        "sleep 300 [recorddemo 1; sleep 300 [map courtyard; sleep 500 [stopdemo; recorddemo 1;"
        " sleep 300 [map courtyard; sleep 500 [echo alone quits; quit]]]]]\n"))
    try:
        seen = waitfor(alone, alonelines, "alone quits\n")
        seen = ended(alone, alonelines, seen, "the local player's exit status")
        inorder(seen, ["recording demo", "recorded", "recording demo", "alone quits"])
    finally:
        killrunning([alone])


def case_kicks(home):
    """An administrator kicks clients in the middle of what they do, and each
    kicked client ends cleanly (in a sanitizer build: with no report): vic
    runs and holds the trigger in free-for-all, while the script turns him;
    then ved edits without pause in coop edit. A kick bans the address, and
    all three share it: ved joins once the ban is cleared. The server carries
    on to the end."""
    port = freeportpair()
    serverhome = os.path.join(home, "server")
    os.makedirs(serverhome)
    with open(os.path.join(serverhome, "server-init.cfg"), "w") as f:
        f.write("adminpass secret\nmaprotation \"ffa\" \"courtyard\"\n")
    server, serverlines, _ = startserver(serverhome, "-j%d" % port, "-i127.0.0.1")
    fbdir = os.path.join(home, "fb")
    os.makedirs(fbdir)
    xs = xserver(fbdir)
    clients = []
    try:
        joining = "stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 %d]]\n" % port
        # Each kick waits for its client to be at work.
        kim, kimlines = startclient(os.path.join(home, "kim"), "kim", joining + (
            "waitshooter = [if (>= (getclientnum vicshoots) 0) [setmaster secret;"
            " sleep 300 [kick vicshoots; waitshot]] [stayjoined; sleep 50 waitshooter]]\n"
            "waitshot = [if (< (getclientnum vicshoots) 0) [clearbans; mode 1; map courtyard; echo shooter gone; waiteditor]"
            " [sleep 50 waitshot]]\n"
            "waiteditor = [if (>= (getclientnum vededits) 0) [sleep 300 [kick vededits; waitedited]] [sleep 50 waiteditor]]\n"
            "waitedited = [if (< (getclientnum vededits) 0) [echo kim done; quit] [sleep 50 waitedited]]\n"
            "connect 127.0.0.1 %d\n"
            "waitshooter\n") % port)
        clients.append(kim)
        # vic's window on the X server of the test, which holds his keys.
        vichome = os.path.join(home, "vic")
        os.makedirs(vichome)
        with open(os.path.join(vichome, "script.cfg"), "w") as f:
            f.write(joining + (
                "bind K attack\n"
                "yaw = 0\n"
                "waitalive = [if (=s (at (dbgplayerstate (getclientnum)) 0) 0) [echo vic alive; sleep 2000 [name vicshoots; turn]]"
                " [stayjoined; sleep 50 waitalive]]\n"
                "turn = [yaw = (mod (+ $yaw 25) 360); dbgaimplayer $yaw 0;"
                " if (isconnected 1 0) [sleep 100 turn] [echo vic out; quit]]\n"
                "connect 127.0.0.1 %d\n"
                "waitalive\n") % port)
        cmd = leakcheckenv(EXE) + [EXE, "-q" + vichome, "-t0", "-w320", "-h240", "-xname vic; exec script.cfg"]
        vic = subprocess.Popen(cmd, cwd=SRC, env=windowenv(xs.display), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        clients.append(vic)
        viclines = startreader(vic)
        seenvic = waitfor(vic, viclines, "vic alive\n")

        # The keys go to the window under the pointer: vic's, the part of
        # the screen that is not black. He runs forward and holds the trigger.
        def window(pixel):
            found = [(x, y) for y in range(0, 768, 8) for x in range(0, 1024, 8) if max(pixel(x, y)) > 8]
            return (min(x for x, _ in found), min(y for _, y in found)) if len(found) > 200 else None
        wx, wy = pollscreen(os.path.join(fbdir, "Xvfb_screen0"), window, "vic's window is not drawn", lambda: seenvic)
        xs.move(wx + 160, wy + 120)
        xs.hold("w", True)
        xs.hold("k", True)
        seenvic += waitfor(vic, viclines, "vic out\n")
        xs.hold("k", False)
        xs.hold("w", False)
        seenvic = ended(vic, viclines, seenvic, "vic's exit status")
        seenkim = waitfor(kim, kimlines, "shooter gone\n")
        ved, vedlines = startclient(os.path.join(home, "ved"), "ved", joining + (
            "waitedit = [if (&& (isconnected 1 0) (= (getmode) 1) (=s (mapname) courtyard)) [edittoggle; dbgmoveplayer 512 512 640; dbgaimplayer 0 -90;"
            " sleep 200 edits]"
            " [stayjoined; sleep 50 waitedit]]\n"
            # Ten rounds of edits, and he tells kim he is at it.
            "rounds = 0\n"
            "edits = [dbgselect 480 480 496 2 2 1 16 5; editface 1 0; editface -1 0; delcube; undo; edittex 1; editmat water;"
            " redo; copy; dbgselect 512 480 496 2 2 1 16 5; paste; rotate 1; flip;"
            " rounds = (+ $rounds 1); if (= $rounds 10) [name vededits];"
            " if (isconnected 1 0) [sleep 20 edits] [echo ved out; quit]]\n"
            "connect 127.0.0.1 %d\n"
            "waitedit\n") % port)
        clients.append(ved)
        seenved = waitfor(ved, vedlines, "ved out\n")
        seenved = ended(ved, vedlines, seenved, "ved's exit status")
        seenkim += waitfor(kim, kimlines, "kim done\n")
        seenkim = ended(kim, kimlines, seenkim, "kim's exit status")
        inorder(seenkim, ["kim kicked vicshoots", "shooter gone", "kim kicked vededits"])
        inorder(seenvic, ["vic alive", "server network error, disconnecting (kicked/banned) ...", "vic out"])
        inorder(seenved, ["game mode is coop edit", "server network error, disconnecting (kicked/banned) ...",
                          "ved out"])
        check("selection not in view" not in seenved, "ved's edits were refused\n" + seenved)
        check("illegal network message" not in seenkim + seenvic + seenved,
              "refused messages\n%s\n%s\n%s" % (seenkim, seenvic, seenved))
    finally:
        killrunning(clients)
        xs.close()
    check(server.poll() is None, "the server stopped")
    server.send_signal(signal.SIGTERM)
    seen = ended(server, serverlines, "", "the server's exit status")
    check("dedicated server stopped" in seen, seen)


@contextlib.contextmanager
def serversession(home):
    """A dedicated server of ours on a free loopback port pair, at home in
    home/server: yields the port and a list for the clients, which are
    killed at the end before the server stops; a failure inside shows the
    server's output."""
    port = freeportpair()
    serverhome = os.path.join(home, "server")
    os.makedirs(serverhome)
    # Its own, empty, configuration: the rotation that ships stays out.
    open(os.path.join(serverhome, "server-init.cfg"), "w").close()
    server, serverlines, _ = startserver(serverhome, "-j%d" % port, "-i127.0.0.1")
    clients = []
    try:
        yield port, clients
    except failure as e:
        server.send_signal(signal.SIGTERM)
        raise failure("%s\n--- server ---\n%s" % (e, drain(serverlines)))
    finally:
        stopall(server, clients)


def case_scoreboard(home):
    """Two of our clients on a dedicated server of ours without a
    description: holding the score key (TAB, bound to showscores) on one
    shows the score window in the middle of its screen, titled with the
    server's address and listing both players with their pings (the texts
    its GUI frame drew, from the log); releasing the key hides it."""
    fbdir = os.path.join(home, "fb")
    os.makedirs(fbdir)
    xs = xserver(fbdir)
    try:
        with serversession(home) as (port, clients):
            scoreboardclients(home, port, clients, xs, fbdir)
    finally:
        xs.close()


def scoreboardclients(home, port, clients, xs, fbdir):
    """case_scoreboard's clients: alice on the X server xs, bob on his own."""
    joining = "stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 %d]]\n" % port
    spawning = "waitspawn = [if (=s (dbgplayerstate (getclientnum)) \"0 1\") [%s] [stayjoined; sleep 20 waitspawn]]\n"
    # alice takes a screenshot once bob is there and says so; with the
    # window shown (the key's doing) for 40 looks, long enough to fade in
    # and grow, she prints what the GUI draws and takes a second one.
    alicehome = os.path.join(home, "alice")
    os.makedirs(alicehome)
    with open(os.path.join(alicehome, "script.cfg"), "w") as f:
        f.write(joining + (
            "connect 127.0.0.1 %d\n"
            + spawning % "waitbob" +
            "waitbob = [if (>= (getclientnum bob) 0) [screenshot before.png; echo ready for scores; shown = 0; waitshown] [stayjoined; sleep 20 waitbob]]\n"
            "waitshown = [if $scoreboard [shown = (+ $shown 1)]\n"
            "  if (> $shown 40) [dbgguitexts; sleep 500 [screenshot after.png; echo scores shown; waithidden]] [sleep 20 waitshown]]\n"
            "waithidden = [if $scoreboard [sleep 20 waithidden] [echo scores hidden; quit]]\n"
            "waitspawn\n") % port)
    cmd = leakcheckenv(EXE) + [EXE, "-q" + alicehome, "-t0", "-w320", "-h240", "-xname alice; exec script.cfg"]
    alice = subprocess.Popen(cmd, cwd=SRC, env=windowenv(xs.display), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    clients.append(alice)
    alicelines = startreader(alice)
    bob, boblines = startclient(os.path.join(home, "bob"), "bob", joining + (
        "connect 127.0.0.1 %d\n"
        + spawning % "waitalice" +
        "waitalice = [if (>= (getclientnum alice) 0) [waitgone] [stayjoined; sleep 20 waitalice]]\n"
        "waitgone = [if (< (getclientnum alice) 0) [echo alice has gone; quit] [sleep 20 waitgone]]\n"
        "waitspawn\n") % port)
    clients.append(bob)
    seenalice = waitfor(alice, alicelines, "ready for scores\n")

    # The key goes to the window under the pointer: alice's, the part of
    # the screen that is not black.
    def window(pixel):
        found = [(x, y) for y in range(0, 768, 8) for x in range(0, 1024, 8) if max(pixel(x, y)) > 8]
        return (min(x for x, _ in found), min(y for _, y in found)) if len(found) > 200 else None
    wx, wy = pollscreen(os.path.join(fbdir, "Xvfb_screen0"), window, "alice's window is not drawn", lambda: seenalice)
    xs.move(wx + 160, wy + 120)
    xs.hold("Tab", True)
    seenalice += waitfor(alice, alicelines, "scores shown\n")
    xs.hold("Tab", False)
    seenalice += waitfor(alice, alicelines, "scores hidden\n")
    seenalice = ended(alice, alicelines, seenalice, "alice's exit status")
    seenbob = waitfor(bob, boblines, "alice has gone\n")
    seenbob = ended(bob, boblines, seenbob, "bob's exit status")

    texts = [line[len("guitext: "):].strip() for line in seenalice.splitlines() if line.startswith("guitext: ")]
    check(texts and texts[0] == "127.0.0.1:%d" % port, "the window's first text is not the title\n" + seenalice)
    check("alice" in texts and "bob" in texts, "both players are not listed\n" + seenalice)
    check("ping" in texts, "no ping column\n" + seenalice)
    # A client that the server counts as lagging shows LAG instead of its
    # ping, which a loaded machine can bring about for a moment.
    pings = texts[texts.index("ping") + 1:texts.index("ping") + 3]
    check(len(pings) == 2 and all(p.isdigit() or p == "LAG" for p in pings), "ping column %r\n%s" % (pings, seenalice))

    # The window's background: the skin's centre, around the middle of
    # the screen, where the frame before showed none.
    def skin(name):
        path = os.path.join(alicehome, name)
        check(os.path.exists(path), "no screenshot %s\n%s" % (name, seenalice))
        w, h, pixel = readpng(path)
        return w, [(x, y) for y in range(h) for x in range(w) if skincentre(pixel(x, y))]
    w, before = skin("before.png")
    w, after = skin("after.png")
    check(len(before) < 50, "%d window pixels before the scores were shown" % len(before))
    check(len(after) > 2000, "%d window pixels with the scores shown" % len(after))
    cx = sum(x for x, _ in after) / float(len(after))
    check(abs(cx - w / 2) < w / 8, "the window's background is centred at x %d of %d" % (cx, w))
    check("illegal network message" not in seenalice + seenbob, "refused messages\n" + seenalice + seenbob)


def stopall(server, clients):
    """Kills the clients still running and stops the server."""
    killrunning(clients)
    server.send_signal(signal.SIGTERM)
    try:
        server.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def firstmenuentry():
    """The action of the first button of the main menu in data/menus.cfg."""
    text = readfile(os.path.join(SRC, "data", "menus.cfg"))
    main = text.find("newgui main [")
    check(main >= 0, "no main menu")
    m = re.compile(r'guibutton "([^"]*)" \[([^\]]*)\]').search(text, main)
    check(m is not None, "no button in the main menu")
    return m.group(1), m.group(2)


def notexturepixel(px):
    """The magenta of the "notexture" checker, dimmed or lit."""
    r, g, b = px
    return r > 2 * g + 40 and b > 2 * g + 40 and abs(r - b) < 60


# The courtyard's player starts the bot match looks from (cells of the
# drawing in tools/makemaps.py): one beside the pool, one on the terrace
# facing the courtyard, one in the north-west room.
BOTMATCH_STARTS = [(8, 12), (21, 8), (2, 3)]


def botmatchviews():
    """(x, y, eye z, yaw, pitch) for each of the starts, as the start faces;
    from the first the view is lowered onto the pool."""
    maps = toolmodule("layoutmaps")
    layout = maps.courtyardlayout()
    views = []
    for n, (cx, cy) in enumerate(BOTMATCH_STARTS):
        x, y = maps.courtcell(cx, cy)
        e = [e for e in layout.ents if e[3] == maps.PLAYERSTART and int(e[0]) // 32 == x and int(e[1]) // 32 == y]
        check(len(e) == 1, "no player start at cell %d %d" % (x, y))
        views.append((e[0][0], e[0][1], e[0][2] + 12, e[0][4], -25.0 if n == 0 else 0.0))
    return views


def case_botmatch(home):
    """A fresh home, the first entry of the main menu (the script it runs):
    the courtyard loads in free-for-all with no error in the log and four
    bots join; with the bots gone again, from three player starts the
    screenshots show textured, lit walls and no pixel of the "notexture"
    checker, from the first the pool's water ahead, from the second the sky
    above the horizon. On GLSL and with shaders 0."""
    label, action = firstmenuentry()
    views = botmatchviews()
    # Once the four bots are in, they are sent away again, so that no shot
    # or bot crosses the views. Each step waits some frames, then acts:
    # places the camera at a start, or takes a screenshot (the first view
    # twice, for the water's ripples).
    acts = []
    for n, (x, y, z, yaw, pitch) in enumerate(views):
        acts.append((60 if n == 0 else 10, "dbgmoveplayer %.1f %.1f %.1f; dbgaimplayer %.1f %.1f" % (x, y, z, yaw, pitch)))
        acts.append((40, "screenshot view%d.png" % n))
        if n == 0:
            acts.append((20, "screenshot view0b.png"))
    steps = ""
    for k, (wait, act) in enumerate(acts):
        steps += "  if (= $bst %d) [if (> $bw %d) [%s; bst = %d; bw = 0]] [\n" % (k + 1, wait, act, k + 2)
    script = ("consize 0; hudgun 0; hidehud 1; glare 0; bst = 0; bw = 0\n"
              "btick = [\n"
              "  bw = (+ $bw 1)\n"
              "  if (> $bw 3000) [echo botmatch timed out at step $bst; quit]\n"
              "  if (= $bst 0) [if (&& (=s (mapname) courtyard) (= (getmode) 0)) [bst = -1; bw = 0]] [\n"
              "  if (= $bst -1) [if (>= (listlen (listclients 1)) 5) [loop i 4 [delbot]; bst = 1; bw = 0]] [\n" + steps +
              "  echo botmatch done; quit" + "]" * (len(acts) + 2) + "\n"
              "  sleep 1 btick\n"
              "]\n" + action + "\nbtick\n")
    with open(os.path.join(home, "botmatch.cfg"), "w") as f:
        f.write(script)
    for flag, what in (("g", "GLSL"), ("0", "fixed function")):
        for n in range(len(views)):
            if os.path.exists(os.path.join(home, "view%d.png" % n)):
                os.remove(os.path.join(home, "view%d.png" % n))
        rc, out = run(["-t0", "-w320", "-h240", "-f" + flag, "-xexec botmatch.cfg"], home)
        check(rc == 0, "%s: exit status %d\n%s" % (what, rc, out))
        check("botmatch done" in out and "timed out" not in out, "%s (%s)\n%s" % (what, label, out))
        check("read map packages/base/courtyard.ogz" in out, "%s: the courtyard was not read\n%s" % (what, out))
        check(out.count("join: ") == 4, "%s: %d joins, not four bots\n%s" % (what, out.count("join: "), out))
        for bad in ("error", "could not", "cannot", "unknown command", "invalid", "no such"):
            check(bad not in out.lower(), "%s: %r in the log\n%s" % (what, bad, out))
        for n in range(len(views)):
            path = os.path.join(home, "view%d.png" % n)
            check(os.path.exists(path), "%s: no screenshot %d\n%s" % (what, n, out))
            w, h, pixel = readpng(path)
            px = [pixel(x, y) for y in range(0, h, 2) for x in range(0, w, 2)]
            magenta = sum(1 for p in px if notexturepixel(p))
            check(magenta == 0, "%s: %d notexture pixels from start %d" % (what, magenta, n))
            bright = sum(sum(p) for p in px) / (3.0 * len(px))
            check(bright > 50, "%s: the view from start %d is dark (%.1f)" % (what, n, bright))
            # Textured: the walls are no flat fill.
            greys = sorted(set(sum(p) // 24 for p in px))
            check(len(greys) > 8, "%s: the view from start %d is flat: %r" % (what, n, greys))
            if n == 0:
                # The water fills the middle: on GLSL blue-green with the
                # sky's reflection; on both paths it ripples, so that two
                # frames differ there while the dry floor in front stays.
                mid = [(x, y) for y in range(h // 2 - 10, h // 2 + 10) for x in range(w // 2 - 20, w // 2 + 20)]
                if flag == "g":
                    check(sum(1 for r, g, b in map(lambda q: pixel(*q), mid) if b > r and g > r) >= len(mid) * 3 // 4,
                          "%s: no water ahead: %r" % (what, [pixel(*q) for q in mid[:8]]))
                later = readpng(os.path.join(home, "view0b.png"))[2]
                floor = [(x, y) for y in range(h - 20, h) for x in range(0, w, 2)]
                moved = sum(1 for q in mid if pixel(*q) != later(*q))
                check(moved >= len(mid) // 10, "%s: the water stood still (%d of %d)" % (what, moved, len(mid)))
                still = sum(1 for q in floor if pixel(*q) != later(*q))
                check(still <= len(floor) // 50, "%s: the dry floor changed too (%d of %d)" % (what, still, len(floor)))
            elif n == 1:
                # The sky fills the top band, bluer than it is red.
                top = [pixel(x, y) for y in range(0, h // 8) for x in range(0, w, 4)]
                check(sum(1 for r, g, b in top if b > r + 20) >= len(top) * 3 // 4,
                      "%s: no sky above the horizon: %r" % (what, top[:8]))

def watchgame(proc, lines, seen, wanted, gamelimit, walllimit):
    """Reads the program's lines until every pattern of wanted (a dict of
    name: regular expression) has matched a line, gamelimit game ms have
    passed (the script prints "gametime N") or walllimit seconds of wall
    time. Returns the lines seen, the first matching line of each name (None
    when none matched) and the game time reached."""
    found = dict((name, None) for name in wanted)
    elapsed = 0
    deadline = time.time() + walllimit
    while None in found.values() and elapsed <= gamelimit and time.time() < deadline:
        try:
            line = lines.get(timeout=TIMEOUT)
        except queue.Empty:
            break
        if line is None:
            raise failure("ended early (status %s)\n%s" % (proc.wait(), seen))
        clock = re.match(r"gametime (\d+)", line)
        if clock:
            elapsed = int(clock.group(1))
            continue
        seen += line
        for name, pattern in wanted.items():
            if found[name] is None and re.search(pattern, line):
                found[name] = line.strip()
    return seen, found, elapsed


# A frag of an enemy: the kill messages name a team-mate's kill apart.
FRAGLINE = r"^(?!.*teammate).*(\S+ fragged \S+|\S+ got fragged by \S+)"


def case_botmatchfrag(home):
    """The first entry of the main menu in a fresh home: within 120 game
    seconds of the courtyard's start one of the four bots scores a frag."""
    label, action = firstmenuentry()
    script = (action + "\n"
              "fstart = -1\n"
              "ftick = [\n"
              "  if (= $fstart -1) [if (&& (=s (mapname) courtyard) (= (getmode) 0)) [\n"
              "    fstart = (getmillis 0); echo botmatch started]] [\n"
              "    echo gametime (- (getmillis 0) $fstart)]\n"
              "  sleep 250 ftick\n"
              "]\n"
              "ftick\n")
    proc, lines = startclient(os.path.join(home, "player"), "player", script)
    try:
        seen = waitfor(proc, lines, "botmatch started\n")
        seen, found, elapsed = watchgame(proc, lines, seen, {"frag": FRAGLINE}, 120000, 8 * TIMEOUT)
        check(found["frag"], "no frag within %d game ms (%s)\n%s" % (elapsed, label, seen))
        check(seen.count("join: ") == 4, "not four bots\n" + seen)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def case_botmatchnext(home):
    """The first entry of the main menu in a fresh home: the four bots join
    the courtyard, and a map change by command in that game starts the next
    map with four bots again; once the player disconnected, a game of its
    own on the courtyard stays without bots."""
    label, action = firstmenuentry()
    script = ("starts = 0; shippedmapstart = $mapstart; mapstart = [starts = (+ $starts 1); shippedmapstart]\n"
              "nst = 0; nw = 0\n"
              "clients = [listlen (listclients 1)]\n"
              "ntick = [\n"
              "  nw = (+ $nw 1)\n"
              "  if (= $nst 0) [if (>= (clients) 5) [echo first match (mapname) $starts (clients); map courtyard; nst = 1]] [\n"
              "  if (= $nst 1) [if (&& (>= $starts 2) (>= (clients) 5)) [\n"
              "    echo second match (mapname) $starts (clients); disconnect; nst = 2; nw = 0]] [\n"
              "  if (= $nst 2) [if (> $nw 50) [map courtyard; nst = 3; nw = 0]] [\n"
              "  if (> $nw 300) [echo own game (mapname) $starts (clients); quit]]]]\n"
              "  sleep 20 ntick\n"
              "]\n" + action + "\nntick\n")
    proc, lines = startclient(os.path.join(home, "player"), "player", script)
    try:
        seen = waitfor(proc, lines, "first match courtyard 1 5\n")
        seen += waitfor(proc, lines, "second match courtyard 2 5\n")
        seen += waitfor(proc, lines, "own game ")
        seen = ended(proc, lines, seen, "the client's exit status")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    check("own game courtyard 3 1\n" in seen, "bots came back after the bot match was left (%s)\n%s" % (label, seen))
    check(seen.count("join: ") == 8, "%d bots joined, not four in each match\n%s" % (seen.count("join: "), seen))
    for bad in ("unknown command", "unknown alias", "error"):
        check(bad not in seen.lower(), "%r in the log\n%s" % (bad, seen))


def case_shippedrotation(home):
    """A dedicated server with an empty home folder, started in another
    folder, runs the server-init.cfg that ships without a console error, and
    its rotation's first map starts when a client joins. The source tree is
    given as a package folder: the program may be built anywhere."""
    port = freeportpair()
    serverhome = os.path.join(home, "server")
    os.makedirs(serverhome)
    server, serverlines, seenserver = startserver(serverhome, "-j%d" % port, "-i127.0.0.1", "-k" + SRC)
    clients = []
    try:
        joining = "stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 %d]]\n" % port
        client, clientlines = startclient(os.path.join(home, "alice"), "alice", joining + (
            "connect 127.0.0.1 %d\n"
            "waitmap = [if (&& (=s (mapname) courtyard) (= (getmode) 0)) [echo playing (mapname) in mode (getmode); quit] "
            "[stayjoined; sleep 20 waitmap]]\n"
            "waitmap\n") % port)
        clients.append(client)
        seen = waitfor(client, clientlines, "playing courtyard in mode 0\n")
        seen = ended(client, clientlines, seen, "the client's exit status")
    finally:
        stopall(server, clients)
    seenserver += drain(serverlines)
    for bad in ("unknown command", "could not", "cannot", "error"):
        check(bad not in seenserver.lower(), "the server complained\n" + seenserver)


# The bases of tools/makemaps.py's capture maps.
BASECORNERS = ((360, 360), (660, 660), (360, 660), (660, 360))


def baseblip(px, py, yaw, bx, by):
    """The pixel of a base's blip at 800 x 600 for the camera at (px, py)
    turned by yaw, the radar scale fixed at 1000: the radar's centre at HUD
    (2130, 270) of 2400 x 1800, its radius 225; a blip of 0.05 radii is
    pulled in to 0.9 of the radius."""
    dx, dy = (px - bx) / 1000.0, (py - by) / 1000.0
    length = math.hypot(dx, dy)
    if length >= 0.9:
        dx, dy = dx * 0.9 / length, dy * 0.9 / length
    a = -math.radians(yaw)
    x = 2130 + 225 * (math.cos(a) * dx - math.sin(a) * dy)
    y = 270 + 225 * (math.sin(a) * dx + math.cos(a) * dy)
    return int(round(x / 3)), int(round(y / 3))


def case_capturebases(home):
    """A local capture game on the shipped basecapture map at 800 x 600: the
    radar shows the four neutral bases as grey blips where the radar puts
    them for the camera's place and yaw (radar scale fixed at 1000), and
    with basenumbers 1 their numbers in the digit fonts in the same places."""
    script = ("showfps 0; minradarscale 1000; maxradarscale 1000; capstep = 0; capwait = 0\n"
              "captick = [\n"
              "  capwait = (+ $capwait 1)\n"
              "  if (> $capwait 3000) [echo capture timed out at step $capstep; quit]\n"
              "  if (= $capstep 0) [if (=s (mapname) basecapture) [capstep = 1; capwait = 0]] [\n"
              "  if (= $capstep 1) [if (> $capwait 30) [echo camera (getcampos) (getcamyaw); screenshot blips.png;\n"
              "    capstep = 2; capwait = 0]] [\n"
              "  if (= $capstep 2) [if (> $capwait 5) [basenumbers 1; capstep = 3; capwait = 0]] [\n"
              "  if (= $capstep 3) [if (> $capwait 5) [screenshot numbers.png; quit]]]]]\n"
              "  sleep 1 captick\n"
              "]\n"
              "captick\n")
    out = localgame(home, 9, "basecapture", "capture", script)
    found = re.search(r"camera (\S+) (\S+) (\S+) (\S+)", out)
    check(found, "no camera line\n" + out)
    px, py, yaw = float(found.group(1)), float(found.group(2)), float(found.group(4))
    shots = readshots(home, ("blips", "numbers"), (800, 600), out)

    grey = (150, 150, 150)
    for bx, by in BASECORNERS:
        cx, cy = baseblip(px, py, yaw, bx, by)
        spot = [(x, y) for y in range(cy - 2, cy + 3) for x in range(cx - 2, cx + 3)]
        check(any(near(shots["blips"](x, y), grey, 20) for x, y in spot),
              "no grey blip at %r for the base at %r: %r" % ((cx, cy), (bx, by), [shots["blips"](x, y) for x, y in spot]))
        # The number stands where the blip stood, and it is not the blip.
        window = [(x, y) for y in range(cy - 6, cy + 7) for x in range(cx - 6, cx + 7)]
        check(any(sum(abs(a - b) for a, b in zip(shots["blips"](x, y), shots["numbers"](x, y))) > 60 for x, y in window),
              "the number of the base at %r looks like its blip" % ((bx, by),))


def case_captureowners(home):
    """A local capture game on the shipped basecapture map at 800 x 600,
    ten times as fast: the player converts the first base for its team, and
    the radar shows it as a blue blip (the player's team) and the three
    neutral ones grey; after a change to the other team (which kills the
    player, who stays dead) the same base is a red blip (another team)."""
    script = ("showfps 0; deathscore 0; minradarscale 1000; maxradarscale 1000; cstep = 0; cwait = 0\n"
              "alive = [=s (at (dbgplayerstate (getclientnum)) 0) 0]\n"
              "ctick = [\n"
              "  cwait = (+ $cwait 1)\n"
              "  if (> $cwait 1500) [echo owners timed out at step $cstep; quit]\n"
              "  if (= $cstep 0) [if (=s (mapname) basecapture) [if (alive) [\n"
              "    echo first team (getteam); gamespeed 1000; dbgmoveplayer 360 360 270; cstep = 1\n"
              "    sleep 12000 [dbgmoveplayer 512 512 270; cstep = 2; cwait = 0]]]] [\n"
              "  if (= $cstep 2) [if (> $cwait 30) [echo own camera (getcampos) (getcamyaw); screenshot own.png\n"
              "    if (=s (getteam) good) [team evil] [team good]; cstep = 3; cwait = 0]] [\n"
              "  if (= $cstep 3) [if (! (alive)) [cstep = 4; cwait = 0]] [\n"
              "  if (= $cstep 4) [if (> $cwait 30) [echo second team (getteam)\n"
              "    echo other camera (getcampos) (getcamyaw); screenshot other.png; quit]]]]]\n"
              "  sleep 1 ctick\n"
              "]\n"
              "ctick\n")
    out = localgame(home, 9, "basecapture", "owners", script)
    teams = re.findall(r"(first|second) team (\S+)", out)
    check(len(teams) == 2 and teams[0][1] != teams[1][1], "no change of team\n" + out)
    blue, red, grey = (60, 120, 255), (255, 60, 50), (150, 150, 150)
    for name, first in (("own", blue), ("other", red)):
        found = re.search(name + r" camera (\S+) (\S+) (\S+) (\S+)", out)
        check(found, "no camera line\n" + out)
        px, py, yaw = float(found.group(1)), float(found.group(2)), float(found.group(4))
        shot = readshots(home, (name,), (800, 600), out)[name]
        for (bx, by), colour in zip(BASECORNERS, (first, grey, grey, grey)):
            cx, cy = baseblip(px, py, yaw, bx, by)
            spot = [(x, y) for y in range(cy - 2, cy + 3) for x in range(cx - 2, cx + 3)]
            check(any(near(shot(x, y), colour, 30) for x, y in spot),
                  "%s: no blip of %r at %r for the base at %r: %r\n%s" % (name, colour, (cx, cy), (bx, by),
                                                                          [shot(x, y) for x, y in spot], out))


def case_flagcarrier(home):
    """A local capture the flag game on the shipped flagrun map at 800 x 600:
    the player, put on the enemy flag, steals it and carries it away; four
    screenshots a quarter of a second apart show the carried flag's icon in
    the status bar in all of them, and the flag on the radar, which blinks
    once a second, in the half-second pair that falls on either side of a
    blink."""
    script = ("showfps 0; minradarscale 300; maxradarscale 300; fstep = 0; fwait = 0\n"
              "ftick = [\n"
              "  fwait = (+ $fwait 1)\n"
              "  if (> $fwait 3000) [echo flags timed out at step $fstep; quit]\n"
              "  if (= $fstep 0) [if (=s (mapname) flagrun) [if (=s (at (dbgplayerstate (getclientnum)) 0) 0) [\n"
              "    fstep = 1; fwait = 0]]] [\n"
              "  if (= $fstep 1) [if (> $fwait 30) [echo team (getteam)\n"
              "    if (=s (getteam) good) [dbgmoveplayer 680 512 270] [dbgmoveplayer 360 512 270]\n"
              "    fstep = 2; fwait = 0]] [\n"
              "  if (= $fstep 2) [if (> $fwait 30) [dbgmoveplayer 520 700 270; fstep = 3; fwait = 0]] [\n"
              "  if (= $fstep 3) [if (> $fwait 30) [screenshot carry0.png; fstep = 4\n"
              "    sleep 250 [screenshot carry1.png; sleep 250 [screenshot carry2.png; sleep 250 [\n"
              "      screenshot carry3.png; quit]]]]]]]]\n"
              "  if (< $fstep 4) [sleep 1 ftick]\n"
              "]\n"
              "ftick\n")
    out = localgame(home, 11, "flagrun", "flags", script)
    check("you stole the enemy flag" in out, "no steal\n" + out)
    names = ["carry%d" % i for i in range(4)]
    byname = readshots(home, names, (800, 600), out)
    shots = [byname[name] for name in names]

    # The enemy flag's icon (cell 12 of the HUD's icons) at HUD (1490, 1650),
    # 120 units square in a HUD 1800 units high: its centre at pixel (517, 570).
    flagicon = iconcolours()[12]
    for i, pixel in enumerate(shots):
        check(near(pixel(517, 570), flagicon, 40), "carry%d: %r where the flag icon goes, expected %r" %
              (i, pixel(517, 570), flagicon))

    # The radar flag, 45 units square, stands at the carrier, the radar's
    # centre (HUD 2130, 270) shifted by the flag's offsets: its cloth lies
    # about pixel (717, 80). The two home blips lie 62 pixels away.
    red = (255, 60, 50)

    def reds(pixel):
        return sum(1 for y in range(68, 100) for x in range(700, 732) if near(pixel(x, y), red, 50))

    counts = [reds(pixel) for pixel in shots]
    low, high = min(counts), max(counts)
    check(high - low >= 8, "the radar flag does not blink: red pixels %r" % counts)
    shown = [c * 2 > low + high for c in counts]
    check(shown[0] != shown[2] or shown[1] != shown[3],
          "no half-second pair straddles a blink: red pixels %r" % counts)


def case_collect(home):
    """Two of our clients play collect on the shipped skullyard map at 640 x
    480, alice hosting a listen server that bob joins (the server puts them
    in opposite teams). bob dies; alice walks over his skull and her HUD
    shows the carried count and the skull icon. She restarts the map, which
    brings bob back, and dies; bob takes her skull and stands aside, and
    alice's radar shows a red skull blip where he stands."""
    port = freeportpair()
    # Points around a spot, walked one per tick until a skull is taken.
    common = ("consize 0; glare 0; showfps 0; minradarscale 600; maxradarscale 600; step = 0; wait = 0; k = 0\n"
              "state = [at (dbgplayerstate $arg1) 0]\n"
              "around = \"0 0 10 0 -10 0 0 10 0 -10 7 7 -7 7 7 -7 -7 -7\"\n"
              "walk = [dbgmoveplayer (+f $arg1 (at $around (* 2 $k))) (+f $arg2 (at $around (+ 1 (* 2 $k)))) 272;"
              " k = (mod (+ $k 1) 9)]\n"
              "close = [&& (>f $arg1 (-f $arg2 3)) (<f $arg1 (+f $arg2 3))]\n"
              "placed = [&& (close (at (dbgplayerpos $arg1) 0) $arg2) (close (at (dbgplayerpos $arg1) 1) $arg3)]\n")
    alicescript = common + (
        "tick = [\n"
        "  wait = (+ $wait 1)\n"
        "  if (> $wait 2000) [echo collect timed out at step $step; quit]\n"
        "  if (= $step 0) [if (&& (=s (mapname) skullyard) (= (state (getclientnum)) 0) (>= (getclientnum bob) 0))"
        " [dbgmoveplayer 450 700 272; step = 1; wait = 0]] [\n"
        "  if (= $step 1) [if (= (state (getclientnum bob)) 1) [step = 2; wait = 0]] [\n"
        "  if (= $step 2) [if (>= (dbgskulls (getclientnum)) 1) [step = 3; wait = 0] [walk 600 700]] [\n"
        "  if (= $step 3) [if (> $wait 25) [screenshot carrying.png; life = (dbgplayerstate (getclientnum)); map skullyard;"
        " step = 4; wait = 0]] [\n"
        "  if (= $step 4) [if (&& (! (=s (dbgplayerstate (getclientnum)) $life)) (= (state (getclientnum)) 0)"
        " (= (state (getclientnum bob)) 0)) [dbgmoveplayer 450 700 272; step = 5; wait = 0]] [\n"
        "  if (= $step 5) [if (> $wait 10) [kill; step = 6; wait = 0]] [\n"
        "  if (= $step 6) [if (&& (>= (dbgskulls (getclientnum bob)) 1) (placed (getclientnum bob) 520 330))"
        " [step = 7; wait = 0]] [\n"
        "  if (= $step 7) [if (> $wait 25) [echo camera (getcampos) (getcamyaw); echo bobpos (dbgplayerpos (getclientnum bob));"
        " screenshot radar.png; echo alice done; name alicedone; step = 8; wait = 0]] [\n"
        "  if (= $step 8) [if (< (getclientnum bob) 0) [echo bob has gone; quit]]]]]]]]]]\n"
        "  sleep 20 tick\n"
        "]\n"
        "serverport %d; serverip 127.0.0.1; startlistenserver 0\n"
        "mode 20; map skullyard\n"
        "tick\n") % port
    # bob dies at once; the map's restart brings him back for alice's skull.
    bobscript = common + (
        "stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 %d]]\n"
        "tick = [\n"
        "  wait = (+ $wait 1)\n"
        "  if (> $wait 2000) [echo collect timed out at step $step; quit]\n"
        "  if (= $step 0) [if (&& (=s (mapname) skullyard) (= (state (getclientnum)) 0) (>= (getclientnum alice) 0))"
        " [dbgmoveplayer 600 700 272; step = 1; wait = 0] [stayjoined]] [\n"
        "  if (= $step 1) [if (> $wait 10) [kill; step = 2; wait = 0]] [\n"
        "  if (= $step 2) [if (= (state (getclientnum)) 0) [step = 3; wait = 0]] [\n"
        "  if (= $step 3) [if (= (state (getclientnum alice)) 1) [step = 4; wait = 0]] [\n"
        "  if (= $step 4) [if (>= (dbgskulls (getclientnum)) 1) [dbgmoveplayer 520 330 272; step = 5; wait = 0]"
        " [walk 450 700]] [\n"
        "  if (= $step 5) [if (>= (getclientnum alicedone) 0) [echo bob done; quit]]]]]]]\n"
        "  sleep 20 tick\n"
        "]\n"
        "connect 127.0.0.1 %d\n"
        "tick\n") % (port, port)

    def start(name, script):
        return startclient(os.path.join(home, name), name, script, (640, 480))

    seenalice, seenbob = listenpair(start("alice", alicescript), lambda: start("bob", bobscript), "bob done\n")
    for name, seen in (("alice", seenalice), ("bob", seenbob)):
        check("timed out" not in seen, "%s timed out\n%s" % (name, seen))
        check("illegal network message" not in seen, "refused messages\n" + seen)
    shots = readshots(os.path.join(home, "alice"), ("carrying", "radar"), (640, 480), seenalice)
    scale = 480 / 1800.0

    # The HUD is 1800 units high and 2400 wide: the skull icon (cell 15)
    # 120 units square at (1490, 1650), the count in double size at (1650, 1644).
    skull = iconcolours()[15]
    icon = [(x, y) for y in range(int(1680 * scale), int(1740 * scale)) for x in range(int(1520 * scale), int(1580 * scale))]
    check(sum(1 for x, y in icon if near(shots["carrying"](x, y), skull, 40)) >= 20,
          "no skull icon: %r" % [shots["carrying"](x, y) for x, y in icon[::9]])
    digits = [(x, y) for y in range(int(1630 * scale), int(1790 * scale)) for x in range(int(1640 * scale), int(1780 * scale))]
    check(sum(1 for x, y in digits if min(shots["carrying"](x, y)) >= 200) >= 4, "no carried count beside the icon")

    # The radar as in case_capturebases: its centre at HUD (2130, 270),
    # radius 225, the world scale 600 units per radius; bob stands well away
    # from the bases' blips.
    found = re.search(r"camera (\S+) (\S+) (\S+) (\S+)", seenalice)
    check(found, "no camera line\n" + seenalice)
    px, py, yaw = float(found.group(1)), float(found.group(2)), float(found.group(4))
    found = re.search(r"bobpos (\S+) (\S+) (\S+)", seenalice)
    check(found, "no position of bob\n" + seenalice)
    bx, by = float(found.group(1)), float(found.group(2))
    dx, dy = (px - bx) / 600.0, (py - by) / 600.0
    length = math.hypot(dx, dy)
    if length >= 0.9:
        dx, dy = dx * 0.9 / length, dy * 0.9 / length
    a = -math.radians(yaw)
    cx = int(round((2130 + 225 * (math.cos(a) * dx - math.sin(a) * dy)) * scale))
    cy = int(round((270 + 225 * (math.sin(a) * dx + math.cos(a) * dy)) * scale))
    window = [(x, y) for y in range(cy - 7, cy + 8) for x in range(cx - 7, cx + 8)]
    red = (255, 60, 50)
    check(sum(1 for x, y in window if near(shots["radar"](x, y), red, 50)) >= 3,
          "no red skull blip at %r for bob at %r: %r" % ((cx, cy), (bx, by), [shots["radar"](x, y) for x, y in window[::5]]))


def case_suicide(home):
    """kill: in a local game the player suicides at once, on a dedicated
    server once the server's frag comes back; two kills in one frame die once."""
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), home, "--room"], check=True)
    # Alive ("0") in the life the server gave ("1"): two kills; dead ("1"), done.
    waiters = ("waitalive = [if (=s (dbgplayerstate (getclientnum)) \"0 1\") [kill; kill; waitdead] [stayjoined; sleep 20 waitalive]]\n"
               "waitdead = [if (=s (at (dbgplayerstate (getclientnum)) 0) 1) [echo suicide done; quit] [sleep 20 waitdead]]\n"
               "waitalive\n")
    with open(os.path.join(home, "suicide.cfg"), "w") as f:
        f.write("stayjoined = []\n" + waiters)
    rc, out = run(["-t0", "-w320", "-h240", "-lcheckerroom", "-xexec suicide.cfg"], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("read map packages/base/checkerroom.ogz (" in out, out)
    inorder(out, ["init: mainloop", "you suicided!", "suicide done"])
    check(out.count("you suicided!") == 1, "one suicide line\n" + out)

    with serversession(home) as (port, clients):
        # A connection attempt that a busy machine let run out is made again.
        joining = "stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 %d]]\n" % port
        client, lines = startclient(os.path.join(home, "ann"), "ann", joining + "connect 127.0.0.1 %d\n" % port + waiters)
        clients.append(client)
        seen = waitfor(client, lines, "suicide done\n")
        seen = ended(client, lines, seen, "exit status")
        inorder(seen, ["connected to server", "you suicided!", "suicide done"])
        check(seen.count("you suicided!") == 1, "one suicide line\n" + seen)
        check("illegal network message" not in seen, "refused messages\n" + seen)


def bodypixel(px):
    """A pixel of a player's body: the room's checkers and the sky are bright
    and saturated, the bodies in the unlit room dark."""
    return max(px) < 110


def bodyrows(path):
    """The rows of the screenshot's body pixels (every second pixel sampled)."""
    w, h, pixel = readpng(path)
    return [y for y in range(0, h, 2) for x in range(0, w, 2) if bodypixel(pixel(x, y))]


def roomscript(home, name, script):
    """Runs the program in a 320 x 240 window on the checker room that
    makemaps.py writes, with script as NAME.cfg; its output once it exited
    with status 0."""
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), home, "--room"], check=True)
    with open(os.path.join(home, name + ".cfg"), "w") as f:
        f.write(script)
    rc, out = run(["-t0", "-w320", "-h240", "-lcheckerroom", "-xexec %s.cfg" % name], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    return out


def case_ragdoll(home):
    """kill in a local game on the checker room, seen in third person: the
    body falls as a ragdoll and rests within 3 s, the view following its
    eye; the screenshot shows it lying, below the standing figure's middle.
    The scoreboard a death shows would hide it: deathscore is off."""
    out = roomscript(home, "ragdoll", (
              "consize 0; hidehud 1; deathscore 0\n"
              "waitalive = [if (=s (dbgplayerstate (getclientnum)) \"0 1\") [thirdperson 1; sleep 300 standing] [sleep 20 waitalive]]\n"
              "standing = [screenshot standing.png; echo standing at (dbgplayerpos (getclientnum)); kill; sleep 3000 rested]\n"
              "rested = [echo rested at (dbgplayerpos (getclientnum)); sleep 500 lying]\n"
              "lying = [echo lying at (dbgplayerpos (getclientnum)); echo ragdoll (dbgragdoll (getclientnum)); screenshot lying.png; quit]\n"
              "waitalive\n"))
    where = {}
    for line in out.splitlines():
        words = line.split()
        if len(words) == 5 and words[1] == "at":
            where[words[0]] = [float(v) for v in words[2:]]
    check(len(where) == 3 and out.find("standing at") < out.find("you suicided!") < out.find("rested at"), out)
    # The eye moved with the falling body, and stands still after 3 s.
    check(abs(where["rested"][2] - where["standing"][2]) > 1 or
          math.hypot(where["rested"][0] - where["standing"][0], where["rested"][1] - where["standing"][1]) > 1,
          "the body did not move\n" + out)
    check(all(abs(a - b) < 0.2 for a, b in zip(where["rested"], where["lying"])), "the body did not rest\n" + out)
    # The ragdoll lies on the room's floor (z 256): its centre above it, by no more than its radius.
    sphere = [line.split()[1:] for line in out.splitlines() if line.startswith("ragdoll ")]
    check(len(sphere) == 1 and len(sphere[0]) == 4, "no ragdoll when lying\n" + out)
    cz, radius = float(sphere[0][2]), float(sphere[0][3])
    check(256 < cz <= 256 + radius, "the ragdoll's centre is at z %.1f, radius %.1f" % (cz, radius))
    standing, lying = bodyrows(os.path.join(home, "standing.png")), bodyrows(os.path.join(home, "lying.png"))
    check(len(standing) > 100 and len(lying) > 100, "body pixels: standing %d, lying %d" % (len(standing), len(lying)))
    middle = (min(standing) + max(standing)) / 2
    check(sum(lying) / len(lying) > middle, "the lying body's rows average %.1f, the standing middle %.1f"
          % (sum(lying) / len(lying), middle))
    check(max(lying) - min(lying) < max(standing) - min(standing),
          "the lying body spans %d rows, the standing %d" % (max(lying) - min(lying), max(standing) - min(standing)))


def case_viewgun(home):
    """The first-person chaingun in a local game on the checker room: with
    team skins on it is the blue one, and it fills the lower right corner of
    the screen and nothing else (against the same view without it)."""
    out = roomscript(home, "viewgun", (
              "consize 0; hidehud 1\n"
              "waitalive = [if (=s (dbgplayerstate (getclientnum)) \"0 1\") [setweapon 2 1; teamskins 1; sleep 1500 shots] [sleep 20 waitalive]]\n"
              "shots = [screenshot gun.png; hudgun 0; sleep 100 [screenshot nogun.png; echo guns shot; quit]]\n"
              "waitalive\n"))
    check("guns shot" in out, out)
    w, h, gun = readpng(os.path.join(home, "gun.png"))
    _, _, nogun = readpng(os.path.join(home, "nogun.png"))
    corner = elsewhere = blue = 0
    for y in range(h):
        for x in range(w):
            a, b = gun(x, y), nogun(x, y)
            if max(abs(i - j) for i, j in zip(a, b)) <= 24:
                continue
            if x >= w // 2 and y >= h // 2:
                corner += 1
                blue += a[2] > a[0] + 40 and a[2] > a[1] + 40
            else:
                elsewhere += 1
    quarter = (w // 2) * (h // 2)
    check(corner >= quarter // 10, "the gun covers %d of %d pixels of its corner" % (corner, quarter))
    check(elsewhere <= quarter // 50, "%d pixels changed outside the gun's corner" % elsewhere)
    check(blue >= corner // 50, "%d of the gun's %d pixels are blue" % (blue, corner))


def case_teamview(home):
    """Two of our clients in teamplay on the checker room, one hosting a
    listen server that the other joins on loopback: alice forces the mode and
    the map as the local player, and they stand facing each other (the
    server puts them in opposite teams). Each sees the other in the red skin
    of the other team, and in third person itself in the blue one."""
    port = freeportpair()
    for name in ("alice", "bob"):
        subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), os.path.join(home, name), "--room"],
                       check=True)
    # Each, alive on the map, stands 80 units from the other's place looking
    # at it a little down, and waits until it sees the other there (position
    # updates come at their own pace). alice shoots first, then takes a new
    # name that tells bob to shoot; she quits once he has gone.
    # Glare would bloom the skins' glowing bands over their colours.
    common = ("consize 0; hidehud 1; glare 0\n"
              "placed = [&& (>f (at (dbgplayerpos $arg1) 0) (- $arg2 2)) (<f (at (dbgplayerpos $arg1) 0) (+ $arg2 2))]\n"
              "waitspawn = [if (&& (=s (mapname) checkerroom) (=s (at (dbgplayerstate (getclientnum)) 0) 0)) [place] [sleep 20 waitspawn]]\n"
              "place = [dbgmoveplayer %s 512 274; dbgaimplayer %d -15; waitother]\n"
              "shots = [screenshot facing.png; thirdperson 1; sleep 500 [screenshot behind.png; thirdperson 0; shot]]\n")
    alice = startclient(os.path.join(home, "alice"), "alice", (common % ("440", 270)) + (
        "waitother = [if (&& (>= (getclientnum bob) 0) (placed (getclientnum bob) 480)) [sleep 500 shots] [sleep 20 waitother]]\n"
        "shot = [echo alice shot; name alicedone; waitgone]\n"
        "waitgone = [if (< (getclientnum bob) 0) [echo bob has gone; quit] [sleep 20 waitgone]]\n"
        "serverport %d; serverip 127.0.0.1; startlistenserver 0\n"
        "mode 2; map checkerroom\n"
        "waitspawn\n") % port)
    seenalice, seenbob = listenpair(alice, lambda: startclient(os.path.join(home, "bob"), "bob", (common % ("480", 90)) + (
        "stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 %d]]\n"
        "waitother = [if (&& (>= (getclientnum alicedone) 0) (placed (getclientnum alicedone) 440)) [sleep 500 shots] [stayjoined; sleep 20 waitother]]\n"
        "shot = [echo bob shot; quit]\n"
        "connect 127.0.0.1 %d\n"
        "waitspawn\n") % (port, port)), "bob shot\n")
    for name, seen in (("alice", seenalice), ("bob", seenbob)):
        check("read map packages/base/checkerroom.ogz (" in seen, "%s read no map\n%s" % (name, seen))
        inorder(seen, ["game mode is teamplay", name + " shot"])
        check("illegal network message" not in seen, "refused messages\n" + seen)
        # Ahead, the other's torso in the dark red of the other team, hardly
        # any blue (edges of its armour); in third person below it the own
        # torso in blue.
        facing, behind = (teamskinpixels(os.path.join(home, name, shot + ".png")) for shot in ("facing", "behind"))
        for shot, pixels, colour, top, bottom in (("facing", facing, "red", 0.3, 0.5), ("behind", behind, "blue", 0.5, 0.7)):
            w, h, found = pixels
            check(len(found[colour]) >= 60, "%s %s: %d %s skin pixels" % (name, shot, len(found[colour]), colour))
            cx = sum(x for x, _ in found[colour]) / float(len(found[colour]))
            cy = sum(y for _, y in found[colour]) / float(len(found[colour]))
            check(abs(cx - w / 2) < w / 10 and top * h < cy < bottom * h,
                  "%s %s: the %s skin is centred at (%d, %d) of %d x %d" % (name, shot, colour, cx, cy, w, h))
        check(len(facing[2]["blue"]) * 8 < len(facing[2]["red"]), "%s facing: %d blue skin pixels, %d red"
              % (name, len(facing[2]["blue"]), len(facing[2]["red"])))
        # Above the other's head its name label, in the other team's orange.
        label = labelpixels(os.path.join(home, name, "facing.png"))
        check(len(label) >= 6, "%s facing: %d label pixels above the other player" % (name, len(label)))


def labelpixels(path):
    """The pixels of an orange name label (0xFF4B19 blended over the room)
    in the middle of the screenshot's upper third, above the head of a
    player ahead: more than twice as much red as green and more green than
    blue, which neither wall colour nor the skins have."""
    w, h, pixel = readpng(path)
    found = []
    for y in range(int(h * 0.15), int(h * 0.32)):
        for x in range(int(w * 0.375), int(w * 0.625)):
            r, g, b = pixel(x, y)
            if r >= 0x60 and r > 2 * g and g > b + 2:
                found.append((x, y))
    return found


def case_coopedit(home):
    """Coop edit on a listen server of ours: alice hosts, bob joins. alice
    starts a new map and edits it with every operation, extrusions, an
    entity and a map variable; then both save, and the two files are the
    same. alice loads the saved map for all, copies, and once carol (with
    the same file) has joined, pastes: carol, who could not have seen the
    copy, gets the clipboard before the paste, and her save is alice's (after
    a remip: a copy rebuilds its region, which drops the merged faces there
    on those who saw it, so merges are made anew on both).
    Saves in multiplayer compact no vslots, nor does compactvslots."""
    port = freeportpair()
    for name in ("alice", "bob", "carol"):
        subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), os.path.join(home, name), "--room"],
                       check=True)
    # Each edit on a 16-grid selection of the floor (solid below 512) under
    # alice, who looks straight down at it. A map file keeps its editor's own
    # list of recent textures: alice's texture edits fill hers with every
    # vslot in order, and bob's lookup of the current texture fills his alike.
    edits = ("dbgselect 480 480 496 2 2 1 16 5; editface 1 0; editface 1 0\n"
             "dbgselect 512 512 496 1 1 1 16 5; editface -1 1; editface -1 1\n"
             "dbgselect 544 480 496 1 1 1 16 5; delcube\n"
             "dbgselect 480 544 496 2 1 1 16 5; edittex 1; edittex 1\n"
             "dbgselect 448 448 496 1 1 1 16 5; replacesel\n"
             "dbgselect 448 544 512 2 1 1 16 5; editmat water\n"
             "dbgselect 464 464 480 3 3 2 16 5; flip\n"
             "dbgselect 464 464 480 2 3 2 16 5; rotate 1\n"
             "dbgselect 512 512 496 2 2 2 16 5; copy; dbgselect 560 560 512 1 1 1 16 5; paste\n"
             "dbgselect 448 560 496 1 1 1 8 2; editface 1 2\n"
             "remip\n"
             "newent light 64 255 200 100\n"
             "shadowmapangle 30\n"
             "compactvslots\n")
    common = ("consize 0; hidehud 1\n"
              "stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 %d]]\n" % port)
    alice, alicelines = startclient(os.path.join(home, "alice"), "alice", common + (
        "waitbob = [if (>= (getclientnum bobready) 0) [sleep 200 edits] [sleep 20 waitbob]]\n"
        "edits = [edittoggle; newmap 10; dbgmoveplayer 512 512 640; dbgaimplayer 0 -90; sleep 200 doedits]\n"
        "doedits = [\n" + edits + "savemap coopedit; echo alice saved; name alicesaved; waitsaved]\n"
        "waitsaved = [if (>= (getclientnum bobsaved) 0) [map coopedit; waitload] [sleep 20 waitsaved]]\n"
        "waitload = [if (&& (=s (mapname) coopedit) $editing) [docopy] [if (! $editing) [edittoggle]; sleep 20 waitload]]\n"
        "docopy = [dbgmoveplayer 512 512 640; dbgaimplayer 0 -90; sleep 200 [dbgselect 480 480 496 3 3 2 16 5; copy; echo alice copied; waitcarol]]\n"
        "waitcarol = [if (>= (getclientnum carolready) 0) [dopaste] [sleep 20 waitcarol]]\n"
        "dopaste = [dbgselect 560 448 512 1 1 1 16 5; paste; remip; savemap pasted; echo alice pasted; name alicedone; waitgone]\n"
        "waitgone = [if (&& (< (getclientnum carolready) 0) (< (getclientnum bobsaved) 0)) [echo others gone; quit] [sleep 20 waitgone]]\n"
        "serverport %d; serverip 127.0.0.1; startlistenserver 0\n"
        "mode 1; map checkerroom\n"
        "waitbob\n") % port)
    clients = [alice]
    seenbob = seencarol = ""
    try:
        seenalice = waitfor(alice, alicelines, "listen server started")
        bob, boblines = startclient(os.path.join(home, "bob"), "bob", common + (
            "waitmap = [if (=s (mapname) checkerroom) [edittoggle; name bobready; waitalice] [stayjoined; sleep 20 waitmap]]\n"
            "waitalice = [if (>= (getclientnum alicesaved) 0) [getcurtex; savemap coopedit; echo bob saved; name bobsaved; waitdone] [sleep 20 waitalice]]\n"
            "waitdone = [if (>= (getclientnum alicedone) 0) [quit] [sleep 20 waitdone]]\n"
            "connect 127.0.0.1 %d\n"
            "waitmap\n") % port)
        clients.append(bob)
        seenbob = waitfor(bob, boblines, "bob saved\n")
        seenalice += waitfor(alice, alicelines, "alice saved\n")
        saved = [os.path.join(home, name, "packages", "base", "coopedit.ogz") for name in ("alice", "bob")]
        for path in saved:
            check(os.path.exists(path), "no %s\n--- alice ---\n%s\n--- bob ---\n%s" % (path, seenalice, seenbob))
        with gzip.open(saved[0]) as a, gzip.open(saved[1]) as b:
            check(a.read() == b.read(), "alice's and bob's saves differ\n--- alice ---\n%s\n--- bob ---\n%s" % (seenalice, seenbob))
        carolbase = os.path.join(home, "carol", "packages", "base")
        os.makedirs(carolbase, exist_ok=True)
        shutil.copy(saved[0], carolbase)
        seenalice += waitfor(alice, alicelines, "alice copied\n")
        carol, carollines = startclient(os.path.join(home, "carol"), "carol", common + (
            "waitmap = [if (=s (mapname) coopedit) [name carolready; waitalice] [stayjoined; sleep 20 waitmap]]\n"
            "waitalice = [if (>= (getclientnum alicedone) 0) [savemap pasted; echo carol saved; quit] [sleep 20 waitalice]]\n"
            "connect 127.0.0.1 %d\n"
            "waitmap\n") % port)
        clients.append(carol)
        seencarol = waitfor(carol, carollines, "carol saved\n")
        seencarol = ended(carol, carollines, seencarol, "carol's exit status")
        seenbob = ended(bob, boblines, seenbob, "bob's exit status")
        seenalice += waitfor(alice, alicelines, "others gone\n")
        seenalice = ended(alice, alicelines, seenalice, "alice's exit status")
    finally:
        killrunning(clients)
    pasted = [os.path.join(home, name, "packages", "base", "pasted.ogz") for name in ("alice", "carol")]
    for path in pasted:
        check(os.path.exists(path), "no %s\n--- alice ---\n%s\n--- carol ---\n%s" % (path, seenalice, seencarol))
    with gzip.open(pasted[0]) as a, gzip.open(pasted[1]) as b:
        check(a.read() == b.read(), "alice's and carol's saves differ\n--- alice ---\n%s\n--- carol ---\n%s" % (seenalice, seencarol))
    check("operation not available in multiplayer" in seenalice, "compactvslots ran in multiplayer\n" + seenalice)
    for name, seen in (("alice", seenalice), ("bob", seenbob), ("carol", seencarol)):
        check("illegal network message" not in seen, "%s refused messages\n%s" % (name, seen))
    check("alice started a new map of size 10" in seenbob, "bob did not hear of the new map\n" + seenbob)
    check("alice set map var \"shadowmapangle\" to 30" in seenbob, "bob did not take the map variable\n" + seenbob)


def teamskinpixels(path):
    """The screenshot's pixels of the two team skins (tools/makemodels.py:
    red and blue bands, dark on the bodies in the unlit room, where the
    room's walls of the same hues are bright): (width, height, by colour)."""
    w, h, pixel = readpng(path)
    found = {"red": [], "blue": []}
    for y in range(h):
        for x in range(w):
            r, g, b = pixel(x, y)
            if 30 <= r < 120 and r > 2.5 * g and r > 2.5 * b:
                found["red"].append((x, y))
            elif 30 <= b < 120 and b > 2 * r and b > 1.5 * g:
                found["blue"].append((x, y))
    return w, h, found


@contextlib.contextmanager
def itemroomclient(home, mode, script, *options):
    """Our client alone on a private Xvfb, in the item room written by
    makemaps.py, in the mode given, running script (its console on its
    standard output): yields the process and its output lines, and kills it
    if it is still running at the end."""
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), home, "--itemroom"], check=True)
    with open(os.path.join(home, "autoexec.cfg"), "w") as f:
        f.write("mode %d\n" % mode)
    with open(os.path.join(home, "script.cfg"), "w") as f:
        f.write(script)
    fbdir = os.path.join(home, "fb")
    os.makedirs(fbdir)
    xs = xserver(fbdir)
    proc = None
    try:
        cmd = leakcheckenv(EXE) + [EXE, "-q" + home, "-t0", "-w320", "-h240"] + list(options) + [
            "-litemroom", "-xexec script.cfg"]
        proc = subprocess.Popen(cmd, cwd=SRC, env=windowenv(xs.display), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        yield proc, startreader(proc)
    finally:
        if proc and proc.poll() is None:
            proc.kill()
        xs.close()


def case_items(home):
    """In the item room played alone (single-player deathmatch, through the
    program's own server) the player starts on a health boost: it claims it,
    the server grants it and the console tells; walked onto the teleport it
    lands at the destination, and the jump pad throws it upwards."""
    # Each step waits on what the game shows, within a bound of frames.
    script = ("itemstep = 0; itemwait = 0\n"
              "itempos = [at (dbgplayerpos (getclientnum)) $arg1]\n"
              "itemtick = [\n"
              "  itemwait = (+ $itemwait 1)\n"
              "  if (> $itemwait 3000) [echo items time out at step $itemstep; quit]\n"
              "  if (= $itemstep 0) [if (=s (mapname) itemroom) [itemstep = 1; itemwait = 0]] [\n"
              "  if (= $itemstep 1) [if (> $itemwait 100) [dbgmoveplayer 600 600 274; itemstep = 2]] [\n"
              "  if (= $itemstep 2) [if (=s (itempos 0) 650.0) [echo teleported to (itempos 0) (itempos 1); itemwait = 0; itemstep = 3]] [\n"
              "  if (= $itemstep 3) [if (> $itemwait 100) [dbgmoveplayer 600 400 274; itemstep = 4]] [\n"
              "  if (= $itemstep 4) [if (> (itempos 2) 300) [echo launched; quit]]]]]]\n"
              "  sleep 20 itemtick\n"
              "]\n"
              "itemtick\n")
    with itemroomclient(home, -2, script) as (proc, lines):
        seen = waitfor(proc, lines, "launched\n")
        seen = ended(proc, lines, seen, "exit status")
        inorder(seen, ["game mode is DMSP", "you have a permanent +10 health bonus! (110)", "teleported to 650.0 650.0",
                       "launched"])
        check("items time out" not in seen, seen)


def case_badentities(home):
    """Our client plays the item room on the program's own server, opened to
    the network as a listen server; the test client of tests/net joins it
    and sends teleport and jump pad messages naming entity -1, indexes past
    the map's entity list and entities of the wrong type, which the server
    passes on unchecked. Our client ignores them: it prints no error, stays
    where it stood, and afterwards still answers its script and moves."""
    harness = os.environ.get("QM_BADENTITIES")
    check(harness and os.path.exists(harness), "no test client (build the badentities target): %r" % harness)
    port = freeportpair()
    # Away from the items, the teleport and the pad; each step waits on what
    # the game shows, within a bound of frames.
    script = ("spamstep = 0; spamwait = 0\n"
              "spampos = [at (dbgplayerpos (getclientnum)) $arg1]\n"
              "spamtick = [\n"
              "  spamwait = (+ $spamwait 1)\n"
              "  if (> $spamwait 3000) [echo spam time out at step $spamstep; quit]\n"
              "  if (= $spamstep 0) [if (=s (mapname) itemroom) [spamstep = 1; spamwait = 0]] [\n"
              "  if (= $spamstep 1) [if (> $spamwait 50) [dbgmoveplayer 450 650 274; startlistenserver 0; spamstep = 2]] [\n"
              "  if (= $spamstep 2) [if (>= (getclientnum spamdone) 0) [spamwait = 0; spamstep = 3]] [\n"
              "  if (= $spamstep 3) [if (> $spamwait 100) [\n"
              "    echo after the messages at (spampos 0) (spampos 1) in state (dbgplayerstate (getclientnum))\n"
              "    dbgmoveplayer 470 650 274; spamstep = 4]] [\n"
              "  if (= $spamstep 4) [if (=s (spampos 0) 470.0) [echo still playing; quit]]]]]]\n"
              "  sleep 20 spamtick\n"
              "]\n"
              "spamtick\n")
    with itemroomclient(home, 0, script, "-j%d" % port, "-i127.0.0.1") as (proc, lines):
        seen = waitfor(proc, lines, "listen server started")
        # The item room's entities: boost, shells, teleport, destination, pad.
        spam = subprocess.run([harness, str(port), "5", "2", "3", "4", "0"], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=TIMEOUT)
        spamout = spam.stdout.decode("utf-8", "replace")
        check(spam.returncode == 0, "test client's exit status %d\n%s\n--- client ---\n%s" % (spam.returncode, spamout, seen))
        seen += waitfor(proc, lines, "still playing\n")
        seen = ended(proc, lines, seen, "exit status")
        check("listen server started for " in seen, seen)
        inorder(seen, ["join: spammer",
                       "spammer: bad entities sent", "spammer is now known as spamdone",
                       "after the messages at 450.0 650.0 in state 0 1", "still playing"])
        for bad in ("illegal network message", "spam time out", "no teleport destination", "ERROR",
                    "runtime error"):
            check(bad not in seen, "%r\n%s" % (bad, seen))


def case_walk(home):
    """In the checker room loaded with -l the player lands on the floor
    (phystest says "floor"); holding a key bound to forward moves it."""
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), home, "--room"], check=True)
    # Q asks the tick to quit, so that no sleep is left queued at the end.
    script = ("bind W [forward]; bind Q [walkstep = 9]; walkstep = 0; walkwait = 0\n"
              "walktick = [\n"
              "  walkwait = (+ $walkwait 1)\n"
              "  if (|| (> $walkwait 3000) (= $walkstep 9)) [echo walk ends; quit]\n"
              "  if (= $walkstep 0) [if (=s (mapname) checkerroom) [walkstep = 1; walkwait = 0]] [\n"
              "  if (= $walkstep 1) [if (> $walkwait 50) [phystest; echo walkpos (getcampos); walkstep = 2]] [\n"
              "  echo walkpos (getcampos)]]\n"
              "  sleep 20 walktick\n"
              "]\n"
              "walktick\n")
    with open(os.path.join(home, "walk.cfg"), "w") as f:
        f.write(script)
    fbdir = os.path.join(home, "fb")
    os.makedirs(fbdir)
    xs = xserver(fbdir)
    proc = None
    try:
        cmd = leakcheckenv(EXE) + [EXE, "-q" + home, "-t0", "-w640", "-h480", "-lcheckerroom", "-xexec walk.cfg"]
        proc = subprocess.Popen(cmd, cwd=SRC, env=windowenv(xs.display), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        lines = startreader(proc)
        seen = waitfor(proc, lines, "PHYS(pl): ")
        phys = [l for l in seen.splitlines() if l.startswith("PHYS(pl): ")][0]
        check(phys.startswith("PHYS(pl): floor, air 0, floor: (0.000000, 0.000000, 1.000000), vel: ("), phys)

        def position(seen):
            last = [l for l in seen.splitlines() if l.startswith("walkpos ")][-1]
            return [float(w) for w in last.split()[1:4]]
        seen = waitfor(proc, lines, "walkpos ")
        start = position(seen)
        # The pointer over the window gives it the keyboard.
        xs.move(320, 240)
        xs.hold("w", True)
        moved = 0.0
        deadline = time.time() + 30
        while moved < 16 and time.time() < deadline:
            seen += waitfor(proc, lines, "walkpos ")
            now = position(seen)
            moved = math.hypot(now[0] - start[0], now[1] - start[1])
        xs.hold("w", False)
        check(moved >= 16, "holding forward moved the player %.2f units\n%s" % (moved, seen))
        xs.key("q")
        try:
            rc = proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise failure("the program did not quit\n" + seen)
        seen += drain(lines)
        check(rc == 0, "exit status %d\n%s" % (rc, seen))
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        xs.close()


def case_botfight(home):
    """Four bots at skill 80 that our client adds on a dedicated server of
    ours playing the shipped arena: within a minute one of them frags, and
    every bot has walked over several waypoints of the arena's graph."""
    with serversession(home) as (port, clients):
        script = ("stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 %d]]\n"
                  "botstep = 0\n"
                  "bottick = [\n"
                  "  if (= $botstep 0) [if (>= (getclientnum) 0) [setmaster 1; mode 0; map arena; botstep = 1] [stayjoined]] [\n"
                  "  if (= $botstep 1) [if (=s (mapname) arena) [loop i 4 [addbot 80]; botstep = 2; echo bots added]] [\n"
                  "  loop i 4 [echo botwp (+ 128 $i) (dbgplayerwaypoint (+ 128 $i))]]]\n"
                  "  sleep 100 bottick\n"
                  "]\n"
                  "connect 127.0.0.1 %d\n"
                  "bottick\n") % (port, port)
        proc, lines = startclient(os.path.join(home, "owner"), "owner", script)
        clients.append(proc)
        seen = waitfor(proc, lines, "bots added\n")
        visited = {cn: set() for cn in range(128, 132)}
        fragged = None
        deadline = time.time() + 60
        while time.time() < deadline:
            try:
                line = lines.get(timeout=TIMEOUT)
            except queue.Empty:
                break
            if line is None:
                raise failure("ended early (status %s)\n%s" % (proc.wait(), seen))
            seen += line
            found = re.match(r"botwp (\d+) (-?\d+)", line)
            if found and int(found.group(2)) > 0:
                visited[int(found.group(1))].add(int(found.group(2)))
            if fragged is None and re.search(r"\S+ fragged \S+", line) and "owner fragged" not in line:
                fragged = line.strip()
            if fragged and all(len(v) >= 3 for v in visited.values()):
                break
        told = "".join(l + "\n" for l in seen.splitlines() if not l.startswith("botwp "))
        check(fragged, "no bot scored a frag\n" + told)
        check(all(len(v) >= 3 for v in visited.values()),
              "bots that stayed on fewer than 3 waypoints: %r\n%s" % (visited, told))
        check("illegal network message" not in seen, "refused messages\n" + seen)


def botobjective(home, mode, mapname, event):
    """Four bots at skill 90 play mode on the shipped map in a local game at
    five times the game speed, the local player watching as a spectator:
    within 300 game seconds (and a bounded wall time) a bot frags an enemy
    and the game prints the objective event (a regular expression)."""
    script = ("consize 0; hudgun 0; glare 0; bstart = -1\n"
              "btick = [\n"
              "  if (= $bstart -1) [if (&& (=s (mapname) %s) (= (getmode) %d)) [\n"
              "    spectator 1; gamespeed 500; addbot 90; addbot 90; addbot 90; addbot 90\n"
              "    bstart = (getmillis 0); echo bots started]] [\n"
              "    echo gametime (- (getmillis 0) $bstart)]\n"
              "  sleep 250 btick\n"
              "]\n"
              "mode %d; map %s\n"
              "btick\n") % (mapname, mode, mode, mapname)
    proc, lines = startclient(os.path.join(home, "player"), "player", script)
    try:
        seen = waitfor(proc, lines, "bots started\n")
        seen, found, elapsed = watchgame(proc, lines, seen, {"frag": FRAGLINE, "event": event}, 300000, TIMEOUT)
        check(found["frag"], "no frag within %d game ms\n%s" % (elapsed, seen))
        check(found["event"], "no %r within %d game ms\n%s" % (event, elapsed, seen))
        check(seen.count("join: ") == 4, "not four bots\n" + seen)
        for bad in ("error", "could not", "cannot", "unknown command", "no such"):
            check(bad not in seen.lower(), "%r in the log\n%s" % (bad, seen))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def case_botflags(home):
    """Bots play capture the flag on twinforts: a frag and a flag stolen."""
    botobjective(home, 11, "twinforts", r" stole ")


def case_botbases(home):
    """Bots play capture on bastions: a frag and a base captured."""
    botobjective(home, 9, "bastions", r" captured base \d+")


def case_botskulls(home):
    """Bots play skull collector on twinforts: a frag and skulls scored."""
    botobjective(home, 20, "twinforts", r" collected \d+ skulls? for ")


def main():
    global EXE, SRC
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    case, EXE, SRC = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    return runinhome(globals()["case_" + case], "qmprogram")


def runinhome(test, prefix):
    """Runs test(home) in a fresh home folder that is removed afterwards;
    prints "ok" or the failure and gives the exit status."""
    # Inside the build folder: the same file system as the program, so it can be hard-linked.
    home = tempfile.mkdtemp(prefix=prefix, dir=os.path.dirname(EXE))
    try:
        test(home)
    except failure as e:
        print("FAILED: %s" % e)
        return 1
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
