"""Pixel-exact tests of Graphics against a reference rasteriser written here
from the drawing rules (integer line steps, midpoint circles, scan-line
polygons with per-row spans, glyph placement with alignment and rotation).

Scenes of shapes and text are drawn by kavoro and read back through the
Graphics API itself: the 1-bit BMP of asURL() decoded here, the bytes of the
framebuffer for every bit depth and layout, and the calls a callback target
receives, replayed onto a canvas. ImageMagick, when installed, checks that
the BMP files are read the same by a real image tool, and that the example
programs still draw the pictures committed beside them."""

import base64
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import ROOT, Console, KavoroTestCase, main, needs, scratch, write_file  # noqa: E402

GRAPHICS = os.path.join(ROOT, "libs", "graphics")
SWAP, INVX, INVY = 8, 16, 32
# ImageMagick's compare comes only with ImageMagick, so it tells a real
# convert from look-alikes of the same name.
COMPARE = shutil.which("compare")
CONVERT = shutil.which("convert") if COMPARE else None


def cdiv(a, b):
    """Integer division truncating towards zero, as the native code divides."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def clamp16(v):
    return max(-32768, min(32767, int(v)))


def load_4x6():
    text = open(os.path.join(GRAPHICS, "bitmap_font_4x6.cpp")).read()
    rows = re.findall(r'^\s*"([#. ]{19})",$', text, re.M)
    assert len(rows) == 114, len(rows)
    glyphs = {}
    for index in range(95):
        group, k = divmod(index, 5)
        glyphs[33 + index] = [rows[group * 6 + r][k * 4:k * 4 + 3] for r in range(6)]
    return glyphs


def load_vector():
    text = open(os.path.join(GRAPHICS, "vector_font_data.cpp")).read()
    chars_text = text[text.index("vectorFonts["):text.index("vectorFontPolys[")]
    chars = [(int(w), int(n)) for w, n in re.findall(r"\{(\d+), (\d+)\}", chars_text)]
    polys_text = text[text.index("vectorFontPolys["):]
    polys_text = re.sub(r"/\*.*?\*/", "", polys_text[polys_text.index("{"):])
    data = [int(v) for v in re.findall(r"\d+", polys_text)]
    return chars, data


FONT_4X6 = load_4x6()
VECTOR_CHARS, VECTOR_DATA = load_vector()


class Canvas:
    """A device of w x h pixels with the Graphics drawing rules."""

    def __init__(self, w, h, rotation=0, reflect=False):
        self.w, self.h = w, h
        self.px = [[0] * w for _ in range(h)]
        self.fg, self.bg = 1, 0
        self.flags = {0: 0, 1: SWAP | INVX, 2: INVX | INVY, 3: SWAP | INVY}.get(rotation, 0)
        if reflect:
            self.flags ^= INVY if self.flags & SWAP else INVX
        self.font, self.align_x, self.align_y, self.font_rotate = -1, -1, -1, 0

    def user_size(self):
        return (self.h, self.w) if self.flags & SWAP else (self.w, self.h)

    def dev(self, x, y):
        if self.flags & SWAP:
            x, y = y, x
        if self.flags & INVX:
            x = self.w - x - 1
        if self.flags & INVY:
            y = self.h - y - 1
        return x, y

    def set_dev(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def fill_dev(self, x1, y1, x2, y2, c=None):
        c = self.fg if c is None else c
        x1, x2 = sorted((x1, x2))
        y1, y2 = sorted((y1, y2))
        for y in range(max(y1, 0), min(y2, self.h - 1) + 1):
            for x in range(max(x1, 0), min(x2, self.w - 1) + 1):
                self.px[y][x] = c

    # the methods of a Graphics object, in user coordinates
    def setColor(self, c):
        self.fg = c

    def setBgColor(self, c):
        self.bg = c

    def clear(self):
        self.fill_dev(0, 0, self.w - 1, self.h - 1, self.bg)

    def setPixel(self, x, y):
        self.set_dev(*self.dev(clamp16(x), clamp16(y)), self.fg)

    def fillRect(self, x1, y1, x2, y2):
        self.fill_dev(*self.dev(clamp16(x1), clamp16(y1)), *self.dev(clamp16(x2), clamp16(y2)))

    def drawRect(self, x1, y1, x2, y2):
        (x1, y1), (x2, y2) = self.dev(clamp16(x1), clamp16(y1)), self.dev(clamp16(x2), clamp16(y2))
        for r in ((x1, y1, x2, y1), (x2, y1, x2, y2), (x1, y2, x2, y2), (x1, y2, x1, y1)):
            self.fill_dev(*r)

    def drawLine(self, x1, y1, x2, y2):
        (x1, y1), (x2, y2) = self.dev(clamp16(x1), clamp16(y1)), self.dev(clamp16(x2), clamp16(y2))
        xl, yl = abs(x2 - x1) or 1, abs(y2 - y1) or 1
        if yl < xl:
            if x2 < x1:
                x1, y1, x2, y2 = x2, y2, x1, y1
            pos, step = y1 * 256 + 128, cdiv((y2 - y1) * 256, xl)
            for x in range(x1, x2 + 1):
                self.set_dev(x, pos >> 8, self.fg)
                pos += step
        else:
            if y2 < y1:
                x1, y1, x2, y2 = x2, y2, x1, y1
            pos, step = x1 * 256 + 128, cdiv((x2 - x1) * 256, yl)
            for y in range(y1, y2 + 1):
                self.set_dev(pos >> 8, y, self.fg)
                pos += step

    def _circle_walk(self, radius):
        x, y, d = radius, 0, 1 - radius
        while x >= y:
            yield x, y
            if d <= 0:
                d += 2 * y + 3
            else:
                d += 2 * (y - x) + 5
                x -= 1
            y += 1

    def drawCircle(self, cx, cy, r):
        if r < 0:
            return
        cx, cy = self.dev(clamp16(cx), clamp16(cy))
        for x, y in self._circle_walk(r):
            for dx, dy in ((x, y), (-x, y), (x, -y), (-x, -y), (y, x), (-y, x), (y, -x), (-y, -x)):
                self.set_dev(cx + dx, cy + dy, self.fg)

    def fillCircle(self, cx, cy, r):
        if r < 0:
            return
        cx, cy = self.dev(clamp16(cx), clamp16(cy))
        for x, y in self._circle_walk(r):
            self.fill_dev(cx - x, cy - y, cx + x, cy + y)
            self.fill_dev(cx - y, cy - x, cx + y, cy + x)

    def fill_poly_user(self, pts):
        v = [self.dev(x, y) for x, y in pts]
        lo = max(min([self.h - 1] + [y for _, y in v]), 0)
        hi = min(max([0] + [y for _, y in v]), self.h - 1)
        if hi < lo:
            return
        minx = {r: self.w for r in range(lo, hi + 1)}
        maxx = {r: -1 for r in range(lo, hi + 1)}
        prev = v[-1]
        for cur in v:
            (xs, ys), (xe, ye) = (prev, cur) if prev[1] <= cur[1] else (cur, prev)
            rows = ye - ys + 1
            step = cdiv((xe - xs) * 256 + rows // 2, rows)
            xh, x = xs * 256 + 128, xs
            for y in range(ys, ye + 1):
                xh += step
                nx = clamp16(xh >> 8)
                if y in minx:
                    minx[y] = min(minx[y], x, nx)
                    maxx[y] = max(maxx[y], x, nx)
                x = nx
            prev = cur
        for y in range(lo, hi + 1):
            if maxx[y] < minx[y] or maxx[y] < 0 or minx[y] >= self.w:
                continue
            self.fill_dev(max(minx[y], 0), y, min(maxx[y], self.w - 1), y)

    def fillPoly(self, flat):
        pts = [(clamp16(flat[i]), clamp16(flat[i + 1])) for i in range(0, len(flat) - 1, 2)][:64]
        self.fill_poly_user(pts)

    def setFontBitmap(self):
        self.font = -1

    def setFontVector(self, size):
        self.font = max(1, min(1023, size))

    def setFontAlign(self, ax, ay, rot=0):
        self.align_x, self.align_y, self.font_rotate = ax, ay, rot

    def char_width(self, ch):
        if self.font == -1:
            return 4
        code = ord(ch)
        return self.font * VECTOR_CHARS[code - 32][0] // 192 if 32 <= code <= 126 else 0

    def stringWidth(self, text):
        return max(sum(self.char_width(c) for c in line) for line in text.split("\n"))

    def vector_char(self, x, y, size, ch):
        index = ord(ch) - 32
        start = sum(n for _, n in VECTOR_CHARS[:index])
        data = VECTOR_DATA[start:start + VECTOR_CHARS[index][1]]
        poly = []
        for i in range(0, len(data), 2):
            vx, vy = data[i], data[i + 1]
            poly.append((x + ((vx & 127) * size + 48) // 96, y + ((vy & 127) * size + 48) // 96))
            if vy & 128:
                self.fill_poly_user(poly)
                poly = []

    def drawString(self, text, x, y):
        saved = self.flags
        line_height = 6 if self.font == -1 else self.font
        if self.font_rotate == 1:
            self.flags ^= SWAP | INVX
            x, y = y, self.w - 1 - x
        elif self.font_rotate == 2:
            self.flags ^= INVX | INVY
            x, y = self.w - 1 - x, self.h - 1 - y
        elif self.font_rotate == 3:
            self.flags ^= SWAP | INVY
            x, y = self.h - 1 - y, x
        if self.align_x >= 0:
            w = self.stringWidth(text)
            x -= (w + w * self.align_x) // 2
        if self.align_y >= 0:
            y -= (line_height + line_height * self.align_y) // 2
        vw, vh = self.user_size()
        start_x = x
        for ch in text:
            if ch == "\n":
                x, y = start_x, y + line_height
                continue
            adv = self.char_width(ch)
            if self.font == -1:
                if -3 <= x < vw and -5 <= y < vh and 33 <= ord(ch) <= 127:
                    for row, bits in enumerate(FONT_4X6[ord(ch)]):
                        for col, b in enumerate(bits):
                            if b == "#":
                                self.set_dev(*self.dev(x + col, y + row), self.fg)
            elif -adv < x < vw and -self.font < y < vh and 32 <= ord(ch) <= 126:
                self.vector_char(x, y, self.font, ch)
            x += adv
        self.flags = saved

    def apply(self, ops):
        for op in ops:
            getattr(self, op[0])(*op[1:])


def js_ops(ops):
    return "\n".join("g.%s(%s);" % (op[0], ",".join(json.dumps(a) for a in op[1:])) for op in ops)


def decode_bmp(data):
    """Pixel rows (top first) of a 1- or 24-bit BMP with a 12-byte header."""
    assert data[:2] == b"BM", data[:16]
    size, offset, header = (int.from_bytes(data[p:p + 4], "little") for p in (2, 10, 14))
    w, h, planes, bpp = (int.from_bytes(data[p:p + 2], "little") for p in (18, 20, 22, 24))
    assert (size, header, planes) == (len(data), 12, 1), (size, len(data), header, planes)
    row_bytes = (bpp * w + 31) // 32 * 4
    rows = []
    for y in range(h):
        row = data[offset + (h - 1 - y) * row_bytes:][:row_bytes]
        if bpp == 1:
            rows.append([(row[x >> 3] >> (7 - (x & 7))) & 1 for x in range(w)])
        else:
            rows.append([int.from_bytes(row[x * 3:x * 3 + 3], "little") for x in range(w)])
    return rows


def encode_layout(px, w, h, bpp, zigzag=False, msb=False, vertical_byte=False):
    out = bytearray((w * h * bpp + 7) // 8)
    mask = (1 << bpp) - 1
    for y in range(h):
        for x in range(w):
            c = px[y][x] & mask
            mx = w - 1 - x if zigzag and y & 1 else x
            bit = (y & 7) + 8 * (mx + w * (y >> 3)) if vertical_byte else (mx + y * w) * bpp
            if bpp < 8:
                shift = 8 - bpp - (bit & 7) if msb else bit & 7
                out[bit >> 3] |= c << shift
            else:
                for b in range(bpp // 8):
                    out[(bit >> 3) + b] = (c >> (8 * b)) & 255
    return list(out)


def first_differences(got, want, limit=8):
    diffs = []
    for y, (gr, wr) in enumerate(zip(got, want)):
        for x, (a, b) in enumerate(zip(gr, wr)):
            if a != b and len(diffs) < limit:
                diffs.append((x, y, a, b))
    return diffs


def art(rows):
    return "\n".join("".join("#" if c else "." for c in r) for r in rows)


SHAPES = [
    ("fillRect", 3, 2, 11, 7), ("fillRect", 40, 30, 30, 26), ("drawRect", -4, -3, 8, 9),
    ("drawRect", 50, 40, 70, 60), ("drawLine", 0, 0, 58, 44), ("drawLine", 58, 2, 1, 40),
    ("drawLine", 5, 44, 6, -10), ("drawLine", -40000, 20, 40000, 21), ("fillCircle", 45, 12, 9),
    ("drawCircle", 20, 30, 13), ("drawCircle", 60, 46, 6), ("fillCircle", -2, 45, 5),
    ("fillPoly", [30, 3, 52, 20, 38, 40, 33, 22, 18, 36]), ("fillPoly", [55, -5, 70, 10, 50, 15]),
    ("setColor", 0), ("fillRect", 42, 9, 48, 15), ("drawLine", 0, 20, 60, 20), ("setColor", 1),
    ("setPixel", 0, 46), ("setPixel", 60, 0), ("fillPoly", [2, 40, 9, 33, 14, 44]),
]

TEXTS = [
    ("drawString", "Hi 4x6!", 1, 1), ("setFontVector", 11), ("drawString", "Vector gy", 2, 9),
    ("setFontAlign", 0, 0), ("setFontVector", 17), ("drawString", "C@8", 30, 30),
    ("setFontAlign", 1, 1), ("setFontBitmap",), ("drawString", "right\nlow", 60, 46),
    ("setFontAlign", -1, -1, 1), ("drawString", "down", 56, 2), ("setFontAlign", -1, 1, 2),
    ("setFontVector", 9), ("drawString", "Flip", 30, 12), ("setFontAlign", 0, -1, 3),
    ("setFontBitmap",), ("drawString", "up&", 4, 24), ("setFontAlign", -1, -1, 0),
    ("setFontVector", 40), ("drawString", "Ok", 40, 20), ("drawString", "clip", -30, -20),
]


class GraphicsPixelTest(KavoroTestCase):
    def render(self, w, h, bpp, setup, ops, tail):
        code = "var g = Graphics.createArrayBuffer(%d, %d, %d%s);\n%s\n%s\n%s" % (
            w, h, bpp, setup[0], setup[1], js_ops(ops), tail)
        r = self.kavoro("-e", code)
        self.assertEqual(r.returncode, 0, r)
        return r.stdout

    def bmp_rows(self, w, h, setup, ops):
        out = self.render(w, h, 1, setup, ops, "print(g.asURL());")
        url = out.strip().splitlines()[-1]
        self.assertTrue(url.startswith("data:image/bmp;base64,"), out[:200])
        return decode_bmp(base64.b64decode(url.split(",", 1)[1]))

    def assertPicture(self, got, want, name):
        diffs = first_differences(got, want)
        self.assertEqual(diffs, [], "%s: (x, y, kavoro, reference)\nkavoro:\n%s\nreference:\n%s"
                         % (name, art(got), art(want)))

    def test_shapes_in_every_rotation(self):
        for rotation in range(4):
            for reflect in (False, True):
                with self.subTest(rotation=rotation, reflect=reflect):
                    setup = ("", "g.setRotation(%d, %s);" % (rotation, json.dumps(reflect)))
                    ref = Canvas(61, 47, rotation, reflect)
                    ref.apply(SHAPES)
                    self.assertPicture(self.bmp_rows(61, 47, setup, SHAPES), ref.px, "shapes")

    def test_text_in_both_fonts_aligned_and_turned(self):
        for rotation in (0, 1):
            with self.subTest(rotation=rotation):
                ref = Canvas(64, 48, rotation)
                ref.apply(TEXTS)
                self.assertTrue(any(any(r) for r in ref.px))
                self.assertPicture(self.bmp_rows(64, 48, ("", "g.setRotation(%d);" % rotation), TEXTS), ref.px,
                                   "text")

    def test_every_bit_depth_and_layout(self):
        layouts = [(bpp, {}) for bpp in (1, 2, 4, 8, 16, 24, 32)] + [
            (1, {"msb": True}), (2, {"msb": True}), (4, {"msb": True, "zigzag": True}), (1, {"zigzag": True}),
            (16, {"zigzag": True}), (1, {"vertical_byte": True}), (1, {"vertical_byte": True, "zigzag": True}),
        ]
        for w, h in ((37, 24), (5, 8)):
            for bpp, options in layouts:
                with self.subTest(size=(w, h), bpp=bpp, options=options):
                    mask = (1 << bpp) - 1
                    colours = [mask, mask // 3 or 1, 0, mask ^ (mask >> 2), 1]
                    ops = [("setBgColor", mask // 5), ("clear",)]
                    for i, op in enumerate(SHAPES[:14] + TEXTS[:3]):
                        ops += [("setColor", colours[i % len(colours)]), op]
                    ref = Canvas(w, h)
                    ref.apply(ops)
                    out = self.render(w, h, bpp, (", " + json.dumps(options), ""), ops,
                                      "var o = []; for (var i = 0; g.buffer[i] !== undefined; i++) o.push(g.buffer[i]);"
                                      "print(o.join(','));")
                    got = [int(v) for v in out.strip().splitlines()[-1].split(",")]
                    want = encode_layout(ref.px, w, h, bpp, **{k.replace("-", "_"): v for k, v in options.items()})
                    self.assertEqual(len(got), len(want))
                    self.assertEqual([i for i, (a, b) in enumerate(zip(got, want)) if a != b][:8], [])

    def test_callback_calls_draw_the_framebuffer_picture(self):
        ops = [op for op in SHAPES if op[0] != "setColor"] + TEXTS[:6]
        frame = Canvas(61, 47)
        frame.apply(ops)
        for with_fill in (True, False):
            with self.subTest(with_fill=with_fill):
                target = ("{setPixel: function (x, y, c) { log.push('p ' + x + ' ' + y + ' ' + c); },"
                          " fillRect: function (a, b, c, d, e) { log.push('r ' + [a, b, c, d, e].join(' ')); }}"
                          if with_fill else "function (x, y, c) { log.push('p ' + x + ' ' + y + ' ' + c); }")
                code = "var log = [];\nvar g = Graphics.createCallback(61, 47, 1, %s);\n%s\nprint(log.join('\\n'));" % (
                    target, js_ops(ops))
                r = self.kavoro("-e", code)
                self.assertEqual(r.returncode, 0, r)
                replay = Canvas(61, 47)
                calls = [line.split() for line in r.stdout.splitlines() if line.strip()]
                for call in calls:
                    v = [int(a) for a in call[1:]]
                    if call[0] == "p":
                        replay.set_dev(v[0], v[1], v[2] & 1)
                    else:
                        self.assertTrue(0 <= v[0] <= v[2] < 61 and 0 <= v[1] <= v[3] < 47, call)
                        replay.fill_dev(v[0], v[1], v[2], v[3], v[4] & 1)
                self.assertEqual(any(c[0] == "r" for c in calls), with_fill)
                self.assertPicture(replay.px, frame.px, "callback replay")

    @unittest.skipUnless(CONVERT, "ImageMagick is not installed")
    def test_image_tool_reads_the_bmp_files(self):
        code = ("var g = Graphics.createArrayBuffer(13, 5, 1); g.drawLine(0, 0, 12, 4); g.fillRect(10, 0, 12, 1);"
                "print(g.asURL());"
                "var c = Graphics.createArrayBuffer(3, 2, 24); c.setPixel(0, 0, 0xFF0000); c.setPixel(2, 1, 0x00FF80);"
                "print(c.asURL());")
        r = self.kavoro("-e", code)
        urls = r.stdout.split()
        with scratch() as d:
            for name, url in zip(("mono.bmp", "rgb.bmp"), urls):
                write_file(os.path.join(d, name), base64.b64decode(url.split(",", 1)[1]))
            mono = subprocess.run([CONVERT, os.path.join(d, "mono.bmp"), "-depth", "8", "gray:-"],
                                  capture_output=True, check=True).stdout
            rows = decode_bmp(base64.b64decode(urls[0].split(",", 1)[1]))
            self.assertEqual(list(mono), [0 if p else 255 for row in rows for p in row])
            rgb = subprocess.run([CONVERT, os.path.join(d, "rgb.bmp"), "-depth", "8", "rgb:-"],
                                 capture_output=True, check=True).stdout
            self.assertEqual(list(rgb), [255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 128])

    @unittest.skipUnless(COMPARE, "ImageMagick is not installed")
    def test_examples_draw_their_pictures(self):
        for name in ("clock", "barchart"):
            with self.subTest(name):
                with scratch() as d:
                    r = self.kavoro(os.path.join(ROOT, "examples", name + ".js"), cwd=d)
                    self.assertEqual(r.returncode, 0, r)
                    bmp = os.path.join(d, name + ".bmp")
                    cmp = subprocess.run([COMPARE, "-metric", "AE", bmp, os.path.join(ROOT, "examples", name + ".png"),
                                          "null:"], capture_output=True, text=True)
                    self.assertEqual(cmp.stderr.strip(), "0", cmp)

    def test_large_images_grow_the_pool(self):
        # a 24-bit framebuffer near the ArrayBuffer limit and its BMP file each
        # need a run of blocks longer than a fresh pool has
        r = self.kavoro("-e", "var g = Graphics.createArrayBuffer(176, 120, 24); g.fillRect(0, 0, 175, 119);"
                              "var b = g.asBMP(); print(b.length, b.charCodeAt(b.length - 1), g.asURL().length)")
        self.assertEqual(r.stdout.split(), [str(26 + 120 * 528), "255", str(22 + (26 + 120 * 528 + 2) // 3 * 4)], r)

    def test_vector_font_tables_are_generated_from_the_drawings(self):
        generated = subprocess.run([sys.executable, os.path.join(ROOT, "gen", "build_vector_font.py"), "--out", "-"],
                                   capture_output=True, text=True, check=True).stdout
        with open(os.path.join(GRAPHICS, "vector_font_data.cpp")) as f:
            self.assertEqual(generated, f.read())


class GraphicsConsoleTest(KavoroTestCase):
    @needs("console")
    def test_dump_prints_the_data_url(self):
        with Console() as c:
            c.expect("Added SIGTERM hook", timeout=20)
            c.read_for(0.3)
            c.type("g=Graphics.createArrayBuffer(8,2,1);g.setPixel(0,0);g.dump()\r")
            m = c.expect(re.compile(rb"(data:image/bmp;base64,[A-Za-z0-9+/=]+)\r\n=undefined\r\n"))
            rows = decode_bmp(base64.b64decode(m.group(1).split(b",", 1)[1]))
            self.assertEqual(rows, [[1, 0, 0, 0, 0, 0, 0, 0], [0] * 8])
            c.type("quit()\r")
            self.assertEqual(c.wait(10), 0)
            self.assertClean(c)

    @needs("console")
    def test_ctrl_c_stops_a_slow_callback_fill(self):
        with Console() as c:
            c.expect("Added SIGTERM hook", timeout=20)
            c.read_for(0.3)
            # 900 million pixels: minutes of calls even on a fast machine, so the
            # fill is still running whenever the Ctrl-C lands
            c.type("n=0;g=Graphics.createCallback(30000,30000,1,function(){n++});g.fillRect(0,0,29999,29999);n\r")
            time.sleep(0.5)
            c.send("\x03")
            c.expect("Execution Interrupted", timeout=15)
            c.expect(">", timeout=5)
            c.type("n > 0 && n < 900000000\r")
            c.expect("=true", timeout=5)
            c.type("quit()\r")
            self.assertEqual(c.wait(10), 0)
            self.assertClean(c)


if __name__ == "__main__":
    main()
