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


def runcheck(files):
    """Writes FILES ({path: text}) into a new tree and runs the check there."""
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "engine"))
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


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

    def test_sourcetreepasses(self):
        result = subprocess.run([sys.executable, CHECK, SOURCE], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
