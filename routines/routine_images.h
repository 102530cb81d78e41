// The target routines built for the chip families, as constant images. Word 0 of an image is
// the routine's initial main stack pointer, word 1 its entry address (Thumb bit set); the host
// loads an image at the SRAM base and talks to it through the mailbox (routine_mailbox.h).
#pragma once

#include <cstdint>
#include <span>

namespace qz::routines {

struct RoutineImage {
    const uint8_t* data = nullptr;
    uint32_t size = 0;  // bytes, a multiple of 4

    bool Empty() const { return size == 0; }
    std::span<const uint8_t> Bytes() const { return {data, size}; }
    uint32_t InitialStackPointer() const;  // image word 0
    uint32_t EntryAddress() const;         // image word 1, with the Thumb bit
};

// Where the classic controller's bank 1 starts, and which bank's registers serve an address.
enum class Bank1Layout {
    At512K,            // 0x08080000
    At256K,            // 0x08040000
    HalfFlash,         // at half the flash (size from the information block), own registers
    HalfFlashCrossed,  // at half the flash, bank-1 registers below it and bank-0 registers above
};

// Programming for the classic two-bank controller (0x40022000), for a programming unit of 32, 64
// or 128 bits with bank 1 at 0x08080000, or of 64 bits with the other layouts; an empty image
// for any other combination.
RoutineImage ClassicProgramRoutine(uint32_t unitBits, Bank1Layout layout = Bank1Layout::At512K);

// Programming for the sector controller of series 3215 (32-bit units) and 3219 (64-bit units) at
// 0x40023C00; an empty image for any other unit.
RoutineImage SectorProgramRoutine(uint32_t unitBits);

// Blank check and checksum read memory only, so one image serves every Arm series whose SRAM
// starts at 0x20000000.
RoutineImage BlankCheckRoutine();
RoutineImage ChecksumRoutine();

// The second-generation controller of series 32305 and 32305L (0x40022000): programming in
// 64-bit units, and blank check and checksum, built for their Cortex-M23.
RoutineImage SecondGenProgramRoutine();
RoutineImage SecondGenBlankCheckRoutine();
RoutineImage SecondGenChecksumRoutine();

// The 3273 variant of that controller: the same programming with its own status flags.
RoutineImage Program3273Routine();

// Series 32101 (TrustZone): programming through the non-secure or the secure side of its
// controller (both linked for the secure SRAM alias 0x30000000), and the blank check (command 1)
// and checksum linked for the non-secure (0x20000000) or the secure SRAM alias; the flashless
// parts' QSPI programming for each alias (loaded at SRAM + 0x1000, its own parameter block).
enum class SecureSeriesImage : uint8_t {
    ProgramNonSecure,
    ProgramSecure,
    BlankCheck,
    BlankCheckSecure,
    Checksum,
    ChecksumSecure,
    QspiProgram,
    QspiProgramSecure,
};
RoutineImage SecureSeriesRoutine(SecureSeriesImage which);
// RV32 images of the RISC-V series 32501 and 32103 (rv32imac). Their entry is their first byte
// (the host sets dpc to the SRAM base); each sets its own stack below the mailbox. Programming
// drives bank 0 of the classic controller at 0x40022000; the host's write pointer counts data
// bytes only (the last word's 0xFF padding lies behind it).
RoutineImage Rv32ProgramRoutine();
RoutineImage Rv32BlankCheckRoutine();
RoutineImage Rv32ChecksumRoutine();
// The high-performance controller of series 3271 (0x52002004, 32-byte flash words) for its
// Cortex-M7: programming in 64-bit units, blank check and checksum, all loaded at 0x24000000
// with the mailbox at 0x240007E0.
RoutineImage HpProgramRoutine();
RoutineImage HpBlankCheckRoutine();
RoutineImage HpChecksumRoutine();

// Bank 0 of the series 32203 controller (0x49002014) for the main core: loaded and started at
// 0x24010000 (code at its first byte, no header; it sets its own stack), mailbox at 0x240007E0.
RoutineImage DualProgramBank0Routine();

}  // namespace qz::routines
