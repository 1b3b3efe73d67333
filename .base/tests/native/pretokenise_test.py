"""Every JavaScript test passes with function bodies kept in tokenised form.

Each tests/test*.js file is run through the built-in runner with
`K.setFlags({pretokenise:1})` put in front of it, so every function the test
defines is stored as tokens and re-lexed from them when called. The runner's
verdict and its leak check must be the same as for the plain source.
"""

import glob
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import ROOT, KavoroTestCase, scratch  # noqa: E402

PRELUDE = b"K.setFlags({pretokenise:1});\n"
TEST_FILES = sorted(glob.glob(os.path.join(ROOT, "tests", "test*.js")))


class PretokenisedTestFiles(KavoroTestCase):
    def test_every_file_passes_tokenised(self):
        self.assertTrue(TEST_FILES)
        for path in TEST_FILES:
            name = os.path.basename(path)
            with open(path, "rb") as f:
                source = f.read()
            with self.subTest(name), scratch({"tests/" + name: PRELUDE + source}) as tmp:
                r = self.kavoro("--test", "tests/" + name, cwd=tmp, timeout=300)
                verdict = r.stdout[:2000] + " ... " + r.stdout[-2000:]
                self.assertIn("PASS tests/" + name, r.stdout, verdict)
                self.assertIn("AFTER GC: 0 Memory Records Used", r.stdout, verdict)
                self.assertEqual(r.returncode, 0, verdict)


if __name__ == "__main__":
    unittest.main()
