#!/usr/bin/env bash
# Runs every benchmark program of the build, then the start-up, memory and CPU
# comparisons with the bare web view, the second launch's hand-over against a bare
# GApplication's, the self-update against the usual tools, and the memory of a
# stream of covers against the same stream without them (BENCH_SOAK_SECONDS long).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/node/env.sh
for program in build/bench/*_bench; do
  echo "== $(basename "$program")"
  "$program"
done
echo "== start-up and memory"
node bench/startup.mjs build/quavely build/bench/bare_webview
echo "== second launch handing a deep link over"
node bench/handover.mjs build/quavely build/bench/bare_handover
echo "== CPU of the widget playing"
node bench/overlay_cpu.mjs build/quavely build/bench/bare_webview
echo "== self-update of a 20 MB package"
node bench/update.mjs build/quavely build/libexec/quavely-next build/bench/bare_webview
echo "== memory over a stream of tracks with covers"
QUAVELY_BIN=build/quavely node bench/cover_soak.mjs "${BENCH_SOAK_SECONDS:-600}"
