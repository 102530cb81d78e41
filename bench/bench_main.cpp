// qz_bench: programs, reads back and compares images of several sizes through the programming
// library against the in-process simulator, over HID and bulk probes, and prints per operation
// the packet counts, the modelled time under the simulator's timing model and the host CPU time.
// It measures; it asserts nothing about speed. The exit status is 1 only when an operation
// failed or read back different bytes.
#include "bench/bench_image.h"
#include "bench/bench_options.h"
#include "bench/bench_report.h"
#include "bench/bench_session.h"
#include "bench/controller_kinds.h"
#include "bench/footprint_run.h"
#include "bench/in_flight_model.h"
#include "bench/kinds_run.h"
#include "bench/peer_clients.h"
#include "bench/peer_report.h"
#include "bench/reference_work.h"
#include "bench/targets.h"
#include "platform/sleep.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace qz::bench;

// Prints the figures as text, or collects them as JSON members.
struct Output {
    bool json = false;
    // True until the first JSON operation is printed; it decides whether a comma goes in front of
    // the next one.
    bool firstJson = true;
    void Operation(const Measurement& m, const qz::sim::timing::FlashTiming& flashTiming) {
        const Figures f = ComputeFigures(m, flashTiming);
        if (!json) {
            PrintFigures(stdout, m, f);
            return;
        }
        // The separator goes before each object: the first gets a bare newline, later ones a comma
        // and a newline, so the array can be closed without a trailing comma.
        std::printf("%s\n", firstJson ? "" : ",");
        firstJson = false;
        PrintFiguresJson(stdout, m, f);
    }
    // Free text is dropped in JSON mode, because stdout must then hold nothing but the one JSON
    // object.
    void Line(const char* text) {
        if (!json) {
            std::printf("%s", text);
        }
    }
    std::vector<std::string> peersJson;  // members of the "peers" array
    // The JSON form is kept in memory rather than printed, since the "operations" array is still
    // open on stdout while sessions run; main prints the kept members once that array is closed.
    void Peers(const OursBesidePeers& ours, const std::vector<PeerRun>& peers) {
        if (!json) {
            PrintPeerComparison(stdout, ours, peers);
            return;
        }
        char* text = nullptr;
        size_t size = 0;
        std::FILE* memory = open_memstream(&text, &size);
        if (memory == nullptr) {
            return;
        }
        PrintPeerComparisonJson(memory, ours, peers);
        // Closing the stream flushes it and gives text and size their final values, so it has to
        // come before they are read. The buffer then belongs to this function, which frees it
        // after copying.
        std::fclose(memory);
        peersJson.emplace_back(text, size);
        std::free(text);
    }
};

// OpenOCD and pyOCD write and read the SRAM image on the session's probe, after the probe
// library let it go; false when a client that is installed failed or read back other bytes.
bool RunPeers(BenchSession& session, const std::vector<uint8_t>& sramImage, const OursBesidePeers& ours,
              Output& output, std::vector<PeerRun>& runs) {
    const PeerSetup setup{session.ProbeSerial(), session.SramBase(), session.Swd().clockHz / 1000};
    bool good = true;
    for (PeerClient client : {PeerClient::OpenOcd, PeerClient::PyOcd}) {
        runs.push_back(RunPeer(client, setup, session.Simulator(), sramImage));
        const PeerRun& run = runs.back();
        // Only Failed, or Ok with other bytes read back, spoils the result. Any further status
        // leaves it unchanged, and the loop goes on to the next client either way.
        good =
            good && run.status != PeerStatus::Failed && (run.status != PeerStatus::Ok || run.readBackMatches);
    }
    output.Peers(ours, runs);
    return good;
}

