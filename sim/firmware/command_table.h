// Dispatch table of the simulated probe firmware: one handler per CMSIS-DAP or vendor command
// byte. Command groups register their handlers from their own files (firmware_modules.cpp
// lists the groups), so new commands plug in without touching the dispatcher.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace qz::sim {

class ProbeFirmware;

// The reply being built for one command. It never grows beyond the probe's packet size:
// bytes past it are dropped, as a firmware with a fixed packet buffer would.
class DapReply {
public:
    explicit DapReply(size_t capacity) : capacity_(capacity) {}
    void Put8(uint8_t v) {
        if (bytes_.size() < capacity_)
            bytes_.push_back(v);
    }
    void Put16(uint16_t v) {
        Put8(static_cast<uint8_t>(v));
        Put8(static_cast<uint8_t>(v >> 8));
    }
    void Put32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            Put8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void PutBytes(std::span<const uint8_t> data) {
        for (uint8_t b : data)
            Put8(b);
    }
    size_t Capacity() const { return capacity_; }
    size_t Size() const { return bytes_.size(); }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    size_t capacity_;
    std::vector<uint8_t> bytes_;
};

// `request` holds the command byte at [0] and only the bytes the host actually sent (a HID
// request is the whole report behind the report id). A handler appends the whole reply,
// echo byte included.
using DapHandler =
    std::function<void(ProbeFirmware& firmware, std::span<const uint8_t> request, DapReply& reply)>;

class CommandTable {
public:
    // Registers (or replaces) the handler of one command byte.
    void Register(uint8_t command, DapHandler handler) { handlers_[command] = std::move(handler); }
    const DapHandler* Find(uint8_t command) const {
        const DapHandler& h = handlers_[command];
        return h ? &h : nullptr;
    }

private:
    std::array<DapHandler, 256> handlers_{};
};

}  // namespace qz::sim
