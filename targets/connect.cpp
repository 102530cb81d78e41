// Connect, debug set-up and identification: opening the probe, the wire and the id list, the
// access-port scan, halting debug, recognising the chip and loading its parameters.
#include <cstring>

#include "chipdb/qz_mcu_dll.h"
#include "targets/arm_debug_regs.h"
#include "targets/default_part_numbers.h"
#include "targets/qz32mcu.h"
#include "targets/target_globals.h"

using namespace qz::targets;

DefaultPartNumbers DefaultPartNoTable;

namespace {

// Words of an AccessPortTable entry.
enum ApEntryWord { kEntryIdr, kEntryBase, kEntryCpuid, kEntryNumber, kEntryMemory, kEntryPartNo };

constexpr int kProbeStateQueries = 5;
constexpr int kIdListWords = 256;
constexpr int kHaltAfterResetReads = 100;
constexpr int32_t kSeriesWithoutFlashLists[] = {34, 35};

constexpr uint32_t kJedecArm = 0x477;
constexpr uint32_t kJedecRiscV = 0xA6D;

// Identification word pairs, in the order the series families are tried.
constexpr uint32_t kIdWordPairs[][2] = {
    {0x40022100, 0x40022104}, {0x40023D00, 0x40023D04}, {0x40022104, 0x40022108},
    {0x52002100, 0x52002104}, {0x490020D0, 0x490020D4}, {0x40022110, 0x40022114},
};

void FailConnect(DebugCore& core) {
    core.CloseProbe();
    TargetConnectState = -1;
}

// Compares only the low 12 bits, so the same core matches whatever its part and version fields
// hold: 0x2BA01477 masks to 0x477 and gives 0.
int32_t CoreKindOfIdCode(uint32_t idCode) {
    switch (idCode & 0xFFF) {
        case kJedecArm:
            return 0;
        case kJedecRiscV:
            return 2;
        default:
            return 1;
    }
}

}  // namespace

int32_t QZ32MCU::SelectProbeByIndex(const char* serial) {
    return ProbeDebugCore().SelectProbe(serial) ? 1 : 0;  // no object yet: the process's probe
}

// Every failure after the probe has been opened closes it again, so a caller that gets 0 has
// nothing to release.
int32_t QZ32MCU::ConnectProbe() {
    // A failed attempt (-1) is not a connection: only a live state short-cuts.
    if (TargetConnectState != 0 && TargetConnectState != -1) {
        return 1;
    }
    NothingAnsweredOnWire = false;
    if (!Core().OpenProbe()) {
        return 0;
    }
    // A state of 0 is asked for again, up to five times. A nonzero state or a failed query ends
    // the loop, and neither ends the connect.
    for (int i = 0; i < kProbeStateQueries; ++i) {
        int32_t state = 0;
        if (!Core().ProbeState(state) || state != 0) {
            break;
        }
    }
    if (!Core().ConfigureWire(TargetInterface, int32_t(TargetClockHz))) {
        FailConnect(Core());
        return 0;
    }
    // The reset pin stays at 0 when this method returns; DebugInit raises it once the vector catch
    // is armed.
    if (ResetBeforeConnectFlag != 0 || ConnectUnderReset != 0) {
        Core().SetResetPin(0);
    }
    uint32_t ids[kIdListWords] = {};
    int32_t count = 0;
    if (!Core().ListDevices(ids, count)) {
        NothingAnsweredOnWire = true;
        FailConnect(Core());
        return 0;
    }
    // 0 and 0xFFFFFFFF are what a wire stuck low or high reads as, so neither counts as an answer.
    bool anyValid = false;
    for (int i = 0; i < kIdListWords; ++i) {
        anyValid = anyValid || (ids[i] != 0 && ids[i] != 0xFFFFFFFF);
    }
    if (!anyValid) {
        NothingAnsweredOnWire = true;
        FailConnect(Core());
        return 0;
    }
    TargetIdCode = ids[0];
    // The check above accepts an id in any slot, but only the first word becomes the target's id,
    // so it needs a zero check of its own.
    if (TargetIdCode == 0) {
        Core().CloseProbe();
        return 0;
    }
    MCUIDText = SimpleStr().Format("0x%0X", TargetIdCode);
    CoreKind = CoreKindOfIdCode(TargetIdCode);
    return 1;
}

int32_t QZ32MCU::DisconnectProbe() {
    Core().CloseProbe();
    TargetConnectState = 0;
    return 1;
}

// Needs the probe opened by ConnectProbe. The scan comes before the port is selected because it
// fills SelectedAP when the caller left it at -1.
int32_t QZ32MCU::DebugInit() {
    if (!Core().DebugInit(0) || ScanAccessPorts() == 0) {
        return 0;
    }
    Core().SelectAccessPort(SelectedAP);
    Core().InitAccessPort();
    if (!Bus().WriteWord(kDhcsr, kDhcsrRun)) {
        return 0;
    }
    if (ResetBeforeConnectFlag == 0 && ConnectUnderReset == 0) {
        return 1;
    }
    // The vector catch must be armed while the reset pin is still at 0. Released first, the core
    // could run firmware before the halt takes hold.
    if (!Bus().WriteWord(kDemcr, kDemcrVcCoreReset)) {
        return 0;
    }
    Bus().WriteWord(kDhcsr, kDhcsrHalt);
    Core().SetResetPin(1);
    // The loop ends early once the core reports the halt, but running out of reads is not an
    // error, so the 1 returned below does not prove a halted core.
    for (int i = 0; i < kHaltAfterResetReads; ++i) {
        uint32_t dhcsr = 0;
        if (Bus().ReadWord(kDhcsr, dhcsr) && (dhcsr & kDhcsrSHalt) != 0) {
            break;
        }
    }
    return 1;
}

