"""Playing: the single-player map, walking, items, kills and ragdolls, the
first-person gun, team skins and labels seen by another client, and
entity messages a server must refuse.
"""
import contextlib
import math
import os
import re
import subprocess
import time

from .shared import (TIMEOUT, check, ended, freeportpair, inorder, listenpair, makemaps, programargs, readpng, run,
                     serversession, startclient, toolmodule, waitfor, windowprogram)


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


def hallshading(path):
    """How the single-player hall shows from the player start: the light
    over the far wall's band at the torches' height, as the ratio of its
    brightest to its darkest stretch (a sixteenth of the width each, beside
    the monster in the middle), and of the floor ahead left of the gun, the
    mean grey and the share of pixels burnt out (red and green at 250)."""
    w, h, pixel = readpng(path)
    step = w // 40
    bands = []
    for x0 in list(range(w * 5 // 16, w * 15 // 32, step)) + list(range(w * 17 // 32, w * 11 // 16, step)):
        grey = [sum(pixel(x, y)) / 3.0 for y in range(h // 3, h * 15 // 32, 2) for x in range(x0, x0 + step)]
        bands.append(sum(grey) / len(grey))
    floor = [pixel(x, y) for y in range(h * 5 // 8, h * 3 // 4, 2) for x in range(0, w * 5 // 8, 2)]
    burnt = sum(1 for r, g, b in floor if r >= 250 and g >= 250)
    return max(bands) / min(bands), sum(sum(p) for p in floor) / (3.0 * len(floor)), burnt / float(len(floor))


def case_singleplayer(home):
    """The classic single-player map that ships (packages/base/spkeep.ogz)
    played alone with the mode command and -l: its three monsters sleep,
    two of them untagged (nummonsters counts the living of a tag, all with
    which 2), the one ahead of the player start shows in the middle of the
    screen at its size and is gone from there once the player has moved
    aside, and endsp ends the level at the exit with the time score. The
    hall is lit: the torches' glow shades the far wall, the floor is neither
    dark nor burnt out."""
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
    rc, out = run(programargs(home, script, "sp", mapname="spkeep", mode=-3), home)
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
    shade, floor, burnt = hallshading(os.path.join(home, "sp.png"))
    check(60 < floor and burnt < 0.02, "sp.png: the floor's mean grey is %.1f, %.1f%% burnt out" % (floor, 100 * burnt))
    check(shade > 1.3, "sp.png: the far wall shows no torchlight (brightest over darkest %.2f)" % shade)


def case_walk(home):
    """In the checker room loaded with -l the player lands on the floor
    (phystest says "floor"); holding a key bound to forward moves it."""
    makemaps(home, "--room")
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
    with windowprogram(home, script, "walk", mapname="checkerroom") as started:
        xs, proc, lines = started.xs, started.proc, started.lines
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
        rc, seen = started.finish(seen)
        check(rc == 0, "exit status %d\n%s" % (rc, seen))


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


@contextlib.contextmanager
def itemroomclient(home, mode, script, *options):
    """Our client alone on a private Xvfb, in the item room written by
    makemaps.py, in the mode given, running script (its console on its
    standard output): yields the process and its output lines, and kills it
    if it is still running at the end."""
    makemaps(home, "--itemroom")
    with windowprogram(home, script, size=(320, 240), mapname="itemroom", mode=mode, options=options) as started:
        yield started.proc, started.lines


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


def case_suicide(home):
    """kill: in a local game the player suicides at once, on a dedicated
    server once the server's frag comes back; two kills in one frame die once."""
    makemaps(home, "--room")
    # Alive ("0") in the life the server gave ("1"): two kills; dead ("1"), done.
    waiters = ("waitalive = [if (=s (dbgplayerstate (getclientnum)) \"0 1\") [kill; kill; waitdead] [stayjoined; sleep 20 waitalive]]\n"
               "waitdead = [if (=s (at (dbgplayerstate (getclientnum)) 0) 1) [echo suicide done; quit] [sleep 20 waitdead]]\n"
               "waitalive\n")
    rc, out = run(programargs(home, "stayjoined = []\n" + waiters, "suicide", (320, 240), "checkerroom"), home)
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
    makemaps(home, "--room")
    rc, out = run(programargs(home, script, name, (320, 240), "checkerroom"), home)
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
    # A body lying shows far less of itself than one standing, and how much
    # depends on how it came to rest (96 of a standing 306 on a loaded
    # machine): enough to be seen is enough.
    check(len(standing) > 100 and len(lying) > 40, "body pixels: standing %d, lying %d" % (len(standing), len(lying)))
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
    the map as the local player, and each in turn stands behind the other,
    looking at its back (the server puts them in opposite teams; the chest
    carries the armour's plate). Each sees the other in the red skin of the
    other team, and in third person itself in the blue one."""
    port = freeportpair()
    for name in ("alice", "bob"):
        makemaps(os.path.join(home, name), "--room")
    # Each, alive on the map, stands 40 units from the other's place looking
    # along +x a little down, and waits until it sees the other there
    # (position updates come at their own pace): alice behind bob. alice
    # shoots first, then turns round and takes a new name that tells bob to
    # turn round and shoot, behind her; she quits once he has gone.
    # Glare would bloom the skins' glowing bands over their colours; the held
    # gun's band is in the own team's blue.
    common = ("consize 0; hidehud 1; glare 0; hudgun 0\n"
              "placed = [&& (>f (at (dbgplayerpos $arg1) 0) (- $arg2 2)) (<f (at (dbgplayerpos $arg1) 0) (+ $arg2 2))]\n"
              "waitspawn = [if (&& (=s (mapname) checkerroom) (=s (at (dbgplayerstate (getclientnum)) 0) 0)) [place] [sleep 20 waitspawn]]\n"
              "place = [dbgmoveplayer %s 512 274; dbgaimplayer %d -15; waitother]\n"
              "shots = [screenshot facing.png; thirdperson 1; sleep 500 [screenshot behind.png; thirdperson 0; shot]]\n")
    alice = startclient(os.path.join(home, "alice"), "alice", (common % ("440", 270)) + (
        "waitother = [if (&& (>= (getclientnum bob) 0) (placed (getclientnum bob) 480)) [sleep 500 shots] [sleep 20 waitother]]\n"
        "shot = [echo alice shot; dbgaimplayer 90 -15; name alicedone; waitgone]\n"
        "waitgone = [if (< (getclientnum bob) 0) [echo bob has gone; quit] [sleep 20 waitgone]]\n"
        "serverport %d; serverip 127.0.0.1; startlistenserver 0\n"
        "mode 2; map checkerroom\n"
        "waitspawn\n") % port)
    seenalice, seenbob = listenpair(alice, lambda: startclient(os.path.join(home, "bob"), "bob", (common % ("480", 270)) + (
        "stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 %d]]\n"
        "waitother = [if (&& (>= (getclientnum alicedone) 0) (placed (getclientnum alicedone) 440)) [dbgaimplayer 90 -15; sleep 500 shots] [stayjoined; sleep 20 waitother]]\n"
        "shot = [echo bob shot; quit]\n"
        "connect 127.0.0.1 %d\n"
        "waitspawn\n") % (port, port)), "bob shot\n")
    for name, seen in (("alice", seenalice), ("bob", seenbob)):
        check("read map packages/base/checkerroom.ogz (" in seen, "%s read no map\n%s" % (name, seen))
        inorder(seen, ["game mode is teamplay", name + " shot"])
        check("illegal network message" not in seen, "refused messages\n" + seen)
        # Ahead, the other's back in the red of the other team, little blue
        # (its armour's plate is on its chest); in third person below it
        # the own back in blue.
        facing, behind = (teamskinpixels(os.path.join(home, name, shot + ".png")) for shot in ("facing", "behind"))
        for shot, pixels, colour, top, bottom in (("facing", facing, "red", 0.3, 0.5), ("behind", behind, "blue", 0.5, 0.7)):
            w, h, found = pixels
            check(len(found[colour]) >= 60, "%s %s: %d %s skin pixels" % (name, shot, len(found[colour]), colour))
            cx = sum(x for x, _ in found[colour]) / float(len(found[colour]))
            cy = sum(y for _, y in found[colour]) / float(len(found[colour]))
            check(abs(cx - w / 2) < w / 10 and top * h < cy < bottom * h,
                  "%s %s: the %s skin is centred at (%d, %d) of %d x %d" % (name, shot, colour, cx, cy, w, h))
        # The armour plate covers about a quarter of the torso's front, more
        # or less as the pose turns it; a torso in the wrong team's skin
        # would be blue all over.
        check(len(facing[2]["blue"]) * 2 < len(facing[2]["red"]), "%s facing: %d blue skin pixels, %d red"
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


def teamskinpixels(path):
    """The screenshot's pixels of the two team skins (tools/makemodels.py:
    red and blue bands, (220, 40, 30) and (40, 70, 230)), told from the
    room's walls of the same hues, (200, 40, 40) and (40, 60, 200), lit as
    brightly as they are, by the share of the weakest channel:
    (width, height, by colour)."""
    w, h, pixel = readpng(path)
    found = {"red": [], "blue": []}
    for y in range(h):
        for x in range(w):
            r, g, b = pixel(x, y)
            if r >= 30 and r > 2.5 * g and b < 0.185 * r:
                found["red"].append((x, y))
            elif b >= 30 and b > 1.5 * g and r < 0.185 * b:
                found["blue"].append((x, y))
    return w, h, found
