// The ways a serial number could be handed out twice, shared by the Program and the continuous
// programming tests: each with the output line that refuses it and NextSN afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz::gui::testing {

struct RepeatingSerialCase {
    const char* name;
    uint32_t next;
    uint32_t increment;
    bool unwritableFile;  // the settings file is `unwritablePath`, in a missing folder
    std::string line;
    uint32_t nextAfter;
};

inline std::vector<RepeatingSerialCase> RepeatingSerialCases(const std::string& unwritablePath) {
    return {
        {"increment 0", 5, 0, false,
         "-----SN Increment is 0: every chip would get the same SN, writing SN refused!", 5},
        {"wrap", 0xFFFFFFFEu, 2, false,
         "-----SN 4294967294 plus SN Increment 2 passes 4294967295: the SNs are used up, writing SN refused!",
         0xFFFFFFFEu},
        {"file not written", 0x80000000u, 1, true,
         "-----Saving the next SN to " + unwritablePath +
             " failed: programming stops, so that no SN is handed out twice!",
         0x80000001u},
    };
}

}  // namespace qz::gui::testing
