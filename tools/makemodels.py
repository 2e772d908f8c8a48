#!/usr/bin/env python3
"""Writes the game's models into packages/models/: MD3 meshes built from
boxes, PNG skins (with masks: red where a part shines, green where it glows)
and the md3.cfg and md5.cfg scripts that put them together.

    python3 tools/makemodels.py [ROOT]

The models:
- five player models, each plain, "/blue" and "/red": the skeletal
  humanoid below in the row's size and colours, with its ragdoll cage, a
  power-up attachment and three armours; the body stands about 15 units
  tall, faces +x, and carries the tags "tag_weapon" (right hand),
  "tag_powerup" (above the back), "tag_shield" (chest) and "tag_muzzle"
  (ahead of the hand);
- the first-person guns "ROW/hudguns/GUN" with "/blue" and "/red", animated
  "gun idle" and "gun shoot", with "tag_muzzle" at the barrel's end;
- the held guns "vwep/GUN" ("vwep idle", "vwep shoot");
- the items, projectiles, gibs and debris (animation "mapmodel");
- the capture bases "base/neutral", "base/red" and "base/blue";
- the skulls of the collect modes, "skull/red" and "skull/blue";
- the nine single-player monsters ("ogro", "monster/rhino" ... "monster/
  spider") at their sizes, with the player animations, and the held
  weapons of six of them ("NAME/vwep");
- the map models of the single-player modes: "mapmodels/box", "barrel",
  "platform", "elevator" and "door" (animations "mapmodel" and "trigger");
- "humanoid", a skeletal md5 model: 20 bones, box limbs blended over two
  bones at the joints, one md5anim per animation the game plays, the skins
  plain, "/blue" and "/red", the four player tags and an upper-body
  animation part that turns with the view pitch at spine and neck; the
  same body as an iqm file with every animation and as smd mesh and
  animation files, loaded as "humanoid/iqm" and "humanoid/smd" (tests only).
  The players share its mesh and animations.
It also runs tools/mapmodels.py, which writes the decorative map models
beside them. Every run writes the same bytes. ROOT is the folder whose
packages/models receives them: the source tree's when left out.
"""
import math
import os
import struct

from generated import commandline
from makemd3 import md3file, writefile
from maketextures import writepng

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SKIN = 32          # skins are SKIN x SKIN, four bands of 8 rows
GUNS = ["fist", "shotg", "chaing", "rocket", "rifle", "gl", "pistol"]
IDENTITY = ((1, 0, 0), (0, 1, 0), (0, 0, 1))
# Every model drawn in the world is written in world units, beside a player
# 15 units tall, and its configuration begins with WORLDSCALE, which undoes
# the quarter scale that every load applies. Only the first-person guns,
# drawn in the view's own frame, keep the load's quarter.
WORLDSCALE = "mdlscale 400"

# --- Geometry ---------------------------------------------------------------------------
# A box: centre, half extents, turn about y (pitch, degrees) and about z
# (yaw, degrees) around a pivot, and the skin band (0..3) it is painted from.
FACES = [  # outward axis and sign, then two in-face axes in counter-clockwise order
    (0, 1, 1, 2), (0, -1, 2, 1), (1, 1, 2, 0), (1, -1, 0, 2), (2, 1, 0, 1), (2, -1, 1, 0)]


def box(center, half, band=0, pitch=0.0, yaw=0.0, pivot=None):
    return {"c": center, "h": half, "band": band, "pitch": pitch, "yaw": yaw, "pivot": pivot or center}


def turn(p, b):
    """p turned about y by the box's pitch, then about z by its yaw, around its pivot."""
    x, y, z = (p[i] - b["pivot"][i] for i in range(3))
    a = math.radians(b["pitch"])
    x, z = x * math.cos(a) + z * math.sin(a), -x * math.sin(a) + z * math.cos(a)
    a = math.radians(b["yaw"])
    x, y = x * math.cos(a) - y * math.sin(a), x * math.sin(a) + y * math.cos(a)
    return (x + b["pivot"][0], y + b["pivot"][1], z + b["pivot"][2])


def turnvector(v, b):
    origin = turn((0, 0, 0), b)
    p = turn(v, b)
    return tuple(p[i] - origin[i] for i in range(3))


def packnormal(n):
    """The MD3 normal of n, given in the file's frame as the positions are:
    high byte the angle about z, low byte the angle from +z. The reader
    mirrors y in the normals it unpacks as in the positions."""
    lng = math.acos(max(-1.0, min(1.0, n[2])))
    lat = math.atan2(n[1], n[0])
    tobyte = lambda a: int(round(a * 255 / (2 * math.pi))) & 255
    return tobyte(lat) << 8 | tobyte(lng)


def tofile(v):
    return max(-32768, min(32767, int(round(v * 64))))


def surface(name, frames):
    """One surface from frames, each a list of boxes (the same count and
    bands in every frame): vertices, texture coordinates, triangles
    (clockwise seen from outside: the reader's mirror in y turns them)."""
    uvs, tris, verts = [], [], []
    for fi, boxes in enumerate(frames):
        index = 0
        for b in boxes:
            for axis, sign, u, v in FACES:
                normal = [0, 0, 0]
                normal[axis] = sign
                n = packnormal(turnvector(tuple(normal), b))
                if fi == 0:
                    tris += [(index, index + 2, index + 1), (index, index + 3, index + 2)]
                for cu, cv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                    p = [0.0, 0.0, 0.0]
                    p[axis] = sign * b["h"][axis]
                    p[u] = cu * b["h"][u]
                    p[v] = cv * b["h"][v]
                    p = turn(tuple(b["c"][i] + p[i] for i in range(3)), b)
                    verts.append((tofile(p[0]), tofile(p[1]), tofile(p[2]), n))
                    if fi == 0:
                        uvs.append(((cu + 1) / 2 * 0.75 + 0.125, (b["band"] * 8 + 1.5 + (cv + 1) / 2 * 5) / SKIN))
                    index += 1
    return {"name": name, "verts": verts, "uvs": uvs, "tris": tris}


def writemd3(path, frames, tags=None):
    """frames: per frame a list of boxes; tags: per frame a list of (name, origin)."""
    tagrecords = []
    for f in range(len(frames)):
        for name, origin in (tags[f] if tags else []):
            tagrecords.append((name, tuple(float(c) for c in origin), IDENTITY))
    writefile(path, md3file(len(frames), [surface("body", frames)], tagrecords))


# --- Skins ------------------------------------------------------------------------------
def shade(colour, k):
    return tuple(min(255, int(c * k)) for c in colour)


