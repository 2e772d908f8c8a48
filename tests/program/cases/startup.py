"""Start-up and shutdown: the command-line options, the configuration files
written and run, the home and data folders, maps named at start-up, and
the data generators' command lines.
"""
import os
import shutil
import signal
import subprocess
import sys

from . import shared
from .shared import TIMEOUT, check, datacopy, freeportpair, inorder, makemaps, readfile, run, startreader, waitfor


INIT_LINES = ["init: sdl", "init: net", "init: game", "init: video: mode", "init: video: misc", "init: gl",
              "init: console", "init: gl: effects", "init: world", "init: sound", "init: cfg"]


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
    makemaps(home)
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
    makemaps(home, "--room")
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
    makemaps(home, "--modelroom")
    show = "-xecho slots (nummapmodels) (mapmodelname 0) (mapmodelname 1) (mapmodelname 2); quit"
    rc, out = run(["-t0", "-w640", "-h480", "-lmodelroom", show], home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    inorder(out, ["could not load model: bush", "could not load model: tree", "could not find map model: 5",
                  "could not load model: rock", "slots 3 tree rock bush"])
    check(out.count("could not load model:") == 3, out)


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
    shutil.copy2(shared.EXE, exe)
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


def case_glext(home):
    """The extension test: whole names only."""
    rc, out = run(["-t0", "-w640", "-h480",
                   "-xecho glext (glext GL_ARB_multitexture) (glext GL_ARB_multi) (glext GL_ARB_multitexturex); quit"],
                  home)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    check("glext 1 0 0\n" in out, "glext answers\n" + out)


def case_generators(home):
    """Each data generator asked for help prints its usage line and writes
    nothing; given an argument it does not take, it prints the line on its
    error stream and writes nothing either. They run from a copy of the
    tools folder, whose parent stands for the source tree they write into."""
    tools = os.path.join(home, "tools")
    shutil.copytree(os.path.join(shared.SRC, "tools"), tools, ignore=shutil.ignore_patterns("__pycache__"))
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")

    def written():
        found = []
        for folder, dirs, files in os.walk(home):
            if folder == home:
                dirs.remove("tools")
            found += [os.path.join(folder, f) for f in files + dirs]
        return found

    # Each takes the folder it writes into first (the fonts' generator needs
    # python3-pil, which the program tests do not).
    for name in ["makemaps", "makemodels", "makefuzzcorpus", "makecaustics", "makeeffects", "makeimages", "makesounds",
                 "maketextures", "makeshaders", "mapmodels"]:
        runs = [(["--help"], 0), (["-h"], 0), (["out", "--help"], 0), (["--nosuch"], 2), (["out", "--nosuch"], 2),
                (["out", "more"], 2)]
        for args, status in runs:
            what = "%s.py %s" % (name, " ".join(args))
            p = subprocess.run([sys.executable, os.path.join(tools, name + ".py")] + args, cwd=home, env=env,
                               capture_output=True, text=True, timeout=TIMEOUT)
            check(p.returncode == status, "%s: exit status %d\n%s%s" % (what, p.returncode, p.stdout, p.stderr))
            shown, other = (p.stdout, p.stderr) if status == 0 else (p.stderr, p.stdout)
            check(shown.startswith("usage: %s.py" % name) and shown.count("\n") == 1 and other == "",
                  "%s: no usage line alone\n%s%s" % (what, p.stdout, p.stderr))
            check(written() == [], "%s wrote %s" % (what, written()))
