// The module state the debug layers share: the exchange of the open probe, the link records,
// the wire kind, the selected access port, the last CSW read and the JTAG chain table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "probe/dap_exchange.h"
#include "probe/jtag_sequence.h"
#include "probe/link_record.h"

namespace qz::probe {

class Riscv_CustomProtocol;

inline constexpr int kChainIdcodes = 10;

// Neither DTM instruction (dtmcs 0x10, dmi 0x11): the next DTM access loads its instruction.
inline constexpr uint32_t kDtmInstructionUnknown = 0;

// The RISC-V debug transport's module state; it outlives connections (the DTM's instruction
// register is only known unknown again after a TAP reset or a foreign IR load).
struct RiscvModuleState {
    std::shared_ptr<Riscv_CustomProtocol> dmiObject;  // made by each RISC-V debug initialisation
    uint32_t dtmIdleCycles = 0;
    uint32_t dmiAddressBits = 0;
    uint32_t lastDtmInstruction = kDtmInstructionUnknown;
    bool impebreak = false;  // dmstatus.impebreak at the last initialisation
};

struct JtagChainTable {
    std::array<uint32_t, kChainIdcodes> idcodes{};
    int reported = 0;                     // number last handed out by GetJtagDeviceInfo
    std::array<uint8_t, 65> irLengths{};  // measured at the last chain scan
};

// Sequences queued for one DAP_JTAG_Sequence exchange (used by the RISC-V transport).
struct JtagQueue {
    JtagSequenceList sequences;
    std::vector<uint8_t> captured;  // TDO bytes of the last flush, in the order they were queued
};

// What the library knows of the access port's CSW and of the debug port's SELECT, so that an
// access need not read them first. Known only after an access to them succeeded; forgotten at
// every failed transfer, ABORT, reset, reconnect, AP change and raw pass-through.
struct ApRegisterCache {
    bool cswKnown = false;
    uint32_t cswAp = 0;  // the AP whose CSW `DebugSession::cachedCsw` holds
    bool selectKnown = false;
    uint32_t select = 0;

    void Forget() { *this = ApRegisterCache{}; }
};

struct DebugSession {
    DapExchange* exchange = nullptr;  // null while no probe is open
    std::array<LinkRecord, kLinkRecordCount> links{};
    int deviceIndex = 0;  // `CurrentDeviceIndex`
    int wireKind = kWireKindJtag;
    uint32_t currentAp = 0;
    uint32_t cachedCsw = 0;
    ApRegisterCache apCache;
    JtagChainTable chain;
    bool jtagQueueing = false;
    bool fenceAfterWrite = false;  // RISC-V: fence after the memory write under way
    RiscvModuleState riscv;

    LinkRecord& Link() { return links[static_cast<size_t>(deviceIndex) % links.size()]; }
    void ClearLinks() { links.fill(LinkRecord{}); }
};

}  // namespace qz::probe
