"""The K object through the real binary: what -e prints for its errors and
its state dump, and K settings (interpreter flags, the console password)
kept by save(), a restart and load(), with the console on a pseudo-terminal
showing when it is locked."""

import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import Console, KavoroTestCase, main, scratch  # noqa: E402

SECRET = "pw-Kq7"


def text(result):
    return result.stdout.replace("\r\n", "\n")


class KObjectTest(KavoroTestCase):
    def js(self, code, cwd=None, status=0):
        result = self.kavoro("-e", code, cwd=cwd, timeout=30)
        self.assertEqual(result.returncode, status, result)
        return text(result)

    def console(self, cwd):
        c = Console(cwd=cwd)
        self.addCleanup(c.close)
        return c

    def finish(self, c):
        # Ctrl-C twice rather than quit(): the quit native a loaded image was
        # saved with belongs to the process that saved it
        c.send("\x03")
        c.expect("Press Ctrl-C again to exit")
        c.send("\x03")
        self.assertEqual(c.wait(10), 0, c.output)
        self.assertClean(c)
        self.assertNotIn(b"USED VAR", c.output, "blocks left allocated at exit")

    def log_in(self, c):
        c.type("1+1\r")
        c.expect("\r\n  Invalid password\r\npassword>")
        c.type(SECRET + "\r")
        c.expect("\r\n  Logged in.\r\n>")

    def test_uncaught_errors_name_the_argument_types(self):
        cases = [
            ("K.sum(5)", "Uncaught Error: Expecting first argument to be an array, not Number"),
            ("K.convolve('a', {})", None),
            ("K.FFT([1], 'x')", None),
            ("K.convolve(undefined, 2)", "Uncaught Error: Expecting first 2 arguments to be iterable, not undefined and Number"),
            ("K.FFT(null)", "Uncaught Error: Expecting first 2 arguments to be iterable or undefined, not null and undefined"),
            ("K.nativeCall(0x10000000, 'int(int,Pin)')",
             "Uncaught Error: K.nativeCall is not supported on this board: it cannot run machine code"),
            ("K.memoryArea(-1, 1)", "Uncaught Error: Address 0xffffffff is not readable or writable here"),
        ]
        for code, message in cases:
            with self.subTest(code=code):
                out = self.js(code + '; print("after")', status=0 if message is None else 1)
                if message is None:
                    self.assertEqual(out, "after\n")
                else:
                    self.assertIn(message, out)
                    self.assertNotIn("after", out.splitlines(), "the error stops the script")

    def test_dumpStr_is_what_dump_prints(self):
        out = self.js('var a = [1, 2]; K.setFlags({unsafeFlash: 1});'
                      'function both() { var s = K.dumpStr(); print(s + "---"); dump(); } both()')
        returned, dumped = out.split("---\n")
        self.assertEqual(returned, dumped)
        self.assertIn("var a = [ 1, 2 ];\n", dumped)
        self.assertIn('K.setFlags({ "deepSleep": 0, "pretokenise": 0, "unsafeFlash": 1, "unsyncFiles": 0 });\n',
                      dumped)

    def test_flags_survive_save_and_restart(self):
        with scratch() as cwd:
            self.js('K.setFlags({pretokenise: 1, unsyncFiles: true, deepSleep: 1}); save()', cwd)
            out = self.js('print(JSON.stringify(K.getFlags()))', cwd)
            self.assertTrue(out.endswith('{"deepSleep":0,"pretokenise":1,"unsafeFlash":0,"unsyncFiles":1}\n'), out)

    def test_init_event_runs_after_save_and_at_start_up(self):
        with scratch() as cwd:
            out = self.js('K.on("init", function() { print("init ran"); }); save()', cwd)
            self.assertTrue(out.endswith("init ran\n"), out)
            out = self.js('print("script")', cwd)
            self.assertRegex(out, r"^Loading \d+ bytes from flash...\ninit ran\nscript\n$")

    def test_reset_keeps_flags_but_clears_deep_sleep(self):
        with scratch() as cwd:
            out = self.js('K.setBootCode("print(JSON.stringify(K.getFlags()))", true);'
                          'K.setFlags({deepSleep: 1, unsafeFlash: 1}); reset()', cwd)
            self.assertEqual(out.splitlines()[-1], '{"deepSleep":0,"pretokenise":0,"unsafeFlash":1,"unsyncFiles":0}')

    def test_password_is_kept_only_as_a_digest(self):
        with scratch() as cwd:
            out = self.js('K.setPassword("%s"); dump(); save()' % SECRET, cwd)
            self.assertNotIn(SECRET, out)
            with open(os.path.join(cwd, "kavoro.flash"), "rb") as f:
                self.assertNotIn(SECRET.encode(), f.read(), "the flash holds the clear text")
            c = self.console(cwd)
            c.expect("password>", timeout=20)
            self.log_in(c)
            c.type("print(K.dumpStr().indexOf('%s'))\r" % SECRET)
            c.expect("\r\n-1\r\n")
            self.finish(c)

    def test_load_keeps_the_password_set_before(self):
        with scratch() as cwd:
            self.js('var saved = "yes"; save()', cwd)
            c = self.console(cwd)
            c.expect(b"Loading ", timeout=20)
            c.expect(">")
            c.type("K.setPassword('%s'); load()\r" % SECRET)
            c.expect("password>")
            self.log_in(c)
            c.type("saved\r")
            c.expect('="yes"\r\n>')
            self.finish(c)

    def test_load_of_an_image_with_a_password_locks_the_console(self):
        with scratch() as cwd:
            self.js('K.setPassword("%s"); save()' % SECRET, cwd)
            c = self.console(cwd)
            c.expect("password>", timeout=20)
            self.log_in(c)
            c.type("K.setPassword(undefined); load()\r")
            c.expect("password>")
            self.log_in(c)
            c.type("K.setPassword(); K.lockConsole(); 3\r")
            c.expect("=3\r\n>")
            self.finish(c)


if __name__ == "__main__":
    main()
