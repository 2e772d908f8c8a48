#!/usr/bin/env python3
"""The shipped shader configuration on each render path: every shader in it
compiles (deferred ones are claimed) with no error in the log, the generated
variants exist, a GL reset brings them back, and a configuration without
"default" or "stdworld" stops start-up. Each part runs as a test of its own.

Usage: shaderconfig.py PART EXECUTABLE SOURCEDIR, PART one of glsl,
assembly-glsl, assembly, fixed-function, missingcore
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "program"))
from cases import shared  # noqa: E402
from cases.shared import check, run, failure, datacopy  # noqa: E402

# Part: (options, test switch, path line, configuration file, also after a GL reset)
PATHS = {
    "glsl": ([], "", "GLSL shader", "glsl.cfg", True),
    "assembly-glsl": (["-fa"], "", "assembly/GLSL shader", "stdshader.cfg", True),
    "assembly": (["-f1"], "glsl", "assembly shader", "stdshader.cfg", False),
    "fixed-function": (["-f0"], "", "fixed-function", "stdshader.cfg", False),
}
NESTED = "<water><dynlight 2><shadowmap>stdworld"
DEFINITION = re.compile(r'^(?:defershader|shader) (\d+) "([^"]+)"', re.M)


def definitions(cfg):
    """Name and type of every top-level definition of a configuration file."""
    with open(os.path.join(shared.SRC, "data", cfg)) as f:
        text = f.read()
    return [(name, int(kind)) for kind, name in DEFINITION.findall(text)]


def runpath(home, options, nocaps, path, cfg, extra=""):
    names = definitions(cfg)
    check(len(names) > 50, "%s holds %d shaders" % (cfg, len(names)))
    script = "".join("forceshader \"%s\"; " % n for n, _ in names)
    # Answers in short lines: the console keeps whole lines only up to its width.
    probe = [n for n, _ in names] + [NESTED, "<water>stdworld", "<dynlight 5>stdworld"]
    for i in range(0, len(probe), 16):
        script += "echo DEFINED%d %s; " % (i, " ".join("(isshaderdefined \"%s\")" % n for n in probe[i:i + 16]))
    with open(os.path.join(home, "init.cfg"), "w") as f:
        f.write("fullscreen 0\ndbgshader 1\n")
    os.environ["QM_TEST_NOGLCAPS"] = nocaps
    try:
        rc, out = run(["-t0", "-w320", "-h240"] + options + ["-x" + extra + script + "quit"], home)
    finally:
        del os.environ["QM_TEST_NOGLCAPS"]
    check(rc == 0, "%s: exit status %d\n%s" % (path, rc, out))
    check("Rendering using the OpenGL %s path.\n" % path in out, "path line\n" + out)
    check("ERROR" not in out and "EXCEEDED" not in out, "%s: compile errors\n%s" % (path, out))
    answers = []
    for i in range(0, len(probe), 16):
        m = re.search(r"^DEFINED%d ([01 ]+)$" % i, out, re.M)
        check(m, "%s: no answer line %d\n%s" % (path, i, out))
        answers += [int(v) for v in m.group(1).split()]
    check(len(answers) == len(probe), "%s: %d answers for %d shaders" % (path, len(answers), len(probe)))
    got = dict(zip(probe, answers))
    for name, kind in names:
        # GLSL definitions run only where GLSL does; everything else everywhere.
        want = 1 if (kind & 4) == 0 or path in ("GLSL shader", "assembly/GLSL shader") else 0
        check(got[name] == want, "%s: isshaderdefined %s is %d\n%s" % (path, name, got[name], out))
    variants = 0 if path == "fixed-function" else 1
    for name in (NESTED, "<water>stdworld", "<dynlight 5>stdworld"):
        check(got[name] == variants, "%s: variant %s is %d" % (path, name, got[name]))
    return out


def missingcore(home):
    for cfg in ("glsl.cfg", "stdshader.cfg"):
        for core in ("default", "stdworld"):
            with open(os.path.join(shared.SRC, "data", cfg)) as f:
                text = f.read()
            cut = text.replace('shader %d "%s"' % (4 if cfg == "glsl.cfg" else 0, core), 'shader 0 "unused%s"' % core)
            check(cut != text, "%s defines %s" % (cfg, core))
            root = os.path.join(home, "install-%s-%s" % (cfg, core))
            exe = datacopy(root, replace=("data/" + cfg, cut))
            sub = os.path.join(root, "home")
            os.makedirs(sub)
            options = ["-t0", "-xquit"] + ([] if cfg == "glsl.cfg" else ["-fa"])
            rc, out = run(options, sub, exe=exe, cwd=home)
            check(rc == 1, "without %s in %s: exit status %d\n%s" % (core, cfg, rc, out))
            check(out.rstrip("\n").endswith("cannot find shader definitions"), "the fatal text ends the log\n" + out)


def pathtest(part):
    options, nocaps, path, cfg, reset = PATHS[part]

    def test(home):
        runpath(home, options, nocaps, path, cfg)
        # A GL reset releases every shader and runs the configuration again.
        if reset:
            runpath(home, options, nocaps, path, cfg, extra="resetgl; ")
    return test


def main():
    if len(sys.argv) != 4 or (sys.argv[1] not in PATHS and sys.argv[1] != "missingcore"):
        print(__doc__)
        return 2
    shared.EXE, shared.SRC = os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    test = missingcore if sys.argv[1] == "missingcore" else pathtest(sys.argv[1])
    return shared.runinhome(test, "qmshaderconfig")


if __name__ == "__main__":
    sys.exit(main())
