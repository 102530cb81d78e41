// Test doubles for the probe's debug layers: an exchange that records every request and
// answers through a responder, and a small CMSIS-DAP probe model behind it with an SWD/JTAG
// debug port, one MEM-AP over RAM, Cortex-M core debug registers and a JTAG TAP chain.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "probe/dap_exchange.h"

namespace qz::probe::test {

using Bytes = std::vector<uint8_t>;

class RecordingExchange : public DapExchange {
public:
    explicit RecordingExchange(bool bulk) : bulk_(bulk) {}
    size_t OutputLength() const override { return bulk_ ? 509 : 65; }
    bool IsBulk() const override { return bulk_; }
    uint32_t Exchange(std::span<const uint8_t> request, std::span<const uint8_t>& reply) override;

    std::function<Bytes(const Bytes&)> responder;
    std::vector<Bytes> requests;
    // The exchange with this index (0-based) fails with `failWord` instead of reaching the responder.
    int failAt = -1;
    uint32_t failWord = 0x300;

private:
    bool bulk_;
    Bytes reply_;
};

struct TapDevice {
    int irLength = 4;
    uint32_t idcode = 0;  // 0: bypass-only device
};

// A bit-level IEEE 1149.1 chain; device 0 is nearest TDO.
class TapChain {
public:
    explicit TapChain(std::vector<TapDevice> devices);
    bool Clock(bool tms, bool tdi);  // returns TDO
    void Reset();

    std::vector<TapDevice> devices;
    std::vector<uint32_t> instruction;
    std::vector<uint32_t> dataRegister;  // what a non-IDCODE, non-BYPASS DR scan updated last

private:
    enum State {
        kReset,
        kIdle,
        kSelectDr,
        kCaptureDr,
        kShiftDr,
        kExit1Dr,
        kPauseDr,
        kExit2Dr,
        kUpdateDr,
        kSelectIr,
        kCaptureIr,
        kShiftIr,
        kExit1Ir,
        kPauseIr,
        kExit2Ir,
        kUpdateIr
    };
    static State Next(State s, bool tms);
    int DrLength(size_t d) const;
    void Capture(bool ir);
    void Update(bool ir);

    State state_ = kReset;
    std::vector<bool> shift_;  // index 0 leaves at TDO
};

class FakeProbe {
public:
    explicit FakeProbe(RecordingExchange& exchange);

    // Debug port and MEM-AP 0.
    uint32_t dpidr = 0x2BA01477;
    uint32_t ctrlStat = 0;
    uint32_t select = 0;
    uint32_t csw = 0x23000040;
    uint32_t tar = 0;
    std::vector<uint32_t> tarWrites;  // every value written to TAR, in order
    bool powerAcks = true;            // acknowledge power-up requests
    bool targetAnswers = true;
    std::map<uint32_t, uint8_t> memory;  // byte-addressed; absent bytes read 0
    uint32_t busErrorBase = 0x40000000;  // accesses from here up set STICKYERR
    // Core debug registers.
    uint32_t dhcsr = 0x00010000;  // S_REGRDY
    uint32_t dcrdr = 0;
    std::map<uint32_t, uint32_t> coreRegs;
    // Injected acknowledges: transfer number (counted over all DAP_Transfer/Block items) -> ack.
    std::map<int, uint8_t> injectedAcks;
    int transfersSeen = 0;
    // Every AP access the port carried out (not those refused): request byte and data.
    std::vector<std::pair<uint8_t, uint32_t>> apAccesses;
    uint16_t matchRetry = 0;
    std::vector<Bytes> swjSequences;
    TapChain* chain = nullptr;

    uint32_t ReadWord(uint32_t address) const;
    void WriteWord(uint32_t address, uint32_t value);

private:
    Bytes Respond(const Bytes& request);
    Bytes Transfer(const Bytes& request);
    Bytes TransferBlock(const Bytes& request);
    Bytes ExecuteCommands(const Bytes& request);
    Bytes JtagSequence(const Bytes& request);
    uint8_t Access(uint8_t request, uint32_t& data);
    uint32_t ApRead(uint32_t address);
    void ApWrite(uint32_t address, uint32_t value);
    uint32_t MemRead(uint32_t address);
    void MemWrite(uint32_t address, uint32_t value);
    void AdvanceTar();
};

}  // namespace qz::probe::test
