#!/usr/bin/env python3
"""The include-boundary check catches a crossing include in either spelling,
lets system headers and allowed includes pass, and passes on the source tree."""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(SOURCE, "tools", "checkboundaries.py")


def runcheck(files, *options):
    """Writes FILES ({path: text}) into a new tree and runs the check there."""
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "engine"))
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        return subprocess.run([sys.executable, CHECK, *options, root], capture_output=True, text=True)


# A layer table over five folders: low at the bottom, two separate folders
# sharing a layer, a subsystem of two, one exception against the order.
LAYERTABLE = """# lowest first
low
mida midb
(groupa groupb)
high
allow low groupa the low folder reports through it
"""


def layertree(path=None, line=None):
    """The folders of LAYERTABLE with a header each, and LINE added to PATH."""
    files = {"engine/layers.txt": LAYERTABLE}
    for folder in ("low", "mida", "midb", "groupa", "groupb", "high"):
        files["engine/%s/%s.h" % (folder, folder)] = "#pragma once\n"
    if path:
        files[path] = "// a file\n" + line + "\n"
    return files


class boundaries(unittest.TestCase):
    def test_crossingincludesfailinbothspellings(self):
        # (file, include line): each must fail the check on its own.
        cases = [
            ("engine/render/hud.cpp", '#include "game/client/client.h"'),
            ("engine/render/hud.cpp", "#include <game/client/client.h>"),
            ("engine/render/hud.cpp", "  #  include <platform/linux/main.h>"),
            ("engine/script/eval.cpp", '#include "engine/console/console.h"'),
            ("engine/script/eval.cpp", "#include <engine/console/console.h>"),
            ("foundation/tools.cpp", '#include "engine/world/world.h"'),
            ("foundation/tools.cpp", "#include <game/server/server.h>"),
            ("platform/linux/main.cpp", '#include "engine/world/world.h"'),
            ("platform/linux/main.cpp", "#include <engine/world/world.h>"),
        ]
        for path, line in cases:
            with self.subTest(path=path, line=line):
                result = runcheck({path: "// a file\n" + line + "\n"})
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(path + ":2:", result.stdout)

    def test_allowedincludesandsystemheaderspass(self):
        result = runcheck({
            "engine/render/hud.cpp": '#include "engine/world/world.h"\n#include <engine/gamehooks/gamehooks.h>\n'
                                     "#include <SDL.h>\n#include <GL/gl.h>\n#include \"foundation/tools.h\"\n",
            "engine/script/eval.cpp": '#include "engine/script/script.h"\n#include <foundation/tools.h>\n',
            "foundation/tools.cpp": '#include "foundation/tools.h"\n#include <zlib.h>\n',
            "platform/linux/main.cpp": '#include "engine/system/system.h"\n#include <platform/linux/x.h>\n',
        })
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_sourcedirectlyinenginefails(self):
        result = runcheck({"engine/stray.cpp": "int x;\n"})
        self.assertEqual(result.returncode, 1)
        self.assertIn("engine/stray.cpp", result.stdout)

    def test_includesagainstthelayersfailinbothspellings(self):
        # (file, include line): each must fail the check on its own.
        cases = [
            ("engine/low/a.cpp", '#include "engine/high/high.h"'),
            ("engine/low/a.cpp", "#include <engine/high/high.h>"),
            ("engine/mida/a.cpp", '#include "engine/groupb/groupb.h"'),
            ("engine/mida/a.cpp", '#include "engine/midb/midb.h"'),
            ("engine/midb/a.h", "#include <engine/mida/mida.h>"),
            ("engine/groupa/a.cpp", '#include "engine/high/high.h"'),
            # The exception lets low include groupa only, not groupb.
            ("engine/low/a.cpp", '#include "engine/groupb/groupb.h"'),
        ]
        for path, line in cases:
            with self.subTest(path=path, line=line):
                result = runcheck(layertree(path, line))
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(path + ":2:", result.stdout)

    def test_includesdownwardwithinasubsystemandlistedpass(self):
        files = layertree()
        files.update({
            "engine/high/a.cpp": '#include "engine/low/low.h"\n#include <engine/groupa/groupa.h>\n'
                                 '#include "engine/mida/mida.h"\n#include "engine/high/high.h"\n',
            "engine/groupa/a.cpp": '#include "engine/groupb/groupb.h"\n#include "engine/midb/midb.h"\n',
            "engine/groupb/a.cpp": '#include "engine/groupa/groupa.h"\n',
            "engine/low/a.cpp": '#include "engine/groupa/groupa.h"\n#include <SDL.h>\n',
        })
        result = runcheck(files, "--require-layers")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_faultsofthetablefail(self):
        unlisted = layertree("engine/extra/a.cpp", '#include "engine/low/low.h"')
        noreason = layertree()
        noreason["engine/layers.txt"] = LAYERTABLE + "allow mida midb\n"
        toomany = layertree()
        toomany["engine/layers.txt"] = LAYERTABLE + "".join(
            "allow %s the reason\n" % pair
            for pair in ("mida midb", "midb mida", "mida high", "midb high", "low mida"))
        unknown = layertree()
        unknown["engine/layers.txt"] = LAYERTABLE + "allow low nowhere the reason\n"
        twice = layertree()
        twice["engine/layers.txt"] = LAYERTABLE + "low\n"
        unclosed = layertree()
        unclosed["engine/layers.txt"] = LAYERTABLE.replace("(groupa groupb)", "(groupa groupb")
        for name, files in (("a folder without a layer", unlisted), ("an exception without its reason", noreason),
                            ("six exceptions", toomany), ("an exception naming no folder", unknown),
                            ("a folder listed twice", twice), ("an unclosed subsystem", unclosed)):
            with self.subTest(name):
                result = runcheck(files)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn("engine/layers.txt", result.stdout)

    def test_missingtablefailsonlywhenrequired(self):
        files = {"engine/low/a.cpp": '#include "engine/high/high.h"\n'}
        self.assertEqual(runcheck(files).returncode, 0)
        result = runcheck(files, "--require-layers")
        self.assertEqual(result.returncode, 1)
        self.assertIn("engine/layers.txt", result.stdout)

    def test_sourcetreepasseswithitslayers(self):
        result = subprocess.run([sys.executable, CHECK, "--require-layers", SOURCE], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_sourcetreepasses(self):
        result = subprocess.run([sys.executable, CHECK, SOURCE], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
