#!/usr/bin/env python3
"""Kavoro vector font generator.

Writes libs/graphics/vector_font_data.cpp (or the file given with --out, or
standard output with --out -): the tables vectorFonts and vectorFontPolys
for the characters 32 to 126.

The glyphs are drawn below as pen strokes on the font's grid, x and y in
1/96 of the font size from the glyph's top-left corner (y grows downwards):
a stroke is a list of points and arcs, and a stroke of one point is a dot.
Centre lines run at y = 10 (cap and ascender tops), 38 (x-height), 88
(baseline) and 114 (descenders); the pen is 8 units wide.

Every straight piece of a stroke becomes one filled convex polygon: the
segment widened to the pen, its ends either pointed (a tip half a pen beyond
the end, which rounds joints and stroke ends) or cut square a little past
the end (enough where a curve turns gently). The tables' size is fixed at
5148 bytes of polygon data, so the generator starts with every end pointed
and cuts the ends of the gentlest joints square until the vertices fill it
exactly; the drawings decide the shapes, the size only how round the gentlest
joints are.
"""

import argparse
import math
import os
import sys

POLY_BYTES = 5148
FIRST_CHAR, LAST_CHAR = 32, 126
HALF_PEN = 4.0
SPACE_ADVANCE = 40
GAP = 12          # from the rightmost ink to the next glyph
ARC_STEP = 40.0   # degrees of arc per straight piece on a 25-unit radius
MAX_COORD = 127

TOP, XH, BASE, DESC = 10, 38, 88, 114


def arc(cx, cy, rx, ry, a0, a1):
    """Points of an elliptic arc from angle a0 to a1 in degrees (0 = right,
    90 = down, so increasing angles turn clockwise on the screen)."""
    span = abs(a1 - a0)
    size = max(rx, ry)
    n = max(2, int(round(span / ARC_STEP * math.sqrt(size / 25.0))))
    pts = []
    for i in range(n + 1):
        a = math.radians(a0 + (a1 - a0) * i / n)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return pts


def stroke(*items):
    """Flattens points and arcs into one polyline."""
    pts = []
    for item in items:
        for p in (item if isinstance(item, list) else [item]):
            if not pts or abs(pts[-1][0] - p[0]) > 0.01 or abs(pts[-1][1] - p[1]) > 0.01:
                pts.append(p)
    return pts


def dot(x, y):
    return [(x, y)]


def ring(cx, cy, rx, ry):
    return stroke(arc(cx, cy, rx, ry, 0, 360))


def mirror_x(strokes, axis):
    return [[(axis - x, y) for (x, y) in s] for s in strokes]


BOWL = ring(28, 63, 20, 25)  # the round part of a, b, d, o, p, q
UPPER_O = ring(34, 49, 26, 39)

