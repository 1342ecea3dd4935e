#!/usr/bin/python3
"""Writes Tabbar.ttf, the tab-bar icon font, from our own outlines.

The font is committed; run this (it needs the python3-fonttools package) only
after changing a drawing: /usr/bin/python3 make_tabbar_font.py Tabbar.ttf
"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

EM = 1024


def polygon(pen, points):
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()


def rounded(points):
    return [(round(x), round(y)) for x, y in points]


def bar(cx, cy, length, width, angle):
    """A rectangle centred on (cx, cy), turned by angle (radians)."""
    dx, dy = math.cos(angle), math.sin(angle)
    nx, ny = -dy, dx
    h, w = length / 2, width / 2
    return rounded([(cx - dx * h - nx * w, cy - dy * h - ny * w), (cx + dx * h - nx * w, cy + dy * h - ny * w),
                    (cx + dx * h + nx * w, cy + dy * h + ny * w), (cx - dx * h + nx * w, cy - dy * h + ny * w)])


def cross(pen, angle, length=760, width=96):
    c = EM / 2
    # One outline: the union of two bars, walked as a twelve-sided polygon.
    h, w = length / 2, width / 2
    pts = [(w, h), (w, w), (h, w), (h, -w), (w, -w), (w, -h), (-w, -h), (-w, -w), (-h, -w), (-h, w), (-w, w), (-w, h)]
    ca, sa = math.cos(angle), math.sin(angle)
    polygon(pen, rounded([(c + x * ca - y * sa, c + x * sa + y * ca) for x, y in reversed(pts)]))


def cog(pen):
    c = EM / 2
    teeth, outer, inner, hole = 8, 440, 330, 150
    pts = []
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4)
        r = outer if i % 4 in (1, 2) else inner
        pts.append((c + r * math.cos(a), c + r * math.sin(a)))
    polygon(pen, rounded(list(reversed(pts))))
    # The hole runs the other way round, so it stays empty.
    polygon(pen, rounded([(c + hole * math.cos(2 * math.pi * i / 32), c + hole * math.sin(2 * math.pi * i / 32))
                          for i in range(32)]))


def glyph(draw):
    pen = TTGlyphPen(None)
    if draw:
        draw(pen)
    return pen.glyph()


def main(out):
    names = [".notdef", "add", "settings", "close"]
    fb = FontBuilder(EM, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0xE664: "add", 0xE628: "settings", 0xE668: "close"})
    fb.setupGlyf({
        ".notdef": glyph(None),
        "add": glyph(lambda p: cross(p, 0)),
        "settings": glyph(cog),
        "close": glyph(lambda p: cross(p, math.pi / 4, length=700)),
    })
    fb.setupHorizontalMetrics({n: (EM, 0) for n in names})
    fb.setupHorizontalHeader(ascent=EM, descent=0)
    fb.setupNameTable({"familyName": "Tabbar", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=EM, sTypoDescender=0, usWinAscent=EM, usWinDescent=0)
    fb.setupPost()
    fb.save(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Tabbar.ttf")
