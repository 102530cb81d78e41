// The exported link, JTAG, debug back-end, register and memory functions. Each runs to
// completion on the caller's thread; no exception leaves them.
#include <array>
#include <span>

#include "probe/dap_commands.h"
#include "probe/dap_result.h"
#include "probe/debug_state.h"
#include "probe/include/QZDapDebug.h"
#include "probe/jtag_chain.h"
#include "probe/link_config.h"
#include "probe/qzdap_arm.h"

using namespace qz::probe;

namespace {

constexpr int kIdListWords = 256;

template <typename Fn>
auto Guarded(Fn fn, decltype(fn()) onThrow = kDapMissing) -> decltype(fn()) {
    try {
        return fn();
    } catch (...) {
        return onThrow;
    }
}

bool HaveDevice() {
    return Debug().session.exchange != nullptr;
}

// The Arm register exports need the Arm debug mode and a back end.
QZDap_Core* ArmBackEnd() {
    DebugState& d = Debug();
    return d.debugMode == 0 ? d.backEnd.get() : nullptr;
}

}  // namespace

extern "C" {

uint32_t HIDDev_DAP_Configure(int wire, int32_t clockHz) {
    return Guarded([&]() -> uint32_t {
        const std::string text = LinkConfigText(wire, clockHz);
        if (text.empty()) {
            return kDapBadArgument;
        }
        if (!HaveDevice()) {
            return kDapMissing;
        }
        DebugState& d = Debug();
        d.backEnd.reset();
        d.backEnd = std::make_unique<QZDap_Core>(d.session);
        return ConfigureLink(d.session, text);
    });
}

uint32_t HIDDev_DAP_List(uint32_t* ids, int* count) {
    return Guarded([&]() -> uint32_t {
        DebugState& d = Debug();
        if (d.backEnd == nullptr) {
            return kDapClassTransfer | kDapMissing;
        }
        if (ids == nullptr || count == nullptr) {
            return kDapBadArgument;
        }
        uint32_t w = IdentifyTarget(d.session, std::span<uint32_t>(ids, kIdListWords), *count);
        if (w != kDapOk) {
            return ComposeIdentifyFailure(w);
        }
        return *count > kIdListWords ? kDapClassTransfer : kDapOk;
    });
}

uint32_t HIDDev_SWJ_Pins(int level) {
    return Guarded([&]() -> uint32_t {
        if (!HaveDevice()) {
            return kDapMissing;
        }
        DapCommands dap(*Debug().session.exchange);
        return dap.SwjPins(level);
    });
}

uint32_t QZDAP_SelectJtagDevice(int index) {
    if (!HaveDevice()) {
        return kDapMissing;
    }
    LinkRecord& link = Debug().session.Link();
    if (index < 0 || index >= link.deviceCount) {
        return kDapMissing;
    }
    link.selectedDevice = static_cast<uint8_t>(index);
    return kDapOk;
}

int QZDAP_GetJtagDeviceInfo(uint32_t* idcodes, uint8_t* irLengths) {
    DebugState& d = Debug();
    if (d.backEnd == nullptr || idcodes == nullptr) {
        return 0;
    }
    return GetJtagDeviceInfo(d.session, idcodes, irLengths);
}

uint32_t QZDAP_WriteIR(uint8_t instruction) {
    return Guarded([&]() -> uint32_t {
        if (!HaveDevice()) {
            return kDapMissing;
        }
        return IrScan(Debug().session, instruction) ? kDapOk : kDapMissing;
    });
}

uint32_t QZDAP_WriteDR(uint8_t* tdi, uint8_t* tdo, uint8_t bits) {
    return Guarded([&]() -> uint32_t {
        if (!HaveDevice() || tdi == nullptr || tdo == nullptr || bits == 0) {
            return kDapMissing;
        }
        const size_t bytes = (bits + 7u) / 8u;
        const BitBuffer in(std::span<const uint8_t>(tdi, bytes), bits);
        return DrScan(Debug().session, in, std::span<uint8_t>(tdo, bytes), nullptr, true) ? kDapOk
                                                                                          : kDapMissing;
    });
}

uint32_t QZDAP_DebugInit(int mode) {
    return Guarded([&]() -> uint32_t {
        DebugState& d = Debug();
        d.debugMode = mode;
        d.backEnd.reset();
        if (mode != 0) {
            BackEndFactory make = RiscvBackEndFactory();
            d.backEnd = make != nullptr ? make(d.session) : nullptr;
        } else {
            d.backEnd = std::make_unique<QZDap_ARM>(d.session);
        }
        if (d.backEnd == nullptr) {
            return kDapMissing;
        }
        return d.backEnd->DebugInit();
    });
}

uint32_t QZDAP_DebugDeInit(void) {
    return Guarded([&]() -> uint32_t {
        QZDap_Core* backEnd = Debug().backEnd.get();
        return backEnd != nullptr ? backEnd->DebugDeInit() : kDapMissing;
    });
}

uint32_t QZDAP_InitAP(void) {
    return Guarded([&]() -> uint32_t {
        QZDap_Core* backEnd = Debug().backEnd.get();
        return backEnd != nullptr ? backEnd->InitAP() : kDapMissing;
    });
}

uint32_t QZDAP_SelectAP(int ap) {
    return Guarded([&]() -> uint32_t {
        QZDap_Core* arm = ArmBackEnd();
        if (arm == nullptr) {
            return kDapMissing;
        }
        const uint32_t apsel = static_cast<uint32_t>(ap) & 0xFFu;
        uint32_t w = arm->WriteDP(0x8, apsel << 24);
        if (w == kDapOk) {
            Debug().session.currentAp = apsel;
        }
        return w;
    });
}

uint32_t QZDAP_ReadDP(uint8_t reg, uint32_t* value) {
    return Guarded([&]() -> uint32_t {
        QZDap_Core* arm = ArmBackEnd();
        if (arm == nullptr) {
            return kDapMissing;
        }
        if (value == nullptr) {
            return kDapBadArgument;
        }
        return arm->ReadDP(reg, *value);
    });
}

uint32_t QZDAP_WriteDP(uint8_t reg, uint32_t value) {
    return Guarded([&]() -> uint32_t {
        QZDap_Core* arm = ArmBackEnd();
        if (arm == nullptr) {
            return kDapMissing;
        }
        uint32_t w = arm->WriteDP(reg, value);
        if (w == kDapOk && reg == 0x8) {
            Debug().session.currentAp = value >> 24;
        }
        return w;
    });
}

uint32_t QZDAP_ReadAP(uint8_t reg, uint32_t* value) {
    return Guarded([&]() -> uint32_t {
        QZDap_Core* arm = ArmBackEnd();
        if (arm == nullptr) {
            return kDapMissing;
        }
        if (value == nullptr) {
            return kDapBadArgument;
        }
        return arm->ReadAP(reg, *value);
    });
}

uint32_t QZDAP_WriteAP(uint8_t reg, uint32_t value) {
    return Guarded([&]() -> uint32_t {
        QZDap_Core* arm = ArmBackEnd();
        return arm != nullptr ? arm->WriteAP(reg, value) : kDapMissing;
    });
}

uint32_t QZDAP_GetARMRegs(uint32_t* coreRegs, uint32_t* fpRegs, uint64_t mask) {
    return Guarded([&]() -> uint32_t {
        QZDap_Core* arm = ArmBackEnd();
        return arm != nullptr ? arm->GetARMRegs(coreRegs, fpRegs, mask) : kDapMissing;
    });
}

uint32_t QZDAP_SetARMRegs(uint32_t* coreRegs, uint32_t* fpRegs, uint64_t mask) {
    return Guarded([&]() -> uint32_t {
        QZDap_Core* arm = ArmBackEnd();
        return arm != nullptr ? arm->SetARMRegs(coreRegs, fpRegs, mask) : kDapMissing;
    });
}

#define QZDAP_MEMORY_EXPORT(call)                                \
    return Guarded([&]() -> uint32_t {                           \
        QZDap_Core* backEnd = Debug().backEnd.get();             \
        return backEnd != nullptr ? backEnd->call : kDapMissing; \
    })

uint32_t QZDAP_ReadD32(uint32_t address, uint32_t* value) {
    if (value == nullptr) {
        return kDapBadArgument;
    }
    QZDAP_MEMORY_EXPORT(ReadD32(address, *value));
}

uint32_t QZDAP_ReadD16(uint32_t address, uint16_t* value) {
    if (value == nullptr) {
        return kDapBadArgument;
    }
    QZDAP_MEMORY_EXPORT(ReadD16(address, *value));
}

uint32_t QZDAP_ReadD8(uint32_t address, uint8_t* value) {
    if (value == nullptr) {
        return kDapBadArgument;
    }
    QZDAP_MEMORY_EXPORT(ReadD8(address, *value));
}

uint32_t QZDAP_WriteD32(uint32_t address, uint32_t value) {
    QZDAP_MEMORY_EXPORT(WriteD32(address, value));
}

uint32_t QZDAP_WriteD16(uint32_t address, uint16_t value) {
    QZDAP_MEMORY_EXPORT(WriteD16(address, value));
}

uint32_t QZDAP_WriteD8(uint32_t address, uint8_t value) {
    QZDAP_MEMORY_EXPORT(WriteD8(address, value));
}

uint32_t QZDAP_ReadBlock(uint32_t address, uint8_t* buffer, uint32_t length) {
    if (buffer == nullptr && length != 0) {
        return kDapBadArgument;
    }
    QZDAP_MEMORY_EXPORT(ReadBlock(address, std::span<uint8_t>(buffer, length)));
}

uint32_t QZDAP_WriteBlock(uint32_t address, uint8_t* buffer, uint32_t length) {
    if (buffer == nullptr && length != 0) {
        return kDapBadArgument;
    }
    QZDAP_MEMORY_EXPORT(WriteBlock(address, std::span<const uint8_t>(buffer, length)));
}

uint32_t QZDAP_ReadMem(uint32_t* address, uint8_t* buffer, uint32_t length) {
    if (address == nullptr || (buffer == nullptr && length != 0)) {
        return kDapBadArgument;
    }
    QZDAP_MEMORY_EXPORT(ReadMem(*address, std::span<uint8_t>(buffer, length)));
}

uint32_t QZDAP_WriteMem(uint32_t* address, uint8_t* buffer, uint32_t length, int fenceAfter) {
    if (address == nullptr || (buffer == nullptr && length != 0)) {
        return kDapBadArgument;
    }
    Debug().session.fenceAfterWrite = fenceAfter != 0;
    QZDAP_MEMORY_EXPORT(WriteMem(*address, std::span<const uint8_t>(buffer, length)));
}

}  // extern "C"
