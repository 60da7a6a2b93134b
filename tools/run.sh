#!/usr/bin/env bash
# Starts the widget on the current display. Without one, starts a virtual X
# server and a session bus, runs the widget there and saves a screenshot once
# the window main has rendered.
set -euo pipefail
cd "$(dirname "$0")/.."
program=build/quavely

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

out=build/run
mkdir -p "$out"
rm -f "$out/display" "$out/screen.png"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$out/display" 2>"$out/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -s "$out/display" ] && break
  sleep 0.1
done
[ -s "$out/display" ] || { echo "run: the virtual X server did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$out/display")"
echo "run: no display; started a virtual X server on $DISPLAY"

: >"$out/quavely.log"
QUAVELY_LOG="${QUAVELY_LOG:-info}" dbus-run-session -- "$program" "$@" 2>>"$out/quavely.log" &
app=$!
trap 'kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true' EXIT
tail -n +1 -f "$out/quavely.log" --pid "$app" >&2 &

for _ in $(seq 600); do
  grep -q 'window main: rendered' "$out/quavely.log" && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if grep -q 'window main: rendered' "$out/quavely.log"; then
  sleep 0.5  # let the web process paint its first frame
  build/quavely-screenshot "$out/screen.png"
  echo "run: the widget is running on $DISPLAY; screenshot written to $out/screen.png (Ctrl-C stops it)"
else
  echo "run: the window main did not render; see $out/quavely.log" >&2
fi
wait "$app"
