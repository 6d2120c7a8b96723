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
# The GUI and process tests wait on timers, child processes and a private X
# server; on a loaded machine one of them can miss a deadline. A program that
# fails is run once more, and fails the run only when it fails again.

echo "== release build and tests"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DORVELLA_SANITIZE=OFF
ctest --test-dir build --output-on-failure -j"$test_jobs" --repeat until-pass:2 --timeout 600

echo "== sanitizer build and tests"
# Benchmarks are not needed under the sanitizers; -O1 keeps the build quick and
# the pixel loops fast enough, and the symbols still name every frame.
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DORVELLA_SANITIZE=ON -DORVELLA_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$test_jobs" --repeat until-pass:2 --timeout 600
