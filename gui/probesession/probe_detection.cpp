/*
 * Identifies the attached probe by its USB product id and passes its version and unique id to the
 * view. DetectProbe sets g_probeKind and, where details are needed, calls the HID or bulk read.
 * The kind must be set before the bulk read, which judges the firmware's age by it. Both reads
 * clear g_firmwareAgeFlags before raising bits. FillProbeList works apart from this and matches
 * the saved serial against the probes listed in g_probeSerialMap.
 */
#include "gui/probesession/probe_detection.h"

#include <cstdio>
#include <cstring>

#include "QZDap.h"
#include "gui/maintenance/probe_globals.h"
#include "gui/maintenance/qz_off_loader.h"
#include "gui/probesession/frame_globals.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

using maintenance::g_probeKind;
using maintenance::QZOffLoader;

// The signed cast shows values from 0x80000000 up as negative: 0xFFFFFFFF becomes "-1".
std::string Decimal(uint32_t value) {
    return std::to_string(static_cast<int32_t>(value));
}

uint32_t WordAt(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Reads one word of the probe's memory; a failed read leaves 0.
uint32_t ReadWord(QZOffLoader& target, uint32_t address) {
    uint8_t bytes[4] = {};
    if (!target.ReadProbeMemory(address, 4, bytes))
        return 0;
    return WordAt(bytes);
}

bool ReadWords(QZOffLoader& target, uint32_t address, uint32_t* words, int32_t count) {
    uint8_t bytes[16] = {};
    // The count is tested before the read because the buffer holds four words. On failure the
    // caller's words stay untouched.
    if (count > 4 || !target.ReadProbeMemory(address, count * 4, bytes))
        return false;
    for (int32_t i = 0; i < count; ++i)
        words[i] = WordAt(bytes + 4 * i);
    return true;
}

// Both information reads start alike: the probe's own microcontroller chosen, the flags cleared.
bool BeginInfoRead(QZOffLoader* target) {
    // A null target returns before the flags are cleared, so they keep their earlier value.
    if (target == nullptr)
        return false;
    target->InitProbeMcu();
    g_firmwareAgeFlags = 0;
    return true;
}

}  // namespace

void FillProbeList(DetectionView& view) {
    std::vector<std::string> serials;
    bool savedListed = false;
    const std::string saved = maintenance::g_probeSerial.GetText();
    for (const auto& [index, serial] : maintenance::g_probeSerialMap) {
        serials.emplace_back(serial.GetText());
        savedListed = savedListed || serials.back() == saved;
    }
    if (serials.empty()) {
        view.SetProbeChoices({}, "Unknown");
        return;
    }
    // With A1 and B2 listed, a saved B2 stays chosen, while a saved C3 or an empty serial is
    // replaced by A1, which also becomes the new saved value.
    if (!savedListed || saved.empty()) {
        maintenance::g_probeSerial = serials.front().c_str();
        view.SetProbeChoices(serials, serials.front());
        return;
    }
    view.SetProbeChoices(serials, saved);
}

int32_t DetectProbe(QZOffLoader* target, DetectionView& view) {
    // Reset first, so that a failed product read or an unknown id leaves the probe undetected.
    g_probeKind = maintenance::kProbeKindUndetected;
    ProbeUSBType = HIDDev_GetUSBType();
    char id[2] = {};
    if (HIDDev_Product(0, id, 2) != 0) {
        view.ShowBox(kFailReadProductId);
        return 0;
    }
    // The low byte comes first: 8F 05 gives 143 + 256 * 5 = 1423, or 0x058F. The uint8_t casts
    // stop a signed char from turning 8F negative.
    const uint32_t productId = uint32_t(uint8_t(id[0])) + 256u * uint32_t(uint8_t(id[1]));
    switch (productId) {
        case 0xF001:
        case 0xF002:
        case 0xF003:
            g_firmwareAgeFlags = 0;
            g_probeKind = 1;
            return 1;
        case 0x068F:
        case 0x078F:
            g_probeKind = 3;
            break;
        case 0x058F:
            // This id alone does not settle the kind, so the firmware is read first: version 39
            // gives kind 3 and 40 gives kind 1. For kind 1 the flags are cleared after the read,
            // which may have raised them.
            ReadProbeInfoHid(target, view);
            if (g_probeFirmwareVersion <= 39) {
                g_probeKind = 3;
            } else {
                g_firmwareAgeFlags = 0;
                g_probeKind = 1;
            }
            return 1;
        case 0x0204:
            g_firmwareAgeFlags = 0;
            g_probeKind = 5;
            return 1;
        case 0x0497:
        case 0x0797:
            g_firmwareAgeFlags = 0;
            g_probeKind = 7;
            break;
        case 0x0697:
            g_firmwareAgeFlags = 0;
            g_probeKind = 6;
            break;
        case 0x048B:
        case 0x0698:
            g_firmwareAgeFlags = 0;
            g_probeKind = 8;
            break;
        default:
            return 0;
    }
    if (ProbeUSBType == 1)
        ReadProbeInfoBulk(target, view);
    else
        ReadProbeInfoHid(target, view);
    return 1;
}

