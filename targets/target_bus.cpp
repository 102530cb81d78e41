#include "targets/target_bus.h"

#include <vector>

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

size_t TargetBus::RunAccesses(std::span<const BusAccess> accesses) {
    for (size_t i = 0; i < accesses.size(); ++i) {
        const BusAccess& a = accesses[i];
        const bool ok = a.kind == BusAccess::Kind::WriteWord ? WriteWord(a.address, a.value)
                                                             : ReadBlock(a.address, a.data, a.length);
        if (!ok) {
            return i;
        }
    }
    return accesses.size();
}

namespace {

// Every access is one probe exchange; after a stop request none is started (they fail), so each
// sequence and poll over the bus ends at its next step.
class ProbeLibraryBus final : public TargetBus {
public:
    bool ReadWord(uint32_t address, uint32_t& value) override {
        return qz::targets::ReadWord(address, value);
    }
    bool WriteWord(uint32_t address, uint32_t value) override {
        return qz::targets::WriteWord(address, value);
    }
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

    // One list through QZDAP_RunAccesses: the same transfers as the single calls, fewer packets.
    size_t RunAccesses(std::span<const BusAccess> accesses) override {
        if (accesses.empty() || Stopped()) {
            return 0;
        }
        std::vector<QZDAP_Access> list;
        list.reserve(accesses.size());
        for (const BusAccess& a : accesses) {
            const bool write = a.kind == BusAccess::Kind::WriteWord;
            list.push_back({write ? QZDAP_ACCESS_WRITE32 : QZDAP_ACCESS_READMEM, a.address, a.value, a.data, a.length,
                            0});
        }
        const int32_t failed = QZDAP_RunAccesses(list.data(), static_cast<int32_t>(list.size()));
        return failed < 0 ? 0 : static_cast<size_t>(failed);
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
