// The probe-maintenance object's bootloader device and the bootloader commands.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "gui/maintenance/iap_commands.h"
#include "gui/maintenance/iap_device.h"
#include "gui/maintenance/qz_off_loader.h"
#include "platform/sleep.h"
#include "targets/target_globals.h"

namespace qz::maintenance {

namespace {

constexpr const char* kOpenFirst = "Please open device first!";
// Pause between two looks for the device; the first look is made without waiting.
constexpr uint32_t kSearchSpacingMs = 2;

// Stores the value low byte first, so 0x08001234 at offset 2 becomes 34 12 00 08 in bytes 2 to 5.
// Bytes that would fall past the end of the report are dropped, which matters when a request is
// built while OutReportLength is still 0 and the report has only two bytes.
void PutU32(std::vector<uint8_t>& report, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4 && at + i < report.size(); ++i)
        report[at + i] = uint8_t(value >> (8 * i));
}

}  // namespace

// A result of 0 says that exactly one device was found, not that it is open: unsuitable report
// lengths and a failed HidOpenPath also return 0. Callers have to look at IapHandle before they
// rely on the device.
int32_t QZOffLoader::OpenIapDevice(uint16_t productId, uint16_t vendorId, int32_t attempts) {
    IapSearchResult found;
    // The count is raised to at least 1, so zero or a negative number still gives one look. The
    // loop stops at the first look that finds something, even when that is more than one device.
    for (int32_t attempt = 0; attempt < std::max(attempts, 1); ++attempt) {
        if (attempt > 0)
            platform::SleepMs(kSearchSpacingMs);
        if (FindHidDevices(found, productId, vendorId) > 0)
            break;
    }
    if (found.count == 0)
        return 1;
    if (found.count > 1) {
        ShowMessageText(
            "Please make sure the connected Zorvek is the only device to ensure upgrade successfully!");
        return 2;
    }
    const IapDeviceFound& device = found.devices[0];
    const int32_t in = device.inputReportLength;
    const int32_t out = device.outputReportLength;
    // The command methods index fixed positions in the reports without testing the length again;
    // IapReadInfo, for one, copies reply bytes 1 to 16. The lengths are therefore tested here,
    // before the device is opened.
    if (out < kIapShortestOutReport || in < kIapShortestInReport || out > kIapLongestReport ||
        in > kIapLongestReport) {
        ShowMessageText("Open failed!");
        return 0;
    }
    IapHandle = HidOpenPath(device.path);
    if (IapHandle == nullptr)
        return 0;
    InReportLength = in;
    OutReportLength = out;
    // Two bytes of each output report go to the report id and the command, so a 65-byte report
    // carries 63 data bytes.
    ReportPayload = out - 2;
    return 0;
}

int32_t QZOffLoader::CloseIapDevice() {
    if (IapHandle != nullptr) {
        HidClose(IapHandle);
        // Clearing the handle makes a second call skip HidClose, and makes the command methods
        // refuse to run until a device is opened again.
        IapHandle = nullptr;
    }
    TargetConnectState = 0;
    return 1;
}

namespace {

// One request report: report id, command, then the parameters.
std::vector<uint8_t> Request(int32_t length, uint8_t command) {
    // Filled with zeros, so parameter bytes that a command does not set go out as 0. The minimum
    // of two leaves room for the id and the command even when OutReportLength is 0, because
    // IapSetKey and others build their request before the handle is tested.
    std::vector<uint8_t> report(size_t(std::max(length, 2)), 0);
    report[0] = kIapReportIdOut;
    report[1] = command;
    return report;
}

}  // namespace

// Sends one request for the whole range and then reads one reply, whose second byte must be 1. The
// address takes bytes 2 to 5, the page count byte 6 and the length bytes 7 to 10.
bool QZOffLoader::IapErase(uint32_t address, uint32_t length, uint32_t pageSize, uint8_t command) {
    if (IapHandle == nullptr) {
        ShowMessageText(kOpenFirst);
        ProgressState->OperationFailed = 1;
        return false;
    }
    auto report = Request(OutReportLength, command);
    PutU32(report, 2, address);
    // Rounded up so that a partly covered last page is counted too: 0x1900 bytes in pages of 0x800
    // give 4. The field is one byte wide, so a range has to stay within 255 pages.
    report[6] = uint8_t(DivRoundUp(length, pageSize));
    PutU32(report, 7, length);
    if (!HidWriteReport(IapHandle, report.data(), OutReportLength)) {
        ShowMessageText("Writing erasing address failed!");
        ProgressState->OperationFailed = 1;
        return false;
    }
    std::vector<uint8_t> reply(size_t(InReportLength), 0);
    if (!HidReadReport(IapHandle, reply.data(), InReportLength) || reply[0] != kIapReportIdIn ||
        reply[1] != 1) {
        ShowMessageText("Getting erasing return value failed!");
        ProgressState->OperationFailed = 1;
        return false;
    }
    return true;
}

