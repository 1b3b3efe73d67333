"""Host names in scripts resolve the way the board's own stack resolves them:
the hosts file first, then DNS questions over UDP to the configured name
servers. Runs in private network and mount namespaces: a DNS server written
here listens on 127.0.0.1:53 and the test's own hosts file and resolver
configuration are mounted over /etc. Each name is looked up by an HTTP
request from a kavoro script to a Python http.server on 127.0.0.1, so a
correct lookup shows as a response and a wrong or failed one as an "error".

Covers: hosts file names, plain answers, compressed names and aliases
(CNAME), the search list, unknown names (NXDOMAIN) and a silent server (an
"error" within the lookup's bound), forged replies (wrong identifier, wrong
question) and malformed ones (pointer loops, truncated records) ignored in
favour of the real reply, and names that are not host names never asked."""

import http.server
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvtest  # noqa: E402
from kvtest import sanitizer_report, scratch  # noqa: E402

LOOPBACK = "127.0.0.1"
ELSEWHERE = "127.0.0.9"  # on loopback too, but nothing listens there
WAIT = 20


def encode_name(name):
    out = b""
    for label in name.split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def a_record(owner, address):
    return owner + struct.pack(">HHIH", 1, 1, 60, 4) + socket.inet_aton(address)


def cname_record(owner, target):
    return owner + struct.pack(">HHIH", 5, 1, 60, len(target)) + target


class DnsServer:
    """Answers A questions on 127.0.0.1:53 from a table of behaviours and
    records every name asked."""

    POINTER_TO_QUESTION = b"\xc0\x0c"

    def __init__(self):
        self.asked = []
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((LOOPBACK, 53))
        self.sock.settimeout(0.2)
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def stop(self):
        self.running = False
        self.thread.join()
        self.sock.close()

    def _serve(self):
        while self.running:
            try:
                query, peer = self.sock.recvfrom(512)
            except socket.timeout:
                continue
            ident = query[:2]
            question = query[12:]
            labels, pos = [], 0
            while question[pos]:
                labels.append(question[pos + 1:pos + 1 + question[pos]].decode())
                pos += 1 + question[pos]
            question = question[:pos + 5]
            name = ".".join(labels).lower()
            self.asked.append(name)
            for reply in self._replies(name, ident, question):
                self.sock.sendto(reply, peer)

    @staticmethod
    def _reply(ident, question, answers=b"", count=0, rcode=0):
        flags = 0x8180 | rcode
        return ident + struct.pack(">HHHHH", flags, 1, count, 0, 0) + question + answers

    def _replies(self, name, ident, question):
        ok = lambda address: self._reply(ident, question, a_record(self.POINTER_TO_QUESTION, address), 1)
        wrong_ident = bytes([ident[0] ^ 0xFF, ident[1]])
        if name == "board.test":
            return [ok(LOOPBACK)]
        if name == "spelled.test":
            return [self._reply(ident, question, a_record(encode_name(name), LOOPBACK), 1)]
        if name == "alias.test":
            target = encode_name("target.test")
            answers = cname_record(self.POINTER_TO_QUESTION, target) + a_record(target, LOOPBACK)
            return [self._reply(ident, question, answers, 2)]
        if name == "other-owner.test":
            return [self._reply(ident, question, a_record(encode_name("elsewhere.test"), LOOPBACK), 1)]
        if name == "short.test":
            return [ok(LOOPBACK)]
        if name == "forged.test":
            forged_question = encode_name("forged.tesu") + question[-4:]
            return [self._reply(wrong_ident, question, a_record(self.POINTER_TO_QUESTION, ELSEWHERE), 1),
                    self._reply(ident, forged_question, a_record(self.POINTER_TO_QUESTION, ELSEWHERE), 1),
                    ok(LOOPBACK)]
        if name == "malformed.test":
            loop = b"\xc0" + bytes([12 + len(question)])
            return [self._reply(ident, question, a_record(loop, ELSEWHERE), 1),
                    self._reply(ident, question, a_record(self.POINTER_TO_QUESTION, ELSEWHERE)[:-2], 1),
                    self._reply(ident, question, b"", 3),
                    ident + b"\x81",
                    ok(LOOPBACK)]
        if name == "silent.test":
            return []
        return [self._reply(ident, question, rcode=3)]


