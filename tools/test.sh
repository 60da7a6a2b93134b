#!/usr/bin/env bash
# Builds and runs every test, plainly and under AddressSanitizer and
# UndefinedBehaviorSanitizer, and ends with one line: N passed, N failed.
set -uo pipefail
cd "$(dirname "$0")/.."

passed=0
failed=0
jobs=$(nproc)

# Adds the counts of a CTest JUnit report to the totals; skipped tests count as neither.
count() {
  local report=$1
  field() { grep -o "\b$1=\"[0-9]*\"" "$report" | head -n1 | grep -o '[0-9]*' || echo 0; }
  local tests failures skipped disabled
  tests=$(field tests)
  failures=$(field failures)
  skipped=$(field skipped)
  disabled=$(field disabled)
  passed=$((passed + tests - failures - skipped - disabled))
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

mkdir -p build
suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQUAVELY_SANITIZE=ON

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
