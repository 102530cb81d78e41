/*
 * Routes an access to the device mapped at its address and announces writes afterwards. Read and
 * Write take the same path: alignment, mapping and bounds, then the check for unmodelled
 * registers, then the device, which gets an offset from its base. Once the device has taken a
 * write, this bus's observers hear of it first and those of the relayed buses next, so an observer
 * that looks at the memory finds the new data.
 */
#include "sim/bus/memory_bus.h"

#include <stdexcept>

namespace qz::sim {

namespace {
bool Aligned(uint32_t address, uint8_t size) {
    return (size == 1 || size == 2 || size == 4) && (address % size) == 0;
}
}  // namespace

void MemoryBus::Map(uint32_t base, uint32_t size, std::shared_ptr<BusDevice> device) {
    // Computed in 64 bits because a range may end exactly at 2^32: 0xE0000000 + 0x20000000 would
    // wrap to 0 in 32 bits and defeat the overlap test.
    const uint64_t end = uint64_t{base} + size;
    if (size == 0 || end > (uint64_t{1} << 32) || !device) {
        throw std::invalid_argument("bad bus mapping");
    }
    for (const Mapping& m : mappings_) {
        if (base < uint64_t{m.base} + m.size && m.base < end) {
            throw std::invalid_argument("overlapping bus mapping");
        }
    }
    mappings_.push_back({base, size, std::move(device)});
}

const MemoryBus::Mapping* MemoryBus::Find(uint32_t address) const {
    for (const Mapping& m : mappings_) {
        // Comparing the distance from the base avoids base + size, which wraps for a mapping
        // ending at 2^32. The returned pointer lasts only until the next Map, which may move the
        // vector's storage.
        if (address >= m.base && address - m.base < m.size) {
            return &m;
        }
    }
    return nullptr;
}

BusStatus MemoryBus::Read(uint32_t address, uint8_t size, uint32_t& value, BusMaster master) {
    const Mapping* m = Find(address);
    if (!Aligned(address, size) || m == nullptr || address - m->base > m->size - size) {
        return BusStatus::Fault;
    }
    if (!PassUnmodelled(*m, address, size, false, master)) {
        return BusStatus::Fault;
    }
    return m->device->Read(address - m->base, size, value, master);
}

bool MemoryBus::PassUnmodelled(const Mapping& m, uint32_t address, uint8_t size, bool write,
                               BusMaster master) {
    if (m.device->Models((address - m.base) & ~3u)) {
        return true;
    }
    // The set is keyed by address alone, so a read and a later write of the same register give one
    // report.
    if (unmodelledReported_.insert(address).second && unmodelledObserver_) {
        unmodelledObserver_(UnmodelledAccess{address, size, write, master});
    }
    return !unmodelledAreBusErrors_;
}

BusStatus MemoryBus::Write(uint32_t address, uint8_t size, uint32_t value, BusMaster master) {
    const Mapping* m = Find(address);
    if (!Aligned(address, size) || m == nullptr || address - m->base > m->size - size) {
        return BusStatus::Fault;
    }
    if (!PassUnmodelled(*m, address, size, true, master)) {
        return BusStatus::Fault;
    }
    const BusStatus status = m->device->Write(address - m->base, size, value, master);
    if (status != BusStatus::Ok) {
        return status;
    }
    NotifyWrite(address, size, master);
    for (const std::weak_ptr<MemoryBus>& relay : relays_) {
        if (const std::shared_ptr<MemoryBus> other = relay.lock()) {
            // Only the notification crosses over, not the write, and NotifyWrite does not relay
            // further, so two buses may relay to each other without looping.
            other->NotifyWrite(address, size, master);
        }
    }
    for (MemoryBus* other : lastingRelays_) {
        other->NotifyWrite(address, size, master);
    }
    return status;
}

void MemoryBus::NotifyWrite(uint32_t address, uint8_t size, BusMaster master) {
    if (master == BusMaster::Debugger) {
        for (const WriteObserver& observer : observers_) {
            observer(address, size);
        }
    }
    for (const AnyWriteObserver& observer : anyWriteObservers_) {
        observer(address, size, master);
    }
}

void MemoryBus::OnDebuggerWrite(WriteObserver observer) {
    observers_.push_back(std::move(observer));
}

void MemoryBus::OnAnyWrite(AnyWriteObserver observer) {
    anyWriteObservers_.push_back(std::move(observer));
}

void MemoryBus::ResetDevices() {
    // A device mapped at two addresses, such as flash with its boot alias, is reset once per
    // mapping.
    for (const Mapping& m : mappings_) {
        m.device->Reset();
    }
    for (const auto& observer : resetObservers_) {
        observer();
    }
}

}  // namespace qz::sim
