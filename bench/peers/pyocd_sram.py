#!/usr/bin/python3
"""qz_bench's pyOCD run: connects to one qzsim HID probe, halts the core, writes an image into
SRAM as one word block and reads it back as one word block.

Usage: pyocd_sram.py SERIAL SRAM_ADDRESS IMAGE_FILE READ_BACK_FILE CLOCK_HZ MARKER

Before each phase after connecting, and at the end, it sends the vendor command MARKER (0x80-0x9F)
with the phase number (1 write, 2 read, 3 end): the bench splits the probe's packet trace there.
Runs under Debian's python3 with PYOCD_USB_BACKEND=hidapiusb. Prints "qz: version V" and exits 0,
or "qz: absent ..." with exit status 3 when pyOCD is not installed, or "qz: error ..." and 1.
"""
import logging
import sys


def report(name, value):
    print("qz: %s %s" % (name, value), flush=True)


def main():
    try:
        import pyocd
        from pyocd.core.helpers import ConnectHelper
    except ImportError as error:
        report("absent", repr(error))
        return 3
    logging.basicConfig(level=logging.WARNING)
    serial, sram, image_path, back_path = sys.argv[1], int(sys.argv[2], 0), sys.argv[3], sys.argv[4]
    clock_hz, marker = int(sys.argv[5], 0), int(sys.argv[6], 0)
    report("version", getattr(pyocd, "__version__", "unknown"))
    with open(image_path, "rb") as f:
        image = f.read()
    words = [int.from_bytes(image[i:i + 4], "little") for i in range(0, len(image) - len(image) % 4, 4)]
    session = ConnectHelper.session_with_chosen_probe(
        blocking=False, return_first=True, unique_id=serial, target_override="cortex_m",
        open_session=False, frequency=clock_hz, resume_on_disconnect=False)
    if session is None:
        report("error", "no probe")
        return 1
    session.open()
    target = session.board.target
    link = session.probe._link

    def mark(phase):
        target.flush()
        link.vendor(marker - 0x80, [phase])

    target.halt()
    mark(1)
    target.write_memory_block32(sram, words)
    mark(2)
    back = target.read_memory_block32(sram, len(words))
    mark(3)
    session.close()
    with open(back_path, "wb") as f:
        f.write(b"".join(w.to_bytes(4, "little") for w in back))
    report("done", "ok")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # the bench shows the line and marks the column failed
        report("error", repr(error).replace("\n", " "))
        sys.exit(1)
