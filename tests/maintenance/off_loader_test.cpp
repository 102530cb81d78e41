// The probe-maintenance object against a recording exchange: construction and release, the
// pieces of memory reads and storage writes with their progress, the erase units, and the
// single commands' results.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gui/maintenance/offline_selection.h"
#include "gui/maintenance/probe_globals.h"
#include "gui/maintenance/qz_off_loader.h"
#include "probe/vendor/vendor_commands.h"
#include "targets/target_globals.h"

namespace {

using qz::maintenance::QZOffLoader;
using qz::probe::ProbeVendorExchange;
using qz::probe::SetProbeVendorExchange;
using Bytes = std::vector<uint8_t>;

// Swaps the probe's vendor exchange for a recorder, so requests end up in a list and replies
// follow fixed rules instead of coming from a device. A test calls a method of probe_, Recorder
// decodes each request into a Sent, appends it to g_script and fills the reply, and the test then
// compares the result with the recorded addresses, lengths and progress. g_script and g_probeKind
// are globals that outlive a test, so SetUp resets both. A test that wants refusals sets failFrom
// after SetUp and before the call.
struct Sent {
    uint8_t command;
    uint32_t address;
    uint16_t length;
};

struct Script {
    std::vector<Sent> sent;
    // Requests from this one on (1-based) get a nonzero status; 0: never.
    size_t failFrom = 0;
};

Script g_script;

uint32_t Le32(const uint8_t* b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// A request holds the command in byte 0, a little-endian address in bytes 1 to 4 and a
// little-endian length in bytes 5 and 6. A reply echoes the command, then gives a status, then
// data. The return value is 0 even for a scripted failure, so a refusal reaches the caller through
// the status byte alone.
uint32_t Recorder(int32_t count, uint8_t** requests, int32_t*, uint8_t** replies, int32_t* replyLengths) {
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* r = requests[i];
        const Sent s{r[0], Le32(r + 1), uint16_t(r[5] | r[6] << 8)};
        g_script.sent.push_back(s);
        // The request is already counted here, so failFrom 2 lets the first one through and
        // refuses the second and those after it.
        const bool fail = g_script.failFrom != 0 && g_script.sent.size() >= g_script.failFrom;
        replies[i][0] = s.command;
        replies[i][1] = fail ? 4 : 0;
        int32_t length = 2;
        // Each data byte is the low byte of its own address: a piece read from 0x0800403E starts
        // with 0x3E. Refused requests get data too, which exposes a caller that copies before
        // looking at the status.
        if (s.command == 0xD6) {
            for (uint16_t k = 0; k < s.length; ++k)
                replies[i][2 + k] = uint8_t(s.address + k);
            length += s.length;
        } else if (s.command == 0xE6 || s.command == 0xE8) {
            // The data counts up from 0x0A, so four bytes are 0A 0B 0C 0D and sixteen end with
            // 0x19.
            const int32_t n = s.command == 0xE6 ? 4 : 16;
            for (int32_t k = 0; k < n; ++k)
                replies[i][2 + k] = uint8_t(0x0A + k);
            length += n;
        }
        replyLengths[i] = length;
    }
    return 0;
}

class OffLoaderTest : public ::testing::Test {
protected:
    // probe_ is a member and is built before this runs, so its constructor does not see the
    // recorder.
    void SetUp() override {
        g_script = Script{};
        previous_ = SetProbeVendorExchange(&Recorder);
        qz::maintenance::g_probeKind = qz::maintenance::kProbeKindUndetected;
    }
    // probe_ is destroyed after this, when the earlier exchange is back in place.
    void TearDown() override { SetProbeVendorExchange(previous_); }

    std::vector<uint32_t> Addresses() const {
        std::vector<uint32_t> a;
        for (const Sent& s : g_script.sent)
            a.push_back(s.address);
        return a;
    }
    std::vector<uint16_t> Lengths() const {
        std::vector<uint16_t> l;
        for (const Sent& s : g_script.sent)
            l.push_back(s.length);
        return l;
    }