int32_t QZ32MCU::DebugDeInit() {
    UnfreezePeripherals();
    return Core().DebugDeInit() ? 1 : 0;
}

// Rebuilds the table from nothing, then settles on the first port with a memory entry, or on the
// caller's port if that has one. Returns 0 if an exchange fails or no port can be used.
int32_t QZ32MCU::ScanAccessPorts() {
    AccessPortTable = AccessPortScan{};
    uint32_t idrs[AccessPortScan::kPorts] = {};
    if (!Core().ReadAccessPortIds(idrs)) {
        return 0;
    }
    for (int n = 0; n < AccessPortScan::kPorts; ++n) {
        const uint32_t idr = idrs[n];
        if (idr == 0) {
            continue;
        }
        uint32_t* entry = AccessPortTable.Entries[n];
        ++AccessPortTable.Count;
        AccessPortTable.Last = n;
        entry[kEntryIdr] = idr;
        entry[kEntryNumber] = uint32_t(n);
        entry[kEntryMemory] = 0;
        const uint32_t type = idr & 0xF;
        // The low four bits of an IDR give the port type, and 1 and 5 are the AHB memory ports:
        // 0x24770011 gives 1. Only these are asked for a base address.
        if (type == 1 || type == 5) {
            uint32_t base = 0;
            // SELECT takes the port number in its top byte, so port 1 contributes 0x01000000 to
            // the word.
            if (!Core().WriteDebugPort(kDpSelect, (uint32_t(n) << 24) | kSelectIdBank) ||
                !Core().ReadAccessPort(kApBase, base)) {
                return 0;
            }
            // The low bits of BASE are flags, and bit 0 says that a debug entry is present:
            // 0xE00FF003 is stored as 0xE00FF000 and marks the port as a memory port.
            entry[kEntryBase] = base & ~0xFu;
            if ((base & 1) != 0) {
                entry[kEntryCpuid] = 0;
                entry[kEntryMemory] = 1;
            }
        }
    }

    // Every port number found counts, wherever it lies; a port the caller chose is kept.
    int chosen = -1;
    for (int n = 0; n <= AccessPortTable.Last && AccessPortTable.Count > 0; ++n) {
        const uint32_t* entry = AccessPortTable.Entries[n];
        if (entry[kEntryIdr] == 0 || entry[kEntryMemory] != 1) {
            continue;
        }
        if (SelectedAP == -1 || SelectedAP == n) {
            chosen = n;
            break;
        }
    }
    if (chosen < 0) {
        // Nothing qualifies: a chosen port stays as it is; without one there is nothing to use.
        return SelectedAP == -1 ? 0 : 1;
    }
    SelectedAP = chosen;
    uint32_t cpuid = 0;
    if (!Core().SelectAccessPort(chosen) || !Bus().ReadWord(kCpuid, cpuid)) {
        return 0;
    }
    uint32_t* entry = AccessPortTable.Entries[chosen];
    entry[kEntryCpuid] = cpuid;
    if (cpuid != 0) {
        // Bits 4 to 15 of CPUID are the part number: 0x412FC231 gives 0xC23.
        entry[kEntryPartNo] = (cpuid >> 4) & 0xFFF;
    }
    return 1;
}

// Recognition must come first, since it loads the chip parameters that the lists below describe.
// Bit 1 of TargetConnectState records whether it succeeded.
int32_t QZ32MCU::InitTarget() {
    if (RecognizeTarget(0) == 0) {
        TargetConnectState = TargetConnectState & ~2;
        return 0;
    }
    TargetConnectState = TargetConnectState | 2;
    BuildWPRegions();
    const int32_t series = QZ32MCU_GetMCUSeries();
    bool flashLists = true;
    for (int32_t s : kSeriesWithoutFlashLists) {
        flashLists = flashLists && series != s;
    }
    if (flashLists) {
        ResetFlashRegions();
        BuildPageList();
    }
    ResetSRAMRegions();
    return 1;
}

// Goes from the most specific evidence to the least: the chip's id words, the part the user
// selected, then a default part for the core. Only the last is a substitute, so only it is
// announced.
int32_t QZ32MCU::RecognizeTarget(int32_t tellUser) {
    if (RecognizeByIdRegisters() != 0) {
        return 1;
    }
    if (RecognizeByPartNo() != 0) {
        return 1;
    }
    const int32_t result = RecognizeByCoreType();
    if (result != 0 && tellUser != 0) {
        ShowMessageText(SimpleStr("The target MCU can not be recognized. But this software treats it as ") +
                        PartNumber + SimpleStr(" to continue work."));
    }
    return result;
}

