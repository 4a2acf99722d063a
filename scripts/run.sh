#!/usr/bin/env bash
# The main job: install what is missing, build the converter and the viewer, convert the sample
# model to a GLB (with its index file beside it), print where it wrote them, and open the viewer
# on the sample.
#   bash scripts/run.sh [model.skp]
# With no display (a console or CI machine), the viewer runs under a private Xvfb instead: its
# probe harness opens the model, writes a screenshot, and the script prints where.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
model="${1:-samples/house.skp}"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target ductrel moxilyn

mkdir -p build/out
name=$(basename "${model%.*}")
out="$root/build/out/$name.glb"
# The options the viewer uses for its own conversions.
build/bin/ductrel "$model" "$out" --textures --batch-threshold 2
echo "GLB: $out"
echo "index: ${out%.glb}.index.json"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/moxilyn "$out"
fi

shot="$root/build/out/$name.png"
rm -f "$shot" "$shot.txt"
MOXV_SHOT="$shot" MOXV_WAIT=8 bash shell/webview/tests/with_xvfb.sh bash -c '
  build/bin/moxilyn "$1" 2>/dev/null & pid=$!
  for _ in $(seq 600); do
    [ -s "$2.txt" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' run "$out" "$shot"
if [ -s "$shot.txt" ]; then
  echo "viewer (no display, ran under Xvfb): $(cat "$shot.txt")"
  echo "screenshot: $shot"
else
  echo "the viewer wrote no screenshot" >&2
  exit 1
fi
