#include "gui/probesession/connect_commands.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "QZDap.h"
#include "gui/core/console_tee.h"
#include "gui/core/option_bytes_line.h"
#include "gui/maintenance/qz_off_loader.h"
#include "gui/probesession/frame_globals.h"
#include "gui/probesession/probe_gate.h"
#include "platform/connect_hint.h"
#include "targets/class_registry.h"
#include "targets/current_target.h"
#include "targets/riscv/riscv_series.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

constexpr int kGroupDeviceIndex = 0;
constexpr int kGroupMcuIndex = 2;
constexpr int kGroupFlashIndex = 3;
constexpr int kFirmwareItem = 2;
constexpr int kProbeUidItem = 3;
constexpr int kEntryIdr = 0;
constexpr int kEntryCpuId = 2;
constexpr int kEntryPort = 3;
constexpr int kEntryMemoryPort = 4;
constexpr uint32_t kCpuIdAddress = 0xE000ED00;
constexpr uint32_t kDhcsrAddress = 0xE000EDF0;
constexpr uint32_t kDhcsrDebugEnable = 0xA05F0001;
constexpr int32_t kLastPortNumber = 254;

std::string Printf(const char* format, uint32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

std::string Decimal(int32_t value) {
    return std::to_string(value);
}

void MakePlainTarget() {
    ReplaceCurrentTarget(std::make_unique<QZ32MCU>());
}

// The access-port entry at SelectedAP, or none while no port is chosen.
const uint32_t* SelectedEntry() {
    if (SelectedAP < 0 || SelectedAP >= AccessPortScan::kPorts)
        return nullptr;
    return AccessPortTable.Entries[SelectedAP];
}

void ShowOptionBytes(TargetView& view, QZ32MCU& target) {
    if (target.ReadOPTBytes() == 0) {
        view.Output("Getting option bytes failed!");
        return;
    }
    view.Output("Getting option bytes successfully!");
    view.Output(OptionBytesLine(target.OPTBytesImage, true));
    if (target.WPPresent != 0)
        view.Output("The chip is write protected!");
}

void FillChipProperties(TargetView& view, QZ32MCU& target) {
    view.SetProperty(kGroupMcuIndex, kItemPartNo, target.PartNumber.GetText());
    const AccessPortChoices ports = ChooseAccessPorts(AccessPortTable);
    view.SetPropertyChoices(kGroupMcuIndex, kItemAp, ports.options);
    // The value is set after the options: a choice list must not put its own first entry there.
    view.SetProperty(kGroupMcuIndex, kItemAp, Decimal(ports.chosen));
    view.SetProperty(kGroupMcuIndex, kItemEndian, "Little Endian");
    const uint32_t* entry = SelectedEntry();
    view.SetProperty(kGroupMcuIndex, kItemCpuId, entry ? Printf("0x%X", entry[kEntryCpuId]) : "Unknown");
    view.SetProperty(kGroupMcuIndex, kItemCoreId, MCUIDText.GetText());
    view.SetProperty(kGroupMcuIndex, kItemApId, entry ? Printf("0x%X", entry[kEntryIdr]) : "Unknown");
    view.SetProperty(kGroupMcuIndex, kItemRamAddress, target.SRAMBaseText.GetText());
    view.SetProperty(kGroupMcuIndex, kItemRamSize, Decimal(target.SRAMKB) + "KB");
    const bool uidKnown = target.UIDText.GetLength() != 0 && target.ReadProtectRequested == 0;
    view.SetProperty(kGroupMcuIndex, kItemChipUid, uidKnown ? target.UIDText.GetText() : "Unknown");
    view.SetProperty(kGroupFlashIndex, kItemFlashSize, Decimal(static_cast<int32_t>(target.FlashKB)) + "KB");
    view.SetProperty(kGroupFlashIndex, kItemFlashBase, target.FlashBaseText.GetText());
}

// After a failed open: the line that names a device node the system refused for lack of
// permission, when that was the cause.
void ShowOpenRefusal(TargetView& view) {
    const char* refusal = HIDDev_GetOpenRefusal();
    if (refusal != nullptr && refusal[0] != '\0')
        view.Output(refusal);
}

// After a connect over SWD (the default) that found nothing answering: the RISC-V parts answer
// only on JTAG.
void ShowRiscVOnJtagHint(TargetView& view) {
    if (TargetInterface == 1)
        view.Output(platform::RiscVAnswersOnlyOnJtagLine(
            "choose JTAG as the Device Interface in the Properties pane and connect again"));
}

void FailRecognition(TargetView& view) {
    TargetConnectState = 0;
    view.ShowBox(kNoPartNoBox);
    view.Output(kNoPartNoLine);
}

// Steps after the probe opened: the debug port, the recognition and the series object. False
// when the connect ended (its texts shown).
bool IdentifyTarget(TargetView& view) {
    if (CurrentTarget->CoreKind != 0) {
        // RISC-V: the class of the core kind drives the debug port from here.
        ReplaceCurrentTarget(MakeRiscvTargetForCoreKind(CurrentTarget->CoreKind == 1 ? 1 : 2));
        if (CurrentTarget->DebugInit() == 0) {
            MakePlainTarget();
            CurrentTarget->DisconnectProbe();
            view.Output(kConnectionFailed);
            TargetConnectState = 0;
            return false;
        }
    } else if (CurrentTarget->DebugInit() == 0) {
        CurrentTarget->DisconnectProbe();
        view.Output(kConnectionFailed);
        TargetConnectState = 0;
        return false;
    }
    if (CurrentTarget->RecognizeTarget(1) == 0) {
        CurrentTarget->DisconnectProbe();
        FailRecognition(view);
        return false;
    }
    std::unique_ptr<QZ32MCU> series =
        MCUClassRegistry::Instance().CreateForPart(CurrentTarget->SeriesCode, CurrentTarget->FlashKB);
    if (!series) {
        // No class for this series: nothing may run on a missing object. The user is told why, the
        // probe is closed and a plain object stays current, so the close still saves the settings.
        const SimpleStr text = UnsupportedSeriesText(CurrentTarget->PartNumber);
        CurrentTarget->DisconnectProbe();
        MakePlainTarget();
        TargetConnectState = 0;
        view.ShowBox(text.GetText());
        view.Output(text.GetText());
        return false;
    }
    view.Output(kConnectionSuccessful);
    ReplaceCurrentTarget(std::move(series));
    CurrentTarget->InitTarget();
    return true;
}

}  // namespace

