"""What the whole-program cases share: the program's paths, running it and
checking what it printed, private Xvfb servers and faked input, reading
their screens and the program's screenshots, reading a running process's
output, the generated maps, the set-up of a case that runs the program in a
window with a script (programargs; windowprogram on an X server of the
case's own), dedicated servers and windowed clients of ours, and the fresh
home folder each case runs in.

EXE and SRC are set once at start-up (programtest.py sets them here): the
case modules read them as shared.EXE and shared.SRC.
"""
import contextlib
import ctypes
import functools
import os
import queue
import select
import shutil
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


# tests/program, where runxvfb.py and lsan.supp lie beside programtest.py.
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNXVFB = os.path.join(HERE, "runxvfb.py")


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
    supp = os.path.join(HERE, "lsan.supp")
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


class xserver:
    """A private Xvfb that writes its screen to a file in fbdir (screen), with an X
    connection for key presses and pointer moves faked through XTest."""

    def __init__(self, fbdir):
        self.screen = os.path.join(fbdir, "Xvfb_screen0")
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


def teal(px):
    r, g, b = px
    return 5 <= r <= 70 and 40 <= g <= 110 and 50 <= b <= 130 and g > r + 20 and b > r + 20


def fogcoloured(px):
    r, g, b = px
    return abs(r - 0x80) <= 2 and abs(g - 0x99) <= 2 and abs(b - 0xB3) <= 2


def textpixel(px):
    """Console text: white, or the blue of echoed text, mostly covering the
    pixel (text drawn scaled down is thin, so few pixels are fully covered);
    neither the backgrounds nor the fog colour pass."""
    r, g, b = px
    return b >= 200 and g >= 150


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


