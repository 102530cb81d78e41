// Connect, debug set-up and identification against the simulated QZ3201C064.
#include "tests/support/target_on_sim.h"

namespace qz::targets::test {
namespace {

using Connect = TargetOnSim;

// The three steps run in order and each is checked before the next: the connect yields the debug
// port's id code, the debug set-up fills the access port table and selects a port, and the
// recognition fills in the part's data.
TEST_F(Connect, ConnectsAndRecognisesTheChipByItsIdWords) {
    Start(ChipScenario());
    ASSERT_EQ(target_->ConnectProbe(), 1);
    EXPECT_EQ(target_->TargetIdCode, 0x2BA01477u);
    EXPECT_STREQ(MCUIDText.GetText(), "0x2BA01477");
    EXPECT_EQ(target_->CoreKind, 0);
    ASSERT_EQ(target_->DebugInit(), 1);
    EXPECT_EQ(SelectedAP, 0);
    EXPECT_EQ(AccessPortTable.Count, 1);
    EXPECT_EQ(AccessPortTable.Entries[0][4], 1u) << "memory port";
    EXPECT_EQ(AccessPortTable.Entries[0][2], 0x412FC231u) << "CPUID read through it";
    // This column holds the part number field of the CPUID, bits 4 to 15: 0x412FC231 gives 0xC23.
    EXPECT_EQ(AccessPortTable.Entries[0][5], 0xC23u);

    ASSERT_EQ(target_->InitTarget(), 1);
    EXPECT_STREQ(target_->PartNumber.GetText(), "QZ3201C064");
    EXPECT_EQ(target_->MCUIdWords[0], 0x5A010001u);
    EXPECT_EQ(target_->MCUIdWords[1], 0x00400014u);
    EXPECT_EQ(target_->FlashKB, 64u);
    // The end addresses are inclusive: 64 KB from 0x08000000 end at 0x0800FFFF, and 20 KB of SRAM
    // from 0x20000000 end at 0x20004FFF.
    EXPECT_EQ(target_->FlashEnd, 0x0800FFFFu);
    EXPECT_EQ(target_->SRAMEnd, 0x20004FFFu);
    EXPECT_NE(TargetConnectState & 2, 0);
    EXPECT_FALSE(target_->PageList.empty());
    EXPECT_TRUE(texts_.empty());
}

// A Cortex-M23 part of the base class: a DPv2 with the chip table's DPIDR, and the classic
// routines run on its Armv8-M Baseline core.
TEST_F(Connect, ArmV8mBaselinePartConnectsOverDpv2AndRunsTheClassicRoutines) {
    std::string scenario = ChipScenario();
    // The 10 is the length of the name being replaced, not of the new one, which may be longer.
    // The default scenario must contain that name, since replace throws when find returns npos.
    scenario.replace(scenario.find("QZ3201C064"), 10, "QZ32G41C064");
    StartConnected(scenario);
    EXPECT_EQ(target_->TargetIdCode, 0x0BE12477u);
    EXPECT_EQ(AccessPortTable.Entries[0][5], 0xD20u);
    EXPECT_STREQ(target_->PartNumber.GetText(), "QZ32G41C064");
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(target_->ProgramBySRAM(data.data(), uint32_t(data.size()), kFlash + 0x400), 1) << LastText();
    // The checked range, 0x800 to 0xBFF, stays clear of the eight bytes just programmed at 0x400.
    // Only the return value is tested; 0xDEAD is a mere starting value.
    uint32_t result = 0xDEAD;
    EXPECT_EQ(target_->BlankCheck(kFlash + 0x800, 0x400, result), 1) << LastText();
}

// The access port's identity follows the core: Armv8-M cores sit behind an AHB5-AP.
TEST_F(Connect, TheMemoryPortShowsTheAhbApOfTheCore) {
    struct Case {
        const char* part;
        uint32_t idr;
    };
    // The low four bits of an access port's identity word give its bus type: 1 for the AHB port of
    // the first two parts, 5 for the AHB5 port of the Armv8-M ones.
    for (const Case& c : {Case{"QZ3201C064", 0x24770011}, Case{"QZ3205C032", 0x24770011},
                          Case{"QZ32G41C064", 0x04770025}, Case{"QZ3239R512", 0x14770005}}) {
        SCOPED_TRACE(c.part);
        std::string scenario = ChipScenario();
        scenario.replace(scenario.find("QZ3201C064"), 10, c.part);
        StartConnected(scenario);
        EXPECT_STREQ(target_->PartNumber.GetText(), c.part);
        EXPECT_EQ(AccessPortTable.Entries[0][0], c.idr);
        EXPECT_EQ(AccessPortTable.Entries[0][4], 1u) << "still the memory port";
        // Each round takes its set-up down from the top: the target disconnects while library and
        // simulator still exist, then the object, the library and the simulator go, so that the
        // next start builds all of them afresh.
        target_->DisconnectProbe();
        target_.reset();
        QZDAP_DLL_DeInit();
        sim_.reset();
    }
}

TEST_F(Connect, WorksBehindAHidProbeToo) {
    StartConnected(ChipScenario("", "hid"));
    EXPECT_STREQ(target_->PartNumber.GetText(), "QZ3201C064");
}

TEST_F(Connect, UnknownIdWordsFallBackToTheSelectedPartNumber) {
    Start(ChipScenario(R"("idWords": [0, 0])"));
    SelectedPartNo = "QZ3201C064";
    ASSERT_EQ(target_->ConnectProbe(), 1);
    ASSERT_EQ(target_->DebugInit(), 1);
    // With both id words zero the lookup by id fails, so the success of the next call can only
    // come from the fallback.
    EXPECT_EQ(target_->RecognizeByIdRegisters(), 0);
    ASSERT_EQ(target_->RecognizeTarget(1), 1);
    EXPECT_STREQ(target_->PartNumber.GetText(), "QZ3201C064");
    EXPECT_TRUE(texts_.empty()) << "recognition by part number is no notice";
}

TEST_F(Connect, CoreTypeRecognitionTellsTheUserOnlyWhenAsked) {
    Start(ChipScenario(R"("idWords": [0, 0])"));
    ASSERT_EQ(target_->ConnectProbe(), 1);
    ASSERT_EQ(target_->DebugInit(), 1);
    // Both calls recognise the chip; the argument decides only whether the user is told. The quiet
    // call comes first, while no text has been recorded yet.
    ASSERT_EQ(target_->RecognizeTarget(0), 1);
    EXPECT_TRUE(texts_.empty());
    ASSERT_EQ(target_->RecognizeTarget(1), 1);
    EXPECT_STREQ(target_->PartNumber.GetText(), "QZ3201C064");
    EXPECT_EQ(
        LastText(),
        "The target MCU can not be recognized. But this software treats it as QZ3201C064 to continue work.");
}

// Id words of no part on a core whose type the fallback does not know: nothing recognises the
// chip, and nothing is said, until a part number is chosen.
TEST_F(Connect, AChipOfNoKnownIdOrCoreTypeNeedsAChosenPartNumber) {
    struct Case {
        const char* part;
        const char* keys;
    };
    // The first case keeps the part but overrides its CPUID, whose part number field becomes
    // 0xC60; the second uses a part whose own core is unknown to the fallback.
    for (const Case& c : {Case{"QZ3201C064", R"("idWords": [0, 0], "cpuid": "0x410CC601")"},
                          Case{"QZ3271V1024", R"("idWords": [0, 0])"}}) {
        std::string scenario = ChipScenario(c.keys);
        scenario.replace(scenario.find("QZ3201C064"), 10, c.part);
        // The selection is a global that outlives a round. Without this the second case would
        // start with the part number chosen in the first and could be recognised by it.
        SelectedPartNo = "";
        Start(scenario);
        ASSERT_EQ(target_->ConnectProbe(), 1) << c.part;
        ASSERT_EQ(target_->DebugInit(), 1) << c.part;
        EXPECT_EQ(target_->RecognizeTarget(1), 0) << c.part;
        EXPECT_TRUE(texts_.empty()) << c.part << ": " << LastText();
        SelectedPartNo = c.part;
        // The connection is still the one on which recognition just failed; choosing the part
        // number is enough, without a reconnect.
        ASSERT_EQ(target_->RecognizeTarget(1), 1) << c.part;
        EXPECT_STREQ(target_->PartNumber.GetText(), c.part);
        target_->DisconnectProbe();
        target_.reset();
        QZDAP_DLL_DeInit();
        sim_.reset();
    }
}

TEST_F(Connect, UidTextAndSramSizeComeFromTheInformationBlock) {
    StartConnected(ChipScenario(R"("uid": ["0x04030201", "0x08070605", "0x0C0B0A09"])"));
    EXPECT_EQ(target_->ReadUID(), 1);
    // The text lists the bytes in memory order, so each little-endian word appears lowest byte
    // first: 0x04030201 becomes 01 02 03 04.
    EXPECT_STREQ(target_->UIDText.GetText(), "01 02 03 04 05 06 07 08 09 0A 0B 0C");
    // Zeroed so that the 20 below must come from the read and not from the earlier recognition.
    target_->SRAMKB = 0;
    EXPECT_EQ(target_->ReadSRAMSize(), 1);
    EXPECT_EQ(target_->SRAMKB, 20);
}

// The connect asks the probe's state up to five times while it reads 0; any other answer ends
// the polling, and the connect goes on either way.
TEST_F(Connect, PollsTheProbeStateWhileItReadsZero) {
    struct Case {
        const char* probeKeys;
        size_t queries;
    };
    for (const Case& c :
         {Case{R"("vendorCommands": {"state": 0})", 5}, Case{R"("vendorCommands": {"state": 2})", 1},
          Case{R"("vendorStatusByCommand": {"0xDB": 4})", 1}}) {
        Start(std::string(R"({"probes": [{"transport": "bulk", "serial": "T1", )") + c.probeKeys +
              R"(, "target": {"part": "QZ3201C064", "startState": "swd"}}]})");
        ASSERT_EQ(target_->ConnectProbe(), 1) << c.probeKeys;
        size_t queries = 0;
        // A query is a packet whose first byte is the command 0xDB. The test for an empty packet
        // has to precede the look at that byte.
        for (const auto& packet : sim_->Writes(kSerial))
            queries += !packet.empty() && packet[0] == 0xDB ? 1 : 0;
        EXPECT_EQ(queries, c.queries) << c.probeKeys;
        target_->DisconnectProbe();
        target_.reset();
        QZDAP_DLL_DeInit();
        sim_.reset();
        // This global survives the target object, so it is put back by hand to let the next case
        // start unconnected.
        TargetConnectState = 0;
    }
}

TEST_F(Connect, AFailedAttemptIsNotAConnection) {
    // No chip on the wire: the id list holds nothing valid.
    Start(R"({"probes": [{"transport": "bulk", "serial": "T1"}]})");
    EXPECT_EQ(target_->ConnectProbe(), 0);
    EXPECT_EQ(TargetConnectState, -1);
    // Dropping the trace of the first attempt leaves only the second call's packets. Had the
    // nonzero state -1 passed for a connection, that call could return without any traffic and the
    // trace would stay empty.
    sim_->ClearTrace();
    EXPECT_EQ(target_->ConnectProbe(), 0) << "a second call tries again instead of reporting success";
    EXPECT_FALSE(sim_->Writes(kSerial).empty());
}

TEST_F(Connect, ConnectUnderResetHaltsAtTheResetVector) {
    Start(ChipScenario());
    // A vector table whose reset handler lies in SRAM.
    PutFlash(0, {0x00, 0x50, 0x00, 0x20, 0x01, 0x01, 0x00, 0x20});
    ResetBeforeConnectFlag = 1;
    ASSERT_EQ(target_->ConnectProbe(), 1);
    ASSERT_EQ(target_->DebugInit(), 1);
    EXPECT_EQ(target_->IsHaltCPU(), 1);
    ASSERT_EQ(target_->ReadCoreRegisters(), 1);
    // Index 15 is the program counter and 17 the main stack pointer, as in the core's own register
    // numbering.
    EXPECT_EQ(target_->CoreRegisterImage[15], 0x20000100u);
    EXPECT_EQ(target_->CoreRegisterImage[17], 0x20005000u);
}

// Ports at 1, 4 and 9: a non-memory port, a memory port without a ROM table, a memory port.
constexpr const char* kSparsePorts = R"("aps": [{"index": 1, "kind": "other", "idr": "0x14770000"},
    {"index": 4, "kind": "mem", "base": "0xE00FF000"}, {"index": 9, "kind": "mem"}])";

