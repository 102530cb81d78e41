#include "sim/ap/mem_ap.h"

namespace qz::sim {

MemAp::MemAp(MemoryBus& bus, MemApConfig config)
    : bus_(bus), config_(config), csw_((config.cswReset & kCswWritable) | kCswDeviceEn) {}

// One bus access for DRW or a banked register. `drw` holds the register value: the byte lanes
// of a sub-word access are those of the address (ADIv5 little-endian MEM-AP). A word access
// ignores TAR[1:0]; a halfword one faults on an odd address, as the bus does.
bool MemAp::Transfer(uint32_t address, bool write, uint32_t& drw, bool banked) {
    uint32_t size = csw_ & kCswSizeMask;
    if (banked) {
        size = kCswSize32;  // banked data transfers are word transfers
    }
    uint8_t bytes = 0;
    switch (size) {
        case kCswSize8:
            bytes = 1;
            break;
        case kCswSize16:
            bytes = 2;
            break;
        case kCswSize32:
            bytes = 4;
            address &= ~3u;
            break;
        default:
            return false;  // sizes the AP does not implement
    }
    const uint32_t lane = 8 * (address & 3u);
    if (write) {
        const uint32_t value = bytes == 4 ? drw : (drw >> lane) & ((1u << (8 * bytes)) - 1);
        return bus_.Write(address, bytes, value, BusMaster::Debugger) == BusStatus::Ok;
    }
    uint32_t value = 0;
    if (bus_.Read(address, bytes, value, BusMaster::Debugger) != BusStatus::Ok) {
        return false;
    }
    drw = bytes == 4 ? value : value << lane;
    return true;
}

// Auto-increment moves TAR by the access size inside its block (1 KB unless configured) only.
void MemAp::Increment() {
    if ((csw_ & kCswAddrIncMask) != kCswAddrIncSingle) {
        return;
    }
    const uint32_t step = 1u << (csw_ & kCswSizeMask);
    const uint32_t span = config_.autoIncrementSpan;
    tar_ = (tar_ & ~(span - 1)) | ((tar_ + step) & (span - 1));
}

ApRead MemAp::Read(uint8_t address) {
    switch (address) {
        case kMemApCsw:
            return {csw_, false};
        case kMemApTar:
            return {tar_, false};
        case kMemApDrw: {
            uint32_t value = 0;
            if (!Transfer(tar_, false, value, false)) {
                return {0, true};
            }
            Increment();
            return {value, false};
        }
        case kMemApBd0:
        case kMemApBd0 + 4:
        case kMemApBd0 + 8:
        case kMemApBd0 + 12: {
            uint32_t value = 0;
            if (!Transfer((tar_ & ~0xFu) | (address & 0xCu), false, value, true)) {
                return {0, true};
            }
            return {value, false};
        }
        case kApCfg:
            return {config_.cfg, false};
        case kApBase:
            return {config_.base, false};
        case kApIdr:
            return {config_.idr, false};
        default:
            return {0, false};
    }
}

bool MemAp::Write(uint8_t address, uint32_t value) {
    switch (address) {
        case kMemApCsw:
            csw_ = (value & kCswWritable) | kCswDeviceEn;
            return true;
        case kMemApTar:
            tar_ = value;
            return true;
        case kMemApDrw:
            if (!Transfer(tar_, true, value, false)) {
                return false;
            }
            Increment();
            return true;
        case kMemApBd0:
        case kMemApBd0 + 4:
        case kMemApBd0 + 8:
        case kMemApBd0 + 12:
            return Transfer((tar_ & ~0xFu) | (address & 0xCu), true, value, true);
        default:
            return true;  // read-only and reserved registers ignore writes
    }
}

}  // namespace qz::sim
