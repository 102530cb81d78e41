/*
 * Hands out the prebuilt target routines as pointer-and-size views over constant arrays, and
 * decodes the two header words of an image. Nothing is copied or allocated, so a RoutineImage can
 * be passed by value freely. Selectors that take a unit, layout or image kind answer an
 * unsupported choice with an empty image, so callers need to test Empty() before loading. The
 * remaining accessors each return one fixed image.
 */
#include "routines/routine_images.h"

namespace qz::routines {

namespace generated {
// The arrays are declared without a bound, so sizeof can't be applied to them here; each needs its
// companion Size constant. The explicit extern matters on the definitions' side too: a
// namespace-scope const has internal linkage in C++ unless it is declared extern.
extern const uint8_t kClassicProgram32[];
extern const uint32_t kClassicProgram32Size;
extern const uint8_t kClassicProgram64[];
extern const uint32_t kClassicProgram64Size;
extern const uint8_t kClassicProgram128[];
extern const uint32_t kClassicProgram128Size;
extern const uint8_t kClassicProgram64Bank1At256K[];
extern const uint32_t kClassicProgram64Bank1At256KSize;
extern const uint8_t kClassicProgram64HalfBanks[];
extern const uint32_t kClassicProgram64HalfBanksSize;
extern const uint8_t kClassicProgram64HalfBanksCrossed[];
extern const uint32_t kClassicProgram64HalfBanksCrossedSize;
extern const uint8_t kSectorProgram32[];
extern const uint32_t kSectorProgram32Size;
extern const uint8_t kSectorProgram64[];
extern const uint32_t kSectorProgram64Size;
extern const uint8_t kBlankCheck[];
extern const uint32_t kBlankCheckSize;
extern const uint8_t kChecksum[];
extern const uint32_t kChecksumSize;
extern const uint8_t kSecondGenProgram[];
extern const uint32_t kSecondGenProgramSize;
extern const uint8_t kSecondGenBlankCheck[];
extern const uint32_t kSecondGenBlankCheckSize;
extern const uint8_t kSecondGenChecksum[];
extern const uint32_t kSecondGenChecksumSize;
extern const uint8_t kProgram3273[];
extern const uint32_t kProgram3273Size;
extern const uint8_t kSecureSeriesProgramNonSecure[];
extern const uint32_t kSecureSeriesProgramNonSecureSize;
extern const uint8_t kSecureSeriesProgramSecure[];
extern const uint32_t kSecureSeriesProgramSecureSize;
extern const uint8_t kSecureSeriesBlankCheck[];
extern const uint32_t kSecureSeriesBlankCheckSize;
extern const uint8_t kSecureSeriesBlankCheckSecure[];
extern const uint32_t kSecureSeriesBlankCheckSecureSize;
extern const uint8_t kSecureSeriesChecksum[];
extern const uint32_t kSecureSeriesChecksumSize;
extern const uint8_t kSecureSeriesChecksumSecure[];
extern const uint32_t kSecureSeriesChecksumSecureSize;
extern const uint8_t kQspiProgramNonSecure[];
extern const uint32_t kQspiProgramNonSecureSize;
extern const uint8_t kQspiProgramSecure[];
extern const uint32_t kQspiProgramSecureSize;
extern const uint8_t kRv32Program[];
extern const uint32_t kRv32ProgramSize;
extern const uint8_t kRv32BlankCheck[];
extern const uint32_t kRv32BlankCheckSize;
extern const uint8_t kRv32Checksum[];
extern const uint32_t kRv32ChecksumSize;
extern const uint8_t kHpProgram[];
extern const uint32_t kHpProgramSize;
extern const uint8_t kHpBlankCheck[];
extern const uint32_t kHpBlankCheckSize;
extern const uint8_t kHpChecksum[];
extern const uint32_t kHpChecksumSize;
extern const uint8_t kDualProgramBank0[];
extern const uint32_t kDualProgramBank0Size;
}  // namespace generated

namespace {
uint32_t LittleEndianWord(const uint8_t* bytes) {
    // Assembling the word byte by byte works for unaligned data and on a host of either byte
    // order. Bytes 00 08 00 20 give 0x20000800. Widening to uint32_t before the shift keeps a top
    // byte of 0x80 or more out of the sign bit of an int. The caller must guarantee four readable
    // bytes.
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}
}  // namespace

uint32_t RoutineImage::InitialStackPointer() const {
    // The header counts only as a whole: an image shorter than 8 bytes gives 0 even if word 0 is
    // present. The test also keeps the null data of an empty image from being read.
    return size >= 8 ? LittleEndianWord(data) : 0;
}
uint32_t RoutineImage::EntryAddress() const {
    // Word 1 starts at byte 4. The Thumb bit is left in, so a value of 0x200000C1 means code at
    // 0x200000C0. For images that start directly with code, such as the RV32 ones, this would
    // return instruction bytes rather than an address.
    return size >= 8 ? LittleEndianWord(data + 4) : 0;
}

RoutineImage ClassicProgramRoutine(uint32_t unitBits, Bank1Layout layout) {
    // The other layouts are settled first because they exist in 64-bit form only; At256K with 32
    // bits gives an empty image rather than falling back to the At512K one.
    if (layout != Bank1Layout::At512K) {
        if (unitBits != 64) {
            return {};
        }
        switch (layout) {
            case Bank1Layout::At256K:
                return {generated::kClassicProgram64Bank1At256K, generated::kClassicProgram64Bank1At256KSize};
            case Bank1Layout::HalfFlash:
                return {generated::kClassicProgram64HalfBanks, generated::kClassicProgram64HalfBanksSize};
            // Reached by HalfFlashCrossed, as At512K is excluded above. A layout added to the enum
            // needs its own case, or it would silently receive the crossed image.
            default:
                return {generated::kClassicProgram64HalfBanksCrossed,
                        generated::kClassicProgram64HalfBanksCrossedSize};
        }
    }
    // Only At512K gets this far. The unit is in bits, so passing 8 for an 8-byte unit yields an
    // empty image.
    switch (unitBits) {
        case 32:
            return {generated::kClassicProgram32, generated::kClassicProgram32Size};
        case 64:
            return {generated::kClassicProgram64, generated::kClassicProgram64Size};
        case 128:
            return {generated::kClassicProgram128, generated::kClassicProgram128Size};
        default:
            return {};
    }
}

RoutineImage SectorProgramRoutine(uint32_t unitBits) {
    // There is no 128-bit variant here, unlike the classic controller: 128 gives an empty image.
    switch (unitBits) {
        case 32:
            return {generated::kSectorProgram32, generated::kSectorProgram32Size};
        case 64:
            return {generated::kSectorProgram64, generated::kSectorProgram64Size};
        default:
            return {};
    }
}

RoutineImage BlankCheckRoutine() {
    return {generated::kBlankCheck, generated::kBlankCheckSize};
}
RoutineImage ChecksumRoutine() {
    return {generated::kChecksum, generated::kChecksumSize};
}

RoutineImage SecondGenProgramRoutine() {
    return {generated::kSecondGenProgram, generated::kSecondGenProgramSize};
}
RoutineImage SecondGenBlankCheckRoutine() {
    return {generated::kSecondGenBlankCheck, generated::kSecondGenBlankCheckSize};
}
RoutineImage SecondGenChecksumRoutine() {
    return {generated::kSecondGenChecksum, generated::kSecondGenChecksumSize};
}

RoutineImage Program3273Routine() {
    return {generated::kProgram3273, generated::kProgram3273Size};
}

RoutineImage SecureSeriesRoutine(SecureSeriesImage which) {
    // No default label, so that a compiler with switch warnings enabled can report an enumerator
    // that lacks a case.
    switch (which) {
        case SecureSeriesImage::ProgramNonSecure:
            return {generated::kSecureSeriesProgramNonSecure, generated::kSecureSeriesProgramNonSecureSize};
        case SecureSeriesImage::ProgramSecure:
            return {generated::kSecureSeriesProgramSecure, generated::kSecureSeriesProgramSecureSize};
        case SecureSeriesImage::BlankCheck:
            return {generated::kSecureSeriesBlankCheck, generated::kSecureSeriesBlankCheckSize};
        case SecureSeriesImage::BlankCheckSecure:
            return {generated::kSecureSeriesBlankCheckSecure, generated::kSecureSeriesBlankCheckSecureSize};
        case SecureSeriesImage::Checksum:
            return {generated::kSecureSeriesChecksum, generated::kSecureSeriesChecksumSize};
        case SecureSeriesImage::ChecksumSecure:
            return {generated::kSecureSeriesChecksumSecure, generated::kSecureSeriesChecksumSecureSize};
        // The enumerator without a suffix means the non-secure build, as with BlankCheck and
        // Checksum.
        case SecureSeriesImage::QspiProgram:
            return {generated::kQspiProgramNonSecure, generated::kQspiProgramNonSecureSize};
        case SecureSeriesImage::QspiProgramSecure:
            return {generated::kQspiProgramSecure, generated::kQspiProgramSecureSize};
    }
    // Reached only by a value that matches no enumerator, such as an integer cast to the enum.
    return {};
}

// The three RV32 images have no stack and entry header, so InitialStackPointer() and
// EntryAddress() don't apply to them; execution starts at the load address.
RoutineImage Rv32ProgramRoutine() {
    return {generated::kRv32Program, generated::kRv32ProgramSize};
}
RoutineImage Rv32BlankCheckRoutine() {
    return {generated::kRv32BlankCheck, generated::kRv32BlankCheckSize};
}
RoutineImage Rv32ChecksumRoutine() {
    return {generated::kRv32Checksum, generated::kRv32ChecksumSize};
}

RoutineImage HpProgramRoutine() {
    return {generated::kHpProgram, generated::kHpProgramSize};
}
RoutineImage HpBlankCheckRoutine() {
    return {generated::kHpBlankCheck, generated::kHpBlankCheckSize};
}
RoutineImage HpChecksumRoutine() {
    return {generated::kHpChecksum, generated::kHpChecksumSize};
}
// Headerless as well: start it at its load address and don't take the entry or stack from the
// first two words.
RoutineImage DualProgramBank0Routine() {
    return {generated::kDualProgramBank0, generated::kDualProgramBank0Size};
}

}  // namespace qz::routines
