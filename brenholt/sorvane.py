#!/usr/bin/env python3
"""Crush a binary glTF file whose JSON chunk is too large to load comfortably.

    python3 sorvane.py <model.glb>

Writes "<stem>.crushed.glb" beside the model. The crushed copy keeps the order of nodes, meshes,
primitives and accessors, so the model's index file serves it unchanged; what shrinks is the
JSON: the accessors' data is repacked into a few shared buffer views (one per kind and element
size), optional accessor bounds are dropped (POSITION bounds, which glTF requires, are recomputed
from the data), and the JSON is written without white space.

Prints "PROGRESS <percent> <text>" lines on standard output. Exit status 0 means the crushed
copy now lies beside the model; 1 means failure, with the reason on standard error; 2 is a usage
error. The copy is written to a temporary file and renamed, so a failed run leaves none.
"""
import json
import os
import struct
import sys
import tempfile

import numpy as np

GLB_MAGIC = 0x46546C67
CHUNK_JSON = 0x4E4F534A
CHUNK_BIN = 0x004E4942
TARGET_ARRAY = 34962
TARGET_ELEMENT_ARRAY = 34963
COMPONENT_SIZE = {5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4}
COMPONENT_COUNT = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT2": 4, "MAT3": 9, "MAT4": 16}


class CrushError(Exception):
    pass


def progress(percent, text):
    print(f"PROGRESS {int(percent)} {text}", flush=True)


