// Series 32305 and 32305L: the second-generation flash controller (page numbers, option
// registers, write protection by address areas).
#pragma once

#include <array>
#include <optional>

#include "targets/qz32mcu.h"

struct WPArea {
    uint32_t Start;
    uint32_t End;  // inclusive
    uint32_t Protected;
};

class QZ32MCU_32305 : public QZ32MCU {
public:
    // A page of the controller at `base` by its number in CTL's page field; `dataFlash` selects
    // the data flash.
    struct ControllerPage {
        uint32_t base;
        uint32_t number;
        bool dataFlash;
    };
    // What a page erase of a range hands to the page after it (see ErasePageNumber).
    struct PageChain {
        bool nextFollows = false;  // set by the range: a page follows on the same controller
        // Filled by the page erase: the unlock check's read of CTL, made behind its final
        // status read when a page follows.
        enum class Gate : uint8_t { NotRead, Failed, Read } gate = Gate::NotRead;
        uint32_t gateValue = 0;
        bool idle = false;  // that status read showed BUSY clear
        uint32_t base = 0;  // of the controller it was read on
    };

    QZ32MCU_32305();

    /* 79 */ virtual int32_t ReadOneTPBytes2(uint8_t* buffer);  // the base ReadOneTPBytes
    /* 80 */ virtual int32_t PageIndexOf(uint32_t address);     // (address - 0x08000000) >> 10

    int32_t ConfigReadProtect(int32_t level) override;
    int32_t ReadOPTBytes() override;
    int32_t UnlockFlash() override;
    int32_t UnlockOPTBytes() override;
    int32_t EraseChip() override;
    int32_t EraseRange(uint32_t address, uint32_t length) override;
    int32_t ErasePageAt(uint32_t address) override;
    int32_t ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) override;
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;
    int32_t WriteOPTBytes() override;
    int32_t WriteOneTPBytes() override;
    int32_t ReadActualReadProtect() override;
    int32_t ReadWPState() override;

    std::array<WPArea, 5> WPAreas{};
    uint32_t WPAreaUnit2 = 1024;  // bytes per unit of areas B, C and E
    uint32_t WPAreaUnit1 = 512;   // bytes per unit of areas A and D
    uint32_t ControllerBase = 0x40022000;

protected:
    // The page that holds `address`; nothing when none does.
    virtual std::optional<ControllerPage> ControllerPageAt(uint32_t address);
    // The shared bodies; `unitMask` masks the unit numbers of areas A and D. A page erase
    // refuses a number CTL cannot hold; inside a range `chain` links it to its neighbours.
    int32_t ErasePageNumber(const ControllerPage& page, PageChain* chain = nullptr);
    int32_t EraseRangeOfPages(uint32_t address, uint32_t length, bool byPageList);
    int32_t WriteOptionRegisters(uint32_t base);
    int32_t BuildWPAreas(uint32_t unitMask);
    // Reads the option registers at `base`; `equal` tells whether each holds its image word.
    // False when a read failed.
    bool OptionRegistersHoldImage(uint32_t base, bool& equal);
};

class QZ32MCU_32305L : public QZ32MCU_32305 {
public:
    QZ32MCU_32305L();

    int32_t EraseRange(uint32_t address, uint32_t length) override;
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;
    int32_t BuildPageList() override;
    int32_t WriteOPTBytes() override;
    int32_t ReadWPState() override;
    int32_t ResetFlashRegions() override;

    uint32_t OwnControllerBase = 0x40022000;  // used by this class's own operations

protected:
    std::optional<ControllerPage> ControllerPageAt(uint32_t address) override;
};
