#!/usr/bin/env python3
"""The render path start-up takes and the lines it logs, for each setting,
and no GL error on the path in the main menu and in a few frames of play.
The settings that lead to one path run as a test of their own.

The glow test looks at a glowing model's colour on the GLSL, the assembly
and the fixed-function paths, in a dim room and under a bright light; the modellight test a lit pickup's
brightness with the floor's beside it on each of them.

Usage: renderpaths.py PATH EXECUTABLE SOURCEDIR, PATH one of glsl,
assembly-glsl, assembly, fixed-function, glow, modellight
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


# A room after the script light, with glare as given, the view raised to
# its walls and ceiling, so that only the first-person gun shows in the
# lower right.
GLOWSHOT = ("glowstep = 0; glowwait = 0\n"
            "glowtick = [\n"
            "  glowwait = (+ $glowwait 1)\n"
            "  if (> $glowwait 2000) [echo glow timed out; quit]\n"
            "  if (= $glowstep 0) [if (> $glowwait 20) [mode 0; map %(map)s; glowstep = 1; glowwait = 0]] [\n"
            "  if (= $glowstep 1) [if (=s (mapname) %(map)s) [%(light)s; glare %(glare)d; dbgaimplayer 0 60; glowstep = 2; glowwait = 0]] [\n"
            "  if (> $glowwait 30) [screenshot glow.png; quit]]]\n"
            "  sleep 1 glowtick\n"
            "]\n"
            "glowtick\n")
# The glowing band of the first-person guns' skins.
GLOWBAND = (250, 200, 60)
# The checker room with a white light of radius 400 just above and ahead of
# the player start, lit by calclight: the gun takes a light past its skin.
BRIGHTGUN_LIGHT = (360.0, 512.0, 330.0)


def glowband(home, part, mapname, light, glare=0):
    """(the median colour of the gun's glowing band, the share of its
    pixels burnt to 250 in red and green) on a path in the map after the
    script light, with glare on or off: the pixels of the band's hue (red above green, little
    blue) in the screen's lower right quarter, by brightness."""
    options, nocaps, path = CASES[part][0][:3]
    with open(os.path.join(home, "glow.cfg"), "w") as f:
        f.write(GLOWSHOT % {"map": mapname, "light": light, "glare": glare})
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
    # A band burnt to white loses its hue: too few pixels are its failure too.
    check(len(band) >= 100, "%s on %s: %d pixels of the glowing band's hue (burnt out?)" % (part, mapname, len(band)))
    burnt = sum(1 for _, (r, g, _) in band if r >= 250 and g >= 250)
    return sorted(band)[len(band) // 2][1], burnt / float(len(band))


def glowtest(home):
    """The glow band shows its skin's colour however dim or bright the
    model's light, on every path: in the lit room's dark corner and under a
    white light, its median within 24 of the band's colour in each channel
    and no more than a twentieth of it burnt to 250 in red and green."""
    makemaps = shared.toolmodule("makemaps")
    makemaps.writeroom(home, "litroom", lit=True)
    x, y, z = BRIGHTGUN_LIGHT
    makemaps.writeroom(home, name="brightgun", ents=[(x, y, z, 1, 400, 255, 255, 255, 0)])
    found = {(room, part): glowband(home, part, room, light)
             for room, light in (("litroom", "echo dim"), ("brightgun", "calclight 0"))
             for part in ("glsl", "assembly", "fixed-function")}
    what = " ".join("%s on %s: %s, %.0f%% burnt;" % (part, room, colour, 100 * burnt)
                    for (room, part), (colour, burnt) in found.items())
    print("glow band " + what)
    for (room, part), (colour, burnt) in found.items():
        check(all(abs(colour[k] - GLOWBAND[k]) <= 24 for k in range(3)),
              "%s on %s: the glow band is not its skin's colour: %s" % (part, room, what))
        check(burnt <= 0.05, "%s on %s: the glow band burns out: %s" % (part, room, what))
    # Glare, on by default where the shader paths draw it, lays a blurred
    # copy of the band over the band itself: it may brighten the band, but
    # must not burn it to white.
    glared = {(room, part): glowband(home, part, room, light, glare=1)
              for room, light in (("litroom", "echo dim"), ("brightgun", "calclight 0"))
              for part in ("glsl", "assembly")}
    what = " ".join("%s on %s: %s, %.0f%% burnt;" % (part, room, colour, 100 * burnt)
                    for (room, part), (colour, burnt) in glared.items())
    print("glow band with glare " + what)
    for (room, part), (colour, burnt) in glared.items():
        check(burnt <= 0.05, "%s on %s: the glow band burns out under glare: %s" % (part, room, what))


# The checker room with a shells pickup and one grey light of radius 400
# hanging 88 units above it, lit by calclight; the same with a white light
# 36 units above it, bright enough that the pickup's top, turned to it,
# shows its skin at about one and a half times (past the 1 where
# fixed-function lighting stops, so that path's texture unit must double
# it); and the room with the pickup alone, without computed light. The
# player looks down at the pickup from 22 units away, without the gun, the
# HUD or blob shadows (which would darken the floor beside it).
PICKUP = (420.0, 512.0, 260.0)
LITPICKUP_LIGHT = 150
BRIGHTPICKUP_LIGHT = 255
PICKUPSHOT = ("consize 0; hudgun 0; hidehud 1; blobs 0; mst = 0; mw = 0\n"
              "mtick = [\n"
              "  mw = (+ $mw 1)\n"
              "  if (> $mw 3000) [echo model light timed out; quit]\n"
              "  if (= $mst 0) [if (> $mw 20) [mode 0; map %(map)s; mst = 1; mw = 0]] [\n"
              "  if (= $mst 1) [if (=s (mapname) %(map)s) [%(light)s; mst = 2; mw = 0]] [\n"
              "  if (= $mst 2) [if (> $mw 20) [dbgmoveplayer 398 512 270; dbgaimplayer 270 -30; mst = 3; mw = 0]] [\n"
              "  if (> $mw 30) [screenshot pickup.png; quit]]]]\n"
              "  sleep 1 mtick\n"
              "]\n"
              "mtick\n")


def isshells(px):
    """The pickup's brown (green about four fifths of red, blue about two
    fifths), whatever the light: not the floor's yellow or green."""
    r, g, b = px
    return r >= 6 and 0.7 * r < g < 0.9 * r and 0.3 * r < b < 0.5 * r


def modellightshot(home, part, mapname, light):
    """(the pickup's brightness over its skin's, the floor's beside it over
    its texture's) in a screenshot of the pickup on a path, in the map after
    the script light."""
    options, nocaps, path = CASES[part][0][:3]
    shot = os.path.join(home, "pickup.png")
    if os.path.exists(shot):
        os.remove(shot)
    with open(os.path.join(home, "pickup.cfg"), "w") as f:
        f.write(PICKUPSHOT % {"map": mapname, "light": light})
    out = onecase(home, options, nocaps, path, None, "exec pickup.cfg")
    check(os.path.exists(shot) and "model light timed out" not in out, "%s: no screenshot\n%s" % (part, out))
    w, h, pixel = readpng(shot)
    model = [(x, y) for y in range(0, h, 2) for x in range(0, w, 2) if isshells(pixel(x, y))]
    check(len(model) >= 100, "%s: %d pixels of the pickup" % (part, len(model)))
    skin = shared.toolmodule("generated").readpng(os.path.join(shared.SRC, "packages", "models", "ammo", "shells", "skin.png"))
    sw, sh, bpp, rows = skin
    skinsum = sum(sum(row[x * bpp:x * bpp + 3]) for row in rows for x in range(sw)) / float(sw * sh)
    lit = sum(sum(pixel(x, y)) for x, y in model) / (len(model) * skinsum)
    # The floor in a band below the pickup and as wide again on either side,
    # each pixel over the checker colour it shows (the floor's green or yellow).
    colours = shared.toolmodule("makemaps").ROOM_COLOURS["floor"]
    left, right = min(x for x, _ in model), max(x for x, _ in model)
    bottom = max(y for _, y in model)
    width = right - left
    scales = []
    for y in range(bottom + 4, min(h, bottom + 24), 2):
        for x in range(max(0, left - width), min(w, right + width), 4):
            px = pixel(x, y)
            colour = colours[0] if px[1] > 1.1 * px[0] else colours[1]
            scales.append(sum(px) / float(sum(colour)))
    check(len(scales) >= 50, "%s: %d floor pixels beside the pickup" % (part, len(scales)))
    return lit, sum(scales) / len(scales)


def modellighttest(home):
    """A model is lit as the world round it: on each path the pickup's faces
    (one turned to the light above, the others grazed by it) show its skin
    at between half and the whole of the light the floor beside it shows on
    its texture, and the paths agree within a tenth, under a light bright
    enough to show it past its skin as well; without computed light, where
    every face of the world shows the same grey, it shows its skin at that
    grey within a fifth."""
    makemaps = shared.toolmodule("makemaps")
    x, y, z = PICKUP
    for name, grey, height in (("litpickup", LITPICKUP_LIGHT, 88), ("brightpickup", BRIGHTPICKUP_LIGHT, 36)):
        makemaps.writeroom(home, name=name, ents=[(x, y, z, 8, 0, 0, 0, 0, 0),
                                                  (x, y, z + height, 1, 400, grey, grey, grey, 0)])
    makemaps.writeroom(home, name="flatpickup", ents=[(x, y, z, 8, 0, 0, 0, 0, 0)])
    for mapname, light, low, high in (("litpickup", "calclight 0", 0.5, 1.1), ("brightpickup", "calclight 0", 0.5, 1.1),
                                      ("flatpickup", "echo flat", 0.8, 1.2)):
        found = {part: modellightshot(home, part, mapname, light) for part in ("glsl", "assembly", "fixed-function")}
        what = mapname + ": " + " ".join("%s: pickup %.2f, floor %.2f;" % (part, m, f) for part, (m, f) in found.items())
        print("light over texture " + what)
        for part, (lit, floor) in found.items():
            check(floor > 0.6, "%s: the floor beside the pickup is dark: %s" % (part, what))
            check(low * floor <= lit <= high * floor, "%s: the pickup is not lit as the floor beside it: %s" % (part, what))
        glsl = found["glsl"][0]
        check(all(abs(m - glsl) <= 0.1 * glsl for m, _ in found.values()), "the paths light the pickup apart: " + what)


def main():
    if len(sys.argv) == 4 and sys.argv[1] in ("glow", "modellight"):
        shared.EXE, shared.SRC = os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
        return shared.runinhome(glowtest if sys.argv[1] == "glow" else modellighttest, "qmrenderpaths")
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__)
        return 2
    shared.EXE, shared.SRC = os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    return shared.runinhome(pathtest(sys.argv[1]), "qmrenderpaths")


if __name__ == "__main__":
    sys.exit(main())
