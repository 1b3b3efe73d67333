"""Running out of pool: a program whose live data fills the pool at its cap
is stopped promptly with the memory error the event loop reports, instead
of collecting for every block while it crawls on with its data cut short;
and the memory-test runs (every JavaScript test under pools of 20 to 99
blocks) end cleanly, with nothing left allocated."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import KavoroTestCase, ROOT, main, scratch, sanitizer_report  # noqa: E402

MEMORY_ERROR = "New interpreter error: LOW_MEMORY,MEMORY\r\n"


class MemoryLimitTest(KavoroTestCase):
    def test_filling_the_pool_stops_the_program(self):
        cases = [
            ("split into single characters", 'var s = "ab".repeat(2500000).split("");'),
            ("ten million pushes", "var a = []; for (var i = 0; i < 1e7; i++) a.push(i);"),
            ("a string doubled without end", 'var s = "x"; for (;;) s += s;'),
            ("forEach fed by its own pushes, every pass", "var q = [1]; for (;;) q.forEach(function(x) { q.push(x); });"),
        ]
        for name, code in cases:
            with self.subTest(name):
                r = self.kavoro("-e", code + ' print("went on");', timeout=240)
                self.assertFalse(r.timed_out, r)
                self.assertNotIn("went on", r.stdout, r)
                self.assertIn(MEMORY_ERROR, r.stdout, r)
                self.assertEqual(r.returncode, 1, "a program stopped for memory failed: %r" % r)

    def test_memory_error_is_reported_once_and_the_console_goes_on(self):
        code = ('setTimeout(function() { var s = "ab".repeat(2500000).split(""); }, 1);'
                'setTimeout(function() { print("later " + [1, 2].concat([3]).length); }, 300);')
        r = self.kavoro("-e", code, timeout=240)
        self.assertFalse(r.timed_out, r)
        self.assertEqual(r.stdout.count(MEMORY_ERROR), 1, r)
        self.assertIn("later 3\r\n", r.stdout, r)

    def test_memory_test_runs_leave_nothing_allocated(self):
        with scratch() as tmp:
            os.symlink(os.path.join(ROOT, "tests"), os.path.join(tmp, "tests"))
            r = self.kavoro("--test-mem-all", cwd=tmp, timeout=1200)
        self.assertFalse(r.timed_out, r)
        self.assertEqual(r.returncode, 0, r)
        self.assertIsNone(sanitizer_report(r.stdout + r.stderr), r)
        runs = r.stdout.count("MEMORY TEST WITH")
        clean = r.stdout.count("AFTER GC: 0 Memory Records Used (should be 0!)")
        self.assertGreater(runs, 0, r)
        self.assertEqual(clean, runs, [line for line in r.stdout.splitlines() if line.startswith("AFTER GC")
                                       and not line.startswith("AFTER GC: 0 ")][:10])


if __name__ == "__main__":
    main()
