"""The console, the menus and the score window, driven by faked key presses
and pointer moves and read from Xvfb's screen.
"""
import os
import re
import threading
import time

from . import shared
from .shared import (TIMEOUT, check, ended, failure, fogcoloured, pointatwindow, pollscreen, readfile, readpng,
                     readxwd, serversession, startclient, teal, textpixel, waitfor, windowprogram, xscreen)


# The scale of HUD and console text: text units are pixels divided by it.
CONSCALE = 0.33


def fontmetrics():
    """Width of a character and height of a line of the default font in text
    units, from its definition: the units of the layout (the font is
    monospaced; fontscale sets the line height, the glyphs follow)."""
    cell = None
    for line in readfile(os.path.join(shared.SRC, "data/font.cfg")).splitlines():
        words = line.split()
        if words[:2] == ["font", '"default"']:
            cell = int(words[3]), int(words[4])
        elif cell and words[:1] == ["fontscale"]:
            return cell[0] * int(words[1]) / cell[1], int(words[1])
        elif cell and words[:1] == ["font"]:
            break
    if cell:
        return cell
    raise failure("no default font in data/font.cfg")


def litbox(pixel, left, top, right, bottom):
    """The bounds of the text pixels inside a rectangle, or None."""
    xs, ys = [], []
    for y in range(top, bottom):
        for x in range(left, right):
            if textpixel(pixel(x, y)):
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def case_console(home):
    """The command line opened with its key shows what is typed; the command
    it runs prints to the console; both lie where the layout puts them."""
    # Without a map rotation the local game keeps the start-up world.
    open(os.path.join(home, "server-init.cfg"), "w").close()
    # In a local game: the main menu that the program starts in is closed.
    with windowprogram(home, "localconnect\n", "console") as started:
        xs, proc, lines, screen = started.xs, started.proc, started.lines, started.screen
        seen = waitfor(proc, lines, "init: cfg\n")
        # The console is drawn scaled: its units are pixels / CONSCALE.
        cw, f = (v * CONSCALE for v in fontmetrics())

        def poll(test, what):
            return pollscreen(screen, test, what, lambda: seen)

        # The window: where the background (start-up) or the sky (game frames) is drawn.
        def window(pixel):
            found = [(x, y) for y in range(0, 768, 8) for x in range(0, 1024, 8)
                     if teal(pixel(x, y)) or fogcoloured(pixel(x, y))]
            if len(found) < 640 * 480 / 64 * 0.7:
                return None
            return min(x for x, y in found), min(y for x, y in found)
        wx, wy = poll(window, "no window drawn")
        xs.move(wx + 320, wy + 240)

        # The command line: its bottom edge half a line above the HUD's top,
        # which is the top of the game's status bar (the bottom twelfth) or
        # one line above the bottom, whichever is higher; the prompt "> "
        # before the text.
        typed = "/clearconsole; echo hello"
        shown = "> " + typed
        # The band stops short of the fps line at the bottom right.
        left, bottom = int(wx + f / 2), int(round(wy + min(480 - f, 480 * 11 / 12.0) - f / 2))
        band = (wx, int(bottom - f), wx + 400, bottom)
        # The blinking cursor mark ('_') lies in the lowest third of the line.
        upper = (wx, int(bottom - f), wx + 400, int(bottom - f / 3))
        # Start-up screens may still show text there: wait for the frames.
        poll(lambda pixel: litbox(pixel, *band) is None, "text in the command line's place before it opened")

        def commandline(pixel):
            b = litbox(pixel, *upper)
            return b if b and b[2] >= right - cw else None

        def opencommandline():
            # Characters are translated when SDL reads them from the X server:
            # typing starts once the opened command line shows its prompt.
            nonlocal right
            xs.key("slash")
            right = left + len("> /") * cw
            poll(commandline, "the command line did not open")

        opencommandline()
        xs.type(typed[1:])
        right = left + len(shown) * cw
        b = poll(commandline, "the typed text is not shown")
        check(left - 2 <= b[0] <= left + cw and b[2] <= right + 2,
              "command line text at x %d..%d, the layout puts it at %d..%d" % (b[0], b[2], left, right))

        # Return runs it: the console holds one line, the output, at its top
        # left (the margin is a quarter and a third of a line).
        xs.key("Return")
        margin = f / 4 + f / 3
        cleft, ctop = wx + margin, wy + margin
        cright = cleft + len("hello") * cw

        # A frame may still show lines printed before the command ran: wait for
        # one that shows the output alone, and report the last text seen.
        last = [None]

        def output(pixel):
            if litbox(pixel, *band):
                return None
            # Above the crosshair at the centre.
            b = litbox(pixel, wx, wy, wx + 640, wy + 200)
            last[0] = b or last[0]
            if b and cleft - 2 <= b[0] <= cleft + cw and cright - cw <= b[2] <= cright + 2 and \
                    ctop - 2 <= b[1] and b[3] <= ctop + f:
                return b
            return None
        try:
            poll(output, "no command output on the console")
        except failure:
            b = last[0]
            check(b, "no command output on the console\n" + seen)
            raise failure("console text at x %d..%d, y %d..%d; the layout puts it at %d..%d, %d..%d" %
                          (b[0], b[2], b[1], b[3], cleft, cright, ctop, ctop + f))

        # Quitting the same way ends the program.
        opencommandline()
        xs.type("quit")
        right = left + len("> /quit") * cw
        poll(commandline, "the second command line is not shown")
        xs.key("Return")
        rc, seen = started.finish(seen)
        check("hello\n" in seen, "the output is logged\n" + seen)
        check(rc == 0, "exit status %d\n%s" % (rc, seen))