HTTP_ORDER_SCRIPT = """
var http = require("http");
var names = %s;
function next(i) {
  if (i == names.length) return;
  var r = http.get("http://" + names[i] + ":%d/", function(res) {
    res.on("data", function() {});
    res.on("close", function() { print(names[i], "answered"); next(i + 1); });
  });
  r.on("error", function(e) { print(names[i], "error", e.message); next(i + 1); });
}
next(0);
"""


class Quiet(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")

    def log_message(self, *args):
        pass


def mount_over(path, text, keep):
    f = tempfile.NamedTemporaryFile("w", delete=False)
    f.write(text)
    f.close()
    keep.append(f.name)
    subprocess.run(["mount", "--bind", f.name, path], check=True)


class ResolverTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = []
        mount_over("/etc/hosts", "127.0.0.1 localhost\n# a comment\n127.0.0.1 fromhosts  Other.Name # trailing\n",
                   cls.files)
        mount_over("/etc/resolv.conf", "nameserver 127.0.0.1\nsearch test\noptions ndots:1\n", cls.files)
        cls.dns = DnsServer()
        cls.http = http.server.ThreadingHTTPServer((LOOPBACK, 0), Quiet)
        cls.port = cls.http.server_address[1]
        threading.Thread(target=cls.http.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.http.shutdown()
        cls.dns.stop()
        for path in ("/etc/hosts", "/etc/resolv.conf"):
            subprocess.run(["umount", path])
        for name in cls.files:
            os.unlink(name)

    def lookups(self, names):
        """Each name's outcome as the script printed it, and the seconds taken."""
        with scratch() as d:
            path = os.path.join(d, "lookup.js")
            with open(path, "w") as f:
                f.write(HTTP_ORDER_SCRIPT % (repr(names).replace("'", '"'), self.port))
            started = time.monotonic()
            run = kvtest.run([path], cwd=d, timeout=WAIT)
            took = time.monotonic() - started
        self.assertFalse(run.timed_out, run)
        self.assertEqual(run.returncode, 0, run)
        self.assertIsNone(sanitizer_report(run.stderr))
        outcome = {}
        for line in run.stdout.splitlines():
            name, _, what = line.partition(" ")
            outcome[name] = what
        return outcome, took

    def test_names_that_resolve(self):
        names = ["fromhosts", "other.name", "board.test", "BOARD.test.", "spelled.test", "alias.test", "short"]
        outcome, _ = self.lookups(names)
        self.assertEqual(outcome, {n: "answered" for n in names})
        self.assertNotIn("fromhosts", self.dns.asked)
        self.assertIn("short.test", self.dns.asked)

    def test_forged_and_malformed_replies_are_ignored(self):
        outcome, _ = self.lookups(["forged.test", "malformed.test"])
        self.assertEqual(outcome, {"forged.test": "answered", "malformed.test": "answered"})

    def test_unknown_names_are_errors(self):
        names = ["missing.test", "other-owner.test"]
        outcome, _ = self.lookups(names)
        self.assertEqual(outcome, {n: "error not found" for n in names})

    def test_a_silent_server_is_an_error_within_the_bound(self):
        outcome, took = self.lookups(["silent.test"])
        self.assertEqual(outcome, {"silent.test": "error not found"})
        self.assertLess(took, 8)

    def test_names_that_are_no_host_names_are_never_asked(self):
        bad = ["a..b", ".lead", "x" * 64 + ".test", ".".join(["abcdefghi"] * 26)]
        before = len(self.dns.asked)
        outcome, _ = self.lookups(bad)
        self.assertEqual(set(outcome.values()), {"error not found"})
        self.assertEqual(self.dns.asked[before:], [])


if __name__ == "__main__":
    kvtest.main_in_private_network(mounts=True)
