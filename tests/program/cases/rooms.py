"""Rendering: the generated rooms drawn on each render path and read back
from screenshots (checkers, lighting, blends, materials, effects, map
models), the shipped courtyard's sun and torches, and the window as Xvfb
shows it.
"""
import os
import time

from .shared import (check, fogcoloured, makemaps, near, programargs, readpng, readshots, readxwd, run, teal,
                     toolmodule, waitfor, windowprogram)


def case_waterreset(home):
    """A GL reset with water in view: a generated map with a pool, the player
    put above it looking down (it sinks in); frames draw the water before and after
    resetgl, which releases the views' textures, framebuffer and shaders to
    be made again. The sanitizer build checks every access on the way."""
    makemaps(home)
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
    rc, out = run(programargs(home, script, "water", (320, 240), "pvssealed"), home)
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
    makemaps(home)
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
    for flag, what in (("g", "GLSL"), ("0", "fixed function")):
        for shot in ("lava1.png", "lava2.png", "glass.png", "redglass.png", "fall.png", "redfall.png", "edit.png"):
            if os.path.exists(os.path.join(home, shot)):
                os.remove(os.path.join(home, shot))
        rc, out = run(programargs(home, script, "materials", (320, 240), "matroom", options=["-f" + flag]), home)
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


def amber(px):
    r, g, b = px
    return r > 120 and r > g > b + 40


def watchscreen(home, script, wanted, fbtext):
    """Runs the program with the script in a 640 x 480 window and reads the
    screen from Xvfb's frame buffer file until wanted(pixel samples) holds
    (20 s at most) or the program ends. Returns (held, output, exit status)."""
    with windowprogram(home, script, "watch") as started:
        proc = started.proc
        seen = waitfor(proc, started.lines, fbtext)
        held = False
        deadline = time.time() + 20
        while time.time() < deadline and proc.poll() is None:
            w, h, pixel = readxwd(started.screen)
            if wanted([pixel(x, y) for y in range(0, h, 4) for x in range(0, w, 4)]):
                held = True
                break
            time.sleep(0.05)
        rc, seen = started.finish(seen)
        return held, seen, rc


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
    rc, out = run(programargs(home, script, "room", mapname="checkerroom", options=["-f" + shaderflag]), home)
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
    makemaps(home, "--room")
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
    makemaps(home, "--room")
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
    rc, out = run(programargs(home, script, "lit", mapname="litroom"), home)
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
    rc, out = run(programargs(home, script, "calc", mapname="calcroom"), home)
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
    with windowprogram(home, script, "blend", mapname="blendroom") as started:
        xs, proc, lines = started.xs, started.proc, started.lines
        # The pointer over the window gives it the keyboard.
        xs.move(320, 240)
        seen = waitfor(proc, lines, "blendready")
        xs.key("p")
        seen += waitfor(proc, lines, "blendpainted")
        xs.key("q")
        rc, out = started.finish(seen)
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
    makemaps(home, "--effectsroom")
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
    rc, out = run(programargs(home, script, "effects", mapname="effectsroom"), home)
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
    makemaps(home, "--mapmodelroom")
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
    rc, out = run(programargs(home, script, "crate", mapname="mapmodelroom"), home)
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


# The courtyard's views of its light (cells of the drawing in
# tools/layoutmaps.py, yaw, pitch): the sunlit yard's tiles south of the
# pool, and the north-west room's west wall with a torch on it.
COURTYARD_LIGHTVIEWS = {"yard": (13, 14, 0, -20), "room": (3, 2, 90, 0)}


def case_courtyardlight(home):
    """The courtyard as it ships, on each render path: the sunlit tiles of
    the yard keep their grain (almost no pixel of the floor has red and
    green burnt out at 250 or more, and the red of the lit tiles still
    varies), and in a room the wall round a torch is lit but not burnt out
    (so that the flame stands out on it)."""
    maps = toolmodule("layoutmaps")
    acts = []
    for name, (cx, cy, yaw, pitch) in sorted(COURTYARD_LIGHTVIEWS.items()):
        x, y = (c * 32 + 16 for c in maps.courtcell(cx, cy))
        acts.append((10, "dbgmoveplayer %d %d %d; dbgaimplayer %d %d" % (x, y, maps.COURT_GROUND + 16, yaw, pitch)))
        acts.append((30, "screenshot %s.png" % name))
    steps = "".join("  if (= $lst %d) [if (> $lw %d) [%s; lst = %d; lw = 0]] [\n" % (k, wait, act, k + 1)
                    for k, (wait, act) in enumerate(acts, 1))
    script = ("consize 0; hudgun 0; hidehud 1; lst = 0; lw = 0\n"
              "ltick = [\n"
              "  lw = (+ $lw 1)\n"
              "  if (> $lw 3000) [echo light views timed out at step $lst; quit]\n"
              "  if (= $lst 0) [if (=s (mapname) courtyard) [lst = 1; lw = 0]] [\n" + steps +
              "  echo light views done; quit" + "]" * (len(acts) + 1) + "\n"
              "  sleep 1 ltick\n"
              "]\n"
              "ltick\n")
    paths = (("GLSL", [], None), ("assembly", ["-f1"], "glsl"), ("fixed function", ["-f0"], None))
    for what, options, nocaps in paths:
        env = dict(os.environ, QM_TEST_NOGLCAPS=nocaps) if nocaps else None
        for name in COURTYARD_LIGHTVIEWS:
            if os.path.exists(os.path.join(home, name + ".png")):
                os.remove(os.path.join(home, name + ".png"))
        rc, out = run(programargs(home, script, "light", (320, 240), "courtyard", mode=0, options=options), home, env=env)
        check(rc == 0 and "light views done" in out, "%s: exit status %d\n%s" % (what, rc, out))
        shots = readshots(home, sorted(COURTYARD_LIGHTVIEWS), (320, 240), out)
        floor = [shots["yard"](x, y) for y in range(120, 240, 2) for x in range(0, 320, 2)]
        burnt = sum(1 for r, g, b in floor if r >= 250 and g >= 250)
        mean = sum(sum(p) for p in floor) / (3.0 * len(floor))
        # The lit tiles: the brighter seven tenths, past the grout lines.
        reds = sorted(p[0] for p in floor)[len(floor) * 3 // 10:]
        avg = sum(reds) / float(len(reds))
        spread = (sum((r - avg) ** 2 for r in reds) / len(reds)) ** 0.5
        check(mean > 130, "%s: the yard's floor is not in the sun (mean %.1f)" % (what, mean))
        check(burnt <= len(floor) // 50, "%s: %d of %d floor pixels burnt out" % (what, burnt, len(floor)))
        check(spread > 4, "%s: the sunlit tiles show no grain (red spread %.1f)" % (what, spread))
        wall = [shots["room"](x, y) for y in range(0, 120) for x in range(0, 320)]
        redout = sum(1 for r, g, b in wall if r >= 250)
        warmth = sum(r for r, g, b in wall) / float(len(wall))
        check(warmth > 80, "%s: the wall round the torch is dark (mean red %.1f)" % (what, warmth))
        check(redout <= len(wall) * 3 // 100, "%s: %d of %d wall pixels burnt out" % (what, redout, len(wall)))
