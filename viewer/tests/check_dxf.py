"""Reads a DXF with ezdxf and prints what the tests compare, as JSON: version, units, extents,
the audit's errors and fixes, layers (name, colour index, true colour) and every entity of
model space (type, layer, closed flag, vertex coordinates)."""
import json
import sys

import ezdxf
from ezdxf import recover


def main(path, strict):
    # The strict loader takes \U+XXXX in names literally (and refuses the backslash in an
    # entity's layer); the loader for files from other programs decodes them, as CAD programs do.
    # With "--strict" the strict one is used (drawings whose names are all ASCII).
    if strict:
        doc = ezdxf.readfile(path)
        auditor = doc.audit()
    else:
        doc, auditor = recover.readfile(path)
    layers = [{"name": l.dxf.name, "color": l.dxf.color, "rgb": list(l.rgb) if l.rgb else None} for l in doc.layers]
    entities = []
    for e in doc.modelspace():
        item = {"type": e.dxftype(), "layer": e.dxf.layer}
        if e.dxftype() == "POLYLINE":
            item["closed"] = bool(e.is_closed)
            item["points"] = [[round(v.dxf.location.x, 3), round(v.dxf.location.y, 3), round(v.dxf.location.z, 3)]
                              for v in e.vertices]
        entities.append(item)
    print(json.dumps({
        "version": doc.dxfversion,
        "insunits": doc.header.get("$INSUNITS"),
        "extmin": list(doc.header.get("$EXTMIN", (0, 0, 0)))[:2],
        "extmax": list(doc.header.get("$EXTMAX", (0, 0, 0)))[:2],
        "errors": [str(x.message) for x in auditor.errors],
        "fixes": [str(x.message) for x in auditor.fixes],
        "layers": layers,
        "entities": entities,
    }, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[-1], "--strict" in sys.argv[1:-1])
