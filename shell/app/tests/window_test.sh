#!/usr/bin/env bash
# Under Xvfb: moxilyn opens its main window with the versioned title, at 1600 x 950, with the
# seven program icons, serves the viewer page (whose probe harness writes the layout report, a
# screenshot and its marker through the command layer), and ends with code 0 when the window is
# closed. A file that is not a GLB gives the no-model marker; with a converter and a sample .skp,
# a second run shows the start-up conversion's output opened and drawn.
#   window_test.sh MOXILYN X11_PROBE [DUCTREL SAMPLE_SKP]
set -uo pipefail
moxilyn=$1
probe=$2
ductrel=${3:-}
sample=${4:-}
viewer_tests=$(cd "$(dirname "$0")/../../../viewer/tests" && pwd)
title="Quenwick 3D 0.2.4"
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- moxilyn stderr:" >&2
  cat "$work/stderr" >&2
  exit 1
}

check_run() {
  model=$1
  expect_open=$2
  expect_marker=$3
  rm -f "$work/layout.txt" "$work/shot.png" "$work/shot.png.txt"
  MOXV_LAYOUT="$work/layout.txt" MOXV_SHOT="$work/shot.png" MOXV_WAIT=8 "$moxilyn" "$model" 2>"$work/stderr" &
  pid=$!
  [ -n "$expect_open" ] || expect_open=$(dirname "$(realpath "$model")")/house.qw3d-open-$pid.glb

  "$probe" "$title" 60 > "$work/window.txt" || fail "no window"
  cat "$work/window.txt"
  grep -qx "title=$title" "$work/window.txt" || fail "title"
  grep -qx "size=1600x950" "$work/window.txt" || fail "size"
  grep -qx "icons=16x16,24x24,32x32,48x48,64x64,128x128,256x256" "$work/window.txt" || fail "icons"

  # The page's probe harness opens MOXV_OPEN, writes the layout report, then the screenshot and
  # last its marker.
  for _ in $(seq 1 600); do
    [ -s "$work/shot.png.txt" ] && break
    kill -0 "$pid" 2>/dev/null || fail "moxilyn ended early"
    sleep 0.1
  done
  [ -s "$work/shot.png.txt" ] || fail "the page wrote no screenshot marker"
  cat "$work/shot.png.txt"; echo
  [ "$(cat "$work/shot.png.txt")" = "$expect_marker $expect_open" ] || fail "marker"
  grep -q "^window.innerWidth=1600 window.innerHeight=950 " "$work/layout.txt" || fail "layout report"
  if [ "$expect_marker" = PROBE-OK ]; then
    node "$viewer_tests/png_stats.mjs" "$work/shot.png" 0.02 || fail "the screenshot does not show the model"
  fi

  "$probe" "$title" 10 --close > /dev/null || fail "window gone before close"
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$pid"
  code=$?
  pid=
  [ "$code" -eq 0 ] || fail "exit code $code after closing the window"
}

printf 'glTF' > "$work/model.glb"
check_run "$work/model.glb" "$(realpath "$work/model.glb")" PROBE-NO-MODEL
if [ -n "$ductrel" ] && [ -n "$sample" ]; then
  cp "$sample" "$work/house.skp"
  MOXILYN_DUCTREL=$ductrel check_run "$work/house.skp" "" PROBE-OK
fi
echo "PASS"
