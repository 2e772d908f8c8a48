#!/usr/bin/env python3
"""The render path start-up takes and the lines it logs, for each setting.
The settings that lead to one path run as a test of their own.

Usage: renderpaths.py PATH EXECUTABLE SOURCEDIR, PATH one of glsl,
assembly-glsl, assembly, fixed-function
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "program"))
import programtest  # noqa: E402
from programtest import check, inorder, run, failure  # noqa: E402

DISABLED = 'WARNING: Disabling shaders for extra performance. (use "/shaders 1" to enable shaders if desired)'
NOSHADERS = "WARNING: No shader support! Using fixed-function fallback. (no fancy visuals for you)"

# (options, test switch, path line, warning or None) by the path's test name
CASES = {
    "glsl": [([], "", "GLSL shader", None)],
    "assembly-glsl": [(["-fa"], "", "assembly/GLSL shader", None)],
    "assembly": [(["-f1"], "glsl", "assembly shader", None)],
    "fixed-function": [(["-f0"], "", "fixed-function", None),
                       ([], "glsl", "fixed-function", DISABLED),
                       (["-f1"], "glsl GL_ARB_fragment_program", "fixed-function", NOSHADERS)],
}


def onecase(home, options, nocaps, path, warning, script="quit", initcfg=None):
    # Each run writes its settings to init.cfg: the next starts from its own.
    with open(os.path.join(home, "init.cfg"), "w") as f:
        f.write(initcfg or "fullscreen 0\n")
    os.environ["QM_TEST_NOGLCAPS"] = nocaps
    try:
        rc, out = run(["-t0", "-w320", "-h240"] + options + ["-x" + script], home)
    finally:
        del os.environ["QM_TEST_NOGLCAPS"]
    check(rc == 0, "%s %r: exit status %d\n%s" % (options, nocaps, rc, out))
    lines = ["init: gl", "Rendering using the OpenGL %s path." % path, "init: console"]
    inorder(out, lines)
    check("\nRenderer: " in out and "\nDriver: " in out, "renderer and driver lines\n" + out)
    if warning:
        check(warning + "\n" in out, "%s %r: missing warning %r\n%s" % (options, nocaps, warning, out))
    else:
        check("WARNING: " not in out, "%s %r: unexpected warning\n%s" % (options, nocaps, out))
    return out


def pathtest(part):
    def test(home):
        for options, nocaps, path, warning in CASES[part]:
            onecase(home, options, nocaps, path, warning)
        if part == "glsl":
            # The extension lines come with dbgexts, set before detection runs.
            out = onecase(home, [], "", "GLSL shader", None, initcfg="fullscreen 0\ndbgexts 1\n")
            inorder(out, ["Using GL_ARB_texture_env_combine extension.", "Using GL_ARB_multitexture extension.",
                          "Rendering using the OpenGL GLSL shader path."])
        if part == "assembly-glsl":
            # A GL reset on the assembly/GLSL path releases and rebuilds the shaders.
            out = onecase(home, ["-fa"], "", "assembly/GLSL shader", None, "resetgl; quit")
            check(out.count("Rendering using the OpenGL assembly/GLSL shader path.") == 2,
                  "resetgl sets up GL again\n" + out)
    return test


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__)
        return 2
    programtest.EXE, programtest.SRC = os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    return programtest.runinhome(pathtest(sys.argv[1]), "qmrenderpaths")


if __name__ == "__main__":
    sys.exit(main())
