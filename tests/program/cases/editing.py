"""Edit mode: the edit keys, pushing faces, the texture strip, the outlines
of the cursor and the selection, and editing together in coop edit on a
listen server and a dedicated one.
"""
import gzip
import math
import os
import re
import shutil
import time

from .network import delayinglink
from .shared import (TIMEOUT, check, ended, failure, freeportpair, inorder, killrunning, makemaps, mapdifference,
                     mapfile, programargs, readpng, run, serversession, startclient, waitfor, windowprogram)


def case_editkeys(home):
    """The default edit keys on a new map, looking down at the floor, with
    real key and wheel events: the wheel with G held makes the grid larger
    (up) and smaller (down), alone it leaves the grid; with a face of the
    floor selected, a notch with Y held changes its texture; H turns the
    heightmap brush on and off."""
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
    with windowprogram(home, script, "keys", (1024, 768)) as started:
        xs, proc, lines = started.xs, started.proc, started.lines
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
        rc, out = started.finish("".join(seen))
        check(rc == 0, "exit status %d\n%s" % (rc, out))
        grids = re.findall(r"grid now (\d+)", out)
        # Two notches may land in one frame or in two.
        check(grids in (["3", "5", "4"], ["3", "4", "5", "4"]), "the grid went %r\n%s" % (grids, out))
        textures = re.findall(r"texture now (\d+)", out)
        check(len(set(textures)) >= 2, "the texture stayed %r\n%s" % (textures, out))
        for bad in ("unknown command", "unknown alias", "error"):
            check(bad not in out.lower(), "%r in the log\n%s" % (bad, out))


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
    rc, out = run(programargs(home, script, "edit"), home)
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
    rc, out = run(programargs(home, script, "strip"), home)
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
    makemaps(home, "--room")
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
    cursor, box, marker, light = (120, 120, 120), (0, 0, 120), (200, 0, 0), (0, 40, 0)

    def extent(points):
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        return max(xs) - min(xs) + 1, max(ys) - min(ys) + 1

    for flag, what in (("g", "GLSL"), ("0", "fixed function")):
        rc, out = run(programargs(home, script, "outlines", mapname="checkerroom", options=["-f" + flag]), home)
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
        makemaps(os.path.join(home, name), "--room")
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


# The script all three of case_coopcross run, on twinforts as it ships. A
# mapper tells the others where its edits end by its name: after its last edit
# of each part it gives a cell a texture of its own (its mark) and takes the
# name NAME + "done", "saved" or "fin" + that texture; the others wait until
# the mark shows in their world, which the sender's edits before it reach
# first. A mark its own pace refuses is made again, each half second for a
# minute at most. A wait for the others gives up after a minute, one for a
# mark named to show in the world after 20 s (the pace of all holds no edit
# that long), saying so, and the saves show what differs. Edits must be in
# view: the mappers look down at the floor they edit. shotthen takes a
# screenshot of the view once the geometry of what the client received is
# built, then goes on.
COOPCROSSCOMMON = """consize 0
stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 PORT]]
inall = [&& (isconnected 1 0) (= (getmode) 1) (=s (mapname) twinforts) (= (listlen (listclients 1 0)) 3)]
seen = [>= (getclientnum $arg1) 0]
markof = [m = -1; loop t 64 [if (|| (seen (concatword $arg1 $arg2 $t)) (seen (concatword $arg1 $arg3 $t))) [m = $t]]; result $m]
texat = [dbgselect $arg1 $arg2 $arg3 1 1 1 16 5; result (getseltex)]
marktex = [orig = (getseltex); edittex 1; if (=s (getseltex) $orig) [edittex 1]
  if (=s (getseltex) $orig) [edittex -1; edittex -1; edittex -1]]
markat = [markx = $arg1; marky = $arg2; markz = $arg3; markthen = $arg4; marktries = 0; marktry]
marktry = [dbgselect $markx $marky $markz 1 1 1 16 5; marktex; marktries = (+ $marktries 1)
  if (&& (=s (getseltex) $orig) (< $marktries 120)) [sleep 500 marktry] [mymark = (getseltex); markthen]]
waituntil = [waitsteps = $arg1; waitn = 0; waitcond = $arg2; waitthen = $arg3; waitwhat = $arg4; waitstep]
waitstep = [waitn = (+ $waitn 1); if (waitcond) [waitthen] [
  if (> $waitn $waitsteps) [echo $me waited in vain for $waitwhat; waitthen] [sleep 50 waitstep]]]
lookdown = [dbgmoveplayer 480 464 280; dbgaimplayer 90 -45]
named = [&& (>= (markof ann $arg1 $arg2) 0) (>= (markof ben $arg1 $arg2) 0)]
crossed = [&& (named done saved) (=s (texat 320 336 112) (markof ann done saved)) (=s (texat 320 576 112) (markof ben done saved))]
finished = [&& (named fin fin) (=s (texat 448 640 496) (markof ann fin fin)) (=s (texat 576 640 496) (markof ben fin fin))]
waitfins = [waituntil 1200 [named fin fin] [waituntil 400 [finished] [savemap remixed; echo $me saved remixed] [
  the last edits of the second part]] [the marks of the second part]]
lookatnew = [dbgmoveplayer 512 400 700; dbgaimplayer 0 -45]
shotthen = [shotnext = $arg1
  waituntil 400 [! (rebuildwaiting)] [screenshot crossed.png; shotnext] [the rebuild of the edits it received]]
"""

