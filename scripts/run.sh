#!/usr/bin/env bash
# The main job: install what is missing, build the converter, convert the sample model to a
# GLB (with its index file beside it) and print where it wrote them.
#   bash scripts/run.sh [model.skp]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
model="${1:-samples/house.skp}"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target ductrel

mkdir -p build/out
name=$(basename "${model%.*}")
out="$root/build/out/$name.glb"
# The options the viewer uses for its own conversions.
build/bin/ductrel "$model" "$out" --textures --batch-threshold 2
echo "GLB: $out"
echo "index: ${out%.glb}.index.json"