GLYPHS = {
    ' ': [],
    '!': [stroke((14, TOP), (14, 66)), dot(14, 86)],
    '"': [stroke((10, TOP), (10, 30)), stroke((28, TOP), (28, 30))],
    '#': [stroke((22, 14), (14, 86)), stroke((44, 14), (36, 86)), stroke((6, 36), (54, 36)), stroke((4, 64), (52, 64))],
    '$': [stroke(arc(28, 32, 18, 15, -30, -270), arc(28, 62, 20, 15, -90, 150)), stroke((28, 4), (28, 94))],
    '%': [stroke((54, TOP), (8, BASE)), ring(15, 25, 10, 13), ring(47, 73, 10, 13)],
    '&': [stroke((58, BASE), (18, 38), (16, 22), (28, TOP), (40, 22), (38, 34), (10, 62), (10, 78), (22, BASE),
                 (38, BASE), (56, 60))],
    "'": [stroke((14, TOP), (14, 30))],
    '(': [stroke(arc(42, 49, 26, 44, -120, -240))],
    ')': [stroke(arc(2, 49, 26, 44, -60, 60))],
    '*': [stroke((26, 12), (26, 50)), stroke((9, 21), (43, 41)), stroke((43, 21), (9, 41))],
    '+': [stroke((28, 30), (28, 74)), stroke((6, 52), (50, 52))],
    ',': [stroke((16, 82), (16, 90), (8, 104))],
    '-': [stroke((8, 52), (40, 52))],
    '.': [dot(14, 86)],
    '/': [stroke((42, 4), (8, 94))],
    '0': [ring(28, 49, 20, 39), stroke((40, 22), (16, 76))],
    '1': [stroke((12, 24), (28, TOP), (28, BASE)), stroke((12, BASE), (44, BASE))],
    '2': [stroke(arc(28, 30, 20, 20, 180, 400), (8, BASE), (50, BASE))],
    '3': [stroke(arc(28, 29.5, 19, 19.5, 200, 450), arc(28, 68.5, 21, 19.5, -90, 160))],
    '4': [stroke((38, BASE), (38, TOP), (4, 64), (52, 64))],
    '5': [stroke((46, TOP), (12, TOP), (11, 47), arc(28, 65, 22, 23, -130, 150))],
    '6': [ring(28, 65, 20, 23), stroke(arc(44, 64, 36, 54, -90, -180))],
    '7': [stroke((8, TOP), (48, TOP), (20, BASE))],
    '8': [ring(28, 29.5, 18, 19.5), ring(28, 68.5, 21, 19.5)],
    '9': [ring(28, 33, 20, 23), stroke(arc(12, 34, 36, 54, 0, 90))],
    ':': [dot(14, 44), dot(14, 86)],
    ';': [dot(14, 44), stroke((16, 82), (16, 90), (8, 104))],
    '<': [stroke((50, 24), (8, 52), (50, 80))],
    '=': [stroke((8, 40), (50, 40)), stroke((8, 64), (50, 64))],
    '>': [stroke((8, 24), (50, 52), (8, 80))],
    '?': [stroke(arc(28, 28, 20, 18, 180, 420), (28, 54), (28, 64)), dot(28, 86)],
    '@': [ring(37, 55, 11, 14), stroke((48, 40), (48, 64), (54, 70), (62, 66), arc(38, 52, 30, 40, -10, -300))],
    'A': [stroke((6, BASE), (32, TOP), (58, BASE)), stroke((16, 62), (48, 62))],
    'B': [stroke((8, TOP), (8, BASE)),
          stroke((8, TOP), (36, TOP), arc(36, 29.5, 18, 19.5, -90, 90), (8, 49)),
          stroke((8, 49), (38, 49), arc(38, 68.5, 20, 19.5, -90, 90), (8, BASE))],
    'C': [stroke(arc(34, 49, 26, 39, -40, -320))],
    'D': [stroke((8, TOP), (8, BASE)), stroke((8, TOP), (22, TOP), arc(22, 49, 34, 39, -90, 90), (8, BASE))],
    'E': [stroke((54, TOP), (8, TOP), (8, BASE), (54, BASE)), stroke((8, 49), (44, 49))],
    'F': [stroke((54, TOP), (8, TOP), (8, BASE)), stroke((8, 49), (44, 49))],
    'G': [stroke(arc(34, 49, 26, 39, -40, -360), (36, 49))],
    'H': [stroke((8, TOP), (8, BASE)), stroke((56, TOP), (56, BASE)), stroke((8, 49), (56, 49))],
    'I': [stroke((28, TOP), (28, BASE)), stroke((12, TOP), (44, TOP)), stroke((12, BASE), (44, BASE))],
    'J': [stroke((48, TOP), (48, 64), arc(28, 64, 20, 24, 0, 180))],
    'K': [stroke((8, TOP), (8, BASE)), stroke((54, TOP), (8, 58)), stroke((24, 42), (56, BASE))],
    'L': [stroke((8, TOP), (8, BASE), (52, BASE))],
    'M': [stroke((8, BASE), (8, TOP), (34, 62), (60, TOP), (60, BASE))],
    'N': [stroke((8, BASE), (8, TOP), (56, BASE), (56, TOP))],
    'O': [UPPER_O],
    'P': [stroke((8, BASE), (8, TOP), (36, TOP), arc(36, 30, 20, 20, -90, 90), (8, 50))],
    'Q': [UPPER_O, stroke((38, 68), (62, 94))],
    'R': [stroke((8, BASE), (8, TOP), (36, TOP), arc(36, 30, 20, 20, -90, 90), (8, 50)), stroke((30, 50), (56, BASE))],
    'S': [stroke(arc(32, 29.5, 22, 19.5, -30, -270), arc(32, 68.5, 24, 19.5, -90, 150))],
    'T': [stroke((6, TOP), (58, TOP)), stroke((32, TOP), (32, BASE))],
    'U': [stroke((8, TOP), (8, 60), arc(32, 60, 24, 28, 180, 0), (56, TOP))],
    'V': [stroke((6, TOP), (32, BASE), (58, TOP))],
    'W': [stroke((4, TOP), (20, BASE), (38, 30), (56, BASE), (72, TOP))],
    'X': [stroke((8, TOP), (56, BASE)), stroke((56, TOP), (8, BASE))],
    'Y': [stroke((6, TOP), (32, 50), (58, TOP)), stroke((32, 50), (32, BASE))],
    'Z': [stroke((8, TOP), (56, TOP), (8, BASE), (56, BASE))],
    '[': [stroke((30, 4), (12, 4), (12, 94), (30, 94))],
    '\\': [stroke((8, 4), (42, 94))],
    ']': [stroke((8, 4), (26, 4), (26, 94), (8, 94))],
    '^': [stroke((8, 36), (28, TOP), (48, 36))],
    '_': [stroke((4, 110), (56, 110))],
    '`': [stroke((10, 8), (24, 24))],
    'a': [BOWL, stroke((48, XH), (48, BASE))],
    'b': [stroke((8, TOP), (8, BASE)), BOWL],
    'c': [stroke(arc(30, 63, 22, 25, -45, -315))],
    'd': [BOWL, stroke((48, TOP), (48, BASE))],
    'e': [stroke((8, 63), (50, 63), arc(29, 63, 21, 25, 0, -315))],
    'f': [stroke(arc(38, 26, 14, 16, -30, -180), (24, BASE)), stroke((8, 40), (42, 40))],
    'g': [ring(28, 61, 20, 23), stroke((48, XH), (48, 98), arc(28, 98, 20, 16, 0, 150))],
    'h': [stroke((8, TOP), (8, BASE)), stroke((8, 58), arc(28, 58, 20, 20, 180, 360), (48, BASE))],
    'i': [stroke((14, XH), (14, BASE)), dot(14, 14)],
    'j': [stroke((26, XH), (26, 100), arc(12, 100, 14, 14, 0, 140)), dot(26, 14)],
    'k': [stroke((8, TOP), (8, BASE)), stroke((44, XH), (8, 70)), stroke((22, 60), (46, BASE))],
    'l': [stroke((14, TOP), (14, 78), arc(26, 78, 12, 10, 180, 90))],
    'm': [stroke((8, XH), (8, BASE)), stroke((8, 56), arc(23, 54, 15, 16, 180, 360), (38, BASE)),
          stroke((38, 56), arc(53, 54, 15, 16, 180, 360), (68, BASE))],
    'n': [stroke((8, XH), (8, BASE)), stroke((8, 58), arc(28, 58, 20, 20, 180, 360), (48, BASE))],
    'o': [BOWL],
    'p': [stroke((8, XH), (8, DESC)), BOWL],
    'q': [BOWL, stroke((48, XH), (48, DESC))],
    'r': [stroke((8, XH), (8, BASE)), stroke((8, 62), arc(30, 62, 22, 24, 180, 300))],
    's': [stroke(arc(28, 50, 18, 12, -30, -270), arc(28, 75, 20, 13, -90, 150))],
    't': [stroke((22, 14), (22, 78), arc(34, 78, 12, 10, 180, 90), (44, BASE)), stroke((8, XH), (42, XH))],
    'u': [stroke((8, XH), (8, 68), arc(28, 68, 20, 20, 180, 0)), stroke((48, XH), (48, BASE))],
    'v': [stroke((6, XH), (28, BASE), (50, XH))],
    'w': [stroke((4, XH), (18, BASE), (34, 48), (50, BASE), (64, XH))],
    'x': [stroke((8, XH), (48, BASE)), stroke((48, XH), (8, BASE))],
    'y': [stroke((6, XH), (28, BASE)), stroke((50, XH), (28, BASE), (16, DESC))],
    'z': [stroke((8, XH), (48, XH), (8, BASE), (48, BASE))],
    '{': [stroke((34, 4), (24, 8), (22, 20), (22, 40), (12, 49), (22, 58), (22, 80), (24, 90), (34, 94))],
    '|': [stroke((14, 2), (14, 120))],
    '}': [stroke((10, 4), (20, 8), (22, 20), (22, 40), (32, 49), (22, 58), (22, 80), (20, 90), (10, 94))],
    '~': [stroke((6, 58), (18, 46), (34, 58), (46, 46))],
}


