#!/usr/bin/env bash
# Sets up, builds and runs every test: the behaviour tests headless, the end-to-end tests on
# their own Xvfb servers with a window manager and a tray host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
cd build
ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 600
