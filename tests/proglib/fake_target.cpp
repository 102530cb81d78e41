/*
 * Plays the chip for the library tests: slot calls are logged through Record, which returns a
 * scripted result or 1. Read and one-time-programmable slots move data only when that result is
 * non-zero, so a scripted failure leaves buffers and stored bytes untouched. InstallFakeTarget
 * makes a new instance the current, connected target and lets the test keep adjusting it.
 */
#include "tests/proglib/fake_target.h"

#include <algorithm>
#include <cstring>

#include "proglib/library_state.h"
#include "targets/target_globals.h"

FakeTarget::FakeTarget() {
    FlashBase = 0x08000000;
    FlashKB = 64;
    FlashEnd = FlashBase + 64 * 1024 - 1;
    PageSize = 1024;
    PageCount = 64;
    SRAMBase = 0x20000000;
    SRAMKB = 20;
    SRAMEnd = SRAMBase + 20 * 1024 - 1;
    ResetFlashRegions();
    BuildUniformPageList();
    ResetSRAMRegions();
    SetOPTBytesImage(16, 0xA5);
    OneTPSize = 8;
    otpOnChip = {1, 2, 3, 4, 5, 6, 7, 8};
}

int32_t FakeTarget::Record(const std::string& slot, uint32_t address, uint32_t length) {
    // The progress texts are copied now, so a call keeps those shown at its moment even after the
    // library changes them.
    calls.push_back(
        {slot, address, length, ProgressState->OperationName.Text(), ProgressState->OperationState.Text()});
    const auto scripted = results.find(slot);
    return scripted == results.end() ? 1 : scripted->second;
}

int32_t FakeTarget::CallCount(const std::string& slot) const {
    return int32_t(
        std::count_if(calls.begin(), calls.end(), [&](const FakeCall& call) { return call.slot == slot; }));
}

std::vector<uint32_t> FakeTarget::Lengths(const std::string& slot) const {
    std::vector<uint32_t> lengths;
    for (const FakeCall& call : calls) {
        if (call.slot == slot) {
            lengths.push_back(call.length);
        }
    }
    return lengths;
}

int32_t FakeTarget::ReadRange(uint32_t address, uint32_t length, uint8_t* buffer) {
    const int32_t result = Record("ReadRange", address, length);
    if (result && readFillsAddressBytes) {
        for (uint32_t i = 0; i < length; ++i) {
            buffer[i] = uint8_t(address + i);
        }
    }
    return result;
}

int32_t FakeTarget::ReadOneTPBytes(uint8_t* buffer) {
    const int32_t result = Record("ReadOneTPBytes");
    if (result) {
        // The smaller size wins, since a write may have replaced otpOnChip with a buffer of
        // another length.
        memcpy(buffer, otpOnChip.data(), std::min<size_t>(otpOnChip.size(), size_t(OneTPSize)));
    }
    return result;
}

int32_t FakeTarget::WriteOneTPBytes() {
    const int32_t result = Record("WriteOneTPBytes");
    if (result) {
        otpOnChip.assign(OneTPBuffer.begin(), OneTPBuffer.end());
    }
    return result;
}

FakeTarget& InstallFakeTarget() {
    auto target = std::make_unique<FakeTarget>();
    // Taken before the move, because `target` is empty afterwards. The library owns the object, so
    // the reference is good only while it keeps this target.
    FakeTarget& fake = *target;
    zorlib::SetCurrentTarget(std::move(target));
    TargetConnectState = 1;
    return fake;
}
