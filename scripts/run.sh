#!/usr/bin/env bash
# Sets up, builds and starts Vorn from the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target Vorn vorn-reg
exec build/Vorn