def skincentre(px):
    """A pixel of a window's content area: the skin's deep blue drawn at 0.8
    over whatever lies behind (the background, the sky)."""
    r, g, b = px
    return r <= 80 and b >= 110 and b - g >= 50


def menutext(px):
    """A pixel of a label on the content area: the small text is drawn
    blended, so white labels show light grey; the label under the cursor red."""
    r, g, b = px
    return min(px) >= 110 or (r >= 120 and r - g >= 50)


def menuscreen(pixel, wx, wy):
    """The content area of the menu window in the 640 x 480 window at (wx, wy)
    as (left, top, right, bottom), or None when no menu is drawn, and its
    lines of text as (top, bottom, left, right) from the top."""
    pts = [(x, y) for y in range(wy, wy + 480, 2) for x in range(wx, wx + 640, 2) if skincentre(pixel(x, y))]
    if len(pts) < 400:
        return None, []
    left, right = min(x for x, y in pts), max(x for x, y in pts)
    top, bottom = min(y for x, y in pts), max(y for x, y in pts)
    lines = []
    for y in range(top, bottom + 1):
        xs = [x for x in range(left, right + 1) if menutext(pixel(x, y))]
        if not xs:
            continue
        if lines and y - lines[-1][1] <= 2:
            t, b, l, r = lines[-1]
            lines[-1] = (t, y, min(l, min(xs)), max(r, max(xs)))
        else:
            lines.append((y, y, min(xs), max(xs)))
    return (left, top, right, bottom), lines