// The classic controller's program on HID full speed, link and wire priced with its requests in
// flight, flash busy and fixed waits apart.
ClassicProgramFigures ProgramTargetFigures(const Measurement& program) {
    ClassicProgramFigures f;
    const double kb = program.imageBytes / 1024.0;
    const auto time = ModelInFlight(
        program.trace, qz::sim::timing::Link(qz::sim::timing::LinkKind::HidFullSpeed), program.swdAtStart);
    // Microseconds to milliseconds, then per KB: 1,280,000 us for 64 KB is 1280 ms, or 20 ms per
    // KB. A trace the model cannot price gives 0. The flash and wait figures below are for the
    // whole image, not per KB.
    f.msPerKb = time && kb > 0 ? time->totalUs / 1000.0 / kb : 0;
    f.flashMs = qz::sim::timing::FlashBusyUs(program.flash, qz::sim::timing::FlashTiming{}) / 1000.0;
    f.waitMs = static_cast<double>(program.waitMs);
    return f;
}

// SRAM write or read on bulk full speed: link and wire against the lower ceiling with the probe's
// packet count in flight.
std::optional<BulkSramFigures> BulkTargetFigures(const Measurement& m) {
    if (!m.succeeded) {
        return std::nullopt;
    }
    for (const LinkFigures& lf : ComputeFigures(m, qz::sim::timing::FlashTiming{}).links) {
        // The link is looked up by kind because ComputeFigures leaves out links it could not
        // price, so positions in the list are not fixed. The time must be positive, as it is the
        // divisor below.
        if (lf.link->kind == qz::sim::timing::LinkKind::BulkFullSpeed && lf.linkWireUs > 0) {
            // KB over seconds of link and wire time: 16 KB in 20,000 us is 800 KB/s. Waits are
            // handed on separately and do not lower this rate.
            return BulkSramFigures{m.imageBytes / 1024.0 / (lf.linkWireUs * 1e-6),
                                   lf.inFlightCeilingKbPerSecond, static_cast<double>(m.waitMs)};
        }
    }
    return std::nullopt;
}

// The classic target applies only to the part in the first row of ControllerKinds, compared as an
// exact string; reordering that table changes which part is judged.
bool IsClassicPart(const std::string& part) {
    return part == ControllerKinds().front().part;
}