AccessPortChoices ChooseAccessPorts(const AccessPortScan& table) {
    AccessPortChoices choices;
    const int32_t last = std::min<int32_t>(table.Last, AccessPortScan::kPorts - 1);
    for (int32_t i = 0; i <= last && table.Count > 0; ++i) {
        const uint32_t* entry = table.Entries[i];
        if (entry[kEntryIdr] == 0)
            continue;
        choices.options.push_back(Decimal(static_cast<int32_t>(entry[kEntryPort])) +
                                  (entry[kEntryMemoryPort] != 0 ? "(core)" : ""));
        if (entry[kEntryCpuId] != 0)
            choices.chosen = i;
    }
    return choices;
}

void RefreshPropertiesList(TargetView& view) {
    auto loader = std::make_unique<maintenance::QZOffLoader>();
    maintenance::QZOffLoader* probe = loader.get();
    ReplaceCurrentTarget(std::move(loader));
    probe->RefreshProbeList();
    FillProbeList(view);
    if (!probe->AttachProbe()) {
        MakePlainTarget();
        view.SetProperty(kGroupDeviceIndex, kFirmwareItem, "Unknown");
        view.SetProperty(kGroupDeviceIndex, kProbeUidItem, "Unknown");
        return;
    }
    if (DetectProbe(probe, view) == 0) {
        view.ShowBox(kFailDetect);
        // The probe AttachProbe opened is closed, as at start-up, so Connect can open it again.
        probe->DisconnectProbe();
        return;
    }
    if (probe->DisconnectProbe() == 0) {
        view.ShowBox("Disconnection failed!");
        return;
    }
    MakePlainTarget();
}

