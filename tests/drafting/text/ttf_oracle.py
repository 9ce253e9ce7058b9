#!/usr/bin/env python3
"""Reads glyph contours of a TrueType file with fontTools, independently of
FreeType, and prints the text records they make: a move per contour, lines,
quadratic control and end points (two controls in a row meet at their
midpoint), a closing line when the contour does not end on its start.
Usage: ttf_oracle.py FILE CODE... (Windows-1252 byte codes).
Output: 'U upem zero_height', then per code 'C code n' and n lines 'kind x y'
in font units."""
import sys
from fontTools.ttLib import TTFont


def records(coords, ends, flags):
    out = []
    first = 0
    for last in ends:
        pts = [(float(coords[i][0]), float(coords[i][1]), bool(flags[i] & 1))
               for i in range(first, last + 1)]
        first = last + 1
        if pts[0][2]:
            start = pts[0][:2]
            walk = pts[1:]
        elif pts[-1][2]:
            start = pts[-1][:2]
            walk = pts[:-1]
        else:
            start = ((pts[0][0] + pts[-1][0]) / 2, (pts[0][1] + pts[-1][1]) / 2)
            walk = pts
        out.append((1,) + start)
        cur, ctrl = start, None
        for x, y, on in walk:
            if on:
                if ctrl:
                    out += [(3,) + ctrl, (4, x, y)]
                    ctrl = None
                else:
                    out.append((2, x, y))
                cur = (x, y)
            else:
                if ctrl:
                    mid = ((ctrl[0] + x) / 2, (ctrl[1] + y) / 2)
                    out += [(3,) + ctrl, (4,) + mid]
                    cur = mid
                ctrl = (x, y)
        if ctrl:
            out += [(3,) + ctrl, (4,) + start]
        elif cur != start:
            out.append((2,) + start)
    return out


def main():
    font = TTFont(sys.argv[1])
    glyf = font["glyf"]
    cmap = font.getBestCmap()
    upem = font["head"].unitsPerEm

    def glyph(code):
        ch = bytes([code]).decode("cp1252", errors="ignore")
        name = cmap.get(ord(ch)) if ch else None
        if name is None:
            return None
        return glyf[name].getCoordinates(glyf)

    c, e, f = glyph(48)
    ys = [p[1] for p in c]
    print("U", upem, max(ys) - min(ys))
    for arg in sys.argv[2:]:
        code = int(arg)
        g = glyph(code)
        if g is None:
            print("C", code, -1)
            continue
        coords, ends, flags = g
        recs = records(coords, ends, flags) if len(coords) else []
        print("C", code, len(recs))
        for r in recs:
            print(r[0], repr(r[1]), repr(r[2]))


main()
