"""Parses the exported JSON documents with Python's standard parser (which refuses NaN and
Infinity when asked to) and checks their shape.

usage: check_json.py INDENTED_FILE COMPACT_FILE
"""
import json
import sys


def refuse(name):
    raise ValueError(f"non-standard number {name}")


def load(path):
    with open(path, "rb") as f:
        return json.loads(f.read().decode("utf-8"), parse_constant=refuse)


def main():
    indented, compact = (load(p) for p in sys.argv[1:3])
    if indented != compact:
        sys.exit("indented and compact documents differ")
    doc = indented
    keys = ["format_version", "sketchup_version", "units", "total_definitions", "total_layers",
            "total_meshes", "root", "definitions", "layers", "materials", "mesh_index",
            "scene_hierarchy"]
    if list(doc) != keys:
        sys.exit(f"top-level keys {list(doc)}")
    if doc["total_meshes"] != len(doc["mesh_index"]) or doc["total_meshes"] != 3:
        sys.exit("mesh count")
    root = doc["root"]
    if root["vertex_count"] != 2 or [v["id"] for v in root["vertices"]] != [1, 2]:
        sys.exit("root vertices")
    if root["vertices"][0]["z"] != 1e300 or root["vertices"][1]["y"] != 25.4:
        sys.exit("doubles do not round-trip")
    if root["instances"][0]["name"] != 'Tab\there "quoted" \u00e9':
        sys.exit("escaped name")
    if doc["definitions"]["7"]["name"] != "Door\u0001":
        sys.exit("control character")
    if doc["scene_hierarchy"]["name"] != "ROOT":
        sys.exit("hierarchy")
    door = doc["mesh_index"]["mesh_1_ROOT__Front_door_Doors"]
    if door["properties"] != {"FireRating": "EI30", "Maker": "O'Brien & Sons"}:
        sys.exit("properties")
    print("JSON documents parse and match")


if __name__ == "__main__":
    main()
