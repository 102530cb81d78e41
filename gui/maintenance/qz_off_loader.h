// QZOffLoader: a target object that stands for the probe itself rather than for a chip. The
// window program makes it the current target whenever it talks to the probe outside a target
// connection: to list and open the probe, read the probe's memory and information, and erase and
// write the probe's storage (the offline image) through the probe's vendor commands.
#pragma once

#include <cstdint>

#include "targets/qz32mcu.h"

namespace qz::maintenance {

class QZOffLoader : public QZ32MCU {
public:
    // The probe's flash layout: bank 0 from 0x08000000, bank 1 from 0x08080000 in 4 KB units.
    QZOffLoader();
    // Drops the offline selection (files and option bytes) with the object, and closes a
    // bootloader device still open.
    ~QZOffLoader() override;

    // ---- Probe access through the probe library ----
    // Opens the chosen probe (g_probeSerial, else the library's first) and records the listed
    // serials in g_probeSerialMap. True at once while a probe is open.
    bool AttachProbe();
    // Lists the probes into a cleared g_probeSerialMap; opens nothing. True at once while a probe
    // is open; false when no probe is on the bus.
    bool RefreshProbeList();
    // Selects the probe's own microcontroller in the chip-parameter library and takes its
    // parameters and flash end.
    bool InitProbeMcu();

    // ---- The probe's memory and storage (vendor commands) ----
    // Reads `count` bytes of the probe's memory in pieces of 62 bytes; writes the probe's storage
    // in pieces of 56. Progress on this object; false at the first failing piece, and for a
    // negative count (nothing sent).
    bool ReadProbeMemory(uint32_t address, int32_t count, uint8_t* buffer);
    bool WriteProbeStorage(uint32_t address, int32_t count, const uint8_t* data);
    // Erases the probe flash's units that hold [start, start + length): 0x800 bytes below
    // Bank1Start (0x2000 on a kind-6 probe), 0x1000 from it on. False at the first refused erase.
    bool EraseProbePages(uint32_t start, uint32_t length);
    // Erases the external storage's 4 KB sectors from `start` on that cover `length` bytes.
    // False at the first refused erase.
    bool EraseProbeSectors(uint32_t start, uint32_t length);

    // ---- Single commands: true when the probe accepted them ----
    bool ResetProbe();
    bool SetProbeKey();
    bool BeginProbeFileUpdate();
    bool SetProbeUpgradeMode();
    bool SetProbeUpgradeModeBulk();
    bool GetProbeFirmwareVersion(uint32_t& version);
    bool GetProbeUid(uint32_t (&uid)[4]);
    // One look for a probe application that runs firmware `version`: each listed probe is opened,
    // asked for its version and closed again; no probe stays open.
    bool ProbeRunsFirmwareVersion(uint32_t version);

    // ---- The probe's bootloader device (opened by the firmware update) ----
    // Searches up to `attempts` times (2 ms apart through the program's sleep; one attempt is one
    // look) for bootloaders with the ids. 0: one found and opened (a device whose reports are too
    // short for the protocol, or longer than the probe library takes, shows "Open failed!" and
    // stays closed); 1: none; 2: several ("Please make sure the connected Zorvek is the only
    // device to ensure upgrade successfully!").
    int32_t OpenIapDevice(uint16_t productId, uint16_t vendorId, int32_t attempts);
    // Closes the device when one is open; TargetConnectState = 0. Always 1.
    int32_t CloseIapDevice();

    // Bootloader commands. Each failure that the protocol words shows its message and sets
    // OperationFailed (the progress dialog reports it).
    bool IapErase(uint32_t address, uint32_t length, uint32_t pageSize, uint8_t command);
    bool IapEraseRange(uint32_t address, uint32_t length);
    bool IapWriteBlocks(uint32_t address, uint32_t length, const uint8_t* data, uint8_t command);
    bool IapWriteData(uint32_t address, uint32_t length, const uint8_t* data);
    bool IapSendCommand(uint8_t command);
    bool IapRunApplication();
    bool IapGetVersion(uint32_t& version);
    bool IapSetKey();
    bool IapReadInfo(uint32_t address, uint32_t length, uint8_t (&out)[16]);
    bool IapStore(uint8_t first, uint8_t second);
    bool IapVerify(uint32_t address, uint32_t crc, uint32_t length);
    bool IapWriteAppVersion(uint8_t oldVersion, uint8_t newVersion);
    bool IapWriteAppCrc(uint32_t address, uint32_t crc, uint32_t length);

    void* IapHandle = nullptr;    // open bootloader device, or none
    int32_t OutReportLength = 0;  // output report length, report-id byte included
    int32_t ReportPayload = 0;    // OutReportLength - 2: data bytes per bootloader write report
    int32_t InReportLength = 0;   // input report length, report-id byte included
};

}  // namespace qz::maintenance
