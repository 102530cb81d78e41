// The ways a serial number could be handed out twice, shared by the Program and the continuous
// programming tests: each with the output line that refuses it and NextSN afterwards.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "gui/core/zorvek_settings.h"

namespace qz::gui::testing {

struct RepeatingSerialCase {
    const char* name;
    uint32_t next;
    uint32_t increment;
    bool unwritableFile;     // the settings file is `unwritablePath`, in a missing folder
    const char* nextInFile;  // when set, the settings file says NextSN=this and is loaded
    std::string line;
    uint32_t nextAfter;
};

inline std::vector<RepeatingSerialCase> RepeatingSerialCases(const std::string& unwritablePath,
                                                             const std::string& settingsPath) {
    return {
        {"increment 0", 5, 0, false, nullptr,
         "-----SN Increment is 0: every chip would get the same SN, writing SN refused!", 5},
        {"wrap", 0xFFFFFFFEu, 2, false, nullptr,
         "-----SN 4294967294 plus SN Increment 2 passes 4294967295: the SNs are used up, writing SN refused!",
         0xFFFFFFFEu},
        // Nothing goes into the chip before the successor is saved.
        {"file not written", 0x80000000u, 1, true, nullptr,
         "-----Saving the next SN to " + unwritablePath +
             " failed: programming stops, so that no SN is handed out twice!",
         0x80000000u},
        {"NextSN in hex", 7, 1, false, "0x10",
         "-----NextSN=0x10 in " + settingsPath +
             " is not a decimal number: no serial number is written until it is corrected. Writing SN "
             "refused!",
         7},
    };
}

// Writes the object's serial-number settings to its file with NextSN as `nextText`, then loads it.
inline void LoadWithNextSerialNumber(ZorvekSettings& settings, const std::string& nextText) {
    {
        std::ofstream file(settings.IniPath, std::ios::binary | std::ios::trunc);
        file << "[OnlineLoader]\nProgramSN=" << settings.ProgramSN
             << "\nSNAddress=" << static_cast<int32_t>(settings.SNAddress) << "\nNextSN=" << nextText
             << "\nSNIncrementValue=" << settings.SNIncrementValue << "\nEraseSN=" << settings.EraseSN
             << "\nWaitTime=" << settings.WaitTime << "\n";
    }
    settings.LoadSettings();
}

}  // namespace qz::gui::testing