def read_glb(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 20:
        raise CrushError(f"{path}: too short for a GLB file")
    magic, version, length = struct.unpack_from("<III", data, 0)
    if magic != GLB_MAGIC:
        raise CrushError(f"{path}: not a GLB file (bad magic)")
    if version != 2:
        raise CrushError(f"{path}: GLB version {version} is not supported")
    if length > len(data):
        raise CrushError(f"{path}: header length {length} exceeds the file size {len(data)}")
    json_chunk, bin_chunk = None, b""
    offset = 12
    while offset + 8 <= length:
        chunk_len, chunk_type = struct.unpack_from("<II", data, offset)
        start, end = offset + 8, offset + 8 + chunk_len
        if end > length:
            raise CrushError(f"{path}: chunk at byte {offset} runs past the end of the file")
        if chunk_type == CHUNK_JSON and json_chunk is None:
            json_chunk = data[start:end]
        elif chunk_type == CHUNK_BIN and not bin_chunk:
            bin_chunk = data[start:end]
        offset = end
    if json_chunk is None:
        raise CrushError(f"{path}: no JSON chunk")
    try:
        gltf = json.loads(json_chunk.decode("utf-8"))
    except (UnicodeDecodeError, json.JSONDecodeError) as e:
        raise CrushError(f"{path}: JSON chunk is not valid JSON: {e}") from None
    return gltf, len(json_chunk), np.frombuffer(bin_chunk, dtype=np.uint8)


def view_roles(gltf):
    """Buffer views by how accessors use them: 'index', 'vertex' or 'other'."""
    roles = {}
    for mesh in gltf.get("meshes", []):
        for prim in mesh.get("primitives", []):
            for acc in prim.get("attributes", {}).values():
                roles.setdefault(acc, "vertex")
            for target in prim.get("targets", []):
                for acc in target.values():
                    roles.setdefault(acc, "vertex")
            if "indices" in prim:
                roles[prim["indices"]] = "index"
    return roles


def repack(gltf, binary):
    accessors = gltf.get("accessors", [])
    views = gltf.get("bufferViews", [])
    if any("uri" in b for b in gltf.get("buffers", [])):
        raise CrushError("external buffers are not supported")
    role_of_accessor = view_roles(gltf)

    # A view is repacked only when plain accessors alone read it, tightly packed.
    users = {}
    for i, acc in enumerate(accessors):
        if "sparse" in acc:
            users.setdefault(acc.get("bufferView", -1), []).append(None)
        if "bufferView" in acc:
            users.setdefault(acc["bufferView"], []).append(i)
    packable = set()
    for v, accs in users.items():
        if v < 0 or v >= len(views) or None in accs:
            continue
        ok = True
        for i in accs:
            acc = accessors[i]
            elem = COMPONENT_SIZE.get(acc.get("componentType"), 0) * COMPONENT_COUNT.get(acc.get("type"), 0)
            stride = views[v].get("byteStride", elem)
            if elem == 0 or stride != elem:
                ok = False
            end = views[v].get("byteOffset", 0) + acc.get("byteOffset", 0) + elem * acc.get("count", 0)
            if end > len(binary):
                raise CrushError(f"accessor {i} reads past the binary chunk")
        if ok:
            packable.add(v)

    pieces = []  # byte arrays of the new binary chunk
    size = 0

    def place(data):
        nonlocal size
        pad = (-size) % 4
        if pad:
            pieces.append(np.zeros(pad, dtype=np.uint8))
            size += pad
        start = size
        pieces.append(data)
        size += len(data)
        return start

    new_views = []
    view_map = {}
    # Views that are not repacked (images, strided data) are copied whole, in their order.
    for v, view in enumerate(views):
        if v in packable:
            continue
        start = view.get("byteOffset", 0)
        data = binary[start:start + view["byteLength"]]
        copy = dict(view)
        copy["byteOffset"] = place(data)
        view_map[v] = len(new_views)
        new_views.append(copy)

    groups = {}  # (role, element size) -> list of (accessor, data)
    for i, acc in enumerate(accessors):
        v = acc.get("bufferView")
        if v not in packable:
            if v is not None:
                acc["bufferView"] = view_map[v]
            continue
        elem = COMPONENT_SIZE[acc["componentType"]] * COMPONENT_COUNT[acc["type"]]
        start = views[v].get("byteOffset", 0) + acc.get("byteOffset", 0)
        data = binary[start:start + elem * acc["count"]]
        role = role_of_accessor.get(i, "other")
        groups.setdefault((role, elem if role != "index" else 0), []).append((i, acc, data))

    for (role, elem), members in sorted(groups.items()):
        view_start = place(np.zeros(0, dtype=np.uint8))
        for i, acc, data in members:
            offset = place(data) - view_start
            acc["bufferView"] = len(new_views)
            if offset:
                acc["byteOffset"] = offset
            else:
                acc.pop("byteOffset", None)
        view = {"buffer": 0, "byteOffset": view_start, "byteLength": size - view_start}
        if role == "vertex":
            view["byteStride"] = elem
            view["target"] = TARGET_ARRAY
        elif role == "index":
            view["target"] = TARGET_ELEMENT_ARRAY
        new_views.append(view)

    positions = set()
    for mesh in gltf.get("meshes", []):
        for prim in mesh.get("primitives", []):
            if "POSITION" in prim.get("attributes", {}):
                positions.add(prim["attributes"]["POSITION"])
    new_binary = np.concatenate(pieces) if pieces else np.zeros(0, dtype=np.uint8)
    for i, acc in enumerate(accessors):
        if i in positions and acc.get("componentType") == 5126 and acc.get("type") == "VEC3" \
                and "bufferView" in acc and acc["count"] > 0:
            view = new_views[acc["bufferView"]]
            start = view["byteOffset"] + acc.get("byteOffset", 0)
            xyz = new_binary[start:start + 12 * acc["count"]].view("<f4").reshape(-1, 3)
            if not np.all(np.isfinite(xyz)):
                raise CrushError(f"accessor {i} holds non-finite positions")
            acc["min"] = [float(x) for x in xyz.min(axis=0)]
            acc["max"] = [float(x) for x in xyz.max(axis=0)]
        else:
            acc.pop("min", None)
            acc.pop("max", None)

    if new_views:
        gltf["bufferViews"] = new_views
    else:
        gltf.pop("bufferViews", None)
    if len(new_binary):
        gltf["buffers"] = [{"byteLength": int(len(new_binary))}]
    else:
        gltf.pop("buffers", None)
    return new_binary


def write_glb(path, gltf, binary):
    text = json.dumps(gltf, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    text += b" " * ((-len(text)) % 4)
    body = binary.tobytes() + b"\0" * ((-len(binary)) % 4)
    total = 12 + 8 + len(text) + (8 + len(body) if body else 0)
    folder = os.path.dirname(os.path.abspath(path))
    fd, temp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=folder)
    try:
        # mkstemp makes the file private; the copy gets the permissions of any new file.
        umask = os.umask(0)
        os.umask(umask)
        os.fchmod(fd, 0o666 & ~umask)
        with os.fdopen(fd, "wb") as f:
            f.write(struct.pack("<III", GLB_MAGIC, 2, total))
            f.write(struct.pack("<II", len(text), CHUNK_JSON))
            f.write(text)
            if body:
                f.write(struct.pack("<II", len(body), CHUNK_BIN))
                f.write(body)
        os.replace(temp, path)
    except BaseException:
        try:
            os.unlink(temp)
        except OSError:
            pass
        raise
    return len(text)


def crushed_path(source):
    folder, name = os.path.split(source)
    stem = name[: name.rfind(".")] if name.rfind(".") > 0 else name
    return os.path.join(folder, stem + ".crushed.glb")


def main(argv):
    if len(argv) != 2:
        print("usage: sorvane.py <model.glb>", file=sys.stderr)
        return 2
    source = argv[1]
    try:
        progress(5, f"reading {os.path.basename(source)}")
        gltf, json_len, binary = read_glb(source)
        progress(40, f"repacking {len(gltf.get('accessors', []))} accessors")
        new_binary = repack(gltf, binary)
        out = crushed_path(source)
        progress(80, f"writing {os.path.basename(out)}")
        new_len = write_glb(out, gltf, new_binary)
        print(f"json {json_len} -> {new_len} bytes", flush=True)
        progress(100, "done")
    except CrushError as e:
        print(str(e), file=sys.stderr)
        return 1
    except OSError as e:
        print(f"{e.filename or source}: {e.strerror}", file=sys.stderr)
        return 1
    except (KeyError, IndexError, TypeError, ValueError) as e:
        print(f"{source}: malformed glTF ({type(e).__name__}: {e})", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
