#!/usr/bin/env bash
# The main job: builds the console programmer and the simulator (nothing else), starts the
# simulator with the default scenario (a bulk probe and a 64 KB classic chip), and runs the console
# programmer with cli/examples/demo.cmd: connect, erase the chip, load demo.hex (a 48 KB firmware
# image, programmed with progress dots and verified by checksum), read the flash back with savebin.
# Then compares the read-back bytes with the image. Says what failed when something does.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
# Only what the demo runs: the console programmer (with the libraries it links) and the simulator.
cmake --build --preset default -j "$(nproc)" --target Zorvek_CLI qzsim

repo=$PWD
build=$repo/build/default
workdir=$(mktemp -d /tmp/qz-demo-XXXXXX)
socket=$workdir/bus.sock
simpid=
cleanup() {
    if [[ -n "$simpid" ]] && kill -0 "$simpid" 2>/dev/null; then
        kill -TERM "$simpid"
        wait "$simpid" || true
    fi
    rm -rf "$workdir"
}
trap cleanup EXIT

# Start qzsim and wait (bounded) for its ready line.
coproc SIM { exec "$build/sim/qzsim" --socket "$socket" --scenario sim/scenarios/default.json; }
simpid=$SIM_PID
if ! read -r -t 60 line <&"${SIM[0]}" || [[ "$line" != "qzsim: ready" ]]; then
    echo "demo: qzsim did not start" >&2
    exit 1
fi

cp cli/examples/demo.cmd cli/examples/demo.hex "$workdir/"
echo "demo: Zorvek_CLI -commandfile -e demo.cmd"
echo "----"
status=0
(cd "$workdir" && QZDAP_VUSB=$socket "$build/cli/Zorvek_CLI" -commandfile -e demo.cmd) || status=$?
echo "----"
case $status in
    0) ;;
    33) echo "demo: FAILED: a command failed (its text is the last output above); exit code 33" >&2; exit 1 ;;
    *) echo "demo: FAILED: Zorvek_CLI ended with exit code $status" >&2; exit 1 ;;
esac
if ! cmp -s "$workdir/readback.bin" cli/examples/demo.bin; then
    echo "demo: FAILED: the flash read back differs from the image" >&2
    cmp "$workdir/readback.bin" cli/examples/demo.bin | head -1 >&2 || true
    exit 1
fi
echo "demo: OK: $(stat -c %s cli/examples/demo.bin) bytes programmed, verified and read back identical."
