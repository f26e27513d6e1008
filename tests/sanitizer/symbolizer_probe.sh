#!/usr/bin/env bash
# Runs the leak probe without suppressions and requires its report to name the leaking function
# and the loader's init: a report of the sanitizer pass is only useful if its stacks say where.
set -uo pipefail
probe=$1
out=$(ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=20" LSAN_OPTIONS="" \
  "$probe" 2>&1)
status=$?
missing=()
[[ $status != 0 ]] || missing+=("a failing exit")
for name in leakOnPurposeAtLoad _dl_init; do
  grep -q "in $name" <<<"$out" || missing+=("$name")
done
if [[ ${#missing[@]} != 0 ]]; then
  echo "$out"
  echo "symbolizer probe: the leak report lacks ${missing[*]} (is llvm-symbolizer on PATH and libc6-dbg installed?)"
  exit 1
fi
echo "symbolizer probe: the report names leakOnPurposeAtLoad and _dl_init"
