#!/usr/bin/env bash
# The main job: builds, starts the simulator with the default scenario and runs the programmer against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
echo "Nothing to demonstrate yet."
