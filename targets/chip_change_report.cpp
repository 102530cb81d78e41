/*
 * Finds out what a failed option-byte or OTP write did to the chip by comparing a state read
 * before the write with one read after it. PeekOptionState takes such a snapshot without
 * disturbing the target object, and the two Describe functions turn a pair of snapshots into one
 * sentence. An empty sentence means there is nothing to add, and WithNote then returns the failure
 * text alone.
 */
#include "targets/chip_change_report.h"

#include <algorithm>
#include <utility>

namespace qz::targets {

namespace {

constexpr uint8_t kErased = 0xFF;

bool AllErased(const std::vector<uint8_t>& bytes) {
    // all_of is true for an empty range, so without the first test an option area with no bytes
    // would count as erased.
    return !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == kErased; });
}

// Whether `bytes` starts with every byte of `wanted`.
bool Holds(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& wanted) {
    // Empty wanted bytes would match anything; refusing them keeps a protection-only change from
    // being reported as new bytes stored.
    return !wanted.empty() && bytes.size() >= wanted.size() &&
           std::equal(wanted.begin(), wanted.end(), bytes.begin());
}

}  // namespace

OptionState PeekOptionState(QZ32MCU& target) {
    // These five members are saved because ReadOPTBytes works on the target object itself; they
    // are put back below whether or not the read succeeded.
    std::vector<uint8_t> image = target.OPTBytesImage;
    const bool valid = target.OPTBytesImageValid;
    const int32_t requested = target.ReadProtectRequested;
    const int32_t actual = target.ReadProtectActual;
    const int32_t wp = target.WPPresent;

    OptionState state;
    state.read = target.ReadOPTBytes() != 0;
    if (state.read) {
        // The results have to be copied out before the saved members are restored, or the snapshot
        // would hold the old image.
        state.bytes = target.OPTBytesImage;
        state.protectionAfterReset = target.ReadProtectRequested;
        state.protectionNow = target.ReadProtectActual;
    }
    target.OPTBytesImage = std::move(image);
    target.OPTBytesImageValid = valid;
    target.ReadProtectRequested = requested;
    target.ReadProtectActual = actual;
    target.WPPresent = wp;
    return state;
}

std::string DescribeOptionChange(const OptionState& before, const OptionState& after,
                                 const std::vector<uint8_t>& wanted) {
    if (!before.read) {
        return {};  // nothing to compare with
    }
    if (!after.read) {
        return "The option bytes could not be read back after the failure.";
    }
    const bool bytesChanged = before.bytes != after.bytes;
    if (!bytesChanged && before.protectionNow == after.protectionNow) {
        return {};
    }
    std::string line;
    if (bytesChanged) {
        // Erased is tested first, so wanted bytes that are all 0xFF are reported as erased.
        line = AllErased(after.bytes)       ? "The option bytes are erased"
               : Holds(after.bytes, wanted) ? "The option bytes hold the new bytes"
                                            : "The option bytes changed";
    }
    if (before.protectionNow != after.protectionNow) {
        line += line.empty() ? "Read protection is " : "; read protection is ";
        line += after.protectionNow ? "on now" : "off now";
    } else if (after.protectionAfterReset != after.protectionNow) {
        // Protection in force is unchanged here, so the bytes must have changed or the function
        // would have returned above. The line therefore already has a beginning for the colon to
        // follow.
        line += after.protectionAfterReset ? ": the chip will be read-protected after a reset"
                                           : ": read protection will be off after a reset";
    }
    return line + ".";
}

std::string DescribeOtpChange(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                              const std::vector<uint8_t>& wanted) {
    if (before.empty()) {
        return {};
    }
    if (after.empty()) {
        return "The OTP block could not be read back after the failure.";
    }
    size_t changed = 0;
    for (size_t i = 0; i < after.size() && i < before.size(); ++i) {
        changed += after[i] != before[i] ? 1 : 0;
    }
    if (changed == 0) {
        return {};
    }
    // Counts matches whether or not this write made them. If 3 of 4 wanted bytes match and 2 bytes
    // differ from before, the text says 3 of the 4 are held and 2 bytes changed.
    size_t held = 0;
    for (size_t i = 0; i < wanted.size() && i < after.size(); ++i) {
        held += after[i] == wanted[i] ? 1 : 0;
    }
    if (held == wanted.size()) {
        return "The OTP block holds all the bytes given now.";
    }
    return "The OTP block holds " + std::to_string(held) + " of the " + std::to_string(wanted.size()) +
           " bytes given now; " + std::to_string(changed) + (changed == 1 ? " byte" : " bytes") +
           " of the block changed.";
}

std::string WithNote(const char* failure, const std::string& note) {
    return note.empty() ? std::string(failure) : std::string(failure) + "\n" + note;
}

}  // namespace qz::targets
