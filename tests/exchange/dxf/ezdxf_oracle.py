#!/usr/bin/env python3
# A second reader for the DXF files the writer makes: audits the file and
# prints what it holds, one line per table entry or entity, numbers as read.
import sys

import ezdxf


def pts(seq):
    return " ".join("%r %r %r" % (p[0], p[1], p[2]) for p in seq)


def main():
    doc = ezdxf.readfile(sys.argv[1])
    auditor = doc.audit()
    print("AUDIT %d %d" % (len(auditor.errors), len(auditor.fixes)))
    for layer in doc.layers:
        print("LAYER %s" % layer.dxf.name)
    for e in doc.modelspace():
        t = e.dxftype()
        head = "%s %s %d" % (t, e.dxf.layer, e.dxf.color)
        if t == "POINT":
            print(head, pts([e.dxf.location]))
        elif t == "LINE":
            print(head, pts([e.dxf.start, e.dxf.end]))
        elif t == "CIRCLE":
            print(head, pts([e.dxf.center]), repr(e.dxf.radius), pts([e.dxf.extrusion]))
        elif t == "ARC":
            print(head, pts([e.dxf.center]), repr(e.dxf.radius), repr(e.dxf.start_angle),
                  repr(e.dxf.end_angle), pts([e.dxf.extrusion]))
        elif t == "POLYLINE":
            if e.is_3d_polyline:
                v = [x.dxf.location for x in e.vertices]
                print("POLY3D %s %d %d %s" % (e.dxf.layer, e.dxf.color, len(v), pts(v)))
            elif e.is_polygon_mesh:
                m, n = e.dxf.m_count, e.dxf.n_count
                v = [e.get_mesh_vertex((i, j)).dxf.location for i in range(m) for j in range(n)]
                print("MESH %s %d %d %d %s" % (e.dxf.layer, e.dxf.color, m, n, pts(v)))
            elif e.is_poly_face_mesh:
                faces = list(e.faces())
                print("PFACE %s %d %d %d" % (e.dxf.layer, e.dxf.color, e.dxf.m_count, len(faces)))
            else:
                print("POLY2D", e.dxf.layer)
        else:
            print(t)


main()