TEST_F(Connect, AccessPortScanWalksSparsePortNumbers) {
    StartConnected(ChipScenario(kSparsePorts));
    // The table is indexed by port number, gaps included: Count tells how many ports were found,
    // Last the highest number. Of the three, only port 9 is a memory port with a ROM table, so it
    // is selected.
    EXPECT_EQ(AccessPortTable.Count, 3);
    EXPECT_EQ(AccessPortTable.Last, 9);
    EXPECT_EQ(SelectedAP, 9);
    EXPECT_EQ(AccessPortTable.Entries[1][4], 0u);
    EXPECT_EQ(AccessPortTable.Entries[4][4], 0u) << "no ROM table: not used";
    // The base is recorded even for a port that is not used. Its clear bit 0 marks that no debug
    // entry is present.
    EXPECT_EQ(AccessPortTable.Entries[4][1], 0xE00FF000u);
    EXPECT_EQ(AccessPortTable.Entries[9][3], 9u);
    EXPECT_EQ(AccessPortTable.Entries[9][2], 0x412FC231u);
    EXPECT_STREQ(target_->PartNumber.GetText(), "QZ3201C064");
}

TEST_F(Connect, WithoutAUsableMemoryPortTheDebugSetUpFails) {
    Start(ChipScenario(R"("aps": [{"index": 2, "kind": "other", "idr": "0x14770000"},
        {"index": 6, "kind": "mem", "base": "0xE00FF000"}])"));
    // The connect succeeds because it does not depend on the ports; they matter only to the debug
    // set-up, which leaves -1 as the selection when none is usable.
    ASSERT_EQ(target_->ConnectProbe(), 1);
    EXPECT_EQ(target_->DebugInit(), 0);
    EXPECT_EQ(SelectedAP, -1);
}

TEST_F(Connect, APortTheCallerChoseIsKept) {
    Start(ChipScenario(kSparsePorts));
    // Set before the debug set-up, this choice overrides the scan, which would pass over port 4
    // for its missing ROM table and take port 9.
    SelectedAP = 4;
    ASSERT_EQ(target_->ConnectProbe(), 1);
    EXPECT_EQ(target_->DebugInit(), 1);
    EXPECT_EQ(SelectedAP, 4);
}

TEST_F(Connect, PauseAndReconnectKeepTheConnectionState) {
    StartConnected();
    // The two states get different values to tell them apart: the pause returns the 3 of the
    // global and leaves it at 1, while the reconnect returns the 2 held in the object.
    target_->ConnectionState = 2;
    TargetConnectState = 3;
    EXPECT_EQ(target_->PauseConnection(), 3);
    EXPECT_EQ(TargetConnectState, 1);
    EXPECT_EQ(target_->Reconnect(), 2);
    EXPECT_EQ(target_->TargetIdCode, 0x2BA01477u);
}

}  // namespace
}  // namespace qz::targets::test
