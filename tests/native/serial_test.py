"""Serial ports as a user drives them: Serial1 on one end of a
pseudo-terminal pair whose other end this test holds (bytes both ways, the
speed and framing the port applied, read through termios), the loopback
pair, inject, and the checks and messages of setup."""

import os
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import KAVORO, KavoroTestCase, main, sanitizer_report, scratch  # noqa: E402

SPEEDS = {9600: termios.B9600, 115200: termios.B115200, 1000000: termios.B1000000}


class PtyPort:
    """A pty pair: the program opens the named slave, the test reads and writes the master."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        os.set_blocking(self.master, False)

    def read_until(self, wanted, timeout=10):
        data = b""
        deadline = time.monotonic() + timeout
        while wanted not in data and time.monotonic() < deadline:
            try:
                data += os.read(self.master, 4096)
            except BlockingIOError:
                time.sleep(0.01)
        return data

    def close(self):
        os.close(self.master)
        os.close(self.slave)


class SerialTest(KavoroTestCase):
    def start(self, code):
        self.cwd = self.enterContext(scratch())
        return subprocess.Popen([KAVORO, "-e", code], cwd=self.cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(self, proc):
        out, err = proc.communicate(timeout=30)
        self.assertIsNone(sanitizer_report(err.decode("latin-1")), err)
        self.assertEqual(proc.returncode, 0, err)
        return out.decode("latin-1")

    def test_pty_round_trip_at_several_speeds(self):
        # The kernel's pty keeps speed and stop bits but forces 8 bits without
        # parity, so those are what the far end can check.
        framings = [({}, 0), ({"parity": "e"}, 0), ({"parity": "odd", "stopbits": 2, "bytesize": 7}, termios.CSTOPB)]
        for baud, speed in SPEEDS.items():
            for options, stop in framings:
                with self.subTest(baud=baud, options=options):
                    port = PtyPort()
                    try:
                        opts = dict(options, path=port.path)
                        proc = self.start(
                            "Serial1.setup(%d, %s);"
                            "Serial1.on('data', function (d) {"
                            "  Serial1.write(d.toUpperCase()); if (d.indexOf('.') >= 0) clearTimeout(t); });"
                            "var t = setTimeout(function () {}, 10000);"
                            "Serial1.print('ready');" % (baud, repr(opts).replace("'", '"')))
                        self.assertEqual(port.read_until(b"ready"), b"ready")
                        attrs = termios.tcgetattr(port.slave)
                        self.assertEqual((attrs[4], attrs[5]), (speed, speed))
                        self.assertEqual(attrs[2] & termios.CSTOPB, stop)
                        self.assertEqual(attrs[3] & (termios.ICANON | termios.ECHO), 0)  # raw
                        payload = bytes(range(97, 123)) * 8 + b"."
                        os.write(port.master, payload)
                        self.assertEqual(port.read_until(b"."), payload.upper())
                        self.finish(proc)
                    finally:
                        port.close()

    def test_println_and_write_bytes_reach_the_device(self):
        port = PtyPort()
        try:
            proc = self.start("Serial1.setup(9600, {path: %r});"
                              "Serial1.println('A'); Serial1.write(1, [2, 3], 'bc', {data: 0, count: 2});"
                              "Serial1.print('!')" % port.path)
            self.assertEqual(port.read_until(b"!"), b"A\r\n\x01\x02\x03bc\x00\x00!")
            self.finish(proc)
        finally:
            port.close()

    def test_nothing_is_lost_while_the_far_end_does_not_read(self):
        # far more than the pty buffers: the port refuses bytes (EAGAIN) until
        # this end reads, and every refused byte must still arrive, in order
        port = PtyPort()
        try:
            proc = self.start("Serial1.setup(115200, {path: %r});"
                              "for (var i = 0; i < 20000; i++) Serial1.print(('0000' + i).slice(-5) + ',');"
                              "Serial1.print('.')" % port.path)
            time.sleep(0.5)
            data = port.read_until(b".", timeout=30)
            self.assertEqual(data, "".join("%05d," % i for i in range(20000)).encode() + b".")
            self.finish(proc)
        finally:
            port.close()

    def test_read_and_available_without_a_handler(self):
        port = PtyPort()
        try:
            proc = self.start("Serial1.setup(115200, {path: %r}); Serial1.print('go');"
                              "var iv = setInterval(function () { if (Serial1.available() >= 5) {"
                              " print(Serial1.available(), Serial1.read(2), Serial1.read()); clearInterval(iv); } }, 20)"
                              % port.path)
            port.read_until(b"go")
            os.write(port.master, b"hello")
            self.assertEqual(self.finish(proc), "5 he llo\r\n")
        finally:
            port.close()

    def test_loopbacks_and_inject(self):
        code = ("var got = [];"
                "LoopbackB.on('data', function (d) { got.push('B:' + d) });"
                "LoopbackA.on('data', function (d) { got.push('A:' + d) });"
                "LoopbackA.print('to b'); LoopbackB.write([104, 105]); LoopbackA.inject('self');"
                "new Serial().inject('nothing');"
                "setTimeout(function () { print(got.sort().join('|')) }, 100)")
        r = self.kavoro("-e", code)
        self.assertEqual((r.returncode, r.stdout), (0, "A:hiself|B:to b\r\n"), r)

    def test_setup_checks_and_messages(self):
        cases = [
            ("Serial1.setup(7, {path: '/dev/null'})", "Error Invalid baud rate specified"),
            ("Serial1.setup(9600, {parity: 3})", "Error Invalid parity 3"),
            ("Serial1.setup(9600, {flow: 'rts'})", 'Error Invalid flow control: "rts"'),
            ("Serial1.setup(9600, {speed: 1})", 'Error Unknown option "speed"'),
            ("Serial1.setup(9600, 5)", "Error Expecting an Object, or undefined"),
            ("new Serial().unsetup()", "Error Can't unsetup - Serial not initialised"),
            ("Serial1.setup(9600, {path: '/nonexistent/tty'})",
             "Error Open of path /nonexistent/tty failed: No such file or directory"),
            ("Serial1.setup(9600, {path: '/dev/null', errors: true})",
             "Error Linux Kavoro builds can't handle framing/parity errors (errors:true)"),
            ("new Serial().setup(9600, {ck: D3})", "Error Software Serial CK not implemented yet\r\n"),
        ]
        for code, wanted in cases:
            with self.subTest(code=code):
                r = self.kavoro("-e", "try { %s; print('no error') } catch (e) { print(e.type, e.message) }" % code)
                self.assertEqual((r.returncode, r.stdout), (0, wanted + "\r\n"), r)

    def test_settings_are_kept_and_removed(self):
        code = ("var s = new Serial(); s.setup(19200, {parity: 'e'});"
                "print(s._baudrate, JSON.stringify(s._options));"
                "s.setup(4800); print(s._baudrate, JSON.stringify(s._options));"
                "s.unsetup(); print(s._baudrate, s._options);"
                "LoopbackA.setup(300, {path: 'x'}); print(LoopbackA.path)")
        r = self.kavoro("-e", code)
        self.assertEqual(r.stdout, '19200 {"parity":"e"}\r\n4800 {"parity":"e"}\r\nundefined undefined\r\nx\r\n', r)


if __name__ == "__main__":
    main()
