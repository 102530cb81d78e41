// Zorlib_Read, Zorlib_EasyRead and the erasers: chunks, clamping, progress and texts.
#include <string>
#include <vector>

#include "Zorlib.h"
#include "tests/proglib/fake_target.h"
#include "tests/proglib/texts_fixture.h"

namespace {

using Strings = std::vector<std::string>;
using ZorlibReadEraseTest = ZorlibTextsTest;

// Follows the read and erase exports through a FakeTarget with 64 KB of flash and 20 KB of SRAM.
// The read tests look at how a request is cut into ReadRange calls, where it is clipped, what is
// written back through the length pointer and which texts and progress result. The erase tests
// script one slot to fail, or set a protection flag, and check how far the export got by counting
// calls. States gather over a test, so a loop that searches them clears them first.
TEST_F(ZorlibReadEraseTest, ReadSplitsAtKilobyteBoundariesAndEndsAtFullProgress) {
    FakeTarget& target = InstallFakeTarget();
    std::vector<uint8_t> buffer(3000);
    int32_t length = 3000;
    ASSERT_EQ(Zorlib_Read(buffer.data(), 0x08000200, &length), 1);
    // The first chunk only reaches the next kilobyte boundary: from offset 0x200 to 0x400 is 512
    // bytes. Two full chunks follow, and 3000 - 512 - 2048 leaves 440.
    EXPECT_EQ(target.Lengths("ReadRange"), (std::vector<uint32_t>{512, 1024, 1024, 440}));
    EXPECT_EQ(length, 3000);
    EXPECT_EQ(buffer[0], 0x00);
    // The fake fills in the low byte of each address, and offset 0x200 + 2999 is 0xDB7, so 0xB7 is
    // expected at the end of the last chunk.
    EXPECT_EQ(buffer[2999], uint8_t(0x08000200 + 2999));
    EXPECT_EQ(states, (Strings{"Start the reading process.", "Reading...", "Reading successfully."}));
    EXPECT_EQ(CurrentTarget->ProgressState->ProgressPercent, 100);
    EXPECT_EQ(Zorlib_GetRealTimeProportion(), 100);
    EXPECT_EQ(Name(), "");
}

TEST_F(ZorlibReadEraseTest, ReadStopsAtTheEndOfFlashOrSram) {
    struct Clamp {
        uint32_t address;
        const char* text;
        int32_t expected;
    };
    // Both starts lie close to the end of their memory. 0x0800FFFF - 99 leaves 100 bytes including
    // the last one, and 0x20004FF0 leaves 16 before the SRAM ends at 0x20005000.
    const Clamp clamps[] = {
        {0x0800FFFF - 99, "Read range size is over the Flash size.", 100},
        {0x20004FF0, "Read range size is over the SRAM size.", 16},
    };
    for (const Clamp& clamp : clamps) {
        states.clear();
        FakeTarget& target = InstallFakeTarget();
        std::vector<uint8_t> buffer(4096);
        int32_t length = 4096;
        ASSERT_EQ(Zorlib_Read(buffer.data(), clamp.address, &length), 1) << clamp.text;
        // A clipped read still returns 1, so the caller learns of the shortfall from the length
        // written back.
        EXPECT_EQ(length, clamp.expected);
        EXPECT_TRUE(StatesInclude(clamp.text));
        uint32_t total = 0;
        // The sum is compared, not the chunks, as the clipping must hold for what is asked of the
        // chip and not just for the reported length.
        for (uint32_t chunk : target.Lengths("ReadRange")) {
            total += chunk;
        }
        EXPECT_EQ(total, uint32_t(clamp.expected));
    }
}

TEST_F(ZorlibReadEraseTest, FailedChunkLeavesTheLengthAndFlagsTheFailure) {
    FakeTarget& target = InstallFakeTarget();
    target.results["ReadRange"] = 0;
    std::vector<uint8_t> buffer(2048);
    int32_t length = 2048;
    EXPECT_EQ(Zorlib_Read(buffer.data(), 0x20000000, &length), 0);
    // On failure the length is not updated, so it says nothing about how much was read; only the
    // return value does.
    EXPECT_EQ(length, 2048);
    EXPECT_EQ(State(), "Reading failed.");
    EXPECT_EQ(Failed(), 1);
}

TEST_F(ZorlibReadEraseTest, NegativeReadLengthsCopyNothing) {
    FakeTarget& target = InstallFakeTarget();
    uint8_t buffer[16] = {};
    int32_t length = -16;
    EXPECT_EQ(Zorlib_Read(buffer, 0x20000000, &length), 0);
    EXPECT_EQ(Zorlib_EasyRead(buffer, 0x20000000, &length), 0);
    EXPECT_EQ(length, -16);
    // Taken as unsigned, -16 would be a request for almost 4 GB, so it has to be stopped before it
    // reaches ReadRange.
    EXPECT_EQ(target.CallCount("ReadRange"), 0);
    EXPECT_EQ(State(), "Reading failed.");
}

TEST_F(ZorlibReadEraseTest, EasyReadMakesOneCallAndKeepsTheStartText) {
    FakeTarget& target = InstallFakeTarget();
    std::vector<uint8_t> buffer(5000);
    int32_t length = 5000;
    ASSERT_EQ(Zorlib_EasyRead(buffer.data(), 0x08000100, &length), 1);
    // The range crosses several kilobyte boundaries, at which Zorlib_Read would have split it.
    EXPECT_EQ(target.Lengths("ReadRange"), (std::vector<uint32_t>{5000}));
    // EasyRead sets no success text, so the start text is still current after it has finished.
    EXPECT_EQ(State(), "Start the reading process.");
    target.results["ReadRange"] = 0;
    EXPECT_EQ(Zorlib_EasyRead(buffer.data(), 0x08000100, &length), 0);
    EXPECT_EQ(State(), "Reading failed.");
    EXPECT_EQ(Failed(), 1);
}

TEST_F(ZorlibReadEraseTest, EraseChipChecksHaltOptionBytesAndProtectionFirst) {
    struct Case {
        // The slot scripted to return 0, or null when all of them succeed.
        const char* failing;
        bool isProtected;
        const char* text;
        int32_t result;
    };
    // The rows follow the order of the steps: halt, read option bytes, check protection, erase,
    // blank check. Each failure has to stop the sequence there.
    const Case cases[] = {
        {"HaltCPU", false, "Halt CPU failed!", 0},
        {"ReadOPTBytes", false, "Getting option bytes failed!", 0},
        {nullptr, true, "The MCU is read protected, please remove read protection first!", 0},
        {"EraseChip", false, "Chip erasing failed.", 0},
        {"BlankCheck", false, "Chip erasing failed.", 0},  // the erase claimed more than it did
        {nullptr, false, "Chip erasing successfully.", 1},
    };
    for (const Case& erase : cases) {
        FakeTarget& target = InstallFakeTarget();
        if (erase.failing) {
            target.results[erase.failing] = 0;
        }
        target.ReadProtectRequested = erase.isProtected ? 1 : 0;
        EXPECT_EQ(Zorlib_Erasechip(), erase.result) << erase.text;
        EXPECT_EQ(State(), erase.text);
        EXPECT_EQ(Name(), "");
        // A std::string must not be built from a null pointer, so the rows without a failing slot
        // become an empty string.
        const std::string failing = erase.failing ? erase.failing : "";
        // The erase is reached only if the earlier steps passed, which covers success and a
        // failure in the erase itself or in the blank check after it.
        const bool erased = erase.result == 1 || failing == "EraseChip" || failing == "BlankCheck";
        EXPECT_EQ(target.CallCount("EraseChip"), erased ? 1 : 0);
        if (erase.result == 1) {
            // The whole main flash is checked after the erase.
            EXPECT_EQ(target.Lengths("BlankCheck"), (std::vector<uint32_t>{64 * 1024}));
        }
    }
}

TEST_F(ZorlibReadEraseTest, EraseSectorFormatsTheAddressIntoItsTexts) {
    FakeTarget& target = InstallFakeTarget();
    // The last byte of the flash is accepted, so the address need not be the start of a page.
    EXPECT_EQ(Zorlib_Erasesector(0x0800FFFF), 1);
    EXPECT_EQ(State(), "0x0800ffff erase successfully.");
    EXPECT_EQ(target.CallCount("ErasePageAt"), 1);
    // One past the last flash byte: refused with its own text and without a call to ErasePageAt.
    EXPECT_EQ(Zorlib_Erasesector(0x08010000), 0);
    EXPECT_EQ(State(), "0x08010000 erase failed. It's an invalid flash address.");
    target.results["ErasePageAt"] = 0;
    EXPECT_EQ(Zorlib_Erasesector(0x08000000), 0);
    EXPECT_EQ(State(), "0x08000000 erase failed.");
    // The calls are those for 0x0800FFFF and 0x08000000, the second of which was scripted to fail.
    EXPECT_EQ(target.CallCount("ErasePageAt"), 2);
    EXPECT_EQ(names.front(), "Erase page or sector");
}

TEST_F(ZorlibReadEraseTest, ErasePageUsesTheLastKnownProtectionOnly) {
    FakeTarget& target = InstallFakeTarget();
    EXPECT_EQ(Zorlib_ErasePage(0x08000000, 2048), 1);
    // Unlike Erasechip, this export neither halts the CPU nor reads the option bytes again, so its
    // protection check is only as fresh as the flag held in the object.
    EXPECT_EQ(target.CallCount("HaltCPU") + target.CallCount("ReadOPTBytes"), 0);
    EXPECT_EQ(target.CallCount("EraseRange"), 1);
    target.ReadProtectActual = 1;
    EXPECT_EQ(Zorlib_ErasePage(0x08000000, 2048), 0);
    EXPECT_EQ(State(), "The MCU is read protected, please remove read protection first!");
    EXPECT_EQ(Zorlib_ErasePage(0x08000000, -1), 0);
    // Still the one call from the unprotected erase, so neither refused request reached the chip.
    EXPECT_EQ(target.CallCount("EraseRange"), 1);
}

}  // namespace
