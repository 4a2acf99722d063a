#!/usr/bin/python3
"""Reads the sample drawings with ezdxf, strictly, and checks what it finds.

Usage: check_with_ezdxf.py <folder written by dxf_write_sample_drawings>

Every drawing must load with ezdxf.readfile (no recovery) and audit without errors; the
one exception is the drawing with non-ASCII layer names: ezdxf's strict reader keeps the
\\U+XXXX escapes and its audit flags such names, so there only that finding is accepted,
the names are checked through ezdxf.decode_dxf_unicode, and the recover reader, which
decodes them, must read the drawing without errors.
"""
import os
import sys
from collections import Counter

import ezdxf
from ezdxf.audit import AuditError
from ezdxf.lldxf.tagger import ascii_tags_loader, tag_compiler
import ezdxf.recover

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def raw_layers(path):
    """LAYER records in file order as (handle, name, colour); ezdxf's table merges equal names."""
    with open(path, "rt", encoding="cp1252") as f:
        tags = list(tag_compiler(ascii_tags_loader(f)))
    layers, current = [], None
    for tag in tags:
        if tag.code == 0:
            if current is not None:
                layers.append(tuple(current))
            current = [None, None, None] if tag.value == "LAYER" else None
        elif current is not None and tag.code in (5, 2, 62):
            current[{5: 0, 2: 1, 62: 2}[tag.code]] = tag.value
    return layers


FIXED = [("27", "0", 7), ("28", "Defpoints", 7)]
SQUARE = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]


def scaled(points, s):
    return [tuple(c * s for c in p) for p in points]


def faces_of(msp):
    return [(e.dxf.handle, e.dxf.layer, e.dxf.color,
             [tuple(e.dxf.get(a)) for a in ("vtx0", "vtx1", "vtx2", "vtx3")])
            for e in msp if e.dxftype() == "3DFACE"]


def polyfaces_of(msp):
    out = []
    for e in msp:
        if e.dxftype() != "POLYLINE":
            continue
        check(e.is_poly_face_mesh, "POLYLINE %s is not a polyface mesh" % e.dxf.handle)
        vertices = [tuple(v.dxf.location) for v in e.vertices if v.dxf.flags == 192]
        faces = [(v.dxf.vtx0, v.dxf.vtx1, v.dxf.vtx2, v.dxf.get("vtx3"))
                 for v in e.vertices if v.dxf.flags == 128]
        out.append({"handle": e.dxf.handle, "layer": e.dxf.layer, "color": e.dxf.color,
                    "counts": (e.dxf.m_count, e.dxf.n_count), "vertices": vertices,
                    "faces": faces, "seqend": e.seqend.dxf.handle})
    return out


def tri_corners(points, tri):
    a, b, c = (points[i] for i in tri)
    return [a, b, c, c]


def expect_square_faces(msp, layer, color, first_handle, scale=1):
    pts = scaled(SQUARE, scale)
    return [(first_handle, layer, color, tri_corners(pts, (0, 1, 2))),
            (first_handle + 1, layer, color, tri_corners(pts, (0, 2, 3)))]


def check_drawing(name, seed, layers, types, faces=None, polyfaces=None, decode=False):
    path = os.path.join(sys.argv[1], name)
    doc = ezdxf.readfile(path)
    auditor = doc.audit()
    errors = [e for e in auditor.errors]
    if decode:
        errors = [e for e in errors
                  if not (e.code == AuditError.INVALID_LAYER_NAME and "\\U+" in e.message)]
        rdoc, rauditor = ezdxf.recover.readfile(path)
        check(not rauditor.has_errors, "%s: recover reader finds errors" % name)
        check([l.dxf.name for l in rdoc.layers][2:] == [n for _, n, _ in layers],
              "%s: recover reader names %s" % (name, [l.dxf.name for l in rdoc.layers]))
    check(not errors, "%s: audit errors %s" % (name, [(e.code, e.message) for e in errors]))
    check(not auditor.fixes, "%s: audit fixes %s" % (name, [e.message for e in auditor.fixes]))
    check(doc.dxfversion == "AC1015", "%s: version %s" % (name, doc.dxfversion))
    check(doc.header["$HANDSEED"] == seed, "%s: $HANDSEED %s, expected %s"
          % (name, doc.header["$HANDSEED"], seed))

    with open(path, "rb") as f:
        data = f.read()
    check(data.endswith(b"  0\r\nEOF\r\n") and data.count(b"\n") == data.count(b"\r\n")
          and data.count(b"\r") == data.count(b"\r\n"), "%s: lines not all ended by CR LF" % name)
    check(data.split(b"\r\n")[507] == seed.encode(), "%s: line 508 is not the seed" % name)

    found = raw_layers(path)
    if decode:
        found = [(h, ezdxf.decode_dxf_unicode(n), c) for h, n, c in found]
    check(found == FIXED + layers, "%s: layers %s, expected %s" % (name, found, FIXED + layers))
    for handle, layer_name, color in layers:
        if not decode:
            check(doc.layers.has_entry(layer_name), "%s: ezdxf lacks layer %r" % (name, layer_name))

    msp = doc.modelspace()
    counted = dict(Counter(e.dxftype() for e in msp))
    check(counted == types, "%s: entities %s, expected %s" % (name, counted, types))
    if faces is not None:
        got = [(int(h, 16), l, c, corners) for h, l, c, corners in faces_of(msp)]
        if decode:
            got = [(h, ezdxf.decode_dxf_unicode(l), c, k) for h, l, c, k in got]
        check(got == faces, "%s: 3DFACEs %s, expected %s" % (name, got, faces))
    if polyfaces is not None:
        got = polyfaces_of(msp)
        for g in got:
            g["handle"], g["seqend"] = int(g["handle"], 16), int(g["seqend"], 16)
        check(got == polyfaces, "%s: polyfaces %s, expected %s" % (name, got, polyfaces))
    return msp


