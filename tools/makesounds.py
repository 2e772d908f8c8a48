#!/usr/bin/env python3
"""Generates the game's sounds and "data/sounds.cfg", which registers them.

Every sound is synthesised here from tones, sweeps and filtered noise with a
seeded generator, so the output is the same on every run; the WAV files
(mono, 16-bit, 11025 Hz) are committed under packages/sounds/.

The game plays its sounds by number: the order of the table below is the
order of registration and must not change (ORDER: game sound numbers).

Run from anywhere: python3 tools/makesounds.py [ROOT] (into ROOT/packages/sounds
and ROOT/data, the source tree's when ROOT is left out).
"""
import math
import os
import struct

from generated import commandline, lcg

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
RATE = 11025


def envelope(i, n, attack, release):
    t = i / RATE
    end = n / RATE
    a = min(1.0, t / attack) if attack > 0 else 1.0
    r = min(1.0, (end - t) / release) if release > 0 else 1.0
    return max(0.0, min(a, r))


def tone(length, f0, f1=None, shape="sine", attack=0.005, release=0.05, vibrato=0.0):
    """A tone sweeping from f0 to f1 Hz."""
    f1 = f0 if f1 is None else f1
    n = int(length * RATE)
    out, phase = [], 0.0
    for i in range(n):
        k = i / max(1, n - 1)
        f = f0 * (f1 / f0) ** k
        if vibrato:
            f *= 1 + 0.03 * math.sin(2 * math.pi * vibrato * i / RATE)
        phase += f / RATE
        p = phase % 1.0
        if shape == "square":
            v = 1.0 if p < 0.5 else -1.0
        elif shape == "saw":
            v = 2 * p - 1
        elif shape == "triangle":
            v = 4 * abs(p - 0.5) - 1
        else:
            v = math.sin(2 * math.pi * p)
        out.append(v * envelope(i, n, attack, release))
    return out


def noise(length, seed, cutoff=0.3, decay=8.0, attack=0.002):
    """Low-passed noise with an exponential decay (bursts, shots, splashes)."""
    rng = lcg(seed)
    n = int(length * RATE)
    out, y = [], 0.0
    for i in range(n):
        y += cutoff * ((rng.next() * 2 - 1) - y)
        t = i / RATE
        a = min(1.0, t / attack) if attack > 0 else 1.0
        out.append(y * a * math.exp(-decay * t) * 2.5)
    return out


def mix(*parts):
    n = max(len(p) for p in parts)
    return [sum(p[i] for p in parts if i < len(p)) for i in range(n)]


def seq(*parts):
    out = []
    for p in parts:
        out.extend(p)
    return out


def gain(part, g):
    return [v * g for v in part]


def silence(length):
    return [0.0] * int(length * RATE)


def chord(length, freqs, shape="sine", release=0.1):
    return gain(mix(*[tone(length, f, shape=shape, release=release) for f in freqs]), 1.0 / len(freqs))


def arpeggio(freqs, step, shape="triangle"):
    return seq(*[tone(step, f, shape=shape, release=step / 2) for f in freqs])


def shot(seed, length, cutoff, decay, click=0.0):
    parts = [noise(length, seed, cutoff, decay)]
    if click:
        parts.append(gain(tone(0.03, click, click / 3, "square", release=0.02), 0.5))
    return mix(*parts)


def voice(seed, f0, f1, length, roughness=0.3):
    """A throaty cry: a saw sweep with some noise."""
    return mix(gain(tone(length, f0, f1, "saw", attack=0.01, release=0.1, vibrato=7), 0.7),
               gain(noise(length, seed, 0.5, 3), roughness))


def monsterpain(seed, pitch):
    return voice(seed, pitch * 1.2, pitch * 0.8, 0.35)


def monsterdie(seed, pitch):
    return voice(seed, pitch, pitch * 0.35, 0.7, 0.4)


