"""Network sessions: dedicated servers started and stopped, clients of ours
joining them, demos recorded on a server that exits, kicked clients, the
server rotation that ships, and a flood of edits from a raw peer.
"""
import gzip
import os
import queue
import re
import select
import shutil
import signal
import socket
import subprocess
import threading
import time

from . import shared
from .shared import (TIMEOUT, check, drain, ended, failure, freeportpair, inorder, killrunning, mapdifference,
                     pointatwindow, programargs, run, serversession, startclient, startreader, startserver, stopall,
                     waitfor, xscreen)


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


# The administrator's password and the map of the kick cases' server.
ADMINCONFIG = "adminpass secret\nmaprotation \"ffa\" \"courtyard\"\n"


def case_demoexit(home):
    """A server that keeps a recorded demo and records another one exits
    cleanly (in a sanitizer build: without leaks), whether it is a dedicated
    server stopped by a signal, or the server of a local game whose player
    quits. On the dedicated server an administrator kicks a second client
    in the middle of the recording first."""
    with serversession(home, ADMINCONFIG, cleanend=True) as (port, clients):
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


# What the server must have passed on from the kicked clients before their
# kicks: shots of vic's, and world edits of ved's.
KICKSHOTS, KICKEDITS = 5, 50


def case_kicks(home):
    """An administrator kicks clients in the middle of what they do, and each
    kicked client ends cleanly (in a sanitizer build: with no report): vic
    runs and holds the trigger in free-for-all, while the script turns him;
    then ved edits without pause in coop edit. A test client watching the
    game (relaywatch) counts the shots the server accepted from vic and the
    edits it passed on from ved: each kick waits for their count, and then
    for as many again once the kicker is ready, so that each is still at it
    when kicked (the watcher's count shows it). A kick bans the address,
    and kim, vic and ved share it: ved joins once the ban is cleared. The
    server carries on to the end."""
    watcher = os.environ.get("QM_RELAYWATCH")
    check(watcher and os.path.exists(watcher), "no test client (build the relaywatch target): %r" % watcher)
    with xscreen(home) as xs:
        with serversession(home, ADMINCONFIG, cleanend=True) as (port, clients):
            watch = subprocess.Popen([watcher, str(port), str(KICKSHOTS), str(KICKEDITS)], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
            clients.append(watch)
            watchlines = startreader(watch)
            joining = "stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 %d]]\n" % port
            # Each kick waits for its client to say it is at work, then for
            # the watcher to have seen it so, and once kim may kick, for the
            # watcher to have seen as much again (each for 10 s at most).
            kim, kimlines = startclient(os.path.join(home, "kim"), "kim", joining + (
                "watched = [waited = (+ $waited 1); || (>= (getclientnum $arg1) 0) (> $waited 200)]\n"
                "waitshooter = [if (>= (getclientnum vicshoots) 0) [waited = 0; waitshots]"
                " [stayjoined; sleep 50 waitshooter]]\n"
                "waitshots = [if (|| (>= (getclientnum stillshoots) 0) (watched sawshots)) [setmaster secret; waitmaster]"
                " [sleep 50 waitshots]]\n"
                "waitmaster = [if (ismaster (getclientnum)) [waited = 0; waitstill] [sleep 50 waitmaster]]\n"
                "waitstill = [if (watched stillshoots) [kick vicshoots; waitshot] [sleep 50 waitstill]]\n"
                "waitshot = [if (< (getclientnum vicshoots) 0) [clearbans; mode 1; map courtyard; echo shooter gone; waiteditor]"
                " [sleep 50 waitshot]]\n"
                "waiteditor = [if (>= (getclientnum vededits) 0) [waited = 0; waitedits] [sleep 50 waiteditor]]\n"
                "waitedits = [if (|| (>= (getclientnum stilledits) 0) (watched sawedits)) [waited = 0; waitstilledits]"
                " [sleep 50 waitedits]]\n"
                "waitstilledits = [if (watched stilledits) [kick vededits; waitedited] [sleep 50 waitstilledits]]\n"
                "waitedited = [if (< (getclientnum vededits) 0) [echo kim done; quit] [sleep 50 waitedited]]\n"
                "connect 127.0.0.1 %d\n"
                "waitshooter\n") % port)
            clients.append(kim)
            # vic's window on the X server of the test, which holds his keys.
            vic, viclines = startclient(os.path.join(home, "vic"), "vic", joining + (
                "bind K attack\n"
                "yaw = 0\n"
                "waitalive = [if (&& (>= (getclientnum) 0) (=s (at (dbgplayerstate (getclientnum)) 0) 0))"
                " [echo vic alive as (getclientnum); sleep 2000 [name vicshoots; turn]]"
                " [stayjoined; sleep 50 waitalive]]\n"
                "turn = [yaw = (mod (+ $yaw 25) 360); dbgaimplayer $yaw 0;"
                " if (isconnected 1 0) [sleep 100 turn] [echo vic out; quit]]\n"
                "connect 127.0.0.1 %d\n"
                "waitalive\n") % port, display=xs.display)
            clients.append(vic)
            seenvic = waitfor(vic, viclines, "vic alive as ")
            viccn = re.search(r"vic alive as (\d+)\n", seenvic).group(1)

            # He runs forward and holds the trigger.
            pointatwindow(xs, "vic", lambda: seenvic)
            xs.hold("w", True)
            xs.hold("k", True)
            seenvic += waitfor(vic, viclines, "vic out\n")
            xs.hold("k", False)
            xs.hold("w", False)
            seenvic = ended(vic, viclines, seenvic, "vic's exit status")
            seenkim = waitfor(kim, kimlines, "shooter gone\n")
            ved, vedlines = startclient(os.path.join(home, "ved"), "ved", joining + (
                "waitedit = [if (&& (>= (getclientnum) 0) (= (getmode) 1) (=s (mapname) courtyard))"
                " [edittoggle; dbgmoveplayer 512 512 640; dbgaimplayer 0 -90; echo ved edits as (getclientnum); sleep 200 edits]"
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
            inorder(seenvic, ["vic alive as " + viccn, "server network error, disconnecting (kicked/banned) ...",
                              "vic out"])
            inorder(seenved, ["game mode is coop edit", "server network error, disconnecting (kicked/banned) ...",
                              "ved out"])
            check("selection not in view" not in seenved, "ved's edits were refused\n" + seenved)
            check("illegal network message" not in seenkim + seenvic + seenved,
                  "refused messages\n%s\n%s\n%s" % (seenkim, seenvic, seenved))
            # What the watcher saw of each before the server said it had left.
            vedcn = re.search(r"ved edits as (\d+)\n", seenved)
            check(vedcn, "ved did not edit\n" + seenved)
            line = (r"relaywatch: %s left after (\d+) shots and (\d+) edits, the last shot (-?\d+) ms and the last"
                    r" edit (-?\d+) ms before\n")
            for who, cn, field, least in (("vic", viccn, "shot", KICKSHOTS), ("ved", vedcn.group(1), "edit", KICKEDITS)):
                watched = waitfor(watch, watchlines, "relaywatch: %s left" % cn)
                found = re.search(line % cn, watched)
                check(found, "the watcher did not see %s leave\n%s" % (who, watched))
                shots, edits, lastshot, lastedit = (int(v) for v in found.groups())
                count, last = (shots, lastshot) if field == "shot" else (edits, lastedit)
                # Twice the count: the second half came once kim could kick.
                check(count >= 2 * least, "%s was not at work when kicked: %d %ss, the last %d ms before\n%s"
                      % (who, count, field, last, watched))


# A walk through every pair of the rotation that ships, in a local game:
# each step's commands and the map and mode that must start. "endsp" ends
# the match at once, and after the intermission the next map of the current
# one's group follows; "map" without a name plays the rotation's map for the
# mode chosen, the current map when its group has it.
SHIPPEDWALK = (
    ("mode 0; map courtyard", "courtyard", 0),
    # Free-for-all: the courtyard, then the arena, and round again.
    ("endsp", "arena", 0), ("endsp", "courtyard", 0),
    # Every mode without maps of its own ("*") alike.
    ("mode 3; map \"\"", "courtyard", 3), ("endsp", "arena", 3), ("endsp", "courtyard", 3),
    # Capture the flag, protect, hold, collect, capture and regen capture:
    # from a map of another group the twin forts, then the bastions, and on.
    ("mode 11; map \"\"", "twinforts", 11), ("endsp", "bastions", 11),
    ("mode 13; map \"\"", "bastions", 13), ("endsp", "twinforts", 13),
    ("mode 15; map \"\"", "twinforts", 15), ("endsp", "bastions", 15),
    ("mode 20; map \"\"", "bastions", 20), ("endsp", "twinforts", 20),
    ("mode 9; map \"\"", "twinforts", 9), ("endsp", "bastions", 9),
    ("mode 10; map \"\"", "bastions", 10), ("endsp", "twinforts", 10),
    # Teamplay is none of them: back to the courtyard.
    ("mode 2; map \"\"", "courtyard", 2),
    # The single-player levels follow each other, each in its own mode.
    ("mode -3; map spkeep", "spkeep", -3), ("endsp", "spinvasion", -2), ("endsp", "spkeep", -3),
)


def case_shippedrotation(home):
    """A dedicated server with an empty home folder, started in another
    folder, runs the server-init.cfg that ships without a console error, and
    its rotation's first map starts when a client joins. The source tree is
    given as a package folder: the program may be built anywhere. A local
    game, whose server runs the same file, plays every pair of it as
    SHIPPEDWALK goes (each intermission at ten times the speed)."""
    port = freeportpair()
    serverhome = os.path.join(home, "server")
    os.makedirs(serverhome)
    server, serverlines, seenserver = startserver(serverhome, "-j%d" % port, "-i127.0.0.1", "-k" + shared.SRC)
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

    # After each map start the next step, until the last; a step that
    # starts no map within 60 s ends the walk.
    steps = "".join("step%d = [%s]\n" % (i, act) for i, (act, _, _) in enumerate(SHIPPEDWALK))
    script = ("consize 0; starts = 0; done = 0; wait = 0\n"
              # The server sets the speed back to 100 as it starts the
              # intermission, after telling the local player.
              "intermission = [sleep 100 [gamespeed 1000]]\n"
              "mapstart = [starts = (+ $starts 1)]\n" + steps +
              "tick = [\n"
              "  wait = (+ $wait 1)\n"
              "  if (> $wait 3000) [echo rotation timed out; quit]\n"
              "  if (> $starts $done) [done = $starts; wait = 0; echo rotation (mapname) (getmode)\n"
              "    if (< $done %d) [sleep 100 (concatword step $done)] [quit]]\n"
              "  sleep 20 tick\n"
              "]\n"
              "step0; tick\n") % len(SHIPPEDWALK)
    player = os.path.join(home, "player")
    os.makedirs(player)
    rc, out = run(programargs(player, script, "walk", (320, 240)), player)
    check(rc == 0, "exit status %d\n%s" % (rc, out))
    played = re.findall(r"^rotation (\S+) (-?\d+)$", out, re.M)
    for i, (act, mapname, mode) in enumerate(SHIPPEDWALK):
        check(i < len(played), "%r started no map\n%s" % (act, out))
        check(played[i] == (mapname, str(mode)), "%r played %s in mode %s, not %s in mode %d\n%s"
              % (act, played[i][0], played[i][1], mapname, mode, out))


def memorykb(pid, field="VmHWM"):
    """A memory figure of the process's /proc status, in kB: VmHWM the most
    it has held, VmRSS what it holds now."""
    for line in shared.readfile("/proc/%d/status" % pid).splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise failure("no %s for process %d" % (field, pid))


def available(lines):
    """The lines a reader has already received, without waiting for more."""
    seen = ""
    while True:
        try:
            line = lines.get_nowait()
        except queue.Empty:
            return seen
        if line is None:
            return seen
        seen += line


# The raw floods of the editflood case, in their order (tests/program/floodpeer.h
# says what each sends): those that change the world least first, the new
# map last, after the victims saved the world the others left.
FLOODS = ("texture", "material", "flip", "rotate", "replace", "copypaste", "remip", "deletes", "newmap")
# The streams of a mapper's editor before them, each keeping the share of
# the pace the server tells it, every edit counted in a world that follows
# the server's: first layers of twinforts as it ships deleted at grid 1
# (slabs, counted in the world of its map file), SLABSECONDS; then a new
# map, its top face pushed and pulled at grid 8, from one connection, from
# two of one address, and from eight addresses; PUSHSECONDS each.
STREAMS = ("slabs", "facepush", "facepushtwo", "mappers")
PUSHES = STREAMS[1:]
PUSHSECONDS = 4
# The layers a quarter of the world on a side (a smaller one while the
# share cannot take it) and a quarter of the share: a whole layer at grid
# 1, millions of units, keeps a sanitizer build's victim busy for many
# seconds on two loaded cores.
SLABSCALE = 4
# The map the layers are counted in, under the source folder.
SHIPPEDMAP = os.path.join("packages", "base", "twinforts.ogz")
# Then mappers of ours whose links hold what they send back so many ms at
# a time and let it go together (heldlink), one each.
HELDLINKS = {"heldlinkshort": 1000, "heldlink": 3000}
HOLDMS, OPENMS = 3000, 700


class looprelay(threading.Thread):
    """A datagram relay on loopback between one client and the server on
    port, run by its own thread (run, of the relay that derives from it):
    the client connects to 127.0.0.1 at self.port, the server sees it at
    address."""

    def __init__(self, port, address):
        super().__init__(daemon=True)
        self.target = ("127.0.0.1", port)
        self.address = address
        self.near = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.near.bind(("127.0.0.1", 0))
        self.far = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.far.bind((address, 0))
        self.port = self.near.getsockname()[1]
        self.stopping = False

    def stop(self):
        self.stopping = True
        self.join(timeout=TIMEOUT)
        self.near.close()
        self.far.close()


class holdinglink(looprelay):
    """A relay whose client's datagrams are held back holdms at a time and
    let go together, passing freely openms between; what the server sends
    passes at once."""

    def __init__(self, port, address, holdms=HOLDMS, openms=OPENMS):
        super().__init__(port, address)
        self.holdms, self.openms = holdms, openms
        self.holds = 0  # the times held datagrams were let go
        self.start()

    def run(self):
        client, held, start = None, [], time.monotonic()
        while not self.stopping:
            ready, _, _ = select.select([self.near, self.far], [], [], 0.005)
            holding = (time.monotonic() - start) * 1000 % (self.holdms + self.openms) < self.holdms
            for sock in ready:
                data, source = sock.recvfrom(65536)
                if sock is self.near:
                    client = source
                    if holding:
                        held.append(data)
                    else:
                        self.far.sendto(data, self.target)
                elif client:
                    self.near.sendto(data, client)
            if held and not holding:
                for data in held:
                    self.far.sendto(data, self.target)
                held = []
                self.holds += 1


class delayinglink(looprelay):
    """A relay that delays every datagram delayms each way, in order, as a
    long link does. passed counts the datagrams it delayed."""

    def __init__(self, port, address, delayms):
        super().__init__(port, address)
        self.delay = delayms / 1000.0
        self.passed = 0
        self.start()

    def run(self):
        client, due = None, []  # (when, socket, data, to whom), oldest first
        while not self.stopping:
            wait = min(0.005, max(0.0, due[0][0] - time.monotonic())) if due else 0.005
            ready, _, _ = select.select([self.near, self.far], [], [], wait)
            now = time.monotonic()
            for sock in ready:
                data, source = sock.recvfrom(65536)
                if sock is self.near:
                    client = source
                    due.append((now + self.delay, self.far, data, self.target))
                elif client:
                    due.append((now + self.delay, self.near, data, client))
            while due and due[0][0] <= time.monotonic():
                _, sock, data, to = due.pop(0)
                try:
                    sock.sendto(data, to)
                except OSError:
                    pass
                self.passed += 1


# Seconds of each flood (the layers, each splitting a million cells, go as
# the pace takes them: one in those seconds), and the most the test client
# listens after it for the victims' positions to come again.
FLOODSECONDS, SLABSECONDS, FLOODLISTEN = 3, 2, 150
FLOODLINE = (r"editflood: (\w+) sent=(\d+) connections=(\d+) relayed=(\d+) ms=(\d+) drops=(\S+) refusals=(\S+)"
             r" victims=(\S+) arrived=(\d+) late=(-?\d+):(-?\d+) told=(\d+)\n")
# The reason of a drop past the pace of edits: "edits past their pace".
EDITPACEREASON = "12"
# The most an edit of a stream that keeps its share may come on after it
# was sent, in ms: what a loaded sanitizer build of the server and the
# watcher add to what a mapper's link may hold back (bench_editflood holds
# the optimised build to 3 s).
STREAMLATEMS = 5000
# A raw flood relays less than this part of what it sent: the pace lets
# through what its share holds, and drops the rest with the connection.
RAWRELAYED = 2
# How many times the players save before their worlds must be alike: what
# a mapper sent last may still be on its way (held by its link) when they
# first save.
SAVETRIES = 10


def floodproblems(kind, m, out):
    """What is wrong in one flood's line (a match of FLOODLINE): each a text."""
    sent, connections, relayed = int(m.group(2)), int(m.group(3)), int(m.group(4))
    drops = [] if m.group(6) == "none" else [d.split("x")[0] for d in m.group(6).split(",")]
    refusals = [] if m.group(7) == "none" else [r.split("x")[0] for r in m.group(7).split(",")]
    arrived, latest, told = int(m.group(9)), int(m.group(11)), int(m.group(12))
    problems = []
    if kind in STREAMS:
        # Each keeps the share it is told: none is dropped, and every edit it sent goes on.
        if drops:
            problems.append("%s: streams that keep their share were dropped with reasons %s" % (kind, m.group(6)))
        if relayed <= 0:
            problems.append("%s: nothing of %d messages went on" % (kind, sent))
        if arrived != sent:
            problems.append("%s: %d of the %d edits sent came on" % (kind, arrived, sent))
        if told <= 0:
            problems.append("%s: no stream was told its share of the pace" % kind)
        if latest > STREAMLATEMS:
            problems.append("%s: edits came on up to %d ms after they were sent, past %d" % (kind, latest, STREAMLATEMS))
    elif not drops or relayed * RAWRELAYED >= sent:
        # A raw peer past its share by more than its burst is dropped, and
        # what it sent after that reaches nobody (nothing is held back):
        # little of what it sent goes on.
        problems.append("%s: the flooder was not dropped before more than 1/%d of what it sent went on (%d messages in"
                        " %d connections, %d relayed, dropped %s)" % (kind, RAWRELAYED, sent, connections, relayed, m.group(6)))
    if any(d != EDITPACEREASON for d in drops):
        problems.append("%s: dropped with reasons %s, not %s (edits past their pace) alone" % (kind, m.group(6), EDITPACEREASON))
    if refusals:
        problems.append("%s: a join was refused with reasons %s" % (kind, m.group(7)))
    for victim in m.group(8).split(","):
        cn, gap, again, late = victim.split(":")
        if int(again) < 0:
            problems.append("%s: no positions from player %s again within %d s" % (kind, cn, FLOODLISTEN))
    return [p + "\n" + out for p in problems]


# Each player of case_editflood saves the world once a player "floodsaveN"
# is there of a number N above the last it saved for (the one before may
# stay a while: it leaves without a word), and says so if it ever loses the
# server. Dead, it goes into edit mode and looks on from there, as a player
# of coop edit may: a world the flooder mirrored upside down leaves a
# player falling out of it, and the dead send no positions.
FLOODSAVING = ("savedfor = -1\n"
               "watch = [if (! (isconnected 1 0)) [echo NAME lost the server] [\n"
               "  if (= (at (dbgplayerstate (getclientnum)) 0) 1) [echo NAME died; edittoggle]\n"
               "  callfor = -1; loop i 64 [if (>= (getclientnum (concatword floodsave $i)) 0) [callfor = $i]]\n"
               "  if (> $callfor $savedfor) [savedfor = $callfor; savemap flooded; echo NAME saved]\n"
               "  sleep 100 watch]]\n")


def case_editflood(home):
    """In coop edit on twinforts, first the streams of STREAMS, each
    keeping the share of the pace the server tells it and counting its
    edits in a world that follows the server's, for SLABSECONDS (the
    layers, on twinforts as it ships) and PUSHSECONDS (the pushes, each on
    a new map of its own): none is dropped, each is told its share, and
    every edit they send goes on, none more than STREAMLATEMS after it was
    sent; then mappers of ours whose links hold their datagrams back
    (heldlink, 1 s and 3 s at a time) are never dropped. Then a raw peer
    floods the game with each kind of edit message in turn (FLOODS), as
    fast as its connection takes them, for FLOODSECONDS, joining again from
    the same address each time it is dropped: the server drops it with
    "edits past their pace" once it is past its share by more than its
    burst (it comes back to the debt it left, and is dropped again at its
    first edit), so that less than 1/RAWRELAYED of what it sent reaches
    the others, and never refuses its join. vic and ann, two windowed
    players on the same map, get what went on: they stay connected, their
    positions come again after each flood (one that died looks on from
    edit mode), they stay within a memory bar
    (3 GB in AddressSanitizer's build, which takes about twice the memory,
    1.5 GB in others), and after the streams, after the mappers' edits and
    after the last flood but the new map they save worlds alike, and alike
    with the mappers' (SAVETRIES saves at most, for what may still be on
    its way). The layers the slabs delete reach them (their saves before
    and after differ). How long their positions stopped is printed, not
    held to a bar: bench_editflood measures it in the optimised build.
    QM_EDITFLOOD_ROUNDS (kinds separated by commas) runs only those
    rounds."""
    flood = os.environ.get("QM_EDITFLOOD")
    check(flood and os.path.exists(flood), "no test client (build the editflood target): %r" % flood)
    rounds = STREAMS + tuple(HELDLINKS) + FLOODS
    kinds = [k for k in os.environ.get("QM_EDITFLOOD_ROUNDS", ",".join(rounds)).split(",") if k]
    for kind in kinds:
        check(kind in rounds, "no flood %r" % kind)
    # The streams run on the map as it ships, and the victims then save.
    kinds = [k for k in rounds if k in kinds]
    sanitized = bool(shared.leakcheckenv(shared.EXE))
    peakbar = (3 << 20) if sanitized else (1536 << 10)
    names = ("vic", "ann")
    with xscreen(home) as xs, serversession(home, 'maxclients 16\nmaprotation "coop edit" "twinforts"\n') as (port, clients):
        victims, seen = {}, {}
        for name in names:
            victims[name] = startclient(os.path.join(home, name), name, (
                "stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 %d]]\n"
                "waitin = [if (&& (isconnected 1 0) (= (getmode) 1) (=s (mapname) twinforts) (>= (getclientnum) 0))"
                " [echo %s ready as (getclientnum); watch]"
                " [stayjoined; sleep 50 waitin]]\n" + FLOODSAVING.replace("NAME", name) +
                "connect 127.0.0.1 %d\n"
                "waitin\n") % (port, name, port), display=xs.display)
            clients.append(victims[name][0])
        # The victims by client number, for the test client to watch.
        numbers = []
        for name in names:
            seen[name] = waitfor(*victims[name], "%s ready as " % name)
            numbers.append(re.search(r"%s ready as (\d+)\n" % name, seen[name]).group(1))
        outputs, problems = "", []

        def victimsfine(what):
            for name in names:
                proc, lines = victims[name]
                seen[name] += available(lines)
                check(proc.poll() is None, "%s stopped %s\n%s\n%s" % (name, what, outputs, seen[name]))
                check("lost the server" not in seen[name], "%s lost the server %s\n%s\n%s"
                      % (name, what, outputs, seen[name]))

        # The mappers of heldlink, by name: process, output lines and link;
        # the callers "floodsaveN" so far.
        mappers, calls = {}, [-1]

        def savedalike():
            savers = dict((name, victims[name][:2]) for name in names)
            savers.update((name, m[:2]) for name, m in mappers.items())
            differs = None
            for attempt in range(SAVETRIES):
                calls[0] += 1
                name = "floodsave%d" % calls[0]
                caller = subprocess.Popen([flood, str(port), "call", name], stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                try:
                    callerlines = startreader(caller)
                    waitfor(caller, callerlines, "%s joined\n" % name)
                    for name, (proc, lines) in savers.items():
                        seen[name] = seen.get(name, "") + waitfor(proc, lines, "%s saved\n" % name)
                finally:
                    caller.stdin.close()
                    caller.wait(timeout=TIMEOUT)
                saved = [os.path.join(home, name, "packages", "base", "flooded.ogz") for name in savers]
                for path in saved:
                    check(os.path.exists(path), "no %s\n%s" % (path, outputs))
                differs = mapdifference(saved, list(savers))
                if not differs:
                    return
                # What is still on its way has a moment to arrive.
                time.sleep(1)
            raise failure("after %d saves %s\n%s" % (SAVETRIES, differs, outputs))

        def heldlink(kind, holdms, address):
            """A mapper of ours through a link that holds what it sends back
            holdms at a time: a new map, the texture wheel spun 30 notches
            over a room at grid 8, then its floor pushed and pulled 60 times
            (a step each 30 ms, as key repeat gives). Its own pace lets it
            all go; the server never drops it."""
            link = holdinglink(port, address, holdms)
            try:
                proc, lines = startclient(os.path.join(home, kind), kind, (
                    "mwaitin = [if (&& (isconnected 1 0) (= (getmode) 1)) [watch; sleep 500 mbegin] [sleep 50 mwaitin]]\n"
                    "mbegin = [edittoggle; newmap 10; sleep 500 maim]\n"
                    "maim = [dbgmoveplayer 512 512 1000; dbgaimplayer 0 -90; mnotch = 0; sleep 200 mspin]\n"
                    "mspin = [if (< $mnotch 30) [dbgselect 384 384 504 32 32 1 8 5; edittex 1; mnotch = (+ $mnotch 1);"
                    " sleep 80 mspin] [up = 1; mpushes = 0; sleep 1500 mpush]]\n"
                    "mpush = [if (< $mpushes 60) [dbgselect 256 256 504 64 64 1 8 5;"
                    " if (= $up 1) [editface 1 0; up = 0] [editface -1 0; up = 1]; mpushes = (+ $mpushes 1);"
                    " sleep 30 mpush] [echo NAME done]]\n" + FLOODSAVING +
                    "connect 127.0.0.1 %d\n"
                    "mwaitin\n").replace("NAME", kind) % link.port, display=xs.display)
                clients.append(proc)
                mappers[kind] = [proc, lines, link]
                seen[kind] = waitfor(proc, lines, "%s done\n" % kind)
            except BaseException:
                link.stop()
                raise
            check(link.holds > 0, "the link never held the mapper's datagrams back\n" + seen[kind])

        def mappersfine(what):
            for name, (proc, lines, link) in mappers.items():
                seen[name] += available(lines)
                check(proc.poll() is None, "%s stopped %s\n%s" % (name, what, seen[name]))
                # Its own drop would say "server network error, disconnecting (edits past their pace)".
                for said in ("lost the server", "server network error"):
                    check(said not in seen[name], "%s said %r %s\n%s" % (name, said, what, seen[name]))

        for i, kind in enumerate(kinds):
            if kind in HELDLINKS:
                heldlink(kind, HELDLINKS[kind], "127.0.0.%d" % (9 + list(HELDLINKS).index(kind)))
                victimsfine("after %s's edits" % kind)
                continue
            if kind == "newmap" or (kind in FLOODS and i and kinds[i - 1] in STREAMS + tuple(HELDLINKS)):
                savedalike()
                mappersfine("after their edits went on")
            victimsfine("before the %s flood" % kind)
            # The victims' world before the layers, to hold their world after against.
            firstsave = os.path.join(home, names[0], "packages", "base", "flooded.ogz")
            beforeslabs = os.path.join(home, "beforeslabs.ogz")
            if kind == "slabs":
                savedalike()
                shutil.copyfile(firstsave, beforeslabs)
            # Each flood from an address of its own: one dropped may be refused for a while.
            seconds = SLABSECONDS if kind == "slabs" else PUSHSECONDS if kind in PUSHES else FLOODSECONDS
            tool = subprocess.run([flood, str(port), ",".join(numbers), kind, str(seconds), "127.0.0.%d" % (20 + 8 * i),
                                   str(FLOODLISTEN)] + ([str(SLABSCALE), os.path.join(shared.SRC, SHIPPEDMAP)]
                                                        if kind == "slabs" else []),
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=seconds + FLOODLISTEN + TIMEOUT)
            out = tool.stdout.decode("utf-8", "replace")
            outputs += out
            check(tool.returncode == 0, "%s: test client's exit status %d\n%s" % (kind, tool.returncode, outputs))
            victimsfine("after the %s flood" % kind)
            m = re.search(FLOODLINE, out)
            check(m and m.group(1) == kind, "%s: no result\n%s" % (kind, out))
            problems += floodproblems(kind, m, out)
            if kind == "slabs":
                savedalike()
                if not mapdifference([beforeslabs, firstsave], ["before the layers", "after them"]):
                    problems.append("slabs: the deletes did not reach the victims: their worlds before and after"
                                    " are alike\n%s" % out)
            # Victims whose positions never came again are no victims for the next flood.
            if any(p.startswith(kind + ": no positions") for p in problems):
                victimsfine("after their positions stopped")
                for name in names:
                    problems.append("--- %s ---\n%s" % (name, seen[name][-3000:]))
                break
        else:
            if "newmap" not in kinds:
                savedalike()
        victimsfine("at the end")
        mappersfine("at the end")
        for proc, lines, link in mappers.values():
            link.stop()
        for name in names:
            peak = memorykb(victims[name][0].pid)
            if peak > peakbar:
                problems.append("%s took %d kB, more than %d" % (name, peak, peakbar))
        for name in names:
            if "%s died\n" % name in seen[name]:
                outputs += "%s died, and looked on in edit mode\n" % name
        print(outputs)
        check(not problems, "\n".join(problems))


def processwith(argument):
    """The id of our program's process whose command line holds the argument."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if args and os.path.basename(args[0]) == b"quillmarrow" and argument.encode() in args:
            return int(pid)
    raise failure("no process with %s" % argument)


def cpuseconds(pid):
    """The processor time, user and system, the process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


# The server's places for callers in their handshake (engine/net/net.h).
MAXHANDSHAKES = 3072
# The long link of the handshake flood's tries through a delayinglink
# (each way), at the address connectflood's "relay" sockets come from too.
DELAYMS = 300


class connectflood:
    """Never-acknowledged ENet connect commands to a server port on
    127.0.0.1, RATE a second in bursts, each with a connect id of its own,
    from the sockets of the mode in force: "many" (256 addresses of
    127.0.1.0/24), "own" (4 ports of the player's own 127.0.0.1, as one that
    forges the player's address sends them) or "relay" (4 ports of the
    address the server sees the delayed player at). A reader takes every datagram
    the server sends back; both ways are counted in bytes with their UDP and
    IP headers."""
    RATE = 2000
    HEADERS = 28

    def __init__(self, port, relayaddress):
        import socket
        import struct
        import time
        self.port = port
        self.sockets = {"many": [], "own": [], "relay": []}
        for n in range(256):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.1.%d" % n, 0))
            self.sockets["many"].append(s)
        for _ in range(4):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.1", 0))
            self.sockets["own"].append(s)
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind((relayaddress, 0))
            self.sockets["relay"].append(s)
        self.mode = "many"
        self.sentof = {"many": 0, "own": 0, "relay": 0}
        self.sent = self.sentbytes = self.back = self.backbytes = 0
        self.running = True
        self.reading = True
        self.connectid = 1
        # The header (no peer yet, with the sent time), then the connect
        # command, acknowledged, of sequence number 1, for the game's three
        # channels, in the default MTU and window.
        self.pack = lambda cid: struct.pack(">HHBBHHBBIIIIIIIIII", 0x8000 | 0xFFF, 0, 0x82, 0xFF, 1, 0, 0xFF, 0xFF,
                                            1392, 65536, 3, 0, 0, 5000, 2, 2, cid, 0)
        self.started = time.monotonic()
        self.threads = [threading.Thread(target=self.flood, daemon=True),
                        threading.Thread(target=self.read, daemon=True)]
        for t in self.threads:
            t.start()

    def flood(self):
        import time
        start, n = time.monotonic(), 0
        while self.running:
            # Catches up to the rate every 5 ms.
            due = int((time.monotonic() - start) * self.RATE)
            socks = self.sockets[self.mode]
            while n < due:
                s = socks[n % len(socks)]
                datagram = self.pack(self.connectid & 0xFFFFFFFF)
                self.connectid += 1
                try:
                    s.sendto(datagram, ("127.0.0.1", self.port))
                    self.sent += 1
                    self.sentof[self.mode] += 1
                    self.sentbytes += len(datagram) + self.HEADERS
                except OSError:
                    pass
                n += 1
            time.sleep(0.005)

    def read(self):
        import selectors
        sel = selectors.DefaultSelector()
        for socks in self.sockets.values():
            for s in socks:
                sel.register(s, selectors.EVENT_READ)
        while self.reading:
            for key, _ in sel.select(0.05):
                try:
                    data = key.fileobj.recv(4096)
                except OSError:
                    continue
                self.back += 1
                self.backbytes += len(data) + self.HEADERS
        sel.close()

    def stop(self, linger):
        """Stops sending, reads what comes back for linger seconds (the
        server gives a caller up 3.4 s after its connect), then closes."""
        import time
        self.seconds = time.monotonic() - self.started
        self.running = False
        self.threads[0].join()
        time.sleep(linger)
        self.reading = False
        self.threads[1].join()
        for socks in self.sockets.values():
            for s in socks:
                s.close()


def case_handshakeflood(home):
    """While never-acknowledged connects come at 2,000 a second, first from
    256 addresses, then from the player's own address, one of our clients
    joins at each of four tries within 5 s, at its first attempt; then,
    through a link that delays both ways by 300 ms, at two more, under the
    flood from 256 addresses and from the address the server sees it at.
    What the flooding callers got back is at most 3 times what they sent,
    UDP and IP headers counted; the server's processor time during the
    flood is printed."""
    import time
    direct, tries = 4, 6
    relayaddress = "127.0.2.1"
    modes = {1: "many", 3: "own", 5: "many", 6: "relay"}
    with serversession(home) as (port, clients):
        serverpid = processwith("-j%d" % port)
        cpu = cpuseconds(serverpid)
        link = delayinglink(port, relayaddress, DELAYMS)
        flood = connectflood(port, relayaddress)
        try:
            script = ("tries = 0\n"
                      "nexttry = [tries = (+ $tries 1); echo trying $tries;"
                      " if (> $tries %d) [connect 127.0.0.1 %d] [connect 127.0.0.1 %d]; waitin]\n"
                      "waitin = [if (&& (isconnected 0 0) (>= (getclientnum) 0)) [echo joined $tries; disconnect; waitoff]"
                      " [sleep 10 waitin]]\n"
                      # The flood has 2 s to fill the places again before the next try.
                      "waitoff = [if (isconnected 1 0) [sleep 10 waitoff] [if (< $tries %d) [sleep 2000 nexttry] [echo done; quit]]]\n"
                      "nexttry\n") % (direct, link.port, port, tries)
            # The places are full before the first try: 2 s of the flood.
            until = time.monotonic() + TIMEOUT
            while flood.sent < 4000 and time.monotonic() < until:
                time.sleep(0.01)
            check(flood.sent >= 4000, "the flood sent only %d connects" % flood.sent)
            player, lines = startclient(os.path.join(home, "player"), "player", script)
            clients.append(player)
            seen = ""
            took = []
            for n in range(1, tries + 1):
                seen += waitfor(player, lines, "trying %d\n" % n)
                # Each try comes after more connects of the mode than there are places.
                check(flood.sentof[flood.mode] >= MAXHANDSHAKES, "try %d after only %d connects from %s"
                      % (n, flood.sentof[flood.mode], flood.mode))
                started = time.monotonic()
                joined = ""
                while "joined %d\n" % n not in joined:
                    left = 5 - (time.monotonic() - started)
                    try:
                        line = lines.get(timeout=max(left, 0)) if left > 0 else None
                    except queue.Empty:
                        line = None
                    if line is None:
                        raise failure("try %d did not join within 5 s (%s flood)\n%s" % (n, flood.mode, seen + joined))
                    joined += line
                took.append(time.monotonic() - started)
                if n + 1 in modes:
                    flood.mode = modes[n + 1]
                seen += joined
                check("could not connect" not in joined, "try %d was refused\n%s" % (n, seen))
            seen += waitfor(player, lines, "done\n")
        finally:
            flood.stop(4.0)
            link.stop()
        cpu = cpuseconds(serverpid) - cpu
    ratio = flood.backbytes / max(flood.sentbytes, 1)
    print("handshakeflood: %d connects (%d bytes), %d datagrams back (%d bytes, %.2f times); joins took %s s;"
          " the server's processor time %.2f s in %.1f s" % (flood.sent, flood.sentbytes, flood.back, flood.backbytes,
                                                              ratio, " ".join("%.2f" % t for t in took), cpu,
                                                              flood.seconds))
    check(flood.sent > 1000, "the flood sent only %d connects" % flood.sent)
    check(flood.back > 0, "the server answered no connect of the flood")
    check(ratio <= 3, "the flood got back %.2f times its bytes" % ratio)