def writeskin(path, bands):
    """Four bands of 8 rows in the given colours, each lit a little from the top."""
    rows = []
    for y in range(SKIN):
        colour = bands[y // 8]
        k = 1.1 - 0.2 * (y % 8) / 7
        rows.append([shade(colour, k * (0.92 if (x // 4 + y // 4) % 2 else 1.0)) for x in range(SKIN)])
    writepng(path, SKIN, rows, 3)


def writemasks(path, shine, glow):
    """Per band: red (shine) and green (glow) levels."""
    rows = [[(shine[y // 8], glow[y // 8], 0)] * SKIN for y in range(SKIN)]
    writepng(path, SKIN, rows, 3)


def writecfg(path, lines):
    writefile(path, ("\n".join(lines) + "\n").encode())


TEAMS = {"": None, "blue": (40, 70, 230), "red": (220, 40, 30)}

# --- Players ----------------------------------------------------------------------------
# Rows: name, body colour, limb colour, head colour, accent, the shoulder
# half width of the armour plates, and the size of the body in percent.
# Each row is the skeletal humanoid (below) in its own size and skins, with
# the humanoid's tags, animations and ragdoll cage. A skeletal load takes a
# quarter of the scale mdlscale set: 400 draws the file's units.
PLAYERS = [
    ("mrfixit", (120, 140, 110), (90, 90, 100), (200, 170, 140), (250, 220, 60), 2.6, 100),
    ("snoutx10k", (170, 120, 70), (120, 90, 60), (190, 150, 110), (60, 250, 120), 2.4, 96),
    ("ogro2", (90, 130, 60), (80, 100, 50), (110, 150, 80), (250, 80, 40), 3.2, 108),
    ("inky", (60, 60, 90), (40, 40, 60), (90, 80, 140), (200, 120, 250), 2.1, 92),
    ("captaincannon", (150, 60, 50), (70, 60, 60), (210, 180, 150), (250, 250, 250), 2.7, 104),
]
POWERUPS = {"mrfixit": "horns", "snoutx10k": "wings"}
ARMOURS = {"blue": (60, 110, 250), "green": (60, 200, 80), "yellow": (240, 210, 50)}


def writeplayer(root, row):
    name, body, limb, head, accent, shoulder, size = row
    folder = os.path.join(root, name)
    os.makedirs(folder, exist_ok=True)
    for team, colour in TEAMS.items():
        writeskin(os.path.join(folder, (team or "skin") + ".png"), [colour or body, limb, head, accent])
    writemasks(os.path.join(folder, "masks.png"), (90, 30, 60, 200), (0, 0, 0, 255))
    for team in TEAMS:
        if team:
            os.makedirs(os.path.join(folder, team), exist_ok=True)
        writecfg(os.path.join(folder, team, "md5.cfg"),
                 ["mdlscale %d" % (size * 4)] +
                 humancfg("md5", "humanoid.md5mesh", team or "skin", animfile, True, ragdollcommands(), name))
    # Attachments: the power-up above the back, three armours on the chest.
    powerup = POWERUPS.get(name, "quad")
    writeattachment(root, "%s/%s" % (name, powerup), "powerup", powerupboxes(powerup), accent)
    for kind, colour in ARMOURS.items():
        writeattachment(root, "%s/armor/%s" % (name, kind), "shield",
                        [[box((0, 0, 0), (0.4, shoulder * 0.75, 2.2), 0), box((0.3, 0, 0.5), (0.3, 0.8, 0.8), 3)]], colour)


def powerupboxes(kind):
    """Two frames of the power-up attachment, pulsing."""
    frames = []
    for k in (1.0, 1.15):
        if kind == "horns":
            frames.append([box((0.5, s * 1.2, 2.5 * k), (0.3, 0.3, 1.2 * k), 3, 0, 0) for s in (-1, 1)])
        elif kind == "wings":
            frames.append([box((-0.3, s * 2.5 * k, 0.5), (0.2, 2.0 * k, 1.2), 3, 0, s * 15 * k, (0, 0, 0.5)) for s in (-1, 1)])
        else:
            frames.append([box((-0.8, 0, 0.5), (0.8 * k, 0.8 * k, 0.8 * k), 3, 0, 45)])
    return frames


def writeattachment(root, name, anim, frames, colour):
    folder = os.path.join(root, name)
    os.makedirs(folder, exist_ok=True)
    writemd3(os.path.join(folder, "tris.md3"), frames)
    writeskin(os.path.join(folder, "skin.png"), [colour, shade(colour, 0.7), colour, shade(colour, 1.3)])
    writemasks(os.path.join(folder, "masks.png"), (120, 120, 120, 200), (60, 60, 60, 255))
    writecfg(os.path.join(folder, "md3.cfg"), [
        WORLDSCALE, "md3load tris.md3", 'md3skin "*" skin.png masks.png', 'md3anim "%s" 0 %d 4' % (anim, len(frames))])


# --- Guns -------------------------------------------------------------------------------
# Per gun: barrels (length, half thickness, count), body half size, grip.
GUNSHAPES = {
    "fist": (0.0, 0.0, 0, (1.2, 1.0, 1.0)),
    "shotg": (9.0, 0.45, 2, (3.0, 0.9, 1.0)),
    "chaing": (8.0, 0.3, 4, (3.5, 1.1, 1.1)),
    "rocket": (10.0, 1.1, 1, (3.0, 1.2, 1.2)),
    "rifle": (12.0, 0.3, 1, (4.0, 0.7, 0.9)),
    "gl": (6.0, 0.9, 1, (3.0, 1.1, 1.3)),
    "pistol": (4.0, 0.35, 1, (1.8, 0.5, 0.9)),
}


def gunframe(gun, recoil, spin, scale):
    """The gun's boxes with the grip at the origin, pointing +x; and its muzzle."""
    length, thick, count, body = GUNSHAPES[gun]
    boxes = [box((body[0] - 1 - recoil, 0, body[2] * 0.5), body, 0),
             box((-0.5 - recoil, 0, -1.0), (0.5, 0.4, 1.2), 1)]
    if gun == "fist":
        boxes = [box((1.5 - recoil * 3, 0, 0), (1.4, 1.0, 1.2), 1), box((2.6 - recoil * 3, 0, 0.9), (0.4, 0.9, 0.3), 3)]
        muzzle = (3.0 - recoil * 3, 0, 0)
    else:
        for i in range(count):
            a = 2 * math.pi * i / count + math.radians(spin)
            oy, oz = (math.cos(a) * thick * 1.3, math.sin(a) * thick * 1.3) if count > 1 else (0, 0)
            boxes.append(box((2 * body[0] - 1 + length / 2 - recoil, oy, body[2] * 0.5 + oz), (length / 2, thick, thick), 3))
        muzzle = (2 * body[0] - 1 + length - recoil, 0, body[2] * 0.5)
    for b in boxes:
        b["c"] = tuple(c * scale for c in b["c"])
        b["h"] = tuple(h * scale for h in b["h"])
        b["pivot"] = tuple(c * scale for c in b["pivot"])
    return boxes, tuple(c * scale for c in muzzle)


def gunframes(gun, scale, offset):
    """Frame 0 idle, frames 1..3 the shot's recoil; muzzle tags with the offset."""
    frames, tags = [], []
    for recoil, spin in ((0, 0), (1.0, 30), (0.6, 60), (0.2, 90)):
        boxes, muzzle = gunframe(gun, recoil, spin, scale)
        for b in boxes:
            b["c"] = tuple(b["c"][i] + offset[i] for i in range(3))
            b["pivot"] = tuple(b["pivot"][i] + offset[i] for i in range(3))
        frames.append(boxes)
        tags.append([("tag_muzzle", tuple(muzzle[i] + offset[i] for i in range(3)))])
    return frames, tags


GUNCOLOURS = {"fist": (200, 170, 140), "shotg": (120, 90, 60), "chaing": (110, 110, 120), "rocket": (80, 110, 70),
              "rifle": (70, 70, 80), "gl": (100, 100, 60), "pistol": (90, 90, 100)}
# The first-person gun folders of the player rows (row 2 uses row 0's).
HUDGUNS = {"mrfixit": (150, 150, 160), "snoutx10k": (170, 130, 90), "inky": (90, 80, 140), "captaincannon": (160, 70, 60)}


def writehudguns(root, folder, tint):
    base = os.path.join(root, folder)
    for gun in GUNS:
        path = os.path.join(base, gun)
        os.makedirs(path, exist_ok=True)
        # Below and to the right of the eye, pointing ahead.
        frames, tags = gunframes(gun, 0.6, (4.0, -2.5, -3.0))
        writemd3(os.path.join(path, "tris.md3"), frames, tags)
        colour = tuple((a + b) // 2 for a, b in zip(GUNCOLOURS[gun], tint))
        for team, teamcolour in TEAMS.items():
            accent = teamcolour or (250, 200, 60)
            writeskin(os.path.join(path, (team or "skin") + ".png"), [colour, shade(colour, 0.6), colour, accent])
        writemasks(os.path.join(path, "masks.png"), (160, 60, 160, 220), (0, 0, 0, 200))
        for team in TEAMS:
            lines = []
            if team:
                os.makedirs(os.path.join(path, team), exist_ok=True)
                lines.append("md3dir %s/%s" % (folder, gun))
            lines += ["md3load tris.md3", 'md3skin "*" %s.png masks.png' % (team or "skin"),
                      'md3anim "gun idle" 0 1 10', 'md3anim "gun shoot" 1 3 20']
            writecfg(os.path.join(path, team, "md3.cfg"), lines)


def writevweps(root):
    for gun in GUNS:
        path = os.path.join(root, "vwep", gun)
        os.makedirs(path, exist_ok=True)
        frames, tags = gunframes(gun, 0.45, (0, 0, 0))
        writemd3(os.path.join(path, "tris.md3"), frames, tags)
        writeskin(os.path.join(path, "skin.png"), [GUNCOLOURS[gun], shade(GUNCOLOURS[gun], 0.6), GUNCOLOURS[gun],
                                                   (250, 200, 60)])
        writecfg(os.path.join(path, "md3.cfg"), [WORLDSCALE, "md3load tris.md3", 'md3skin "*" skin.png',
                                                 'md3anim "vwep idle" 0 1 10', 'md3anim "vwep shoot" 1 3 20'])


# --- Items, projectiles, gibs and debris ----------------------------------------------------
def itemboxes(kind):
    """Beside a player 15 units tall: the ammo crates knee high, health,
    armour and power-ups a little higher, the teleporter's pad as wide as a
    player."""
    crate = lambda w, h: [box((0, 0, h), (w, w, h), 0), box((0, 0, 2 * h + 0.3), (w * 0.6, w * 0.6, 0.3), 3)]
    shapes = {
        "ammo/shells": crate(3.0, 1.9), "ammo/bullets": crate(2.7, 2.1), "ammo/rockets": crate(3.3, 2.4),
        "ammo/rrounds": crate(2.4, 1.6), "ammo/grenades": crate(3.0, 2.2), "ammo/cartridges": crate(2.3, 1.7),
        "health": [box((0, 0, 3), (1.2, 3.3, 1.2), 3), box((0, 0, 3), (1.2, 1.2, 3.3), 3)],
        "boost": [box((0, 0, 3.8), (1.5, 3.9, 1.5), 3), box((0, 0, 3.8), (1.5, 1.5, 3.9), 3)],
        "armor/green": [box((0, 0, 3.6), (1.2, 3.6, 3.6), 0), box((0.7, 0, 4.3), (0.7, 1.4, 1.4), 3)],
        "armor/yellow": [box((0, 0, 3.6), (1.2, 3.6, 3.6), 0), box((0.7, 0, 4.3), (0.7, 1.4, 1.4), 3)],
        "quad": [box((0, 0, 4.5), (2.4, 2.4, 2.4), 3, 45, 45, (0, 0, 4.5))],
        "teleporter": [box((0, 0, 0.3), (5, 5, 0.3), 0), box((0, 0, 0.8), (3.4, 3.4, 0.2), 3)],
        "carrot": [box((0, 0, 3), (0.6, 0.6, 3), 3, 20, 0, (0, 0, 0)), box((0, 0, 6.5), (0.3, 1.0, 0.8), 1)],
        "checkpoint": [box((0, 0, 4), (0.3, 0.3, 4), 1), box((0, 1.2, 6.5), (0.1, 1.2, 0.9), 3)],
        "projectiles/rocket": [box((0, 0, 0), (2.0, 0.5, 0.5), 0), box((-1.6, 0, 0), (0.4, 0.9, 0.9), 1)],
        "projectiles/grenade": [box((0, 0, 0), (0.8, 0.8, 0.8), 0, 45, 45, (0, 0, 0))],
    }
    # The flags of the flag modes: a pole with its cloth and a foot.
    for colour in ("red", "blue", "neutral"):
        shapes["flags/" + colour] = [box((0, 0, 9), (0.3, 0.3, 9), 1), box((0, 2.6, 15.5), (0.15, 2.4, 2.2), 3),
                                     box((0, 0, 0.3), (1.5, 1.5, 0.3), 0)]
    # The skulls of the collect modes: a cranium with dark eyes and a jaw, facing +x.
    for colour in ("red", "blue"):
        shapes["skull/" + colour] = [box((0, 0, 2.4), (1.6, 1.4, 1.4), 0), box((0.5, 0, 0.7), (1.0, 1.0, 0.5), 2),
                                     box((1.55, 0.55, 2.3), (0.1, 0.35, 0.3), 1),
                                     box((1.55, -0.55, 2.3), (0.1, 0.35, 0.3), 1)]
    for i in range(3):
        shapes["gibs/gib%02d" % (i + 1)] = [box((0, 0, 0), (0.6 + 0.3 * i, 0.5, 0.4 + 0.1 * i), 0, 20 * i, 35 * i, (0, 0, 0))]
    for folder in ("debris", "barreldebris"):
        for i in range(4):
            shapes["%s/debris%02d" % (folder, i + 1)] = [
                box((0, 0, 0), (0.5 + 0.4 * (i % 2), 0.4 + 0.2 * i, 0.3), 0, 15 * i, 50 * i, (0, 0, 0))]
    return shapes


ITEMCOLOURS = {"ammo": (150, 120, 60), "health": (230, 230, 230), "boost": (230, 60, 60), "armor/green": (60, 200, 80),
               "armor/yellow": (240, 210, 50), "quad": (150, 60, 250), "teleporter": (60, 150, 230),
               "carrot": (240, 130, 30), "checkpoint": (220, 220, 60), "projectiles": (120, 120, 110),
               "gibs": (150, 30, 20), "debris": (110, 100, 90), "barreldebris": (150, 70, 40),
               "flags/red": (220, 40, 30), "flags/blue": (40, 70, 230), "flags/neutral": (230, 230, 230),
               "skull/red": (230, 90, 70), "skull/blue": (80, 110, 240)}
GLOWING = ("health", "boost", "quad", "teleporter", "projectiles/rocket")


def writeitems(root):
    for name, boxes in itemboxes(None).items():
        path = os.path.join(root, name)
        os.makedirs(path, exist_ok=True)
        writemd3(os.path.join(path, "tris.md3"), [boxes])
        key = name if name in ITEMCOLOURS else name.split("/")[0]
        colour = ITEMCOLOURS[key]
        writeskin(os.path.join(path, "skin.png"), [colour, shade(colour, 0.6), colour, shade(colour, 1.4)])
        lines = [WORLDSCALE, "md3load tris.md3"]
        if name in GLOWING:
            writemasks(os.path.join(path, "masks.png"), (120, 60, 120, 200), (0, 0, 0, 255))
            lines.append('md3skin "*" skin.png masks.png')
        else:
            lines.append('md3skin "*" skin.png')
        lines.append('md3anim "mapmodel" 0 1 10')
        writecfg(os.path.join(path, "md3.cfg"), lines)


# The bases of the capture modes: a low round-cornered plinth with a post
# and a crown, 14 units tall, in neutral green, red and blue.
BASECOLOURS = {"neutral": (70, 170, 90), "red": (200, 60, 50), "blue": (60, 90, 210)}


def writebases(root):
    boxes = [box((0, 0, 1), (8, 8, 1), 0), box((0, 0, 1), (6, 10, 0.9), 0, 0, 45, (0, 0, 0)),
             box((0, 0, 6.5), (1.2, 1.2, 4.5), 1), box((0, 0, 12.5), (3, 3, 1.5), 3, 0, 45, (0, 0, 12.5))]
    for name, colour in BASECOLOURS.items():
        path = os.path.join(root, "base", name)
        os.makedirs(path, exist_ok=True)
        writemd3(os.path.join(path, "tris.md3"), [boxes])
        writeskin(os.path.join(path, "skin.png"), [colour, shade(colour, 0.6), colour, shade(colour, 1.4)])
        writemasks(os.path.join(path, "masks.png"), (60, 30, 60, 200), (0, 0, 0, 255))
        writecfg(os.path.join(path, "md3.cfg"), [WORLDSCALE, "md3load tris.md3", 'md3skin "*" skin.png masks.png',
                                                 'md3anim "mapmodel" 0 1 10'])


# --- Monsters ---------------------------------------------------------------------------------
# The single-player monsters: hunched box bodies in their own colours and
# shapes, 15 units tall at scale 1 and scaled to their size in the monster
# table (bscale / 10; the game gives them the eye at 8 and 7 above it), with
# the held weapons of those that hold one, scaled with them. Rows: folder,
# body, limb, head and accent colours, shoulder half width, torso half
# depth, head half size, snout length, horns, scale, held gun shape or None.
MONSTERS = [
    ("ogro", (90, 140, 50), (70, 100, 40), (120, 160, 70), (250, 120, 30), 3.2, 1.8, 1.6, 0.6, False, 1.0, "gl"),
    ("monster/rhino", (130, 120, 110), (100, 90, 80), (150, 140, 130), (240, 240, 200), 3.0, 2.2, 1.5, 2.0, True, 1.0,
     None),
    ("monster/rat", (120, 90, 70), (90, 70, 50), (150, 110, 90), (230, 60, 60), 2.2, 1.3, 1.2, 1.4, False, 1.4,
     "shotg"),
    ("monster/slith", (60, 110, 60), (40, 80, 40), (80, 140, 80), (250, 250, 90), 2.0, 1.2, 1.2, 1.8, False, 1.8,
     "rifle"),
    ("monster/bauul", (60, 190, 190), (40, 130, 130), (80, 210, 210), (250, 90, 40), 3.4, 2.0, 1.5, 0.0, True, 2.4,
     "rocket"),
    ("monster/hellpig", (200, 90, 90), (160, 60, 60), (220, 120, 120), (250, 220, 60), 3.0, 2.4, 1.5, 1.6, False, 1.5,
     None),
    ("monster/knight", (140, 150, 170), (100, 110, 130), (170, 180, 200), (60, 160, 250), 2.8, 1.6, 1.3, 0.0, True, 1.8,
     "chaing"),
    ("monster/goblin", (150, 160, 60), (110, 120, 40), (170, 180, 80), (200, 60, 200), 2.0, 1.2, 1.4, 0.8, False, 1.0,
     "pistol"),
    ("monster/spider", (50, 40, 40), (30, 25, 25), (70, 50, 50), (250, 30, 30), 3.6, 1.2, 1.0, 0.0, False, 1.0, None),
]

# Monster animations: names, poses, frames per second. A pose: (stride of
# the legs, reach of the arms, hunch forward, crouch) in degrees and units.
MONSTER_STAND = [(0, 20, 15, 0), (0, 24, 18, 0.2)]
MONSTERANIMS = [
    ("idle", MONSTER_STAND, 2),
    ("forward|backward|left|right", [(35, 30, 20, 0), (0, 25, 22, 0.4), (-35, 30, 20, 0), (0, 25, 22, 0.4)], 8),
    ("dying", [(0, 40, 0, 1), (10, 60, -30, 3), (15, 80, -60, 6), (10, 90, -85, 8)], 8),
    ("dead", [(10, 90, -85, 8)], 1),
    ("pain", [(0, 60, -10, 0.5), (0, 35, 5, 0.2)], 8),
    ("jump", [(25, 50, 10, -0.5), (-15, 40, 15, 0)], 4),
    ("sink|swim", [(20, 100, 30, 0), (-20, 140, 30, 0)], 4),
    ("edit|lag|taunt|win|lose", MONSTER_STAND, 2),
    ("hold 1|hold 2|hold 3|hold 4|hold 5|hold 6|hold 7", [(0, 80, 15, 0)], 1),
    ("attack 1|attack 2|attack 3|attack 4|attack 5|attack 6|attack 7", [(0, 100, 25, 0), (0, 80, 15, 0)], 10),
]


def monsterpose(row, pose, k):
    """The boxes of one pose and the hand's tags, scaled by k."""
    shoulder, depth, head, snout, horns = row[5:10]
    stride, reach, hunch, crouch = pose
    hip = (0.0, 0.0, 6.0 - crouch)
    boxes = []
    for side in (-1, 1):
        boxes.append(box((0, side * 1.2, 3.0 - crouch), (0.9, 0.8, 3.0), 1, side * stride, 0,
                         (0, side * 1.2, 6.0 - crouch)))
    torso = box((0, 0, 9.5 - crouch), (depth, shoulder * 0.8, 3.5), 0, hunch, 0, hip)
    boxes.append(torso)
    neck = turn((depth * 0.6, 0, 13.0 - crouch), torso)
    boxes.append(box((neck[0] + head * 0.5, 0, neck[2] + head * 0.6), (head, head, head), 2, hunch * 0.5, 0, neck))
    # The eyes: a glowing strip; a snout below them; horns above.
    boxes.append(box((neck[0] + head * 1.5 + 0.1, 0, neck[2] + head * 0.8), (0.15, head * 0.7, 0.25), 3, 0, 0, neck))
    if snout > 0:
        boxes.append(box((neck[0] + head * 1.5 + snout / 2, 0, neck[2] + head * 0.2), (snout / 2, 0.7, 0.5), 2, 0, 0,
                         neck))
    if horns:
        for side in (-1, 1):
            boxes.append(box((neck[0] + head * 0.5, side * head * 0.9, neck[2] + head * 1.9), (0.3, 0.3, head * 0.8), 3,
                             -20, 0, neck))
    shoulderz = 12.0 - crouch
    arms = []
    for side in (-1, 1):
        s = turn((0, side * (shoulder + 0.4), shoulderz), torso)
        arms.append(box((s[0], s[1], s[2] - 3.0), (0.7, 0.7, 3.1), 1, -reach, 0, s))
    boxes += arms
    # The right hand (-y) holds the weapon.
    s = turn((0, -(shoulder + 0.4), shoulderz), torso)
    hand = turn((s[0], s[1], s[2] - 5.8), arms[0])
    muzzle = turn((s[0] + 4.0, s[1], s[2] - 5.8), arms[0])
    for b in boxes:
        for key in ("c", "h", "pivot"):
            b[key] = tuple(v * k for v in b[key])
    tags = [("tag_weapon", tuple(v * k for v in hand)), ("tag_muzzle", tuple(v * k for v in muzzle))]
    return boxes, tags


def writemonster(root, row):
    folder, body, limb, head, accent = row[:5]
    k, vwep = row[10], row[11]
    path = os.path.join(root, folder)
    os.makedirs(path, exist_ok=True)
    frames, tags, anims = [], [], []
    for animname, poses, speed in MONSTERANIMS:
        anims.append('md3anim "%s" %d %d %d' % (animname, len(frames), len(poses), speed))
        for pose in poses:
            b, t = monsterpose(row, pose, k)
            frames.append(b)
            tags.append(t)
    writemd3(os.path.join(path, "tris.md3"), frames, tags)
    writeskin(os.path.join(path, "skin.png"), [body, limb, head, accent])
    writemasks(os.path.join(path, "masks.png"), (60, 30, 60, 160), (0, 0, 0, 255))
    writecfg(os.path.join(path, "md3.cfg"),
             [WORLDSCALE, "md3load tris.md3", 'md3skin "*" skin.png masks.png'] + anims)
    if not vwep:
        return
    gunpath = os.path.join(path, "vwep")
    os.makedirs(gunpath, exist_ok=True)
    gframes, gtags = gunframes(vwep, 0.45 * k, (0, 0, 0))
    writemd3(os.path.join(gunpath, "tris.md3"), gframes, gtags)
    colour = GUNCOLOURS[vwep]
    writeskin(os.path.join(gunpath, "skin.png"), [colour, shade(colour, 0.6), colour, accent])
    writecfg(os.path.join(gunpath, "md3.cfg"), [WORLDSCALE, "md3load tris.md3", 'md3skin "*" skin.png',
                                                'md3anim "vwep idle" 0 1 10', 'md3anim "vwep shoot" 1 3 20'])


# --- Map models of the single-player modes -------------------------------------------------
# Map-model slots 8..12 of the default map settings (tools/mapmodels.py
# lists them after its own): a box and a barrel that shots push, a platform,
# an elevator, and a door that slides up in its "trigger" animation,
# standing on the origin.
def barrelboxes(radius, height):
    """An eight-sided drum: two square boxes a quarter turn apart, and hoops."""
    side = radius * 0.92
    return [box((0, 0, height / 2), (side, side, height / 2), 0, 0, 0),
            box((0, 0, height / 2), (side, side, height / 2), 0, 0, 45),
            box((0, 0, height * 0.25), (radius, radius * 0.4, 0.5), 3),
            box((0, 0, height * 0.75), (radius, radius * 0.4, 0.5), 3)]


DOORFRAMES = 8
DOORRISE = 28.0


def doorframes():
    """Frame 0 shut; frames 1..8 the door sliding up, its handle with it."""
    frames = []
    for f in range(DOORFRAMES + 1):
        lift = DOORRISE * f / DOORFRAMES
        frames.append([box((0, 0, 16 + lift), (1.5, 12, 16), 0), box((1.6, 0, 16 + lift), (0.1, 2, 1.0), 3)])
    return frames


MAPMODELS = {
    "box": ([[box((0, 0, 6), (6, 6, 6), 0), box((0, 0, 12.1), (4.5, 4.5, 0.1), 1)]], (150, 110, 60), None),
    "barrel": ([barrelboxes(5, 14)], (170, 50, 30), None),
    "platform": ([[box((0, 0, 2), (16, 16, 2), 0), box((0, 0, 4.05), (14, 14, 0.05), 3)]], (110, 110, 120), None),
    "elevator": ([[box((0, 0, 2), (12, 12, 2), 0), box((0, 0, 4.05), (10, 10, 0.05), 3)]], (90, 120, 150), None),
    "door": (doorframes(), (120, 90, 60), 'md3anim "trigger" 1 %d 8' % DOORFRAMES),
}


def writemapmodels(root):
    for name, (frames, colour, trigger) in MAPMODELS.items():
        path = os.path.join(root, "mapmodels", name)
        os.makedirs(path, exist_ok=True)
        writemd3(os.path.join(path, "tris.md3"), frames)
        writeskin(os.path.join(path, "skin.png"), [colour, shade(colour, 0.6), colour, shade(colour, 1.4)])
        lines = [WORLDSCALE, "md3load tris.md3", 'md3skin "*" skin.png', 'md3anim "mapmodel" 0 1 10']
        if trigger:
            lines.append(trigger)
        writecfg(os.path.join(path, "md3.cfg"), lines)


# --- The skeletal humanoid (md5) ----------------------------------------------------------
# Bones: name, parent, head position in the bind pose (every bind orientation
# is the identity). "l" is +y, "r" is -y; the body faces +x like the players.
HUMANBONES = [
    ("root", -1, (0, 0, 6.5)), ("spine", 0, (0, 0, 8.0)), ("chest", 1, (0, 0, 10.0)), ("neck", 2, (0, 0, 12.2)),
    ("head", 3, (0, 0, 13.0)),
    ("shoulder.l", 2, (0, 1.0, 11.8)), ("upperarm.l", 5, (0, 2.3, 11.8)), ("forearm.l", 6, (0, 2.3, 9.4)),
    ("hand.l", 7, (0, 2.3, 7.2)),
    ("shoulder.r", 2, (0, -1.0, 11.8)), ("upperarm.r", 9, (0, -2.3, 11.8)), ("forearm.r", 10, (0, -2.3, 9.4)),
    ("hand.r", 11, (0, -2.3, 7.2)),
    ("thigh.l", 0, (0, 1.0, 6.3)), ("shin.l", 13, (0, 1.0, 3.4)), ("foot.l", 14, (0, 1.0, 0.6)),
    ("thigh.r", 0, (0, -1.0, 6.3)), ("shin.r", 16, (0, -1.0, 3.4)), ("foot.r", 17, (0, -1.0, 0.6)),
    ("gun", 12, (1.2, -2.3, 6.4)),
]
# Boxes: bone, centre, half extents, band, and the bone the end nearest the
# parent blends with (None: the box follows its bone alone).
HUMANBOXES = [
    ("root", (0, 0, 6.6), (1.2, 1.9, 0.9), 1, None),
    ("spine", (0, 0, 9.0), (1.1, 1.8, 1.0), 0, "root"),
    ("chest", (0, 0, 11.0), (1.3, 2.1, 1.0), 0, "spine"),
    ("neck", (0, 0, 12.6), (0.4, 0.4, 0.4), 2, "chest"),
    ("head", (0, 0, 14.0), (1.2, 1.1, 1.0), 2, "neck"),
    ("upperarm.l", (0, 2.3, 10.6), (0.5, 0.5, 1.2), 1, "shoulder.l"),
    ("forearm.l", (0, 2.3, 8.3), (0.45, 0.45, 1.1), 1, "upperarm.l"),
    ("hand.l", (0, 2.3, 6.8), (0.4, 0.35, 0.4), 2, "forearm.l"),
    ("upperarm.r", (0, -2.3, 10.6), (0.5, 0.5, 1.2), 1, "shoulder.r"),
    ("forearm.r", (0, -2.3, 8.3), (0.45, 0.45, 1.1), 1, "upperarm.r"),
    ("hand.r", (0, -2.3, 6.8), (0.4, 0.35, 0.4), 2, "forearm.r"),
    ("thigh.l", (0, 1.0, 4.9), (0.7, 0.65, 1.4), 1, "root"),
    ("shin.l", (0, 1.0, 2.0), (0.6, 0.55, 1.4), 1, "thigh.l"),
    ("foot.l", (0.4, 1.0, 0.3), (0.9, 0.5, 0.3), 3, "shin.l"),
    ("thigh.r", (0, -1.0, 4.9), (0.7, 0.65, 1.4), 1, "root"),
    ("shin.r", (0, -1.0, 2.0), (0.6, 0.55, 1.4), 1, "thigh.r"),
    ("foot.r", (0.4, -1.0, 0.3), (0.9, 0.5, 0.3), 3, "shin.r"),
    ("head", (1.25, 0, 14.1), (0.1, 0.8, 0.25), 3, None),
    ("gun", (0.9, -2.3, 6.4), (1.2, 0.25, 0.35), 3, None),
]
HUMANNAMES = [b[0] for b in HUMANBONES]
# The game's animations: name, poses, frames per second. A pose: leg swing,
# arm pitch, body lean, body drop (as the md3 players), and a turn of the
# whole body about z for strafing.
HUMANANIMS = [
    ("idle", [(0, 10, 0, 0, 0), (0, 14, 2, 0.1, 0)], 2),
    ("forward", [(30, 20, 6, 0, 0), (0, 15, 6, 0.3, 0), (-30, 20, 6, 0, 0), (0, 15, 6, 0.3, 0)], 8),
    ("backward", [(-25, 20, -4, 0, 0), (0, 15, -4, 0.3, 0), (25, 20, -4, 0, 0), (0, 15, -4, 0.3, 0)], 8),
    ("left", [(25, 20, 0, 0, 20), (0, 15, 0, 0.3, 20), (-25, 20, 0, 0, 20), (0, 15, 0, 0.3, 20)], 8),
    ("right", [(25, 20, 0, 0, -20), (0, 15, 0, 0.3, -20), (-25, 20, 0, 0, -20), (0, 15, 0, 0.3, -20)], 8),
    ("jump", [(20, 40, 0, -0.5, 0), (-10, 30, 0, 0, 0)], 4),
    ("sink", [(10, 60, 0, 0, 0), (-10, 70, 0, 0, 0)], 2),
    ("swim", [(25, 110, 30, 0, 0), (-25, 150, 30, 0, 0)], 4),
    ("pain", [(0, 40, -15, 0.5, 0), (0, 20, -5, 0.2, 0)], 8),
    ("dying", [(0, 30, -20, 1, 0), (10, 50, -45, 3, 0), (15, 70, -70, 5, 0), (10, 80, -90, 6, 0)], 8),
    ("dead", [(10, 80, -90, 6, 0)], 1),
    ("edit", [(0, 90, 0, 0, 0)], 1),
    ("lag", [(0, 0, 15, 0.5, 0)], 1),
    ("taunt", [(0, 150, -5, 0, 0), (0, 170, -10, 0, 0)], 4),
    ("win", [(15, 170, 0, -0.5, 0), (-15, 150, 0, 0, 0)], 4),
    ("lose", [(0, 0, 30, 2, 0), (0, 5, 35, 2.5, 0)], 2),
] + [("hold %d" % i, [(0, 80, 0, 0, 0), (0, 82, 1, 0, 0)], 2) for i in range(1, 8)] \
  + [("attack %d" % i, [(0, 95, -4, 0, 0), (0, 80 + i, 0, 0, 0)], 10) for i in range(1, 8)]


def quatmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz)


def axisquat(axis, degrees):
    a = math.radians(degrees) / 2
    q = [0.0, 0.0, 0.0, math.cos(a)]
    q[axis] = math.sin(a)
    return tuple(q)


def fnum(v):
    """A number as the files write it: six decimals, no negative zero."""
    text = "%.6f" % v
    return "0.000000" if text == "-0.000000" else text


def filequat(q):
    """x, y and z of the quaternion whose w is not positive (the files keep
    only those; the reader makes w negative)."""
    if q[3] > 0:
        q = tuple(-c for c in q)
    return q[:3]


def humanlocal(pose):
    """Each bone's turn relative to its parent (x, y, z, w) and the root's
    drop, for a pose."""
    swing, arm, lean, drop, strafe = pose
    turns = {name: (0.0, 0.0, 0.0, 1.0) for name in HUMANNAMES}
    turns["root"] = axisquat(2, strafe)
    turns["spine"] = axisquat(1, lean * 0.5)
    turns["chest"] = axisquat(1, lean * 0.5)
    turns["neck"] = axisquat(1, -lean * 0.3)
    for side, sign in (("l", 1), ("r", -1)):
        turns["upperarm." + side] = axisquat(1, -arm)
        turns["forearm." + side] = axisquat(1, -arm * 0.3)
        # The wrists keep the hands level, so that the gun in the hand
        # points ahead however the arm and body turn.
        turns["hand." + side] = axisquat(1, arm * 1.3 - lean)
        turns["thigh." + side] = axisquat(1, sign * swing)
        turns["shin." + side] = axisquat(1, max(0.0, sign * swing) * 0.8)
    return [turns[name] for name in HUMANNAMES], drop


def humangeometry():
    """The humanoid's vertices in the file's axes, each (position, outward
    normal, texture coordinates, [(bone index, weight)]), and its triangles,
    clockwise seen from outside: the readers' mirror in y turns them."""
    index = {name: i for i, name in enumerate(HUMANNAMES)}
    verts, tris = [], []
    for bone, centre, half, band, blendwith in HUMANBOXES:
        lowz = centre[2] - half[2]
        for axis, sign, u, v in FACES:
            first = len(verts)
            tris += [(first, first + 2, first + 1), (first, first + 3, first + 2)]
            normal = [0.0, 0.0, 0.0]
            normal[axis] = float(sign)
            for cu, cv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                p = [0.0, 0.0, 0.0]
                p[axis] = sign * half[axis]
                p[u] = cu * half[u]
                p[v] = cv * half[v]
                p = tuple(centre[i] + p[i] for i in range(3))
                parts = [(bone, 1.0)]
                # The end nearest the parent: half its own bone, half the parent's.
                if blendwith and abs(p[2] - lowz) < 1e-6 and bone not in ("foot.l", "foot.r"):
                    parts = [(bone, 0.5), (blendwith, 0.5)]
                elif blendwith and bone in ("foot.l", "foot.r") and p[0] < centre[0]:
                    parts = [(bone, 0.6), (blendwith, 0.4)]
                uv = ((cu + 1) / 2 * 0.75 + 0.125, (band * 8 + 1.5 + (cv + 1) / 2 * 5) / SKIN)
                verts.append((p, tuple(normal), uv, [(index[b], w) for b, w in parts]))
    return verts, tris


def humanmesh():
    """The md5mesh text."""
    lines = ["MD5Version 10", 'commandline "tools/makemodels.py"', "", "numJoints %d" % len(HUMANBONES),
             "numMeshes 1", "", "joints {"]
    for name, parent, pos in HUMANBONES:
        lines.append('\t"%s"\t%d ( %s %s %s ) ( 0.000000 0.000000 0.000000 )' % (name, parent, *map(fnum, pos)))
    lines.append("}")
    verts, tris = humangeometry()
    weights, records = [], []
    for p, normal, uv, parts in verts:
        records.append((uv, len(weights), len(parts)))
        for joint, bias in parts:
            jp = HUMANBONES[joint][2]
            weights.append((joint, bias, tuple(p[i] - jp[i] for i in range(3))))
    lines += ["", "mesh {", "\t// meshes: humanoid", '\tshader "skin.png"', "", "\tnumverts %d" % len(records)]
    for i, (uv, start, count) in enumerate(records):
        lines.append("\tvert %d ( %s %s ) %d %d" % (i, fnum(uv[0]), fnum(uv[1]), start, count))
    lines += ["", "\tnumtris %d" % len(tris)]
    for i, t in enumerate(tris):
        lines.append("\ttri %d %d %d %d" % (i, *t))
    lines += ["", "\tnumweights %d" % len(weights)]
    for i, (joint, bias, pos) in enumerate(weights):
        lines.append("\tweight %d %d %s ( %s %s %s )" % (i, joint, fnum(bias), *map(fnum, pos)))
    lines += ["}", ""]
    return "\n".join(lines)


def humanframe(pose):
    """The six components (position, then x, y, z of the turn) of every
    joint relative to its parent."""
    turns, drop = humanlocal(pose)
    values = []
    for i, (name, parent, pos) in enumerate(HUMANBONES):
        if parent < 0:
            local = (pos[0], pos[1], pos[2] - drop)
        else:
            ppos = HUMANBONES[parent][2]
            local = tuple(pos[k] - ppos[k] for k in range(3))
        values += list(local) + list(filequat(turns[i]))
    return values


def humanposed(pose):
    """Every bone's absolute turn and position in a pose (the bounds)."""
    turns, drop = humanlocal(pose)
    absolute = []
    for i, (name, parent, pos) in enumerate(HUMANBONES):
        if parent < 0:
            absolute.append((turns[i], (pos[0], pos[1], pos[2] - drop)))
            continue
        pq, pp = absolute[parent]
        ppos = HUMANBONES[parent][2]
        offset = tuple(pos[k] - ppos[k] for k in range(3))
        moved = quatmul(quatmul(pq, offset + (0.0,)), (-pq[0], -pq[1], -pq[2], pq[3]))
        absolute.append((quatmul(pq, turns[i]), tuple(pp[k] + moved[k] for k in range(3))))
    return absolute


def humananim(poses, rate):
    """The md5anim text of an animation."""
    count = 6 * len(HUMANBONES)
    lines = ["MD5Version 10", 'commandline "tools/makemodels.py"', "", "numFrames %d" % len(poses),
             "numJoints %d" % len(HUMANBONES), "frameRate %d" % rate, "numAnimatedComponents %d" % count, "",
             "hierarchy {"]
    for i, (name, parent, pos) in enumerate(HUMANBONES):
        lines.append('\t"%s"\t%d 63 %d' % (name, parent, 6 * i))
    lines += ["}", "", "bounds {"]
    for pose in poses:
        points = [p for _, p in humanposed(pose)]
        lo = [min(p[k] for p in points) - 1.5 for k in range(3)]
        hi = [max(p[k] for p in points) + 1.5 for k in range(3)]
        lines.append("\t( %s %s %s ) ( %s %s %s )" % (*map(fnum, lo), *map(fnum, hi)))
    lines += ["}", "", "baseframe {"]
    for name, parent, pos in HUMANBONES:
        local = pos if parent < 0 else tuple(pos[k] - HUMANBONES[parent][2][k] for k in range(3))
        lines.append("\t( %s %s %s ) ( 0.000000 0.000000 0.000000 )" % tuple(map(fnum, local)))
    lines.append("}")
    for f, pose in enumerate(poses):
        values = humanframe(pose)
        lines += ["", "frame %d {" % f]
        for i in range(0, len(values), 6):
            lines.append("\t" + " ".join(fnum(v) for v in values[i:i + 6]))
        lines.append("}")
    lines.append("")
    return "\n".join(lines)


# --- The humanoid as iqm and smd files (for the tests) --------------------------------------
def iqmbytes(meshes=(), arrays=(), triangles=(), joints=(), poses=(), anims=(), frames=(), channels=0, version=2,
             magic=b"INTERQUAKEMODEL\0"):
    """A whole iqm file. meshes: (name, material, first vertex, vertices,
    first triangle, triangles); arrays: (type, format, components, data);
    triangles: (a, b, c); joints: (name, parent, translation, rotation x y z w,
    scale); poses: (parent, mask, 10 offsets, 10 scales); anims: (name, first
    frame, frames, rate, flags); frames: every 16-bit value, frame by frame."""
    text = bytearray(b"\0")
    names = {}

    def name(s):
        if not s:
            return 0
        if s not in names:
            names[s] = len(text)
            text.extend(s.encode() + b"\0")
        return names[s]
    meshdata = b"".join(struct.pack("<6I", name(m[0]), name(m[1]), *m[2:]) for m in meshes)
    jointdata = b"".join(struct.pack("<Ii10f", name(j[0]), j[1], *j[2], *j[3], *j[4]) for j in joints)
    animdata = b"".join(struct.pack("<3IfI", name(a[0]), a[1], a[2], a[3], a[4]) for a in anims)
    posedata = b"".join(struct.pack("<iI20f", p[0], p[1], *p[2], *p[3]) for p in poses)
    tridata = b"".join(struct.pack("<3I", *t) for t in triangles)
    framedata = struct.pack("<%dH" % len(frames), *frames)
    # The sections after the header in this order, each padded to 4 bytes;
    # the array records point at their data, which follows them.
    pad = lambda data: data + bytes((-len(data)) % 4)
    sections = [("text", bytes(text)), ("meshes", meshdata), ("triangles", tridata), ("joints", jointdata),
                ("poses", posedata), ("anims", animdata), ("frames", framedata)]
    body, offsets = b"", {}
    for key, data in sections:
        offsets[key] = 124 + len(body) if data else 0
        body += pad(data)
    offsets["arrays"] = 124 + len(body) if arrays else 0
    datastart = 124 + len(body) + 20 * len(arrays)
    records, datas = b"", b""
    for kind, fmt, size, data in arrays:
        records += struct.pack("<5I", kind, 0, fmt, size, datastart + len(datas))
        datas += pad(data)
    body += records + datas
    numverts = sum(len(a[3]) // 12 for a in arrays if a[0] == 0 and a[1] == 7 and a[2] == 3)
    header = struct.pack("<16s27I", magic, version, 124 + len(body), 0, len(text), offsets["text"],
                         len(meshes), offsets["meshes"], len(arrays), numverts, offsets["arrays"],
                         len(triangles), offsets["triangles"], 0, len(joints), offsets["joints"],
                         len(poses), offsets["poses"], len(anims), offsets["anims"], len(frames) // max(channels, 1),
                         channels, offsets["frames"], 0, 0, 0, 0, 0)
    return header + body


def quantise(values):
    """A channel's offset, scale and 16-bit values; a channel that never
    changes has no values (its mask bit stays clear)."""
    lo, hi = min(values), max(values)
    if hi - lo < 1e-9:
        return lo, 0.0, None
    scale = (hi - lo) / 65535
    return lo, scale, [int(round((v - lo) / scale)) for v in values]


def humanlocalposes(pose):
    """Each bone's translation relative to its parent and its turn."""
    turns, drop = humanlocal(pose)
    out = []
    for i, (name, parent, pos) in enumerate(HUMANBONES):
        local = (pos[0], pos[1], pos[2] - drop) if parent < 0 else tuple(pos[k] - HUMANBONES[parent][2][k] for k in range(3))
        out.append((local, turns[i]))
    return out


def humaniqm():
    """The iqm file: the mesh, the bones and every animation, in the order
    of HUMANANIMS, named as the game names them."""
    verts, tris = humangeometry()
    arrays = [(0, 7, 3, b"".join(struct.pack("<3f", *v[0]) for v in verts)),
              (1, 7, 2, b"".join(struct.pack("<2f", *v[2]) for v in verts)),
              (2, 7, 3, b"".join(struct.pack("<3f", *v[1]) for v in verts)),
              (4, 1, 4, b"".join(bytes([b for b, _ in v[3]] + [0] * (4 - len(v[3]))) for v in verts)),
              (5, 1, 4, b"".join(bytes([int(round(w * 255)) for _, w in v[3]] + [0] * (4 - len(v[3]))) for v in verts))]
    joints = []
    for name, parent, pos in HUMANBONES:
        local = pos if parent < 0 else tuple(pos[k] - HUMANBONES[parent][2][k] for k in range(3))
        joints.append((name, parent, local, (0.0, 0.0, 0.0, 1.0), (1.0, 1.0, 1.0)))
    allposes = [p for _, poses, _ in HUMANANIMS for p in poses]
    framechannels = [[list(t) + list(q) + [1.0, 1.0, 1.0] for t, q in humanlocalposes(p)] for p in allposes]
    poses, values = [], []
    for b in range(len(HUMANBONES)):
        mask, offsets, scales, columns = 0, [], [], []
        for c in range(10):
            offset, scale, column = quantise([f[b][c] for f in framechannels])
            offsets.append(offset)
            scales.append(scale)
            if column:
                mask |= 1 << c
                columns.append(column)
        poses.append((HUMANBONES[b][1], mask, offsets, scales))
        values.append(columns)
    frames = [col[f] for f in range(len(allposes)) for b in range(len(HUMANBONES)) for col in values[b]]
    anims, first = [], 0
    for name, animposes, rate in HUMANANIMS:
        anims.append((name, first, len(animposes), float(rate), 0))
        first += len(animposes)
    return iqmbytes([("humanoid", "skin.png", 0, len(verts), 0, len(tris))], arrays, tris, joints, poses, anims,
                    frames, channels=len(frames) // max(len(allposes), 1))


def snum(v):
    """A number as the smd files write it: up to six decimals, no trailing zeros."""
    text = fnum(v).rstrip("0").rstrip(".")
    return "0" if text in ("", "-0") else text


def euler(q):
    """Angles about x, y and z (radians) of the turn q = z (x) y (x) x."""
    x, y, z, w = q
    return (math.atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y)),
            math.asin(max(-1.0, min(1.0, 2 * (w * y - z * x)))),
            math.atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z)))


def smdnodes():
    return ["nodes"] + ['%d "%s" %d' % (i, name, parent) for i, (name, parent, _) in enumerate(HUMANBONES)] + ["end"]


def smdframe(time, locals_):
    lines = ["time %d" % time]
    for i, (t, q) in enumerate(locals_):
        lines.append("%d %s" % (i, " ".join(snum(v) for v in list(t) + list(euler(q)))))
    return lines


def humansmd():
    """The smd mesh text: nodes, the bind pose at time 0 and the triangles,
    each written in the turn the reader reverses, with v flipped."""
    verts, tris = humangeometry()
    bind = [(pos if parent < 0 else tuple(pos[k] - HUMANBONES[parent][2][k] for k in range(3)), (0.0, 0.0, 0.0, 1.0))
            for name, parent, pos in HUMANBONES]
    lines = ["// tools/makemodels.py", "version 1"] + smdnodes() + ["skeleton"] + smdframe(0, bind) + ["end", "triangles"]
    for t in tris:
        lines.append("humanoid")
        for corner in reversed(t):
            p, n, uv, parts = verts[corner]
            links = " ".join("%d %s" % (b, snum(w)) for b, w in parts)
            lines.append("%d %s %d %s" % (parts[0][0], " ".join(snum(v) for v in p + n + (uv[0], 1 - uv[1])),
                                          len(parts), links))
    return "\n".join(lines + ["end", ""])


def humansmdanim(poses):
    """The smd text of an animation: one time per pose."""
    lines = ["version 1"] + smdnodes() + ["skeleton"]
    for f, pose in enumerate(poses):
        lines += smdframe(f, humanlocalposes(pose))
    return "\n".join(lines + ["end", ""])


def animfile(name, extension="md5anim"):
    return name.replace(" ", "") + "." + extension


def humancfg(fmt, meshfile, skin, animref, indir, extra=(), skinfolder=None):
    """The configuration of the humanoid in one format: its mesh, skin (from
    skinfolder when given), tags, pitch, the extra lines (the ragdoll cage)
    and animations, the whole body first, then the upper body from the spine
    up (each animation part has every animation)."""
    lines = ["%sdir humanoid" % fmt] if indir else []
    lines.append("%sload %s" % (fmt, meshfile))
    if skinfolder:
        lines.append("%sdir %s" % (fmt, skinfolder))
    lines.append("%sskin humanoid %s.png masks.png" % (fmt, skin))
    if skinfolder:
        lines.append("%sdir humanoid" % fmt)
    # The muzzle at the end of a held gun's barrels, about 6 ahead of the hand.
    lines += ["%stag hand.r tag_weapon" % fmt, "%stag gun tag_muzzle 5.1 0 1.05" % fmt,
              "%stag chest tag_shield 1.4 0 0" % fmt, "%stag chest tag_powerup -1.8 0 1.5" % fmt,
              "%spitch spine 0.4 0 -40 40" % fmt, "%spitch neck 0.6 0 -60 60" % fmt]
    lines += list(extra)
    anims = ['%sanim "%s" %s %d' % (fmt, name, animref(name), rate) for name, poses, rate in HUMANANIMS]
    return lines + anims + ['%sanimpart "spine"' % fmt] + anims


# The ragdoll cage: points (name, bind position in the file's axes, radius),
# triangles of them, and the joints that tie bones to a triangle and the
# points whose centre the bone follows. Every triangle edge keeps its length;
# a few more limits keep hands and feet off the body.
CAGE = [
    ("head", (0, 0, 14.0), 1.1), ("chest.l", (0, 1.8, 11.4), 0.8), ("chest.r", (0, -1.8, 11.4), 0.8),
    ("pelvis.l", (0, 1.0, 6.4), 0.8), ("pelvis.r", (0, -1.0, 6.4), 0.8),
    ("elbow.l", (0, 2.3, 9.4), 0.5), ("hand.l", (0.3, 2.3, 6.8), 0.5),
    ("elbow.r", (0, -2.3, 9.4), 0.5), ("hand.r", (0.3, -2.3, 6.8), 0.5),
    ("knee.l", (0, 1.0, 3.4), 0.6), ("foot.l", (0.6, 1.0, 0.5), 0.5),
    ("knee.r", (0, -1.0, 3.4), 0.6), ("foot.r", (0.6, -1.0, 0.5), 0.5),
]
CAGETRIS = [("chest.r", "chest.l", "head"), ("chest.r", "chest.l", "pelvis.l"), ("pelvis.r", "pelvis.l", "chest.r"),
            ("chest.l", "elbow.l", "hand.l"), ("chest.r", "elbow.r", "hand.r"),
            ("pelvis.l", "knee.l", "foot.l"), ("pelvis.r", "knee.r", "foot.r")]
CAGEJOINTS = [("head", 0, ["head"]), ("chest", 1, ["chest.l", "chest.r"]), ("root", 2, ["pelvis.l", "pelvis.r"]),
              ("upperarm.l", 3, ["chest.l", "elbow.l"]), ("forearm.l", 3, ["elbow.l", "hand.l"]), ("hand.l", 3, ["hand.l"]),
              ("upperarm.r", 4, ["chest.r", "elbow.r"]), ("forearm.r", 4, ["elbow.r", "hand.r"]), ("hand.r", 4, ["hand.r"]),
              ("thigh.l", 5, ["pelvis.l", "knee.l"]), ("shin.l", 5, ["knee.l", "foot.l"]), ("foot.l", 5, ["foot.l"]),
              ("thigh.r", 6, ["pelvis.r", "knee.r"]), ("shin.r", 6, ["knee.r", "foot.r"]), ("foot.r", 6, ["foot.r"])]
CAGEAPART = [("hand.l", "pelvis.l", 2.0), ("hand.r", "pelvis.r", 2.0), ("hand.l", "hand.r", 2.0),
             ("foot.l", "foot.r", 1.5), ("knee.l", "knee.r", 1.5), ("head", "pelvis.l", 6.0), ("head", "pelvis.r", 6.0)]


def ragdollcommands():
    """The rd commands of the cage in model space (the reader mirrors y)."""
    index = {name: i for i, (name, _, _) in enumerate(CAGE)}
    model = {name: (p[0], -p[1], p[2]) for name, p, _ in CAGE}
    lines = ["rdvert %s %s %s %s" % (*map(fnum, model[name]), fnum(r)) for name, _, r in CAGE]
    lines += ["rdtri %d %d %d" % tuple(index[v] for v in t) for t in CAGETRIS]
    edges = []
    for t in CAGETRIS:
        for a, b in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
            if (a, b) not in edges and (b, a) not in edges:
                edges.append((a, b))
    for a, b in edges:
        d = math.dist(model[a], model[b])
        lines.append("rdlimitdist %d %d %s %s" % (index[a], index[b], fnum(d), fnum(d)))
    for a, b, least in CAGEAPART:
        lines.append("rdlimitdist %d %d %s %s" % (index[a], index[b], fnum(least), fnum(100)))
    for bone, tri, points in CAGEJOINTS:
        lines.append("rdjoint %d %d %s" % (HUMANNAMES.index(bone), tri, " ".join(str(index[p]) for p in points)))
    lines.append("rdeye %d" % index["head"])
    return lines


def writehumanoid(root):
    folder = os.path.join(root, "humanoid")
    os.makedirs(folder, exist_ok=True)
    writefile(os.path.join(folder, "humanoid.md5mesh"), humanmesh().encode())
    for name, poses, rate in HUMANANIMS:
        writefile(os.path.join(folder, animfile(name)), humananim(poses, rate).encode())
    body, limb, head, accent = (110, 120, 150), (80, 85, 100), (210, 180, 150), (250, 200, 60)
    for team, colour in TEAMS.items():
        writeskin(os.path.join(folder, (team or "skin") + ".png"), [colour or body, limb, head, accent])
    writemasks(os.path.join(folder, "masks.png"), (90, 30, 60, 200), (0, 0, 0, 255))
    for team in TEAMS:
        if team:
            os.makedirs(os.path.join(folder, team), exist_ok=True)
        writecfg(os.path.join(folder, team, "md5.cfg"),
                 humancfg("md5", "humanoid.md5mesh", team or "skin", animfile, bool(team), ragdollcommands()))
    # The same body as iqm and smd files, for the tests: the models
    # "humanoid/iqm" and "humanoid/smd" (the game's players stay md5).
    writefile(os.path.join(folder, "humanoid.iqm"), humaniqm())
    writefile(os.path.join(folder, "humanoid.smd"), humansmd().encode())
    for name, poses, rate in HUMANANIMS:
        writefile(os.path.join(folder, animfile(name, "smd")), humansmdanim(poses).encode())
    for fmt, meshfile, animref in (("iqm", "humanoid.iqm", lambda name: '"humanoid.iqm:%s"' % name),
                                   ("smd", "humanoid.smd", lambda name: animfile(name, "smd"))):
        os.makedirs(os.path.join(folder, fmt), exist_ok=True)
        writecfg(os.path.join(folder, fmt, fmt + ".cfg"), humancfg(fmt, meshfile, "skin", animref, True))


def main(top=ROOT):
    root = os.path.join(top, "packages", "models")
    os.makedirs(root, exist_ok=True)
    for row in PLAYERS:
        writeplayer(root, row)
    for folder, tint in HUDGUNS.items():
        writehudguns(root, folder + "/hudguns", tint)
    writevweps(root)
    writeitems(root)
    writebases(root)
    for row in MONSTERS:
        writemonster(root, row)
    writemapmodels(root)
    writehumanoid(root)
    import mapmodels  # the decorative map models of the default slots
    mapmodels.main(top)


if __name__ == "__main__":
    main(*commandline("makemodels.py [ROOT]", 1))
