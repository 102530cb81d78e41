#!/usr/bin/python3
"""Connects pyOCD to one qzsim HID probe and prints each observation as a "qz: NAME VALUE" line.

Usage: pyocd_checks.py SERIAL SRAM_ADDRESS. Runs under Debian's python3 with
PYOCD_USB_BACKEND=hidapiusb, so that pyOCD reaches the probe through hidapi.
"""
import logging
import sys

from pyocd.core.helpers import ConnectHelper
from pyocd.core.target import Target

STATE_NAMES = {
    Target.TARGET_RUNNING: "running",
    Target.TARGET_HALTED: "halted",
    Target.TARGET_RESET: "reset",
    Target.TARGET_SLEEPING: "sleeping",
    Target.TARGET_LOCKUP: "lockup",
}


def report(name, value):
    print("qz: %s %s" % (name, value), flush=True)


def check(name, action):
    try:
        report(name, action())
    except Exception as error:  # every failure becomes a line the test can show
        report(name, "error " + repr(error).replace("\n", " "))


def mismatches(expected, got):
    return sum(1 for e, g in zip(expected, got) if e != g) + abs(len(expected) - len(got))


def main():
    logging.basicConfig(level=logging.WARNING)
    serial, sram = sys.argv[1], int(sys.argv[2], 0)
    session = ConnectHelper.session_with_chosen_probe(
        blocking=False, return_first=True, unique_id=serial, target_override="cortex_m",
        open_session=False, frequency=1000000, resume_on_disconnect=True)
    if session is None:
        report("connect", "error no probe")
        return 1
    try:
        session.open()
    except Exception as error:
        report("connect", "error " + repr(error))
        return 1
    report("connect", "ok")
    target = session.board.target
    state = lambda: STATE_NAMES.get(target.get_state(), "unknown")

    check("dpidr", lambda: "0x%08x" % target.dp.dpidr)
    check("cpuid", lambda: "0x%08x" % target.read32(0xE000ED00))
    check("halt", lambda: (target.halt(), state())[1])

    def resume_into_loop():
        # A branch-to-self in SRAM, entered in Thumb state, for the core to run.
        target.write32(sram, 0xE7FEE7FE)
        target.write_core_register("pc", sram)
        target.write_core_register("xpsr", 0x01000000)
        target.resume()
        return state()

    check("resume", resume_into_loop)
    check("halt-again", lambda: (target.halt(), state())[1])
    check("pc-in-loop", lambda: "yes" if sram <= target.read_core_register("pc") < sram + 4 else
          "no 0x%08x" % target.read_core_register("pc"))

    def word():
        target.write32(sram + 0x100, 0x12345678)
        return "0x%08x" % target.read32(sram + 0x100)

    check("word", word)

    def words_across_1k():
        words = [(0x01010101 * i + 0x20000000) & 0xFFFFFFFF for i in range(16)]
        target.write_memory_block32(sram + 0x3E0, words)
        return mismatches(words, target.read_memory_block32(sram + 0x3E0, len(words)))

    check("words-across-1k", words_across_1k)

    def bytes_across_1k():
        data = [(i * 53 + 7) & 0xFF for i in range(29)]
        target.write_memory_block8(sram + 0x7F3, data)
        return mismatches(data, target.read_memory_block8(sram + 0x7F3, len(data)))

    check("bytes-across-1k", bytes_across_1k)

    def block_3k():
        words = [(i * 0x9E3779B9) & 0xFFFFFFFF for i in range(768)]
        target.write_memory_block32(sram + 0x1000, words)
        return mismatches(words, target.read_memory_block32(sram + 0x1000, len(words)))

    check("block-3k", block_3k)
    check("resume-end", lambda: (target.resume(), state())[1])
    session.close()
    report("disconnect", "ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