// Works on MCUIdWords, which RecognizeByIdRegisters fills before each call; with no match the
// loaded parameters stay as they were.
int32_t QZ32MCU::TakePartByIdWords() {
    if (QZ32MCU_InitParaByMCUID(MCUIdWords) == 0) {
        return 0;
    }
    TakeSelectedPart();
    return 1;
}

// A part must already be selected in the chip-parameter library, as both callers make sure.
void QZ32MCU::TakeSelectedPart() {
    LoadChipParameters();
    // Range ends are inclusive: 64 KB at 0x08000000 ends at 0x0800FFFF. A size of 0 gives the base
    // minus one, which RecognizeByIdRegisters replaces.
    FlashEnd = FlashBase + FlashKB * 1024 - 1;
    SRAMEnd = SRAMBase + uint32_t(SRAMKB) * 1024 - 1;
}

namespace {

// Selects `partNo` in the chip-parameter library and takes its parameters and range ends; 0 when
// the library does not know the part.
int32_t RecognizeAsPart(QZ32MCU& target, const char* partNo) {
    if (QZ32MCU_InitParaByPartNo(partNo) == 0) {
        return 0;
    }
    target.TakeSelectedPart();
    return 1;
}

}  // namespace

int32_t QZ32MCU::RecognizeByIdRegisters() {
    for (const auto& pair : kIdWordPairs) {
        // Cleared for each pair, so that a failed read cannot leave the previous pair's words to
        // be matched again.
        MCUIdWords[0] = 0;
        MCUIdWords[1] = 0;
        Bus().ReadWord(pair[0], MCUIdWords[0]);
        Bus().ReadWord(pair[1], MCUIdWords[1]);
        if (TakePartByIdWords() != 0) {
            if (FlashKB < 1) {
                FlashEnd = FlashBase;  // a chip without flash keeps a one-byte flash range
            }
            return 1;
        }
    }
    return 0;
}

int32_t QZ32MCU::RecognizeByPartNo() {
    return RecognizeAsPart(*this, SelectedPartNo.GetText());
}

int32_t QZ32MCU::RecognizeByCoreType() {
    uint32_t cpuid = 0;
    if (!Bus().ReadWord(kCpuid, cpuid)) {
        return 0;
    }
    // One unsigned comparison accepts 0x41000000 to 0x41FFFFFF, the range of Arm's implementer
    // code 0x41; smaller values wrap round to large ones and fail as well.
    if (cpuid - 0x41000000u > 0xFFFFFFu) {
        return 0;
    }
    const SimpleStr* partNo = nullptr;
    // The mask drops the revision in the low four bits, so 0x410FC241 becomes 0xC240 and selects
    // the Cortex-M4 default.
    switch (cpuid & 0xFFF0) {
        case 0xD200:
        case 0xD210:
            partNo = &DefaultPartNoTable.ArmV8M;
            break;
        case 0xC230:
            partNo = &DefaultPartNoTable.CortexM3;
            break;
        case 0xC240:
            partNo = &DefaultPartNoTable.CortexM4;
            break;
        default:
            return 0;
    }
    return RecognizeAsPart(*this, partNo->GetText());
}

int32_t QZ32MCU::ReadSRAMSize() {
    uint16_t kb = 0;
    if (!Bus().ReadHalfWord(0x1FFFF7E2, kb)) {
        return 0;
    }
    SRAMKB = kb;
    return 1;
}

// Returns 1 even when the read fails; the empty UIDText is then the only sign. Twelve bytes give
// 35 characters, two digits each with spaces between.
int32_t QZ32MCU::ReadUID() {
    UIDText = SimpleStr();
    uint8_t uid[12] = {};
    if (!Bus().ReadBlock(UIDAddress, uid, sizeof(uid))) {
        return 1;
    }
    SimpleStr text;
    for (size_t i = 0; i < sizeof(uid); ++i) {
        text = text + SimpleStr().Format(i == 0 ? "%02X" : " %02X", uid[i]);
    }
    UIDText = text;
    return 1;
}

int32_t QZ32MCU::PauseConnection() {
    if (ConnectionState == 2 && TargetConnectState != 0) {
        if (DisconnectProbe() != 0) {
            ConnectionState = 3;
            // Overrides the 0 that DisconnectProbe has just stored, because Reconnect acts only
            // while this state is nonzero.
            TargetConnectState = 1;
        } else {
            ConnectionState = 0;
            TargetConnectState = 0;
            ShowMessageText("Zorvek is unconnected.");
        }
    }
    return ConnectionState;
}

int32_t QZ32MCU::Reconnect() {
    if (ConnectionState == 3 && TargetConnectState != 0) {
        // Cleared first because ConnectProbe returns at once on a live state: the 1 left by
        // PauseConnection would count as connected and the probe would stay closed.
        TargetConnectState = 0;
        if (ConnectProbe() != 0) {
            ConnectionState = 2;
        } else {
            DisconnectProbe();
            ConnectionState = 0;
            ShowMessageText("Zorvek is unconnected.");
        }
    }
    return ConnectionState;
}