void ConnectTarget(TargetView& view) {
    // The refresh and the connect each open the probe: a refusal is said once.
    const ConsoleAction oneAction;
    SelectedAP = -1;
    // A connect that scans no access ports (RISC-V) must not list an earlier chip's.
    AccessPortTable = AccessPortScan{};
    // The refresh passes the gate once more, as Properties List does.
    if (RequestProbeAccess() != 0)
        RefreshPropertiesList(view);
    if (g_checkProbeFirmware != 0 && (g_firmwareAgeFlags & kAgeUpdateRequiredBit) != 0) {
        view.ShowBox(kUpdateRequiredText);
        return;
    }
    MakePlainTarget();
    if (CurrentTarget->ConnectProbe() == 0) {
        view.Output(kConnectionFailed);
        ShowOpenRefusal(view);
        if (NothingAnsweredOnWire)
            ShowRiscVOnJtagHint(view);
        TargetConnectState = 0;
        return;
    }
    if (!IdentifyTarget(view))
        return;
    QZ32MCU& target = *CurrentTarget;
    ShowOptionBytes(view, target);
    if (target.ReadProtectRequested == 0)
        target.ReadUID();
    FillChipProperties(view, target);
    if (target.HaltCPU() == 0) {
        view.ShowBox("Halt CPU failed!");
        TargetConnectState = 0;
        return;
    }
    if (target.FreezePeripherals() == 0) {
        view.Output("Setting debug controls failed!");
        TargetConnectState = 0;
    }
}

void DisconnectTarget(TargetView& view) {
    if (!CurrentTarget) {
        view.Output("Disconnection failed!");
        return;
    }
    CurrentTarget->ClearResetVectorCatch();
    CurrentTarget->DebugDeInit();
    view.Output(CurrentTarget->DisconnectProbe() != 0 ? "Disconnection successful!"
                                                      : "Disconnection failed!");
}

int32_t ChangeAccessPort(TargetView& view, const std::string& text) {
    // The number at the start of the text: "1(core)" is port 1.
    int64_t n = 0;
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+'))
        i = 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && n <= kLastPortNumber + 1; ++i)
        n = n * 10 + (text[i] - '0');
    if (negative)
        n = -n;
    if (n == SelectedAP) {
        view.SetProperty(kGroupMcuIndex, kItemAp, Decimal(SelectedAP));
        return 1;
    }
    if (n < 0 || n > kLastPortNumber || AccessPortTable.Entries[n][kEntryMemoryPort] == 0) {
        view.SetProperty(kGroupMcuIndex, kItemAp, Decimal(SelectedAP));
        return 0;
    }
    const int32_t port = static_cast<int32_t>(n);
    uint32_t* entry = AccessPortTable.Entries[port];
    SelectedAP = port;
    view.SetProperty(kGroupMcuIndex, kItemAp, Decimal(port));
    QZDAP_SelectAP(port);
    uint32_t cpuId = 0;
    if (QZDAP_ReadD32(kCpuIdAddress, &cpuId) == 0) {
        entry[kEntryCpuId] = cpuId;
        view.SetProperty(kGroupMcuIndex, kItemCpuId, Printf("0x%X", cpuId));
    } else {
        view.SetProperty(kGroupMcuIndex, kItemCpuId, "Unknown");
    }
    view.SetProperty(kGroupMcuIndex, kItemCoreId, MCUIDText.GetText());
    view.SetProperty(kGroupMcuIndex, kItemApId, Printf("0x%X", entry[kEntryIdr]));
    QZDAP_InitAP();
    return QZDAP_WriteD32(kDhcsrAddress, kDhcsrDebugEnable) == 0 ? 1 : 0;
}

}  // namespace qz::gui
