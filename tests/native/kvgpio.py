"""Shared set-up of the process tests that drive pins through the GPIO
stand-in: each such file re-runs itself under `unshare -m` (main()), where
GpioTestCase mounts the stand-in over /sys/class/gpio once and starts every
test from a fresh one."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "gpiofs"))
import gpiofs  # noqa: E402
import kvtest  # noqa: E402


@unittest.skipUnless(gpiofs.in_private_mounts(), "needs the private mount namespace")
class GpioTestCase(kvtest.KavoroTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.fs = gpiofs.mount_over_sys()

    def setUp(self):
        self.fs.reset()


def main(network=False):
    """The calling test file's tests, inside a private mount namespace (and
    with network, a private network namespace too)."""
    if gpiofs.in_private_mounts():
        kvtest.main()
    else:
        sys.exit(gpiofs.rerun_in_private_mounts(sys.modules["__main__"].__file__, network))