class End:
    """One end of a straight piece: pointed or cut square."""

    def __init__(self, turn):
        self.turn = turn      # degrees the stroke turns at this joint; None at a free end
        self.pointed = True

    def reach(self):
        """How far past the joint a square cut reaches, in half pens: just
        enough to close the outside of the turn (up to a right angle)."""
        return min(1.0, math.tan(math.radians(self.turn) / 2))


class Piece:
    def __init__(self, a, b, end_a, end_b):
        self.a, self.b = a, b
        self.end_a, self.end_b = end_a, end_b

    def vertices(self):
        (ax, ay), (bx, by) = self.a, self.b
        dx, dy = bx - ax, by - ay
        length = math.hypot(dx, dy)
        ux, uy = (dx / length, dy / length) if length else (1.0, 0.0)
        nx, ny = -uy * HALF_PEN, ux * HALF_PEN
        tx, ty = ux * HALF_PEN, uy * HALF_PEN
        pts = []
        if self.end_a.pointed:
            pts += [(ax + nx, ay + ny), (ax - tx, ay - ty), (ax - nx, ay - ny)]
        else:
            cut = self.end_a.reach()
            pts += [(ax + nx - tx * cut, ay + ny - ty * cut), (ax - nx - tx * cut, ay - ny - ty * cut)]
        if self.end_b.pointed:
            pts += [(bx - nx, by - ny), (bx + tx, by + ty), (bx + nx, by + ny)]
        else:
            cut = self.end_b.reach()
            pts += [(bx - nx + tx * cut, by - ny + ty * cut), (bx + nx + tx * cut, by + ny + ty * cut)]
        return pts

    def count(self):
        return (3 if self.end_a.pointed else 2) + (3 if self.end_b.pointed else 2)


