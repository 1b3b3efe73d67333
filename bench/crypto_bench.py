#!/usr/bin/env python3
"""Throughput of SHA-256 and AES-128-CBC on Kavoro beside node's crypto
module and `openssl speed`: each engine digests and encrypts a 16 KiB
buffer a fixed number of times; the figure is MB/s from the median wall
time of several runs, with the start-up of an empty program subtracted.

    python3 bench/crypto_bench.py [--runs N] [--kavoro PATH] [--rounds N]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
import engines  # noqa: E402

SIZE = 16384

KAVORO_PROGRAM = """
var crypto = require("crypto"), data = new Uint8Array(%(size)d).map(function (v, i) { return i & 255; });
var key = "0123456789abcdef", x = data;
for (var i = 0; i < %(rounds)d; i++) x = crypto.%(op)s;
print(x.length);
"""

NODE_PROGRAM = """
const crypto = require("crypto");
let x = Buffer.alloc(%(size)d).map((v, i) => i & 255);
const key = Buffer.from("0123456789abcdef"), iv = Buffer.alloc(16);
for (let i = 0; i < %(rounds)d; i++) x = %(op)s;
console.log(x.length);
"""

OPS = {
    "sha256": ("SHA256(data)", "crypto.createHash('sha256').update(x).digest() && x"),
    "aes128cbc": ("AES.encrypt(x, key)", "Buffer.concat([(c => c.update(x))(crypto.createCipheriv('aes-128-cbc', key, iv).setAutoPadding(false))])"),
}


def timed(argv, source, runs):
    seconds, line = engines.median_time(argv, runs, source)
    if seconds is None:
        raise RuntimeError("%s failed: %s" % (argv, line))
    return seconds


def openssl_rate(name):
    if not shutil.which("openssl"):
        return None
    algo = {"sha256": ["sha256"], "aes128cbc": ["-evp", "aes-128-cbc"]}[name]
    r = subprocess.run(["openssl", "speed", "-seconds", "1", "-bytes", str(SIZE)] + algo,
                       capture_output=True, text=True)
    m = re.search(r"(\d+\.\d+)k\s*$", r.stdout.strip())
    return float(m.group(1)) / 1000 if m else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--rounds", type=int, default=200)
    ap.add_argument("--kavoro", default=engines.DEFAULT_KAVORO)
    args = ap.parse_args()
    kavoro = [os.path.abspath(args.kavoro)]
    node = shutil.which("node")
    empty_kv = timed(kavoro, "", args.runs)
    empty_node = timed([node], "", args.runs) if node else None
    print("| operation | kavoro MB/s | node MB/s | openssl speed MB/s |")
    print("|---|---:|---:|---:|")
    megabytes = SIZE * args.rounds / 1e6
    for name, (kv_op, node_op) in OPS.items():
        params = {"size": SIZE, "rounds": args.rounds}
        kv = timed(kavoro, KAVORO_PROGRAM % dict(params, op=kv_op), args.runs)
        row = ["%.1f" % (megabytes / max(kv - empty_kv, 1e-6))]
        if node:
            nd = timed([node], NODE_PROGRAM % dict(params, op=node_op), args.runs)
            row.append("%.1f" % (megabytes / max(nd - empty_node, 1e-6)))
        else:
            row.append("-")
        rate = openssl_rate(name)
        row.append("%.1f" % rate if rate else "-")
        print("| %s (%d B x %d) | %s |" % (name, SIZE, args.rounds, " | ".join(row)))

if __name__ == "__main__":
    main()
