"""The utility timer on the real sysfs path, against the GPIO stand-in of
gpiofs/ mounted over /sys/class/gpio in a private mount namespace: timed pin
writes happen in time order at (not before) their instants whatever the
event loop does, tasks due at one instant run newest first, a full queue
raises its timeout, and reset() drops what is queued. How late each write
lands is printed for the record; bench/utiltimer_bench.py measures it."""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from kvgpio import GpioTestCase, main  # noqa: E402


class UtilTimerTest(GpioTestCase):


    def writes(self, pin):
        """(wall-clock time, text) of every value written to pin."""
        offset = time.time() - time.monotonic()
        with self.fs.mutex:
            return [(t + offset, text) for t, op, n, text in self.fs.log if n == pin and op == "value"]

    def test_writes_land_in_order_at_their_instants(self):
        # a busy loop holds the event loop while the writes fall due
        code = ("var t = getTime() + 0.2, times = [];"
                "for (var i = 0; i < 10; i++) { D5.writeAtTime(i & 1 ? 0 : 1, t + i * 0.02); times.push(t + i * 0.02); }"
                "var end = getTime() + 0.6; while (getTime() < end);"
                "print(times.map(function (x) { return x.toFixed(6); }).join())")
        r = self.kavoro("-e", code)
        self.assertEqual(r.returncode, 0, r)
        wanted = [float(x) for x in r.stdout.strip().split(",")]
        got = self.writes(5)
        self.assertEqual([text for _, text in got], ["1", "0"] * 5)
        lateness = [(g - w) * 1e6 for (g, _), w in zip(got, wanted)]
        self.assertTrue(all(late > -1000 for late in lateness), lateness)  # clocks read a little apart
        print("\nlateness of 10 timed writes (us, incl. the stand-in's FUSE path): median %.0f, max %.0f"
              % (statistics.median(lateness), max(lateness)), file=sys.stderr)

    def test_equal_times_run_newest_first(self):
        r = self.kavoro("-e", "var t = getTime() + 0.1; D6.writeAtTime(1, t); D6.writeAtTime(0, t);"
                              "setTimeout(function () {}, 300)")
        self.assertEqual(r.returncode, 0, r)
        self.assertEqual([text for _, text in self.writes(6)], ["0", "1"])

    def test_full_queue_times_out(self):
        code = ("var t = getTime() + 30, n = 0;"
                "try { for (var i = 0; i < 16; i++) { D7.writeAtTime(1, t); n++; } } catch (e) { print(n, e.type, e.message) }"
                "reset();")
        r = self.kavoro("-e", code)
        self.assertEqual((r.returncode, r.stdout), (0, "15 InternalError Timeout on Utility Timer\r\n"), r)

    def test_reset_drops_queued_writes(self):
        r = self.kavoro("-e", "D8.writeAtTime(1, getTime() + 0.3); reset(); setTimeout(function () {}, 600)")
        self.assertEqual(r.returncode, 0, r)
        self.assertEqual(self.writes(8), [])


if __name__ == "__main__":
    main()