# A mapper's edits of the first part: first a texture over 64 x 64 cells
# at grid 1 beside its patch (the region then holds thousands of nodes,
# which an edit's count of the region's rebuild holds over the least an
# edit counts), then 60 rounds 40 ms apart on a patch of 2 x 2 cells at
# grid 16 of the floor, each a face push of the patch
# (pulled back every second round, none every eighth) and a texture step
# of a cell at grid 1 by the other's patch, which splits the cell's node
# that the next push joins again: the nodes near the other's edits change
# with each edit. Then its mark.
COOPCROSSMAPPER = """me = NAME
waitin = [if (inall) [edittoggle; lookdown; sleep 1000 [rounds = 0; editround]] [stayjoined; sleep 50 waitin]]
editround = [if (< $rounds 60) [
  if (= $rounds 0) [dbgselect 320 SY 127 64 64 1 1 5; edittex 1]
  dbgselect 320 PY 112 2 2 1 16 5
  r8 = (mod $rounds 8)
  if (< $r8 7) [if (= (mod $r8 2) 0) [editface 1 0] [editface -1 0]]
  dbgselect (+ 320 (* 2 (mod $rounds 16))) CY 112 1 1 1 1 5
  if (= (mod $rounds 2) 0) [edittex 1] [edittex -1]
  rounds = (+ $rounds 1)
  sleep 40 editround
] [markat 320 MY 112 [echo $me marked $mymark over $orig; name (concatword $me done $mymark)
   waituntil 1200 [named done saved] [waituntil 400 [crossed] [savemap crossed; echo $me saved crossed
     shotthen [name (concatword $me saved $mymark); secondpart]] [the others' edits of the first part]] [
     the others' marks of the first part]]]]
waitin
"""

# The second part: once all saved, ann remips the world (after the 3 s her
# pace takes to fill again: a remip runs only from a full pace) while ben
# starts a new map (again each half second while his pace refuses it, until
# a cell empty on twinforts is solid) and half a second later places a
# light and sets ambient; ann marks the new map once she sees it.
COOPCROSSSECOND = {
    "ann": """secondpart = [waituntil 1200 [&& (seen calsaved) (>= (markof ben saved saved) 0)] [sleep 3000 [remip; echo ann remipped;
  waituntil 1200 [!=s (texat 368 464 496) ""] [lookatnew; sleep 300 [markat 448 640 496 [
    echo ann marked again $mymark over $orig; name (concatword annfin $mymark); waitfins]]] "ben's new map"]] [
  the others' saves]]
""",
    "ben": """secondpart = [waituntil 1200 [&& (seen calsaved) (>= (markof ann saved saved) 0)] [newmaptries = 0; newmaptry] [
  the others' saves]]
newmaptry = [newmap 10; newmaptries = (+ $newmaptries 1)
  if (&& (=s (texat 368 464 496) "") (< $newmaptries 60)) [sleep 500 newmaptry] [echo ben made a new map;
  sleep 500 [lookatnew; newent light 64 255 200 100; ambient 40; sleep 300 [markat 576 640 496 [
    echo ben marked again $mymark over $orig; name (concatword benfin $mymark); waitfins]]]]]
""",
}

