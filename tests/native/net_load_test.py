"""The HTTP server under load on 127.0.0.1: 200 concurrent clients that ask
for keep-alive (the server answers each request and closes, so they
reconnect) for 10 seconds, then 1000 connect/close cycles without a
request. Afterwards the server answers as before, and it holds no more
descriptors, blocks or resident memory than after a warm-up round
(resident memory within a small allowance for the allocator's caches)."""

import json
import os
import socket
import sys
import threading
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvtest  # noqa: E402
from net_test import HOST, NetCase, Script, free_port, raw_exchange, wait_listening  # noqa: E402
from kvtest import sanitizer_report  # noqa: E402

CLIENTS = 200
LOAD_SECONDS = 10
CYCLES = 1000
RSS_ALLOWANCE_KB = 512

SERVER = """
var srv = require("http").createServer(function(req, res) {
  if (req.url == "/stats") {
    var body = JSON.stringify({usage: process.memory().usage});
    res.writeHead(200, {"Content-Length": body.length});
    res.end(body);
  } else if (req.url == "/quit") {
    res.end("bye");
    srv.close();
  } else {
    res.writeHead(200, {"Content-Type": "text/plain", "Content-Length": 5});
    res.end("hello");
  }
});
// far above the clients: this is about what load leaves behind, and on a slow
// machine answered connections wait a pass or two before they are reaped
srv.maxConnections = 2048;
srv.listen(%d);
"""


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class LoadTest(NetCase):
    def stats(self, port, pid):
        got = raw_exchange(port, b"GET /stats HTTP/1.1\r\n\r\n")
        usage = json.loads(got.split(b"\r\n\r\n", 1)[1])["usage"]
        time.sleep(0.3)
        return usage, descriptors(pid), rss_kb(pid)

    def test_load_leaves_nothing_behind(self):
        port = free_port()
        script = Script(SERVER % port)
        pid = script.proc.pid
        answered = [0] * CLIENTS
        failures = []
        try:
            wait_listening(port)
            for _ in range(50):
                raw_exchange(port, b"GET / HTTP/1.1\r\n\r\n")
            before = self.stats(port, pid)

            # every client is running before the clock starts: with the server
            # answering fast, the threads already at work can hold the
            # interpreter lock long enough that the last ones to be started
            # would begin after the deadline and never ask
            go = threading.Event()
            deadline = [0.0]

            def client(i):
                go.wait()
                while time.monotonic() < deadline[0]:
                    try:
                        # generous: on a loaded two-core machine a connection may
                        # wait its turn in the listen queue for seconds
                        got = raw_exchange(port, b"GET /k HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", timeout=45)
                        if got.endswith(b"\r\n\r\nhello"):
                            answered[i] += 1
                        else:
                            failures.append(got[:60])
                    except OSError as e:
                        failures.append(repr(e))

            threads = [threading.Thread(target=client, args=(i,), daemon=True) for i in range(CLIENTS)]
            for t in threads:
                t.start()
            deadline[0] = time.monotonic() + LOAD_SECONDS
            go.set()
            for t in threads:
                t.join(LOAD_SECONDS + 60)
            for _ in range(CYCLES):
                socket.create_connection((HOST, port), timeout=5).close()
            time.sleep(1)
            after = self.stats(port, pid)
            final = raw_exchange(port, b"GET /quit HTTP/1.1\r\n\r\n")
        finally:
            out, err, timed_out = script.finish(timeout=30)
        self.assertFalse(timed_out, out)
        self.assertIsNone(sanitizer_report(err), err)
        self.assertTrue(final.endswith(b"bye"), final)
        self.assertEqual(failures[:5], [])
        self.assertTrue(all(answered), "a client was never answered")
        print("\n%d requests from %d clients in %d s; blocks %d -> %d, fds %d -> %d, RSS %d -> %d kB"
              % (sum(answered), CLIENTS, LOAD_SECONDS, before[0], after[0], before[1], after[1], before[2], after[2]))
        self.assertEqual(after[0], before[0], "blocks left over")
        self.assertEqual(after[1], before[1], "descriptors left over")
        self.assertLess(after[2] - before[2], RSS_ALLOWANCE_KB, "resident memory grew")


if __name__ == "__main__":
    kvtest.main()