def startserver(home, *options):
    """A dedicated server of ours in home (no display), once it says it has
    started: the process, its output lines and what it printed so far."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    proc = subprocess.Popen([EXE, "-d", "-q" + home] + list(options), cwd=home, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    lines = startreader(proc)
    return proc, lines, waitfor(proc, lines, "dedicated server started, waiting for clients...\n")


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


def startondisplay(display, args, env=None):
    """The program with args on the X server at display, with the leak check
    that runxvfb.py gives it, from the source folder, the variables of env
    added to its environment; its output on a pipe."""
    cmd = leakcheckenv(EXE) + [EXE] + args
    return subprocess.Popen(cmd, cwd=SRC, env=dict(windowenv(display), **(env or {})), stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)


def makemaps(folder, *options):
    """Writes the maps of tools/makemaps.py into folder (under packages/base):
    those the options ask for ("--room", "--itemroom", ...), or with none its
    default set."""
    subprocess.run([sys.executable, os.path.join(SRC, "tools", "makemaps.py"), folder] + list(options), check=True)


def programargs(home, script, name="script", size=(640, 480), mapname=None, mode=None, options=()):
    """The set-up of a case that runs the program in a window with a script:
    writes script into home as NAME.cfg and, when mode is given, an
    autoexec.cfg that chooses it (a map loaded at start-up is then played in
    that mode). Returns the program's arguments: a window of size, options,
    the map mapname loaded with -l when given, and the script run at the end
    of start-up. The home folder (-q) is left to the caller: run() adds it,
    and windowprogram. Typical use, the program run to its end on an X
    server of its own:

        rc, out = run(programargs(home, script, "water", (320, 240), "pvssealed"), home)
    """
    if mode is not None:
        with open(os.path.join(home, "autoexec.cfg"), "w") as f:
            f.write("mode %d\n" % mode)
    with open(os.path.join(home, name + ".cfg"), "w") as f:
        f.write(script)
    return (["-t0", "-w%d" % size[0], "-h%d" % size[1]] + list(options) + (["-l" + mapname] if mapname else []) +
            ["-xexec %s.cfg" % name])


@contextlib.contextmanager
def xscreen(home):
    """An X server of the case's own for the program's windows: yields an
    xserver whose screen is written into home/fb (its file xs.screen, for
    readxwd and pollscreen), closed at the end."""
    fbdir = os.path.join(home, "fb")
    os.makedirs(fbdir)
    xs = xserver(fbdir)
    try:
        yield xs
    finally:
        xs.close()


class windowrun:
    """A program that windowprogram started: xs, the X server it shows on
    (faked keys and pointer moves), screen, the file of that server's screen,
    proc, the process, and lines, its output."""

    def __init__(self, xs, proc):
        self.xs, self.screen, self.proc = xs, xs.screen, proc
        self.lines = startreader(proc)

    def finish(self, seen):
        """Once the program has quit by itself (within TIMEOUT, else a failure
        showing seen): its exit status and seen with the rest of its output."""
        try:
            rc = self.proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise failure("the program did not quit\n" + seen)
        return rc, seen + drain(self.lines)


@contextlib.contextmanager
def windowprogram(home, script, name="script", size=(640, 480), mapname=None, mode=None, options=(), env=None):
    """The set-up of a case that drives or watches the program's window: the
    files and arguments of programargs, an X server of the case's own
    (xscreen), and the program started on it with -q home, the variables of
    env added to its environment. Yields a windowrun; at the end the program,
    if still running, is killed and the X server closed. Typical use:

        with windowprogram(home, script, "walk", mapname="checkerroom") as started:
            seen = waitfor(started.proc, started.lines, "walk ready\n")
            started.xs.hold("w", True)
    """
    args = ["-q" + home] + programargs(home, script, name, size, mapname, mode, options)
    with xscreen(home) as xs:
        proc = startondisplay(xs.display, args, env)
        try:
            yield windowrun(xs, proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def startclient(home, name, script, size=(320, 240), display=None):
    """A windowed client of size in its own home folder, named name, running
    script (as script.cfg), on a private Xvfb of its own or on the X server
    at display; its console comes on its standard output."""
    os.makedirs(home, exist_ok=True)
    args = ["-q" + home] + programargs(home, "name %s\n" % name + script, size=size)
    if display:
        proc = startondisplay(display, args)
    else:
        env = dict(os.environ)
        env.setdefault("SDL_AUDIODRIVER", "dummy")
        proc = subprocess.Popen(windowprefix() + [EXE] + args, cwd=SRC, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
    return proc, startreader(proc)


def pointatwindow(xs, what, output):
    """Puts the pointer of xs into the middle
    of the one 320 x 240 window on it, the part of the screen that is not
    black, once it is drawn: keys go to the window under the pointer."""
    def window(pixel):
        found = [(x, y) for y in range(0, 768, 8) for x in range(0, 1024, 8) if max(pixel(x, y)) > 8]
        return (min(x for x, _ in found), min(y for _, y in found)) if len(found) > 200 else None
    wx, wy = pollscreen(xs.screen, window, "%s's window is not drawn" % what, output)
    xs.move(wx + 160, wy + 120)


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


@contextlib.contextmanager
def serversession(home, config="", cleanend=False):
    """A dedicated server of ours on a free loopback port pair, at home in
    home/server with config as its server-init.cfg (empty by default, so
    that the rotation that ships stays out): yields the port and a list for
    the clients, which are killed at the end before the server stops; a
    failure inside shows the server's output. With cleanend the server must
    still run at the end and stop cleanly."""
    port = freeportpair()
    serverhome = os.path.join(home, "server")
    os.makedirs(serverhome)
    with open(os.path.join(serverhome, "server-init.cfg"), "w") as f:
        f.write(config)
    server, serverlines, _ = startserver(serverhome, "-j%d" % port, "-i127.0.0.1")
    clients = []
    try:
        yield port, clients
    except failure as e:
        killrunning(clients)
        server.send_signal(signal.SIGTERM)
        raise failure("%s\n--- server ---\n%s" % (e, drain(serverlines)))
    except BaseException:
        stopall(server, clients)
        raise
    if not cleanend:
        stopall(server, clients)
        return
    killrunning(clients)
    check(server.poll() is None, "the server stopped")
    server.send_signal(signal.SIGTERM)
    seen = ended(server, serverlines, "", "the server's exit status")
    check("dedicated server stopped" in seen, seen)


def stopall(server, clients):
    """Kills the clients still running and stops the server."""
    killrunning(clients)
    server.send_signal(signal.SIGTERM)
    try:
        server.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def localgame(home, mode, mapname, name, script, size=(800, 600)):
    """Runs a local game of mode on the map at size with script as NAME.cfg;
    its output once it exited with status 0 and no "timed out" line."""
    rc, out = run(programargs(home, script, name, size, mapname, mode), home)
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


class mapfile:
    """A saved map read back, as far as its octree: the header's fields
    (header), the map variables by name (variables), each entity's
    position, attributes and type (entities), and every node of the octree
    in the order written (nodes, each (origin, size, record): a leaf's
    kind, corners, textures, material, merges and stored faces as read, or
    "children"). Lighting, visibility and the blend map after the octree
    are not read."""

    def __init__(self, path):
        import gzip
        with gzip.open(path) as f:
            self.data = f.read()
        self.pos = 0
        check(self.take(4) == b"OCTA", "%s: not a map" % path)
        fields = ("version", "headersize", "mapsize", "numents", "numpvs", "lightmaps", "blendmap", "numvars",
                  "numvslots")
        self.header = dict(zip(fields, self.unpack("<9i")))
        self.variables = {}
        for _ in range(self.header["numvars"]):
            kind = self.unpack("<B")[0]
            name = self.text16()
            value = self.unpack("<i")[0] if kind == 0 else self.unpack("<f")[0] if kind == 1 else self.text16()
            self.variables[name] = value
        self.gameid = self.take(self.unpack("<B")[0] + 1)
        extrasize, extras = self.unpack("<HH")
        self.take(extras)
        self.take(2 * self.unpack("<H")[0])  # the editor's own list of recent textures
        self.entities = []
        for _ in range(self.header["numents"]):
            entity = self.unpack("<3f5hBB")
            self.entities.append(entity[:9] + (self.take(extrasize),))
        self.vslots = self.readvslots(self.header["numvslots"])
        self.nodes = []
        half = self.header["mapsize"] // 2
        self.readoctree((0, 0, 0), half)

    def take(self, n):
        check(self.pos + n <= len(self.data), "the map ends early at byte %d" % self.pos)
        piece = self.data[self.pos:self.pos + n]
        self.pos += n
        return piece

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))

    def text16(self):
        return self.take(self.unpack("<H")[0]).decode("utf-8", "replace")

    def readvslots(self, count):
        """The changed vslots, each as its bytes (engine/map/mapfile.cpp writevslot)."""
        found, index = [], 0
        while index < count:
            start = self.pos
            changed = self.unpack("<i")[0]
            if changed < 0:
                index -= changed
                continue
            self.unpack("<i")  # the variant before it
            if changed & 0x01:
                for _ in range(self.unpack("<H")[0]):
                    self.take(self.unpack("<H")[0] + 16)
            sizes = ((0x02, 4), (0x04, 4), (0x08, 8), (0x10, 8), (0x20, 4), (0x40, 8), (0x80, 12))
            for bit, size in sizes:
                if changed & bit:
                    self.take(size)
            found.append(self.data[start:self.pos])
            index += 1
        return found

    def readface(self):
        """One stored face surface (engine/map/mapoctreewrite.cpp writeface) as its bytes."""
        start = self.pos
        lmid0, lmid1, m, vertinfo = self.unpack("<4B")
        n, second = vertinfo & 0x0F, bool(vertinfo & 0x80)
        if not (2 * n if second else n):
            return self.data[start:self.pos]
        positions, coords, normals = bool(m & 0x04), bool(m & 0x40), bool(m & 0x80)
        if n == 4:
            if positions and m & 0x01:
                self.take(8)
                positions = False
            if coords and m & 0x02:
                self.take(16 if second else 8)
                coords = False
        if normals and m & 0x08:
            self.take(2)
            normals = False
        if positions or coords or normals:
            self.take(n * (4 * positions + 4 * coords + 2 * normals))
        if second and coords:
            self.take(4 * n)
        return self.data[start:self.pos]

    def readoctree(self, origin, size):
        for i in range(8):
            o = (origin[0] + (size if i & 1 else 0), origin[1] + (size if i & 2 else 0),
                 origin[2] + (size if i & 4 else 0))
            code = self.unpack("<B")[0]
            kind = code & 0x07
            if kind == 0:
                self.nodes.append((o, size, "children"))
                check(size > 1, "children below a unit node at byte %d" % self.pos)
                self.readoctree(o, size // 2)
                continue
            check(kind in (1, 2, 3), "a node of kind %d at byte %d" % (kind, self.pos))
            record = {"kind": ("empty", "solid", "normal")[kind - 1]}
            if kind == 3:
                record["corners"] = self.take(12).hex()
            record["textures"] = self.unpack("<6H")
            if code & 0x40:
                record["material"] = self.unpack("<H")[0]
            if code & 0x80:
                record["merged"] = self.unpack("<B")[0]
            if code & 0x20:
                surfmask, total = self.unpack("<BB")
                record["faces"] = tuple(self.readface().hex() for k in range(6) if surfmask & (1 << k))
            self.nodes.append((o, size, record))


def worldpart(node):
    """What a node of mapfile.nodes holds of the world itself: its place,
    size, kind, corners, textures and material, without the merges and
    stored faces that each client's own geometry build leaves."""
    origin, size, record = node
    if record == "children":
        return node
    return origin, size, {k: v for k, v in record.items() if k not in ("merged", "faces")}


