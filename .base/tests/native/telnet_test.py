"""The telnet console server, seen from a raw TCP client on 127.0.0.1:2323:
the console moves to the client and back, one client at a time, the
TelnetServer options, long output, the password lock, and that the server
never adds bytes (such as telnet's 255 command introducer) of its own.

Every test starts its own interactive kavoro on a pseudo-terminal and
skips when something else already serves port 2323."""

import fcntl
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
LOCK_PATH = "/tmp/kavoro-telnet-port-2323.lock"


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
        # Other tests in this suite may serve the port too; take turns.
        self.lock = open(LOCK_PATH, "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.addCleanup(self.lock.close)
        if port_in_use():
            self.skipTest("port 2323 is already served by another process")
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

    def test_input_is_not_interpreted(self):
        self.start()
        c = self.client()
        c.expect(">")
        # Telnet negotiation bytes are plain characters to the console.
        c.send(b"\xff\xfb\x01")
        c.send("\x15'x'.charCodeAt(0)\r")
        c.expect("=120")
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


if __name__ == "__main__":
    kvtest.main()
