// ProgramBySRAM of the flashless series-32101 class: the QSPI programming routine runs from
// SRAM + 0x1000 and takes the data through its own ring (control words at SRAM + 0x3F0, data
// from SRAM + 0x3F8 to SRAM + 0x7F0) with a parameter block at SRAM + 0x800, whose word + 0x04
// the routine sets when it ends (1 done, 3 error). The host bounds every wait on the routine.
#include <algorithm>
#include <vector>

#include "platform/sleep.h"
#include "targets/arm_debug_regs.h"
#include "targets/probe_access.h"
#include "targets/routine_images.h"
#include "targets/secure/qspi_regs.h"
#include "targets/secure/secure_series.h"
#include "targets/target_globals.h"

using namespace qz::targets;

namespace {

constexpr uint32_t kNonSecureSram = 0x20000000;
constexpr uint32_t kSecureSram = 0x30000000;
constexpr uint32_t kImageOffset = 0x1000;
constexpr uint32_t kBlockOffset = 0x800;
constexpr uint32_t kRingControlOffset = 0x3F0;  // write pointer; the read pointer follows
constexpr uint32_t kRingDataOffset = 0x3F8;
constexpr uint32_t kRingEndOffset = 0x7F0;  // exclusive
constexpr uint32_t kBlockStatus = 0x04;
constexpr uint32_t kBlockHandedOver = 0x1C;
constexpr uint32_t kCommandProgram = 2;
constexpr uint32_t kStatusDone = 1;
constexpr uint32_t kPassSleepMs = 10;
constexpr uint32_t kDebugHaltingStatus = 0xE000EDF0;

uint32_t ImageWord(const RoutineImage& image, int index) {
    const uint8_t* p = image.Data + 4 * index;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The addresses of one run, at the SRAM alias of the routine.
struct RingLayout {
    uint32_t block;
    uint32_t writePointer;
    uint32_t readPointer;
    uint32_t start;
    uint32_t end;
};

RingLayout LayoutAt(uint32_t sram) {
    return RingLayout{sram + kBlockOffset, sram + kRingControlOffset, sram + kRingControlOffset + 4,
                      sram + kRingDataOffset, sram + kRingEndOffset};
}

}  // namespace

int32_t QZ32MCU_32101_0Flash::ProgramBySRAM(const uint8_t* data, uint32_t length, uint32_t address) {
    StartProgress(int64_t(length) + 1);
    if (data == nullptr && length != 0) {
        return 0;
    }
    SelectAliasesByEfuse();
    if (!InsideFlash(address, length)) {
        return 0;
    }
    const uint32_t sram = SecureMode ? kSecureSram : kNonSecureSram;
    const RingLayout ring = LayoutAt(sram);
    ProgramRoutine =
        FindRoutineImage(SecureMode ? RoutineId::ProgramQspi32101Secure : RoutineId::ProgramQspi32101);

    // Whole words; the added bytes program nothing.
    std::vector<uint8_t> words(data, data + length);
    words.resize((words.size() + 3) & ~size_t{3}, 0xFF);
    const auto byteCount = static_cast<uint32_t>(words.size());

    HaltCPU();
    if (ReadCoreRegisters() == 0) {
        return Fail("Getting ARM core register failed!");
    }
    if (ProgramRoutine.IsEmpty() || ProgramRoutine.Length < 8) {
        return Fail("Loading routine failed!");
    }
    CoreRegisterImage[kRegPc] = ImageWord(ProgramRoutine, 1);
    CoreRegisterImage[kImageMsp] = ImageWord(ProgramRoutine, 0);
    CoreRegisterImage[kImageXpsr] |= kXpsrThumb;
    // Status cleared with the rest of the block, before the routine can run.
    const uint32_t block[8] = {kCommandProgram, 0, 0, ring.writePointer, ring.end, byteCount, address, 0};
    const uint32_t pointers[2] = {ring.start, ring.start};
    if (!WriteMemory(sram + kImageOffset, ProgramRoutine.Data, ProgramRoutine.Length) ||
        !WriteMemory(ring.block, reinterpret_cast<const uint8_t*>(block), sizeof(block)) ||
        !WriteMemory(ring.writePointer, reinterpret_cast<const uint8_t*>(pointers), sizeof(pointers))) {
        return Fail("Loading routine failed!");
    }
    if (WriteCoreRegisters() == 0) {
        return Fail("Setting ARM core register failed!");
    }
    if (RunCPU() == 0) {
        return Fail("Run CPU failed!");
    }
    uint32_t unused = 0;
    ReadWord(kDebugHaltingStatus, unused);

    // The routine's status: 0 while it runs; false when it cannot be read.
    auto status = [&](uint32_t& value) { return ReadWord(ring.block + kBlockStatus, value); };
    uint32_t w = ring.start;
    uint32_t handed = 0;
    int32_t idlePasses = 0;
    while (handed < byteCount) {
        uint32_t r = 0;
        if (!ReadWord(ring.readPointer, r) || r == 0 || r < ring.start || r >= ring.end) {
            return 0;
        }
        int64_t free = 0;
        if (r % 4 == 0) {  // a pointer between words is taken as a full ring
            if (w < r) {
                free = int64_t(r) - w - 4;
            } else if (r == ring.start) {
                free = int64_t(ring.end) - w - 4;
            } else {
                free = int64_t(ring.end) - w;
            }
        }
        const uint32_t take = free <= 0 ? 0 : std::min<uint32_t>(uint32_t(free) / 4 * 4, byteCount - handed);
        if (take > 0) {
            idlePasses = 0;
            if (!WriteMemory(w, words.data() + handed, take)) {
                return Fail("programming data failed!");
            }
            handed += take;
            w += take;
            if (w >= ring.end) {
                w = ring.start;
            }
            if (!WriteWord(ring.writePointer, w)) {
                return Fail("programming data failed!");
            }
            AddProgress(take);
            WriteWord(ring.block + kBlockHandedOver, handed);
            continue;
        }
        // Full: the routine has taken nothing since the last words.
        if (HaltCPU() == 0) {
            return Fail("Halt CPU failed!");
        }
        if (!ReadWord(ActiveQSPIBase + qspi::kCtl, unused)) {
            return 0;
        }
        if (ReadCoreRegisters() == 0) {
            return Fail("Getting ARM core register failed!");
        }
        ReadWord(ActiveQSPIBase + qspi::kStat, unused);
        ReadWord(ActiveQSPIBase + qspi::kTcfg, unused);
        uint32_t state = 0;
        if (status(state) && state != 0) {
            HaltCPU();
            return Fail("programming data failed!");  // it ended before taking every word
        }
        if (RunCPU() == 0) {
            return Fail("Run CPU failed!");
        }
        if (++idlePasses > QSPIRoutineIdlePasses || StopRequested) {
            HaltCPU();
            return Fail("programming timeout!");
        }
        qz::platform::SleepMs(kPassSleepMs);
    }

    // Every word handed over: the routine still programs the last of them.
    for (int32_t pass = 0; pass <= QSPIRoutineIdlePasses && !StopRequested; ++pass) {
        uint32_t state = 0;
        if (status(state) && state != 0) {
            HaltCPU();
            if (state != kStatusDone) {
                return Fail("programming data failed!");
            }
            FinishProgress();
            return 1;
        }
        qz::platform::SleepMs(kPassSleepMs);
    }
    HaltCPU();
    return Fail("programming timeout!");
}