# ORDER: game sound numbers. (number, sample name, what it is for, how it sounds)
SOUNDS = [
    (0, "player/jump", "a jump", lambda: tone(0.15, 300, 520, "triangle")),
    (1, "player/land", "a landing", lambda: noise(0.12, 1, 0.15, 30)),
    (2, "weapon/rifle", "rifle shot", lambda: shot(2, 0.45, 0.6, 9, 1400)),
    (3, "weapon/punch", "fist attack", lambda: noise(0.1, 3, 0.2, 35)),
    (4, "weapon/shotgun", "shotgun shot", lambda: shot(4, 0.5, 0.35, 7, 500)),
    (5, "weapon/chaingun", "chaingun shot", lambda: shot(5, 0.12, 0.5, 25, 900)),
    (6, "weapon/rocketlaunch", "rocket launch", lambda: mix(noise(0.5, 6, 0.2, 4), gain(tone(0.5, 180, 90, "saw"), 0.3))),
    (7, "weapon/explosion", "rocket or barrel explosion", lambda: noise(0.9, 7, 0.08, 4)),
    (8, "weapon/switch", "gun switch", lambda: seq(tone(0.04, 900, shape="square", release=0.01), silence(0.03),
                                                  tone(0.04, 1200, shape="square", release=0.01))),
    (9, "item/ammo", "ammunition picked up", lambda: arpeggio([660, 880], 0.07)),
    (10, "item/health", "health picked up", lambda: arpeggio([523, 659, 784], 0.07)),
    (11, "item/armour", "armour picked up", lambda: arpeggio([392, 523, 392], 0.08, "square")),
    (12, "item/quad", "quad damage picked up, or a shot with it", lambda: chord(0.4, [220, 277, 330], "saw")),
    (13, "item/respawn", "an item appears", lambda: tone(0.25, 400, 1200, "sine", release=0.15)),
    (14, "world/teleport", "a teleport", lambda: tone(0.5, 200, 1600, "triangle", vibrato=12)),
    (15, "weapon/empty", "no ammunition", lambda: tone(0.06, 1500, 1400, "square", release=0.02)),
    (16, "item/quadout", "quad damage is over", lambda: chord(0.5, [330, 277, 220], "triangle")),
    (17, "player/pain1", "pain of another player", lambda: voice(17, 300, 220, 0.3)),
    (18, "player/pain2", "pain of another player", lambda: voice(18, 330, 240, 0.3)),
    (19, "player/pain3", "pain of another player", lambda: voice(19, 280, 200, 0.3)),
    (20, "player/pain4", "pain of another player", lambda: voice(20, 360, 250, 0.28)),
    (21, "player/pain5", "pain of another player", lambda: voice(21, 310, 180, 0.32)),
    (22, "player/pain6", "pain of the viewed player", lambda: voice(22, 340, 210, 0.3)),
    (23, "player/die1", "a death", lambda: voice(23, 320, 90, 0.8, 0.4)),
    (24, "player/die2", "a death", lambda: voice(24, 280, 70, 0.8, 0.4)),
    (25, "weapon/grenadelaunch", "grenade or monster ball launched", lambda: mix(noise(0.25, 25, 0.3, 12),
                                                                               gain(tone(0.2, 500, 250), 0.4))),
    (26, "weapon/grenadeexplode", "grenade explosion", lambda: noise(0.8, 26, 0.1, 5)),
    (27, "world/splashin", "entering water", lambda: noise(0.4, 27, 0.45, 7)),
    (28, "world/splashout", "leaving water", lambda: noise(0.3, 28, 0.55, 10)),
    (29, "monster/alert1", "a monster notices its enemy", lambda: voice(29, 150, 260, 0.4)),
    (30, "monster/alert2", "a monster notices its enemy", lambda: voice(30, 130, 240, 0.4)),
    (31, "world/platform", "a moving map model starts", lambda: mix(tone(0.5, 70, 90, "saw"), noise(0.5, 31, 0.05, 2))),
    (32, "monster/type0pain", "monster pain", lambda: monsterpain(32, 180)),
    (33, "monster/type1pain", "monster pain", lambda: monsterpain(33, 240)),
    (34, "monster/type1die", "monster death", lambda: monsterdie(34, 240)),
    (35, "monster/type2pain", "monster pain", lambda: monsterpain(35, 300)),
    (36, "monster/type2die", "monster death", lambda: monsterdie(36, 300)),
    (37, "monster/type3pain", "monster pain", lambda: monsterpain(37, 200)),
    (38, "monster/type3die", "monster death", lambda: monsterdie(38, 200)),
    (39, "monster/type4pain", "monster pain", lambda: monsterpain(39, 110)),
    (40, "monster/type4die", "monster death", lambda: monsterdie(40, 110)),
    (41, "monster/type5pain", "monster pain", lambda: monsterpain(41, 380)),
    (42, "monster/type5die", "monster death", lambda: monsterdie(42, 380)),
    (43, "monster/type6pain", "monster pain", lambda: monsterpain(43, 160)),
    (44, "monster/type6die", "monster death", lambda: monsterdie(44, 160)),
    (45, "monster/type7pain", "monster pain", lambda: monsterpain(45, 450)),
    (46, "monster/type7die", "monster death", lambda: monsterdie(46, 450)),
    (47, "monster/bite", "a bite", lambda: noise(0.15, 47, 0.3, 20)),
    (48, "monster/iceball", "an ice ball thrown", lambda: tone(0.3, 1200, 600, "triangle", vibrato=20)),
    (49, "monster/slimeball", "a slime ball thrown", lambda: tone(0.3, 250, 120, "sine", vibrato=15)),
    (50, "world/jumppad", "a jump pad", lambda: tone(0.3, 150, 900, "square", release=0.1)),
    (51, "weapon/pistol", "pistol shot", lambda: shot(51, 0.2, 0.5, 18, 1100)),
    (52, "game/basecapture", "a base captured", lambda: arpeggio([523, 659, 784, 1047], 0.09)),
    (53, "game/baselost", "a base lost", lambda: arpeggio([784, 659, 523, 392], 0.09)),
    (54, "game/invasion", "the invasion begins", lambda: chord(0.9, [110, 116, 165], "saw", release=0.4)),
    (55, "item/healthboost", "health boost taken", lambda: arpeggio([440, 554, 659, 880], 0.07)),
    (56, "item/healthboostsoon", "health boost announced", lambda: arpeggio([880, 659, 880], 0.1, "sine")),
    (57, "item/quadget", "quad damage taken", lambda: chord(0.6, [220, 330, 440], "square", release=0.3)),
    (58, "item/quadsoon", "quad damage announced", lambda: arpeggio([440, 330, 440, 330], 0.1, "square")),
    (59, "game/respawnpoint", "respawn point set", lambda: arpeggio([587, 880], 0.1, "sine")),
    (60, "flag/pickup", "a flag picked up", lambda: arpeggio([392, 494, 587], 0.08, "square")),
    (61, "flag/drop", "a flag dropped", lambda: arpeggio([587, 494, 392], 0.08, "square")),
    (62, "flag/return", "a flag returned", lambda: arpeggio([440, 587, 440, 587], 0.07)),
    (63, "flag/score", "the own team scored", lambda: arpeggio([523, 659, 784, 1047, 1319], 0.08)),
    (64, "flag/reset", "a flag reset", lambda: tone(0.4, 700, 350, "triangle")),
    (65, "world/lavaout", "leaving lava", lambda: noise(0.4, 65, 0.1, 6)),
    (66, "weapon/fistattack", "fist attack loop", lambda: mix(tone(0.5, 95, shape="saw", attack=0.0, release=0.0),
                                                             gain(noise(0.5, 66, 0.3, 0, 0.0), 0.3))),
    (67, "weapon/fistidle", "fist idle loop", lambda: tone(0.5, 60, shape="triangle", attack=0.0, release=0.0)),
    (68, "game/hit", "a hit confirmed", lambda: tone(0.05, 1800, 1600, "square", release=0.02)),
    (69, "flag/scoreenemy", "the enemy team scored", lambda: arpeggio([1047, 784, 659, 523, 392], 0.08)),
]


def writewav(path, samples, volume=0.6):
    peak = max(1e-9, max(abs(v) for v in samples))
    data = bytearray()
    for v in samples:
        data += struct.pack("<h", int(round(max(-1.0, min(1.0, v / peak * volume)) * 32767)))
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
    header += b"data" + struct.pack("<I", len(data))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(header + bytes(data))


def main(root=ROOT):
    for i, (number, name, _, _) in enumerate(SOUNDS):
        assert number == i, "game sound %d is out of order" % number
    lines = ["// The game sounds, registered in the order of their numbers (the game plays",
             "// them by number). Made by tools/makesounds.py: run it again after a change.", ""]
    for number, name, what, make in SOUNDS:
        writewav(os.path.join(root, "packages", "sounds", name + ".wav"), make())
        lines.append('registersound "%s" 0 // %d: %s' % (name, number, what))
    os.makedirs(os.path.join(root, "data"), exist_ok=True)
    with open(os.path.join(root, "data", "sounds.cfg"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(*commandline("makesounds.py [ROOT]", 1))
