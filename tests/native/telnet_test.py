"""The telnet console server, seen from a raw TCP client on 127.0.0.1:2323:
the console moves to the client and back, one client at a time, the
TelnetServer options, long output, the password lock, and that the server
adds no bytes (such as telnet's 255 command introducer) of its own to a
client that does not negotiate (negotiation: telnet_netns_test.py).

Every test starts its own interactive kavoro on a pseudo-terminal. The file
runs in a network namespace of its own, so port 2323 is always free."""

import os
import re
import socket
import sys
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvtest  # noqa: E402
from kvtest import KavoroTestCase, needs  # noqa: E402

PORT = 2323
HOST = "127.0.0.1"


def port_in_use():
    try:
        with socket.create_connection((HOST, PORT), timeout=0.3):
            return True
    except OSError:
        return False


class Client:
    """A raw TCP client: what arrives is kept as bytes; expect() waits for
    a pattern after the previous match."""

    def __init__(self, sock):
        self.sock = sock
        self.sock.settimeout(0.1)
        self.data = b""
        self.sent = b""
        self.pos = 0
        self.eof = False

    @classmethod
    def connect(cls, timeout=8):
        """Connects once the server listens (refused until then)."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                return cls(socket.create_connection((HOST, PORT), timeout=1))
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    def _pump(self):
        try:
            chunk = self.sock.recv(65536)
        except socket.timeout:
            return
        except OSError:
            chunk = b""
        if chunk:
            self.data += chunk
        else:
            self.eof = True

    def send(self, text):
        data = text.encode("latin-1") if isinstance(text, str) else text
        self.sent += data
        self.sock.sendall(data)

    def expect(self, pattern, timeout=10):
        if isinstance(pattern, str):
            pattern = re.escape(pattern.encode("latin-1"))
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        while True:
            match = regex.search(self.data, self.pos)
            if match:
                self.pos = match.end()
                return match
            if self.eof or time.monotonic() > deadline:
                raise AssertionError("expected %r from telnet; got %r (eof=%s)"
                                     % (regex.pattern, self.data[-2000:], self.eof))
            self._pump()

    def wait_closed(self, timeout=10):
        """True when the server closed the connection within timeout."""
        deadline = time.monotonic() + timeout
        while not self.eof and time.monotonic() < deadline:
            self._pump()
        return self.eof

    def read_for(self, seconds):
        deadline = time.monotonic() + seconds
        while not self.eof and time.monotonic() < deadline:
            self._pump()

    def close(self):
        self.sock.close()


@needs("console", "telnet")
class TelnetTest(KavoroTestCase):

    def setUp(self):
        self.assertFalse(port_in_use(), "port 2323 is served before kavoro starts")
        self.clients = []
        self.con = None

    def start(self):
        self.con = kvtest.Console(["--telnet"])
        self.addCleanup(self.finish)
        self.con.expect("Added SIGTERM hook", timeout=20)

    def finish(self):
        for c in self.clients:
            c.close()
        self.assertClean(self.con)
        self.con.close()
        # The server adds nothing of its own, so no telnet command byte
        # beyond the console's echo of what a client typed.
        for c in self.clients:
            self.assertLessEqual(c.data.count(b"\xff"), c.sent.count(b"\xff"), c.data[-500:])

    def client(self):
        c = Client.connect()
        self.clients.append(c)
        return c

    def test_console_moves_to_client_and_runs_lines(self):
        self.start()
        self.con.expect("WARNING:", timeout=10)  # served without a password
        c = self.client()
        self.con.expect("-> Telnet")
        c.expect("<- ")
        c.expect(">")
        c.send("1+2\r")
        c.expect("=3")
        # Multi-line input and output both travel over the connection.
        c.send("function f(a) {\r return a*2; }\r")
        c.expect(":")
        c.send("f(21)\r")
        c.expect("=42")

    def test_second_client_takes_over(self):
        self.start()
        first = self.client()
        first.expect(">")
        second = self.client()
        self.assertTrue(first.wait_closed(), "the first client was not dropped")
        second.send("6*7\r")
        second.expect("=42")
        self.assertTrue(self.con.alive())

    def test_disconnect_returns_console_to_terminal(self):
        self.start()
        c = self.client()
        self.con.expect("-> Telnet")
        c.expect(">")
        c.close()
        self.clients.remove(c)
        self.con.expect("<- Telnet")
        self.con.type("40+2\r")
        self.con.expect("=42")
        # A later client gets the console again.
        again = self.client()
        again.send("2+2\r")
        again.expect("=4")

    def test_mode_off_closes_server_and_unknown_mode_raises(self):
        self.start()
        c = self.client()
        c.expect(">")
        c.send("require('TelnetServer').setOptions({mode:'maybe'})\r")
        c.expect("Unknown mode value")
        c.send("require('TelnetServer').setOptions(5)\r")
        c.expect("Expecting options object but got")
        c.send("require('TelnetServer').setOptions({})\r")  # no mode: nothing changes
        c.expect("=undefined")
        c.send("require('TelnetServer').setOptions({mode:'off'})\r")
        self.assertTrue(c.wait_closed(), "mode off did not close the client")
        self.con.expect("<- Telnet")
        deadline = time.monotonic() + 5
        while port_in_use() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(port_in_use(), "still listening after mode off")
        # And on again from the terminal.
        self.con.type("require('TelnetServer').setOptions({mode:'on'})\r")
        again = self.client()
        again.send("5+5\r")
        again.expect("=10")

    def test_long_output_survives_and_output_resumes(self):
        self.start()
        c = self.client()
        c.expect(">")
        c.send("var s='';for(var i=0;i<5000;i++)s+='y';print(s);s.length\r")
        c.expect("=5000", timeout=20)
        self.assertGreaterEqual(c.data.count(b"y"), 1072)
        c.send("1+2\r")
        c.expect("=3")
        # A client that does not read: output is dropped, never blocks.
        c.send("for(var j=0;j<20;j++)print(s)\r")
        time.sleep(1)
        c.read_for(1)
        c.send("'alive'\r")
        c.expect("=\"alive\"", timeout=20)
        self.assertTrue(self.con.alive())

    def test_locked_console_asks_client_for_password(self):
        self.start()
        self.con.expect(">", timeout=10)
        self.con.type("K.setPassword('s3cret')\r")
        self.con.expect("=undefined")
        c = self.client()
        c.expect("password>")
        c.send("1+2\r")
        c.expect("Invalid password")
        self.assertNotIn(b"=3", c.data)
        c.send("s3cret\r")
        c.expect("Logged in.")
        c.send("1+2\r")
        c.expect("=3")

    def test_ctrl_c_clears_the_line(self):
        self.start()
        c = self.client()
        c.expect(">")
        c.send("12345")
        c.expect("12345")
        c.send("\x03")
        time.sleep(0.3)
        c.send("1+1\r")
        c.expect("=2\r\n")
        self.assertNotIn(b"=123451", c.data)

    def test_ctrl_c_interrupts_running_code(self):
        self.start()
        c = self.client()
        c.expect(">")
        c.send("while(1);\r")
        time.sleep(0.5)
        c.send("\x03")  # the first stops in the debugger, the second breaks
        c.expect("debug>", timeout=10)
        c.send("\x03")
        c.expect("Execution Interrupted", timeout=10)
        c.expect(">", timeout=5)
        c.send("6*7\r")
        c.expect("=42\r\n")

    def test_quit_over_telnet(self):
        self.start()
        c = self.client()
        c.expect(">")
        c.send("print('bye');quit()\r")
        c.expect("bye")
        self.assertEqual(self.con.wait(10), 0)
        self.assertTrue(c.wait_closed())
        # The last output, printed while shutting down, still arrived.
        self.assertTrue(c.data.endswith(b"=undefined\r\n>\r\n"), c.data[-100:])

    def test_busy_port_is_retried_without_flooding(self):
        holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(holder.close)
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind((HOST, PORT))
        holder.listen(1)
        self.con = kvtest.Console(["--telnet"])
        self.addCleanup(self.finish)
        self.con.expect("Socket bind failed", timeout=20)
        self.con.read_for(2)
        self.assertEqual(self.con.output.count(b"Socket bind failed"), 1, self.con.output)
        self.con.type("1+2\r")
        self.con.expect("=3")
        holder.close()
        c = self.client()  # listening once the port is free again
        c.send("3+4\r")
        c.expect("=7")


IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, TTYPE, NAWS = 1, 3, 24, 31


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
    kvtest.main_in_private_network()
