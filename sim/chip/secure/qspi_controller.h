// The QSPI controller of the flashless series-32101 parts and the serial NOR flash behind it
// (serial_nor_flash.h). Registers (qspi:: offsets, the same at 0x40025800 and 0x50025800):
// control (bit 0 enable, bit 14 busy, bit 22 stop on match, bit 23 match when any masked bit
// matches), device configuration, status (bit 1 transfer complete, bit 2 FIFO ready, bit 3
// status match), status clear, data length (bytes - 1), transfer configuration (instruction,
// line modes, address size, dummy cycles, functional mode), address, alternate bytes, data,
// and the automatic polling's mask, match and interval.
//
// A transfer starts, while the controller is enabled, with the configuration write when it has
// no address phase, else with the address write (not in memory-mapped mode); a new start ends a
// transfer still under way. Indirect write sends the bytes written to the data register, indirect
// read answers word reads of it, each until data length + 1 bytes; automatic polling reads the
// flash's status once per status-register read until the masked match, ending there with stop on
// match. The flash also shows at the flash aliases (the window, offset = address - alias base);
// the debugger's reads of it fault while a transfer is under way. Clearing the enable bit ends a
// transfer under way.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/bus/memory_bus.h"
#include "sim/chip/secure/serial_nor_flash.h"

namespace qz::sim {

namespace qspi {
inline constexpr uint32_t kNonSecureBase = 0x40025800;
inline constexpr uint32_t kSecureBase = 0x50025800;
inline constexpr uint32_t kRegisterSpan = 0x400;
inline constexpr uint32_t kCtl = 0x00;
inline constexpr uint32_t kDcfg = 0x04;
inline constexpr uint32_t kStat = 0x08;
inline constexpr uint32_t kStatc = 0x0C;
inline constexpr uint32_t kDtlen = 0x10;
inline constexpr uint32_t kTcfg = 0x14;
inline constexpr uint32_t kAddr = 0x18;
inline constexpr uint32_t kAlte = 0x1C;
inline constexpr uint32_t kData = 0x20;
inline constexpr uint32_t kStatMask = 0x24;
inline constexpr uint32_t kStatMatch = 0x28;
inline constexpr uint32_t kInterval = 0x2C;
inline constexpr uint32_t kCtlEnable = 1u << 0;
inline constexpr uint32_t kCtlBusy = 1u << 14;
inline constexpr uint32_t kCtlStopOnMatch = 1u << 22;
inline constexpr uint32_t kCtlMatchAny = 1u << 23;
inline constexpr uint32_t kStatTransferComplete = 1u << 1;
inline constexpr uint32_t kStatFifoReady = 1u << 2;
inline constexpr uint32_t kStatMatchFlag = 1u << 3;
inline constexpr uint32_t kFunctionalModeShift = 26;
inline constexpr uint32_t kIndirectWrite = 0;
inline constexpr uint32_t kIndirectRead = 1;
inline constexpr uint32_t kAutoPolling = 2;
inline constexpr uint32_t kMemoryMapped = 3;
// 0x500A0030: a word the host sets around QSPI work (kept as written, like the clock words).
inline constexpr uint32_t kSecurityBlock = 0x500A0000;
inline constexpr uint32_t kSecurityBlockSpan = 0x100;
}  // namespace qspi

struct QspiFaults {
    bool stuckBusy = false;  // the busy bit never clears
};

class QspiController : public BusDevice, public std::enable_shared_from_this<QspiController> {
public:
    explicit QspiController(uint32_t flashBytes);

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    void Reset() override;

    // The flash as the memory window shows it.
    std::shared_ptr<BusDevice> Window();
    uint32_t FlashSize() const { return static_cast<uint32_t>(flash_.Bytes().size()); }
    SerialNorFlash& Flash() { return flash_; }
    const SerialNorFlash& Flash() const { return flash_; }
    QspiFaults& Faults() { return faults_; }
    bool Busy() const { return active_ || faults_.stuckBusy; }

private:
    uint32_t FunctionalMode() const { return (tcfg_ >> qspi::kFunctionalModeShift) & 3u; }
    bool HasDataPhase() const;
    uint32_t Length() const { return dtlen_ + 1; }
    void Start();
    void Complete();
    void Poll();
    uint32_t ReadStat();

    SerialNorFlash flash_;
    QspiFaults faults_;
    std::shared_ptr<BusDevice> window_;
    uint32_t ctl_ = 0;
    uint32_t dcfg_ = 0;
    uint32_t flags_ = 0;
    uint32_t dtlen_ = 0;
    uint32_t tcfg_ = 0;
    uint32_t addr_ = 0;
    uint32_t alte_ = 0;
    uint32_t mask_ = 0;
    uint32_t match_ = 0;
    uint32_t interval_ = 0;
    uint32_t lastPolled_ = 0;
    bool active_ = false;
    uint32_t moved_ = 0;  // data bytes of the transfer under way
};

}  // namespace qz::sim
