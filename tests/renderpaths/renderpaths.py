#!/usr/bin/env python3
"""The render path start-up takes and the lines it logs, for each setting,
and no GL error on the path in the main menu and in a few frames of play.
The settings that lead to one path run as a test of their own.

The glow test compares a glowing model's colour across the GLSL, the
assembly and the fixed-function paths.

Usage: renderpaths.py PATH EXECUTABLE SOURCEDIR, PATH one of glsl,
assembly-glsl, assembly, fixed-function, glow
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "program"))
from cases import shared  # noqa: E402
from cases.shared import check, inorder, readpng, run, failure  # noqa: E402

DISABLED = 'WARNING: Disabling shaders for extra performance. (use "/shaders 1" to enable shaders if desired)'
NOSHADERS = "WARNING: No shader support! Using fixed-function fallback. (no fancy visuals for you)"

# (options, test switch, path line, warning or None) by the path's test name
CASES = {
    "glsl": [([], "", "GLSL shader", None)],
    "assembly-glsl": [(["-fa"], "", "assembly/GLSL shader", None)],
    "assembly": [(["-f1"], "glsl", "assembly shader", None)],
    "fixed-function": [(["-f0"], "", "fixed-function", None),
                       ([], "glsl", "fixed-function", DISABLED),
                       (["-f1"], "glsl GL_ARB_fragment_program", "fixed-function", NOSHADERS)],
}


def onecase(home, options, nocaps, path, warning, script="quit", initcfg=None):
    # Each run writes its settings to init.cfg: the next starts from its own.
    with open(os.path.join(home, "init.cfg"), "w") as f:
        f.write(initcfg or "fullscreen 0\n")
    os.environ["QM_TEST_NOGLCAPS"] = nocaps
    try:
        rc, out = run(["-t0", "-w320", "-h240"] + options + ["-x" + script], home)
    finally:
        del os.environ["QM_TEST_NOGLCAPS"]
    check(rc == 0, "%s %r: exit status %d\n%s" % (options, nocaps, rc, out))
    lines = ["init: gl", "Rendering using the OpenGL %s path." % path, "init: console"]
    inorder(out, lines)
    check("\nRenderer: " in out and "\nDriver: " in out, "renderer and driver lines\n" + out)
    if warning:
        check(warning + "\n" in out, "%s %r: missing warning %r\n%s" % (options, nocaps, warning, out))
    else:
        check("WARNING: " not in out, "%s %r: unexpected warning\n%s" % (options, nocaps, out))
    return out


# Twenty frames of the main menu, then the checker room loaded from it and
# thirty frames of play there, with every GL error counted.
PLAY = ("errstep = 0; errwait = 0\n"
        "errtick = [\n"
        "  errwait = (+ $errwait 1)\n"
        "  if (> $errwait 2000) [echo play timed out; quit]\n"
        "  if (= $errstep 0) [if (> $errwait 20) [errstep = 1; errwait = 0; map checkerroom]] [\n"
        "  if (= $errstep 1) [if (=s (mapname) checkerroom) [errstep = 2; errwait = 0]] [\n"
        "  if (> $errwait 30) [echo frames played $errwait; quit]]]\n"
        "  sleep 1 errtick\n"
        "]\n"
        "errtick\n")


def glerrors(home, options, nocaps, path):
    """No GL error in the menu or in play on the path."""
    subprocess.run([sys.executable, os.path.join(shared.SRC, "tools", "makemaps.py"), home, "--room"], check=True)
    with open(os.path.join(home, "play.cfg"), "w") as f:
        f.write(PLAY)
    out = onecase(home, options, nocaps, path, None, "exec play.cfg", "fullscreen 0\ndbgglerrors 1\n")
    check("frames played 31\n" in out, "%s %r: no play\n%s" % (options, nocaps, out))
    check("GL errors: 0\n" in out, "%s %r: GL errors\n%s" % (options, nocaps, out))


def pathtest(part):
    def test(home):
        for options, nocaps, path, warning in CASES[part]:
            onecase(home, options, nocaps, path, warning)
        glerrors(home, *CASES[part][0][:3])
        if part == "glsl":
            # The extension lines come with dbgexts, set before detection runs.
            out = onecase(home, [], "", "GLSL shader", None, initcfg="fullscreen 0\ndbgexts 1\n")
            inorder(out, ["Using GL_ARB_texture_env_combine extension.", "Using GL_ARB_multitexture extension.",
                          "Rendering using the OpenGL GLSL shader path."])
        if part == "assembly-glsl":
            # A GL reset on the assembly/GLSL path releases and rebuilds the shaders.
            out = onecase(home, ["-fa"], "", "assembly/GLSL shader", None, "resetgl; quit")
            check(out.count("Rendering using the OpenGL assembly/GLSL shader path.") == 2,
                  "resetgl sets up GL again\n" + out)
    return test


# The lit room without glare, the view raised to its dark walls and
# ceiling, so that only the first-person gun shows in the lower right.
GLOWSHOT = ("glowstep = 0; glowwait = 0\n"
            "glowtick = [\n"
            "  glowwait = (+ $glowwait 1)\n"
            "  if (> $glowwait 2000) [echo glow timed out; quit]\n"
            "  if (= $glowstep 0) [if (> $glowwait 20) [glowstep = 1; glowwait = 0; map litroom]] [\n"
            "  if (= $glowstep 1) [if (=s (mapname) litroom) [glare 0; dbgaimplayer 0 60; glowstep = 2; glowwait = 0]] [\n"
            "  if (> $glowwait 30) [screenshot glow.png; quit]]]\n"
            "  sleep 1 glowtick\n"
            "]\n"
            "glowtick\n")
# The glowing band of the first-person guns' skins.
GLOWBAND = (250, 200, 60)


def glowcolour(home, part):
    """The median colour of the gun's glowing band on a path: the pixels of
    the band's hue (red above green, little blue) in the screen's lower
    right quarter, by brightness."""
    options, nocaps, path = CASES[part][0][:3]
    with open(os.path.join(home, "glow.cfg"), "w") as f:
        f.write(GLOWSHOT)
    shot = os.path.join(home, "glow.png")
    if os.path.exists(shot):
        os.remove(shot)
    out = onecase(home, options, nocaps, path, None, "exec glow.cfg")
    check(os.path.exists(shot) and "glow timed out" not in out, "%s: no screenshot\n%s" % (part, out))
    w, h, pixel = readpng(shot)
    band = []
    for y in range(h // 2, h):
        for x in range(w // 2, w):
            r, g, b = pixel(x, y)
            if r > 40 and r >= g > 0.55 * r and b < 0.6 * g:
                band.append((r + g + b, (r, g, b)))
    check(len(band) >= 100, "%s: %d pixels of the glowing band" % (part, len(band)))
    return sorted(band)[len(band) // 2][1]


def glowtest(home):
    """The glow band shows its skin's colour however dim the model's light:
    GLSL mixes it in full, the assembly path as GLSL does, and the
    fixed-function path, whose combiner scales the glow up, no dimmer."""
    subprocess.run([sys.executable, os.path.join(shared.SRC, "tools", "makemaps.py"), home, "--room"], check=True)
    colours = {part: glowcolour(home, part) for part in ("glsl", "assembly", "fixed-function")}
    what = " ".join("%s %s" % item for item in colours.items())
    glsl = colours["glsl"]
    check(all(glsl[k] >= 0.8 * GLOWBAND[k] for k in range(3)), "GLSL glow band dimmed: " + what)
    check(all(abs(colours["assembly"][k] - glsl[k]) <= 16 for k in range(3)), "assembly glow band differs: " + what)
    check(all(colours["fixed-function"][k] >= glsl[k] - 16 for k in range(3)), "fixed-function glow band dimmer: " + what)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "glow":
        shared.EXE, shared.SRC = os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
        return shared.runinhome(glowtest, "qmrenderpaths")
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__)
        return 2
    shared.EXE, shared.SRC = os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    return shared.runinhome(pathtest(sys.argv[1]), "qmrenderpaths")


if __name__ == "__main__":
    sys.exit(main())