int32_t ReadProbeInfoHid(QZOffLoader* target, DetectionView& view) {
    if (!BeginInfoRead(target))
        return 0;
    if (g_checkProbeFirmware == 0)
        return 1;
    if (ReadWord(*target, kProbeLayoutMarkerAddress) == kProbeLayoutMarker) {
        g_probeNewLayout = 1;
        g_probeFirmwareVersion = ReadWord(*target, kProbeVersionAddress);
        if (g_probeFirmwareVersion != 0) {
            view.SetFirmwareVersionText(Decimal(g_probeFirmwareVersion));
            // Version 60 is only outdated, while 50 also requires the update. A version of 0, as
            // after a failed read, raises neither bit here.
            if (g_probeFirmwareVersion < 77)
                g_firmwareAgeFlags |= kAgeOutdated;
            if (g_probeFirmwareVersion < 58)
                g_firmwareAgeFlags |= kAgeUpdateRequiredBit;
        }
        g_probeGeneration = 0;
        if (ReadWords(*target, kProbeInfoBlockAddress, g_probeInfoBlock, 4)) {
            g_probeGeneration = g_probeInfoBlock[3];
            if (g_probeGeneration < 9)
                g_firmwareAgeFlags |= kAgeOldGeneration;
        }
    } else {
        g_probeNewLayout = 0;
        // The first layout gets all three age bits without a version comparison, and its version
        // and information block lie at other addresses.
        g_firmwareAgeFlags |= kAgeUpdateRequiredBit | kAgeOldGeneration | kAgeOutdated;
        g_probeFirmwareVersion = ReadWord(*target, kProbeVersionAddressFirstLayout);
        if (g_probeFirmwareVersion != 0)
            view.SetFirmwareVersionText(Decimal(g_probeFirmwareVersion));
        ReadWords(*target, kProbeInfoBlockAddressFirstLayout, g_probeInfoBlock, 4);
    }
    uint32_t uid[3] = {};
    if (ReadWords(*target, kProbeMcuUidAddress, uid, 3)) {
        char text[48];
        // The widths are minimums, not limits: 1A, 5, 123 and 9 give "01A0512309". Four full words
        // need 32 characters, which fits the buffer.
        std::snprintf(text, sizeof text, "%03X%02X%02X%02X", uid[0], uid[1], uid[2], g_probeInfoBlock[3]);
        view.SetProbeUidText(text);
    } else {
        view.SetProbeUidText("Unknown");
    }
    return 1;
}

int32_t ReadProbeInfoBulk(QZOffLoader* target, DetectionView& view) {
    if (!BeginInfoRead(target))
        return 0;
    uint32_t version = 0;
    target->GetProbeFirmwareVersion(version);
    view.SetFirmwareVersionText(Decimal(version));
    // Plain assignment is enough, as BeginInfoRead has just cleared the flags. Kind 7 has no limit
    // here and stays unflagged.
    if ((g_probeKind == 6 && version < 10) || (g_probeKind == 8 && version < 2))
        g_firmwareAgeFlags = kAgeOutdated;
    uint32_t uid[4] = {};
    if (target->GetProbeUid(uid)) {
        char text[48];
        std::snprintf(text, sizeof text, "%08X%08X%08X%08X", uid[0], uid[1], uid[2], uid[3]);
        view.SetProbeUidText(text);
    } else {
        view.SetProbeUidText("Unknown");
    }
    return 1;
}

}  // namespace qz::gui