def turn_angle(p, q, r):
    a1 = math.atan2(q[1] - p[1], q[0] - p[0])
    a2 = math.atan2(r[1] - q[1], r[0] - q[0])
    d = abs(math.degrees(a2 - a1)) % 360
    return min(d, 360 - d)


def dot_vertices(x, y):
    r = HALF_PEN * 1.25
    return [(x + r * math.cos(math.radians(a)), y + r * math.sin(math.radians(a))) for a in range(0, 360, 60)]


def pieces_of(strokes):
    """Straight pieces and dot polygons of a glyph, in drawing order."""
    items = []
    for s in strokes:
        if len(s) == 1:
            items.append(dot_vertices(*s[0]))
            continue
        closed = len(s) > 2 and math.hypot(s[0][0] - s[-1][0], s[0][1] - s[-1][1]) < 0.5
        pts = s[:-1] if closed else s
        n = len(pts)
        segs = n if closed else n - 1
        joints = []
        for i in range(n):
            if closed or 0 < i < n - 1:
                joints.append(turn_angle(pts[i - 1], pts[i], pts[(i + 1) % n]))
            else:
                joints.append(None)
        for i in range(segs):
            j = (i + 1) % n
            items.append(Piece(pts[i], pts[j], End(joints[i]), End(joints[j])))
    return items


