// The probe bootloaders' report commands: 0x02 to 0x0A for the first generation and the bulk
// probes' bootloaders, 0x12 to 0x1B for the second generation.
#pragma once

#include <cstdint>

namespace qz::maintenance {

inline constexpr uint8_t IAP_CMD_ERASE = 0x02;
inline constexpr uint8_t IAP_CMD_WRITE = 0x03;
inline constexpr uint8_t IAP_CMD_RUN = 0x04;
inline constexpr uint8_t IAP_CMD_SET_APP_CRC = 0x09;
inline constexpr uint8_t IAP_CMD_SET_APP_VERSION = 0x0A;
inline constexpr uint8_t IAP2_CMD_ERASE = 0x12;
inline constexpr uint8_t IAP2_CMD_WRITE = 0x13;
inline constexpr uint8_t IAP2_CMD_RUN = 0x14;
inline constexpr uint8_t IAP2_CMD_GET_VERSION = 0x16;
inline constexpr uint8_t IAP2_CMD_READ_INFO = 0x18;
inline constexpr uint8_t IAP2_CMD_SET_KEY = 0x19;
inline constexpr uint8_t IAP2_CMD_VERIFY = 0x1A;
inline constexpr uint8_t IAP2_CMD_STORE = 0x1B;

inline constexpr uint8_t kIapReportIdOut = 1;
inline constexpr uint8_t kIapReportIdIn = 2;

// Report lengths (report-id byte included) the protocol needs: the longest request (14 bytes:
// verify and CRC) and the information reply (17); the probe library takes at most 513.
inline constexpr int32_t kIapShortestOutReport = 14;
inline constexpr int32_t kIapShortestInReport = 17;
inline constexpr int32_t kIapLongestReport = 513;

}  // namespace qz::maintenance
