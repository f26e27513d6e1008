#!/usr/bin/env bash
# Sets up, builds and runs every test: the behaviour tests headless, the end-to-end tests on
# their own Xvfb servers with a window manager and a tray host. Then the same suite again on a
# build with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, where any report
# fails the run (VORN_SANITIZE=0 skips that second pass). The window-manager matrix (ctest label
# wm-matrix) runs in the first pass only.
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

[[ $sanitize == 0 ]] && exit 0
echo "test: the same suite under ASan, LSan and UBSan"
built=0
wait "$asan_build" || built=$?
if [[ $built != 0 ]]; then
  cat "$root/build-asan/build.log"
  exit "$built"
fi
# Allocation stacks are unwound the slow way, a few frames deep: the libraries on Debian have no
# frame pointers, and the suppressions need to see which library a leak comes from.
status=0
(cd build-asan &&
  ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=10:log_path=$reports/asan" \
  LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan" \
  ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 600 -LE wm-matrix) || status=$?
if compgen -G "$reports/*" >/dev/null; then
  for f in "$reports"/*; do
    echo "== $f"
    cat "$f"
  done
  echo "test: the sanitizers reported the faults above"
  exit 1
fi
exit "$status"
