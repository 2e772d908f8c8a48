"""Bots and game modes: the bot match of the main menu, bots fighting and
playing the objective modes, and capture, capture the flag and collect
games as the HUD's radar and icons show them.
"""
import math
import os
import queue
import re
import signal
import time

from . import shared
from .shared import (TIMEOUT, check, drain, ended, failure, freeportpair, iconcolours, inorder, killrunning, listenpair,
                     localgame, near, programargs, readfile, readpng, readshots, run, serversession, startclient,
                     toolmodule, waitfor)


def firstmenuentry(label=None):
    """The label and action of the first button of the main menu in
    data/menus.cfg, or of the one with that label."""
    text = readfile(os.path.join(shared.SRC, "data", "menus.cfg"))
    main = text.find("newgui main [")
    check(main >= 0, "no main menu")
    button = r'guibutton "(%s)" \[([^\]]*)\]' % (re.escape(label) if label else '[^"]*')
    m = re.compile(button).search(text, main)
    check(m is not None, "no button %s in the main menu" % (label or ""))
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
    for flag, what in (("g", "GLSL"), ("0", "fixed function")):
        for n in range(len(views)):
            if os.path.exists(os.path.join(home, "view%d.png" % n)):
                os.remove(os.path.join(home, "view%d.png" % n))
        rc, out = run(programargs(home, script, "botmatch", (320, 240), options=["-f" + flag]), home)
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


def case_botmatchleaves(home):
    """The first entry of the main menu chosen while connected to a
    dedicated server of ours: the client leaves the server first and plays
    the courtyard in free-for-all on its own machine, four bots joined."""
    label, action = firstmenuentry()
    with serversession(home) as (port, clients):
        script = ("lst = 0; lw = 0\n"
                  "ltick = [\n"
                  "  if (= $lst 0) [if (&& (isconnected 0 0) (>= (getclientnum) 0)) [echo joined the server; lst = 1; %s]] [\n"
                  "    lw = (+ $lw 1)\n"
                  "    if (&& (! (isconnected 1 0)) (=s (mapname) courtyard) (= (getmode) 0) (>= (listlen (listclients 1)) 5)) [\n"
                  "      echo local bot match (isconnected 0 1); quit]\n"
                  "    if (> $lw 1500) [echo no local bot match: online (isconnected 0 0) on (mapname); quit]]\n"
                  "  sleep 20 ltick\n"
                  "]\n"
                  "connect 127.0.0.1 %d\n"
                  "ltick\n") % (action, port)
        proc, lines = startclient(os.path.join(home, "player"), "player", script)
        clients.append(proc)
        seen = waitfor(proc, lines, "joined the server\n")
        seen = ended(proc, lines, seen, "the client's exit status")
    check("local bot match 1\n" in seen, "%s did not leave the server for a game of its own\n%s" % (label, seen))
    check(seen.count("join: ") == 4, "not four bots\n" + seen)


def case_newmapmenu(home):
    """The main menu's "new map" chosen during a bot match on this machine,
    then during a game on a dedicated server of ours: each time the client
    ends in a coop edit game of its own on a new map (no map name), the bots
    gone and the server left."""
    label, action = firstmenuentry("new map")
    _, botmatch = firstmenuentry()
    with serversession(home, 'maprotation "ffa" "courtyard"\n') as (port, clients):
        script = ("consize 0; nst = 0; nw = 0\n"
                  "clients = [listlen (listclients 1)]\n"
                  "ownedit = [&& (! (isconnected 1 0)) (isconnected 0 1) (= (getmode) 1) (=s (mapname) \"\") (= (clients) 1)]\n"
                  "ntick = [\n"
                  "  nw = (+ $nw 1)\n"
                  "  if (> $nw 1500) [echo new map timed out at step $nst online (isconnected 0 0) mode (getmode) on (mapname); quit]\n"
                  "  if (= $nst 0) [if (&& (=s (mapname) courtyard) (>= (clients) 5)) [echo bot match; %(action)s; nst = 1; nw = 0]] [\n"
                  "  if (= $nst 1) [if (&& (ownedit) (> $nw 50)) [echo own new map 1 (clients); connect 127.0.0.1 %(port)d; nst = 2; nw = 0]] [\n"
                  "  if (= $nst 2) [if (&& (isconnected 0 0) (>= (getclientnum) 0) (=s (mapname) courtyard)) [\n"
                  "    echo joined the server; %(action)s; nst = 3; nw = 0]] [\n"
                  "  if (&& (ownedit) (> $nw 50)) [echo own new map 2 (clients); quit]]]]\n"
                  "  sleep 20 ntick\n"
                  "]\n" + botmatch + "\nntick\n") % {"action": action, "port": port}
        proc, lines = startclient(os.path.join(home, "player"), "player", script)
        clients.append(proc)
        seen = waitfor(proc, lines, "bot match\n")
        seen += waitfor(proc, lines, "joined the server\n")
        seen = ended(proc, lines, seen, "the client's exit status")
    check("timed out" not in seen, "%s did not start a coop edit game on a new map\n%s" % (label, seen))
    for k in (1, 2):
        check("own new map %d 1\n" % k in seen, "%s: no coop edit game of its own (%d)\n%s" % (label, k, seen))
    for bad in ("only allowed in edit mode", "unknown command", "unknown alias", "error"):
        check(bad not in seen.lower(), "%r in the log\n%s" % (bad, seen))