COOPCROSSWATCHER = """me = cal
waitin = [if (inall) [edittoggle; lookdown; echo cal ready
  waituntil 1200 [named done saved] [waituntil 400 [crossed] [savemap crossed; echo cal saved crossed
    shotthen [name calsaved; waitfins]] [the mappers' first part]] [the mappers' marks]] [
  stayjoined; sleep 50 waitin]]
waitin
"""

# Where lookdown puts the eye and how it aims, as dbgmoveplayer and
# dbgaimplayer take them (yaw 0 faces +y, 90 faces -x), and the view's
# field (fov, across the width) and size.
COOPCROSSEYE, COOPCROSSAIM, COOPCROSSFOV, COOPCROSSSHOT = (480, 464, 280), (90, -45), 100, (640, 480)


def viewpoint(point, eye, aim, fov, size):
    """Where a point of the world shows in a view of size from eye, aimed
    at aim (yaw, pitch in degrees), fov degrees across: (x, y) in pixels
    from the top left."""
    yaw, pitch = (math.radians(a) for a in aim)
    forward = (-math.sin(yaw) * math.cos(pitch), math.cos(yaw) * math.cos(pitch), math.sin(pitch))
    right = (math.cos(yaw), math.sin(yaw), 0)
    up = (math.sin(yaw) * math.sin(pitch), -math.cos(yaw) * math.sin(pitch), math.cos(pitch))
    d = [p - e for p, e in zip(point, eye)]
    depth = sum(a * b for a, b in zip(d, forward))
    scale = size[0] / 2 / math.tan(math.radians(fov) / 2)
    return (size[0] / 2 + sum(a * b for a, b in zip(d, right)) / depth * scale,
            size[1] / 2 - sum(a * b for a, b in zip(d, up)) / depth * scale)


def floorcolour(pixel, x0, x1, y0, y1, z=128):
    """The mean colour that a screenshot of the coop crossing's view
    (pixel as readpng gives it) shows of the floor's top at z over the
    box x0 .. x1, y0 .. y1: 8 x 8 points spread over it."""
    seen = []
    for i in range(8):
        for j in range(8):
            point = (x0 + (x1 - x0) * (i + 0.5) / 8, y0 + (y1 - y0) * (j + 0.5) / 8, z)
            x, y = viewpoint(point, COOPCROSSEYE, COOPCROSSAIM, COOPCROSSFOV, COOPCROSSSHOT)
            seen.append(pixel(int(x), int(y)))
    return tuple(sum(p[k] for p in seen) / len(seen) for k in range(3))


