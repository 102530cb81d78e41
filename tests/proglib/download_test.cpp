// Zorlib_Download and Zorlib_DownloadWithoutSRAM: the steps, their texts and failure texts.
#include <string>
#include <vector>

#include "Zorlib.h"
#include "imagefile/image_checksums.h"
#include "tests/proglib/fake_target.h"
#include "tests/proglib/texts_fixture.h"

namespace {

using Strings = std::vector<std::string>;
using ZorlibDownloadTest = ZorlibTextsTest;

// Eight distinct bytes followed by zeros. The array must stay at least as long as the largest size
// a successful download passes, 2048 bytes.
const char kData[4096] = {1, 2, 3, 4, 5, 6, 7, 8};

TEST_F(ZorlibDownloadTest, FlashDownloadRunsEveryStepWithItsTexts) {
    FakeTarget& target = InstallFakeTarget();
    ASSERT_EQ(Zorlib_Download(kData, 0x08000400, 2048, 1), 1);
    // The closing empty name shows that the operation name is cleared at the end, while the last
    // state text stays readable.
    EXPECT_EQ(names, (Strings{"Program data.", "Erase before programming.", "Reset CPU.",
                              "Programming Data to Flash.", "Verifying memory data.", ""}));
    EXPECT_EQ(states,
              (Strings{"Start the programming process.", "Erasing.", "Reset CPU.", "Programming Data.",
                       "Calculating memory checksum.", "Programming successfully."}));
    std::vector<std::string> slots;
    for (const FakeCall& call : target.calls) {
        slots.push_back(call.slot);
    }
    // The order matters: the option bytes are read before anything is erased, so a protected chip
    // can be refused in time, and the CPU is reset and halted between erasing and programming.
    // Debug is released last, after the check.
    EXPECT_EQ(slots, (Strings{"HaltCPU", "ReadOPTBytes", "EraseRange", "ResetAndHaltCPU", "ProgramBySRAM",
                              "MemoryCheck", "ClearDebugEnable"}));
    // Index 4 is ProgramBySRAM in the list above. The 2048 bytes reach it in one call although
    // they span two 1 KB pages.
    EXPECT_EQ(target.calls[4].address, 0x08000400u);
    EXPECT_EQ(target.calls[4].length, 2048u);
    EXPECT_EQ(target.lastChecksum,
              qz::imagefile::WordChecksum(reinterpret_cast<const uint8_t*>(kData), 2048, 0x08000400));
    EXPECT_EQ(Name(), "");
    EXPECT_EQ(Failed(), 0);
}

// One failing step and what must remain after it. `operationFailed` is the value Failed() must
// give: 1 for erasing, programming and verifying, but 0 for halting, reading option bytes and
// resetting, although the download returns 0 in all six cases.
struct FlashFault {
    const char* slot;
    const char* finalState;
    int32_t operationFailed;
};

TEST_F(ZorlibDownloadTest, EachFailingFlashStepEndsWithItsText) {
    const FlashFault faults[] = {
        {"HaltCPU", "Halt CPU failed!", 0},
        {"ReadOPTBytes", "Getting option bytes failed!", 0},
        {"EraseRange", "Erasing failed before programming.", 1},
        {"ResetAndHaltCPU", "Reset CPU failed.", 0},
        {"ProgramBySRAM", "Programming Data failed.", 1},
        {"MemoryCheck", "Verification failed.", 1},
    };
    for (const FlashFault& fault : faults) {
        // A fresh target per fault keeps the previous fault's scripted result and recorded calls
        // out of this pass.
        FakeTarget& target = InstallFakeTarget();
        target.results[fault.slot] = 0;
        EXPECT_EQ(Zorlib_Download(kData, 0x08000000, 1024, 1), 0) << fault.slot;
        EXPECT_EQ(State(), fault.finalState) << fault.slot;
        EXPECT_EQ(Name(), "") << fault.slot;
        EXPECT_EQ(Failed(), fault.operationFailed) << fault.slot;
        // The failing slot must be the last one recorded, so even ClearDebugEnable is not called
        // after a failure.
        EXPECT_EQ(target.calls.back().slot, fault.slot) << "nothing runs after the failing step";
    }
}

TEST_F(ZorlibDownloadTest, ReadProtectedChipIsNotErased) {
    FakeTarget& target = InstallFakeTarget();
    // Protection is found after the option bytes have been read without error, so this refusal is
    // separate from the "Getting option bytes failed!" case.
    target.ReadProtectActual = 1;
    EXPECT_EQ(Zorlib_Download(kData, 0x08000000, 1024, 1), 0);
    EXPECT_EQ(State(), "The MCU is read protected, please remove read protection first!");
    EXPECT_EQ(target.CallCount("EraseRange"), 0);
    EXPECT_EQ(target.CallCount("ProgramBySRAM"), 0);
}

TEST_F(ZorlibDownloadTest, WithoutEraseFirstNoEraseStepRuns) {
    FakeTarget& target = InstallFakeTarget();
    EXPECT_EQ(Zorlib_Download(kData, 0x08000000, 1024, 0), 1);
    EXPECT_EQ(target.CallCount("EraseRange"), 0);
    EXPECT_FALSE(StatesInclude("Erasing."));
}

TEST_F(ZorlibDownloadTest, SramDownloadWritesDirectlyWithoutHalting) {
    FakeTarget& target = InstallFakeTarget();
    // Erasing is requested here but does not apply to SRAM: the single recorded call is WriteRAM,
    // with no halt, erase, reset or memory check around it.
    EXPECT_EQ(Zorlib_Download(kData, 0x20000000, 16, 1), 1);
    EXPECT_EQ(names, (Strings{"Program data.", "Program data to SRAM.", ""}));
    EXPECT_EQ(states, (Strings{"Start the programming process.", "Programming data.", "Programming complete.",
                               "Programming successfully."}));
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].slot, "WriteRAM");
    EXPECT_EQ(target.calls[0].length, 16u);
}

