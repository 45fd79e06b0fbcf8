#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: once in a plain build and
# once under AddressSanitizer and UndefinedBehaviorSanitizer; then the counter driver's tests,
# whose reader thread shares a bridge with the window's calls, once more under ThreadSanitizer.
# Fails when any run fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DVELNOR_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

echo "== plain build"
run_suite build/test
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build/sanitize -DVELNOR_SANITIZE=ON
unset ASAN_OPTIONS UBSAN_OPTIONS
echo "== ThreadSanitizer build of the counter driver's tests"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
run_suite build/tsan -DVELNOR_TSAN=ON
