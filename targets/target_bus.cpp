/*
 * Builds read-modify-write sequences and access lists from a bus's single accesses, and implements
 * the bus over the probe library. In ProbeLibraryBus the single and block accesses pass through
 * Run, which checks for a stop, makes the call and notes the outcome. Lists bypass Run and do the
 * same checks themselves. ProbeBus hands out the one shared instance.
 */
#include "targets/target_bus.h"

#include "QZDap.h"
#include "platform/stop_request.h"
#include "targets/failure_cause.h"
#include "targets/modify_word.h"
#include "targets/write_behind_bus.h"

namespace qz::targets {

bool TargetBus::ModifyWord(uint32_t address, uint32_t clearMask, uint32_t setMask) {
    // The leading :: picks the free function, which the member of the same name would otherwise
    // hide. It gets this bus's own word accesses as callbacks and answers 1 on success.
    return ::ModifyWord(
               address, clearMask, setMask, [this](uint32_t a, uint32_t& v) { return ReadWord(a, v); },
               [this](uint32_t a, uint32_t v) { return WriteWord(a, v); }) == 1;
}

bool TargetBus::ModifyAndReadBack(uint32_t address, uint32_t clearMask, uint32_t setMask) {
    uint32_t value = 0;
    if (!ReadWord(address, value)) {
        return false;
    }
    WriteBehindBus posted(*this, WriteBehindBus::OnFailure::Stop);
    // The outcome of the posted write is not looked at here; the read-back's result stands for
    // both. The word it reads only overwrites `value`.
    posted.Post(address, ModifiedWord(value, clearMask, setMask));
    return static_cast<bool>(posted.ReadWord(address, value));
}

size_t TargetBus::RunAccesses(std::span<BusAccess> accesses) {
    for (size_t i = 0; i < accesses.size(); ++i) {
        BusAccess& a = accesses[i];
        // Starts as failed, so an entry of a kind outside the switch ends the list.
        BusResult ok = false;
        switch (a.kind) {
            case BusAccess::Kind::WriteWord:
                ok = WriteWord(a.address, a.value);
                break;
            case BusAccess::Kind::ReadBlock:
                ok = ReadBlock(a.address, a.buffer, a.length);
                break;
            case BusAccess::Kind::ReadWord:
                ok = ReadWord(a.address, a.value);
                break;
            case BusAccess::Kind::WriteBlock:
                ok = WriteBlock(a.address, a.buffer, a.length);
                break;
        }
        if (!ok) {
            // ResultOf maps the not-run mark to Failed. A failure without a probe word must get
            // that mark, since a stored 0 would be decoded as a probe word instead.
            a.result = ok.word() != 0 ? ok.word() : QZDAP_ACCESS_NOT_RUN;
            return i;
        }
    }
    return accesses.size();
}

namespace {

// Every access is one probe exchange; after a stop request none is started (they fail), so each
// sequence and poll over the bus ends at its next step. Every failure is noted as the cause of
// the operation under way.
class ProbeLibraryBus final : public TargetBus {
public:
    BusResult ReadWord(uint32_t address, uint32_t& value) override {
        return Run(address, [&] { return QZDAP_ReadD32(address, &value); });
    }
    BusResult WriteWord(uint32_t address, uint32_t value) override {
        return Run(address, [&] { return QZDAP_WriteD32(address, value); });
    }
    BusResult ReadHalfWord(uint32_t address, uint16_t& value) override {
        return Run(address, [&] { return QZDAP_ReadD16(address, &value); });
    }
    BusResult WriteHalfWord(uint32_t address, uint16_t value) override {
        return Run(address, [&] { return QZDAP_WriteD16(address, value); });
    }
    BusResult ReadBlock(uint32_t address, uint8_t* data, uint32_t length) override {
        // The library takes the address by pointer, so it gets a copy and the failure note keeps
        // the start address.
        uint32_t at = address;
        return Run(address, [&] { return QZDAP_ReadMem(&at, data, length); });
    }
    BusResult WriteBlock(uint32_t address, const uint8_t* data, uint32_t length) override {
        return WriteMemory(address, data, length, 0);
    }
    BusResult WriteByte(uint32_t address, uint8_t value) override {
        return Run(address, [&] { return QZDAP_WriteD8(address, value); });
    }
    BusResult WriteCode(uint32_t address, const uint8_t* data, uint32_t length) override {
        // Differs from WriteBlock only in the last argument, which asks for the fence after the
        // write.
        return WriteMemory(address, data, length, 1);
    }

    // One list through QZDAP_RunAccesses, handed down as it is: the same transfers as the single
    // calls, batched below.
    size_t RunAccesses(std::span<BusAccess> accesses) override {
        // An empty list succeeds, as 0 equals its size; the stop check below needs a first entry
        // to name.
        if (accesses.empty()) {
            return 0;
        }
        if (Stopped()) {
            NoteAccessFailure(BusResult::Kind::Stopped, accesses.front().address);
            return 0;
        }
        const int32_t failed = QZDAP_RunAccesses(accesses.data(), static_cast<int32_t>(accesses.size()));
        // The library answers the failed index, the list's size on success, or a negative number.
        // For five accesses, 5 notes nothing, 2 notes the result of accesses[2], and -1 is taken
        // as a plain failure at index 0, because then no entry's own result can be relied on.
        const size_t at = failed < 0 ? 0 : static_cast<size_t>(failed);
        if (at < accesses.size()) {
            NoteAccessFailure(failed < 0 ? BusResult(false) : ResultOf(accesses[at]), accesses[at].address);
        }
        return at;
    }

    bool BatchesLists() const override { return true; }

private:
    static bool Stopped() { return qz::platform::StopIsRequested(); }
    template <typename Call>
    static BusResult Run(uint32_t address, Call&& call) {
        // The call is made only when no stop is pending. NoteAccessFailure is handed successes
        // too, along with the address.
        const BusResult result = Stopped() ? BusResult::Kind::Stopped : BusResult::FromProbeWord(call());
        NoteAccessFailure(result, address);
        return result;
    }
    static BusResult WriteMemory(uint32_t address, const uint8_t* data, uint32_t length, int32_t fenceAfter) {
        uint32_t at = address;
        return Run(address,
                   [&] { return QZDAP_WriteMem(&at, const_cast<uint8_t*>(data), length, fenceAfter); });
    }
};

}  // namespace

TargetBus& ProbeBus() {
    // Created on the first call and shared by all later ones.
    static ProbeLibraryBus bus;
    return bus;
}

}  // namespace qz::targets