TEST_F(ZorlibDownloadTest, FailedDirectWriteIsReportedAsAFailure) {
    FakeTarget& target = InstallFakeTarget();
    target.results["WriteRAM"] = 0;
    EXPECT_EQ(Zorlib_Download(kData, 0x20000000, 16, 0), 0);
    EXPECT_EQ(State(), "Programming failed.");
    // A failed direct write leaves the failed flag at 0, unlike a failed flash programming step,
    // so a caller has to go by the return value and the state text.
    EXPECT_EQ(Failed(), 0);
}

TEST_F(ZorlibDownloadTest, RangePartlyInFlashIsRefusedWithoutWriting) {
    FakeTarget& target = InstallFakeTarget();
    // The range would end at 0x080100FF while the flash ends at 0x0800FFFF. The part that fits is
    // not written either.
    EXPECT_EQ(Zorlib_Download(kData, 0x0800FF00, 0x200, 1), 0);
    EXPECT_EQ(states, (Strings{"Start the programming process.", "Please set the valid address.",
                               "Programming failed."}));
    EXPECT_TRUE(target.calls.empty());
    EXPECT_EQ(Name(), "");
}

TEST_F(ZorlibDownloadTest, RangeBeyondTheFlashOutsideEveryRegionIsWrittenDirectly) {
    FakeTarget& target = InstallFakeTarget();
    // 0x1FFFF800 lies above the flash end and below the SRAM base. An address in neither is not
    // refused but goes to the same slot as SRAM.
    EXPECT_EQ(Zorlib_Download(kData, 0x1FFFF800, 16, 0), 1);
    EXPECT_EQ(target.CallCount("WriteRAM"), 1);
}

TEST_F(ZorlibDownloadTest, NegativeSizeIsRefused) {
    FakeTarget& target = InstallFakeTarget();
    // Taken as an unsigned 32-bit length, -1 would be 0xFFFFFFFF, so it has to be refused before
    // any slot receives it.
    EXPECT_EQ(Zorlib_Download(kData, 0x20000000, -1, 0), 0);
    EXPECT_EQ(State(), "Programming failed.");
    EXPECT_TRUE(target.calls.empty());
}

// One range and its outcome. A null `slot` also means that the call must return 0 and the target
// must not be touched.
struct DirectCase {
    const char* what;
    uint32_t address;
    uint32_t size;
    Strings lastStates;  // the final texts, in order
    const char* slot;    // the writing slot called, or null
};