    QZOffLoader probe_;

private:
    ProbeVendorExchange previous_ = nullptr;
};

// Nothing is called on probe_ first, so these are the values its constructor leaves. Page erases
// on kind 3 step by the same 4096 bytes from Bank1Start on, as EraseTest shows.
TEST_F(OffLoaderTest, StandsForTheProbesOwnFlashLayout) {
    EXPECT_EQ(probe_.FlashBase, 0x08000000u);
    EXPECT_EQ(probe_.Bank1Start, 0x08080000u);
    EXPECT_EQ(probe_.SRAMBase, 0x20000000u);
    EXPECT_EQ(probe_.Bank1PageSize, 4096u);
    EXPECT_EQ(probe_.IapHandle, nullptr);
    EXPECT_EQ(probe_.OutReportLength, 0);
    EXPECT_EQ(probe_.ReportPayload, 0);
    EXPECT_EQ(probe_.InReportLength, 0);
}

// Both maps are globals, not members of the object, so the entries would outlive it if neither
// making nor destroying one cleared them.
TEST_F(OffLoaderTest, ReplacingTheObjectDropsTheOfflineSelection) {
    using namespace qz::maintenance;
    DownloadFileMap[0] = DownloadFileEntry{0x08000000, 0x08000000, 0x08000400, 3, {1, 2, 3}};
    OfflineOptionData[0x1FFFF800] = OfflineOptionRecord{0x1FFFF800, 0, 2, {0xA5, 0x5A}};
    std::unique_ptr<QZ32MCU> current = std::make_unique<QZOffLoader>();
    // The new object is built before the assignment deletes the old one. That deletion goes
    // through a QZ32MCU pointer, which requires a virtual destructor in the base.
    current = std::make_unique<QZ32MCU>();
    EXPECT_TRUE(DownloadFileMap.empty());
    EXPECT_TRUE(OfflineOptionData.empty());
}

TEST_F(OffLoaderTest, FreeDownloadDataEmptiesWhatItIsAskedTo) {
    using namespace qz::maintenance;
    // The argument works like a set of bits: 1 clears the option records, 2 the files, 3 both.
    // Both maps are refilled in each round, so what is left depends on that round's call alone.
    for (const auto& [which, optionsLeft, filesLeft] :
         {std::tuple{1, false, true}, std::tuple{2, true, false}, std::tuple{3, false, false}}) {
        DownloadFileMap[0] = DownloadFileEntry{};
        OfflineOptionData[0x1FFFF800] = OfflineOptionRecord{};
        FreeDownloadData(which);
        EXPECT_EQ(!OfflineOptionData.empty(), optionsLeft) << which;
        EXPECT_EQ(!DownloadFileMap.empty(), filesLeft) << which;
    }
    // The round with 3 left both maps empty; freeing once more must do no harm.
    FreeDownloadData(3);
}

TEST_F(OffLoaderTest, TheProbesOwnMicrocontrollerIsSelected) {
    ASSERT_TRUE(probe_.InitProbeMcu());
    EXPECT_EQ(probe_.MCUIdWords[0], 0x42475233u);
    EXPECT_EQ(std::string(probe_.PartNumber.GetText()), "ZVPROBE-M1024");
    // The end is inclusive: 1024 KiB from 0x08000000 gives 0x080FFFFF.
    EXPECT_EQ(probe_.FlashEnd, 0x08000000u + 1024 * 1024 - 1);

    QZOffLoader other;
    other.MCUIdWords[1] = 0;  // the second word is kept, and no chip carries this pair
    EXPECT_FALSE(other.InitProbeMcu());
}

// Storage writes go in pieces of 56 bytes, memory reads in pieces of 62; a short last piece.
struct PieceCase {
    const char* name;
    bool write;
    int32_t count;
    std::vector<uint16_t> lengths;  // the length fields sent
};

class PiecesTest : public OffLoaderTest, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(PiecesTest, SendsWholePiecesThenTheRest) {
    const PieceCase& c = GetParam();
    // At least one byte is allocated, because data() of an empty vector may be null.
    Bytes data(size_t(std::max(c.count, 1)), 0x11);
    const uint32_t base = c.write ? 0x08040000 : 0x08004000;
    const bool ok = c.write ? probe_.WriteProbeStorage(base, c.count, data.data())
                            : probe_.ReadProbeMemory(base, c.count, data.data());
    ASSERT_TRUE(ok);
    EXPECT_EQ(Lengths(), c.lengths);
    uint32_t expected = base;
    for (size_t i = 0; i < g_script.sent.size(); ++i) {
        EXPECT_EQ(g_script.sent[i].address, expected) << i;
        // A full step is right after a short piece too, since no request follows it.
        expected += c.write ? 56 : 62;
    }
    // Progress counts the caller's bytes, not the padding: Write57AsTwo ends at 57 although its
    // lengths add up to 60. With a count of 0 the percentage must stay 0, so it can't come from a
    // plain division by the count.
    EXPECT_EQ(probe_.ProgressState->ProgressDone, c.count);
    EXPECT_EQ(probe_.ProgressState->ProgressPercent, c.count == 0 ? 0 : 100);
}

// A write's last piece is rounded up to whole words of four bytes: 57 bytes go as 56 and 4, and 3
// bytes go as 4. Reads are not rounded, so 1 byte asks for 1. Exact multiples such as 112 = 2 * 56
// and 124 = 2 * 62 must not be followed by an empty piece.
INSTANTIATE_TEST_SUITE_P(
    Counts, PiecesTest,
    ::testing::Values(PieceCase{"Write56AsOne", true, 56, {56}}, PieceCase{"Write57AsTwo", true, 57, {56, 4}},
                      PieceCase{"Write3AsOneWord", true, 3, {4}},
                      PieceCase{"Write112AsTwo", true, 112, {56, 56}}, PieceCase{"WriteNothing", true, 0, {}},
                      PieceCase{"Read100As62And38", false, 100, {62, 38}},
                      PieceCase{"Read124AsTwo", false, 124, {62, 62}}, PieceCase{"Read1", false, 1, {1}},
                      PieceCase{"ReadNothing", false, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OffLoaderTest, AMemoryReadFillsTheBufferInOrder) {
    Bytes out(100, 0xEE);
    ASSERT_TRUE(probe_.ReadProbeMemory(0x08004000, 100, out.data()));
    // The second piece starts at 0x0800403E, whose low byte is 62, so index and value agree across
    // the seam.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], uint8_t(i)) << i;
}

TEST_F(OffLoaderTest, ANegativeCountSendsNothing) {
    Bytes data(64);
    EXPECT_FALSE(probe_.WriteProbeStorage(0x08040000, -1, data.data()));
    EXPECT_FALSE(probe_.ReadProbeMemory(0x08004000, -62, data.data()));
    EXPECT_TRUE(g_script.sent.empty());
}

// The write would take four pieces (3 * 56 + 32) and the read two, so the counts of 2 and 1 show
// that nothing is sent after a refusal.
TEST_F(OffLoaderTest, AFailingPieceEndsTheTransfer) {
    Bytes data(200, 0x22);
    g_script.failFrom = 2;
    EXPECT_FALSE(probe_.WriteProbeStorage(0x08040000, 200, data.data()));
    EXPECT_EQ(g_script.sent.size(), 2u);
    g_script = Script{};
    g_script.failFrom = 1;
    Bytes out(100, 0xEE);
    EXPECT_FALSE(probe_.ReadProbeMemory(0x08004000, 100, out.data()));
    EXPECT_EQ(g_script.sent.size(), 1u);
    EXPECT_EQ(out[0], 0xEE) << "nothing copied from a refused read";
}

struct EraseCase {
    const char* name;
    int32_t kind;
    bool sectors;
    uint32_t start;
    uint32_t length;
    std::vector<uint32_t> addresses;
};

class EraseTest : public OffLoaderTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseTest, ErasesTheUnitsHoldingTheRange) {
    const EraseCase& c = GetParam();
    // This must come after SetUp, which puts the kind back to undetected; the expected page step
    // depends on it.
    qz::maintenance::g_probeKind = c.kind;
    // Sector erases step by 0x1000 and get no extra request for a partial end: 0x2010 bytes from 0
    // end inside the sector at 0x2000, which the third step already covers. From 0xFFFFF000 the
    // next step would wrap to 0, so one erase is sent and address 0 is left alone.
    ASSERT_TRUE(c.sectors ? probe_.EraseProbeSectors(c.start, c.length)
                          : probe_.EraseProbePages(c.start, c.length));
    EXPECT_EQ(Addresses(), c.addresses);
    for (const Sent& s : g_script.sent)
        EXPECT_EQ(s.command, 0xD3);
    EXPECT_EQ(probe_.ProgressState->ProgressPercent, c.length == 0 ? 0 : 100);
}

// For kind 3 the page step is 0x800 below 0x08080000 and 0x1000 from there on; for kind 6 it is
// 0x2000. Requests step from the start while below the end, and an end that is not on a unit start
// gets one more erase at the end address itself. With start 0x08040000 and length 0x900 that gives
// 0x08040000, 0x08040800 and then the end, 0x08040900. With an unaligned start this last request
// is what reaches the unit of the final byte.
INSTANTIATE_TEST_SUITE_P(
    Ranges, EraseTest,
    ::testing::Values(
        EraseCase{"PartUnitAtTheEndGetsItsOwnErase",
                  3,
                  false,
                  0x08040000,
                  0x900,
                  {0x08040000, 0x08040800, 0x08040900}},
        EraseCase{"EndOnAUnitStartSendsNoMore", 3, false, 0x08040000, 0x1000, {0x08040000, 0x08040800}},
        EraseCase{
            "UnalignedStartReachesTheLastBytesUnit", 3, false, 0x08040400, 0x800, {0x08040400, 0x08040C00}},
        EraseCase{"CrossingBank1StartStepsByItsUnit",
                  3,
                  false,
                  0x0807F000,
                  0x3000,
                  {0x0807F000, 0x0807F800, 0x08080000, 0x08081000}},
        EraseCase{"Kind6StepsBy8K", 6, false, 0x08040000, 0x4000, {0x08040000, 0x08042000}},
        EraseCase{"Kind6PartUnit", 6, false, 0x08040000, 0x2100, {0x08040000, 0x08042000, 0x08042100}},
        EraseCase{"NothingToErase", 3, false, 0x08040000, 0, {}},
        EraseCase{"SectorsOf4K", 6, true, 0, 0x2010, {0, 0x1000, 0x2000}},
        EraseCase{"SectorsExact", 8, true, 0x1000, 0x2000, {0x1000, 0x2000}},
        EraseCase{"RangeAtTheTopOfTheAddressSpace", 3, true, 0xFFFFF000, 0x2000, {0xFFFFF000}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OffLoaderTest, AFailedEraseStopsAndFails) {
    g_script.failFrom = 2;
    EXPECT_FALSE(probe_.EraseProbePages(0x08040000, 0x2000));
    EXPECT_EQ(g_script.sent.size(), 2u);
    g_script = Script{};
    g_script.failFrom = 1;
    EXPECT_FALSE(probe_.EraseProbeSectors(0, 0x10000));
    EXPECT_EQ(g_script.sent.size(), 1u);
    g_script = Script{};
    // The third request of this erase is the extra one at the end address, so its refusal has to
    // decide the result although the stepping is over.
    g_script.failFrom = 3;
    EXPECT_FALSE(probe_.EraseProbePages(0x08040000, 0x900)) << "the final erase counts too";
}

TEST_F(OffLoaderTest, SingleCommandsAreTrueWhenAccepted) {
    uint32_t uid[4] = {};
    uint32_t version = 0;
    // A braced list is evaluated from left to right, which fixes the order of the recorded
    // commands as 0xD9, 0xDA, 0xDA.
    const auto all = [&] {
        return std::vector<bool>{probe_.SetProbeKey(), probe_.SetProbeUpgradeMode(),
                                 probe_.SetProbeUpgradeModeBulk()};
    };
    EXPECT_EQ(all(), (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(probe_.BeginProbeFileUpdate());
    EXPECT_TRUE(probe_.ResetProbe());
    EXPECT_TRUE(probe_.GetProbeFirmwareVersion(version));
    // The recorder's 0A 0B 0C 0D read as a little-endian word. The last word of the identifier
    // below is made of reply data bytes 12 to 15, 0x16 to 0x19.
    EXPECT_EQ(version, 0x0D0C0B0Au);
    EXPECT_TRUE(probe_.GetProbeUid(uid));
    EXPECT_EQ(uid[3], 0x19181716u);
    std::vector<uint8_t> commands;
    for (const Sent& s : g_script.sent)
        commands.push_back(s.command);
    EXPECT_EQ(commands, (std::vector<uint8_t>{0xD9, 0xDA, 0xDA, 0xD1, 0xD7, 0xE6, 0xE8}));

    // The script is not reset here: seven requests are already recorded, so each later one is past
    // the first and is refused. version must keep its 7, as a refused query leaves the output
    // untouched.
    g_script.failFrom = 1;
    version = 7;
    EXPECT_EQ(all(), (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(probe_.GetProbeFirmwareVersion(version));
    EXPECT_EQ(version, 7u);
    EXPECT_FALSE(probe_.GetProbeUid(uid));
}

}  // namespace
