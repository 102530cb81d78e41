#!/usr/bin/env bash
# Writes PNG pictures of the window program for reviewers: the frame (disconnected; connected with
# a HEX image open) and each dialog (address, range, page selection, configuration, progress at
# its verdict, continuous programming at its waiting text, option bytes, offline image, and the
# firmware update's question and progress, against a probe in its firmware upgrade mode).
#
#   scripts/screenshots.sh [folder]      (default: build/default/screenshots)
#
# It builds the picture program of the default preset, which starts its own Xvfb and qzsim, runs
# the real frame against the simulator and shows every dialog for real.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/build/default/screenshots}"
cd "$root"
[ -f build/default/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build --preset default --target zorvek_screenshots qzsim >/dev/null
mkdir -p "$out"
out="$(cd "$out" && pwd)"
QZ_SCREENSHOT_OUT="$out" build/default/tests/gui/zorvek_screenshots --gtest_brief=1
echo "screenshots: $out"
ls -1 "$out"
