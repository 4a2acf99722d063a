#!/usr/bin/env bash
# Runs a command under a private X server. -displayfd lets the server pick a free display
# itself, so tests started in parallel never race for one (xvfb-run -a can).
set -euo pipefail
dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
for _ in $(seq 100); do
  if [ -s "$dir/display" ]; then break; fi
  if ! kill -0 "$xvfb" 2>/dev/null; then cat "$dir/log" >&2; echo "Xvfb did not start" >&2; exit 1; fi
  sleep 0.1
done
if [ ! -s "$dir/display" ]; then echo "Xvfb gave no display within 10 s" >&2; exit 1; fi
export DISPLAY=":$(tr -d '[:space:]' <"$dir/display")"
unset WAYLAND_DISPLAY
"$@"
