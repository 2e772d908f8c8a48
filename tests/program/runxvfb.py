#!/usr/bin/env python3
"""Runs a program that needs a window on an Xvfb of its own, the server's
frame buffer in a temporary folder (named to the program in QM_FBDIR), with
the leak-check settings of the program tests in a sanitizer build.
Usage: runxvfb.py PROGRAM [ARGS]

Each run has a server of its own on a display number the server picks, so
window tests run side by side. The server and the program end with this
script, even when it is killed."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cases.shared import endwithparent, failure, leakcheckenv, startxvfb, windowenv  # noqa: E402


def main():
    fbdir = tempfile.mkdtemp(prefix="qmwindow")
    server = None
    try:
        server, display = startxvfb(fbdir)
        env = dict(windowenv(display), QM_FBDIR=fbdir)
        return subprocess.run(leakcheckenv(sys.argv[1]) + sys.argv[1:], env=env, preexec_fn=endwithparent).returncode
    except failure as e:
        print("runxvfb.py: %s" % e, flush=True)
        return 1
    finally:
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(fbdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
