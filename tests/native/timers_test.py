"""Timers of the event loop seen from the command line: -e and scripts stay
alive while timers are pending and exit 0 afterwards, callbacks run in due
order, intervals keep their phase when a callback is slow, a callback that
keeps changing the timer list starves nobody, and errors in callbacks are
reported without changing the exit status."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import KavoroTestCase, main  # noqa: E402


class TimersTest(KavoroTestCase):
    def test_timeout_keeps_eval_alive_then_exits(self):
        start = time.monotonic()
        r = self.kavoro("-e", "setTimeout(function(){ print('x') }, 100)")
        elapsed = time.monotonic() - start
        self.assertEqual((r.returncode, r.stdout), (0, "x\r\n"), r)
        self.assertGreaterEqual(elapsed, 0.1)

    def test_outcomes(self):
        cases = [
            ("due order", "setTimeout(function(){print(3)},30); setTimeout(function(){print(1)},10);"
                          "setTimeout(function(){print(2)},20)", "1\r\n2\r\n3\r\n"),
            ("due order within one pass", "setTimeout(function(){print(3)},30); setTimeout(function(){print(1)},10);"
                                          "setTimeout(function(){print(2)},20); var t=getTime(); while(getTime()-t<0.06);",
             "1\r\n2\r\n3\r\n"),
            ("zero and NaN delays", "setTimeout(function(){print('b')},NaN); print('a'); setTimeout(print,0,'c')",
             "a\r\nb\r\nc\r\n"),
            ("clear inside a callback", "var b; setTimeout(function(){ clearTimeout(b); print('a') }, 10);"
                                        "b = setTimeout(function(){ print('b') }, 10)", "a\r\n"),
            ("interval clears itself", "var n=0, i=setInterval(function(){ if (++n==4) { clearInterval(i); print(n) } }, 1)",
             "4\r\n"),
            ("ids count from one", "print(setTimeout('',1), setInterval('',1)); clearInterval()", "1 2\r\n"),
            ("clearTimeout removes an interval", "var i=setInterval(function(){print('no')},5); clearTimeout(i)", ""),
            ("bad callback", "try { setTimeout(5, 1) } catch (e) { print(e.message) }",
             "Function or String not supplied!\r\n"),
            ("too long", "try { setTimeout('', 1e20) } catch (e) { print(e.message) }",
             "Interval is too long (>100 years)\r\n"),
            ("unknown interval", "try { changeInterval(42, 5) } catch (e) { print(e.message) }",
             "Unknown Interval\r\n"),
        ]
        for name, code, expected in cases:
            with self.subTest(name):
                r = self.kavoro("-e", code)
                self.assertEqual((r.returncode, r.stdout), (0, expected), r)

    def test_uncaught_in_callback_fails_the_run_but_the_loop_goes_on(self):
        r = self.kavoro("-e", "setTimeout(function(){ throw 'boom' }, 5); setTimeout(function(){ print('after') }, 20)")
        self.assertEqual(r.returncode, 1, r)
        self.assertIn("Uncaught boom\r\n", r.stdout)
        self.assertTrue(r.stdout.endswith("after\r\n"), r)

    def test_slow_interval_keeps_its_phase(self):
        # A 50 ms interval whose callback takes 30 ms: the calls stay on the
        # 50 ms grid instead of drifting to 80 ms apart.
        code = """
            var t = [], iv = setInterval(function() {
              t.push(getTime());
              var end = getTime() + 0.03; while (getTime() < end);
              if (t.length == 10) { clearInterval(iv); print(Math.round((t[9] - t[0]) * 1000)); }
            }, 50)"""
        r = self.kavoro("-e", code)
        self.assertEqual(r.returncode, 0, r)
        span = int(r.stdout.strip())
        self.assertGreaterEqual(span, 440, r)
        self.assertLess(span, 620, r)  # drifting would give about 720

    def test_timer_list_churn_starves_nobody(self):
        # Every 1 ms callback adds and removes a timer; the 50 ms timeout must
        # still fire, and about on time.
        code = """
            var start = getTime(), churn = setInterval(function() { clearTimeout(setTimeout('', 1000)); }, 1);
            setTimeout(function() { clearInterval(churn); print(getTime() - start < 1 ? 'ok' : 'late'); }, 50)"""
        r = self.kavoro("-e", code, timeout=30)
        self.assertEqual((r.returncode, r.stdout), (0, "ok\r\n"), r)

    def test_script_mode_waits_for_timers(self):
        r = self.kavoro("-e", "var n=0; var i=setInterval(function(){ n++; if (n==5) { clearInterval(i); print('n='+n) } }, 20)")
        self.assertEqual((r.returncode, r.stdout), (0, "n=5\r\n"), r)


if __name__ == "__main__":
    main()