bool QZOffLoader::IapEraseRange(uint32_t address, uint32_t length) {
    // For 0x5000 bytes this asks for 3 pages of 0x2000 when ProbeUSBType is 1, and for 10 pages of
    // 0x800 otherwise.
    return IapErase(address, length, ProbeUSBType == 1 ? 0x2000 : 0x800, IAP2_CMD_ERASE);
}

// Splits the data into reports of ReportPayload bytes and reads a single reply, with 2 in its
// second byte, after the last one. The address is not sent, so the reports carry no position and
// have to go out in order. The buffer must hold length bytes.
bool QZOffLoader::IapWriteBlocks(uint32_t /*address*/, uint32_t length, const uint8_t* data,
                                 uint8_t command) {
    // ReportPayload stays 0 until a device has been opened, and it is the divisor below.
    if (IapHandle == nullptr || ReportPayload <= 0) {
        ShowMessageText(kOpenFirst);
        ProgressState->OperationFailed = 1;
        return false;
    }
    const auto payload = uint32_t(ReportPayload);
    const auto reports = uint32_t(DivRoundUp(length, payload));
    for (uint32_t n = 0; n < reports; ++n) {
        auto report = Request(OutReportLength, command);
        const uint32_t offset = n * payload;
        // The last report may be short: 150 bytes with a payload of 63 go out as 63, 63 and 24,
        // and the rest of the third report stays zero.
        std::memcpy(report.data() + 2, data + offset, std::min(payload, length - offset));
        if (!HidWriteReport(IapHandle, report.data(), OutReportLength)) {
            ShowMessageText("Writing data failed!");
            ProgressState->OperationFailed = 1;
            return false;
        }
        AddProgress(payload);
    }
    std::vector<uint8_t> reply(size_t(InReportLength), 0);
    if (!HidReadReport(IapHandle, reply.data(), InReportLength) || reply[0] != kIapReportIdIn ||
        reply[1] != 2) {
        ShowMessageText("Getting write data return data failed!");
        ProgressState->OperationFailed = 1;
        return false;
    }
    return true;
}

bool QZOffLoader::IapWriteData(uint32_t address, uint32_t length, const uint8_t* data) {
    return IapWriteBlocks(address, length, data, IAP2_CMD_WRITE);
}

// No reply is read, so true means that the report was written, not that the bootloader carried out
// the command.
bool QZOffLoader::IapSendCommand(uint8_t command) {
    if (IapHandle == nullptr) {
        ShowMessageText(kOpenFirst);
        return false;
    }
    const auto report = Request(OutReportLength, command);
    if (!HidWriteReport(IapHandle, report.data(), OutReportLength)) {
        ProgressState->OperationFailed = 1;
        return false;
    }
    return true;
}

bool QZOffLoader::IapRunApplication() {
    return IapSendCommand(IAP2_CMD_RUN);
}

namespace {

// Sends `report` and reads the reply into `reply`; false with `readFailure` shown when no reply
// came. A failed write is false without a message.
bool Exchange(QZOffLoader& probe, const std::vector<uint8_t>& report, std::vector<uint8_t>& reply,
              const char* readFailure) {
    if (probe.IapHandle == nullptr) {
        ShowMessageText("Please open device first!");
        return false;
    }
    if (!HidWriteReport(probe.IapHandle, report.data(), probe.OutReportLength))
        return false;
    // Gives the reply its full input length, so callers may index it once this function has
    // returned true; before that it can still be empty.
    reply.assign(size_t(probe.InReportLength), 0);
    if (!HidReadReport(probe.IapHandle, reply.data(), probe.InReportLength)) {
        ShowMessageText(readFailure);
        return false;
    }
    return true;
}

}  // namespace

