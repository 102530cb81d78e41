// Option bytes, OTP bytes and read protection.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Zorlib.h"
#include "proglib/library_state.h"
#include "proglib/operation_scope.h"
#include "targets/chip_change_report.h"
#include "targets/target_globals.h"

using namespace zorlib;
using qz::targets::DescribeOptionChange;
using qz::targets::DescribeOtpChange;
using qz::targets::OptionState;
using qz::targets::PeekOptionState;
using qz::targets::WithNote;

namespace {

// Bytes to copy: never past the target's block or the caller's length (negative: none).
size_t CopyLength(int32_t blockSize, int32_t callerLength) {
    // With a block of 16 bytes, a caller's 64 gives 16 and a caller's 8 gives 8. The outer max
    // turns a negative value into 0 before the conversion to size_t, which would otherwise make it
    // a huge count.
    return size_t(std::max(0, std::min(blockSize, callerLength)));
}

// A fresh OTP buffer of OneTPSize bytes, filled from the chip; false when the read fails.
bool ReadOneTPBlock(QZ32MCU& target) {
    // ReadOneTPBytes gets a bare pointer and no length, so the buffer must have its full size
    // before the call.
    target.OneTPBuffer.assign(size_t(std::max(0, target.OneTPSize)), 0);
    return target.ReadOneTPBytes(target.OneTPBuffer.data()) != 0;
}

bool Queryable() {
    return CurrentTarget && TargetConnectState != 0;
}

}  // namespace

