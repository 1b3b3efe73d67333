"""Pins through the real sysfs code path, against the GPIO stand-in of
gpiofs/ mounted over /sys/class/gpio in a private mount namespace: the order
of export/direction/value operations, unexport at exit, pulses, refused
pins, and watches on real edges with repeat, edge and debounce.

The script re-runs itself under `unshare -m` so the mount is seen only by
this test and the kavoro processes it starts."""

import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "gpiofs"))
import gpiofs  # noqa: E402
from kvgpio import GpioTestCase, main  # noqa: E402

GPIO = gpiofs.GPIO


class GpioTest(GpioTestCase):


    def ops(self, pin):
        return [(op, text) for op, n, text in self.fs.operations() if n == pin]

    def test_first_write_leaves_pin_high_then_unexports(self):
        r = self.kavoro("-e", "digitalWrite(D5, 1); print(digitalRead([]) , getPinMode(D5))")
        self.assertEqual((r.returncode, r.stdout), (0, "0 output\r\n"), r)
        self.assertEqual(self.ops(5), [("export", ""), ("direction", "out"), ("value", "1"), ("unexport", "")])

    def test_output_levels_and_reads(self):
        for pin, level in ((6, 1), (11, 1), (12, 0), (13, 1)):
            self.fs.set_level(pin, level)
        # reading a pin that is not in manual mode makes it an input again
        code = ("digitalWrite([D1, D2, D3], 6); print(digitalRead(D6), digitalRead([D11, D12, D13]));"
                "D4.set(); print(D4.toggle(), D4.toggle(), D4.read())")
        r = self.kavoro("-e", code)
        self.assertEqual((r.returncode, r.stdout), (0, "1 5\r\nfalse true false\r\n"), r)
        self.assertEqual([self.fs.value(p) for p in (1, 2, 3)], [None, None, None])  # unexported at exit
        self.assertEqual(self.ops(6), [("export", ""), ("direction", "in"), ("unexport", "")])
        self.assertEqual(self.ops(1)[:3], [("export", ""), ("direction", "out"), ("value", "1")])
        self.assertEqual(self.ops(3)[:3], [("export", ""), ("direction", "out"), ("value", "0")])

    def test_pins_outside_the_table_are_refused(self):
        cases = [
            ("digitalWrite(40, 1)", "Invalid pin!"),
            ("digitalRead(255)", "Invalid pin!"),
            ("pinMode(32, 'output')", "Invalid pin"),
            ("pinMode(D3, 'bogus')", "Unknown pin mode"),
            ("digitalPulse(D3, 1, -1)", "Pulse Time given for digitalPulse is less than 0, or not a number"),
        ]
        for code, message in cases:
            with self.subTest(code):
                r = self.kavoro("-e", "try { %s } catch (e) { print(e.message) }" % code)
                self.assertEqual((r.returncode, r.stdout), (0, message + "\r\n"), r)
        self.assertEqual([op for op in self.fs.operations() if op[1] != 3], [])

    def test_pin_mode_is_manual_until_auto(self):
        r = self.kavoro("-e", "pinMode(D7, 'input_pullup'); D7.read(); print(getPinMode(D7));"
                              "pinMode(D7, 'auto'); D7.write(1); print(getPinMode(D7))")
        self.assertEqual((r.returncode, r.stdout), (0, "input_pullup\r\noutput\r\n"), r)

    def test_digital_pulse_sequence(self):
        r = self.kavoro("-e", "digitalPulse(D7, 1, [0.03, 0.02, -1, 0.01])")
        self.assertEqual(r.returncode, 0, r)
        values = [text for op, text in self.ops(7) if op == "value"]
        # times in seconds: high 30 ms, low 20 ms, the negative time skipped but flips the polarity, low 10 ms
        self.assertEqual(values, ["1", "0", "0", "1", "0", "1"])
        times = [t for t, op, n, text in self.fs.log if n == 7 and op == "value"]
        self.assertGreaterEqual(times[1] - times[0], 0.03)

    def test_single_pulse_is_in_seconds(self):
        r = self.kavoro("-e", "digitalPulse(D8, 1, 0.3)")
        self.assertEqual(r.returncode, 0, r)
        times = [t for t, op, n, text in self.fs.log if n == 8 and op == "value"]
        self.assertEqual(len(times), 2, self.fs.log)
        self.assertGreaterEqual(times[1] - times[0], 0.3)
        self.assertLess(times[1] - times[0], 3)

    def test_missing_gpio_files_raise_errors_naming_them(self):
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", GPIO], check=True)
        try:
            cases = [
                ("digitalWrite(D6, 1)", "/sys/class/gpio/export"),
                ("digitalRead(D6)", "/sys/class/gpio/export"),
                ("pinMode(D6, 'output')", "/sys/class/gpio/export"),
                ("analogWrite(D6, 0.5)", "/sys/class/gpio/export"),
                ("D6.set()", "/sys/class/gpio/export"),
                ("D6.read()", "/sys/class/gpio/export"),
            ]
            for code, path in cases:
                with self.subTest(code):
                    r = self.kavoro("-e", "try { %s; print('no error') } catch (e) { print(e.message) }" % code)
                    self.assertEqual((r.returncode, r.stdout),
                                     (0, "GPIO file %s: No such file or directory\r\n" % path), r)
        finally:
            subprocess.run(["umount", GPIO], check=True)

    def run_with_edges(self, code, pin, levels, gap):
        """Starts kavoro with code, then drives pin through levels once the
        pin is watched (exported as an input)."""
        result = {}

        def run():
            result["r"] = self.kavoro("-e", code, timeout=30)

        thread = threading.Thread(target=run)
        thread.start()
        self.fs.wait_for(("direction", pin, "in"))
        time.sleep(0.1)
        for level in levels:
            self.fs.set_level(pin, level)
            time.sleep(gap)
        thread.join(40)
        return result["r"]

    def test_watch_edges_and_state(self):
        code = ("var seen = [];"
                "setWatch(function(e) { seen.push((e.state ? 'H' : 'L') + (e.pin == D8) + (e.time >= e.lastTime)); }, D8,"
                " { repeat: true, edge: 'rising' });"
                "setWatch(function(e) { seen.push('once' + e.state); }, D8, { edge: 'falling' });"
                "setTimeout(function() { clearWatch(); print(seen.join()); }, 1200)")
        r = self.run_with_edges(code, 8, [1, 0, 1, 0], 0.15)
        self.assertEqual(r.returncode, 0, r)
        self.assertEqual(r.stdout, "Htruefalse,oncefalse,Htruetrue\r\n", r)
        self.assertEqual(self.ops(8)[-1], ("unexport", ""))

    def test_watch_debounce(self):
        code = ("var seen = [];"
                "setWatch(function(e) { seen.push(e.state + ':' + (e.pin === undefined)); }, D9, { repeat: true, debounce: 50 });"
                "setTimeout(function() { clearWatch(); print(seen.join()); }, 1000)")
        r = self.run_with_edges(code, 9, [1, 0, 1, 0, 1], 0.005)
        self.assertEqual((r.returncode, r.stdout), (0, "true:true\r\n"), r)

    def test_watch_errors(self):
        code = ("try { setWatch(function(){}, D10, { edge: 'up' }) } catch (e) { print(e instanceof TypeError, e.message) }"
                "print(setWatch('', D10, true), setWatch('', D11, false));"
                "try { clearWatch(99) } catch (e) { print(e.message) } clearWatch()")
        r = self.kavoro("-e", code)
        self.assertEqual(r.returncode, 0, r)
        self.assertEqual(r.stdout, "true 'edge' in setWatch should be 1, -1, 0, 'rising', 'falling' or 'both'\r\n"
                                   "1 2\r\nUnknown Watch\r\n", r)


if __name__ == "__main__":
    main()
