#!/usr/bin/env python3
"""Runs a GL test program under xvfb-run with the X server's frame buffer in a
temporary folder (named to the program in QM_FBDIR). Usage: runxvfb.py PROGRAM [ARGS]

xvfb-run -a can lose the race for a display number to another X server
starting at the same moment: such runs are tried again."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from programtest import windowprefix, xvfbfailed  # noqa: E402


def main():
    fbdir = tempfile.mkdtemp(prefix="qmwindow")
    try:
        env = dict(os.environ, QM_FBDIR=fbdir)
        env.setdefault("SDL_AUDIODRIVER", "dummy")
        cmd = windowprefix(sys.argv[1], "-screen 0 1024x768x24 -fbdir " + fbdir) + sys.argv[1:]
        for attempt in range(5):
            proc = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
            out = proc.stdout.decode("utf-8", "replace")
            if not xvfbfailed(out):
                break
            time.sleep(0.5 + attempt)
        sys.stdout.write(out)
        return proc.returncode
    finally:
        shutil.rmtree(fbdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