def case_botmatchdeadleave(home):
    """A player lying dead (a ragdoll) leaves the game each way there is,
    and the client lives on, drawing frames (in a sanitizer build: with no
    report): fragged in the bot match of the main menu, it joins a dedicated
    server of ours; fragged there, it disconnects; fragged again after
    joining once more, the server stops under it. A screenshot after each
    leave shows a drawn window."""
    label, action = firstmenuentry()
    port = freeportpair()
    serverhome = os.path.join(home, "server")
    os.makedirs(serverhome)
    with open(os.path.join(serverhome, "server-init.cfg"), "w") as f:
        f.write("")
    # Each step waits on what the program says, for 60 s at most: lying is
    # dead ("1") with a ragdoll.
    script = ("consize 0; deathscore 0; lst = 0; lw = 0\n"
              "lstate = [at (dbgplayerstate (getclientnum)) 0]\n"
              "lying = [&& (= (lstate) 1) (!=s (dbgragdoll (getclientnum)) \"\")]\n"
              "online = [&& (isconnected 0 0) (>= (getclientnum) 0)]\n"
              "lnext = [lst = (+ $lst 1); lw = 0]\n"
              "ltick = [\n"
              "  lw = (+ $lw 1)\n"
              "  if (> $lw 3000) [echo dead leave timed out at step $lst; quit]\n"
              "  if (= $lst 0) [if (&& (=s (mapname) courtyard) (>= (listlen (listclients 1)) 5) (= (lstate) 0)) [kill; lnext]] [\n"
              "  if (= $lst 1) [if (lying) [echo lying in the bot match; connect 127.0.0.1 %d; lnext]] [\n"
              "  if (= $lst 2) [if (online) [echo joined while dead; lnext]] [\n"
              "  if (= $lst 3) [if (&& (> $lw 25) (= (lstate) 0)) [screenshot joined.png; kill; lnext]] [\n"
              "  if (= $lst 4) [if (lying) [echo lying on the server; disconnect; lnext]] [\n"
              "  if (= $lst 5) [if (! (isconnected 1 0)) [echo left while dead; lnext]] [\n"
              "  if (= $lst 6) [if (> $lw 25) [screenshot left.png; connect 127.0.0.1 %d; lnext]] [\n"
              "  if (= $lst 7) [if (&& (online) (= (lstate) 0)) [kill; lnext]] [\n"
              "  if (= $lst 8) [if (lying) [echo lying for the stop; lnext]] [\n"
              "  if (= $lst 9) [if (! (isconnected 1 0)) [echo the server went; lnext]] [\n"
              "  if (> $lw 25) [screenshot stopped.png; echo lived on; quit]]]]]]]]]]]\n"
              "  sleep 20 ltick\n"
              "]\n" + action + "\nltick\n") % (port, port)
    server, serverlines, _ = shared.startserver(serverhome, "-j%d" % port, "-i127.0.0.1")
    procs = [server]
    seen = ""
    try:
        proc, lines = startclient(os.path.join(home, "player"), "player", script)
        procs.append(proc)
        seen = waitfor(proc, lines, "lying for the stop\n")
        server.send_signal(signal.SIGTERM)
        check(server.wait(timeout=TIMEOUT) == 0, "the server's exit status\n" + drain(serverlines))
        seen += waitfor(proc, lines, "lived on\n")
        seen = ended(proc, lines, seen, "the client's exit status")
    finally:
        killrunning(procs)
    inorder(seen, ["lying in the bot match", "connected to server", "joined while dead", "lying on the server",
                   "disconnected", "left while dead", "connected to server", "lying for the stop", "disconnected",
                   "the server went", "lived on"])
    check("timed out" not in seen, "%s\n%s" % (label, seen))
    # Each screenshot is of a window drawn after the leave: not all one colour.
    for name in ("joined", "left", "stopped"):
        w, h, pixel = readpng(os.path.join(home, "player", name + ".png"))
        colours = {pixel(x, y) for y in range(0, h, 8) for x in range(0, w, 8)}
        check(len(colours) > 16, "%s.png holds %d colours" % (name, len(colours)))


