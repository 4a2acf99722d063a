#!/bin/sh
# Reads a mesh file with assimp and compares the vertex and face totals it reports
# (after its usual joining of identical vertices) with the expected ones, and optionally the
# number of materials it found (an OBJ's come from its MTL library).
# usage: check_assimp.sh FILE VERTICES FACES [MATERIALS]
set -eu
file=$1
want_vertices=$2
want_faces=$3
command -v assimp >/dev/null 2>&1 || { echo "assimp is not installed: run scripts/install-deps.sh (assimp-utils)"; exit 1; }
out=$(assimp info "$file" 2>&1) || { echo "$out"; echo "assimp could not read $file"; exit 1; }
vertices=$(printf '%s\n' "$out" | sed -n 's/^Vertices: *\([0-9]*\).*/\1/p')
faces=$(printf '%s\n' "$out" | sed -n 's/^Faces: *\([0-9]*\).*/\1/p')
if [ "$vertices" != "$want_vertices" ] || [ "$faces" != "$want_faces" ]; then
    printf '%s\n' "$out"
    echo "$file: assimp reports $vertices vertices and $faces faces, expected $want_vertices and $want_faces"
    exit 1
fi
if [ $# -ge 4 ]; then
    materials=$(printf '%s\n' "$out" | sed -n 's/^Materials: *\([0-9]*\).*/\1/p')
    if [ "$materials" != "$4" ]; then
        printf '%s\n' "$out"
        echo "$file: assimp reports $materials materials, expected $4"
        exit 1
    fi
fi
echo "$file: $vertices vertices, $faces faces"
