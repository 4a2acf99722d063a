#!/usr/bin/env bash
# Under Xvfb: moxilyn opens its main window with the versioned title, at 1600 x 950, with the
# seven program icons, serves the start page (which writes its layout report through the
# command layer), and ends with code 0 when the window is closed. With a converter and a sample
# .skp, a second run shows that the page is handed the start-up conversion's output.
#   window_test.sh MOXILYN X11_PROBE [DUCTREL SAMPLE_SKP]
set -uo pipefail
moxilyn=$1
probe=$2
ductrel=${3:-}
sample=${4:-}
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
  rm -f "$work/layout.json"
  MOXV_LAYOUT="$work/layout.json" "$moxilyn" "$model" 2>"$work/stderr" &
  pid=$!
  [ -n "$expect_open" ] || expect_open=$(dirname "$(realpath "$model")")/house.qw3d-open-$pid.glb

  "$probe" "$title" 60 > "$work/window.txt" || fail "no window"
  cat "$work/window.txt"
  grep -qx "title=$title" "$work/window.txt" || fail "title"
  grep -qx "size=1600x950" "$work/window.txt" || fail "size"
  grep -qx "icons=16x16,24x24,32x32,48x48,64x64,128x128,256x256" "$work/window.txt" || fail "icons"

  for _ in $(seq 1 600); do
    [ -s "$work/layout.json" ] && break
    kill -0 "$pid" 2>/dev/null || fail "moxilyn ended early"
    sleep 0.1
  done
  [ -s "$work/layout.json" ] || fail "the page wrote no layout report"
  cat "$work/layout.json"; echo
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const want = {
      brand: "Quenwick 3D", width: 1600, height: 950, open: process.argv[2],
      automation: "object", listen: "function", evalWorks: true,
    };
    for (const [k, v] of Object.entries(want)) {
      if (r[k] !== v) { console.error(`layout report: ${k} is ${JSON.stringify(r[k])}, want ${JSON.stringify(v)}`); process.exit(1); }
    }
    // The start page wrote its build mark through captureNativeLogs: the first automation log entry.
    if (!r.firstLog || r.firstLog.level !== "debug" || r.firstLog.data?.source !== "build-id.txt") {
      console.error("layout report: first log entry " + JSON.stringify(r.firstLog)); process.exit(1);
    }
  ' "$work/layout.json" "$expect_open" || fail "layout report"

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
check_run "$work/model.glb" "$(realpath "$work/model.glb")"
if [ -n "$ductrel" ] && [ -n "$sample" ]; then
  cp "$sample" "$work/house.skp"
  MOXILYN_DUCTREL=$ductrel check_run "$work/house.skp" ""
fi
echo "PASS"
