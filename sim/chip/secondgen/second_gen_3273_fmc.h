// The 3273 variant of the second-generation flash controller and the memories behind it: main
// flash as one bank of 2 KB pages or two banks of 1 KB pages, the 2 KB OTP block and the option
// registers that choose between the two layouts.
//
// Keys, locks, START, the option start and the option reload behave as on the 32305 controller
// (second_gen_fmc.h). What differs:
// - CTL: page number in bits 3..10 and bank in bit 12; mass erase of bank 0 by bit 2, of bank 1
//   by bit 15 (in the one-bank layout either bit erases the whole flash).
// - STAT: bit 0 marks the end of an operation, bits 1, 3 to 7 and 14 are errors (bit 4 write
//   protection); every flag is cleared by writing it back.
// - Programming: with PG set, a double word is two word writes, the first at an 8-byte boundary.
//   A lone word, an unaligned write or a double word that is not erased (a second programming)
//   sets an error flag and programs nothing. OTP double words are erased 0xFF and never erased
//   again, so each programs once.
// - Option registers 0x20 to 0x30, 0x44 to 0x50, 0x70 and 0x74 load from the stored option words
//   at reset and on a reload; bit 22 of 0x20 selects the two-bank layout. In force: read
//   protection (low byte of 0x20 other than 0xAA: the debugger cannot read the flash; lifting it
//   erases the flash first), two code-readout areas and two securable areas (the debugger cannot
//   read them) and four write-protection areas (erase and programming refused with bit 4).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

#include "sim/bus/memory_bus.h"
#include "sim/chip/secondgen/second_gen_control.h"
#include "sim/chip/series_flash.h"

namespace qz::sim {

namespace secondgen3273 {
inline constexpr uint32_t kStatEnd = 1u << 0;
inline constexpr uint32_t kStatOpErr = 1u << 1;     // a page or bank that does not exist
inline constexpr uint32_t kStatProgErr = 1u << 3;   // a double word that is not erased
inline constexpr uint32_t kStatWpErr = 1u << 4;     // a write-protected unit
inline constexpr uint32_t kStatAlignErr = 1u << 5;  // a word off its place in a double word
inline constexpr uint32_t kStatSizeErr = 1u << 6;   // a write other than a word
inline constexpr uint32_t kStatSeqErr = 1u << 7;    // a lone word
inline constexpr uint32_t kStatFlags = 0x40FB;
inline constexpr uint32_t kStatErrors = 0x40FA;

inline constexpr uint32_t kCtlMerBank0 = 1u << 2;
inline constexpr uint32_t kCtlMerBank1 = 1u << 15;
inline constexpr uint32_t kCtlPageShift = 3;
inline constexpr uint32_t kCtlPageMask = 0x7F8;  // bits 3..10
inline constexpr uint32_t kCtlBank = 1u << 12;
inline constexpr uint32_t kDualBankBit = 1u << 22;  // of option register 0x20

inline constexpr uint32_t kOptionWords = 22;  // option registers 0x20 .. 0x74, not all present
inline constexpr uint8_t kReadProtectNone = 0xAA;
inline constexpr uint32_t kBank2Base = 0x08040000;
}  // namespace secondgen3273

struct SecondGen3273Layout {
    uint32_t controllerBase = 0x40022000;
    uint32_t flashBase = 0x08000000;
    uint32_t flashSize = 512 * 1024;
    uint32_t otpBase = 0x1FFF7000;
    uint32_t otpSize = 2048;
};

struct SecondGen3273Faults {
    bool stuckBusy = false;         // BUSY never clears once an operation started
    uint32_t failProgramWrite = 0;  // n > 0: the n-th double word since reset sets the programming error
    bool optionRegistersUnreadable = false;  // reads of the option registers fault on the bus
    bool otpUnreadable = false;              // reads of the OTP block fault on the bus
};

class SecondGen3273Fmc : public BusDevice,
                         public SeriesFlash,
                         public std::enable_shared_from_this<SecondGen3273Fmc> {
public:
    explicit SecondGen3273Fmc(const SecondGen3273Layout& layout);

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    void Reset() override;
    void MapOn(MemoryBus& bus, bool bootAlias) override;
    void SetReadOnlyWord(uint32_t offset, uint32_t value) { readOnlyWords_[offset & ~3u] = value; }

    std::span<uint8_t> FlashBytes() { return flash_; }
    std::span<uint8_t> OtpBytes() { return otp_; }
    SecondGen3273Faults& Faults() { return faults_; }
    const SecondGen3273Layout& Layout() const { return layout_; }
    // The stored option words (index = (register offset - 0x20) / 4); SetOptionWords replaces
    // the given ones and loads them as a power-on would.
    const std::array<uint32_t, secondgen3273::kOptionWords>& StoredOptions() const { return stored_; }
    void SetOptionWords(const std::map<uint32_t, uint32_t>& wordsByRegisterOffset);
    static std::array<uint32_t, secondgen3273::kOptionWords> FactoryOptions();

    bool DualBank() const { return dualBank_; }
    bool ReadProtected() const { return readProtected_; }
    // Debugger reads of the address fault (read protection, code-readout and securable areas).
    bool HiddenFromDebugger(uint32_t address) const;
    bool WriteProtected(uint32_t begin, uint32_t end) const;  // [begin, end)

    BusStatus ProgramFromBus(uint32_t address, uint8_t size, uint32_t value);

private:
    struct Area {
        uint32_t start;
        uint32_t end;  // inclusive
    };

    void LoadOptionRegisters();
    void StartBusy();
    void WriteCtl(uint32_t value);
    void StartErase();
    void EraseSpan(uint32_t begin, uint32_t size);
    void DropPendingWord();
    static bool OptionRegisterPresent(uint32_t offset);

    SecondGen3273Layout layout_;
    SecondGen3273Faults faults_;
    std::vector<uint8_t> flash_;
    std::vector<uint8_t> otp_;
    std::map<uint32_t, uint32_t> readOnlyWords_;
    std::array<uint32_t, secondgen3273::kOptionWords> stored_{};
    std::array<uint32_t, secondgen3273::kOptionWords> regs_{};

    SecondGenControl control_;
    bool dualBank_ = true;
    bool readProtected_ = false;
    std::vector<Area> hidden_;
    std::vector<Area> writeProtected_;
    bool firstWordPending_ = false;
    uint32_t firstWordAddress_ = 0;
    uint32_t firstWord_ = 0;
    uint32_t programWrites_ = 0;

    std::shared_ptr<BusDevice> flashDevice_;
    std::shared_ptr<BusDevice> otpDevice_;
};

}  // namespace qz::sim
