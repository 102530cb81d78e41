// The simulated chip's system bus: address ranges routed to devices (RAM, flash, peripheral
// registers). The debugger's MEM-AP and the emulated CPU both go through it, so a peripheral
// sees the same accesses whoever makes them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <vector>

namespace qz::sim {

enum class BusStatus : uint8_t { Ok, Fault };

// Who made an access: some registers behave differently for the debugger (e.g. reads of
// protected flash fail only for the debugger).
enum class BusMaster : uint8_t { Debugger, Cpu };

class BusDevice {
public:
    virtual ~BusDevice() = default;
    // `offset` is relative to the base the device is mapped at; `size` is 1, 2 or 4 and the
    // access is naturally aligned. Sub-word values sit in the low bits of `value`.
    virtual BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) = 0;
    virtual BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) = 0;
    // Plain memory that a CPU emulator may map directly (SRAM); empty for registers and flash.
    virtual std::span<uint8_t> Backing() { return {}; }
    // Memory whose bytes a CPU emulator may read and fetch directly while its writes still go
    // through Write() (flash, whose writes are programming); empty for everything else.
    virtual std::span<uint8_t> ReadBacking() { return {}; }
    // Called on a system reset of the chip.
    virtual void Reset() {}
    // False for a word offset inside a register block that the model does not implement (it
    // reads as 0 and drops writes); the bus reports such accesses. Memory models every offset.
    virtual bool Models(uint32_t /*wordOffset*/) const { return true; }
};

// An access to a register the simulator does not model.
struct UnmodelledAccess {
    uint32_t address;
    uint8_t size;
    bool write;
    BusMaster master;
};

class MemoryBus {
public:
    struct Mapping {
        uint32_t base;
        uint32_t size;  // bytes; base + size never exceeds 2^32
        std::shared_ptr<BusDevice> device;
    };

    // Maps `device` over [base, base + size). Overlapping an existing mapping is a programming error.
    void Map(uint32_t base, uint32_t size, std::shared_ptr<BusDevice> device);

    // Unmapped addresses and misaligned accesses fault, as on the AHB of a Cortex-M part.
    BusStatus Read(uint32_t address, uint8_t size, uint32_t& value, BusMaster master = BusMaster::Debugger);
    BusStatus Write(uint32_t address, uint8_t size, uint32_t value, BusMaster master = BusMaster::Debugger);

    // Called after every successful write by the debugger, so a CPU emulator can drop code it
    // translated from that address.
    using WriteObserver = std::function<void(uint32_t address, uint8_t size)>;
    void OnDebuggerWrite(WriteObserver observer);
    // Called after every successful write by any master (a register write may erase flash).
    using AnyWriteObserver = std::function<void(uint32_t address, uint8_t size, BusMaster master)>;
    void OnAnyWrite(AnyWriteObserver observer);

    // Each address of an unmodelled register is reported once, to `observer`; with
    // `busErrors` such accesses fault instead of reading 0 and dropping writes.
    using UnmodelledObserver = std::function<void(const UnmodelledAccess&)>;
    void OnUnmodelled(UnmodelledObserver observer) { unmodelledObserver_ = std::move(observer); }
    void SetUnmodelledAreBusErrors(bool busErrors) { unmodelledAreBusErrors_ = busErrors; }

    void ResetDevices();
    // Called after ResetDevices has reset every device (a chip whose other core sits on another
    // view of the same devices resets that core too).
    void OnReset(std::function<void()> observer) { resetObservers_.push_back(std::move(observer)); }
    // Another view of the same devices (a second core's bus): every successful write here is also
    // shown to `other`'s write observers, so a core there drops code that changed under it.
    void RelayWritesTo(std::weak_ptr<MemoryBus> other) { relays_.push_back(std::move(other)); }
    // The same towards a bus that outlives this one.
    void RelayWritesTo(MemoryBus& other) { lastingRelays_.push_back(&other); }
    const std::vector<Mapping>& Mappings() const { return mappings_; }
    const Mapping* Find(uint32_t address) const;

private:
    std::vector<Mapping> mappings_;
    std::vector<WriteObserver> observers_;
    std::vector<AnyWriteObserver> anyWriteObservers_;
    std::vector<std::function<void()>> resetObservers_;
    std::vector<std::weak_ptr<MemoryBus>> relays_;
    std::vector<MemoryBus*> lastingRelays_;
    UnmodelledObserver unmodelledObserver_;
    bool unmodelledAreBusErrors_ = false;
    std::set<uint32_t> unmodelledReported_;

    // False when the access goes no further: an unmodelled register under the bus-error rule.
    bool PassUnmodelled(const Mapping& m, uint32_t address, uint8_t size, bool write, BusMaster master);
    void NotifyWrite(uint32_t address, uint8_t size, BusMaster master);
};

}  // namespace qz::sim
