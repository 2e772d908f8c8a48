#!/usr/bin/env python3
"""Whole-program tests of start-up and shutdown.

Usage: programtest.py CASE EXECUTABLE SOURCEDIR

Each case runs the real program in a fresh temporary home folder (-q); the
window cases each on an Xvfb of their own. Standard library only.
"""
import os
import sys

from cases import editing, gui, hud, modes, network, play, queries, rooms, shared, startup

CASEMODULES = (startup, rooms, gui, hud, editing, network, queries, play, modes)


def cases():
    """Every case_ function of the case modules by its name."""
    found = {}
    for module in CASEMODULES:
        for name, function in vars(module).items():
            if name.startswith("case_"):
                if name in found:
                    raise shared.failure("%s in both %s and %s" % (name, found[name].__module__, module.__name__))
                found[name] = function
    return found


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    case, shared.EXE, shared.SRC = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    return shared.runinhome(cases()["case_" + case], "qmprogram")


if __name__ == "__main__":
    sys.exit(main())