def case_mapsmenuplay(home):
    """What the maps menu's buttons run (the unit tests read them off the
    menu): a single-player map starts in its own mode, "bots" starts the bot
    match on its map, a map picked in that match brings the bots along, and
    a single-player map picked then starts without them."""
    steps = [
        ("do (mapsmenuaction spkeep)", "spkeep", -3, 1),
        ("botmatch twinforts", "twinforts", 0, 5),
        ("do (mapsmenuaction arena)", "arena", 0, 5),
        ("do (mapsmenuaction spinvasion)", "spinvasion", -2, 1),
    ]
    ticks = ""
    for k, (act, mapname, mode, clients) in enumerate(steps):
        # Each step waits until its game runs with its players, then a
        # moment more, so that no bot joins late.
        ticks += ("  if (= $mst %d) [%s; mst = %d; mw = 0] [\n"
                  "  if (= $mst %d) [if (&& (=s (mapname) %s) (= (getmode) %d) (> $mw 50)) [\n"
                  "    echo step %d: (mapname) (getmode) (listlen (listclients 1)); mst = %d]] [\n"
                  % (2 * k, act, 2 * k + 1, 2 * k + 1, mapname, mode, k, 2 * k + 2))
    script = ("consize 0; mst = 0; mw = 0\n"
              "mtick = [\n"
              "  mw = (+ $mw 1)\n"
              "  if (> $mw 1500) [echo maps timed out at $mst on (mapname) (getmode); quit]\n" + ticks +
              "  quit" + "]]" * len(steps) + "\n"
              "  sleep 20 mtick\n"
              "]\n"
              "mtick\n")
    proc, lines = startclient(os.path.join(home, "player"), "player", script)
    try:
        seen = ended(proc, lines, "", "the client's exit status")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    check("timed out" not in seen, seen)
    for k, (act, mapname, mode, clients) in enumerate(steps):
        check("step %d: %s %d %d\n" % (k, mapname, mode, clients) in seen,
              "%s: not %s in mode %d with %d players\n%s" % (act, mapname, mode, clients, seen))
    for bad in ("unknown command", "unknown alias", "error"):
        check(bad not in seen.lower(), "%r in the log\n%s" % (bad, seen))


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


def botobjective(home, mode, mapname, event, bots=4):
    """bots bots at skill 90 play mode on the shipped map in a local game at
    five times the game speed, the local player watching as a spectator:
    within 300 game seconds (and a bounded wall time) a bot frags an enemy
    and the game prints the objective event (a regular expression)."""
    script = ("consize 0; hudgun 0; glare 0; bstart = -1\n"
              "btick = [\n"
              "  if (= $bstart -1) [if (&& (=s (mapname) %s) (= (getmode) %d)) [\n"
              "    spectator 1; gamespeed 500; %s\n"
              "    bstart = (getmillis 0); echo bots started]] [\n"
              "    echo gametime (- (getmillis 0) $bstart)]\n"
              "  sleep 250 btick\n"
              "]\n"
              "mode %d; map %s\n"
              "btick\n") % (mapname, mode, "; ".join(["addbot 90"] * bots), mode, mapname)
    proc, lines = startclient(os.path.join(home, "player"), "player", script)
    try:
        seen = waitfor(proc, lines, "bots started\n")
        seen, found, elapsed = watchgame(proc, lines, seen, {"frag": FRAGLINE, "event": event}, 300000, TIMEOUT)
        check(found["frag"], "no frag within %d game ms\n%s" % (elapsed, seen))
        check(found["event"], "no %r within %d game ms\n%s" % (event, elapsed, seen))
        check(seen.count("join: ") == bots, "not %d bots\n%s" % (bots, seen))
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
    """Bots play capture on bastions: a frag and a base captured. A bot alone
    on a calm base of its team guards it for as long as nobody else comes:
    four bots on the five bases can end up one on each of four and never
    meet. Of six, at least one is always free to take an enemy's base."""
    botobjective(home, 9, "bastions", r" captured base \d+", bots=6)


def case_botskulls(home):
    """Bots play skull collector on twinforts: a frag and skulls scored."""
    botobjective(home, 20, "twinforts", r" collected \d+ skulls? for ")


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
