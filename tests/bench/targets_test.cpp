// The targets table: met, not met or not measured, from given figures.
#include "bench/targets.h"

#include "bench/reference_work.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qz::bench {
namespace {

// Every figure just inside its limit.
TargetFigures AllMet() {
    TargetFigures f;
    f.peersRun = true;
    // The figures are the measured ms/KB, the fixed waits, pyOCD's ms/KB and the ceiling. 18.60
    // passes both rules: 1.02 x 18.30 is 18.67 and 1.05 x 18.00 is 18.90.
    f.hidWrite = HidSramFigures{18.60, 0.0, 18.30, 18.00};
    // Here the limits are 1.02 x 17.30 = 17.65 and 1.05 x 17.08 = 17.93. Adding the 0.70 of waits
    // to 17.40 would give 18.10 and break both, so this row also shows that waits stay out of the
    // judgement.
    f.hidRead = HidSramFigures{17.40, 0.70, 17.30, 17.08};
    // 34.0 ms/KB must pass while the table below has 34.1 fail.
    f.classicProgram = ClassicProgramFigures{34.0, 1295, 465};
    f.bulkWrite = BulkSramFigures{700, 766, 0};
    // 652 of 766 is 85.1%; the table below has a write at 84% fail.
    f.bulkRead = BulkSramFigures{652, 766, 45};
    // The cases below change these entries by index, so keep the order: 0 classic, 1 QSPI, 2
    // RISC-V. The names also appear in the row titles that the cases look up. Limits differ by
    // kind: 36.0 requests/KB on HID is met for QSPI, while 30.1 is too many for classic.
    f.kinds = {{"classic", false, false, 30.0, 8.1, 32.0, 6.0},
               {"flashless QSPI", false, true, 36.0, 20.0, 35.0, 12.0},
               {"RISC-V", true, false, 76.0, 47.0, 90.0,
                kRiscvBulkLinkWireMsPerKbBefore * kRiscvBulkLinkWireShareLimit}};
    // The CPU at 1 MB in reference units just inside the margin over the figures before; the ms
    // well above any figure of the build before: the ms are printed, not judged.
    f.footprint = HostFootprint{
        {900, 5000, 70 * 1024, 70 * 1024, 60000, kProgramCpuUnitsPerMbBefore * kCpuNoiseMargin},
        {800, 5000, 40 * 1024, 40 * 1024 + 64 * 1024, 30000, kReadCpuUnitsPerMbBefore * kCpuNoiseMargin},
        0.015,
        {}};
    return f;
}

// Finds a row by the beginning of its title and returns the first match. A start must be long
// enough to single out its row: "SRAM read, link + wire" alone fits both the pyOCD row and the
// ceiling row.
Verdict VerdictOf(const std::vector<TargetRow>& rows, const std::string& start) {
    for (const TargetRow& row : rows) {
        if (row.target.rfind(start, 0) == 0) {
            return row.verdict;
        }
    }
    // ADD_FAILURE does not leave the function, so a verdict still has to be returned. Without it,
    // a mistyped title would pass in the cases that expect NotMeasured.
    ADD_FAILURE() << "no target starting with " << start;
    return Verdict::NotMeasured;
}

// Several figures equal their limit exactly, such as 90.0 against "<= 90", so this also pins that
// a limit itself still counts as met.
TEST(Targets, EveryFigureAtItsLimitIsMet) {
    for (const TargetRow& row : JudgeTargets(AllMet())) {
        EXPECT_EQ(row.verdict, Verdict::Met) << row.target << ": " << row.measured;
    }
}

TEST(Targets, AFigureOverItsLimitIsNotMetAndAMissingOneNotMeasured) {
    struct Case {
        const char* what;
        // Changes one aspect of a set of figures that otherwise meets every target. It may
        // dereference the optionals freely because AllMet fills the ones used here.
        std::function<void(TargetFigures&)> change;
        const char* target;  // the start of the row it shows in
        Verdict verdict;
    };
    // The changes go just past a limit where they can. For example, 18.30 x 1.03 is 18.85, over
    // pyOCD's 18.67 but still under the ceiling's 18.90. Cases with reset() or clear() take a
    // figure away instead, which must read as not measured and not as a miss.
    const std::vector<Case> cases = {
        {"write 1.03 x pyOCD", [](TargetFigures& f) { f.hidWrite->msPerKb = 18.30 * 1.03; },
         "SRAM write, link + wire <= 1.02 x pyOCD", Verdict::NotMet},
        {"read 6% over the ceiling", [](TargetFigures& f) { f.hidRead->msPerKb = 17.08 * 1.06; },
         "SRAM read, link + wire within 5%", Verdict::NotMet},
        // The read's fixed waits are printed beside, not judged: 0.70 ms/KB more does not count.
        {"read waits beside", [](TargetFigures& f) { f.hidRead->waitMsPerKb = 5.0; },
         "SRAM read, link + wire <= 1.02 x pyOCD", Verdict::Met},
        {"pyOCD absent", [](TargetFigures& f) { f.hidWrite->pyOcdMsPerKb.reset(); },
         "SRAM write, link + wire <= 1.02 x pyOCD", Verdict::NotMeasured},
        {"program 34.1 ms/KB", [](TargetFigures& f) { f.classicProgram->msPerKb = 34.1; },
         "program, classic controller", Verdict::NotMet},
        {"classic 30.1 requests/KB", [](TargetFigures& f) { f.kinds[0].hid = 30.1; },
         "program classic, requests/KB on HID <= 30", Verdict::NotMet},
        {"QSPI has its own limit", [](TargetFigures& f) { f.kinds[1].hid = 35.9; },
         "program flashless QSPI, requests/KB on HID <= 36", Verdict::Met},
        {"QSPI over it", [](TargetFigures& f) { f.kinds[1].hid = 36.1; },
         "program flashless QSPI, requests/KB on HID <= 36", Verdict::NotMet},
        {"RISC-V bulk 47.5", [](TargetFigures& f) { f.kinds[2].bulk = 47.5; },
         "program RISC-V, requests/KB on bulk <= 47", Verdict::NotMet},
        {"RISC-V HID failed", [](TargetFigures& f) { f.kinds[2].hid.reset(); },
         "program RISC-V, requests/KB on HID <= 76", Verdict::NotMeasured},
        {"RISC-V HID link + wire 90.1", [](TargetFigures& f) { f.kinds[2].hidLinkWireMsPerKb = 90.1; },
         "program RISC-V, link + wire on HID <= 90", Verdict::NotMet},
        {"RISC-V bulk link + wire over its share",
         [](TargetFigures& f) { *f.kinds[2].bulkLinkWireMsPerKb *= 1.01; },
         "program RISC-V, link + wire on bulk", Verdict::NotMet},
        {"RISC-V bulk failed", [](TargetFigures& f) { f.kinds[2].bulkLinkWireMsPerKb.reset(); },
         "program RISC-V, link + wire on bulk", Verdict::NotMeasured},
        {"bulk write 84%", [](TargetFigures& f) { f.bulkWrite->kbPerSecond = 0.84 * 766; },
         "SRAM write over bulk", Verdict::NotMet},
        {"no bulk session", [](TargetFigures& f) { f.bulkRead.reset(); }, "SRAM read over bulk",
         Verdict::NotMeasured},
        {"heap grows with the image",
         [](TargetFigures& f) { f.footprint->program.heapPeakBytes1024 = 1024 * 1024; }, "heap, program",
         Verdict::NotMet},
        {"heap not counted", [](TargetFigures& f) { f.footprint->read.heapPeakBytes64.reset(); },
         "heap, read", Verdict::NotMeasured},
        // Judged at 1 MB in reference units: the 64 KB figure carries the session's fixed costs.
        {"program CPU over the figure before",
         [](TargetFigures& f) { *f.footprint->program.cpuUnitsPerMb1024 *= 1.01; },
         "host CPU per MB, program", Verdict::NotMet},
        {"read CPU over the figure before",
         [](TargetFigures& f) { *f.footprint->read.cpuUnitsPerMb1024 *= 1.01; }, "host CPU per MB, read",
         Verdict::NotMet},
        {"no reference units",
         [](TargetFigures& f) {
             // The missing units alone decide the verdict at 1 MB; the error text set beside them
             // is what the measured column shows, as the next test checks.
             f.footprint->program.cpuUnitsPerMb1024.reset();
             f.footprint->referenceError = "reference round trip failed: Resource temporarily unavailable";
         },
         "host CPU per MB, program", Verdict::NotMeasured},
        {"kinds in the other run", [](TargetFigures& f) { f.kinds.clear(); }, "program requests/KB of every",
         Verdict::NotMeasured},
    };
    for (const Case& c : cases) {
        // Built afresh for each case, so that no change carries over into the next one.
        TargetFigures figures = AllMet();
        c.change(figures);
        EXPECT_EQ(VerdictOf(JudgeTargets(figures), c.target), c.verdict) << c.what;
    }
}

TEST(Targets, TheCpuRowShowsMillisecondsAndUnitsAndWhyUnitsAreMissing) {
    TargetFigures figures = AllMet();
    // Returns the text of the program CPU row. If no row fits, the empty string makes the searches
    // below fail.
    auto cpuRow = [](const TargetFigures& f) {
        for (const TargetRow& row : JudgeTargets(f)) {
            if (row.target.rfind("host CPU per MB, program", 0) == 0) {
                return row.measured;
            }
        }
        return std::string();
    };
    const std::string measured = cpuRow(figures);
    EXPECT_NE(measured.find("900 ms at 64 KB, 5000 at 1 MB"), std::string::npos) << measured;
    // 60000 units are printed in thousands, and the reference of 0.015 ms a round trip appears as
    // 15.00 us.
    EXPECT_NE(measured.find("60.0 k reference units at 64 KB"), std::string::npos) << measured;
    EXPECT_NE(measured.find("reference 15.00 us a round trip"), std::string::npos) << measured;
    // Only the 64 KB units are taken away; the 1 MB units stay, and the reason must still be
    // shown.
    figures.footprint->program.cpuUnitsPerMb64.reset();
    figures.footprint->referenceError = "reference round trip failed: Connection reset by peer";
    EXPECT_NE(
        cpuRow(figures).find("no reference units: reference round trip failed: Connection reset by peer"),
        std::string::npos)
        << cpuRow(figures);
}

TEST(ReferenceUnits, AreCpuPerMbOverCpuPerRoundTrip) {
    // 600 ms of CPU per MB over 0.015 ms a round trip is 40000 round trips' worth.
    EXPECT_DOUBLE_EQ(*ReferenceUnits(600, 0.015), 40000);
    // The same operation on a machine where every round trip costs twice: the same units.
    EXPECT_DOUBLE_EQ(*ReferenceUnits(1200, 0.030), *ReferenceUnits(600, 0.015));
    // A round trip cost of zero or less gives no value, so no division by zero reaches the report.
    EXPECT_FALSE(ReferenceUnits(600, 0));
    EXPECT_FALSE(ReferenceUnits(600, -1));
}

// Runs the real workload, so only the sign of the result is checked: its size depends on the
// machine.
TEST(ReferenceWork, MeasuresAPositiveCpuPerRoundTrip) {
    std::string error;
    const auto ms = MeasureReferenceMsPerRoundTrip(error, 200);
    ASSERT_TRUE(ms) << error;
    EXPECT_GT(*ms, 0);
    // Zero round trips must be refused with a reason, not answered with a figure.
    EXPECT_FALSE(MeasureReferenceMsPerRoundTrip(error, 0));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qz::bench
