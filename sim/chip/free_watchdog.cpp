/*
 * Keeps a watchdog's registers behind a key register. The access key opens the prescaler and
 * reload registers to bus writes, and they stay open until some other key, reload and start
 * included, closes them. Reload keys are only counted, and the started flag holds until Reset.
 */
#include "sim/chip/free_watchdog.h"

namespace qz::sim {

using namespace freewatchdog;

void FreeWatchdog::Reset() {
    writeAccess_ = false;
    started_ = false;
    reloads_ = 0;
    prescaler_ = 0;
    reload_ = kRldMask;
}

BusStatus FreeWatchdog::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    uint32_t word = 0;
    switch (offset & ~3u) {
        case kPsc:
            word = prescaler_;
            break;
        case kRld:
            word = reload_;
            break;
        default:
            word = 0;  // the key register reads as zero; no update is ever pending here
            break;
    }
    value = size == 4 ? word : (word >> (8 * (offset & 3u))) & ((1u << (8 * size)) - 1u);
    return BusStatus::Ok;
}

BusStatus FreeWatchdog::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (size == 1) {
        return BusStatus::Fault;
    }
    // The offset is matched exactly, unlike in Read, so a halfword written to a register's upper
    // half is dropped and still returns Ok.
    switch (offset) {
        case kCtl:
            switch (value & 0xFFFF) {
                case kKeyEnableAccess:
                    writeAccess_ = true;
                    break;
                case kKeyReload:
                    writeAccess_ = false;
                    ++reloads_;
                    break;
                case kKeyStart:
                    writeAccess_ = false;
                    started_ = true;
                    break;
                default:
                    writeAccess_ = false;
                    break;
            }
            break;
        case kPsc:
            // Without write access the value is dropped silently: the bus still reports Ok, and
            // only reading back shows it.
            if (writeAccess_) {
                prescaler_ = value & kPscMask;
            }
            break;
        case kRld:
            if (writeAccess_) {
                reload_ = value & kRldMask;
            }
            break;
        default:
            break;
    }
    return BusStatus::Ok;
}

}  // namespace qz::sim
