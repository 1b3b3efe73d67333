"""The process object, console.log and the globals a user reaches first,
run with -e: what they print and the exit status."""

import os
import re
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import Console, KavoroTestCase, needs  # noqa: E402

MODULES = "Flash,Storage,heatshrink,fs,net,dgram,tls,http,NetworkJS,TelnetServer,crypto"


@needs("executor", "print")
class ProcessTest(KavoroTestCase):
    def js(self, code, status=0):
        result = self.kavoro("-e", code, timeout=30)
        self.assertEqual(result.returncode, status, result)
        return result.stdout.replace("\r\n", "\n")

    def test_version_and_env(self):
        out = self.js('print(process.version); var e = process.env; print(Object.keys(e).join());'
                      'print(JSON.stringify([e.VERSION, e.BOARD, e.FLASH, e.RAM, e.MODULES, e.EXPTR, e.CONSOLE]));'
                      'print(e.GIT_COMMIT, e.SERIAL == getSerial(), e.MODULES.split(",").length)')
        self.assertEqual(out.split("\n")[:3], [
            "2d00",
            "VERSION,GIT_COMMIT,BOARD,FLASH,RAM,SERIAL,CONSOLE,MODULES,EXPTR",
            '["2d00","RASPBERRYPI",262144,0,"%s",0,""]' % MODULES,
        ])
        self.assertRegex(out.split("\n")[3], r"^[0-9a-f]{7} true 11$")

    def test_env_is_made_afresh(self):
        out = self.js('var a = process.env; a.BOARD = "x"; print(process.env.BOARD, a === process.env)')
        self.assertEqual(out, "RASPBERRYPI false\n")

    def test_memory_adds_up_and_collects_cycles(self):
        out = self.js('function cycle() { var a = {}, b = {a: a}; a.b = b; }'
                      'for (var i = 0; i < 20; i++) cycle();'
                      'var m = process.memory();'
                      'print(Object.keys(m).join(), m.free + m.usage == m.total, m.total > 0, m.gc >= 80,'
                      ' typeof m.gctime, m.history);'
                      'var again = process.memory(); print(again.gc, again.usage <= m.usage + 20)')
        self.assertEqual(out, "free,usage,total,history,gc,gctime true true true number 0\n0 true\n",
                         "the 20 unreachable pairs (4 blocks each) are collected once")

    def test_uncaught_exception_handler(self):
        cases = [
            # a handler takes exceptions from callbacks, and nothing is printed for them
            ('process.on("uncaughtException", function (e) { print("handled", e.message); });'
             'setTimeout(function () { throw new Error("boom"); }, 1);'
             'setTimeout(function () { print("still running"); }, 20);',
             0, "handled boom\nstill running\n"),
            # without one, the exception and its trace are printed, and the run fails
            ('setTimeout(function () { throw new Error("boom"); }, 1);',
             1, None),
        ]
        for code, status, want in cases:
            out = self.js(code, status)
            if want is not None:
                self.assertEqual(out, want)
            else:
                self.assertTrue(out.startswith("Uncaught Error: boom\n"), out)

    def test_console_log_prints_like_print(self):
        out = self.js('console.log("text", 1, [1, 2], {a: 2}); console.log(); console.log(null, undefined)')
        self.assertEqual(out, 'text 1 [ 1, 2 ] { "a": 2 }\n\nnull undefined\n')

    def test_globals_resolve(self):
        names = ["Date", "console", "process", "getSerial", "getTime", "setTime", "K"]
        out = self.js("print(%s)" % ",".join("typeof " + n for n in names))
        self.assertEqual(out, " ".join(["function"] * len(names)) + "\n")
        out = self.js('print(typeof console.log, typeof process.memory, typeof Date.now, typeof Date.parse)')
        self.assertEqual(out, "function function function function\n")

    def test_serial_and_time(self):
        out = self.js('print(getSerial()); var t = getTime(); print(typeof t, Math.abs(t * 1000 - Date.now()) < 1000)')
        lines = out.split("\n")
        self.assertRegex(lines[0], r"^[0-9a-f]{8}-[0-9a-f]{8}-[0-9a-f]{8}$")
        self.assertEqual(lines[1], "number true")


@needs("console")
class ProcessConsoleTest(KavoroTestCase):
    def test_memory_counts_history_apart(self):
        c = Console()
        self.addCleanup(c.close)
        c.expect(b" 2d00\r\n\r\n>", timeout=20)
        for i in range(5):
            c.type("var line%d = %d\r" % (i, i))
            c.expect(b"=%d\r\n>" % i)
        c.type('var m = process.memory(); print("H", m.history > 0, m.free + m.usage == m.total)\r')
        c.expect(b"H true true\r\n")
        c.type("quit()\r")
        self.assertEqual(c.wait(10), 0)
        self.assertClean(c)


if __name__ == "__main__":
    unittest.main(verbosity=2)
