#!/usr/bin/env python3
"""HTTP server requests per second on 127.0.0.1, Kavoro beside a minimal
node server answering the same 5-byte body, driven by Python clients
(threads spread over four processes): one client asking in turn, then 50 at
once (each request on its own connection, since Kavoro's server closes after
each response). Also the time of a TLS
handshake (tls.connect to `openssl s_server`, until "connect") for Kavoro
and node. SHA-256 and AES throughput beside `openssl speed` and node are
in crypto_bench.py.

    python3 bench/net_bench.py [--kavoro PATH] [--seconds N] [--handshakes N]
"""
import argparse
import multiprocessing
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
HOST = "127.0.0.1"
CLIENT_PROCESSES = 4

KAVORO_SERVER = """
require("http").createServer(function(req, res) {
  res.writeHead(200, {"Content-Length": 5}); res.end("hello");
}).listen(%d);
"""
NODE_SERVER = """
require("http").createServer((req, res) => {
  res.writeHead(200, {"Content-Length": 5, "Connection": "close"}); res.end("hello");
}).listen(%d, "127.0.0.1");
"""
KAVORO_HANDSHAKES = """
var n = %(n)d, done = 0, start = getTime();
function one() {
  var c = require("tls").connect({host: "127.0.0.1", port: %(port)d, rejectUnauthorized: false}, function() {
    c.end(); if (++done < n) one(); else print(((getTime() - start) * 1000 / n).toFixed(2));
  });
}
one();
"""
NODE_HANDSHAKES = """
const tls = require("tls"); let n = %(n)d, done = 0, start = process.hrtime.bigint();
function one() {
  const c = tls.connect({host: "127.0.0.1", port: %(port)d, rejectUnauthorized: false}, () => {
    c.destroy(); if (++done < n) one(); else console.log((Number(process.hrtime.bigint() - start) / 1e6 / n).toFixed(2));
  });
}
one();
"""


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def wait_listening(port):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection((HOST, port), timeout=0.5).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("nothing listens on %d" % port)


def request(port):
    with socket.create_connection((HOST, port), timeout=10) as s:
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
        got = b""
        while True:
            chunk = s.recv(4096)
            if not chunk:
                break
            got += chunk
            if got.endswith(b"hello"):
                break
        return got.endswith(b"hello")


def client_threads(port, clients, seconds):
    counts = [0] * clients
    deadline = time.monotonic() + seconds

    def client(i):
        while time.monotonic() < deadline:
            try:
                if request(port):
                    counts[i] += 1
            except OSError:
                pass

    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(counts)


def rate(port, clients, seconds):
    """Requests per second of `clients` clients asking in parallel. They are
    spread over a few processes, so the figure is the server's rather than
    that of one Python interpreter's lock."""
    procs = min(clients, CLIENT_PROCESSES)
    shares = [clients // procs + (1 if i < clients % procs else 0) for i in range(procs)]
    with multiprocessing.Pool(procs) as pool:
        done = pool.starmap(client_threads, [(port, n, seconds) for n in shares])
    return sum(done) / seconds


def serve(cmd, code, port, workdir):
    path = os.path.join(workdir, "server.js")
    with open(path, "w") as f:
        f.write(code % port)
    proc = subprocess.Popen(cmd + [path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_listening(port)
    return proc


def handshakes(cmd, code, n, workdir):
    d = workdir
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "k.pem", "-out", "c.pem",
                    "-days", "1", "-subj", "/CN=localhost"], cwd=d, capture_output=True, check=True)
    port = free_port()
    server = subprocess.Popen(["openssl", "s_server", "-quiet", "-accept", str(port), "-cert", "c.pem", "-key", "k.pem",
                               "-www"], cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        wait_listening(port)
        path = os.path.join(d, "hs.js")
        with open(path, "w") as f:
            f.write(code % {"n": n, "port": port})
        out = subprocess.run(cmd + [path], capture_output=True, text=True, timeout=300).stdout.strip()
        return out.splitlines()[-1] if out else "-"
    finally:
        server.kill()
        server.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--kavoro", default=os.path.join(HERE, "..", "build", "kavoro"))
    ap.add_argument("--seconds", type=float, default=5)
    ap.add_argument("--handshakes", type=int, default=20)
    args = ap.parse_args()
    engines = [("kavoro", [args.kavoro], KAVORO_SERVER, KAVORO_HANDSHAKES)]
    if shutil.which("node"):
        engines.append(("node", ["node"], NODE_SERVER, NODE_HANDSHAKES))
    print("%-8s %14s %14s %16s" % ("engine", "req/s 1 conn", "req/s 50 conn", "TLS handshake ms"))
    for name, cmd, server_code, hs_code in engines:
        with tempfile.TemporaryDirectory() as d:
            port = free_port()
            proc = serve(cmd, server_code, port, d)
            try:
                one = rate(port, 1, args.seconds)
                fifty = rate(port, 50, args.seconds)
            finally:
                proc.kill()
                proc.wait()
            hs = handshakes(cmd, hs_code, args.handshakes, d) if shutil.which("openssl") else "-"
        print("%-8s %14.0f %14.0f %16s" % (name, one, fifty, hs))


if __name__ == "__main__":
    main()
