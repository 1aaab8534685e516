#!/usr/bin/env python3
"""The layer check: the real src/ passes; a planted back-arrow, an include cycle and the page's
import faults fail with the offending line printed."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(ROOT, "scripts", "check_layers")


def run(root, only=None):
    args = [sys.executable, CHECK, "--root", root] + (["--only", only] if only else [])
    p = subprocess.run(args, capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)


class CheckLayers(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vesk-layers-")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_the_real_source_tree_passes(self):
        code, out = run(ROOT, "src")
        self.assertEqual(code, 0, out)
        self.assertIn("every arrow points down", out)

    def test_a_planted_back_arrow_in_a_copy_of_the_tree_fails_naming_its_line(self):
        shutil.copytree(os.path.join(ROOT, "src"), os.path.join(self.tmp, "src"))
        path = os.path.join(self.tmp, "src", "base", "utf8.cpp")
        with open(path) as f:
            lines = f.read().split("\n")
        lines.insert(1, '#include "irc/conn.h"')
        with open(path, "w") as f:
            f.write("\n".join(lines))
        code, out = run(self.tmp, "src")
        self.assertEqual(code, 1, out)
        self.assertIn('back-arrow (base is below irc): src/base/utf8.cpp:2: #include "irc/conn.h"', out)
        self.assertEqual(out.count("back-arrow"), 1, out)

    def test_headers_that_include_each_other_fail_as_a_cycle(self):
        write(self.tmp, "src/irc/a.h", '#pragma once\n#include "irc/b.h"\n')
        write(self.tmp, "src/irc/b.h", '#pragma once\n#include "base/x.h"\n#include "irc/a.h"\n')
        write(self.tmp, "src/base/x.h", "#pragma once\n")
        code, out = run(self.tmp, "src")
        self.assertEqual(code, 1, out)
        self.assertIn("cycle: src/irc/a.h <-> src/irc/b.h", out)
        self.assertIn('src/irc/a.h:2: #include "irc/b.h"', out)
        self.assertIn('src/irc/b.h:3: #include "irc/a.h"', out)
        self.assertNotIn("base/x.h:", out)

    def test_a_folder_missing_from_the_table_fails(self):
        write(self.tmp, "src/gadgets/g.h", '#pragma once\n#include "base/x.h"\n')
        write(self.tmp, "src/base/x.h", "#pragma once\n")
        code, out = run(self.tmp, "src")
        self.assertEqual(code, 1, out)
        self.assertIn("layer 'gadgets' is not in the table", out)

    def test_page_imports_downward_pass(self):
        write(self.tmp, "ui/format.js", "export const f = 1;\n")
        write(self.tmp, "ui/state.js", "import { f } from './format.js';\n")
        write(self.tmp, "ui/chat_view.js", "import {\n  f,\n} from './format.js';\nimport './state.js';\n")
        write(self.tmp, "ui/app.js", "import { x } from './chat_view.js';\n")
        code, out = run(self.tmp, "ui")
        self.assertEqual(code, 0, out)

    def test_page_back_arrows_and_cycles_fail_naming_their_lines(self):
        write(self.tmp, "ui/format.js", "import { draw } from './chat_view.js';\n")
        write(self.tmp, "ui/chat_view.js", "// views\nimport {\n  a,\n} from './search.js';\n")
        write(self.tmp, "ui/search.js", "export { b } from './chat_view.js';\n")
        code, out = run(self.tmp, "ui")
        self.assertEqual(code, 1, out)
        self.assertIn("back-arrow (text is below views): ui/format.js:1: import { draw } from './chat_view.js';", out)
        self.assertIn("cycle: ui/chat_view.js <-> ui/search.js", out)
        self.assertIn("ui/chat_view.js:2: import {", out)
        self.assertIn("ui/search.js:1: export { b } from './chat_view.js';", out)


if __name__ == "__main__":
    unittest.main()
