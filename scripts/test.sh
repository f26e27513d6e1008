#!/usr/bin/env bash
# Sets up, builds and runs every test: the behaviour tests headless, the end-to-end tests on
# their own Xvfb servers with a window manager and a tray host. Then the same suite again on a
# build with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, where any report
# fails the run (VORN_SANITIZE=0 skips that second pass); the window-manager matrix (ctest
# label wm-matrix) runs in the first pass only. Between the two, the fuzz targets
# (tests/fuzz/run.sh; VORN_FUZZ=0 skips them); last the set-up, build and headless tests once
# more on a fresh Debian 12 root (scripts/fresh-check.sh; VORN_FRESH_CHECK=0 skips that).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests --wm-matrix
jobs=$(nproc)
root=$PWD

sanitize=${VORN_SANITIZE:-1}
# Each process of the second pass writes its reports to a file of its own here, so that none is
# lost with a stderr that a test discards; the end-to-end harness keeps its own folder the same way.
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
# The first pass waits more than it computes (windows, timers, the end-to-end desktops): the
# sanitizer build takes the idle processor time meanwhile, at the lowest priority, so that it
# takes none from the tests.
if [[ $sanitize != 0 ]]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON >/dev/null
  setsid nice -n 19 cmake --build build-asan -j"$jobs" >"$root/build-asan/build.log" 2>&1 &
  asan_build=$!
fi
status=0
(cd build && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 600) || status=$?
if [[ $status != 0 ]]; then
  [[ $sanitize != 0 ]] && kill -- -"$asan_build" 2>/dev/null
  exit "$status"
fi

# The fuzz targets, each for a fixed number of runs from a fixed seed (VORN_FUZZ=0 skips them).
if [[ ${VORN_FUZZ:-1} != 0 ]]; then
  tests/fuzz/run.sh || { status=$?; [[ $sanitize != 0 ]] && kill -- -"$asan_build" 2>/dev/null; exit "$status"; }
fi

sanitizer_pass() {
  echo "test: the same suite under ASan, LSan and UBSan"
  local built=0 status=0 f
  wait "$asan_build" || built=$?
  if [[ $built != 0 ]]; then
    cat "$root/build-asan/build.log"
    return "$built"
  fi
  (cd build-asan && . "$root/scripts/sanitizer-env.sh" &&
    ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 600 -LE wm-matrix) || status=$?
  if compgen -G "$reports/*" >/dev/null; then
    for f in "$reports"/*; do
      echo "== $f"
      cat "$f"
    done
    echo "test: the sanitizers reported the faults above"
    return 1
  fi
  return "$status"
}
[[ $sanitize == 0 ]] || sanitizer_pass

scripts/fresh-check.sh
