#!/usr/bin/env bash
# Under Xvfb, driving the real moxilyn window with the pointer (xdotool): File > Open… through
# the GTK dialog on a copy of samples/ converts house.skp and shows it; File > Convert to GLB…
# converts it again with its progress shown, and "Open now" opens the result; View > Light /
# Dark / High contrast cycles the three modes. Screenshots of each step are kept in SHOTS_DIR
# and checked by their pixels.
#   page_shell_window.sh MOXILYN X11_PROBE X11_SHOT DUCTREL SAMPLES_DIR SHOTS_DIR
set -uo pipefail
moxilyn=$1 probe=$2 shot=$3 ductrel=$4 samples=$5 shots=$6
viewer_tests=$(cd "$(dirname "$0")/../../../viewer/tests" && pwd)
title="Quenwick 3D 0.2.4"
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
win=
fail() {
  echo "FAIL: $*" >&2
  [ -n "$win" ] && "$shot" "$win" "$shots/failed.png" > /dev/null 2>&1 && echo "screenshot $shots/failed.png" >&2
  echo "--- moxilyn stderr:" >&2
  cat "$work/stderr" >&2
  exit 1
}
mkdir -p "$shots" "$work/home" "$work/models"
cp "$samples"/*.skp "$work/models/"

# Where the controls are: measured on the same page in headless Chromium (same fonts, same size).
eval "$(node "$viewer_tests/layout_points.mjs" \
  'file=start:summary:text("File")' 'view=start:summary:text("View")' \
  'open=menu:.menu button:text("Open…")' 'convert=menu:.menu button:text("Convert to GLB…")' \
  'theme=menu:.menu button:text("Light / Dark / High contrast")' \
  'browse=convert:#btn-cvt-browse' 'run=convert-skp:#cvt-run' 'opennow=convert-done:#cvt-open' \
  'bar=convert-running:#cvt-prog' 'log=convert-running:#cvt-log' |
  awk '{ printf "%s_x=%s; %s_y=%s; %s_l=%s; %s_t=%s; %s_w=%s; %s_h=%s;\n", $1, $2, $1, $3, $1, $4, $1, $5, $1, $6, $1, $7 }')" ||
  fail "no layout points"

# A converter that talks for a while before it converts, so the progress can be seen.
cat > "$work/slow-ductrel" <<EOF
#!/usr/bin/env bash
for i in \$(seq 1 60); do echo "[   \$i.0s] step \$i of the stand-in converter"; sleep 0.1; done
exec "$ductrel" "\$@"
EOF
chmod +x "$work/slow-ductrel"

HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" MOXILYN_DUCTREL="$work/slow-ductrel" "$moxilyn" 2>"$work/stderr" &
pid=$!
"$probe" "$title" 60 > /dev/null || fail "no window"
win=$(xdotool search --name "^$title\$" | head -1)
[ -n "$win" ] || fail "no window id"

# pixel X,Y: the colour the window shows there now.
pixel() { "$shot" "$win" "$work/px.png" "$1,$2" | cut -d= -f2; }
# wait_pixel X Y COLOUR SECONDS
wait_pixel() {
  for _ in $(seq 1 $(( $4 * 10 ))); do
    [ "$(pixel "$1" "$2")" = "$3" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "moxilyn ended early"
    sleep 0.1
  done
  return 1
}
snap() { "$shot" "$win" "$shots/$1.png" > /dev/null || fail "screenshot $1"; echo "screenshot $shots/$1.png"; }
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep 0.3; }
# choose_file PATH: the GTK open dialog takes a typed path.
choose_file() {
  local dlg=
  for _ in $(seq 1 100); do
    dlg=$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null | head -1)
    [ -n "$dlg" ] && break
    sleep 0.1
  done
  [ -n "$dlg" ] || fail "no GTK open dialog"
  xdotool windowfocus --sync "$dlg"
  xdotool key --clearmodifiers ctrl+l
  sleep 0.3
  xdotool type --delay 20 "$1"
  sleep 0.3
  xdotool key Return
  for _ in $(seq 1 50); do
    xdotool search --onlyvisible --name '^Open$' > /dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the GTK open dialog did not close"
}

# The reader shell is up once the header (page white) sits above the top bar (panel grey).
wait_pixel 1500 33 "#FFFFFF" 60 && wait_pixel 1500 100 "#F4F6FA" 10 || fail "the page did not start"
snap 01-start

# 1. File > Open… on the copy of samples/: the .skp is converted and shown.
click "$file_x" "$file_y"
click "$open_x" "$open_y"
choose_file "$work/models/house.skp"
# Loaded: the welcome overlay has given way to the 3D view (its background in the top corner).
wait_pixel 1590 150 "#FBFCFE" 60 || { snap 02-open-failed; fail "the opened model is not shown"; }
sleep 1
snap 02-opened
"$shot" "$win" "$work/view.png" --crop 360,150,1230,750 > /dev/null
node "$viewer_tests/png_stats.mjs" "$work/view.png" 0.02 || fail "the opened model is not drawn"
[ -f "$work/models/house.glb" ] || fail "no house.glb beside the chosen .skp"

# 2. File > Convert to GLB…: Browse, Convert, the log and bar while it runs, then Open now.
rm -f "$work/models/house.glb"
click "$file_x" "$file_y"
click "$convert_x" "$convert_y"
click "$browse_x" "$browse_y"
choose_file "$work/models/house.skp"
sleep 0.5
click "$run_x" "$run_y"
# Once the log is full height (a dozen lines) the dialog stops growing and sits as measured: the
# log's corner is dark, and the bar is filled 2 % a line from the left in the accent colour.
wait_pixel $(( log_l + 3 )) $(( log_t + 3 )) "#1A1F2E" 10 || { snap 03-no-log; fail "no conversion log"; }
wait_pixel $(( bar_l + bar_w * 3 / 10 )) "$bar_y" "#1F5FAF" 10 || { snap 03-no-bar; fail "the progress bar is not filling"; }
snap 03-converting
[ "$(pixel $(( bar_l + bar_w * 19 / 20 )) "$bar_y")" = "#E3E7EF" ] || fail "the progress bar passed 90 % before the end"
wait_pixel $(( bar_l + bar_w * 19 / 20 )) "$bar_y" "#1F5FAF" 30 || { snap 04-not-done; fail "the conversion did not finish"; }
sleep 0.5
snap 04-converted
[ -f "$work/models/house.glb" ] || fail "the Convert dialog wrote no house.glb"
click "$opennow_x" "$opennow_y"
sleep 2
wait_pixel 1590 150 "#FBFCFE" 30 || fail "Open now did not show the model"
snap 05-open-now

# 3. View > Light / Dark / High contrast: dark, high contrast, light again; header and 3D view
#    take each mode's page and canvas colours.
for step in "dark #161A23 #12151C" "hc #000000 #000000" "light #FFFFFF #FBFCFE"; do
  set -- $step
  click "$view_x" "$view_y"
  click "$theme_x" "$theme_y"
  wait_pixel 1500 33 "$2" 5 || fail "$1: header is $(pixel 1500 33)"
  wait_pixel 1590 150 "$3" 5 || fail "$1: 3D view background is $(pixel 1590 150)"
  snap "06-theme-$1"
done

"$probe" "$title" 10 --close > /dev/null || fail "window gone before close"
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
wait "$pid"
code=$?
pid=
[ "$code" -eq 0 ] || fail "exit code $code after closing the window"
echo "PASS"
