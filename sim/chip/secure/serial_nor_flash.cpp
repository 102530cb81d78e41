/*
 * Simulates a serial NOR flash as bytes exchanged while the chip is selected. Select begins a new
 * command, Exchange records each byte sent and answers status, identification and data reads, and
 * Deselect carries out the commands that change the chip. A program or erase needs the
 * write-enable latch from an earlier command and then keeps the chip busy until enough status
 * bytes have been read.
 */
#include "sim/chip/secure/serial_nor_flash.h"

#include <algorithm>
#include <bit>

namespace qz::sim {

using namespace serialnor;

namespace {

constexpr uint8_t kErased = 0xFF;
constexpr uint8_t kMaker = 0xC8;
constexpr uint8_t kType = 0x40;
constexpr uint32_t kAddressBytes = 3;
// Status reads a program or an erase stays busy for.
constexpr uint32_t kProgramBusyReads = 2;
constexpr uint32_t kSectorEraseBusyReads = 3;
constexpr uint32_t kChipEraseBusyReads = 5;

}  // namespace

SerialNorFlash::SerialNorFlash(uint32_t sizeBytes) : bytes_(sizeBytes, kErased) {}

void SerialNorFlash::Reset() {
    selected_ = false;
    received_.clear();
    // A program or erase under way still ends; the latch does not survive a reset.
    status_ &= ~kStatusWriteEnabled;
}

void SerialNorFlash::Select() {
    selected_ = true;
    received_.clear();
    idBytesSent_ = 0;
    readOffset_ = 0;
}

uint32_t SerialNorFlash::Address() const {
    uint32_t address = 0;
    for (uint32_t i = 1; i <= kAddressBytes && i < received_.size(); ++i) {
        // The address comes highest byte first: 01 02 03 gives 0x010203. It then wraps at the
        // flash size, and an empty flash gives 0 to avoid a division by zero.
        address = address << 8 | received_[i];
    }
    return bytes_.empty() ? 0 : address % static_cast<uint32_t>(bytes_.size());
}

void SerialNorFlash::StartBusy(uint32_t statusReads) {
    // Going busy also drops the latch, so each program or erase needs its own write enable.
    status_ = static_cast<uint8_t>((status_ | kStatusBusy) & ~kStatusWriteEnabled);
    busyReadsLeft_ = statusReads;
}

uint8_t SerialNorFlash::Exchange(uint8_t out) {
    if (!selected_) {
        return kErased;
    }
    received_.push_back(out);
    const size_t index = received_.size() - 1;
    if (index == 0) {
        return kErased;
    }
    const uint8_t instruction = received_[0];
    if (instruction == kReadStatus) {
        // The value is taken before the countdown, so the read that ends busy still shows it: with
        // a count of 2, two reads report busy and the third does not.
        const uint8_t value = status_;
        if (Busy() && !faults_.stuckBusy && busyReadsLeft_ > 0 && --busyReadsLeft_ == 0) {
            status_ &= ~kStatusBusy;
        }
        return value;
    }
    if (Busy()) {
        return kErased;
    }
    if (instruction == kReadId) {
        // For a power of two this is its log2: 0x200000 bytes give 21, or 0x15.
        const uint8_t size = faults_.sizeCode >= 0 ? static_cast<uint8_t>(faults_.sizeCode)
                                                   : static_cast<uint8_t>(std::bit_width(bytes_.size()) - 1);
        const uint8_t id[3] = {kMaker, kType, size};
        return id[idBytesSent_++ % 3];
    }
    // Data starts at index 4, or at 5 for the fast read, which has one extra byte after the
    // address.
    const size_t dataFrom = kAddressBytes + 1 + (instruction == kFastRead ? 1 : 0);
    if ((instruction == kRead || instruction == kFastRead) && index >= dataFrom && !bytes_.empty()) {
        const uint32_t at = (Address() + readOffset_++) % static_cast<uint32_t>(bytes_.size());
        return bytes_[at];
    }
    return kErased;
}

void SerialNorFlash::Deselect() {
    if (!selected_) {
        return;
    }
    selected_ = false;
    // A command sent while busy is dropped, even a write enable.
    if (received_.empty() || Busy()) {
        return;
    }
    const uint8_t instruction = received_[0];
    const bool enabled = (status_ & kStatusWriteEnabled) != 0;
    const bool addressed = received_.size() >= kAddressBytes + 1;
    switch (instruction) {
        case kWriteEnable:
            status_ |= kStatusWriteEnabled;
            break;
        case kWriteDisable:
            status_ &= ~kStatusWriteEnabled;
            break;
        case kPageProgram:
            if (enabled && addressed) {
                const uint32_t address = Address();
                const uint32_t page = address & ~(kPageBytes - 1);
                for (size_t i = kAddressBytes + 1; i < received_.size(); ++i) {
                    // Data running past the page end wraps to the start of the same page: from two
                    // bytes before the end, the third byte lands on the page's first.
                    const uint32_t inPage =
                        (address + static_cast<uint32_t>(i - kAddressBytes - 1)) % kPageBytes;
                    bytes_[page + inPage] &= received_[i];
                }
                ++pagePrograms_;
                StartBusy(kProgramBusyReads);
            }
            break;
        case kSectorErase:
            if (enabled && addressed) {
                const uint32_t sector = Address() & ~(kSectorBytes - 1);
                // The length is cut at the end of the flash, for a size that is not a multiple of
                // the sector.
                std::fill_n(bytes_.begin() + sector, std::min<size_t>(kSectorBytes, bytes_.size() - sector),
                            kErased);
                ++sectorErases_;
                StartBusy(kSectorEraseBusyReads);
            }
            break;
        case kChipErase:
        case kChipEraseAlt:
            if (enabled) {
                std::fill(bytes_.begin(), bytes_.end(), kErased);
                ++chipErases_;
                StartBusy(kChipEraseBusyReads);
            }
            break;
        default:
            break;
    }
}

}  // namespace qz::sim