// The four version bytes follow the report id, lowest first: 05 01 00 00 gives 0x00000105. On
// failure version is left untouched.
bool QZOffLoader::IapGetVersion(uint32_t& version) {
    std::vector<uint8_t> reply;
    if (!Exchange(*this, Request(OutReportLength, IAP2_CMD_GET_VERSION), reply,
                  "Getting IAP version failed!") ||
        reply[0] != kIapReportIdIn)
        return false;
    version =
        uint32_t(reply[1]) | uint32_t(reply[2]) << 8 | uint32_t(reply[3]) << 16 | uint32_t(reply[4]) << 24;
    return true;
}

// Success is a second reply byte of 0 here, unlike the erase and write replies, which carry 1 and
// 2.
bool QZOffLoader::IapSetKey() {
    std::vector<uint8_t> reply;
    return Exchange(*this, Request(OutReportLength, IAP2_CMD_SET_KEY), reply,
                    "Getting the response failed!") &&
           reply[0] == kIapReportIdIn && reply[1] == 0;
}

// Sends the address in bytes 2 to 5 and the length in bytes 6 to 9. On success out receives 16
// bytes from behind the report id, whatever length was asked for; on failure it is untouched.
bool QZOffLoader::IapReadInfo(uint32_t address, uint32_t length, uint8_t (&out)[16]) {
    auto report = Request(OutReportLength, IAP2_CMD_READ_INFO);
    PutU32(report, 2, address);
    PutU32(report, 6, length);
    std::vector<uint8_t> reply;
    if (!Exchange(*this, report, reply, "Read Flash failed!") || reply[0] != kIapReportIdIn)
        return false;
    std::memcpy(out, reply.data() + 1, sizeof out);
    return true;
}

bool QZOffLoader::IapStore(uint8_t first, uint8_t second) {
    auto report = Request(OutReportLength, IAP2_CMD_STORE);
    report[2] = first;
    report[3] = second;
    std::vector<uint8_t> reply;
    return Exchange(*this, report, reply, "Store failed!") && reply[0] == kIapReportIdIn;
}

// The request holds address, CRC and length as three 32-bit fields starting at bytes 2, 6 and 10.
bool QZOffLoader::IapVerify(uint32_t address, uint32_t crc, uint32_t length) {
    auto report = Request(OutReportLength, IAP2_CMD_VERIFY);
    PutU32(report, 2, address);
    PutU32(report, 6, crc);
    PutU32(report, 10, length);
    std::vector<uint8_t> reply;
    return Exchange(*this, report, reply, "Verify failed!") && reply[0] == kIapReportIdIn;
}

namespace {

// The bulk bootloaders' set-up commands: a failed write and a bad or missing reply each show
// their text and mark the operation failed; the reply is read even after a failed write.
bool SetUpCommand(QZOffLoader& probe, const std::vector<uint8_t>& report, const char* writeFailure,
                  const char* replyFailure) {
    if (probe.IapHandle == nullptr) {
        ShowMessageText("Please open device first!");
        probe.ProgressState->OperationFailed = 1;
        return false;
    }
    if (!HidWriteReport(probe.IapHandle, report.data(), probe.OutReportLength)) {
        ShowMessageText(writeFailure);
        probe.ProgressState->OperationFailed = 1;
    }
    std::vector<uint8_t> reply(size_t(probe.InReportLength), 0);
    if (!HidReadReport(probe.IapHandle, reply.data(), probe.InReportLength) || reply[0] != kIapReportIdIn ||
        reply[1] != 0) {
        ShowMessageText(replyFailure);
        probe.ProgressState->OperationFailed = 1;
    }
    // The result comes from the shared flag, so a failure marked before this call also makes it
    // false, even if this command itself went through.
    return probe.ProgressState->OperationFailed == 0;
}

}  // namespace

bool QZOffLoader::IapWriteAppVersion(uint8_t oldVersion, uint8_t newVersion) {
    auto report = Request(OutReportLength, IAP_CMD_SET_APP_VERSION);
    report[2] = oldVersion;
    report[3] = newVersion;
    return SetUpCommand(*this, report, "Writing APP Version failed!",
                        "Getting APP Version return value failed!");
}

// Uses the same field layout as IapVerify, but the reply is judged by SetUpCommand, which wants 0
// in the second byte.
bool QZOffLoader::IapWriteAppCrc(uint32_t address, uint32_t crc, uint32_t length) {
    auto report = Request(OutReportLength, IAP_CMD_SET_APP_CRC);
    PutU32(report, 2, address);
    PutU32(report, 6, crc);
    PutU32(report, 10, length);
    return SetUpCommand(*this, report, "Writing APP CRC failed!", "Getting APP CRC return value failed!");
}

}  // namespace qz::maintenance
