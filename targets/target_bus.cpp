#include "targets/target_bus.h"

#include "QZDap.h"
#include "platform/stop_request.h"
#include "targets/modify_word.h"
#include "targets/probe_access.h"

namespace qz::targets {

bool TargetBus::ModifyWord(uint32_t address, uint32_t clearMask, uint32_t setMask) {
    return ::ModifyWord(
               address, clearMask, setMask, [this](uint32_t a, uint32_t& v) { return ReadWord(a, v); },
               [this](uint32_t a, uint32_t v) { return WriteWord(a, v); }) == 1;
}

namespace {

// Every access is one probe exchange; after a stop request none is started (they fail), so each
// sequence and poll over the bus ends at its next step.
class ProbeLibraryBus final : public TargetBus {
public:
    bool ReadWord(uint32_t address, uint32_t& value) override { return qz::targets::ReadWord(address, value); }
    bool WriteWord(uint32_t address, uint32_t value) override { return qz::targets::WriteWord(address, value); }
    bool ReadHalfWord(uint32_t address, uint16_t& value) override {
        return !Stopped() && QZDAP_ReadD16(address, &value) == 0;
    }
    bool WriteHalfWord(uint32_t address, uint16_t value) override {
        return !Stopped() && QZDAP_WriteD16(address, value) == 0;
    }
    bool ReadBlock(uint32_t address, uint8_t* data, uint32_t length) override {
        return ReadMemory(address, data, length);
    }
    bool WriteBlock(uint32_t address, const uint8_t* data, uint32_t length) override {
        return WriteMemory(address, data, length);
    }

private:
    static bool Stopped() { return qz::platform::StopIsRequested(); }
};

}  // namespace

TargetBus& ProbeBus() {
    static ProbeLibraryBus bus;
    return bus;
}

}  // namespace qz::targets
