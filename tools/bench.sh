#!/usr/bin/env bash
# Runs every benchmark program of the build, then the start-up, memory and CPU
# comparisons with the bare web view.
set -euo pipefail
cd "$(dirname "$0")/.."
for program in build/bench/*_bench; do
  echo "== $(basename "$program")"
  "$program"
done
echo "== start-up and memory"
node bench/startup.mjs build/quavely build/bench/bare_webview
echo "== CPU of the widget playing"
node bench/overlay_cpu.mjs build/quavely build/bench/bare_webview
echo "== self-update of a 20 MB package"
node bench/update.mjs build/quavely build/quavely-next build/bench/bare_webview
