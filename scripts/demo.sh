#!/usr/bin/env bash
# The main job: builds, starts the simulator with the default scenario and lists the probes of
# the simulated bus with the example program (until the console programmer exists).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

build=build/default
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
coproc SIM { exec "$build/sim/qzsim" --socket "$socket" --scenario sim/scenarios/default.json \
                  --trace "$workdir/trace.txt"; }
simpid=$SIM_PID
if ! read -r -t 10 line <&"${SIM[0]}" || [[ "$line" != "qzsim: ready" ]]; then
    echo "qzsim did not start" >&2
    exit 1
fi

QZDAP_VUSB=$socket "$build/probe/qz_list_probes"
echo "qzsim traced $(wc -l < "$workdir/trace.txt") packet events."
