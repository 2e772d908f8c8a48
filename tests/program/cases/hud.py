"""The HUD over game frames: the crosshair, the fps line, the console lines
and the game's status bar.
"""
import os

from .shared import check, iconcolours, localgame, makemaps, near, programargs, readpng, readshots, run, textpixel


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


def case_hud(home):
    """Screenshots of the HUD over the start-up world's game frames: the
    crosshair centred with a side of 15/900 of the width and the fps line at
    the bottom right, both gone with hidehud 1; a damage flash tints the
    screen red; the console's lines lie 64 x 0.33 pixels apart."""
    # A local game: the main menu (no HUD under it) closes. Without the held
    # gun, whose lit top shows white where the fps line goes.
    script = ("localconnect; hudgun 0; hudstep = 0; hudwait = 0\n"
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
    # Without a map rotation the local game keeps the start-up world.
    open(os.path.join(home, "server-init.cfg"), "w").close()
    rc, out = run(programargs(home, script, "hud"), home)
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


def case_gamehud(home):
    """The game's status bar at 800 x 600 in a local game on the checker
    room: in efficiency (chaingun, armour of kind 1) the health, armour and
    chaingun icons at their places; in single player (armour 0, pistol) no
    armour icon, the pistol's icon where the gun goes; as a spectator the
    "SPECTATOR" banner at the right and no status bar."""
    makemaps(home, "--room")
    shots = {}

    def hudrun(mode, first, second):
        """Screenshots of the room in the mode: first once the map is there,
        second after "spectator 1" when given; without the held gun, whose
        lit top shows white where the spectator's banner goes."""
        script = ("showfps 0; hudgun 0; hudstep = 0; hudwait = 0\n"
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
