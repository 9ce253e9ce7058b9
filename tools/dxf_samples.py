#!/usr/bin/env python3
"""Writes the DXF sample drawing of the import tests in two layouts: the
old one (no handles, no subclass markers, LF ends) and the later one
(handles, owners, subclass markers, block records, objects, CR LF ends).
Both hold the same geometry, so both must import alike.

    python3 tools/dxf_samples.py tests/exchange/dxf/data
"""
import os
import sys


def pairs(*items):
    out = []
    for i in range(0, len(items), 2):
        out.append("%3d" % items[i] if isinstance(items[i], int) else items[i])
        out.append(str(items[i + 1]))
    return out


class Writer:
    def __init__(self, later):
        self.later = later
        self.lines = []
        self.handle = 0x20

    def g(self, *items):
        self.lines += pairs(*items)

    def ent(self, name, layer, sub=None, owner="1F"):
        self.g(0, name)
        if self.later:
            self.handle += 1
            self.g(5, "%X" % self.handle, 330, owner, 100, "DbEntity")
        self.g(8, layer)
        if self.later and sub:
            for s in sub:
                self.g(100, s)

    def text(self):
        end = "\r\n" if self.later else "\n"
        return end.join(self.lines) + end


def drawing(later):
    w = Writer(later)
    w.g(0, "SECTION", 2, "HEADER", 9, "$DXFVER", 1, "R2000" if later else "R12")
    w.g(0, "ENDSEC")
    w.g(0, "SECTION", 2, "TABLES")
    w.g(0, "TABLE", 2, "LAYER", 70, 3)
    for name, colour in (("0", 7), ("WALLS", 1), ("DOORS", 5)):
        w.g(0, "LAYER")
        if later:
            w.g(5, name, 100, "DbSymbolTableRecord", 100, "DbLayerTableRecord")
        w.g(2, name, 70, 0, 62, colour, 6, "CONTINUOUS")
    w.g(0, "ENDTAB")
    if later:
        w.g(0, "TABLE", 2, "BLOCK_RECORD", 70, 3)
        for name in ("*Model_Space", "*Paper_Space", "DOOR"):
            w.g(0, "BLOCK_RECORD", 5, name[:4], 100, "DbSymbolTableRecord",
                100, "DbBlockTableRecord", 2, name)
        w.g(0, "ENDTAB")
    w.g(0, "ENDSEC")

    w.g(0, "SECTION", 2, "BLOCKS")
    names = ("*Model_Space", "*Paper_Space", "DOOR") if later else ("DOOR",)
    for name in names:
        w.ent("BLOCK", "0", ["DbBlockBegin"])
        w.g(2, name, 70, 0, 10, 0.0, 20, 0.0, 30, 0.0, 3, name)
        if name == "DOOR":
            w.ent("LINE", "0", ["DbLine"])
            w.g(62, 0, 10, 0.0, 20, 0.0, 30, 0.0, 11, 1.0, 21, 0.0, 31, 0.0)
            w.ent("CIRCLE", "0", ["DbCircle"])
            w.g(10, 0.0, 20, 1.0, 30, 0.0, 40, 0.5)
        w.ent("ENDBLK", "0", ["DbBlockEnd"])
    w.g(0, "ENDSEC")

    w.g(0, "SECTION", 2, "ENTITIES")
    w.ent("LINE", "WALLS", ["DbLine"])
    w.g(10, 0.0, 20, 0.0, 30, 0.0, 11, 10.0, 21, 0.0, 31, 0.0)
    w.ent("CIRCLE", "DOORS", ["DbCircle"])
    w.g(62, 3, 10, 5.0, 20, 5.0, 30, 0.0, 40, 2.0)
    w.ent("ARC", "WALLS", ["DbCircle"])
    w.g(10, 1.0, 20, 2.0, 30, 0.0, 40, 3.0)
    if later:
        w.g(100, "DbArc")
    w.g(50, 350.0, 51, 10.0)
    w.ent("POINT", "0", ["DbPoint"])
    w.g(10, 7.0, 20, 8.0, 30, 9.0)
    w.ent("3DFACE", "0", ["DbFace"])
    w.g(10, 0.0, 20, 0.0, 30, 1.0, 11, 1.0, 21, 0.0, 31, 1.0,
        12, 1.0, 22, 1.0, 32, 1.0, 13, 1.0, 23, 1.0, 33, 1.0)
    # a closed 2-D polyline: a half circle, then three straight sides
    w.ent("POLYLINE", "WALLS", ["Db2dPolyline"])
    w.g(66, 1, 10, 0.0, 20, 0.0, 30, 0.0, 70, 1)
    for x, y, b in ((0, 0, 1.0), (2, 0, 0.0), (2, 2, 0.0), (0, 2, 0.0)):
        w.ent("VERTEX", "WALLS", ["DbVertex", "Db2dVertex"])
        w.g(10, float(x), 20, float(y), 30, 0.0, 42, b, 70, 0)
    w.ent("SEQEND", "WALLS")
    w.ent("POLYLINE", "0", ["Db3dPolyline"])
    w.g(66, 1, 10, 0.0, 20, 0.0, 30, 0.0, 70, 8)
    for p in ((0, 0, 0), (1, 1, 1), (2, 0, 2)):
        w.ent("VERTEX", "0", ["DbVertex", "Db3dPolylineVertex"])
        w.g(10, float(p[0]), 20, float(p[1]), 30, float(p[2]), 70, 32)
    w.ent("SEQEND", "0")
    w.ent("POLYLINE", "0", ["DbPolygonMesh"])
    w.g(66, 1, 10, 0.0, 20, 0.0, 30, 0.0, 70, 16, 71, 2, 72, 2)
    for p in ((0, 0), (0, 1), (1, 0), (1, 1)):
        w.ent("VERTEX", "0", ["DbVertex", "DbPolygonMeshVertex"])
        w.g(10, float(p[0]), 20, float(p[1]), 30, 5.0, 70, 64)
    w.ent("SEQEND", "0")
    w.ent("POLYLINE", "0", ["DbPolyFaceMesh"])
    w.g(66, 1, 10, 0.0, 20, 0.0, 30, 0.0, 70, 64, 71, 3, 72, 1)
    for p in ((0, 0), (4, 0), (0, 4)):
        w.ent("VERTEX", "0", ["DbVertex", "DbPolyFaceMeshVertex"])
        w.g(10, float(p[0]), 20, float(p[1]), 30, 6.0, 70, 192)
    w.ent("VERTEX", "0", ["DbFaceRecord"])
    w.g(10, 0.0, 20, 0.0, 30, 0.0, 70, 128, 71, 1, 72, 2, 73, 3)
    w.ent("SEQEND", "0")
    # an ellipse across the parameter 0
    w.ent("ELLIPSE", "DOORS", ["DbEllipse"])
    w.g(10, 20.0, 20, 0.0, 30, 0.0, 11, 4.0, 21, 0.0, 31, 0.0,
        210, 0.0, 220, 0.0, 230, 1.0, 40, 0.5, 41, 5.5, 42, 0.5)
    w.ent("TEXT", "0", ["DbText"])
    w.g(10, 0.0, 20, 0.0, 30, 0.0, 40, 1.0, 1, "NOTE")
    if later:
        w.ent("LWPOLYLINE", "0", ["DbPolyline"])
        w.g(90, 2, 70, 0, 10, 0.0, 20, 0.0, 10, 1.0, 20, 1.0)
        w.lines += []
    # an array of two doors and a mirrored one
    w.ent("INSERT", "DOORS", ["DbBlockReference"])
    w.g(2, "DOOR", 10, 30.0, 20, 0.0, 30, 0.0, 70, 2, 44, 5.0)
    w.ent("INSERT", "WALLS", ["DbBlockReference"])
    w.g(2, "DOOR", 10, 40.0, 20, 0.0, 30, 0.0, 41, -1.0, 42, 1.0, 43, 1.0)
    w.g(0, "ENDSEC")
    if later:
        w.g(0, "SECTION", 2, "OBJECTS", 0, "DICTIONARY", 5, "C", 100, "DbDictionary",
            0, "ENDSEC")
    w.g(0, "EOF")
    return w.text()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    for name, later in (("drawing_r12.dxf", False), ("drawing_r2000.dxf", True)):
        with open(os.path.join(out, name), "w", newline="") as f:
            f.write(drawing(later))


if __name__ == "__main__":
    main()
