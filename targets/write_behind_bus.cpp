#include "targets/write_behind_bus.h"

#include <utility>

namespace qz::targets {

void WriteBehindBus::Post(uint32_t address, uint32_t value) {
    posted_.push_back({BusAccess::Kind::WriteWord, address, value});
}

bool WriteBehindBus::PostModify(uint32_t address, uint32_t clearMask, uint32_t setMask) {
    uint32_t value = 0;
    if (!ReadWord(address, value)) {
        return false;
    }
    Post(address, (value & ~clearMask) | setMask);
    return true;
}

void WriteBehindBus::Flush() {
    if (!posted_.empty()) {
        RunPassingOverFailures(bus_, posted_);
        posted_.clear();
    }
}

bool WriteBehindBus::RunBehindPosted(BusAccess access, uint32_t* readValue) {
    posted_.push_back(access);
    std::vector<BusAccess> list = std::exchange(posted_, {});
    const bool ok = RunPassingOverFailures(bus_, list);
    if (readValue != nullptr) {
        *readValue = list.back().value;
    }
    return ok;
}

bool WriteBehindBus::ReadWord(uint32_t address, uint32_t& value) {
    return RunBehindPosted({BusAccess::Kind::ReadWord, address}, &value);
}

bool WriteBehindBus::WriteWord(uint32_t address, uint32_t value) {
    return RunBehindPosted({BusAccess::Kind::WriteWord, address, value});
}

bool WriteBehindBus::ReadBlock(uint32_t address, uint8_t* data, uint32_t length) {
    return RunBehindPosted({BusAccess::Kind::ReadBlock, address, 0, data, length});
}

bool WriteBehindBus::ReadHalfWord(uint32_t address, uint16_t& value) {
    Flush();
    return bus_.ReadHalfWord(address, value);
}

bool WriteBehindBus::WriteHalfWord(uint32_t address, uint16_t value) {
    Flush();
    return bus_.WriteHalfWord(address, value);
}

bool WriteBehindBus::WriteBlock(uint32_t address, const uint8_t* data, uint32_t length) {
    Flush();
    return bus_.WriteBlock(address, data, length);
}

bool WriteBehindBus::WriteByte(uint32_t address, uint8_t value) {
    Flush();
    return bus_.WriteByte(address, value);
}

bool WriteBehindBus::WriteCode(uint32_t address, const uint8_t* data, uint32_t length) {
    Flush();
    return bus_.WriteCode(address, data, length);
}

size_t WriteBehindBus::RunAccesses(std::span<BusAccess> accesses) {
    Flush();
    return bus_.RunAccesses(accesses);
}

}  // namespace qz::targets
