// A serial NOR flash as the QSPI controller sees it: a byte exchange while the chip is selected,
// the command taking effect when it is deselected. Commands: 0x06 write enable, 0x04 write
// disable, 0x05 read status (bit 0 busy, bit 1 write-enable latch, repeated), 0x03 read and 0x0B
// fast read (24-bit address), 0x02 page program (wraps inside its 256-byte page; bits only
// clear), 0x20 4 KB sector erase, 0xC7 / 0x60 chip erase, 0x9F identification. Programming and
// erasing need the latch, which they clear; they keep the busy bit set for a few status reads,
// and every command but the status read is ignored meanwhile.
//
// The identification answers its three bytes (maker, type, size code = log2 of the size) over
// and over from the first byte after the instruction, so a host that sends an address phase
// first finds the size code in the third data byte as well.
#pragma once

#include <cstdint>
#include <vector>

namespace qz::sim {

namespace serialnor {
inline constexpr uint8_t kWriteEnable = 0x06;
inline constexpr uint8_t kWriteDisable = 0x04;
inline constexpr uint8_t kReadStatus = 0x05;
inline constexpr uint8_t kRead = 0x03;
inline constexpr uint8_t kFastRead = 0x0B;
inline constexpr uint8_t kPageProgram = 0x02;
inline constexpr uint8_t kSectorErase = 0x20;
inline constexpr uint8_t kChipErase = 0xC7;
inline constexpr uint8_t kChipEraseAlt = 0x60;
inline constexpr uint8_t kReadId = 0x9F;
inline constexpr uint8_t kStatusBusy = 1u << 0;
inline constexpr uint8_t kStatusWriteEnabled = 1u << 1;
inline constexpr uint32_t kPageBytes = 256;
inline constexpr uint32_t kSectorBytes = 4096;
}  // namespace serialnor

struct SerialNorFaults {
    bool stuckBusy = false;  // a program or erase never ends
    int32_t sizeCode = -1;   // the identification's size code, when not log2 of the size
};

class SerialNorFlash {
public:
    explicit SerialNorFlash(uint32_t sizeBytes);

    void Select();
    // One byte out to the flash, one byte back.
    uint8_t Exchange(uint8_t out);
    void Deselect();

    std::vector<uint8_t>& Bytes() { return bytes_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    SerialNorFaults& Faults() { return faults_; }
    bool Busy() const { return (status_ & serialnor::kStatusBusy) != 0; }
    uint32_t PageProgramCount() const { return pagePrograms_; }
    uint32_t SectorEraseCount() const { return sectorErases_; }
    uint32_t ChipEraseCount() const { return chipErases_; }
    void Reset();

private:
    uint32_t Address() const;
    void StartBusy(uint32_t statusReads);

    std::vector<uint8_t> bytes_;
    SerialNorFaults faults_;
    bool selected_ = false;
    std::vector<uint8_t> received_;  // the bytes of the current selection, instruction first
    uint8_t status_ = 0;
    uint32_t busyReadsLeft_ = 0;
    uint32_t idBytesSent_ = 0;
    uint32_t readOffset_ = 0;
    uint32_t pagePrograms_ = 0;
    uint32_t sectorErases_ = 0;
    uint32_t chipErases_ = 0;
};

}  // namespace qz::sim
