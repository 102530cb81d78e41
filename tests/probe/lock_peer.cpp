// A second process for the lock test: opens the probe with serial argv[1] and sends argv[3]
// pairs of vendor requests tagged argv[2] through QZDAP_Commands, using only the public API.
#include "QZDap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// The exit code tells the lock test what happened: 2 for a wrong argument count, 3 when the probe
// cannot be opened, 4 for a failed exchange and 0 for success.
int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const char* serial = argv[1];
    const auto tag = static_cast<uint8_t>(std::atoi(argv[2]));
    const int rounds = std::atoi(argv[3]);
    static char storage[QZDAP_SERIAL_SLOTS][QZDAP_SERIAL_SIZE];
    char* serials[QZDAP_SERIAL_SLOTS];
    // The library writes serials through these pointers, so each slot needs its buffer before the
    // listing.
    for (int i = 0; i < QZDAP_SERIAL_SLOTS; ++i)
        serials[i] = storage[i];
    if (QZDAP_DLL_Init() != 1 || HIDDev_GetDeviceNum(serials) <= 0 || HIDDev_SelectIndex(serial) != 0 ||
        HIDDev_Open() != 0) {
        std::fprintf(stderr, "lock_peer %s: cannot open the probe\n", serial);
        return 3;
    }
    for (int round = 0; round < rounds; ++round) {
        // Byte 1 names the process, byte 2 the round and byte 3 the place in the pair, which lets
        // the lock test find interleaving in the trace.
        uint8_t first[64] = {0xD2, tag, static_cast<uint8_t>(round), 1};
        uint8_t second[64] = {0xD2, tag, static_cast<uint8_t>(round), 2};
        uint8_t reply1[QZDAP_MAX_REPLY], reply2[QZDAP_MAX_REPLY];
        uint8_t* requests[] = {first, second};
        int32_t lengths[] = {64, 64};
        uint8_t* replies[] = {reply1, reply2};
        int32_t replyLengths[] = {0, 0};
        // The reply holds these bytes one place later: the tag at 2, the place in the pair at 4.
        if (QZDAP_Commands(2, requests, lengths, replies, replyLengths) != 0 || reply1[2] != tag ||
            reply2[2] != tag || reply2[4] != 2) {
            std::fprintf(stderr, "lock_peer %s: exchange %d failed\n", serial, round);
            return 4;
        }
    }
    HIDDev_Close();
    QZDAP_DLL_DeInit();
    return 0;
}
