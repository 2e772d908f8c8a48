"""Floods of the info port of a dedicated server of ours: queries from one
address and from thousands (each a 127.x.y.z address of its own), while a
server browser pings the server as ours does, and the bytes the server
sends back are set against those it was sent, headers counted.
"""
import contextlib
import os
import resource
import selectors
import socket
import struct
import subprocess
import time

from .shared import TIMEOUT, check, failure, serversession, startreader, waitfor

# IPv4 and UDP headers: what each datagram takes on the wire beyond its bytes.
HEADERS = 28
# The browser's pings: one every PINGEVERY seconds, PINGS of them in each flood.
PINGEVERY, PINGS = 0.5, 20
# Players joined for the statistics floods to list.
PLAYERS = 8
# The server's description, 100 characters: the whole of it with the rest
# of a basic reply is more than 3 times a ping, so the reply holds what the
# browser shows, its first SHOWN characters.
DESCRIPTION = ("Quillmarrow night games, capture the flag and team play, mappers welcome, "
               "be kind to new players and")
SHOWN = 25
# The floods: a name, the query, datagrams a second, and how many addresses
# send them (in turn).
BASIC, STATS = bytes([1]), bytes([0, 1, 0xFF])
FLOODS = (("basic queries from one address", BASIC, 2000, 1),
          ("basic queries from 3000 addresses", BASIC, 2000, 3000),
          ("player statistics from 3000 addresses", STATS, 140, 3000),
          ("player statistics from 3000 addresses, fast", STATS, 2000, 3000))


def packint(n):
    """An int as the game packs it."""
    if -0x7F <= n < 0x80:
        return struct.pack("<b", n)
    if -0x8000 <= n < 0x8000:
        return b"\x80" + struct.pack("<h", n)
    return b"\x81" + struct.pack("<i", n)


def loopback(n):
    """The loopback address 127.0.0.0 + n."""
    return "127.%d.%d.%d" % ((n >> 16) & 255, (n >> 8) & 255, n & 255)


def cpuseconds(pid):
    """The processor time the process has taken (user and system)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def serverpid(port):
    """The dedicated server of ours on the port, found by its -j option."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if b"-d" in args and ("-j%d" % port).encode() in args:
            return int(entry)
    raise failure("no server process on port %d" % port)


def flood(port, query, rate, senders, seconds):
    """Sends the query to the info port at rate datagrams a second, from each
    of the sender sockets in turn, while a browser pings every PINGEVERY
    seconds; then listens one more second. Returns the pings sent and
    answered (the reply echoes the ping's time and holds the start of the
    description the browser shows), and the bytes sent and received in all,
    headers counted."""
    browser = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    browser.bind((loopback(50 << 8 | 1), 0))
    browser.setblocking(False)
    poller = selectors.DefaultSelector()
    for s in senders + [browser]:
        poller.register(s, selectors.EVENT_READ)
    target = ("127.0.0.1", port + 1)
    sent = received = 0
    pings, answered = {}, set()
    start = time.monotonic()
    queries = 0
    try:
        while True:
            now = time.monotonic() - start
            if now >= seconds + 1:
                break
            if now < seconds:
                due = int(now * rate) - queries
                for _ in range(due):
                    try:
                        senders[queries % len(senders)].sendto(query, target)
                        sent += len(query) + HEADERS
                    except BlockingIOError:
                        pass
                    queries += 1
                if len(pings) < PINGS and now >= len(pings) * PINGEVERY:
                    stamp = 1000000 + len(pings)
                    ping = packint(stamp)
                    pings[ping] = stamp
                    browser.sendto(ping, target)
                    sent += len(ping) + HEADERS
            for key, _ in poller.select(0.001):
                while True:
                    try:
                        data = key.fileobj.recv(6000)
                    except BlockingIOError:
                        break
                    received += len(data) + HEADERS
                    if key.fileobj is browser:
                        for ping in pings:
                            if data.startswith(ping) and DESCRIPTION[:SHOWN].encode() in data:
                                answered.add(ping)
    finally:
        poller.close()
        browser.close()
    return len(pings), len(answered), sent, received


@contextlib.contextmanager
def senders(count):
    """count datagram sockets, each bound to a loopback address of its own."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < count + 256:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 256), hard))
    made = []
    try:
        for i in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            made.append(s)
            s.bind((loopback(1 << 16 | (i // 250) << 8 | (i % 250 + 1)), 0))
            s.setblocking(False)
        yield made
    finally:
        for s in made:
            s.close()


def case_queryflood(home):
    """A dedicated server with PLAYERS joined players (test clients of the
    editflood program) and a 100-character description is flooded on its
    info port in turn with each of FLOODS for 10 seconds while a browser
    pings it every half second: it answers 19 of the 20 pings or more each
    time, and what it sends back is at most 3 times what it was sent,
    headers counted on both sides (the browser's included). The processor
    time the server took is printed, not held to a bar."""
    tool = os.environ.get("QM_EDITFLOOD")
    check(tool and os.path.exists(tool), "no test client (build the editflood target): %r" % tool)
    check(len(DESCRIPTION) == 100, "the description is %d characters" % len(DESCRIPTION))
    with serversession(home, 'serverdesc "%s"\n' % DESCRIPTION) as (port, clients):
        players = []
        try:
            for i in range(PLAYERS):
                player = subprocess.Popen([tool, str(port), "call", "player%d" % i], stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                players.append(player)
                clients.append(player)
                waitfor(player, startreader(player), "player%d joined\n" % i)
            pid = serverpid(port)
            problems, lines = [], []
            for what, query, rate, count in FLOODS:
                with senders(count) as socks:
                    before = cpuseconds(pid)
                    pings, answered, sent, received = flood(port, query, rate, socks, 10)
                    cpu = cpuseconds(pid) - before
                line = ("%s at %d a second: %d of %d pings answered; %d bytes back for %d, %.2f times;"
                        " the server took %.2f s of processor time" %
                        (what, rate, answered, pings, received, sent, received / sent, cpu))
                lines.append(line)
                if answered * 20 < pings * 19:
                    problems.append("%s: %d of %d pings answered" % (what, answered, pings))
                if received > 3 * sent:
                    problems.append("%s: %d bytes back for %d, more than 3 times" % (what, received, sent))
            print("\n".join(lines))
            check(not problems, "\n".join(problems + lines))
        finally:
            for player in players:
                if player.poll() is None:
                    player.stdin.close()
                    player.wait(timeout=TIMEOUT)
