#!/usr/bin/env bash
# Builds and runs every test, plainly and under AddressSanitizer and
# UndefinedBehaviorSanitizer, and ends with one line: N passed, N failed.
set -uo pipefail
cd "$(dirname "$0")/.."
source tools/node/env.sh

passed=0
failed=0
jobs=$(nproc)

# Adds the test cases of a JUnit report to the totals; skipped ones count as neither.
count() {
  local report=$1 cases failures skipped
  cases=$(grep -o '<testcase ' "$report" | wc -l)
  failures=$(grep -o '<failure\|<error' "$report" | wc -l)
  skipped=$(grep -o '<skipped' "$report" | wc -l)
  passed=$((passed + cases - failures - skipped))
  failed=$((failed + failures))
}

# configure+build+ctest for one build folder; a build failure counts as one failure.
suite() {
  local dir=$1
  shift
  mkdir -p "$dir"
  if ! cmake -S . -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1 ||
     ! cmake --build "$dir" -j "$jobs"; then
    cat "$dir/configure.log" 2>/dev/null
    echo "test: build in $dir failed" >&2
    failed=$((failed + 1))
    return
  fi
  rm -f "$dir/results.xml"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --output-junit results.xml
  if [ -f "$dir/results.xml" ]; then
    count "$dir/results.xml"
  else
    failed=$((failed + 1))
  fi
}

# A JUnit-reporting command; a run that writes no report counts as one failure.
reported() {
  local report=$1
  shift
  rm -f "$report"
  "$@"
  if [ -s "$report" ]; then count "$report"; else failed=$((failed + 1)); fi
}

mkdir -p build
# Builds made for tests: the end-to-end update tests name their own service and key.
suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUAVELY_TESTS=ON -DQUAVELY_TEST_OVERRIDES=ON -DQUAVELY_UI_DIST=

# The pages' lint and type check (ESLint's cases and one for vue-tsc), their
# own tests, then the real program end to end.
reported "$PWD/build/check-results.xml" npm --prefix ui run --silent check -- --junit "$PWD/build/check-results.xml"
reported "$PWD/build/ui-results.xml" \
  npm --prefix ui test -- --reporter=default --reporter=junit \
  --outputFile.junit="$PWD/build/ui-results.xml"
QUAVELY_UI_DIST="$PWD/build/ui-dist" reported "$PWD/build/pages-results.xml" \
  npm --prefix ui run test:pages -- --reporter=default --reporter=junit \
  --outputFile.junit="$PWD/build/pages-results.xml"
reported "$PWD/build/scripts-results.xml" \
  node --test --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=junit --test-reporter-destination="$PWD/build/scripts-results.xml" 'tests/scripts/*.test.mjs'
# `make run` without a display, as a fresh account meets it: its picture is drawn.
reported "$PWD/build/run-results.xml" \
  node --test --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=junit --test-reporter-destination="$PWD/build/run-results.xml" 'tests/run/*.test.mjs'
QUAVELY_BIN="$PWD/build/quavely" reported "$PWD/build/e2e-results.xml" \
  node --test --test-concurrency=1 --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=junit --test-reporter-destination="$PWD/build/e2e-results.xml" 'tests/e2e/*.test.mjs'

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
# The pages built above serve this build too.
suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQUAVELY_SANITIZE=ON -DQUAVELY_TESTS=ON -DQUAVELY_TEST_OVERRIDES=ON \
  -DQUAVELY_BENCHMARKS=OFF -DQUAVELY_UI_DIST="$PWD/build/ui-dist"

# The vault file reader under libFuzzer for a bounded time; no crash counts as one pass.
if cmake -S tests/fuzz -B build/fuzz -G Ninja >build/fuzz-configure.log 2>&1 &&
   cmake --build build/fuzz -j "$jobs" &&
   build/fuzz/vault_snapshot_seeds build/fuzz/corpus &&
   build/fuzz/vault_snapshot_fuzz -max_total_time=30 -rss_limit_mb=4096 build/fuzz/corpus; then
  passed=$((passed + 1))
else
  cat build/fuzz-configure.log
  failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
