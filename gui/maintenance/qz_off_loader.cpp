// The probe-maintenance object: probe access, and the probe's memory and storage in pieces.
#include "gui/maintenance/qz_off_loader.h"

#include <array>
#include <cstring>
#include <functional>

#include "QZDap.h"
#include "chipdb/qz_mcu_dll.h"
#include "gui/maintenance/iap_device.h"
#include "gui/maintenance/offline_selection.h"
#include "gui/maintenance/probe_globals.h"
#include "probe/vendor/vendor_commands.h"
#include "probe/vendor/vendor_packet.h"
#include "targets/target_globals.h"

namespace qz::maintenance {

namespace {

using namespace qz::probe;

constexpr uint32_t kProbeFlashBase = 0x08000000;
constexpr uint32_t kProbeBank1Start = 0x08080000;
constexpr uint32_t kProbeSramBase = 0x20000000;
constexpr uint32_t kProbeBank1PageSize = 4096;
// The probe's own microcontroller in the chip-parameter library.
constexpr uint32_t kProbeMcuIdWord = 0x42475233;

constexpr uint32_t kFlashUnit = 0x800;
constexpr uint32_t kLargeStorageFlashUnit = 0x2000;
constexpr uint32_t kBank1Unit = 0x1000;
constexpr uint32_t kStorageSector = 0x1000;
constexpr uint64_t kAddressSpaceEnd = uint64_t{1} << 32;

// A failed connection attempt (-1) leaves no probe open.
bool ProbeIsOpen() {
    const int32_t state = TargetConnectState;
    return state != 0 && state != -1;
}

// Lists the probes into 20 zeroed serial buffers; the number found (below 1: none).
struct ProbeListing {
    std::array<std::array<char, QZDAP_SERIAL_SIZE>, QZDAP_SERIAL_SLOTS> buffers{};
    int32_t count = 0;

    ProbeListing() {
        std::array<char*, QZDAP_SERIAL_SLOTS> pointers{};
        for (size_t i = 0; i < buffers.size(); ++i) {
            pointers[i] = buffers[i].data();
        }
        count = HIDDev_GetDeviceNum(pointers.data());
    }

