#!/usr/bin/env bash
# One session of interleaved runs for the host CPU "before" figures in reference units:
#   bench/reference_session.sh RUNS OLD_QZ_BENCH NEW_QZ_BENCH
# Alternates the new build's reference workload with each build's 1 MB program and read over HID
# at 10 MHz; each run's units use the mean of the references measured just before and after it.
# Prints one line a run: build, load average, program and read ms per MB, reference us, units.
set -euo pipefail
runs=$1
old=$2
new=$3

reference() {
    "$new" --reference --json | sed -n 's/.*"referenceUsPerRoundTrip": \([0-9.]*\).*/\1/p'
}
# The program's and the read's "host CPU N ms per MB" of a 1 MB run.
cpu() {
    "$1" --sizes 1024 --transport hid --clock-khz 10000 |
        sed -n 's/.*host CPU \([0-9.]*\) ms per MB.*/\1/p' | head -2 | tr '\n' ' '
}

printf '%-5s %6s %8s %8s %8s %10s %10s\n' build load progMs readMs refUs progUnits readUns
before=$(reference)
for ((i = 0; i < runs; ++i)); do
    for build in old new; do
        bin=$old
        [[ $build == new ]] && bin=$new
        load=$(cut -d' ' -f1 /proc/loadavg)
        read -r prog rd <<<"$(cpu "$bin")"
        after=$(reference)
        awk -v b="$build" -v l="$load" -v p="$prog" -v r="$rd" -v x="$before" -v y="$after" 'BEGIN {
            ref = (x + y) / 2
            printf "%-5s %6s %8.1f %8.1f %8.3f %10.0f %10.0f\n", b, l, p, r, ref, p / (ref / 1000), r / (ref / 1000)
        }'
        before=$after
    done
done
