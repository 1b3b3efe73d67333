"""`make install` as a packager runs it: with DESTDIR and PREFIX it puts the
interpreter and its manual page under the staging tree, and the installed
binary runs."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import KAVORO, KavoroTestCase, main, scratch  # noqa: E402

BUILD = os.path.dirname(KAVORO)


class InstallTest(KavoroTestCase):
    def test_staged_install(self):
        with scratch() as stage:
            env = dict(os.environ, DESTDIR=stage)
            r = subprocess.run(["cmake", "--install", BUILD, "--prefix", "/opt/kv"], env=env,
                               capture_output=True, text=True, timeout=120)
            self.assertEqual(r.returncode, 0, r.stderr)
            binary = os.path.join(stage, "opt/kv/bin/kavoro")
            manual = os.path.join(stage, "opt/kv/share/man/man1/kavoro.1")
            self.assertTrue(os.access(binary, os.X_OK), r.stdout)
            with open(manual) as f:
                self.assertIn(".TH KAVORO 1", f.read())
            ran = subprocess.run([binary, "-e", "print(6*7)"], cwd=stage, capture_output=True, text=True, timeout=30)
            self.assertEqual((ran.returncode, ran.stdout.strip()), (0, "42"), ran.stderr)


if __name__ == "__main__":
    main()
