#!/usr/bin/env bash
# Deeper fuzzing campaigns: runs the fuzz targets of the test command for as long as asked, each
# from a random seed, keeping what each one learns in build-fuzz/corpus/<target>/ for the next
# campaign. Prints each target's runs, time, coverage and findings; an input that crashes or
# hangs one is printed in hex and kept in build-fuzz/findings/<target>/.
#
#   bench/fuzz.sh SECONDS [TARGET...]   each target (default: all) for SECONDS
#   bench/fuzz.sh --calibrate           how many fixed-seed runs take 20 s on this machine
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ${1:-} == --calibrate ]]; then
  shift
  exec tests/fuzz/run.sh --calibrate "$@"
fi
if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: bench/fuzz.sh SECONDS [TARGET...] | bench/fuzz.sh --calibrate [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
exec tests/fuzz/run.sh --time "$seconds" "$@"
