#include "targets/target_bus.h"

#include "QZDap.h"
#include "targets/modify_word.h"

namespace qz::targets {

bool TargetBus::ModifyWord(uint32_t address, uint32_t clearMask, uint32_t setMask) {
    return ::ModifyWord(
               address, clearMask, setMask, [this](uint32_t a, uint32_t& v) { return ReadWord(a, v); },
               [this](uint32_t a, uint32_t v) { return WriteWord(a, v); }) == 1;
}

namespace {

class ProbeLibraryBus final : public TargetBus {
public:
    bool ReadWord(uint32_t address, uint32_t& value) override { return QZDAP_ReadD32(address, &value) == 0; }
    bool WriteWord(uint32_t address, uint32_t value) override { return QZDAP_WriteD32(address, value) == 0; }
    bool ReadHalfWord(uint32_t address, uint16_t& value) override {
        return QZDAP_ReadD16(address, &value) == 0;
    }
    bool WriteHalfWord(uint32_t address, uint16_t value) override {
        return QZDAP_WriteD16(address, value) == 0;
    }
    bool ReadBlock(uint32_t address, uint8_t* data, uint32_t length) override {
        uint32_t at = address;
        return QZDAP_ReadMem(&at, data, length) == 0;
    }
    bool WriteBlock(uint32_t address, const uint8_t* data, uint32_t length) override {
        uint32_t at = address;
        return QZDAP_WriteMem(&at, const_cast<uint8_t*>(data), length, 0) == 0;
    }
};

}  // namespace

TargetBus& ProbeBus() {
    static ProbeLibraryBus bus;
    return bus;
}

}  // namespace qz::targets
