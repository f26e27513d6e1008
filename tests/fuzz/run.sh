#!/usr/bin/env bash
# Builds the fuzz targets (build-fuzz/, clang with libFuzzer, ASan and UBSan) and runs each one.
#
#   tests/fuzz/run.sh [TARGET...]              the test command's pass: each target for its fixed
#                                              number of runs (tests/fuzz/CMakeLists.txt) with a
#                                              fixed seed, so that a result can be reproduced
#   tests/fuzz/run.sh --time SECONDS [TARGET...] each target for that long, from a random seed,
#                                              growing its corpus in build-fuzz/corpus/ across
#                                              campaigns (bench/fuzz.sh)
#   tests/fuzz/run.sh --calibrate [TARGET...]  each target for 20 s as the fixed pass runs it,
#                                              printing how many runs that was: the RUNS to give
#                                              it in tests/fuzz/CMakeLists.txt
#
# A crash, a hang (an input that takes over --timeout seconds, 10 by default), a sanitizer's
# report or an allocation over 2 GiB fails the run; the input is printed in hex and kept under
# build-fuzz/findings/. VORN_FUZZ_SEED sets the seed of the fixed pass (default 1),
# VORN_FUZZ_BUILD another build folder for the targets (default build-fuzz/).
#
# The decoder target runs the release metafile decoder of the normal build (VORN_FUZZ_DECODER,
# default build/vorn-metafile-decoder), which the test command builds first; without it that
# target is skipped. Its decoder runs end within their own 3 s and are killed with their process
# group, so no child outlives an input or counts towards the target's memory or time limits.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

seconds=
calibrate=
timeout=10
targets=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --time) seconds=$2; shift 2 ;;
    --calibrate) calibrate=20; shift ;;
    --timeout) timeout=$2; shift 2 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
seed=${VORN_FUZZ_SEED:-1}
jobs=$(nproc)
(( jobs > 4 )) && jobs=4

# Milliseconds since the epoch, and a span of them in seconds with one decimal.
now() { local t=${EPOCHREALTIME/[.,]/}; echo $((t / 1000)); }
span() { local ms=$(($2 - $1)); printf '%d.%d' $((ms / 1000)) $((ms % 1000 / 100)); }

started=$(now)
build=${VORN_FUZZ_BUILD:-$root/build-fuzz}
export VORN_FUZZ_DECODER=${VORN_FUZZ_DECODER:-$root/build/vorn-metafile-decoder}
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -DVORN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target vorn_fuzzers -j"$jobs" >"$build/fuzz-build.log" 2>&1 || {
  cat "$build/fuzz-build.log"
  exit 1
}
echo "fuzz: built the targets in $(span "$started" "$(now)") s"

# On a file system in memory where there is one: the store target syncs every write.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
# Qt's and GLib's blocks kept for the whole run are the same here as in the test command's
# sanitizer pass.
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

status=0
while IFS=$'\t' read -r name program corpus runs; do
  if [[ ${#targets[@]} -gt 0 && ! " ${targets[*]} " =~ " $name " ]]; then
    continue
  fi
  if [[ $name == decoder && ! -x $VORN_FUZZ_DECODER ]]; then
    echo "fuzz: $name skipped: no release decoder at $VORN_FUZZ_DECODER (the normal build makes it)"
    continue
  fi
  dir=$work/$name
  mkdir -p "$dir/new"
  # The seed folders that exist (a folder of real files may not yet).
  seeds=()
  IFS=: read -ra listed <<<"$corpus"
  for d in "${listed[@]}"; do
    [[ -d $d ]] && seeds+=("$d")
  done
  if [[ -n $seconds ]]; then
    # A campaign keeps what it found for the next one.
    kept=$build/corpus/$name
    mkdir -p "$kept"
    args=(-max_total_time="$seconds" "$kept" "${seeds[@]}")
  elif [[ -n $calibrate ]]; then
    args=(-seed="$seed" -max_total_time="$calibrate" "$dir/new" "${seeds[@]}")
  else
    args=(-seed="$seed" -runs="$runs" "$dir/new" "${seeds[@]}")
  fi
  t0=$(now)
  result=0
  (cd "$dir" && VORN_FUZZ_SCRATCH=$dir "$program" -timeout="$timeout" -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/" "${args[@]}" >"$dir/log" 2>&1) || result=$?
  t1=$(now)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 || true)
  findings=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' -o -name 'slow-unit-*' \) | sort)
  from="seed $seed"
  [[ -n $seconds ]] && from="a random seed"
  printf 'fuzz: %-10s %8s runs in %6s s, %s, %s, %d finding(s)\n' "$name" "${execs:-?}" "$(span "$t0" "$t1")" \
    "${cov:-cov: ?}" "$from" "$(grep -c . <<<"$findings" || true)"
  [[ -n $calibrate ]] && echo "fuzz: $name: RUNS ${execs:-?} takes ${calibrate} s here (now $runs)"
  if [[ $result != 0 || -n $findings ]]; then
    status=1
    echo "fuzz: $name failed (status $result):"
    grep -v '^\(INFO\|#[0-9]\|MS:\|stat::\|Done\|	\|"\)' "$dir/log" | head -80 || true
    mkdir -p "$build/findings/$name"
    for f in $findings; do
      cp "$f" "$build/findings/$name/"
      echo "fuzz: the input $(basename "$f") ($(stat -c %s "$f") bytes), kept as $build/findings/$name/$(basename "$f"):"
      od -An -tx1 -v "$f"
      echo "fuzz: reproduce with $program $build/findings/$name/$(basename "$f"); once mended, keep it in tests/fuzz/regressions/$name/"
    done
  fi
done <"$build/fuzzers.tsv"
echo "fuzz: the whole step took $(span "$started" "$(now)") s"
exit "$status"
