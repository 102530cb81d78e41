#!/usr/bin/env bash
# Prints the udev rule that gives the logged-in user access to Zorvek probes (hidraw and usb)
# with the given USB vendor id (hex, e.g. 0x1209); without one, the library's default setting.
# The same rule as the install's, from the same template:
#   bash scripts/udev-rules.sh 0x1209 | sudo tee /etc/udev/rules.d/70-zorvek-probe.rules
#   sudo udevadm control --reload && sudo udevadm trigger
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
id=${1:-}
if [[ -z $id ]]; then
    id=$(sed -n 's/.*kDefaultProbeVendorId = \(0x[0-9A-Fa-f]*\).*/\1/p' "$root/probe/probe_settings.h")
fi
if [[ ! $id =~ ^(0[xX])?([0-9A-Fa-f]{1,4})$ ]]; then
    echo "usage: udev-rules.sh [VENDOR_ID]   (hex, 1 to 4 digits, e.g. 0x1209)" >&2
    exit 2
fi
vendor=$(printf '%04x' "$((16#${BASH_REMATCH[2]}))")
sed "s/@QZ_UDEV_VENDOR_ID@/$vendor/g" "$root/packaging/udev/70-zorvek-probe.rules.in"
