// The probe's own side of its vendor commands: a state byte, a firmware version word, a 16-byte
// identifier, readable memory of the probe's microcontroller, its flash (where the offline image
// lives) and the external storage (the enciphered file data from address 0), the program-limit
// count and the update flags. Configured by the probe's `vendorCommands` scenario object.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qz::sim {

class CommandTable;
class ProbeFirmware;
struct ProbeSpec;

// Vendor command ids the model answers.
inline constexpr uint8_t kVendorBeginFileUpdate = 0xD1;
inline constexpr uint8_t kVendorEraseStorage = 0xD3;
inline constexpr uint8_t kVendorWriteStorage = 0xD5;
inline constexpr uint8_t kVendorReadMemory = 0xD6;
inline constexpr uint8_t kVendorReset = 0xD7;
inline constexpr uint8_t kVendorSetDownloadLimit = 0xD8;
inline constexpr uint8_t kVendorSetKey = 0xD9;
inline constexpr uint8_t kVendorSetUpgradeMode = 0xDA;
inline constexpr uint8_t kVendorGetState = 0xDB;
inline constexpr uint8_t kVendorGetFirmwareVersion = 0xE6;
inline constexpr uint8_t kVendorGetUid = 0xE8;

// Status bytes of the model's replies.
inline constexpr uint8_t kVendorStatusOk = 0x00;
inline constexpr uint8_t kVendorStatusBadRequest = 0x02;  // short request, bad length, unmapped address
inline constexpr uint8_t kVendorStatusNotErased = 0x03;   // a write would turn a 0 bit back to 1
inline constexpr uint8_t kVendorStatusProtected = 0x04;   // an erase or write in the probe's own firmware

struct ProbeMemoryBlock {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
};

// The probe's flash: two banks with their own erase units (the offline image at 0x08040000, its
// descriptive part at 0x0807E000 in bank 0).
struct ProbeFlashGeometry {
    uint32_t base = 0x08000000;
    uint32_t size = 0x100000;
    uint32_t bank1Start = 0x08080000;
    uint32_t unit = 0x800;            // erase unit below bank1Start (0x2000 on some probes)
    uint32_t bank1Unit = 0x1000;      // erase unit from bank1Start on
    uint32_t firmwareSize = 0x40000;  // the probe's own firmware from `base`: never erased or written

    bool Contains(uint32_t address, uint32_t count) const {
        return address >= base && count <= size && address - base <= size - count;
    }
    // Whether [address, address + count) touches the firmware area.
    bool TouchesFirmware(uint32_t address, uint32_t count) const {
        return address >= base && address - base < firmwareSize && count > 0;
    }
    uint32_t UnitAt(uint32_t address) const { return address < bank1Start ? unit : bank1Unit; }
};

// External storage at addresses from 0, erased in 4 KB sectors.
struct ProbeStorageGeometry {
    uint32_t size = 0x200000;
    uint32_t unit = 0x1000;

    bool Contains(uint32_t address, uint32_t count) const { return count <= size && address <= size - count; }
};

// A fault on the nth occurrence (1-based) of one modelled command: a nonzero status answers in
// its place (the command does nothing), or the command runs and its reply goes out with another
// echo byte and/or cut to `replyBytes` bytes.
struct VendorFault {
    uint8_t command = 0;
    uint32_t nth = 1;
    std::optional<uint8_t> status;
    std::optional<uint8_t> echo;
    std::optional<uint32_t> replyBytes;
};

struct ProbeVendorConfig {
    uint8_t state = 0;
    uint32_t firmwareVersion = 10;
    std::array<uint32_t, 4> uid = {0x51A00001, 0x32303236, 0x00C0FFEE, 0x12345678};
    std::vector<ProbeMemoryBlock> memory;  // initial flash contents, or read-only blocks elsewhere
    ProbeFlashGeometry flash;
    ProbeStorageGeometry storage;
    uint32_t downloadLimit = 0;
    std::shared_ptr<const ProbeSpec> restartAs;         // appears after PROBE_CMD_RESET
    std::shared_ptr<const ProbeSpec> upgradeRestartAs;  // instead, once the upgrade mode is set
    // Once the key was set (PROBE_CMD_SET_KEY): what the user's power-up with the key held brings.
    std::shared_ptr<const ProbeSpec> keyPowerUpAs;
    std::vector<VendorFault> faults;
};

// Reads the probe's `vendorCommands` object (absent: the defaults). Throws std::invalid_argument
// naming the key on an unknown key or a bad value.
ProbeVendorConfig ReadProbeVendorConfig(const nlohmann::json& probe);

// The model's state for one probe (ProbeFirmware::State<ProbeVendorModel>()).
class ProbeVendorModel {
public:
    ProbeVendorModel() = default;
    explicit ProbeVendorModel(ProbeVendorConfig config);

    const ProbeVendorConfig& Config() const { return config_; }

    uint8_t state = 0;
    uint32_t firmwareVersion = 0;
    std::array<uint32_t, 4> uid{};
    uint32_t downloadLimit = 0;
    uint32_t fileUpdatesBegun = 0;
    bool keySet = false;
    bool upgradeMode = false;
    std::array<uint32_t, 256> commandsTaken{};  // modelled requests seen, by command id

    // The fault for the request just counted in commandsTaken, if the scenario has one.
    const VendorFault* FaultFor(uint8_t command) const;

    // The probe's memory as PROBE_CMD_READ_MEMORY sees it: flash, then the read-only blocks.
    // Nothing when any byte is unmapped.
    std::optional<std::vector<uint8_t>> ReadMemory(uint32_t address, uint32_t count) const;
    // Erases the flash unit or storage sector holding `address`; false when it holds neither.
    bool Erase(uint32_t address);
    // Programs bytes into flash or storage: a byte keeps only the bits both old and new have.
    // The status byte of the answer.
    uint8_t Program(uint32_t address, std::span<const uint8_t> data);
    // Storage bytes as they stand (tests).
    std::vector<uint8_t> ReadStorage(uint32_t address, uint32_t count) const;

private:
    std::vector<uint8_t>& Flash();
    std::vector<uint8_t>& Storage();
    uint8_t FlashByte(uint32_t offset) const { return offset < flash_.size() ? flash_[offset] : 0xFF; }

    ProbeVendorConfig config_;
    std::vector<uint8_t> flash_;    // made on first use, erased (0xFF) with the blocks laid in
    std::vector<uint8_t> storage_;  // made on first use, erased
};

void RegisterProbeVendorModel(CommandTable& table);
void AttachProbeVendorModel(ProbeFirmware& firmware, const ProbeSpec& spec);

}  // namespace qz::sim