def mapdifference(paths, names):
    """What first differs between the saved maps at paths (one of names'
    each): in their entities, their map variables, or their octrees node
    by node (the first node, depth first, whose world part differs, with
    its place and size and each map's record of it); None when they are
    alike."""
    maps = [mapfile(path) for path in paths]
    first = maps[0]
    for name, other in zip(names[1:], maps[1:]):
        against = "%s's and %s's maps" % (names[0], name)
        if other.header["mapsize"] != first.header["mapsize"]:
            return "%s: worlds of size %d and %d" % (against, first.header["mapsize"], other.header["mapsize"])
        if other.variables != first.variables:
            return "%s: map variables %r and %r" % (against, first.variables, other.variables)
        if other.entities != first.entities:
            return "%s: entities %r and %r" % (against, first.entities, other.entities)
        if other.vslots != first.vslots:
            return "%s: %d and %d changed vslots" % (against, len(first.vslots), len(other.vslots))
        for i, (a, b) in enumerate(zip(first.nodes, other.nodes)):
            if worldpart(a) != worldpart(b):
                return ("%s: node %d differs, at %r of size %d: %r, and at %r of size %d: %r"
                        % (against, i, a[0], a[1], a[2], b[0], b[1], b[2]))
        if len(first.nodes) != len(other.nodes):
            return "%s: %d and %d nodes" % (against, len(first.nodes), len(other.nodes))
    return None
