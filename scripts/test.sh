#!/usr/bin/env bash
# Sets up, builds and runs every test: the behaviour tests headless, the end-to-end tests on
# their own Xvfb servers with a window manager and a tray host. Then the same suite again on a
# build with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, where any report
# fails the run (VORN_SANITIZE=0 skips that second pass).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
jobs=$(nproc)
root=$PWD

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 600)

[[ "${VORN_SANITIZE:-1}" == 0 ]] && exit 0
echo "test: the same suite under ASan, LSan and UBSan"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
# Each process writes its reports to a file of its own here, so that none is lost with a
# stderr that a test discards; the end-to-end harness keeps its own folder the same way.
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
# Allocation stacks are unwound the slow way, a few frames deep: the libraries on Debian have no
# frame pointers, and the suppressions need to see which library a leak comes from.
status=0
(cd build-asan &&
  ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=10:log_path=$reports/asan" \
  LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan" \
  ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 600) || status=$?
if compgen -G "$reports/*" >/dev/null; then
  for f in "$reports"/*; do
    echo "== $f"
    cat "$f"
  done
  echo "test: the sanitizers reported the faults above"
  exit 1
fi
exit "$status"
