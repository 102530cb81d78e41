/*
 * Turns a classic chip configuration into one for the secure part: it builds the flash controller
 * from the model's sizes, installs it as the series flash, and adds the devices and aliases that
 * make one peripheral answer at two addresses. A register block with a secure and a non-secure
 * base is one shared object listed twice, so a write through either base is seen through the
 * other.
 */
#include "sim/chip/secure/secure_chip.h"

#include <map>
#include <memory>

#include "sim/chip/fmc_steps.h"
#include "sim/chip/free_watchdog.h"
#include "sim/chip/word_registers.h"
#include "sim/core/cortex_m_regs.h"

namespace qz::sim {

namespace {

constexpr uint32_t kRcuNonSecure = 0x40023800;
constexpr uint32_t kRcuSecure = 0x50023800;
constexpr uint32_t kRcuSpan = 0x400;
constexpr uint32_t kRcuLowSpeedOscillator = 0x74;
constexpr uint32_t kOscillatorOn = 1u << 0;
constexpr uint32_t kOscillatorReady = 1u << 1;
constexpr uint32_t kSecureSram = 0x30000000;
constexpr uint32_t kSecureWatchdog = 0x50003000;
constexpr uint32_t kScsNonSecureAlias = 0xE002E000;

// Words kept as written; the low-speed oscillator is ready as soon as it is on.
class SecureClockUnit : public BusDevice {
public:
    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) override {
        uint32_t word = words_[offset & ~3u];
        // The ready bit is worked out on each read and what was written there is ignored: a stored
        // 0x1 reads back as 0x3, a stored 0x2 as 0x0.
        if ((offset & ~3u) == kRcuLowSpeedOscillator) {
            word = (word & ~kOscillatorReady) | ((word & kOscillatorOn) ? kOscillatorReady : 0);
        }
        value = fmcsteps::PartOfWord(word, offset, size);
        return BusStatus::Ok;
    }
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) override {
        if (size != 4) {
            return BusStatus::Fault;
        }
        words_[offset] = value;
        return BusStatus::Ok;
    }
    void Reset() override { words_.clear(); }

private:
    std::map<uint32_t, uint32_t> words_;
};

}  // namespace

void FitSecureController(ClassicChipConfig& chip, const chipdb::ChipModel& model) {
    SecureFmcLayout layout;
    layout.flashSize = model.flashBytes;
    if (model.flashBytes == 0) {
        // The serial flash behind the QSPI controller, and the word the host sets around QSPI work.
        layout.qspi = std::make_shared<QspiController>(model.qspiBytes);
        chip.extraDevices.push_back(ExtraDevice{qspi::kNonSecureBase, qspi::kRegisterSpan, layout.qspi});
        chip.extraDevices.push_back(ExtraDevice{qspi::kSecureBase, qspi::kRegisterSpan, layout.qspi});
        chip.extraDevices.push_back(ExtraDevice{qspi::kSecurityBlock, qspi::kSecurityBlockSpan,
                                                std::make_shared<WordRegisters>(qspi::kSecurityBlockSpan)});
    }
    // A model without a page size keeps the layout's default of 2048 bytes.
    layout.pageSize = chipdb::ChipOf(model).pageSize != 0 ? chipdb::ChipOf(model).pageSize : layout.pageSize;
    auto controller = std::make_shared<SecureFmc>(layout);
    // The controller looks these words up ahead of its own registers and drops writes to them.
    for (const auto& [offset, value] : chip.fmcIdWords) {
        controller->SetReadOnlyWord(offset, value);
    }
    chip.seriesFlash = controller;
    chip.clockUnitBase = 0;
    auto clocks = std::make_shared<SecureClockUnit>();
    chip.extraDevices.push_back(ExtraDevice{kRcuNonSecure, kRcuSpan, clocks});
    chip.extraDevices.push_back(ExtraDevice{kRcuSecure, kRcuSpan, clocks});
    chip.aliases.push_back(DeviceAlias{chip.sramBase, kSecureSram});
    chip.aliases.push_back(DeviceAlias{chip.freeWatchdogBase, kSecureWatchdog});
    chip.aliases.push_back(DeviceAlias{cortexm::kScsBase, kScsNonSecureAlias});
}

SecureFmc* SecureFmcOf(ClassicChip& chip) {
    // An empty series flash and a controller of another type both give null. The configuration
    // still owns the object behind the returned pointer.
    return dynamic_cast<SecureFmc*>(chip.Config().seriesFlash.get());
}

}  // namespace qz::sim
