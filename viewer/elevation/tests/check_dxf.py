"""Reads elevation DXF files with ezdxf and prints one JSON summary per file: version, units,
audit errors, layers with their colours, and every LINE with its handle, layer and ends."""
import json
import sys

import ezdxf

out = []
for path in sys.argv[1:]:
    doc = ezdxf.readfile(path)
    audit = doc.audit()
    msp = doc.modelspace()
    layers = []
    for layer in doc.layers:
        layers.append({
            "name": layer.dxf.name,
            "handle": layer.dxf.handle,
            "aci": layer.dxf.color,
            "rgb": list(layer.rgb) if layer.rgb is not None else None,
        })
    lines = []
    for e in msp:
        if e.dxftype() != "LINE":
            lines.append({"type": e.dxftype()})
            continue
        lines.append({
            "handle": e.dxf.handle,
            "layer": e.dxf.layer,
            "start": list(e.dxf.start),
            "end": list(e.dxf.end),
        })
    out.append({
        "path": path,
        "version": doc.dxfversion,
        "insunits": doc.header.get("$INSUNITS"),
        "measurement": doc.header.get("$MEASUREMENT"),
        "errors": len(audit.errors),
        "layers": layers,
        "lines": lines,
    })
print(json.dumps(out))
