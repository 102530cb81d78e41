#!/usr/bin/env python3
"""Writes the demo firmware image as demo.bin and demo.hex (Intel HEX, 16-byte records).

A 48 KB image for the 64 KB demo chip at 0x08000000: a Cortex-M vector table (stack at the top of
its 20 KB SRAM, every handler the idle loop at 0x08000100 with the Thumb bit), the loop itself
(`b .`), then a deterministic table of pseudo-random bytes that fills the rest, as a real
firmware's code and constants would. Run it from this folder to make both files again.
"""
import struct
import sys

FLASH_BASE = 0x08000000
SIZE = 48 * 1024
STACK_TOP = 0x20000000 + 20 * 1024
IDLE_LOOP = 0x100


def image():
    data = bytearray(SIZE)
    handler = FLASH_BASE + IDLE_LOOP + 1  # Thumb
    struct.pack_into("<I", data, 0, STACK_TOP)
    for vector in range(1, 16):
        if vector in (7, 8, 9, 10, 13):  # reserved
            continue
        struct.pack_into("<I", data, vector * 4, handler)
    struct.pack_into("<H", data, IDLE_LOOP, 0xE7FE)  # b .
    state = 0x2545F491
    for at in range(IDLE_LOOP + 4, SIZE):
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        data[at] = state & 0xFF
    return bytes(data)


def hex_record(kind, address, payload):
    body = bytes([len(payload), (address >> 8) & 0xFF, address & 0xFF, kind]) + payload
    return ":" + (body + bytes([(-sum(body)) & 0xFF])).hex().upper() + "\n"


def intel_hex(data, base):
    lines = []
    upper = None
    for offset in range(0, len(data), 16):
        address = base + offset
        if address >> 16 != upper:
            upper = address >> 16
            lines.append(hex_record(4, 0, struct.pack(">H", upper)))
        lines.append(hex_record(0, address & 0xFFFF, data[offset:offset + 16]))
    lines.append(hex_record(1, 0, b""))
    return "".join(lines)


def main():
    data = image()
    with open("demo.bin", "wb") as out:
        out.write(data)
    with open("demo.hex", "w", newline="\n") as out:
        out.write(intel_hex(data, FLASH_BASE))
    return 0


if __name__ == "__main__":
    sys.exit(main())
