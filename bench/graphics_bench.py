#!/usr/bin/env python3
"""Drawing speed of Graphics framebuffers in operations per second: filled
rectangles, lines, filled circles, five-point polygons, and 20-character
strings in the 4x6 bitmap font and in the vector font. Two framebuffers are
timed: 16 bits per pixel at 320x100 (a 320x240 one would need 153600 bytes,
more than an ArrayBuffer can hold) and 1 bit per pixel at 320x240.

Each operation runs in a loop inside one kavoro process, timed there with
getTime(), over coordinates made before the clock starts, so the figures are
what a script sees (the call from JavaScript included) without process
start-up. The peer is Pillow's ImageDraw doing the same drawing from Python
on an RGB image of the same size (Pillow has no 16-bit colour mode) and on a
1-bit image; its vector text is
DejaVu Sans through FreeType when that font is installed. Pillow comes from
the Debian package python3-pil; the peer is left out when it is missing.

    python3 bench/graphics_bench.py [--kavoro PATH] [--seconds S] [--runs N]
"""
import argparse
import os
import statistics
import subprocess
import sys

sys.dont_write_bytecode = True
import engines  # noqa: E402

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
TEXT = "Kavoro draws 20 char"

# name: (JavaScript call on g, Pillow call on d; a, b, c, e are one entry of coordinates)
OPS = {
    "fillRect 40x30": ("g.fillRect(a, b, a + 40, b + 30)", "d.rectangle((a, b, a + 40, b + 30), fill=col)"),
    "drawLine": ("g.drawLine(a, b, c, e)", "d.line((a, b, c, e), fill=col)"),
    "fillCircle r=20": ("g.fillCircle(a, b, 20)", "d.ellipse((a - 20, b - 20, a + 20, b + 20), fill=col)"),
    "fillPoly 5 points": ("g.fillPoly([a, b, a + 50, b + 10, c, e, a + 20, e + 30, a - 10, b + 25])",
                          "d.polygon([(a, b), (a + 50, b + 10), (c, e), (a + 20, e + 30), (a - 10, b + 25)], fill=col)"),
    "drawString 4x6": ("g.drawString(TEXT, a, b)", "d.text((a, b), TEXT, fill=col, font=small)"),
    "drawString vector 16": ("g.drawString(TEXT, a, b)", "d.text((a, b), TEXT, fill=col, font=vector)"),
}

KAVORO_PROGRAM = """
var g = Graphics.createArrayBuffer(%(w)d, %(h)d, %(bpp)d);
var TEXT = %(text)r;
var pts = [], seed = 12345;
function rnd(n) { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed %% n; }
for (var i = 0; i < 256; i++) pts.push([rnd(%(w)d), rnd(%(h)d), rnd(%(w)d), rnd(%(h)d)]);
function bench(name, setup, draw) {
  setup();
  var n = 0, start = getTime(), now = start;
  while (now - start < %(seconds)f) {
    for (var k = 0; k < 64; k++) { var p = pts[(n + k) & 255]; draw(p[0], p[1], p[2], p[3]); }
    n += 64;
    now = getTime();
  }
  print(name + "|" + Math.round(n / (now - start)));
}
"""

PILLOW_PROGRAM = """
import time
from PIL import Image, ImageDraw, ImageFont
img = Image.new(%(mode)r, (%(w)d, %(h)d))
d = ImageDraw.Draw(img)
TEXT = %(text)r
small = ImageFont.load_default()
try:
    vector = ImageFont.truetype(%(font)r, 16)
except OSError:
    vector = None
seed = 12345
def rnd(n):
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7fffffff
    return seed %% n
pts = [(rnd(%(w)d), rnd(%(h)d), rnd(%(w)d), rnd(%(h)d)) for _ in range(256)]
def bench(name, draw, needs=True):
    if not needs:
        return
    n, start = 0, time.perf_counter()
    now = start
    while now - start < %(seconds)f:
        for k in range(64):
            a, b, c, e = pts[(n + k) & 255]
            draw(a, b, c, e, (c & 255, e & 255, 200) if %(mode)r == "RGB" else 1)
        n += 64
        now = time.perf_counter()
    print("%%s|%%d" %% (name, round(n / (now - start))))
"""


CONFIGS = [("16-bit 320x100", 320, 100, 16, "RGB"), ("1-bit 320x240", 320, 240, 1, "1")]


def kavoro_script(seconds, w, h, bpp):
    lines = [KAVORO_PROGRAM % {"text": TEXT, "seconds": seconds, "w": w, "h": h, "bpp": bpp}]
    for name, (js, _) in OPS.items():
        setup = "g.setFontVector(16)" if "vector" in name else "g.setFontBitmap()"
        lines.append("bench(%r, function () { %s; g.setColor(rnd(65536)); }, function (a, b, c, e) { %s; });"
                     % (name, setup, js))
    return "\n".join(lines)


def pillow_script(seconds, w, h, mode):
    lines = [PILLOW_PROGRAM % {"text": TEXT, "font": FONT, "seconds": seconds, "w": w, "h": h, "mode": mode}]
    for name, (_, py) in OPS.items():
        lines.append("bench(%r, lambda a, b, c, e, col: %s, %s)"
                     % (name, py, "vector is not None" if "vector" in name else "True"))
    return "\n".join(lines)


def pillow_python():
    for candidate in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(candidate) and subprocess.run([candidate, "-c", "import PIL"],
                                                         capture_output=True).returncode == 0:
            return candidate
    return None


def measure(argv, script, runs):
    results = {}
    for _ in range(runs):
        for line in engines.run(argv + [script], timeout=600, rss=False).stdout.splitlines():
            if "|" in line:
                name, rate = line.rsplit("|", 1)
                results.setdefault(name.strip(), []).append(int(rate))
    return {name: statistics.median(rates) for name, rates in results.items()}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kavoro", default=engines.DEFAULT_KAVORO)
    ap.add_argument("--seconds", type=float, default=0.5, help="time spent on each operation per run")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    python = pillow_python()
    for title, w, h, bpp, mode in CONFIGS:
        kavoro = [os.path.abspath(args.kavoro), "-e"]
        columns = [("kavoro", measure(kavoro, kavoro_script(args.seconds, w, h, bpp), args.runs))]
        if python:
            columns.append(("Pillow", measure([python, "-c"], pillow_script(args.seconds, w, h, mode), args.runs)))
        print("%s: operations per second (median of %d runs)" % (title, args.runs))
        print("%-22s" % "operation" + "".join("%12s" % name for name, _ in columns))
        for op in OPS:
            print("%-22s" % op + "".join("%12s" % (int(col[op]) if op in col else "-") for _, col in columns))
        print()


if __name__ == "__main__":
    main()
