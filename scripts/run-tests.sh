#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the whole test suite twice:
# once optimised, once under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"
# Most test programs spend their time waiting on timers, child processes and
# event loops rather than computing: two per core keep the cores busy.
test_jobs=$((2 * jobs))
# No test depends on the machine's speed; a program that fails is still run
# once more, and fails the run only when it fails again. Every program that
# needed that second run is named at the end of its half and of the run, so
# a flake shows up even when the retry passed.
summaries=()

# Runs one half's tests; its console output is kept beside the build.
run_half() {
  local half="$1" dir="$2" start=$SECONDS status=0
  ctest --test-dir "$dir" --output-on-failure -j"$test_jobs" --repeat until-pass:2 --timeout 600 2>&1 |
    tee "$dir/ctest-console.log" || status=$?
  summaries+=("$(bash scripts/ctest-summary.sh "$dir/ctest-console.log" "$half" $((SECONDS - start)))")
  echo "${summaries[-1]}"
  return "$status"
}

# The summaries of both halves once more at the very end.
recap() {
  local status=$?
  echo
  echo "== summary (whole run: $((SECONDS / 60)) min $((SECONDS % 60)) s)"
  printf '%s\n' "${summaries[@]}"
  return "$status"
}
trap recap EXIT

echo "== release build and tests"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DORVELLA_SANITIZE=OFF
run_half "release tests" build

echo "== sanitizer build and tests"
# Benchmarks are not needed under the sanitizers; -O1 keeps the build quick and
# the pixel loops fast enough, and the symbols still name every frame.
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DORVELLA_SANITIZE=ON -DORVELLA_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_half "sanitizer tests" build-asan