def square_polyface(handle, layer, color, scale=1):
    return {"handle": handle, "layer": layer, "color": color, "counts": (4, 2),
            "vertices": scaled(SQUARE, scale), "faces": [(1, 2, 3, None), (1, 3, 4, None)],
            "seqend": handle + 7}


def main():
    check_drawing("empty.dxf", "6A2", [("691", "0", 9)], {})

    check_drawing("square_faces.dxf", "6A4", [("691", "mesh_0", 1)], {"3DFACE": 2},
                  faces=expect_square_faces(None, "mesh_0", 1, 0x692))
    check_drawing("square_polyface.dxf", "6AA", [("691", "mesh_0", 1)], {"POLYLINE": 1},
                  polyfaces=[square_polyface(0x692, "mesh_0", 1)])

    layered = [("691", "0", 9), ("692", "A_B_C", 8), ("693", "Defpoints", 5),
               ("694", "__HANDSEED__", 3), ("695", "a", 5), ("696", "b", 3)]
    one_point = [(1.0, -0.5, 4.0)] * 4
    check_drawing(
        "layers_faces.dxf", "6B2", layered, {"3DFACE": 11},
        faces=expect_square_faces(None, "b", 3, 0x697, 2) +
        expect_square_faces(None, "a", 5, 0x699, 2) +
        [(0x69B, "b", 2, one_point)] +
        expect_square_faces(None, "0", 9, 0x69C, 2) +
        expect_square_faces(None, "Defpoints", 5, 0x69E, 2) +
        expect_square_faces(None, "__HANDSEED__", 3, 0x6A0, 2))
    check_drawing(
        "layers_polyface.dxf", "6D3", layered, {"POLYLINE": 6},
        polyfaces=[square_polyface(0x697, "b", 3, 2), square_polyface(0x69F, "a", 5, 2),
                   {"handle": 0x6A7, "layer": "b", "color": 2, "counts": (1, 1),
                    "vertices": [(1.0, -0.5, 4.0)], "faces": [(1, 1, 1, None)],
                    "seqend": 0x6AA},
                   square_polyface(0x6AB, "0", 9, 2), square_polyface(0x6B3, "Defpoints", 5, 2),
                   square_polyface(0x6BB, "__HANDSEED__", 3, 2)])

    check_drawing("unicode.dxf", "6AA",
                  [("691", "W\u00e4nd", 7), ("692", "\u5c4b\u6839", 7), ("693", "tree _ 1", 7)],
                  {"3DFACE": 6},
                  faces=expect_square_faces(None, "W\u00e4nd", 7, 0x694) +
                  expect_square_faces(None, "\u5c4b\u6839", 7, 0x696) +
                  expect_square_faces(None, "tree _ 1", 7, 0x698),
                  decode=True)

    pts = SQUARE
    check_drawing("bad_index.dxf", "6A4", [("691", "mesh_0", 9)], {"3DFACE": 2},
                  faces=[(0x692, "mesh_0", 9, tri_corners(pts, (0, 1, 2))),
                         (0x693, "mesh_0", 9, tri_corners(pts, (0, 2, 3)))])

    # 16,500 quads: 33,002 vertices and 33,000 faces in one POLYLINE, above 32,767.
    n = 16500
    handles = 1 + (2 * n + 2) + 2 * n + 1
    msp = check_drawing("strip_polyface.dxf", "%X" % (0x692 + handles + 0x10),
                        [("691", "strip", 9)], {"POLYLINE": 1})
    strip = polyfaces_of(msp)[0]
    check(strip["counts"] == (2 * n + 2, 2 * n), "strip counts %s" % (strip["counts"],))
    check(len(strip["vertices"]) == 2 * n + 2 and len(strip["faces"]) == 2 * n, "strip sizes")
    check(strip["faces"][-1] == (2 * n - 1, 2 * n + 2, 2 * n, None),
          "strip last face %s" % (strip["faces"][-1],))

    for f in failures:
        print("FAIL:", f)
    print("%d drawings checked, %d failures" % (8, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