extern "C" {

int32_t Zorlib_ConfigReadProtect(int32_t level) {
    if (!CurrentTarget) {
        return 0;
    }
    // The scope lives inside the guarded body: if a target call throws, unwinding still empties
    // the operation name before Guarded returns 0.
    return Guarded<int32_t>(0, [level] {
        OperationScope operation("Config read protect", "Start the read protect Configuration process.");
        if (level < 0 || level > CurrentTarget->HighestReadProtectLevel) {
            // The series would rewrite its option bytes unchanged and still report success.
            return operation.Finish(0, "Setting read protection failed.");
        }
        // Taken before the chip is touched, so that a failure can be reported as the difference
        // between this state and the one found afterwards.
        const OptionState before = PeekOptionState(*CurrentTarget);
        if (CurrentTarget->ConfigReadProtect(level)) {
            return operation.Finish(1, "Setting read protection successfully.");
        }
        // The last argument is empty because the caller gave a level, not option bytes to compare
        // with.
        const std::string text = WithNote("Setting read protection failed.",
                                          DescribeOptionChange(before, PeekOptionState(*CurrentTarget), {}));
        return operation.Finish(0, text.c_str());
    });
}

// Null data is accepted only together with length 0; in that case the image is written as it
// stands.
int32_t Zorlib_SetOPTBytes(const char* data, int32_t length) {
    if (!CurrentTarget || length < 0 || (length > 0 && !data)) {
        return 0;
    }
    return Guarded<int32_t>(0, [&] {
        OperationScope operation("Set option bytes", "Start the option bytes writing process.");
        QZ32MCU& target = *CurrentTarget;
        // Three limits apply: the series' option size, the caller's length and the real size of
        // the image. The last one keeps the copy inside the vector even if the first two are
        // larger.
        const size_t count = std::min(CopyLength(target.OPTBytesSize, length), target.OPTBytesImage.size());
        const OptionState before = PeekOptionState(target);
        // With a count of 0 the data pointer may be null, and memcpy must not be given a null
        // pointer even for zero bytes.
        if (count > 0) {
            // Only the first bytes are replaced. With a 16-byte image and a length of 4, bytes 4
            // to 15 keep what the image already held and go out with the same write.
            memcpy(target.OPTBytesImage.data(), data, count);
        }
        if (target.WriteOPTBytes()) {
            return operation.Finish(1, "Setting option bytes successfully.");
        }
        // Holds just the bytes that were taken from the caller, so the report does not compare
        // bytes nobody asked to change.
        const std::vector<uint8_t> wanted(reinterpret_cast<const uint8_t*>(data),
                                          reinterpret_cast<const uint8_t*>(data) + count);
        const std::string text = WithNote("Setting option bytes failed.",
                                          DescribeOptionChange(before, PeekOptionState(target), wanted));
        return operation.Finish(0, text.c_str());
    });
}

int32_t Zorlib_GetOPTBytes(char* buffer, int32_t length) {
    if (!CurrentTarget || length < 0 || (length > 0 && !buffer)) {
        return 0;
    }
    return Guarded<int32_t>(0, [&] {
        OperationScope operation("Get option bytes", "Start the option bytes reading process.");
        QZ32MCU& target = *CurrentTarget;
        // The read comes first because the copy below is taken from the target's image. When it
        // fails, the caller's buffer is left untouched.
        if (!target.ReadOPTBytes()) {
            return operation.Finish(0, "Getting option bytes failed.");
        }
        // The result does not say how many bytes were copied; a caller with a larger buffer learns
        // the block size from Zorlib_GetOPTBytesLength.
        const size_t count = std::min(CopyLength(target.OPTBytesSize, length), target.OPTBytesImage.size());
        if (count > 0) {
            memcpy(buffer, target.OPTBytesImage.data(), count);
        }
        return operation.Finish(1, "Getting option bytes successfully.");
    });
}

int32_t Zorlib_GetOPTBytesLength(void) {
    return CurrentTarget ? CurrentTarget->OPTBytesSize : 0;
}

int32_t Zorlib_GetOneTPBytesLength(void) {
    return CurrentTarget ? CurrentTarget->OneTPSize : 0;
}

int32_t Zorlib_QZ_GetOneTPBytes(void* buffer, int32_t length) {
    if (!CurrentTarget || length < 0 || (length > 0 && !buffer)) {
        return 0;
    }
    return Guarded<int32_t>(0, [&] {
        OperationScope operation("Get otp bytes", "Start the otp bytes reading process.");
        QZ32MCU& target = *CurrentTarget;
        target.OneTPBuffer.assign(size_t(std::max(0, target.OneTPSize)), 0);
        // A chip without an OTP block ends here with 0, before the target is asked to read and
        // with the caller's buffer unchanged.
        if (target.OneTPSize <= 0) {
            return 0;
        }
        // The whole block is read into the target's own buffer even if the caller wants fewer
        // bytes, so a short caller buffer is never handed to the target.
        if (!target.ReadOneTPBytes(target.OneTPBuffer.data())) {
            return operation.Finish(0, "Getting otp bytes failed.");
        }
        const size_t count = CopyLength(target.OneTPSize, length);
        if (count > 0) {
            memcpy(buffer, target.OneTPBuffer.data(), count);
        }
        return operation.Finish(1, "Getting otp bytes successfully.");
    });
}

int32_t Zorlib_QZ_SetOneTPBytes(const void* data, int32_t length) {
    if (!CurrentTarget || length < 0 || (length > 0 && !data)) {
        return 0;
    }
    return Guarded<int32_t>(0, [&] {
        QZ32MCU& target = *CurrentTarget;
        // Must come before the caller's bytes are merged in: the write takes the whole block from
        // OneTPBuffer. If the read fails, nothing is written.
        if (!ReadOneTPBlock(target)) {
            return 0;
        }
        // Refused before anything is written. For example, a block of 528 bytes and a length of
        // 530 name bytes 528 to 529 as the ones that do not fit.
        if (length > target.OneTPSize && target.OneTPSize > 0) {
            // The block would take only its first bytes: the rest of the caller's would be lost.
            const std::string text = "Setting otp bytes failed.\nThe OTP block holds " +
                                     std::to_string(target.OneTPSize) + " bytes: bytes " +
                                     std::to_string(target.OneTPSize) + " to " + std::to_string(length - 1) +
                                     " cannot be stored.";
            SetOperationState(text.c_str());
            return 0;
        }
        // A copy, because the merge below overwrites OneTPBuffer and the failure report needs the
        // old contents.
        const std::vector<uint8_t> before = target.OneTPBuffer;
        // The bytes the caller does not give keep what was read back.
        const size_t count = CopyLength(target.OneTPSize, length);
        if (count > 0) {
            memcpy(target.OneTPBuffer.data(), data, count);
        }
        SetOperationState("");  // so that a text the target sets names the failure's cause
        if (!target.WriteOneTPBytes()) {
            // A refusal or failure text of the target's own names the cause.
            const std::string cause = target.ProgressState->OperationState.Text();
            const std::vector<uint8_t> wanted(static_cast<const uint8_t*>(data),
                                              static_cast<const uint8_t*>(data) + count);
            // The read-back goes into a separate vector, so OneTPBuffer still holds the merged
            // bytes.
            std::vector<uint8_t> after(before.size(), 0);
            // A failed write may have changed some bytes, so the chip is read again. An empty
            // vector stands for contents that could not be read.
            if (after.empty() || !target.ReadOneTPBytes(after.data())) {
                after.clear();
            }
            // The final text is built in up to three parts: the failure, the target's own cause if
            // it set one, then what changed in the block.
            std::string text = !cause.empty() ? WithNote("Setting otp bytes failed.", cause)
                                              : std::string("Setting otp bytes failed.");
            text = WithNote(text.c_str(), DescribeOtpChange(before, after, wanted));
            SetOperationState(text.c_str());
            return 0;
        }
        SetOperationState("Setting otp bytes successfully.");
        return 1;
    });
}

int32_t Zorlib_CheckReadProtectWork(void) {
    // Guarded because this query calls into the target, whereas the two flag queries below only
    // return stored fields.
    return Queryable() ? Guarded<int32_t>(0, [] { return CurrentTarget->CheckReadProtectWork(); }) : 0;
}

int32_t Zorlib_GetReadProtectFlag(void) {
    return Queryable() ? CurrentTarget->ReadProtectRequested : 0;
}

int32_t Zorlib_GetActualReadProtectFlag(void) {
    return Queryable() ? CurrentTarget->ReadProtectActual : 0;
}

}  // extern "C"