// One session per image size: every run starts from a freshly connected, erased chip. With
// --peers, the first size's figures go to `targets`.
bool RunSize(const BenchOptions& options, BenchTransport transport, uint32_t kb, Output& output,
             std::vector<std::string>& sessions, TargetFigures& targets) {
    // The option parser never returns an empty size list, so front() has an element. A first size
    // that is listed twice matches both times, and the later run overwrites the targets.
    const bool forTargets = options.peers && kb == options.sizesKb.front();
    BenchSession session(options, transport);
    std::string error;
    // The parser limits kb to 65536, so the product is at most 67,108,864 and fits 32 bits.
    // Connect also refuses a part whose flash is smaller than this.
    if (!session.Connect(kb * 1024, error)) {
        std::fprintf(stderr, "qz_bench: %s over %s: %s\n", options.part.c_str(), TransportName(transport),
                     error.c_str());
        return false;
    }
    const qz::sim::timing::FlashTiming flashTiming;
    const std::vector<uint8_t> image = MakeImage(kb * 1024);
    const Measurement program = session.Program(image);
    // A failed operation is still printed and does not end the session: the later steps run too,
    // and the return value at the end combines all the results.
    output.Operation(program, flashTiming);
    bool matches = false;
    const Measurement read = session.ReadBack(image, matches);
    output.Operation(read, flashTiming);
    // Shared by all the formatted lines below. snprintf cuts whatever does not fit, which would
    // break the JSON line kept in sessions, so check the size when extending a line.
    char line[160];
    std::snprintf(line, sizeof line, "   verify: read back %s the image\n",
                  matches ? "matches" : "DIFFERS FROM");
    output.Line(line);
    // SRAM: the same image (at most what the part's SRAM holds, in whole KB) written and read.
    const uint32_t sramBytes = std::min(kb * 1024, session.SramBytes() & ~uint32_t{1023});
    // With less than 1 KB of SRAM the rounding above gives 0 and the SRAM steps are skipped;
    // starting as true keeps that from counting as a mismatch. As an example of the rounding,
    // 20,500 bytes become 20,480.
    bool sramMatches = sramBytes == 0;
    bool sramOk = true;
    Measurement write;
    Measurement back;
    if (sramBytes > 0) {
        // sramBytes is never more than the image size, so writing and comparing the first
        // sramBytes of the image stays inside it.
        write = session.SramWrite(image, sramBytes);
        output.Operation(write, flashTiming);
        back = session.SramRead(image, sramBytes, sramMatches);
        output.Operation(back, flashTiming);
        sramOk = write.succeeded && back.succeeded;
        std::snprintf(line, sizeof line, "   verify: SRAM read back %s what was written\n",
                      sramMatches ? "matches" : "DIFFERS FROM");
        output.Line(line);
    }
    // Must come before the lines below: it fills the count DisconnectRequests returns and lets go
    // of the probe the peer clients open next. The session object itself stays, as they still use
    // its simulator and stored SRAM base.
    session.Disconnect();
    std::snprintf(line, sizeof line,
                  "== connect + recognise over %s: %llu DAP requests; disconnect: %llu\n\n",
                  TransportName(transport), static_cast<unsigned long long>(session.ConnectRequests()),
                  static_cast<unsigned long long>(session.DisconnectRequests()));
    output.Line(line);
    std::snprintf(line, sizeof line,
                  "{\"transport\": \"%s\", \"kb\": %u, \"connectRequests\": %llu, "
                  "\"disconnectRequests\": %llu}",
                  TransportName(transport), kb, static_cast<unsigned long long>(session.ConnectRequests()),
                  static_cast<unsigned long long>(session.DisconnectRequests()));
    // Collected in both modes, but main prints the list only as JSON; the text form has already
    // gone out through Line.
    sessions.emplace_back(line);
    bool peersGood = true;
    if (options.peers && transport == BenchTransport::Hid && sramBytes > 0) {
        // Holds pointers to this function's local measurements, so it must not be kept beyond this
        // call.
        const OursBesidePeers ours{&write, &back, &program, session.ConnectRequests(),
                                   session.DisconnectRequests()};
        std::vector<PeerRun> runs;
        // The peers get just the first sramBytes of the image, so that they move the same bytes as
        // the library did.
        peersGood = RunPeers(session, std::vector<uint8_t>(image.begin(), image.begin() + sramBytes), ours,
                             output, runs);
        if (forTargets) {
            targets.hidWrite = SramTargetFigures(ours, runs, true);
            targets.hidRead = SramTargetFigures(ours, runs, false);
        }
    }
    if (forTargets && transport == BenchTransport::Hid && program.succeeded && IsClassicPart(options.part)) {
        targets.classicProgram = ProgramTargetFigures(program);
    }
    // Success is not tested here because BulkTargetFigures returns empty for a measurement that
    // failed.
    if (forTargets && transport == BenchTransport::Bulk && sramBytes > 0) {
        targets.bulkWrite = BulkTargetFigures(write);
        targets.bulkRead = BulkTargetFigures(back);
    }
    // Output to a pipe or file is block buffered; flushing here makes each finished session
    // visible before the next one starts.
    std::fflush(stdout);
    return program.succeeded && read.succeeded && matches && sramOk && sramMatches && peersGood;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "qz_bench: %s\n%s", error.c_str(), UsageText());
        // Status 2 marks a bad command line, apart from the 1 of a failed run.
        return 2;
    }
    // Fixed waits are counted, not waited: the modelled time adds them.
    qz::platform::SetSleepScale(0.0);
    const qz::sim::timing::FlashTiming flashTiming;
    if (options->reference) {
        const auto ms = MeasureReferenceMsPerRoundTrip(error);
        if (!ms) {
            std::fprintf(stderr, "qz_bench: %s\n", error.c_str());
            return 1;
        }
        if (options->json) {
            // The measurement is in milliseconds and is printed in microseconds: 0.0123 ms shows
            // as 12.3000.
            std::printf("{\"referenceRoundTrips\": %u, \"referenceUsPerRoundTrip\": %.4f}\n",
                        kReferenceRoundTrips, *ms * 1000);
        } else {
            std::printf("reference: %.4f us of process CPU per round trip (%u round trips of %u bytes)\n",
                        *ms * 1000, kReferenceRoundTrips, kReferenceMessageBytes);
        }
        return 0;
    }
    if (options->kinds) {
        try {
            // Only the first size is used here, and the image is built once for the whole run.
            return RunKinds(*options, MakeImage(options->sizesKb.front() * 1024), stdout) ? 0 : 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "qz_bench: %s\n", e.what());
            return 1;
        }
    }
    Output output;
    output.json = options->json;
    if (output.json) {
        // Opens the JSON object and its first array. The rest of main closes them piece by piece,
        // so the order of the prints below is the structure of the output: operations, sessions,
        // peers, footprint, targets, ok.
        std::printf("{\"part\": \"%s\", \"operations\": [", options->part.c_str());
    } else {
        std::printf(
            "qz_bench: part %s; flash busy model: %.0f us per program write, %.0f ms per page erase, %.0f ms "
            "per mass erase\n\n",
            options->part.c_str(), flashTiming.programWriteUs, flashTiming.pageEraseUs / 1000.0,
            flashTiming.massEraseUs / 1000.0);
    }
    bool allGood = true;
    std::vector<std::string> sessions;
    TargetFigures targets;
    targets.peersRun = true;
    try {
        for (BenchTransport transport : options->transports) {
            for (uint32_t kb : options->sizesKb) {
                // RunSize stands on the left of && so that it still runs after an earlier failure;
                // swapped, the first failure would skip all the remaining sessions.
                allGood = RunSize(*options, transport, kb, output, sessions, targets) && allGood;
            }
        }
        if (options->peers) {
            targets.footprint = MeasureFootprint(*options);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qz_bench: %s\n", e.what());
        return 1;
    }
    if (output.json) {
        // The operation objects end without a comma or newline, so the array can be closed
        // directly here.
        std::printf("\n  ], \"sessions\": [");
        for (size_t i = 0; i < sessions.size(); ++i) {
            std::printf("%s\n    %s", i == 0 ? "" : ",", sessions[i].c_str());
        }
        std::printf("\n  ], \"peers\": [");
        for (size_t i = 0; i < output.peersJson.size(); ++i) {
            std::printf("%s\n    %s", i == 0 ? "" : ",", output.peersJson[i].c_str());
        }
        std::printf("\n  ]");
    }
    if (options->peers) {
        // These numbers repeat the --peers defaults in bench_options.cpp and must change with
        // them. Only a different size or clock is noted: --peers --sizes 16 gives "16 KB, 10000
        // kHz".
        if (options->sizesKb.front() != 64 || options->clockKhz != 10000) {
            targets.conditions = std::to_string(options->sizesKb.front()) + " KB, " +
                                 std::to_string(options->clockKhz) + " kHz";
        }
        // The judged rows are only printed; they do not change allGood, so a missed target leaves
        // the exit status as it was.
        const std::vector<TargetRow> rows = JudgeTargets(targets);
        if (output.json) {
            // Without a measured footprint the key is left out altogether rather than written as
            // null.
            if (targets.footprint) {
                std::printf(", \"footprint\": ");
                PrintFootprintJson(stdout, *targets.footprint);
            }
            std::printf(", \"targets\": ");
            PrintTargetsJson(stdout, rows);
        } else {
            PrintTargets(stdout, targets, rows);
        }
    }
    if (output.json) {
        // The same verdict as the exit status below, so a reader of the JSON need not see the
        // status.
        std::printf(", \"ok\": %s}\n", allGood ? "true" : "false");
    }
    return allGood ? 0 : 1;
}