TEST_F(ZorlibDownloadTest, DownloadWithoutSramKeepsRangesWholeOrRefusesThem) {
    // The fake's flash ends at 0x0800FFFF and its SRAM at 0x20004FFF, both inclusive. So one byte
    // at 0x0800FFFF fits and two do not, and 0x200 bytes from 0x20004F00 run 0x100 past the SRAM.
    // A range starting above the flash end stops at the address text, without the closing
    // "Programming failed." of the other refusals.
    const DirectCase cases[] = {
        {"inside the flash",
         0x08000000,
         0x400,
         {"Programming complete.", "Programming successfully."},
         "ProgramDirect"},
        {"the last flash byte",
         0x0800FFFF,
         1,
         {"Programming complete.", "Programming successfully."},
         "ProgramDirect"},
        {"past the flash end",
         0x0800FF00,
         0x200,
         {"Please set the valid address.", "Programming failed."},
         nullptr},
        {"from the flash end on",
         0x0800FFFF,
         2,
         {"Please set the valid address.", "Programming failed."},
         nullptr},
        {"below the flash base",
         0x07FFFF00,
         0x100,
         {"Please set the valid address.", "Programming failed."},
         nullptr},
        {"above the flash end",
         0x08010000,
         4,
         {"Start the programming process.", "Please set the valid address."},
         nullptr},
        {"inside the SRAM",
         0x20000000,
         0x100,
         {"Programming complete.", "Programming successfully."},
         "WriteRAM"},
        {"past the SRAM end",
         0x20004F00,
         0x200,
         {"Please set the valid address.", "Programming failed."},
         nullptr},
        {"above the SRAM", 0x40000000, 4, {"Programming complete.", "Programming successfully."}, "WriteRAM"},
    };
    for (const DirectCase& direct : cases) {
        // The texts pile up over the whole test, so without this a case could be judged by those
        // of the one before.
        states.clear();
        FakeTarget& target = InstallFakeTarget();
        const int32_t result = Zorlib_DownloadWithoutSRAM(kData, direct.address, direct.size, 0, 0);
        EXPECT_EQ(result, direct.slot ? 1 : 0) << direct.what;
        // Guards the iterator arithmetic below, which needs at least two texts. Earlier texts of
        // the case are left unchecked.
        ASSERT_GE(states.size(), 2u) << direct.what;
        EXPECT_EQ(Strings(states.end() - 2, states.end()), direct.lastStates) << direct.what;
        if (direct.slot) {
            // This has to be an ASSERT: with no recorded call, index 0 of the lengths would not
            // exist. One call of the full size shows that the range was not split.
            ASSERT_EQ(target.CallCount(direct.slot), 1) << direct.what;
            EXPECT_EQ(target.Lengths(direct.slot)[0], direct.size) << direct.what;
        } else {
            EXPECT_TRUE(target.calls.empty()) << direct.what;
        }
        EXPECT_EQ(Name(), "") << direct.what;
    }
}

TEST_F(ZorlibDownloadTest, DownloadWithoutSramToFlashErasesAndResetsOnRequest) {
    FakeTarget& target = InstallFakeTarget();
    EXPECT_EQ(Zorlib_DownloadWithoutSRAM(kData, 0x08000000, 0x400, 1, 1), 1);
    Strings slots;
    for (const FakeCall& call : target.calls) {
        slots.push_back(call.slot);
    }
    // The last two arguments ask for the erase and the reset. Unlike Zorlib_Download, this path
    // records no halt, no option-byte read and no MemoryCheck call, and it uses ResetCPU and
    // ProgramDirect, though the operation names are the same.
    EXPECT_EQ(slots, (Strings{"EraseRange", "ResetCPU", "ProgramDirect"}));
    EXPECT_EQ(names, (Strings{"Program data.", "Erase before programming.", "Reset CPU.",
                              "Programming Data to Flash.", "Verifying memory data.", ""}));
}

TEST_F(ZorlibDownloadTest, DownloadWithoutSramRefusesAReadProtectedChip) {
    FakeTarget& target = InstallFakeTarget();
    // This test sets ReadProtectRequested, where the one for Zorlib_Download sets
    // ReadProtectActual. The refusal comes before any slot is called, so the requested erase does
    // not happen.
    target.ReadProtectRequested = 1;
    EXPECT_EQ(Zorlib_DownloadWithoutSRAM(kData, 0x08000000, 0x400, 1, 1), 0);
    EXPECT_EQ(State(), "The MCU is read protected.");
    EXPECT_TRUE(target.calls.empty());
}

TEST_F(ZorlibDownloadTest, WriteRefusesBytesAcrossTwoPagesOrNegativeLengths) {
    FakeTarget& target = InstallFakeTarget();
    // Pages are 1 KB, so 8 bytes from 0x080003FC put four bytes in the first page and four in the
    // next, at 0x08000400. The same length starting on that boundary is accepted below.
    int32_t length = 8;
    EXPECT_EQ(Zorlib_Write(kData, 0x080003FC, &length, 0), 0);
    length = -4;
    EXPECT_EQ(Zorlib_Write(kData, 0x08000000, &length, 0), 0);
    EXPECT_TRUE(target.calls.empty());
    length = 8;
    EXPECT_EQ(Zorlib_Write(kData, 0x08000400, &length, 0), 1);
    // The slot's result comes back unchanged, 2 and not just 1 for success. The address is outside
    // the flash, so the page rule does not stop the write.
    target.results["WriteBytes"] = 2;
    EXPECT_EQ(Zorlib_Write(kData, 0x40000000, &length, 2), 2);
    EXPECT_EQ(target.CallCount("WriteBytes"), 2);
    EXPECT_TRUE(states.empty()) << "Zorlib_Write sets no texts";
    // The address is still within the flash bounds, but with no page to hold it the write is
    // refused. The WriteBytes count therefore stays at the 2 accepted writes.
    target.PageList.clear();
    length = 4;
    EXPECT_EQ(Zorlib_Write(kData, 0x08000400, &length, 0), 0) << "bytes in no page";
    EXPECT_EQ(target.CallCount("WriteBytes"), 2);
}

}  // namespace