def crossingshown(path):
    """What is wrong with a screenshot of the coop crossing's view once
    the first part's edits went on (None when nothing): the view is drawn,
    not black, and both mappers' textures over 64 x 64 cells show, one
    texture alike on both, unlike the plain floor beside them. The part of
    each nearer the eye is hidden behind a block in front."""
    w, h, pixel = readpng(path)
    if (w, h) != COOPCROSSSHOT:
        return "%s: %d x %d" % (path, w, h)
    view = [pixel(x, y) for y in range(h // 10, h * 4 // 5, 4) for x in range(0, w, 4)]
    brightness = sum(sum(p) for p in view) / (3 * len(view))
    if brightness < 40 or len(set(view)) < 256:
        return "%s: the view is dark (mean %d) or flat (%d colours)" % (path, brightness, len(set(view)))
    floor = floorcolour(pixel, 340, 380, 354, 366)
    textures = [floorcolour(pixel, 322, 340, sy + 6, sy + 58) for sy in (368, 496)]
    shown = [tuple(round(c) for c in t) for t in [floor] + textures]
    if any(abs(a - b) > 24 for a, b in zip(*textures)):
        return "%s: ann's and ben's textures differ: %r and %r (the floor %r)" % (path, shown[1], shown[2], shown[0])
    if sum(abs(a - b) for a, b in zip(textures[0], floor)) < 60:
        return "%s: the textures %r show as the floor beside them %r" % (path, shown[1], shown[0])
    return None


def case_coopcross(home):
    """Coop edit on a dedicated server of ours on twinforts: two windowed
    mappers, ann and ben, each push and texture a patch of the floor at
    once, the patches touching but not overlapping, ben through a link
    that delays every datagram 150 ms each way; cal watches. Once each has
    seen both mappers' last edit, all three save, and the saves are alike
    node by node, entity by entity and variable by variable. Then ann
    remips while ben starts a new map and half a second later places a
    light and sets ambient: the three saves again hold the same world, the
    light and the ambient. Neither mapper is dropped, and no wait for the
    others' edits runs out. Each of the three takes a screenshot of the
    floor once it saved the first part and nothing it received waits for
    its rebuild any more, and each shows both mappers' textures drawn
    (crossingshown). QM_COOPCROSS_KEEP names a folder for
    the screenshots (NAME.png)."""
    with serversession(home, 'maprotation "coop edit" "twinforts"\n') as (port, clients):
        link = delayinglink(port, "127.0.0.9", 150)
        try:
            procs, seen = {}, {}
            for name, py, cy, sy, my in (("ann", 432, 462, 368, 336), ("ben", 464, 465, 496, 576)):
                script = (COOPCROSSCOMMON + COOPCROSSSECOND[name] + COOPCROSSMAPPER).replace("NAME", name)
                script = script.replace("PY", str(py)).replace("MY", str(my)).replace("CY", str(cy)).replace("SY", str(sy))
                script = script.replace("PORT", str(port if name == "ann" else link.port))
                procs[name] = startclient(os.path.join(home, name), name, script, size=COOPCROSSSHOT)
                clients.append(procs[name][0])
            procs["cal"] = startclient(os.path.join(home, "cal"), "cal",
                                       (COOPCROSSCOMMON + COOPCROSSWATCHER).replace("PORT", str(port)),
                                       size=COOPCROSSSHOT)
            clients.append(procs["cal"][0])
            names = ("ann", "ben", "cal")

            def output():
                return "".join("\n--- %s ---\n%s" % (n, seen.get(n, "")) for n in names)

            def saves(part):
                for name in names:
                    seen[name] = seen.get(name, "") + waitfor(*procs[name], "%s saved %s\n" % (name, part))
                paths = [os.path.join(home, name, "packages", "base", part + ".ogz") for name in names]
                for path in paths:
                    check(os.path.exists(path), "no %s%s" % (path, output()))
                return paths

            try:
                crossed = saves("crossed")
                differs = mapdifference(crossed, names)
                check(not differs, "after the crossing edits, %s%s" % (differs, output()))
                remixed = saves("remixed")
            except failure as e:
                raise failure("%s%s" % (e, output()))
            differs = mapdifference(remixed, names)
            check(not differs, "after the remip and the new map, %s%s" % (differs, output()))
        finally:
            link.stop()
            keep = os.environ.get("QM_COOPCROSS_KEEP")
            for name in ("ann", "ben", "cal") if keep else ():
                shot = os.path.join(home, name, "crossed.png")
                if os.path.exists(shot):
                    os.makedirs(keep, exist_ok=True)
                    shutil.copy(shot, os.path.join(keep, name + ".png"))
        check(link.passed > 0, "nothing went through ben's link")
    for name in names:
        for said in ("waited in vain", "server network error", "illegal network message", "lost the server"):
            lines = [line for line in seen[name].splitlines() if said in line]
            check(not lines, "%s said %r%s" % (name, lines, output()))
    for name in ("ann", "ben"):
        marks = re.findall(r"%s marked (?:again )?(\S*) over (\S*)\n" % name, seen[name])
        check(len(marks) == 2 and all(mark != "" and mark != orig for mark, orig in marks),
              "%s's marks %r%s" % (name, marks, output()))
    # The second part's light and ambient are in every save (they are alike).
    last = mapfile(remixed[0])
    check(any(e[8] == 1 for e in last.entities), "no light in the saves: %r" % (last.entities,))
    check("ambient" in last.variables, "no ambient in the saves: %r" % (last.variables,))
    # Each took a screenshot of the view once it saw the first part's
    # edits: the mappers' own and the other's, the watcher's of both.
    for name in names:
        shot = os.path.join(home, name, "crossed.png")
        check(os.path.exists(shot), "%s took no screenshot%s" % (name, output()))
        wrong = crossingshown(shot)
        check(not wrong, "%s's screenshot: %s%s" % (name, wrong, output()))


# The scripts of case_coopwholeworld, after COOPCROSSCOMMON. A mapper's
# name tells how far it has come: NAME + "ready" in edit mode, "caldone"
# once cal's edits were made, NAME + "fin" + the texture of its last mark.
# Each waits until it has seen the new map and cal's edits (by name, which
# reaches the others behind the edits cal made before it), then marks a
# cell of the new map of its own (made again while refused, by its pace or
# while its client waits for the server to run its remip or new map), and
# saves once all three marks show in its world: nothing is made after them.
COOPWHOLECOMMON = """me = NAME
reached = [|| (seen (concatword $arg1 $arg2)) (>= (markof $arg1 fin fin) 0)]
allready = [&& (reached ann ready) (reached ben ready) (reached cal ready)]
newmapshown = [!=s (texat 368 464 496) ""]
finat = [&& (>= (markof $arg1 fin fin) 0) (=s (texat $arg2 $arg3 496) (markof $arg1 fin fin))]
allfin = [&& (finat ann 448 640) (finat ben 576 640) (finat cal 512 704)]
finish = [waituntil 1200 [&& (newmapshown) (reached cal done)] [lookatnew; sleep 300 [markat FX FY 496 [
  echo $me marked $mymark over $orig; name (concatword $me fin $mymark)
  waituntil 1200 [allfin] [savemap whole; echo $me saved whole] [the others' marks on the new map]]]] [
  the new map and cal's edits]]
waitin = [if (inall) [edittoggle; lookatnew; getready] [stayjoined; sleep 50 waitin]]
waitin
"""

# cal is ready last, once she saw the others ready: at the moment each
# sees her ready, ann remips and ben, 150 ms later, starts a new map, so
# that the remip reaches the server first. ben starts the new map again
# (each half second until it shows) only once cal's edits have reached
# him, if it has not shown by then, so that a new map the server turned
# away comes after them for everyone. 1.5 s after she is ready cal places
# a light, sets ambient and empties two patches of 4 x 4 cells at grid 8
# of the new map's floor (on whichever world she then has).
MAPPERREADY = """getready = [name (concatword $me ready); waituntil 1200 [allready] [begin] [the others in edit mode]]
"""
COOPWHOLEBEGIN = {
    "ann": MAPPERREADY + """begin = [remip; echo ann remipped; finish]
""",
    "ben": MAPPERREADY + """begin = [newmap 10; echo ben made a new map; waituntil 1200 [reached cal done] [newmaptries = 0; newmaptry] [
  cal's edits]]
newmaptry = [if (|| (newmapshown) (>= $newmaptries 120)) [finish] [newmap 10; newmaptries = (+ $newmaptries 1)
  echo ben made a new map again; sleep 500 newmaptry]]
""",
    "cal": """getready = [waituntil 1200 [&& (reached ann ready) (reached ben ready)] [name calready; begin] [
  the others in edit mode]]
begin = [sleep 1500 [if (newmapshown) [echo cal edits on the new map] [echo cal edits on the old map]
  dbgmoveplayer 512 560 540; newent light 64 255 200 100; entcancel; ambient 40; lookatnew
  dbgselect 448 600 504 4 4 1 8 5; editface 1 1; dbgselect 544 600 504 4 4 1 8 5; editface 1 1; cancelsel
  echo cal edited; name caldone; finish]]
""",
}
# The cell each marks last, on the new map.
COOPWHOLEMARKS = {"ann": (448, 640), "ben": (576, 640), "cal": (512, 704)}


def case_coopwholeworld(home):
    """Coop edit on a dedicated server of ours on twinforts, three windowed
    mappers from three addresses, ben's through a link that delays every
    datagram 150 ms each way: at one moment ann remips and ben starts a
    new map, and 1.5 s later cal places a light, sets ambient and empties
    two patches at grid 8. Once each has seen the new map, cal's edits and
    every mapper's last mark, all three save, and the saves hold the same
    octree, entities and variables: every client ran the edits in one
    order, the senders of the whole-world edits too. When cal made her
    edits on the new map, the light and the ambient are in every save.
    Nobody is dropped, and no wait for the others runs out."""
    with serversession(home, 'maprotation "coop edit" "twinforts"\n') as (port, clients):
        links = {"ben": delayinglink(port, "127.0.0.9", 150), "cal": delayinglink(port, "127.0.0.10", 0)}
        names = ("ann", "ben", "cal")
        procs, seen = {}, {}

        def output():
            return "".join("\n--- %s ---\n%s" % (n, seen.get(n, "")) for n in names)

        try:
            for name in names:
                script = (COOPCROSSCOMMON + COOPWHOLEBEGIN[name] + COOPWHOLECOMMON).replace("NAME", name)
                x, y = COOPWHOLEMARKS[name]
                script = script.replace("FX", str(x)).replace("FY", str(y))
                script = script.replace("PORT", str(links[name].port if name in links else port))
                procs[name] = startclient(os.path.join(home, name), name, script, size=(640, 480))
                clients.append(procs[name][0])
            try:
                for name in names:
                    seen[name] = waitfor(*procs[name], "%s saved whole\n" % name)
            except failure as e:
                raise failure("%s%s" % (e, output()))
        finally:
            for link in links.values():
                link.stop()
        for name, link in links.items():
            check(link.passed > 0, "nothing went through %s's link" % name)
    saved = [os.path.join(home, name, "packages", "base", "whole.ogz") for name in names]
    for path in saved:
        check(os.path.exists(path), "no %s%s" % (path, output()))
    for name in names:
        for said in ("waited in vain", "server network error", "illegal network message", "lost the server"):
            lines = [line for line in seen[name].splitlines() if said in line]
            check(not lines, "%s said %r%s" % (name, lines, output()))
    for name in names:
        marks = re.findall(r"%s marked (\S*) over (\S*)\n" % name, seen[name])
        check(len(marks) == 1 and marks[0][0] not in ("", marks[0][1]), "%s's mark %r%s" % (name, marks, output()))
    differs = mapdifference(saved, names)
    if differs:
        maps = [mapfile(path) for path in saved]
        held = "; ".join("%s's %d nodes, %d entities, variables %r" % (name, len(m.nodes), len(m.entities), m.variables)
                         for name, m in zip(names, maps))
        raise failure("after the remip, the new map and cal's edits, %s (%s)%s" % (differs, held, output()))
    # What cal made on the new map, the server relayed after it to everyone.
    if "cal edits on the new map" in seen["cal"]:
        last = mapfile(saved[0])
        check(any(e[8] == 1 for e in last.entities), "no light in the saves: %r%s" % (last.entities, output()))
        check("ambient" in last.variables, "no ambient in the saves: %r%s" % (last.variables, output()))