def vertex_count(items):
    return sum(p.count() if isinstance(p, Piece) else len(p) for p in items)


def to_bytes(poly):
    out = []
    for i, (x, y) in enumerate(poly):
        xi = min(MAX_COORD, max(0, int(round(x))))
        yi = min(MAX_COORD, max(0, int(round(y))))
        out += [xi, yi | (0x80 if i == len(poly) - 1 else 0)]
    return out


def build():
    glyph_items = {c: pieces_of(GLYPHS[c]) for c in map(chr, range(FIRST_CHAR, LAST_CHAR + 1))}
    target = POLY_BYTES // 2
    total = sum(vertex_count(items) for items in glyph_items.values())
    # Cut square the gentlest joints first (ties by glyph, then position), so
    # the curves lose points where they turn least.
    ends = []
    for c, items in glyph_items.items():
        for k, p in enumerate(items):
            if isinstance(p, Piece):
                for side, e in (("a", p.end_a), ("b", p.end_b)):
                    if e.turn is not None:
                        ends.append((e.turn, ord(c), k, side, e))
    ends.sort(key=lambda t: t[:4])
    if total < target:
        raise SystemExit("the drawings have %d vertices, fewer than the %d the table holds" % (total, target))
    for turn, _, _, _, e in ends:
        if total == target:
            break
        e.pointed = False
        total -= 1
    if total != target:
        raise SystemExit("cannot fit the drawings into %d vertices (%d left)" % (target, total))

    chars, polys = [], []
    for c, items in glyph_items.items():
        data = []
        max_x = 0.0
        for p in items:
            poly = p.vertices() if isinstance(p, Piece) else p
            assert len(poly) <= 7
            data += to_bytes(poly)
            max_x = max([max_x] + [x for x, _ in poly])
        advance = SPACE_ADVANCE if not items else int(round(max_x)) + GAP
        assert len(data) <= 255, "%s needs more polygon bytes than its count can say" % c
        chars.append((c, min(255, advance * 2), len(data)))
        polys.append((c, data))
    assert sum(len(d) for _, d in polys) == POLY_BYTES
    return chars, polys


def char_comment(c):
    return {"\\": "backslash", "*": "asterisk", "/": "slash"}.get(c, "'%s'" % c)


def render(chars, polys):
    lines = [
        "/*",
        " * The built-in vector font: glyph tables for the characters 32 to 126.",
        " *",
        " * Generated by gen/build_vector_font.py from the stroke drawings there;",
        " * change the drawings and run it again rather than editing this file.",
        " */",
        '#include "graphics.h"',
        "",
        "const VectorFontChar vectorFonts[VECTOR_FONT_COUNT] = {",
    ]
    for c, width, count in chars:
        lines.append("    {%d, %d}, /* %s */" % (width, count, char_comment(c)))
    lines.append("};")
    lines.append("")
    lines.append("const uint8_t vectorFontPolys[VECTOR_FONT_POLY_BYTES] = {")
    for c, data in polys:
        if not data:
            continue
        lines.append("    /* %s */" % char_comment(c))
        for i in range(0, len(data), 16):
            lines.append("    " + " ".join("%d," % b for b in data[i:i + 16]))
    lines.append("};")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--out", default=os.path.join(root, "libs", "graphics", "vector_font_data.cpp"))
    args = parser.parse_args()
    text = render(*build())
    if args.out == "-":
        sys.stdout.write(text)
    else:
        with open(args.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