    // Every non-empty serial in buffer order under the next free index; an index already
    // present keeps its text.
    void AddTo(std::map<int32_t, SimpleStr>& map) const {
        int32_t index = 0;
        for (const auto& buffer : buffers) {
            const size_t length = strnlen(buffer.data(), buffer.size());
            if (length == 0) {
                continue;
            }
            const std::string text(buffer.data(), length);
            map.emplace(index++, SimpleStr(text.c_str()));
        }
    }
};

// Moves `count` bytes in pieces of `piece`: whole pieces with a progress step each, and a short
// last piece without one. Signed on purpose: a count below a piece is one transfer.
bool TransferInPieces(QZ32MCU& target, int32_t count, int32_t piece,
                      const std::function<bool(int32_t offset, int32_t length)>& transfer) {
    if (count < 0) {
        return false;
    }
    target.StartProgress(count);
    int32_t offset = 0;
    if (count % piece != 0) {
        for (; offset < count - piece; offset += piece) {
            if (!transfer(offset, piece)) {
                return false;
            }
            target.AddProgress(piece);
        }
        if (!transfer(offset, count - offset)) {
            return false;
        }
    } else {
        for (; offset < count; offset += piece) {
            if (!transfer(offset, piece)) {
                return false;
            }
            target.AddProgress(piece);
        }
    }
    target.ProgressState->ProgressDone = count;
    target.UpdateProgress();
    return true;
}

bool Accepted(int32_t result) {
    return result == 0;
}

}  // namespace

QZOffLoader::QZOffLoader() {
    FlashBase = kProbeFlashBase;
    Bank1Start = kProbeBank1Start;
    SRAMBase = kProbeSramBase;
    Bank1PageSize = kProbeBank1PageSize;
}

QZOffLoader::~QZOffLoader() {
    FreeDownloadData(kFreeAllDownloadData);
    // A bootloader device its owner did not close goes with the object, not left open for good.
    if (IapHandle != nullptr) {
        HidClose(IapHandle);
    }
}

bool QZOffLoader::AttachProbe() {
    if (ProbeIsOpen()) {
        return true;
    }
    const ProbeListing listing;
    if (listing.count < 1) {
        return false;
    }
    if (!g_probeSerial.IsEmpty() && HIDDev_SelectIndex(g_probeSerial.GetText()) != 0) {
        return false;
    }
    listing.AddTo(g_probeSerialMap);
    if (HIDDev_Open() == 0) {
        TargetConnectState = 1;
        return true;
    }
    TargetConnectState = 0;
    return false;
}

bool QZOffLoader::RefreshProbeList() {
    if (ProbeIsOpen()) {
        return true;
    }
    g_probeSerialMap.clear();
    const ProbeListing listing;
    if (listing.count < 1) {
        return false;
    }
    listing.AddTo(g_probeSerialMap);
    return true;
}

bool QZOffLoader::InitProbeMcu() {
    MCUIdWords[0] = kProbeMcuIdWord;
    if (QZ32MCU_InitParaByMCUID(MCUIdWords) == 0) {
        return false;
    }
    LoadChipParameters();
    FlashEnd = FlashKB < 1 ? FlashBase : FlashBase + FlashKB * 1024 - 1;
    return true;
}

bool QZOffLoader::ReadProbeMemory(uint32_t address, int32_t count, uint8_t* buffer) {
    return TransferInPieces(*this, count, int32_t{kProbeMemoryReadMax}, [&](int32_t offset, int32_t length) {
        return Accepted(ProbeCmdReadMemory(address + uint32_t(offset), uint16_t(length), buffer + offset));
    });
}

bool QZOffLoader::WriteProbeStorage(uint32_t address, int32_t count, const uint8_t* data) {
    return TransferInPieces(
        *this, count, int32_t{kProbeStorageWriteMax}, [&](int32_t offset, int32_t length) {
            return Accepted(
                ProbeCmdWriteStorage(address + uint32_t(offset), uint16_t(length), data + offset));
        });
}

bool QZOffLoader::EraseProbePages(uint32_t start, uint32_t length) {
    StartProgress(length);
    const auto unitAt = [&](uint64_t address) -> uint32_t {
        if (address >= Bank1Start) {
            return kBank1Unit;
        }
        return g_probeKind == kProbeKindLargeStorage ? kLargeStorageFlashUnit : kFlashUnit;
    };
    const uint64_t end = uint64_t{start} + length;
    uint64_t at = start;
    for (; at < end && at < kAddressSpaceEnd; at += unitAt(at)) {
        if (!Accepted(ProbeCmdEraseStorage(uint32_t(at)))) {
            return false;
        }
        AddProgress(unitAt(at));
    }
    // The units stepped from an unaligned start can miss the one holding the range's last byte;
    // when the range ends on a unit's start that unit holds none of it and stays as it is.
    if (length > 0 && end < kAddressSpaceEnd && end % unitAt(end) != 0) {
        if (!Accepted(ProbeCmdEraseStorage(uint32_t(end)))) {
            return false;
        }
    }
    FinishProgress();
    return true;
}

bool QZOffLoader::EraseProbeSectors(uint32_t start, uint32_t length) {
    StartProgress(length);
    const uint64_t end = uint64_t{start} + length;
    for (uint64_t at = start; at < end && at < kAddressSpaceEnd; at += kStorageSector) {
        if (!Accepted(ProbeCmdEraseStorage(uint32_t(at)))) {
            return false;
        }
        AddProgress(kStorageSector);
    }
    FinishProgress();
    return true;
}

bool QZOffLoader::ResetProbe() {
    return Accepted(ProbeCmdReset());
}

bool QZOffLoader::SetProbeKey() {
    return Accepted(ProbeCmdSetKey());
}

bool QZOffLoader::BeginProbeFileUpdate() {
    return Accepted(ProbeCmdBeginFileUpdate());
}

bool QZOffLoader::SetProbeUpgradeMode() {
    return Accepted(ProbeCmdSetUpgradeMode());
}

bool QZOffLoader::SetProbeUpgradeModeBulk() {
    return Accepted(ProbeCmdSetUpgradeModeBulk());
}

bool QZOffLoader::GetProbeFirmwareVersion(uint32_t& version) {
    return Accepted(ProbeCmdGetFirmwareVersion(version));
}

bool QZOffLoader::GetProbeUid(uint32_t (&uid)[4]) {
    return Accepted(ProbeCmdGetUid(uid));
}

bool QZOffLoader::ProbeRunsFirmwareVersion(uint32_t version) {
    const ProbeListing listing;  // releases a probe still open
    TargetConnectState = 0;
    for (const auto& buffer : listing.buffers) {
        const std::string serial(buffer.data(), strnlen(buffer.data(), buffer.size()));
        if (serial.empty() || HIDDev_SelectIndex(serial.c_str()) != 0 || HIDDev_Open() != 0) {
            continue;
        }
        uint32_t running = 0;
        const bool same = GetProbeFirmwareVersion(running) && running == version;
        HIDDev_Close();
        if (same) {
            return true;
        }
    }
    return false;
}

}  // namespace qz::maintenance
