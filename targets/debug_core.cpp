/*
 * Provides the base class that answers for a debug core nobody implements, and the implementation
 * that passes each call to the probe library. The library reports success as 0, which the wrappers
 * turn into true. Most register and hart calls also pass through one check that records a probe
 * that has stopped replying, so a failure further up can be traced to it.
 */
#include "targets/debug_core.h"

#include "QZDap.h"
#include "probe/vendor/vendor_commands.h"
#include "targets/failure_cause.h"

namespace qz::targets {

namespace {

constexpr uint32_t kNoCore = 1;  // the answer of a word read a stand-in does not serve

}  // namespace

bool DebugCore::SelectProbe(const char*) {
    return false;
}
bool DebugCore::OpenProbe() {
    return false;
}
void DebugCore::CloseProbe() {}
bool DebugCore::ConfigureWire(int32_t, int32_t) {
    return false;
}
bool DebugCore::ListDevices(std::span<uint32_t>, int32_t&) {
    return false;
}
void DebugCore::SetResetPin(int32_t) {}
bool DebugCore::ProbeState(int32_t&) {
    return false;
}
bool DebugCore::DebugInit(int32_t) {
    return false;
}
bool DebugCore::DebugDeInit() {
    return false;
}
bool DebugCore::ReadAccessPortIds(std::span<uint32_t>) {
    return false;
}
bool DebugCore::SelectAccessPort(int32_t) {
    return false;
}
void DebugCore::InitAccessPort() {}
bool DebugCore::WriteDebugPort(uint8_t, uint32_t) {
    return false;
}
bool DebugCore::ReadAccessPort(uint8_t, uint32_t&) {
    return false;
}
bool DebugCore::WriteAccessPort(uint8_t, uint32_t) {
    return false;
}
bool DebugCore::ReadArmRegisters(uint32_t*, uint32_t*, uint64_t) {
    return false;
}
bool DebugCore::WriteArmRegisters(const uint32_t*, uint32_t*, uint64_t) {
    return false;
}
// Nonzero because this method hands on the library's answer word, where 0 would mean that a value
// was delivered.
uint32_t DebugCore::ReadWordAnswer(uint32_t, uint32_t&) {
    return kNoCore;
}
bool DebugCore::HaltHart() {
    return false;
}
bool DebugCore::RunHart() {
    return false;
}
bool DebugCore::StepHart() {
    return false;
}
bool DebugCore::ResetHart() {
    return false;
}
bool DebugCore::HartIsHalted() {
    return false;
}
bool DebugCore::ReadHartRegister(uint32_t, uint32_t&) {
    return false;
}
bool DebugCore::WriteHartRegister(uint32_t, uint32_t) {
    return false;
}

namespace {

// A probe that stopped answering is the cause of whatever operation the exchange belonged to.
bool Answered(uint32_t word) {
    const qz::targets::BusResult result = qz::targets::BusResult::FromProbeWord(word);
    // Only a missing reply is recorded. Any other nonzero word still gives false, but names no
    // cause here.
    if (result.kind() == qz::targets::BusResult::Kind::NoReply) {
        qz::targets::NoteAccessFailure(result, 0);
    }
    return word == 0;
}

class ProbeLibraryCore final : public DebugCore {
public:
    bool SelectProbe(const char* serial) override { return HIDDev_SelectIndex(serial) == 0; }
    bool OpenProbe() override { return HIDDev_Open() == 0; }
    void CloseProbe() override { HIDDev_Close(); }
    bool ConfigureWire(int32_t wire, int32_t clockHz) override {
        return HIDDev_DAP_Configure(wire, clockHz) == 0;
    }
    // The library is given no length, so the span must have room for every id it can write;
    // ConnectProbe passes 256 words.
    bool ListDevices(std::span<uint32_t> ids, int32_t& count) override {
        return HIDDev_DAP_List(ids.data(), &count) == 0;
    }
    void SetResetPin(int32_t level) override { HIDDev_SWJ_Pins(level); }
    bool ProbeState(int32_t& state) override { return qz::probe::ProbeGetState(state) == 0; }

    bool DebugInit(int32_t mode) override { return QZDAP_DebugInit(mode) == 0; }
    bool DebugDeInit() override { return QZDAP_DebugDeInit() == 0; }

    bool ReadAccessPortIds(std::span<uint32_t> idrs) override {
        return QZDAP_ReadAPIDRs(idrs.data(), static_cast<int32_t>(idrs.size())) == 0;
    }
    bool SelectAccessPort(int32_t port) override { return Answered(QZDAP_SelectAP(port)); }
    void InitAccessPort() override { QZDAP_InitAP(); }
    bool WriteDebugPort(uint8_t reg, uint32_t value) override { return Answered(QZDAP_WriteDP(reg, value)); }
    bool ReadAccessPort(uint8_t reg, uint32_t& value) override { return Answered(QZDAP_ReadAP(reg, &value)); }
    bool WriteAccessPort(uint8_t reg, uint32_t value) override { return Answered(QZDAP_WriteAP(reg, value)); }
    bool ReadArmRegisters(uint32_t* core, uint32_t* fp, uint64_t mask) override {
        return Answered(QZDAP_GetARMRegs(core, fp, mask));
    }
    // The library reads only the words the mask names.
    bool WriteArmRegisters(const uint32_t* core, uint32_t* fp, uint64_t mask) override {
        // The cast only satisfies the library's parameter type; it relies on the library not
        // writing through the pointer.
        return Answered(QZDAP_SetARMRegs(const_cast<uint32_t*>(core), fp, mask));
    }
    // Returned unconverted and without the no-reply check, so the caller has to interpret the word
    // itself.
    uint32_t ReadWordAnswer(uint32_t address, uint32_t& value) override {
        return QZDAP_ReadD32(address, &value);
    }

    bool HaltHart() override { return Answered(QZDAP_RISCV013_Halt()); }
    bool RunHart() override { return Answered(QZDAP_RISCV013_Run()); }
    bool StepHart() override { return Answered(QZDAP_RISCV013_Step()); }
    bool ResetHart() override { return Answered(QZDAP_RISCV013_Reset()); }
    // Here 0 means halted, so a running hart and a failed query both give false. The answer skips
    // the no-reply check, and a lost probe is not recorded by this call.
    bool HartIsHalted() override { return QZDAP_RISCV013_IsHalted() == 0; }
    bool ReadHartRegister(uint32_t number, uint32_t& value) override {
        return Answered(QZDAP_RISCV013_ReadRegister(&value, number));
    }
    bool WriteHartRegister(uint32_t number, uint32_t value) override {
        // The library takes the value by address; it points at this method's own parameter, so the
        // caller's variable cannot change.
        return Answered(QZDAP_RISCV013_WriteRegister(&value, number));
    }
};

}  // namespace

DebugCore& ProbeDebugCore() {
    // Built on the first call and kept until the process ends, so all targets share one probe
    // connection. SelectProbeByIndex can therefore use it before any target object exists.
    static ProbeLibraryCore core;
    return core;
}

}  // namespace qz::targets
