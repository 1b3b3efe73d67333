"""The telnet console in a network namespace of its own, so its fixed port
never meets another test's: a client's option negotiation is refused and
kept out of what the console reads, a port that cannot be bound is named
with the system's reason, and the debugger works over the connection as on
the terminal. Skips where a private network namespace cannot be made."""

import ctypes
import os
import re
import socket
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvtest  # noqa: E402
from kvtest import KavoroTestCase, needs  # noqa: E402
from telnet_test import HOST, PORT, Client  # noqa: E402

CLONE_NEWNET = 0x40000000
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, TTYPE, NAWS = 1, 3, 24, 31


def setUpModule():
    """Moves this whole test process (and so every kavoro it starts) into
    a fresh network namespace with only the loopback interface, up."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        raise unittest.SkipTest("no private network namespace: %s" % os.strerror(ctypes.get_errno()))
    up = subprocess.run(["ip", "link", "set", "lo", "up"], capture_output=True)
    if up.returncode != 0:
        raise unittest.SkipTest("loopback not brought up: %r" % up.stderr)


def command(*parts):
    return bytes(parts)


@needs("console", "telnet")
class TelnetPrivateTest(KavoroTestCase):
    def start(self):
        self.con = kvtest.Console(["--telnet"])
        self.addCleanup(self.con.close)
        self.con.expect("Added SIGTERM hook", timeout=20)

    def client(self):
        c = Client.connect()
        self.addCleanup(c.close)
        c.expect(">")
        return c

    def finish(self, c):
        c.send("quit()\r")
        self.assertEqual(self.con.wait(10), 0)
        self.assertClean(self.con)
        self.assertNotIn(b"USED VAR", self.con.output, "blocks left allocated at exit")

    def test_negotiation_is_refused_and_never_typed(self):
        self.start()
        c = self.client()
        # IAC DO SGA holds a 3, which must not count as Ctrl-C
        c.send(command(IAC, DO, SGA))
        c.send(command(IAC, WILL, ECHO))
        c.send(command(IAC, SB, TTYPE, 1, IAC, IAC, IAC, SE))
        c.send(command(IAC, DONT, ECHO) + command(IAC, WONT, NAWS))
        c.expect(re.escape(command(IAC, WONT, SGA)))
        c.expect(re.escape(command(IAC, DONT, ECHO)))
        # a sequence split between two packets is still one sequence
        c.send(b"12" + command(IAC))
        time.sleep(0.2)
        c.send(command(DO, SGA) + b"3\r")
        c.expect("=123\r\n")
        self.assertEqual(c.data.count(command(IAC, WONT, SGA)), 2, c.data)
        self.assertNotIn(b"Press Ctrl-C again", c.data)
        # refusals are not answered; nothing else of the server's own
        self.assertEqual(c.data.count(bytes([IAC])), 3, c.data)
        # an escaped 255 is a typed 255
        c.send(b"'" + command(IAC, IAC) + b"'.charCodeAt(0)\r")
        c.expect("=255\r\n")
        self.finish(c)

    def test_failed_bind_names_the_port_and_the_reason(self):
        holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(holder.close)
        holder.bind((HOST, PORT))
        holder.listen(1)
        self.start()
        self.con.expect("Socket bind failed on port %d: Address already in use" % PORT, timeout=20)
        holder.close()
        c = self.client()
        c.send("1+2\r")
        c.expect("=3")
        self.finish(c)

    def test_debugger_over_telnet(self):
        self.start()
        c = self.client()
        c.send("var a=3;debugger;print('on',a)\r")
        c.expect("        var a=3;debugger;print('on',a)\r\n" + " " * 16 + "^\r\ndebug>")
        c.send("p a*2\r")
        c.expect("p a*2\r\n=6\r\ndebug>")
        c.send("i l\r")
        c.expect("No locals found\r\ndebug>")
        c.send("c\r")
        c.expect("on 3\r\n=undefined\r\n>")
        # Ctrl-C in running code stops there; c goes on; two Ctrl-C break
        c.send("var n=0;while(true)n++;\r")
        time.sleep(0.5)
        c.send("\x03")
        c.expect("debug>")
        c.send("p n>0\r")
        c.expect("=true\r\ndebug>")
        c.send("c\r")
        time.sleep(0.3)
        c.send("\x03")
        c.expect("debug>")
        c.send("\x03")
        c.expect("Execution Interrupted\r\n>")
        c.send("debugger;print('gone')\r")
        c.expect("debug>")
        c.send("q\r")
        c.expect("Execution Interrupted\r\n>")
        self.assertNotIn(b"gone\r\n", c.data)
        self.assertNotIn(b"debug>", self.con.output, "the debugger talked to the terminal")
        self.finish(c)


if __name__ == "__main__":
    kvtest.main()
