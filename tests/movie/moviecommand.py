#!/usr/bin/env python3
"""The `movie` command in the running program: a second of the main menu
recorded under Xvfb with sound on SDL's dummy driver, then read back by
aviparse.py (and ffprobe when it is installed).

Usage: moviecommand.py EXECUTABLE SOURCEDIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "program"))
from cases.shared import windowprefix  # noqa: E402


def main():
    exe, src = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    home = tempfile.mkdtemp(prefix="qmmovie", dir=os.path.dirname(exe))
    try:
        # Started from the loop: the frame-rate statistics exist only once it runs.
        script = 'sleep 1 [movie clip; sleep 1000 [movie ""; quit]]'
        env = dict(os.environ, SDL_AUDIODRIVER=os.environ.get("SDL_AUDIODRIVER", "dummy"))
        proc = subprocess.run(windowprefix() + [exe, "-q" + home, "-t0", "-w320", "-h240", "-x" + script], cwd=src, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        out = proc.stdout.decode("utf-8", "replace")
        if proc.returncode != 0:
            print("FAILED: exit status %d\n%s" % (proc.returncode, out))
            return 1
        if "movie recording to: clip.avi 320x240 @ 24fps + sound" not in out:
            print("FAILED: no start line\n" + out)
            return 1
        halted = re.search(r"movie recording halted: stopped, (\d+) frames", out)
        if not halted:
            print("FAILED: no halt line\n" + out)
            return 1
        frames = int(halted.group(1))
        path = os.path.join(home, "clip.avi")
        check = subprocess.run([sys.executable, os.path.join(HERE, "aviparse.py"), path, "frames=%d" % frames,
                                "streams=2", "width=320", "height=240"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        print(check.stdout.decode())
        if check.returncode != 0 or frames < 12:
            print("FAILED: %d frames in a second at 24 fps\n%s" % (frames, out))
            return 1
        if shutil.which("ffprobe"):
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_streams", path], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
            text = probe.stdout.decode("utf-8", "replace")
            if probe.returncode != 0 or "codec_type=video" not in text or "codec_type=audio" not in text:
                print("FAILED: ffprobe\n" + text)
                return 1
        elif os.environ.get("QM_CI"):
            # CI installs ffmpeg: there a missing ffprobe is a fault, not a reason to check less.
            print("FAILED: ffprobe is not installed")
            return 1
        else:
            print("ffprobe is not installed: the file is read by aviparse.py only")
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
