#!/usr/bin/env bash
# Starts the widget on the current display. Without one, starts a virtual X
# server and a session bus, runs the widget there and saves a screenshot once
# the pages have drawn (at a first start, the wizard over the widget).
# QUAVELY_RUN_OUT: the folder for the screenshot and logs (default build/run).
set -euo pipefail
cd "$(dirname "$0")/.."
program=build/quavely

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

out=${QUAVELY_RUN_OUT:-build/run}
mkdir -p "$out"
rm -f "$out/display" "$out/bus" "$out/screen.png"
children=()
stop() {
  for ((i = ${#children[@]} - 1; i >= 0; i--)); do kill "${children[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$out/display" 2>"$out/xvfb.log" &
children+=($!)
# The bus and the services it starts (the accessibility bus, say) log on their own
# file: what this prints is the program's.
dbus-daemon --session --nofork --nosyslog --print-address=3 3>"$out/bus" >"$out/bus.log" 2>&1 &
children+=($!)
for _ in $(seq 100); do
  [ -s "$out/display" ] && [ -s "$out/bus" ] && break
  sleep 0.1
done
[ -s "$out/display" ] || { echo "run: the virtual X server did not start; see $out/xvfb.log" >&2; exit 1; }
[ -s "$out/bus" ] || { echo "run: the session bus did not start; see $out/bus.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$out/display")"
DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$out/bus")"
export DBUS_SESSION_BUS_ADDRESS
echo "run: no display; started a virtual X server on $DISPLAY"

# A first start (no theme or music source stored yet) opens the wizard over the widget.
data="${XDG_DATA_HOME:-$HOME/.local/share}/fr.vantorelworks.quavely"
first_start=false
[ -s "$data/theme.json" ] && [ -s "$data/provider.json" ] || first_start=true

: >"$out/quavely.log"
QUAVELY_LOG="${QUAVELY_LOG:-info}" "$program" "$@" 2>>"$out/quavely.log" &
app=$!
children+=("$app")
tail -n +1 -f "$out/quavely.log" --pid "$app" >&2 &
children+=($!)

# Generous: a first start on a busy machine builds the web processes' caches.
within=${QUAVELY_RUN_WAIT:-90}
rendered() { grep -q "window $1: rendered" "$out/quavely.log"; }
deadline=$((SECONDS + within))
while ((SECONDS < deadline)); do
  if rendered main && { ! $first_start || rendered wizard; }; then break; fi
  kill -0 "$app" 2>/dev/null || break
  sleep 0.2
done
if ! kill -0 "$app" 2>/dev/null; then
  echo "run: the program ended before drawing anything; see $out/quavely.log" >&2
  exit 1
fi
# A first paint comes before the pages' own content: the picture waits for that.
if ! build/quavely-screenshot --drawn $((deadline - SECONDS > 10 ? deadline - SECONDS : 10)) "$out/screen.png"; then
  echo "run: the widget drew nothing on $DISPLAY within $within s; see $out/quavely.log" >&2
  exit 1
fi
echo "run: the widget is running on $DISPLAY; screenshot written to $out/screen.png (Ctrl-C stops it)"
wait "$app"
