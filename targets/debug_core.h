// The chip's debug side beyond its memory bus: the probe link, the Arm debug and access ports with
// the core-register image, and the RISC-V debug module's hart 0. Each call says true on success.
// The default is the probe library; tests put a simulated core in its place. A call the stand-in
// does not serve fails.
#pragma once

#include <cstdint>
#include <span>

namespace qz::targets {

class DebugCore {
public:
    virtual ~DebugCore() = default;

    // The probe link: select, open and close the probe, its wire and clock, the id list of the
    // devices on the wire, the reset pin, and the probe's own state word.
    virtual bool SelectProbe(const char* serial);
    virtual bool OpenProbe();
    virtual void CloseProbe();
    virtual bool ConfigureWire(int32_t wire, int32_t clockHz);
    virtual bool ListDevices(std::span<uint32_t> ids, int32_t& count);
    virtual void SetResetPin(int32_t level);
    virtual bool ProbeState(int32_t& state);

    // Debug power-up (mode 0 Arm, 1 RISC-V) and power-down.
    virtual bool DebugInit(int32_t mode);
    virtual bool DebugDeInit();

    // Arm: the access ports' IDR words, the port the memory accesses go through, and single
    // debug-port and access-port register accesses.
    virtual bool ReadAccessPortIds(std::span<uint32_t> idrs);
    virtual bool SelectAccessPort(int32_t port);
    virtual void InitAccessPort();
    virtual bool WriteDebugPort(uint8_t reg, uint32_t value);
    virtual bool ReadAccessPort(uint8_t reg, uint32_t& value);
    virtual bool WriteAccessPort(uint8_t reg, uint32_t value);
    // The core registers `mask` names, into and from `core` (and `fp`, when given).
    virtual bool ReadArmRegisters(uint32_t* core, uint32_t* fp, uint64_t mask);
    virtual bool WriteArmRegisters(const uint32_t* core, uint32_t* fp, uint64_t mask);
    // A word read that answers the probe's own word (0 on success, else its failure word), for
    // the calls that hand that word on.
    virtual uint32_t ReadWordAnswer(uint32_t address, uint32_t& value);

    // RISC-V hart 0.
    virtual bool HaltHart();
    virtual bool RunHart();
    virtual bool StepHart();
    virtual bool ResetHart();
    virtual bool HartIsHalted();
    virtual bool ReadHartRegister(uint32_t number, uint32_t& value);
    virtual bool WriteHartRegister(uint32_t number, uint32_t value);
};

// The probe library's debug side (the process's current probe).
DebugCore& ProbeDebugCore();

}  // namespace qz::targets