def case_menus(home):
    """The program starts in its main menu, drawn centred on the screen, with
    the GUI cursor's arrow drawn from its position; synthetic clicks open the options and toggle full screen, closing them
    shows the apply dialog; in a game Escape opens and closes the main menu;
    every menu of data/menus.cfg opens without an error."""
    # The script reports what changes (the console shows no lines, which
    # could pass for a menu); menucheck opens every menu, a frame each.
    script = ("consize 0; echo startmenu $mainmenu; lastfs = $fullscreen; lastmm = $mainmenu\n"
              "watch = [if (!= $fullscreen $lastfs) [lastfs = $fullscreen; echo fullscreen now $fullscreen]\n"
              "  if (!= $mainmenu $lastmm) [lastmm = $mainmenu; echo mainmenu now $mainmenu]; sleep 10 watch]; watch\n"
              "menunames = [main maps servers options editing entities notepad]; menustep = 0\n"
              "menucheck = [echo menu check begins; menustep = 0; menunext]\n"
              "menunext = [if (< $menustep (listlen $menunames)) [showgui (at $menunames $menustep)\n"
              "  menustep = (+ $menustep 1); sleep 1 menunext] [echo menus checked (cleargui); quit]]\n")
    with windowprogram(home, script, "menuwatch") as started:
        xs, proc, lines, screen = started.xs, started.proc, started.lines, started.screen
        seen = [waitfor(proc, lines, "startmenu 1\n")]

        def poll(test, what):
            return pollscreen(screen, test, what, lambda: "".join(seen))

        def steady(test, what):
            """What test finds once it holds and stays the same over two
            looks a tenth of a second apart: a menu that opens grows for
            its first 300 ms."""
            last = None
            deadline = time.time() + 30
            while time.time() < deadline:
                result = poll(test, what)
                if result == last:
                    return result
                last = result
                time.sleep(0.1)
            raise failure("%s: still changing\n%s" % (what, "".join(seen)))

        def waitline(text):
            seen.append(waitfor(proc, lines, text))

        def window(pixel):
            found = [(x, y) for y in range(0, 768, 8) for x in range(0, 1024, 8) if teal(pixel(x, y))]
            if len(found) < 640 * 480 / 64 * 0.4:
                return None
            return min(x for x, y in found), min(y for x, y in found)
        wx, wy = poll(window, "no window drawn")
        cx, cy = wx + 320, wy + 240

        # The main menu: its frame centred across the window, its buttons
        # (new map, maps, servers, options, editing, quit) as lines of text.
        def mainmenu(pixel):
            box, rows = menuscreen(pixel, wx, wy)
            return (box, rows) if box and len(rows) >= 6 else None
        mainbox, mainrows = steady(mainmenu, "the main menu is not drawn")
        middle = (mainbox[0] + mainbox[2]) / 2.0
        check(abs(middle - cx) <= 6, "menu content %r is not centred on x %d" % (mainbox, cx))
        check(wy + 80 <= (mainbox[1] + mainbox[3]) / 2.0 <= wy + 400, "menu content %r far from the middle" % (mainbox,))

        # The GUI cursor starts in the middle of the screen and moves by the
        # pointer's motion relative to the window's centre, to which the
        # program warps the pointer back after each move (a move onto the
        # centre itself is ignored).
        cursor = [0.5, 0.5]
        xs.move(cx, cy)

        def nudge(dx, dy):
            xs.move(cx + dx, cy + dy)
            deadline = time.time() + 30
            while xs.pointer() != (cx, cy):
                check(time.time() < deadline, "the pointer was not warped back\n" + "".join(seen))
                time.sleep(0.01)
            cursor[0] = min(max(cursor[0] + dx * 480.0 / (640 * 500), 0.0), 1.0)
            cursor[1] = min(max(cursor[1] + dy / 500.0, 0.0), 1.0)

        def pointat(x, y):
            dx = int(round(((x - wx) / 640.0 - cursor[0]) * 640 * 500 / 480.0))
            dy = int(round(((y - wy) / 480.0 - cursor[1]) * 500))
            while dx or dy:
                sx, sy = max(-150, min(150, dx)), max(-150, min(150, dy))
                nudge(sx, sy)
                dx -= sx
                dy -= sy

        def click(row, button=1):
            pointat((row[2] + row[3]) // 2, (row[0] + row[1]) // 2)
            xs.button(button)

        # Over a menu the GUI cursor takes the crosshair's place: an arrow
        # whose tip lies at the cursor's position, drawn down and to the
        # right of it (a crosshair would be centred on it). Looked at right
        # of the shortest line of text, away from any text that could
        # change as the cursor moves.
        short = min(mainrows, key=lambda row: row[3])
        size = 640 * 30 / 900.0
        tipx, tipy = short[3] + 12, short[0] - 4
        check(tipx + size < mainbox[2] + 10, "no room right of the menu's text %r" % (mainrows,))
        area = [(x, y) for y in range(tipy - 10, tipy + int(size) + 6) for x in range(tipx - 8, tipx + int(size) + 6)
                if not any(r[0] - 1 <= y <= r[1] + 1 and r[2] - 1 <= x <= r[3] + 1 for r in mainrows)]

        def changed(pixel, before):
            return [(x, y) for (x, y), was in zip(area, before)
                    if sum(abs(a - b) for a, b in zip(pixel(x, y), was)) > 60]

        # With the cursor away, the area as it stands (the world behind the
        # menu moves a little, the cursor a lot).
        pointat(tipx, tipy - 120)
        away = None
        deadline = time.time() + 30
        while True:
            w, h, pixel = readxwd(screen)
            if away is not None and not changed(pixel, away):
                break
            check(time.time() < deadline, "the menu does not settle\n" + "".join(seen))
            away = [pixel(x, y) for x, y in area]
            time.sleep(0.1)
        pointat(tipx, tipy)
        cells = steady(lambda pixel: changed(pixel, away) or None, "no GUI cursor drawn over the main menu")
        left, top = min(x for x, y in cells), min(y for x, y in cells)
        right, bottom = max(x for x, y in cells), max(y for x, y in cells)
        check(abs(left - tipx) <= 2 and abs(top - tipy) <= 2 and size * 0.4 <= right - tipx <= size + 2
              and size * 0.6 <= bottom - tipy <= size + 2,
              "GUI cursor drawn over x %d..%d, y %d..%d; its tip expected at %d, %d"
              % (left, right, top, bottom, tipx, tipy))

        click(mainrows[-3])  # options...

        def options(pixel):
            box, rows = menuscreen(pixel, wx, wy)
            return (box, rows) if box and box != mainbox and rows else None
        optbox, optrows = steady(options, "clicking options... did not open the options")
        click(optrows[0])  # the full screen checkbox
        waitline("fullscreen now 1\n")

        # Closing the options (right click) shows the dialog queued below
        # them: two lines of text, the changed setting, the question, yes, no.
        xs.button(3)

        def dialog(pixel):
            box, rows = menuscreen(pixel, wx, wy)
            return rows if box and box not in (mainbox, optbox) and len(rows) == 5 else None
        dialogrows = steady(dialog, "no apply dialog after closing the options")

        # "no" closes the dialog: the main menu is left alone.
        click(dialogrows[-1])
        poll(lambda pixel: menuscreen(pixel, wx, wy)[0] == mainbox, "the dialog did not close")

        # A game: the menus close; Escape opens the main menu and closes it.
        xs.key("slash")
        xs.type("localconnect")
        xs.key("Return")
        waitline("mainmenu now 0\n")
        nomenu = lambda pixel: menuscreen(pixel, wx, wy)[0] is None
        poll(nomenu, "the menus stay open in a game")
        xs.key("Escape")
        poll(lambda pixel: not nomenu(pixel), "Escape in a game did not open the main menu")
        xs.key("Escape")
        poll(nomenu, "a second Escape did not close the main menu")

        xs.key("slash")
        xs.type("menucheck")
        xs.key("Return")
        waitline("menus checked 7\n")
        rc, out = started.finish("".join(seen))
        check(rc == 0, "exit status %d\n%s" % (rc, out))
        check("could not load texture" not in out, "the menus name a missing picture\n" + out)
        checked = out[out.find("menu check begins"):]
        check("unknown command" not in checked and "unknown alias lookup" not in checked,
              "a menu drew with errors\n" + checked)


def case_serversmenu(home):
    """Opening the servers menu asks a master (a fake one on loopback) for
    its list and searches the LAN (a fake server answering at the test's
    LAN address, never a broadcast): both servers are listed, and saved in
    servers.cfg at quit; the master's other lines are ignored. With no
    master set the menu opens without an error and still searches."""
    import socket
    for withmaster in (True, False):
        sub = os.path.join(home, "master" if withmaster else "nomaster")
        os.makedirs(os.path.join(sub, "flag"))
        master = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        master.bind(("127.0.0.1", 0))
        master.listen(1)
        lan = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        lan.bind(("127.0.0.1", 0))
        asked, pinged = threading.Event(), threading.Event()

        def serve():
            try:
                conn, _ = master.accept()
            except OSError:
                return
            with conn:
                got = b""
                while not got.endswith(b"\n"):
                    piece = conn.recv(64)
                    if not piece:
                        return
                    got += piece
                if got == b"list\n":
                    asked.set()
                    conn.sendall(b"addserver 127.0.0.5 30000\necho from the master\n")

        def answer():
            try:
                data, sender = lan.recvfrom(5000)
            except OSError:
                return
            pinged.set()
            lan.sendto(data, sender)

        threads = [threading.Thread(target=serve, daemon=True), threading.Thread(target=answer, daemon=True)]
        for t in threads:
            t.start()
        env = {"QM_TEST_LANHOST": "127.0.0.1:%d" % lan.getsockname()[1]}
        script = (("mastername 127.0.0.1; masterport %d\n" % master.getsockname()[1] if withmaster else "") +
                  "servpingrate 1000; showgui servers; echo servers opened\n"
                  "qtick = [loopfiles f flag cfg [quit]; sleep 20 qtick]; qtick\n")
        try:
            with windowprogram(sub, script, "serverlist", (320, 240), env=env) as started:
                proc, lines = started.proc, started.lines
                seen = waitfor(proc, lines, "servers opened\n")
                check(pinged.wait(TIMEOUT), "no LAN search\n" + seen)
                if withmaster:
                    check(asked.wait(TIMEOUT), "the master was not asked\n" + seen)
                # The LAN server's answer is read by the next refresh.
                time.sleep(0.5)
                with open(os.path.join(sub, "flag", "quit.cfg"), "w") as f:
                    f.write("\n")
                seen = ended(proc, lines, seen, "the client's exit status")
        finally:
            master.close()
            lan.close()
        saved = readfile(os.path.join(sub, "servers.cfg"))
        check(re.search(r'addserver "?127\.0\.0\.1"? \d+', saved), "the LAN server is not listed\n%s\n%s" % (saved, seen))
        check(bool(re.search(r'addserver "?127\.0\.0\.5"? 30000', saved)) == withmaster,
              "the master's server (master set: %s)\n%s\n%s" % (withmaster, saved, seen))
        check("from the master" not in seen, "a line of the master's list ran\n" + seen)
        for bad in ("unknown command", "unknown alias", "error", "not replying"):
            check(bad not in seen.lower(), "%r in the log\n%s" % (bad, seen))


def case_scoreboard(home):
    """Two of our clients on a dedicated server of ours without a
    description: holding the score key (TAB, bound to showscores) on one
    shows the score window in the middle of its screen, titled with the
    server's address and listing both players with their pings (the texts
    its GUI frame drew, from the log); releasing the key hides it."""
    with xscreen(home) as xs, serversession(home) as (port, clients):
        scoreboardclients(home, port, clients, xs)


def scoreboardclients(home, port, clients, xs):
    """case_scoreboard's clients: alice on the X server xs, bob on his own."""
    joining = "stayjoined = [if (! (isconnected 1 0)) [connect 127.0.0.1 %d]]\n" % port
    spawning = "waitspawn = [if (=s (dbgplayerstate (getclientnum)) \"0 1\") [%s] [stayjoined; sleep 20 waitspawn]]\n"
    # alice takes a screenshot once bob is there and says so; with the
    # window shown (the key's doing) for 40 looks, long enough to fade in
    # and grow, she prints what the GUI draws and takes a second one.
    alicehome = os.path.join(home, "alice")
    alice, alicelines = startclient(alicehome, "alice", joining + (
        "connect 127.0.0.1 %d\n"
        + spawning % "waitbob" +
        "waitbob = [if (>= (getclientnum bob) 0) [screenshot before.png; echo ready for scores; shown = 0; waitshown] [stayjoined; sleep 20 waitbob]]\n"
        "waitshown = [if $scoreboard [shown = (+ $shown 1)]\n"
        "  if (> $shown 40) [dbgguitexts; sleep 500 [screenshot after.png; echo scores shown; waithidden]] [sleep 20 waitshown]]\n"
        "waithidden = [if $scoreboard [sleep 20 waithidden] [echo scores hidden; quit]]\n"
        "waitspawn\n") % port, display=xs.display)
    clients.append(alice)
    bob, boblines = startclient(os.path.join(home, "bob"), "bob", joining + (
        "connect 127.0.0.1 %d\n"
        + spawning % "waitalice" +
        "waitalice = [if (>= (getclientnum alice) 0) [waitgone] [stayjoined; sleep 20 waitalice]]\n"
        "waitgone = [if (< (getclientnum alice) 0) [echo alice has gone; quit] [sleep 20 waitgone]]\n"
        "waitspawn\n") % port)
    clients.append(bob)
    seenalice = waitfor(alice, alicelines, "ready for scores\n")

    pointatwindow(xs, "alice", lambda: seenalice)
    xs.hold("Tab", True)
    seenalice += waitfor(alice, alicelines, "scores shown\n")
    xs.hold("Tab", False)
    seenalice += waitfor(alice, alicelines, "scores hidden\n")
    seenalice = ended(alice, alicelines, seenalice, "alice's exit status")
    seenbob = waitfor(bob, boblines, "alice has gone\n")
    seenbob = ended(bob, boblines, seenbob, "bob's exit status")

    texts = [line[len("guitext: "):].strip() for line in seenalice.splitlines() if line.startswith("guitext: ")]
    check(texts and texts[0] == "127.0.0.1:%d" % port, "the window's first text is not the title\n" + seenalice)
    check("alice" in texts and "bob" in texts, "both players are not listed\n" + seenalice)
    check("ping" in texts, "no ping column\n" + seenalice)
    # A client that the server counts as lagging shows LAG instead of its
    # ping, which a loaded machine can bring about for a moment.
    pings = texts[texts.index("ping") + 1:texts.index("ping") + 3]
    check(len(pings) == 2 and all(p.isdigit() or p == "LAG" for p in pings), "ping column %r\n%s" % (pings, seenalice))

    # The window's background: the skin's centre, around the middle of
    # the screen, where the frame before showed none.
    def skin(name):
        path = os.path.join(alicehome, name)
        check(os.path.exists(path), "no screenshot %s\n%s" % (name, seenalice))
        w, h, pixel = readpng(path)
        return w, [(x, y) for y in range(h) for x in range(w) if skincentre(pixel(x, y))]
    w, before = skin("before.png")
    w, after = skin("after.png")
    check(len(before) < 50, "%d window pixels before the scores were shown" % len(before))
    check(len(after) > 2000, "%d window pixels with the scores shown" % len(after))
    cx = sum(x for x, _ in after) / float(len(after))
    check(abs(cx - w / 2) < w / 8, "the window's background is centred at x %d of %d" % (cx, w))
    check("illegal network message" not in seenalice + seenbob, "refused messages\n" + seenalice + seenbob)
