"""The interactive console of the real binary on a pseudo-terminal: what a
user types and, byte for byte, what the terminal receives back (echo,
cursor sequences, prompts, results), plus Ctrl-C handling, echo off and the
password lock."""

import os
import signal
import termios
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import ConsoleTestCase, main  # noqa: E402

LEFT, RIGHT, UP, DOWN = b"\x1b[D", b"\x1b[C", b"\x1b[A", b"\x1b[B"
END = b"\x1b[F"
BS = b"\x08"


class ConsoleTest(ConsoleTestCase):
    def finish(self, c):
        super().finish(c)
        self.assertTrue(termios.tcgetattr(c.master)[3] & termios.ICANON, "terminal left in raw mode")

    def test_line_editing_byte_exact(self):
        c = self.start()
        cases = [
            ("result", "1+2\r", b"1+2\r\n=3\r\n>"),
            ("insert in the middle", "1+3" + "\x1b[D\x1b[D" + "0",
             b"1+3" + LEFT + LEFT + b"0+3 " + BS * 3),
            ("end key then run", "\x1b[F\r", b"+3\r\n=13\r\n>"),
            ("backspace mid-line", "abc\x1b[D\x7f", b"abc" + LEFT + BS + b"c " + BS * 2),
            ("Ctrl-U clears the line", "\x15", LEFT + b"\r\x1b[J>"),
            ("home key", "12\x1b[H3\x1b[F\r", b"12" + BS * 2 + b"312 " + BS * 3 + b"12\r\n=312\r\n>"),
            ("open bracket continues", "function f() {\r", b"function f() {\r\n:"),
            ("closing runs both lines", "return 7}\rf()\r",
             b"return 7}\r\n=function () { ... }\r\n>f()\r\n=7\r\n>"),
            ("unfinished template keeps asking", "`a\r", b"`a\r\n:"),
            ("template closed", "b`\r", b"b`\r\n=\"a\\nb\"\r\n>"),
        ]
        for name, keys, expected in cases:
            with self.subTest(name):
                self.exchange(c, keys, expected)
        self.finish(c)

    def test_history_recall(self):
        c = self.start()
        self.exchange(c, "10\r", b"10\r\n=10\r\n>")
        self.exchange(c, "20\r", b"20\r\n=20\r\n>")
        self.exchange(c, "\x1b[A", b"\x1b[J20")
        self.exchange(c, "\x1b[A", LEFT * 2 + b"\x1b[J10")
        self.exchange(c, "\x1b[B", LEFT * 2 + b"\x1b[J20")
        self.exchange(c, "\x1b[B", LEFT * 2 + b"\x1b[J")
        # editing a recalled line leaves the stored entry alone
        self.exchange(c, "\x1b[A5\r", b"\x1b[J205\r\n=205\r\n>")
        self.exchange(c, "\x1b[A\x1b[A", b"\x1b[J205" + LEFT * 3 + b"\x1b[J20")
        # running a line equal to an older one moves it to the end
        self.exchange(c, "\x15" + "10\r", LEFT * 2 + b"\r\x1b[J>10\r\n=10\r\n>")
        self.exchange(c, "\x1b[A\x1b[A", b"\x1b[J10" + LEFT * 2 + b"\x1b[J205")
        self.finish(c)

    def test_tab_completion(self):
        c = self.start()
        self.exchange(c, "zyxOne=1;zyxTwo=2;qwertyUnique=3\r",
                      b"zyxOne=1;zyxTwo=2;qwertyUnique=3\r\n=3\r\n>")
        self.exchange(c, "qwer\t", b"qwer" + b"tyUnique")
        self.exchange(c, "\x15", LEFT * 12 + b"\r\x1b[J>")
        self.exchange(c, "zyx\t",
                      b"zyx\r\n\r\nzyxOne" + b" " * 14 + b"zyxTwo\r\n\r\n>zyx")
        self.exchange(c, "T\t\r", b"Two\r\n=2\r\n>")
        self.finish(c)

    def test_ctrl_c(self):
        c = self.start()
        # with text on the line: the line is cleared, the process stays
        self.exchange(c, "abc\x03", b"abc" + LEFT * 3 + b"\r\x1b[J>")
        # on an empty line: armed, then a second one exits with status 0
        self.exchange(c, "\x03", b"\r\x1b[JPress Ctrl-C again to exit\r\n>")
        self.assertTrue(c.alive())
        c.send("\x03")
        self.assertEqual(c.wait(10), 0)
        self.assertClean(c)

    def test_ctrl_c_interrupts_running_code(self):
        c = self.start()
        c.type("while(1);\r")
        time.sleep(0.5)
        c.send("\x03")  # the first stops in the debugger, the second breaks
        c.expect("debug>", timeout=10)
        c.send("\x03")
        c.expect("Execution Interrupted", timeout=10)
        c.expect(">", timeout=5)
        self.exchange(c, "6*7\r", b"6*7\r\n=42\r\n>")
        self.finish(c)

    def test_echo_off(self):
        c = self.start()
        self.exchange(c, "echo(0)\r", b"echo(0)\r\n")
        c.type("1+2\r")
        self.assertEqual(c.read_for(0.5), b"")
        self.exchange(c, "echo(1)\r", b"=undefined\r\n>")
        # Ctrl-P hides one line and its result
        c.type("\x10" + "print(5)\r")
        self.assertEqual(c.read_for(0.5), b"5\r\n>")
        self.exchange(c, "4\r", b"4\r\n=4\r\n>")
        self.finish(c)

    def test_password_lock(self):
        c = self.start()
        c.type("K.setPassword('x'.repeat(21))\r")
        c.expect("Uncaught Error: Password too long")
        c.expect(">")
        self.exchange(c, "1\r", b"1\r\n=1\r\n>")
        self.exchange(c, "K.setPassword('s3cret');K.lockConsole()\r",
                      b"K.setPassword('s3cret');K.lockConsole()\r\n=undefined\r\npassword>")
        # nothing typed is echoed, Ctrl-C does nothing, a wrong password is refused
        self.exchange(c, "wrong\x03\r", b"\r\n  Invalid password\r\npassword>")
        self.exchange(c, "s3cre\r", b"\r\n  Invalid password\r\npassword>")
        self.exchange(c, "s3cret" + "x" * 30 + "\r", b"\r\n  Invalid password\r\npassword>")
        self.exchange(c, "s3cret\r", b"\r\n  Logged in.\r\n>")
        # the line that set the password is not in the history
        self.exchange(c, "\x1b[A", b"\x1b[J1")
        self.exchange(c, "\x15" + "K.setPassword(undefined);K.lockConsole();2\r",
                      LEFT + b"\r\x1b[J>K.setPassword(undefined);K.lockConsole();2\r\n=2\r\n>")
        self.finish(c)

    def test_sigterm_is_ignored(self):
        c = self.start()
        c.signal(signal.SIGTERM)
        self.exchange(c, "3\r", b"3\r\n=3\r\n>")
        self.finish(c)


if __name__ == "__main__":
    main()
