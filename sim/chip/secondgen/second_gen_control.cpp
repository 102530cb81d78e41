/*
 * Keeps the lock, start and busy state of a flash controller without touching its memories. The
 * KEY pair must clear the main lock before the option keys count at all. A CTL write stores what
 * it may and hands back requests; the controller carries them out and calls StartBusy, and status
 * reads then run the operation down to CompleteOperation.
 */
#include "sim/chip/secondgen/second_gen_control.h"

#include "sim/chip/fmc_steps.h"

namespace qz::sim {

using namespace secondgen;
using fmcsteps::KeyPairOpens;
using fmcsteps::LastBusyRead;

void SecondGenControl::Reset() {
    ctl = kCtlResetValue;
    stat = 0;
    busyReadsLeft_ = 0;
    keyHalfSeen_ = keyLockout_ = false;
    optionKeyHalfSeen_ = optionKeyLockout_ = false;
}

void SecondGenControl::StartBusy(uint32_t reads) {
    stat |= kStatBusy;
    busyReadsLeft_ = reads;
}

void SecondGenControl::CompleteOperation() {
    stat = (stat & ~kStatBusy) | kStatEnd;
    ctl &= ~(kCtlStart | kCtlOptionStart);
    busyReadsLeft_ = 0;
}

uint32_t SecondGenControl::ReadStat(bool stuckBusy) {
    // Copied before the operation can end, so after StartBusy(3) three reads show busy and the
    // fourth shows the end flag.
    const uint32_t value = stat;
    if ((stat & kStatBusy) && !stuckBusy && LastBusyRead(busyReadsLeft_)) {
        CompleteOperation();
    }
    return value;
}

void SecondGenControl::WriteKey(uint32_t value) {
    if ((ctl & kCtlLock) && KeyPairOpens(value, kUnlockKey1, kUnlockKey2, keyHalfSeen_, keyLockout_)) {
        ctl &= ~kCtlLock;
    }
}

void SecondGenControl::WriteOptionKey(uint32_t value) {
    if ((ctl & kCtlLock) || !(ctl & kCtlOptionLock)) {
        return;
    }
    if (KeyPairOpens(value, kOptionKey1, kOptionKey2, optionKeyHalfSeen_, optionKeyLockout_)) {
        ctl &= ~kCtlOptionLock;
    }
}

SecondGenControl::CtlRequests SecondGenControl::WriteCtl(uint32_t value) {
    if (ctl & kCtlLock) {
        return {};  // a locked controller ignores CTL writes; only the keys unlock it
    }
    const uint32_t before = ctl;
    const uint32_t selfKept = kCtlStart | kCtlOptionStart;
    // The start bits keep their old state, the reload bit is never stored, and the option lock can
    // be set here but not cleared: old 1 with written 0 stays 1.
    uint32_t next = (value & ~(selfKept | kCtlOptionReload | kCtlOptionLock)) | (before & selfKept) |
                    ((before | value) & kCtlOptionLock);
    if (next & kCtlLock) {
        next |= kCtlOptionLock;
        keyHalfSeen_ = false;
    }
    CtlRequests requests;
    requests.start = (value & kCtlStart) && !(before & kCtlStart);
    requests.optionStart =
        (value & kCtlOptionStart) && !(before & kCtlOptionStart) && !(before & kCtlOptionLock);
    requests.optionReload = (value & kCtlOptionReload) && !(before & kCtlOptionLock);
    // Stored before CompleteOperation, which clears the start bits in ctl; the other way round, a
    // START kept in next would come back.
    ctl = next;
    if ((requests.start || requests.optionStart) && (stat & kStatBusy)) {
        CompleteOperation();
    }
    return requests;
}

// Unlike CompleteOperation, this ends the operation without setting the end flag; other flags and
// key lockouts stay.
void SecondGenControl::LockAfterReload() {
    ctl = kCtlResetValue;
    stat &= ~kStatBusy;
    busyReadsLeft_ = 0;
}

}  // namespace qz::sim
